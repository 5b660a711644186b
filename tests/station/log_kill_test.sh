#!/usr/bin/env bash
# The update log survives a station killed in the middle of its work: every line of the file is a
# whole record. And two stations appending to one file at the same time leave every record whole.
#   log_kill_test.sh NQV_UPLOAD FIRMWARE_HEX
set -uo pipefail
program=$1
firmware=$2
work=$(mktemp -d)
trap 'kill -9 $pid1 $pid2 2>/dev/null; rm -rf "$work"' EXIT
pid1= pid2=
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Each line one JSON object with the record's fields; prints the number of records.
check() {
    python3 -c '
import json, sys
need = {"time", "place", "hw_version", "firmware_file", "firmware_size", "firmware_sha256", "support",
        "support_sha256", "result", "exit_status", "message", "duration"}
n = 0
with open(sys.argv[1], "rb") as f:
    for number, line in enumerate(f, 1):
        if not line.endswith(b"\n"):
            sys.exit("line %d is not complete: %r" % (number, line))
        record = json.loads(line)
        missing = need - set(record)
        if missing:
            sys.exit("line %d lacks %s" % (number, sorted(missing)))
        n += 1
print(n)
' "$1"
}

# Many machines, quickly: killed once a few records are in, while others are being written.
"$program" --station --simulate=station:60 --sim-speed=50 --log "$work/killed.jsonl" "$firmware" 2>/dev/null &
pid1=$!
for _ in $(seq 400); do
    [ -f "$work/killed.jsonl" ] && [ "$(wc -l < "$work/killed.jsonl")" -ge 5 ] && break
    sleep 0.05
done
kill -9 $pid1
wait $pid1 2>/dev/null
records=$(check "$work/killed.jsonl") || fail "after kill -9: $records"
[ "${records:-0}" -ge 5 ] || fail "only ${records:-0} records before the kill"

# Two stations, one file. Whether each update succeeds is not the point here (a heavily loaded
# machine may fail a sped-up simulated one): every one of them must leave one whole record.
"$program" --station --simulate=station:12 --sim-speed=20 --count 12 --log "$work/shared.jsonl" "$firmware" 2>/dev/null &
pid1=$!
"$program" --station --simulate=station:12 --sim-speed=20 --count 12 --log "$work/shared.jsonl" "$firmware" 2>/dev/null &
pid2=$!
wait $pid1
status1=$?
wait $pid2
status2=$?
[ $status1 -le 1 ] && [ $status2 -le 1 ] || fail "the stations ended with $status1 and $status2"
shared=$(check "$work/shared.jsonl") || fail "shared log: $shared"
[ "${shared:-0}" -eq 24 ] || fail "shared log holds ${shared:-0} records, not 24"

[ $failed -eq 0 ] && echo "ok: $records records survived kill -9; 24 records from two stations"
exit $failed
