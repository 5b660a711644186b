#!/usr/bin/env bash
# The bash completion of nqv-upload, called as bash calls it, in a folder of sample files.
#   completion_test.sh PROGRAM COMPLETION_FILE
set -uo pipefail
program=$(realpath "$1")
source "$2"
failed=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p fw/old
touch fw/new.hex fw/NEW.HEX fw/notes.txt support.bin firmware.hex readme.txt

# expect "WANTED REPLIES" WORD...: completes the last word of "PROGRAM WORD..." (the words as bash
# splits them, "=" on its own) and compares the sorted replies.
expect()
{
    local wanted=$1
    shift
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _nqv_upload
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: nqv-upload $*<TAB>: got '$got', wanted '$wanted'"
        failed=1
    fi
}

# Options, from --help.
expect "--sim-speed= --simulate --simulate=" --sim
expect "--port" --po
expect "--trace" --tr
expect "-b" -b
# Every scenario of --help after "--simulate=", and the ones that begin with what was typed.
scenarios=$("$program" --help | sed -n '/^Scenarios for --simulate:/,/^$/s/^  \([a-z0-9][a-z0-9-]*\)  .*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')
[[ $scenarios == *happy* && $scenarios == *unplug-during-upload* ]] || { echo "FAIL: no scenarios in --help"; failed=1; }
expect "$scenarios" --simulate =
expect "hw-reject" --simulate = hw
expect "unplug unplug-during-upload" --simulate = unp
# "=" not a word break: the reply carries the option.
expect "--simulate=hw-reject" --simulate=hw
# Files: .hex and .bin (the program ignores .HEX) and folders.
expect "firmware.hex fw support.bin" ""
expect "fw/new.hex fw/old" fw/
expect "fw/new.hex fw/old" --simulate fw/
expect "firmware.hex" --simulate = happy fi
# Values that are numbers get nothing; --port gets no firmware files.
expect "" --wait ""
expect "" --sim-speed = ""
expect "readme.txt" --port rea
# The console program's short forms take their values as the long ones do.
expect "readme.txt" -p rea
expect "readme.txt" -P rea
expect "firmware.hex fw support.bin" -v ""
# A station through FTDI's library names converters by location id: no file or tty to offer.
expect "" --station --driver=d2xx --port rea
expect "" --station --driver = d2xx --port rea

# Registered for the command.
complete -p nqv-upload | grep -q -- '-F _nqv_upload' || { echo "FAIL: not registered for nqv-upload"; failed=1; }
complete -p nqv-uploader | grep -q -- '-F _nqv_upload' || { echo "FAIL: not registered for nqv-uploader"; failed=1; }

[ $failed -eq 0 ] && echo "ok: completion of nqv-upload"
exit $failed
