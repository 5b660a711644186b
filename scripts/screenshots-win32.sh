#!/usr/bin/env bash
# Makes the pictures of the Win32 windows, beside the Qt window's (scripts/screenshots.sh), with
# nqv-uploader.exe under Wine on a virtual X display (Xvfb) the size of a 1366 x 768 laptop screen,
# captured with ImageMagick and cropped to the window:
#  - the README's: docs/screenshot-win32-connected.png (the simulated machine found, the window
#    waiting for the button), docs/screenshot-win32-finished.png (after a whole update of
#    examples/firmware.hex), docs/screenshot-win32-station.png (the station window once four
#    simulated machines have ended) and docs/screenshot-win32-150.png (connected, at 144 dpi);
#  - the table of both windows at 96, 120, 144 and 192 dpi (Windows' LogPixels): the form connected,
#    in step 2 and at the end, the station running and ended, in BUILD_DIR/screenshots/ with a page
#    win32.md that shows them side by side.
# Each capture is checked: every window shown lies wholly on the 1366 x 768 screen. Builds the
# Windows programs first when they are missing.
#   scripts/screenshots-win32.sh [BUILD_DIR (default build-windows)]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
screen_w=1366 screen_h=768

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
command -v xwininfo >/dev/null || need+=(x11-utils)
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
table=$dir/screenshots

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
Xvfb -displayfd 3 -screen 0 ${screen_w}x${screen_h}x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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

source scripts/screenshot-checks.sh

# The screen's density for the programs started from now on, as Windows' display settings set it.
set_dpi() {
  local key
  for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
    scripts/wine-run.sh reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  done
}

# shot FILE DPI READY SECONDS ARGUMENT...: starts the window at DPI, waits until READY (a command
# given the screen's capture and the scale) holds, at most SECONDS, captures it, checks that it lies
# on the screen, and ends it.
shot() {
  local file=$1 dpi=$2 ready=$3 seconds=$4
  shift 4
  set_dpi "$dpi"
  scripts/wine-run.sh "$program" "$@" >"$work/app.log" 2>&1 &
  app=$!
  if ! wait_until "$ready" "$(awk -v d="$dpi" 'BEGIN { print d / 96 }')" "$seconds"; then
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
  wineserver -k 2>/dev/null || true
  app=""
  echo "$file: $(identify -format '%wx%h' "$file")"
}

mkdir -p docs "$table"
log=$work/station-records.log
station=(--station --simulate=station:ok,hw-reject,unplug-during-upload,ok --count 4
  --log "Z:${log//\//\\}")

# The README's. Without a firmware file the window stays connected, waiting for the button; with
# one, the update starts by itself. The station: two machines updated, one that rejects the
# hardware, one pulled out; taken once the log holds all four records.
shot docs/screenshot-win32-connected.png 96 "after 5" 10 --simulate
shot docs/screenshot-win32-finished.png 96 both_gauges_full 30 --simulate --sim-speed=10 'examples\firmware.hex'
rm -f "$log"
shot docs/screenshot-win32-station.png 96 four_records 60 "${station[@]}" --sim-speed=20 'examples\firmware.hex'
shot docs/screenshot-win32-150.png 144 "after 5" 10 --simulate

# The table.
for dpi in 96 120 144 192; do
  p=$((dpi * 100 / 96))
  shot "$table/win32-connected-$p.png" "$dpi" "after 5" 10 --simulate
  shot "$table/win32-step2-$p.png" "$dpi" step2_under_way 90 --simulate --sim-speed=0.5 'examples\firmware.hex'
  shot "$table/win32-end-$p.png" "$dpi" both_gauges_full 30 --simulate --sim-speed=10 'examples\firmware.hex'
  rm -f "$log"
  shot "$table/win32-station-running-$p.png" "$dpi" bars_under_way 60 "${station[@]}" --sim-speed=2 \
    'examples\firmware.hex'
  rm -f "$log"
  shot "$table/win32-station-ended-$p.png" "$dpi" four_records 60 "${station[@]}" --sim-speed=20 \
    'examples\firmware.hex'
done
set_dpi 96
write_index "$table" win32 "The Win32 windows"
echo "$table/win32.md"
