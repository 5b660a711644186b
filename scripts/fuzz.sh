#!/usr/bin/env bash
# Builds the fuzz tree (build-fuzz: clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every fuzz target, one after the other, for the given seconds each (default 60), starting
# from its stored inputs (tests/fuzz/corpus, tests/fuzz/crashes). Prints each target's executions, its
# executions a second and any crash; exits non-zero when a target crashed. Inputs found on the way are kept in
# build-fuzz/corpus/<target>, crash inputs in build-fuzz/crashes/<target>.
#   scripts/fuzz.sh [seconds] [target ...]     targets: replies command_line sysfs intel_hex
#   NQV_FUZZ_SEED=N scripts/fuzz.sh ...          the same search every time
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(replies command_line sysfs intel_hex)

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -DNQV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}"

# AddressSanitizer keeps freed memory aside (its quarantine) to catch a use after free; with the default
# 256 MB every allocation of a fast target is memory never touched before, and faulting it in was most
# of the time. One input frees far less than 16 MB, so a use after free within an input is still caught.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

failed=0
for t in "${targets[@]}"; do
  work=$root/build-fuzz/corpus/$t
  crashes=$root/build-fuzz/crashes/$t
  mkdir -p "$work" "$crashes"
  seeds=()
  for d in "$root/tests/fuzz/corpus/$t" "$root/tests/fuzz/crashes/$t"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  log=$root/build-fuzz/fuzz-$t.log
  # Paths are absolute: the command-line target works in a folder of its own. One process, one job:
  # the machine's cores are shared. With no other process adding to the corpus, reading it again
  # every second (-reload) only costs time.
  # A whole update needs long inputs to go deep: the replies target starts at its full length.
  lengths=()
  [ "$t" = replies ] && lengths=(-max_len=2048 -len_control=0)
  # NQV_FUZZ_SEED fixes the search (CI: the same search every run); unset, every run searches anew.
  [ -n "${NQV_FUZZ_SEED:-}" ] && lengths+=(-seed="$NQV_FUZZ_SEED")
  status=0
  "build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -reload=0 \
    "${lengths[@]}" -artifact_prefix="$crashes/" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz_$t: CRASH after ${runs:-?} executions (log: $log)"
    grep -a -E "invariant violated|ERROR: |SUMMARY|Test unit written" "$log" | sed 's/^/  /' || true
  else
    echo "fuzz_$t: ${runs:-?} executions in ${seconds} s (${rate:-?} a second), no crash"
  fi
done
exit $failed
