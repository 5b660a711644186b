#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, runs the installed console program against
# the simulated machine with the installed files only, and removes the package again, checking that
# none of its files stay behind. Needs root (it installs into the system); skipped otherwise.
# With NQV_CHECK_REPRODUCIBLE=1, then builds the package a second time from a clean checkout in other
# folders: it must come out the same, byte for byte. With NQV_PACKAGE_BUILT=1, BUILD_DIR is a build
# made with the packaging flags (scripts/test.sh's tested build), packed as it is.
#   scripts/package-test.sh [BUILD_DIR (default build-package)]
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

dir=${1:-build-package}
# The commit the package is built from, for the second build; a commit made meanwhile is not it.
commit=$(git rev-parse HEAD 2>/dev/null || true)
changed=$(git status --porcelain --untracked-files=no 2>/dev/null || true)
scripts/package.sh "$dir"
deb=$(ls nqv-uploader_*.deb)
# Built with Debian's hardening flags: lintian finds nothing to say about them.
if command -v lintian >/dev/null; then
  hardening=$(lintian --display-info --tags-from-file <(lintian-explain-tags --list-tags | grep '^hardening-') "$deb" 2>/dev/null || true)
  [ -z "$hardening" ] || { echo "package-test: lintian: $hardening" >&2; exit 1; }
fi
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
bash -c 'source /usr/share/bash-completion/completions/nqv-uploader && complete -p nqv-uploader' >/dev/null
# The desktop knows the window, the file type it opens, and what software centres show of it.
grep -q '^text/x-hex:' /usr/share/mime/globs || { echo "package-test: text/x-hex is not in the MIME database" >&2; exit 1; }
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml >/dev/null
fi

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

# Reproducible: the same commit, built again in other folders, gives the same package. Only when asked
# (NQV_CHECK_REPRODUCIBLE=1: a second whole build, which CI leaves out for its time), and only when
# the package above was built from the commit itself, not from changes not yet committed.
if [ "${NQV_CHECK_REPRODUCIBLE:-0}" != 1 ]; then
  echo "package-test: not checked for reproducibility (NQV_CHECK_REPRODUCIBLE=1 does)"
  exit 0
fi
if [ -z "$commit" ] || [ -n "$changed" ]; then
  echo "package-test: not checked for reproducibility: the checkout has changes not committed"
  exit 0
fi
again=$(mktemp -d "${TMPDIR:-/tmp}/nqv-package.XXXXXX")
trap 'rm -rf "$again"' EXIT
git clone -q --no-hardlinks "$PWD" "$again/source"
git -C "$again/source" checkout -q "$commit"
# The build folder where it was beside the sources: the window's generated sources name the headers
# by their path relative to the build folder, and that path is in the programs' build ID.
rel=$(realpath -m --relative-to=. "$dir")
(cd "$again/source" && env -u NQV_PACKAGE_BUILT scripts/package.sh "$rel" >/dev/null 2>&1) ||
  { echo "package-test: the second build failed" >&2; exit 1; }
first=$(sha256sum <"$deb")
second=$(sha256sum <"$again/source/$deb")
[ "$first" = "$second" ] ||
  { echo "package-test: two builds of the same commit differ: $deb, $again/source/$deb" >&2; trap - EXIT; exit 1; }
echo "package-test: a second build in other folders gives the same package (sha256 ${first%% *})"
