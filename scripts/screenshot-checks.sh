# What scripts/screenshots.sh and scripts/screenshots-win32.sh share, sourced by both: when a window is
# ready to be captured (read from the screen itself: the maroon of the gauges, or the station's log),
# the check that every window shown lies on the screen, and the index of the table of captures.
# The caller sets work (a scratch folder), log (the station's log), screen_w and screen_h.

# The pixels of the gauges' maroon (red 128) in a capture.
maroon_pixels() {
  convert "$1" -fill white +opaque '#800000' -fill black -opaque '#800000' -negate -format '%[fx:round(mean*w*h)]' info:
}

# The maroon of one full gauge at a scale: its 183 x 16 inside.
full_gauge() { awk -v s="$1" 'BEGIN { printf "%d", 183 * 16 * s * s }'; }

# wait_until READY SCALE SECONDS: "after N" waits N seconds; any other READY is a command given a
# capture of the screen and the scale, asked every 0.3 s until it holds (at most SECONDS); then a
# moment more for the window to repaint.
wait_until() {
  local ready=$1 scale=$2 seconds=$3
  if [[ $ready == after\ * ]]; then
    sleep "${ready#after }"
    return 0
  fi
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    import -window root "$work/poll.png" 2>/dev/null || true
    if [ -s "$work/poll.png" ] && $ready "$work/poll.png" "$scale"; then
      sleep 1
      return 0
    fi
    sleep 0.3
  done
  return 1
}

# Step 1 done, step 2 between a fifth and three quarters of the way. (The percentage written white
# on a bar takes a few hundredths of its maroon.)
step2_under_way() {
  local n full
  n=$(maroon_pixels "$1")
  full=$(full_gauge "$2")
  [ "$n" -gt $((full * 6 / 5)) ] && [ "$n" -lt $((full * 7 / 4)) ]
}

# Both gauges full, and the machine's verdict given time to arrive.
both_gauges_full() {
  local n full
  n=$(maroon_pixels "$1")
  full=$(full_gauge "$2")
  [ "$n" -ge $((full * 47 / 25)) ] && sleep 2
}

# A bar of the station's rows under way.
bars_under_way() {
  local n
  n=$(maroon_pixels "$1")
  [ "$n" -gt "$(awk -v s="$2" 'BEGIN { printf "%d", 60 * s * s }')" ]
}

# The station's log holds all four records.
four_records() { [ "$(cat "$log" 2>/dev/null | wc -l)" -ge 4 ]; }

# windows_on_screen WHAT: every window shown is wholly on the screen, or the script ends.
windows_on_screen() {
  local id info x y w h
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    x=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")
    w=$(awk '/Width:/ { print $2 }' <<<"$info")
    h=$(awk '/Height:/ { print $2 }' <<<"$info")
    [ "$w" -ge 40 ] && [ "$h" -ge 40 ] || continue # a tooltip or a hidden helper
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$screen_w" ] || [ $((y + h)) -gt "$screen_h" ]; then
      echo "screenshots: $1: a window of ${w}x$h at $x,$y is not wholly on the ${screen_w}x$screen_h screen" >&2
      exit 1
    fi
  done
}

# write_index FOLDER PREFIX TITLE: FOLDER/PREFIX.md, a table of PREFIX-STATE-PERCENT.png.
write_index() {
  local folder=$1 prefix=$2 title=$3 state percent
  {
    echo "# $title at 100, 125, 150 and 200 %"
    echo
    echo "| | 100 % | 125 % | 150 % | 200 % |"
    echo "|---|---|---|---|---|"
    for state in connected step2 end station-running station-ended; do
      printf '| %s |' "$state"
      for percent in 100 125 150 200; do
        printf ' ![%s %s at %s %%](%s-%s-%s.png) |' "$title" "$state" "$percent" "$prefix" "$state" "$percent"
      done
      echo
    done
  } >"$folder/$prefix.md"
}

# end_program PID: SIGTERM, and SIGKILL when it has not ended within five seconds (a station window
# whose station has ended stays open on its totals).
end_program() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The scale as a percentage: 1.25 gives 125.
percent_of() { awk -v s="$1" 'BEGIN { printf "%d", s * 100 + 0.5 }'; }
