#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64, runs their tests under Wine, packs the zip and the
# installer for operators (<build folder>/nqv-uploader-<version>-windows-x64.zip and .msi) and tests
# the installer under Wine.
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

ctest --test-dir "$dir" --output-on-failure -j2

# The zip and the installer for operators; the installer installed, run and removed under Wine.
scripts/pack-windows.sh "$dir"
scripts/msi-test.sh "$dir"
echo "Windows leg done in $((SECONDS - started)) s"
