#!/usr/bin/env bash
# The Windows installer under Wine, as an operator's PC or an IT department would use it:
#   an earlier build of this release (or an older release) installed, then this one: it replaces the
#   earlier one (one entry, the new version);
#   the installed console program runs an update against the simulated machine, and is found on the
#   system's PATH from another folder;
#   an older release: refused, this one stays;
#   msiexec /x: no file, shortcut or registry entry of it is left, and PATH is as it was.
#   scripts/msi-test.sh [build folder (default build-windows)]
# Runs in the Wine prefix of WINEPREFIX (scripts/build-windows.sh makes one for each run); the MSI
# and its folder are those scripts/pack-windows.sh made.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath "${1:-build-windows}")
src=$PWD
: "${WINEPREFIX:?msi-test: run it from scripts/build-windows.sh, or set WINEPREFIX to a Wine prefix of its own}"
stage=$(ls -d "$dir"/package/nqv-uploader-*-windows-x64)
msi=$dir/$(basename "$stage").msi
[ -f "$msi" ] || { echo "msi-test: no $msi: run scripts/pack-windows.sh first" >&2; exit 1; }
version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" {print $2}')
wine() { "$src/scripts/wine-run.sh" "$@"; }
winpath() { echo "Z:${1//\//\\}"; }
fail() { echo "msi-test: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

installDir="$WINEPREFIX/drive_c/Program Files/NQV Firmware uploader"
programs='C:\Program Files\NQV Firmware uploader'
# The uninstall entries of the program, as "DisplayName|DisplayVersion" lines.
entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ {name=""; ver=""} $1 == "DisplayName" {$1=$2=""; name=substr($0, 3)}
         $1 == "DisplayVersion" {ver=$3} name == "NQV Firmware uploader" && ver != "" {print name "|" ver; name=""}'
}
shortcuts() { find "$WINEPREFIX/drive_c" -name 'NQV Firmware uploader.lnk'; }
# A GUID as Windows Installer keeps it in the registry: the first three groups reversed, then the
# two characters of each byte swapped.
packed() {
  local g=${1//[\{\}-]/}
  local out="" i
  out+=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
  for ((i = 16; i < 32; i += 2)); do out+=${g:i+1:1}${g:i:1}; done
  echo "$out"
}
# The system's PATH, as msiexec sets it (and a process started afterwards sees it).
systemPath() {
  wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH 2>/dev/null |
    tr -d '\r' | awk '$1 == "PATH" {$1 = $2 = ""; print substr($0, 3)}'
}
pathBefore=$(systemPath)
upgradeCode=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" {print $2}')

# Older packages of the same program, the same files: an older release, and an earlier build of this
# release (the fourth number lower, which Windows Installer does not compare) when this is a build
# between releases.
# olderPackage VERSION PRODUCT-CODE FILE
olderPackage() {
  (cd "$stage" && wixl --arch x64 -D Version="$1" -D ProductVersion="$1" -D Stage=. -D ProductCode="$2" \
    -D Resources="$(realpath --relative-to=. "$src/resources/windows")" \
    -o "$3" "$src/resources/windows/nqv-uploader.wxs")
}
olderPackage 0.0.1 7A3E2F4C-1B0D-4E6A-9C58-2D7F0B1E3A64 "$work/older.msi"
earlier=0.0.1
earlierMsi=$work/older.msi
if [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  earlier=${version%.*}.0
  earlierMsi=$work/earlier.msi
  olderPackage "$earlier" 3F6B1C2D-8E4A-4D07-A1B9-5C2E7D0F6A13 "$earlierMsi"
fi
wine msiexec /i "$(winpath "$earlierMsi")" /qn || fail "the package of $earlier did not install"
[ "$(entries)" = "NQV Firmware uploader|$earlier" ] || fail "after the package of $earlier: $(entries)"

wine msiexec /i "$(winpath "$msi")" /qn || fail "msiexec /i $(basename "$msi") failed"
[ "$(entries)" = "NQV Firmware uploader|$version" ] ||
  fail "this package did not replace the one of $earlier; installed: $(entries | tr '\n' ' ')"
for f in nqv-upload.exe nqv-uploader.exe README-windows.txt COPYRIGHT.txt firmware.hex; do
  cmp -s "$stage/$f" "$installDir/$f" || fail "$f is not installed as packed"
done
[ -n "$(shortcuts)" ] || fail "no Start menu entry for the window"
wine reg query "HKLM\Software\Classes\Installer\UpgradeCodes\\$(packed "$upgradeCode")" >/dev/null 2>&1 ||
  fail "the upgrade code $upgradeCode is not registered"

said=$(wine "$programs\\nqv-upload.exe" --version | tr -d '\r')
[ "$said" = "nqv-upload $(basename "$stage" | sed 's/^nqv-uploader-//; s/-windows-x64$//')" ] ||
  fail "the installed program says '$said'"
(cd "$work" && wine "$programs\\nqv-upload.exe" --simulate --sim-speed=20 "$programs\\firmware.hex") ||
  fail "the installed nqv-upload.exe did not update the simulated machine"
# A prompt in another folder finds it by its name alone, as README-windows's batch example does.
case ";$(systemPath);" in
*";$programs\;"* | *";$programs;"*) ;;
*) fail "the system's PATH does not hold $programs: $(systemPath)" ;;
esac
onPath=$(cd "$work" && wine cmd /c 'cd /d C:\ && nqv-upload.exe --version' | tr -d '\r')
[ "$onPath" = "$said" ] || fail "nqv-upload.exe from another folder, through PATH, says '$onPath'"

if wine msiexec /i "$(winpath "$work/older.msi")" /qn; then
  fail "the older package was installed over this one"
fi
[ "$(entries)" = "NQV Firmware uploader|$version" ] || fail "after the older package again: $(entries)"

wine msiexec /x "$(winpath "$msi")" /qn || fail "msiexec /x failed"
left=$(
  entries
  shortcuts
  [ ! -e "$installDir" ] || echo "$installDir"
  find "$WINEPREFIX/drive_c" -iname '*nqv*'
  for key in 'HKLM\Software\Vantrel' "HKLM\Software\Classes\Installer\UpgradeCodes\\$(packed "$upgradeCode")"; do
    if wine reg query "$key" >/dev/null 2>&1; then echo "$key"; fi
  done
)
[ -z "$left" ] || fail "left behind after msiexec /x: $left"
# The same folders as before (Wine leaves the separator of the one it took away: an empty entry).
folders() { tr ';' '\n' <<<"$1" | grep -v '^$' || true; }
[ "$(folders "$(systemPath)")" = "$(folders "$pathBefore")" ] ||
  fail "PATH after msiexec /x is '$(systemPath)', it was '$pathBefore'"
echo "msi-test: $(basename "$msi") replaced the package of $earlier, ran an update (from PATH too), refused an older release, and left nothing behind"
