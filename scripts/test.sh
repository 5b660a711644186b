#!/usr/bin/env bash
# Sets up, builds and runs every test: once as released (and on a guest kernel's own USB-serial
# driver), once under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build's under
# Wine. Further arguments go to CMake for the Linux builds (CI: -DNQV_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
export QT_QPA_PLATFORM=offscreen

# The tested build is the package's too: built with the packaging flags and time stamps, and packed
# as it is below, rather than built a second time.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
mapfile -t packaging < <(scripts/package.sh --cmake-args build)
scripts/build.sh build "${packaging[@]}" "$@"
# Four tests at once on two cores: most of them wait for a line's real time, not for the processor,
# and every one holds on a busy machine.
ctest --test-dir build --output-on-failure -j4

# The programs on a real kernel's USB stack and ftdi_sio, in QEMU: what the pseudo-terminals cannot
# show (the converter's latency timer, its modem lines, a real unplug).
scripts/kernel-test.sh build

# Leaks that Qt and fontconfig report of themselves are listed, with their reasons, in the file below.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
scripts/build.sh build-asan -DNQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "$@"
ctest --test-dir build-asan --output-on-failure -j4

# The station's threads (and the bell its loop sleeps on), the --json stream's writer and the window's
# update thread (the form over the recording toolkit) under ThreadSanitizer: only their own tests, to
# keep the build small.
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNQV_TSAN=ON -DNQV_BUILD_GUI=OFF "$@"
cmake --build build-tsan -j2 --target station_tests events_tests frontend_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j2 -R '^(StationTest|JsonEventsTest|StopTest|JsonStreamOnAPipe|FormWindowTest)\.'
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

# The two Debian packages of the tested build: installed (the console one alone, then the window's,
# then both over the old single package), run from /usr/bin and purged (as root; skipped otherwise).
NQV_PACKAGE_BUILT=1 scripts/package-test.sh build

# Fuzzing: every fuzz target for a short fixed time (about a minute in all), starting from its stored
# inputs, so that a regression the corpus already catches never lands. Longer runs: scripts/fuzz.sh.
# The seed is fixed, so that a run fails only for what the code does, not for where the search went.
(unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; NQV_FUZZ_SEED=1 exec scripts/fuzz.sh 20)

# The Windows leg: cross-built with mingw-w64, its tests run under Wine, the operators' zip and
# installer packed (twice, the same files) and the installer tested.
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
scripts/build-windows.sh build-windows
