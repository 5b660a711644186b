#!/usr/bin/env bash
# The manual page and the program's --help tell the same story:
# every option and every simulated scenario in --help is in the page, and the page describes no
# long option and no scenario that --help does not know.
#   man_page_test.sh PROGRAM PAGE
# (grep -q reads from here-strings and process substitutions, not from pipes: with pipefail, a
# grep that has found its line and quit would fail the writer of the pipe with SIGPIPE.)
set -uo pipefail
program=$1
page=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

help=$("$program" --help) || { echo "FAIL: $program --help failed"; exit 1; }

# The page as text: roff's escaped minus signs and font changes taken out.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(dq/"/g' "$page")

# Options: the first column of the lines of --help that begin with two spaces and a dash or a slash,
# e.g. "  -b, /b, -boot   ..." or "  -p, -P, --port PATH  ..." (a wrapped line begins with more).
mapfile -t helpOptions < <(printf '%s\n' "$help" | sed -nE 's/^  ([-/][^ ].*)$/\1/p' |
  sed -E 's/ {2,}.*//' | tr ',' '\n' | sed -E 's/^ +//; s/[ =[].*//' | grep -E '^(--?|/)[A-Za-z]' | sort -u)
[ ${#helpOptions[@]} -ge 3 ] || fail "found only ${#helpOptions[@]} options in --help: ${helpOptions[*]}"
for o in "${helpOptions[@]}"; do
  grep -qwF -- "$o" <<<"$text" || fail "option $o of --help is not in $page"
done

# The options the page describes (the tags of the paragraphs under OPTIONS) must exist.
pageOptions=$(printf '%s\n' "$text" | sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' | sed -n '/^\.TP/{n;p}' |
  grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$pageOptions" ] || fail "no options under OPTIONS in $page"
for o in $pageOptions; do
  grep -qwF -- "$o" <<<"$help" || fail "$page describes $o, which --help does not know"
done

# Scenarios: the first word of each line after "Scenarios for --simulate:" (a wrapped line begins
# with more than two spaces).
mapfile -t helpScenarios < <(printf '%s\n' "$help" | sed -n '/^Scenarios for --simulate:/,/^$/p' |
  sed -nE 's/^  ([a-z0-9-]+)  .*/\1/p')
[ ${#helpScenarios[@]} -ge 2 ] || fail "found only ${#helpScenarios[@]} scenarios in --help"
# In the page they are the bold tags of the paragraphs under SIMULATED MACHINES.
mapfile -t pageScenarios < <(printf '%s\n' "$text" | sed -n '/^\.SH SIMULATED MACHINES/,/^\.SH [^S]/p' |
  sed -nE '/^\.TP/{n;s/^\.B ([a-z0-9-]+)$/\1/p}')
for s in "${helpScenarios[@]}"; do
  grep -qxF -- "$s" < <(printf '%s\n' "${pageScenarios[@]}") || fail "scenario $s of --help is not under SIMULATED MACHINES in $page"
done
for s in "${pageScenarios[@]}"; do
  grep -qxF -- "$s" < <(printf '%s\n' "${helpScenarios[@]}") || fail "$page lists scenario $s, which --help does not know"
done

# The page itself formats without a warning.
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
fi

[ $failed -eq 0 ] && echo "ok: ${#helpOptions[@]} options and ${#helpScenarios[@]} scenarios of $(basename "$program") are in $(basename "$page")"
exit $failed
