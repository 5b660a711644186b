#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64, runs their tests under Wine, packs the zip and the
# installer for operators (<build folder>/nqv-uploader-<version>-windows-x64.zip and .msi) and tests
# the installer under Wine. A failed test does not keep the packages from being made (and tested);
# the script then ends with status 1. scripts/pack-windows.sh packs a built folder by itself.
#   scripts/build-windows.sh [build folder (default build-windows)] [further CMake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
shift || true
started=$SECONDS

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j2

# A fresh Wine prefix in a temporary folder for this run (never ~/.wine), and one wineserver that
# stays up for all of it instead of starting and stopping with every test program.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/nqv-wine.XXXXXX")
export WINEPREFIX
xvfb=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The window program's tests show its window: a virtual X display of their own, the same size
# for every run, so that the form opens at its place: a laptop's 1366 x 768, which the windows must
# fit at every density.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$WINEPREFIX/display" 2>"$WINEPREFIX/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$WINEPREFIX/display" ] && break
  sleep 0.1
done
[ -s "$WINEPREFIX/display" ] || { echo "build-windows: Xvfb did not start" >&2; cat "$WINEPREFIX/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$WINEPREFIX/display")
wineserver -p
scripts/wine-run.sh cmd /c exit
echo "Wine prefix ready ($((SECONDS - started)) s)"

testsFailed=0
ctest --test-dir "$dir" --output-on-failure -j2 || testsFailed=1

# The zip and the installer for operators, packed twice: the same files both times; the installer
# installed, run and removed under Wine.
scripts/pack-windows.sh "$dir"
first="$WINEPREFIX/first-pack"
mkdir -p "$first"
cp "$dir"/nqv-uploader-*-windows-x64.zip "$dir"/nqv-uploader-*-windows-x64.msi "$first/"
sleep 1 # a second later: a time stamp taken from the clock would differ
scripts/pack-windows.sh "$dir" >/dev/null
for f in "$first"/*; do
  cmp -s "$f" "$dir/$(basename "$f")" || { echo "build-windows: packed again, $(basename "$f") differs" >&2; exit 1; }
done
echo "build-windows: packed again, the zip and the installer are the same"
scripts/msi-test.sh "$dir"
if [ $testsFailed = 1 ]; then
  echo "build-windows: the packages are made, but tests failed (above)" >&2
  exit 1
fi
echo "Windows leg done in $((SECONDS - started)) s"
