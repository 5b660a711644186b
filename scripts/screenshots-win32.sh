#!/usr/bin/env bash
# Makes the README's pictures of the Win32 window, beside the Qt window's (scripts/screenshots.sh):
# docs/screenshot-win32-connected.png (the simulated machine found, the window waiting for the
# button), docs/screenshot-win32-finished.png (after a whole update of examples/firmware.hex) and
# docs/screenshot-win32-station.png (the station window once four simulated machines have ended).
# nqv-uploader.exe runs under Wine on a virtual X display (Xvfb) and is captured with ImageMagick,
# cropped to the window. Builds the Windows programs first when they are missing.
#   scripts/screenshots-win32.sh [BUILD_DIR (default build-windows)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
[ -d /usr/share/wine/fonts ] || need+=(fonts-wine)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
program=$dir/win32/nqv-uploader.exe
if [ ! -e "$program" ]; then
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j2 --target nqv-uploader
fi

work=$(mktemp -d)
WINEPREFIX=$work/wine
export WINEPREFIX
xvfb=""
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A black screen with no window manager: Wine draws the window's frame itself, and trimming the
# black away leaves exactly the window.
Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
# The prefix first, so that its making does not eat into the waits below.
mkdir -p "$WINEPREFIX"
wineserver -p
scripts/wine-run.sh cmd /c exit

# shot NAME SECONDS ARGUMENT...: starts the window, waits, captures it, and ends it. With `ready`
# set to a command, waits (at most SECONDS) until that command succeeds instead, then a moment more
# for the window to repaint.
ready=""
shot() {
  local name=$1 seconds=$2
  shift 2
  scripts/wine-run.sh "$program" "$@" >"$work/$name.log" 2>&1 &
  app=$!
  if [ -n "$ready" ]; then
    for _ in $(seq $((seconds * 10))); do
      ! eval "$ready" || break
      sleep 0.1
    done
    eval "$ready" || { echo "screenshots: $name was not ready in $seconds s" >&2; cat "$work/$name.log" >&2; exit 1; }
    sleep 1
  else
    sleep "$seconds"
  fi
  kill -0 "$app" 2>/dev/null || { echo "screenshots: the window ended early" >&2; cat "$work/$name.log" >&2; exit 1; }
  import -window root "$work/$name-root.png"
  convert "$work/$name-root.png" -trim +repage -strip "docs/screenshot-win32-$name.png"
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=""
  echo "docs/screenshot-win32-$name.png: $(identify -format '%wx%h' "docs/screenshot-win32-$name.png")"
}

mkdir -p docs
# Without a firmware file the window stays connected, waiting for the button.
shot connected 5 --simulate
# With one, the update starts by itself; ten times faster it ends within a few seconds.
shot finished 8 --simulate --sim-speed=10 'examples\firmware.hex'
# The station: two machines updated, one that rejects the hardware, one pulled out; taken once the
# log holds all four records.
four_records() { [ "$(cat "$work/station-records.log" 2>/dev/null | wc -l)" -ge 4 ]; }
ready=four_records
shot station 60 --station --simulate=station:ok,hw-reject,unplug-during-upload,ok --count 4 --sim-speed=20 \
  --log "Z:${work//\//\\}\\station-records.log" 'examples\firmware.hex'
ready=""
