#!/usr/bin/env bash
# Packs the built Windows programs for operators, into the build folder given:
#   nqv-uploader-<version>-windows-x64.zip   to unpack anywhere
#   nqv-uploader-<version>-windows-x64.msi   the installer (wixl, from resources/windows/nqv-uploader.wxs)
# Both hold the same files: the programs, stripped; the notes; the copyright notice; the example
# firmware the notes use.
#   scripts/pack-windows.sh [build folder (default build-windows)]
# With MSI_VERSION set, the installer says that version instead of the build's (for the upgrade test).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}

version=$(sed -n 's/^#define NQV_VERSION "\(.*\)"$/\1/p' "$dir/nqv_version/generated/Version.h")
[ -n "$version" ] || { echo "pack-windows: no version in $dir/nqv_version/generated/Version.h" >&2; exit 1; }
name=nqv-uploader-$version-windows-x64
stage=$dir/package/$name
# Those of earlier versions too: one zip and one installer, of this build.
rm -rf "$dir/package" "$dir"/nqv-uploader-*-windows-x64.zip "$dir"/nqv-uploader-*-windows-x64.msi
mkdir -p "$stage"
for exe in "$dir/cli/nqv-upload.exe" "$dir/win32/nqv-uploader.exe"; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$exe")" "$exe"
done

# Text files with Windows' line ends.
crlf() { sed 's/\r$//; s/$/\r/'; }
# The copyright notice: the one the Debian package states (resources/linux/debian/copyright).
copyright=resources/linux/debian/copyright
{
  echo "NQV Firmware uploader $version"
  echo
  sed -n '/^Files: \*/,/^$/{s/^Copyright: /Copyright /p}' "$copyright"
  sed -n '/^Files: \*/,/^$/{s/^License: /License: /p;s/^ \(.*\)/\1/p}' "$copyright"
  echo
  echo "FTDI's D2XX driver (ftd2xx.dll), which the programs use, is FTDI's and not part of this package."
} | crlf >"$stage/COPYRIGHT.txt"
{
  cat resources/windows/README-windows.txt
  echo
  echo "Version $version. $(sed -n '/^Files: \*/,/^$/{s/^Copyright: /Copyright /p}' "$copyright")." \
    "See COPYRIGHT.txt."
} | crlf >"$stage/README-windows.txt"
cp examples/firmware.hex "$stage/firmware.hex"

(cd "$dir/package" && zip -qrX "../$name.zip" "$name")

# Windows Installer versions are three numbers, the third at most 65535, and only they decide which
# package is newer: <major>.<minor>.<patch * 1000 + commits since the release tag>.
if [ -n "${MSI_VERSION:-}" ]; then
  msiVersion=$MSI_VERSION
elif [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\+git([0-9]+)\.g[0-9a-f]+)?$ ]]; then
  commits=${BASH_REMATCH[5]:-0}
  [ "$commits" -lt 1000 ] && [ "${BASH_REMATCH[3]}" -lt 65 ] ||
    { echo "pack-windows: version $version does not fit a Windows Installer version" >&2; exit 1; }
  msiVersion=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.$((BASH_REMATCH[3] * 1000 + commits))
else
  echo "pack-windows: cannot make a Windows Installer version of $version" >&2
  exit 1
fi
# wixl takes the files' paths relative to the folder it runs in.
src=$PWD
(cd "$stage" && wixl --arch x64 -D Version="$version" -D ProductVersion="$msiVersion" -D Stage=. \
  -D Resources="$(realpath --relative-to=. "$src/resources/windows")" \
  -o "../../$name.msi" "$src/resources/windows/nqv-uploader.wxs")
echo "pack-windows: $dir/$name.zip, $dir/$name.msi (installer version $msiVersion)"
