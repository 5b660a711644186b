#!/usr/bin/env bash
# Makes the README's pictures of the window again: docs/screenshot-connected.png (the simulated
# machine found, the window waiting for the button), docs/screenshot-finished.png (after a whole
# update of examples/firmware.hex) and docs/screenshot-station.png (the station window once four
# simulated machines have ended: two updated, one rejected, one pulled out). The window runs on a virtual X display (Xvfb) and is captured
# with ImageMagick, cropped to the window. Installs Xvfb and ImageMagick when they are missing.
#   scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
[ -x "$dir/app/nqv-uploader" ] || scripts/build.sh "$dir"
program=$dir/app/nqv-uploader

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A black screen with no window manager: the window is the only thing that is not black, so
# trimming the black away leaves exactly the window.
Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
export QT_QPA_PLATFORM=xcb

# shot NAME SECONDS ARGUMENT...: starts the window, waits, captures it, and ends it.
shot() {
  local name=$1 seconds=$2
  shift 2
  "$program" "$@" 2>"$work/$name.log" &
  app=$!
  sleep "$seconds"
  kill -0 "$app" 2>/dev/null || { echo "screenshots: the window ended early" >&2; cat "$work/$name.log" >&2; exit 1; }
  import -window root "$work/$name-root.png"
  convert "$work/$name-root.png" -trim +repage -strip "docs/screenshot-$name.png"
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=""
  echo "docs/screenshot-$name.png: $(identify -format '%wx%h' "docs/screenshot-$name.png")"
}

mkdir -p docs
# Without a firmware file the window stays connected, waiting for the button.
shot connected 5 --simulate
# With one, the update starts by itself; ten times faster it ends within two seconds.
shot finished 8 --simulate --sim-speed=10 examples/firmware.hex
# Four machines 1.5 simulated seconds apart, each update about 15 s: all over within five seconds;
# with --count the window stays open on the totals.
shot station 9 --station --simulate=station:ok,hw-reject,unplug-during-upload,ok --sim-speed=10 --count 4 \
  examples/firmware.hex
