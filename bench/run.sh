#!/usr/bin/env bash
# Builds the programs and the benchmark's helpers, then runs the benchmark (bench/bench.py) and
# prints its table. A benchmark, not a test: nothing here runs in CI.
#   bench/run.sh [BUILD_DIR] [bench.py options...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNQV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target nqv-upload nqv-uploader nqv-bench-peer nqv-bench-plain nqv-bench-window ftd2xx_standin >/dev/null
exec python3 "$here/bench/bench.py" --upload "$build/cli/nqv-upload" --peer "$build/bench/nqv-bench-peer" \
  --plain "$build/bench/nqv-bench-plain" \
  --window "$build/bench/nqv-bench-window" --uploader "$build/app/nqv-uploader" --standin "$build/tests/d2xx-standin/lib" "$@"
