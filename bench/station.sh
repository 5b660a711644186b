#!/usr/bin/env bash
# Station benchmark (not a test, not in CI): K = 1, 4, 8 simulated machines at the real line rate.
# Prints, for each K, the wall time of the whole run, the longest single update (from its machine's
# discovery to its result; the machines are plugged in 1.5 s apart, so the whole run also holds the
# stagger), that update against K = 1, and the CPU time per machine.
# Goal: each of K machines in at most 1.05 x the time of one, under 1 % of one core per machine.
#   bench/station.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build}/cli/nqv-upload
firmware=examples/firmware.hex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%3s  %8s  %10s  %8s  %12s  %14s\n' K "wall s" "longest s" "x K=1" "CPU s" "CPU %/machine"
one=
for k in 1 4 8; do
    /usr/bin/time -f '%e %U %S' -o "$work/time" \
        "$program" --station --simulate=station:$k --sim-speed=1 --count $k --json "$firmware" > "$work/events" 2>/dev/null
    read -r wall user sys < "$work/time"
    longest=$(python3 -c '
import json, sys
print(max(json.loads(l)["duration"] for l in open(sys.argv[1]) if json.loads(l)["event"] == "result"))' "$work/events")
    [ -n "$one" ] || one=$longest
    python3 -c '
import sys
k, wall, user, sys_, longest, one = int(sys.argv[1]), *map(float, sys.argv[2:])
cpu = user + sys_
print("%3d  %8.2f  %10.2f  %8.3f  %12.2f  %14.3f" % (k, wall, longest, longest / one, cpu, 100 * cpu / (k * longest)))
' "$k" "$wall" "$user" "$sys" "$longest" "$one"
done
