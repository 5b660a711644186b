#!/usr/bin/env bash
# Installs what is needed on Debian 12, as root or through sudo:
#   scripts/setup.sh            building and running the programs (what scripts/demo.sh needs), and
#                               packing them (scripts/package.sh)
#   scripts/setup.sh --tests    that and everything the tests need (scripts/test.sh): Wine and the
#                               cross compiler, clang for fuzzing, the package checkers, QEMU
# The package manager's own output goes to a log file; a line per stage is shown.
set -euo pipefail
packages=(build-essential cmake qt6-base-dev libgl-dev fonts-liberation
  # GoogleTest: the build configures the tests as well (scripts/demo.sh builds only the programs).
  libgtest-dev libgmock-dev
  # scripts/package.sh: CPack works out the Debian packages' dependencies with dpkg-shlibdeps and
  # file.
  dpkg-dev file)
if [ "${1:-}" = "--tests" ]; then
  packages+=(clang-format
    # lintian checks the packages; appstream and desktop-file-utils check the metainfo and the
    # desktop entry they carry, shared-mime-info (with glib's gio) the file type of .hex.
    lintian appstream desktop-file-utils shared-mime-info libglib2.0-bin
    # The locale test reads numbers under a German locale it builds (localedef).
    locales
    # The station log test checks its records with Python's JSON reader.
    python3
    # The Windows leg: the cross compiler, Wine to run its tests, zip for the operators' package,
    # wixl for the MSI installer and msitools to read and finish it, faketime to date it by the
    # commit.
    g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 zip wixl msitools faketime
    # The fuzz tree (scripts/fuzz.sh).
    clang libfuzzer-14-dev
    # The Win32 window's tests: a virtual X display, Wine's own fonts (MS Sans Serif, Marlett for the
    # caption's close box). The screenshot scripts install ImageMagick themselves.
    xvfb fonts-wine
    # The real-kernel leg (scripts/kernel-test.sh): the emulator, busybox for the guest, xz for
    # modules packed that way; the kernel package itself is downloaded by apt, not installed.
    qemu-system-x86 busybox-static xz-utils)
elif [ $# -gt 0 ]; then
  echo "usage: scripts/setup.sh [--tests]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages needed are installed"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
log=${TMPDIR:-/tmp}/nqv-setup-$(id -u).log
: >"$log"
# run TEXT COMMAND...: one line for the stage; the command's output to the log, shown when it fails.
run() {
  local what=$1 started=$SECONDS
  shift
  echo "setup: $what ..."
  if ! "$@" >>"$log" 2>&1; then
    echo "setup: $what failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  echo "setup: $what done ($((SECONDS - started)) s)"
}
echo "setup: to install (${#missing[@]}): ${missing[*]}; log: $log"
run "updating the package lists" $sudo apt-get update
run "downloading and installing" $sudo env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
