#!/usr/bin/env bash
# Makes the pictures of the Qt windows again, on a virtual X display (Xvfb) the size of a 1366 x 768
# laptop screen, captured with ImageMagick and cropped to the window:
#  - the README's: docs/screenshot-connected.png (the simulated machine found, the window waiting for
#    the button), docs/screenshot-finished.png (after a whole update of examples/firmware.hex),
#    docs/screenshot-station.png (the station window once four simulated machines have ended: two
#    updated, one rejected, one pulled out) and docs/screenshot-150.png (connected, at 150 %);
#  - the table of both windows at the scales 1, 1.25, 1.5 and 2 (QT_SCALE_FACTOR): the form connected,
#    in step 2 and at the end, the station running and ended, in BUILD_DIR/screenshots/ with a page
#    qt.md that shows them side by side.
# Each capture is checked: every window shown lies wholly on the 1366 x 768 screen. Installs Xvfb,
# ImageMagick and xwininfo when they are missing.
#   scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
screen_w=1366 screen_h=768

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
command -v xwininfo >/dev/null || need+=(x11-utils)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
[ -x "$dir/app/nqv-uploader" ] || scripts/build.sh "$dir"
program=$dir/app/nqv-uploader
table=$dir/screenshots

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A black screen with no window manager: the windows are the only things that are not black, so
# trimming the black away leaves exactly the window.
Xvfb -displayfd 3 -screen 0 ${screen_w}x${screen_h}x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
export QT_QPA_PLATFORM=xcb

source scripts/screenshot-checks.sh

# shot FILE SCALE READY SECONDS ARGUMENT...: starts the window at QT_SCALE_FACTOR SCALE, waits until
# READY (a command given the screen's capture and the scale) holds, at most SECONDS, captures it,
# checks that it lies on the screen, and ends it.
shot() {
  local file=$1 scale=$2 ready=$3 seconds=$4
  shift 4
  QT_SCALE_FACTOR=$scale "$program" "$@" 2>"$work/app.log" &
  app=$!
  if ! wait_until "$ready" "$scale" "$seconds"; then
    echo "screenshots: $file was not ready in $seconds s" >&2
    cat "$work/app.log" >&2
    exit 1
  fi
  kill -0 "$app" 2>/dev/null || { echo "screenshots: the window ended early" >&2; cat "$work/app.log" >&2; exit 1; }
  import -window root "$work/root.png"
  windows_on_screen "$file"
  # A black edge first: a window in the corner would otherwise give -trim its own colour to take away.
  convert "$work/root.png" -bordercolor black -border 1 -trim +repage -strip "$file"
  end_program "$app"
  app=""
  echo "$file: $(identify -format '%wx%h' "$file")"
}

mkdir -p docs "$table"
log="$work/station.log"
# Four machines 1.5 simulated seconds apart, each update about 15 s: all over within five seconds;
# with --count the window stays open on the totals, the log saying when all four are in.
station=(--station --simulate=station:ok,hw-reject,unplug-during-upload,ok --count 4 --log "$log")

# The README's. Without a firmware file the window stays connected, waiting for the button; with
# one, the update starts by itself, ten times faster.
shot docs/screenshot-connected.png 1 "after 5" 10 --simulate
shot docs/screenshot-finished.png 1 both_gauges_full 30 --simulate --sim-speed=10 examples/firmware.hex
rm -f "$log"
shot docs/screenshot-station.png 1 four_records 60 "${station[@]}" --sim-speed=10 examples/firmware.hex
shot docs/screenshot-150.png 1.5 "after 5" 10 --simulate

# The table.
for scale in 1 1.25 1.5 2; do
  s=$(percent_of "$scale")
  shot "$table/qt-connected-$s.png" "$scale" "after 5" 10 --simulate
  shot "$table/qt-step2-$s.png" "$scale" step2_under_way 90 --simulate --sim-speed=0.5 examples/firmware.hex
  shot "$table/qt-end-$s.png" "$scale" both_gauges_full 30 --simulate --sim-speed=10 examples/firmware.hex
  rm -f "$log"
  shot "$table/qt-station-running-$s.png" "$scale" bars_under_way 60 "${station[@]}" --sim-speed=2 examples/firmware.hex
  rm -f "$log"
  shot "$table/qt-station-ended-$s.png" "$scale" four_records 60 "${station[@]}" --sim-speed=10 examples/firmware.hex
done
write_index "$table" qt "The Qt windows"
echo "$table/qt.md"
