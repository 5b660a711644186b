#!/usr/bin/env bash
# Runs a Windows program under Wine: ctest's emulator for the Windows build, and by hand.
#   scripts/wine-run.sh build-windows/cli/nqv-upload.exe --simulate 'examples\firmware.hex'
# The Wine prefix is WINEPREFIX when set (scripts/build-windows.sh makes a fresh one in a temporary
# folder for each run and keeps one wineserver for all of it); otherwise a prefix of its own under
# the temporary folder. Never ~/.wine. No display is needed for the console programs and the tests.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/nqv-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono and no Gecko: nothing here needs .NET or a browser engine, and Wine would offer to fetch them.
# No menu builder: what the installer test puts in the Start menu stays in the prefix, out of this
# computer's own menus and file types.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# wine64 directly: Debian's "wine" wrapper warns about the missing 32-bit half on every start.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
# The first start makes the prefix (several seconds); tests started side by side wait for it once.
mkdir -p "$WINEPREFIX"
if [ ! -e "$WINEPREFIX/.nqv-ready" ]; then
  exec 9>"$WINEPREFIX/.nqv-init.lock"
  flock 9
  if [ ! -e "$WINEPREFIX/.nqv-ready" ]; then
    "$wine" wineboot --init >/dev/null 2>&1
    touch "$WINEPREFIX/.nqv-ready"
  fi
  exec 9>&-
fi
exec "$wine" "$@"
