#!/usr/bin/env bash
# Builds the two Debian packages and tests them on this machine, with the installed files only:
#   nqv-upload alone (what a headless station installs): no Qt among its dependencies, and the
#     console program updates the simulated machine from /usr/bin;
#   then nqv-uploader beside it: both programs say the package's version, and the desktop knows the
#     window;
#   both purged: none of their files stays behind;
#   the single package of earlier versions (nqv-uploader with every file), then these two over it:
#     they take its files over, and purged leave nothing.
# Needs root (it installs into the system); skipped otherwise.
# With NQV_CHECK_REPRODUCIBLE=1, then builds the packages a second time from a clean checkout in other
# folders (the build folder outside the sources): they must come out the same, byte for byte. With
# NQV_PACKAGE_BUILT=1, BUILD_DIR is a build made with the packaging flags (scripts/test.sh's tested
# build), packed as it is.
#   scripts/package-test.sh [BUILD_DIR (default build-package)]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: skipped: installing the packages needs root"
  exit 0
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for package in nqv-upload nqv-uploader; do
  if installed "$package"; then
    echo "package-test: $package is installed already; not touching it" >&2
    exit 1
  fi
done
fail() { echo "package-test: $*" >&2; exit 1; }

dir=${1:-build-package}
# The commit the packages are built from, for the second build; a commit made meanwhile is not it.
commit=$(git rev-parse HEAD 2>/dev/null || true)
changed=$(git status --porcelain --untracked-files=no 2>/dev/null || true)
scripts/package.sh "$dir"
console=$(ls nqv-upload_*.deb)
window=$(ls nqv-uploader_*.deb)
version=$(dpkg-deb --field "$console" Version)
# Built with Debian's hardening flags: lintian finds nothing to say about them.
if command -v lintian >/dev/null; then
  hardening=$(lintian --display-info --tags-from-file <(lintian-explain-tags --list-tags | grep '^hardening-') \
    "$console" "$window" 2>/dev/null || true)
  [ -z "$hardening" ] || fail "lintian: $hardening"
fi
# A headless station brings in no graphical library with the console program; the window's package
# needs the console's of its own version.
consoleDepends=$(dpkg-deb --field "$console" Depends)
! grep -qiE 'qt|libgl|libx|fontconfig|freetype|dbus' <<<"$consoleDepends" ||
  fail "$console depends on graphical libraries: $consoleDepends"
dpkg-deb --field "$window" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "nqv-upload (= $version)" ||
  fail "$window does not depend on nqv-upload (= $version): $(dpkg-deb --field "$window" Depends)"

export DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d "${TMPDIR:-/tmp}/nqv-package-test.XXXXXX")
purgeAll() { apt-get purge -y -qq nqv-uploader nqv-upload >/dev/null 2>&1 || true; }
trap 'purgeAll; rm -rf "$work"' EXIT

# update: a whole update from the installed files, from a folder without the sources.
update() {
  (cd / && env -i PATH=/usr/bin:/bin /usr/bin/nqv-upload --simulate --sim-speed=20 \
    /usr/share/doc/nqv-upload/examples/firmware.hex)
}
# saysVersion PROGRAM: the version the package has is the one the program says.
saysVersion() {
  local said
  said=$("/usr/bin/$1" --version)
  [ "$said" = "$1 $version" ] || fail "/usr/bin/$1 says '$said', the package is $version"
}
# purged PACKAGE-FILE-LIST...: after a purge, nothing of the packages stays: no file, and no folder of
# their own that is empty now.
purged() {
  local left=0 path
  while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && [ -n "$(ls -A "$path")" ]; then
      continue # a shared folder with other packages' files in it
    fi
    echo "package-test: left behind after purge: $path" >&2
    left=1
  done < <(cat "$@" | sort -u)
  [ $left -eq 0 ]
}

# --- the console program alone ------------------------------------------------------------------
apt-get install -y -qq --no-install-recommends "./$console"
! installed nqv-uploader || fail "installing $console brought in nqv-uploader"
[ ! -e /usr/bin/nqv-uploader ] || fail "/usr/bin/nqv-uploader is there without its package"
saysVersion nqv-upload
update
if command -v man >/dev/null; then
  man -w nqv-upload >/dev/null
fi
bash -c 'source /usr/share/bash-completion/completions/nqv-upload && complete -p nqv-upload' >/dev/null
[ -f /usr/lib/udev/rules.d/70-nqv-uploader.rules ] || fail "no udev rule with $console"

# --- and the window beside it --------------------------------------------------------------------
apt-get install -y -qq --no-install-recommends "./$window"
saysVersion nqv-uploader
if command -v man >/dev/null; then
  man -w nqv-uploader >/dev/null
fi
bash -c 'source /usr/share/bash-completion/completions/nqv-uploader && complete -p nqv-uploader' >/dev/null
# The desktop knows the window, the file type it opens, and what software centres show of it.
grep -q '^text/x-hex:' /usr/share/mime/globs || fail "text/x-hex is not in the MIME database"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml >/dev/null
fi
dpkg -L nqv-upload >"$work/console.files"
dpkg -L nqv-uploader >"$work/window.files"
apt-get purge -y -qq nqv-uploader nqv-upload
purged "$work/console.files" "$work/window.files"
echo "package-test: $console alone, then $window beside it, installed, ran, and purged without a trace"

# --- an upgrade from the single package of earlier versions ---------------------------------------
# That package held every file of both, under the window's name, with the udev rule's scripts: made
# here from these two, at an older version.
old=$work/old
dpkg-deb -x "$console" "$old"
dpkg-deb -x "$window" "$old"
dpkg-deb -e "$console" "$old/DEBIAN"
rm -f "$old/DEBIAN/control" "$old/DEBIAN/md5sums"
depends=$( (dpkg-deb --field "$console" Depends; dpkg-deb --field "$window" Depends) | tr ',' '\n' |
  sed 's/^ *//' | grep -v '^nqv-upload ' | sort -u | paste -sd, | sed 's/,/, /g')
cat >"$old/DEBIAN/control" <<EOF
Package: nqv-uploader
Version: 0.0.1
Architecture: $(dpkg-deb --field "$console" Architecture)
Maintainer: $(dpkg-deb --field "$console" Maintainer)
Depends: $depends
Section: electronics
Priority: optional
Description: install firmware into NQV machines over USB
 Both programs in one package, as earlier versions were packed.
EOF
dpkg-deb --root-owner-group --build "$old" "$work/nqv-uploader_0.0.1.deb" >/dev/null
apt-get install -y -qq --no-install-recommends "$work/nqv-uploader_0.0.1.deb"
dpkg -L nqv-uploader >"$work/old.files"
apt-get install -y -qq --no-install-recommends "./$console" "./$window"
for package in nqv-upload nqv-uploader; do
  [ "$(dpkg-query -W -f='${Version}' "$package")" = "$version" ] || fail "$package is not at $version after the upgrade"
done
# Every file of the old package is still there, now one of the new packages'.
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then continue; fi
  [ -e "$path" ] || fail "the upgrade lost $path"
  dpkg -S "$path" 2>/dev/null | grep -qE '^nqv-upload(er)?: ' || fail "$path belongs to no package after the upgrade"
done <"$work/old.files"
saysVersion nqv-upload
saysVersion nqv-uploader
update
apt-get purge -y -qq nqv-uploader nqv-upload
purged "$work/old.files" "$work/console.files" "$work/window.files"
echo "package-test: the single package of earlier versions upgraded to $console and $window, and purged without a trace"

# Reproducible: the same commit, built again in other folders, gives the same packages. Only when asked
# (NQV_CHECK_REPRODUCIBLE=1: a second whole build, which CI leaves out for its time), and only when
# the packages above were built from the commit itself, not from changes not yet committed.
if [ "${NQV_CHECK_REPRODUCIBLE:-0}" != 1 ]; then
  echo "package-test: not checked for reproducibility (NQV_CHECK_REPRODUCIBLE=1 does)"
  exit 0
fi
if [ -z "$commit" ] || [ -n "$changed" ]; then
  echo "package-test: not checked for reproducibility: the checkout has changes not committed"
  exit 0
fi
again=$work/again
git clone -q --no-hardlinks "$PWD" "$again/source"
git -C "$again/source" checkout -q "$commit"
# The build folder outside the sources this time, whichever place the first one had.
(cd "$again/source" && env -u NQV_PACKAGE_BUILT scripts/package.sh "$again/build" >/dev/null 2>&1) ||
  fail "the second build failed"
for deb in "$console" "$window"; do
  first=$(sha256sum <"$deb")
  second=$(sha256sum <"$again/source/$deb")
  if [ "$first" != "$second" ]; then
    kept=${TMPDIR:-/tmp}/$deb.second
    cp "$again/source/$deb" "$kept"
    fail "two builds of the same commit differ: $deb, $kept"
  fi
  echo "package-test: a second build in other folders gives the same $deb (sha256 ${first%% *})"
done
