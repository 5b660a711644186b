#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, runs the installed console program against
# the simulated machine with the installed files only, and removes the package again, checking that
# none of its files stay behind. Needs root (it installs into the system); skipped otherwise.
#   scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: skipped: installing the package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' nqv-uploader 2>/dev/null | grep -q "install ok installed"; then
  echo "package-test: nqv-uploader is installed already; not touching it" >&2
  exit 1
fi

scripts/package.sh "${1:-build}"
deb=$(ls nqv-uploader_*.deb)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "./$deb"
trap 'apt-get purge -y -qq nqv-uploader >/dev/null 2>&1 || true' EXIT

files=$(mktemp)
dpkg -L nqv-uploader >"$files"

# The version the package has is the one the programs say.
packaged=$(dpkg-query -W -f='${Version}' nqv-uploader)
for program in /usr/bin/nqv-upload /usr/bin/nqv-uploader; do
  said=$("$program" --version)
  [ "$said" = "$(basename "$program") $packaged" ] || { echo "package-test: $program says '$said', the package is $packaged" >&2; exit 1; }
done

# A whole update from the installed files, from a folder without the sources.
(cd / && env -i PATH=/usr/bin:/bin /usr/bin/nqv-upload --simulate --sim-speed=20 \
  /usr/share/doc/nqv-uploader/examples/firmware.hex)
if command -v man >/dev/null; then
  man -w nqv-upload
  man -w nqv-uploader
fi
bash -c 'source /usr/share/bash-completion/completions/nqv-upload && complete -p nqv-upload' >/dev/null

apt-get purge -y -qq nqv-uploader
trap - EXIT
# Nothing of the package stays: no file, and no folder of its own that is empty now.
left=0
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ] && [ -n "$(ls -A "$path")" ]; then
    continue # a shared folder with other packages' files in it
  fi
  echo "package-test: left behind after purge: $path" >&2
  left=1
done <"$files"
rm -f "$files"
[ $left -eq 0 ]
echo "package-test: $deb installed, ran, and purged without a trace"
