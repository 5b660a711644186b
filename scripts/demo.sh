#!/usr/bin/env bash
# Sets up, builds and runs one whole update of the example firmware against the simulated machine:
# in the window when a display is there, otherwise with the console program. It installs and builds
# only what that needs: the programs, not the tests (scripts/test.sh adds those).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  program=app/nqv-uploader
else
  program=cli/nqv-upload
fi
echo "demo: building $(basename "$program") in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target "$(basename "$program")"
echo "demo: an update of examples/firmware.hex against the simulated machine"
exec "build/$program" --simulate examples/firmware.hex
