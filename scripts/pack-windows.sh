#!/usr/bin/env bash
# Packs the built Windows programs for operators, into the build folder given:
#   nqv-uploader-<version>-windows-x64.zip   to unpack anywhere
#   nqv-uploader-<version>-windows-x64.msi   the installer (wixl, from resources/windows/nqv-uploader.wxs)
# Both hold the same files: the programs, stripped; the notes; the copyright notice; the example
# firmware the notes use.
#   scripts/pack-windows.sh [build folder (default build-windows)]
# It needs only the built programs (cmake --build), not Wine, and runs whether or not the tests ran.
# Two packs of one build give the same zip and the same installer: every file and folder is dated
# by the last commit (SOURCE_DATE_EPOCH), the zip lists them in one order, and the installer's codes
# are made from the version.
# With MSI_VERSION set, the installer says that version instead of the build's (for the upgrade test).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
umask 022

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
chmod 0755 "$stage"/*.exe
chmod 0644 "$stage"/*.txt "$stage"/*.hex
find "$dir/package" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# The zip's times are in local time: UTC, whichever zone this machine is in. Nothing but the names,
# the modes and the times (-X).
(cd "$dir/package" && find "$name" | LC_ALL=C sort | TZ=UTC zip -qX -@ "../$name.zip")

# Windows Installer versions are three numbers (the third at most 65535), which decide which package
# is newer, and a fourth that it shows but does not compare: <major>.<minor>.<patch>.<commits since
# the release tag>, the version without the commit's name.
if [ -n "${MSI_VERSION:-}" ]; then
  msiVersion=$MSI_VERSION
elif [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\+git([0-9]+)\.g[0-9a-f]+)?$ ]]; then
  msiVersion=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}
  [ -z "${BASH_REMATCH[5]}" ] || msiVersion+=.${BASH_REMATCH[5]}
  [ "${BASH_REMATCH[1]}" -le 255 ] && [ "${BASH_REMATCH[2]}" -le 255 ] && [ "${BASH_REMATCH[3]}" -le 65535 ] &&
    [ "${BASH_REMATCH[5]:-0}" -le 65535 ] ||
    { echo "pack-windows: version $version does not fit a Windows Installer version" >&2; exit 1; }
else
  echo "pack-windows: cannot make a Windows Installer version of $version" >&2
  exit 1
fi
# guid TEXT: a GUID made from TEXT, shaped as RFC 4122's name-based ones: the same for the same text.
guid() {
  local h
  h=$(printf '%s' "$1" | sha1sum)
  h=${h:0:8}-${h:8:4}-5${h:13:3}-$(printf '%x' $(((0x${h:16:1} & 3) | 8)))${h:17:3}-${h:20:12}
  echo "${h^^}"
}
# wixl takes the files' paths relative to the folder it runs in.
src=$PWD
# wixl dates the installer by the clock, whatever SOURCE_DATE_EPOCH says: it runs on the commit's time,
# stopped (-f: the clock does not go on from there).
commitTime=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
(cd "$stage" && TZ=UTC faketime -f "$commitTime" wixl --arch x64 -D Version="$version" -D ProductVersion="$msiVersion" -D Stage=. \
  -D ProductCode="$(guid "nqv-uploader product $version $msiVersion")" \
  -D Resources="$(realpath --relative-to=. "$src/resources/windows")" \
  -o "../../$name.msi" "$src/resources/windows/nqv-uploader.wxs")

# What wixl 0.101 cannot read from the .wxs goes straight into the installer's tables (as
# tab-separated .idt files that replace a whole table):
#   the folder at the end of the system's PATH while the programs are installed ("=-*": set on
#   install, taken away on removal, the system's variable; "[~];" after what PATH holds), so that a
#   prompt or a batch file anywhere finds nqv-upload.exe;
#   a build of the same release (the same first three numbers, which are all Windows Installer
#   compares) replaces the one installed instead of going beside it: the upgrade's highest version
#   is included (513 = migrate features + maximum inclusive);
#   the package code, in the summary information, made from the version as the product code is
#   (wixl makes a new one each time).
tables=$dir/package/tables
mkdir -p "$tables"
msi=$(realpath "$dir/$name.msi")
row() { (IFS=$'\t'; printf '%s\r\n' "$*"); } # one line of an .idt file: tab-separated, CR LF
{
  row Environment Name Value Component_
  row s72 l255 L255 s72
  row Environment Environment
  row PathToPrograms '=-*PATH' '[~];[INSTALLDIR]' Console
} >"$tables/Environment.idt"
{
  msiinfo export "$msi" InstallExecuteSequence
  row RemoveEnvironmentStrings '' 3300
  row WriteEnvironmentStrings '' 5200
} >"$tables/InstallExecuteSequence.idt"
msiinfo export "$msi" Upgrade |
  awk 'BEGIN { FS = OFS = "\t" } NR > 3 && $7 ~ /^WIX_UPGRADE_DETECTED/ { $5 = 513 } { print }' >"$tables/Upgrade.idt"
grep -q $'\t513\t' "$tables/Upgrade.idt" || { echo "pack-windows: no upgrade row in $msi" >&2; exit 1; }
(cd "$tables" && msibuild "$msi" -i Environment.idt -i InstallExecuteSequence.idt -i Upgrade.idt \
  -s "NQV Firmware uploader $version" Vantrel "x64;1033" "{$(guid "nqv-uploader package $version $msiVersion")}")
rm -rf "$tables"
echo "pack-windows: $dir/$name.zip, $dir/$name.msi (installer version $msiVersion)"
