#!/usr/bin/env bash
# What the desktop learns of the window program: its desktop entry, the file type of .hex it opens,
# and the AppStream metainfo that software centres show; each checked with the desktop's own tools.
#   desktop_files_test.sh DESKTOP_ENTRY MIME_XML METAINFO_DIR DOCS_DIR
# (METAINFO_DIR: the folder cmake/Package.cmake makes the one metainfo file in.)
set -uo pipefail
entry=$1
mimeXml=$2
metainfo=$(ls "$3"/*.metainfo.xml) || { echo "FAIL: no metainfo file in $3"; exit 1; }
docs=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing ($2; scripts/setup.sh --tests installs it)"; exit 1; }; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need update-mime-database shared-mime-info
need gio libglib2.0-bin

out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
# A file manager hands over the file chosen: one local file, as the program takes it.
grep -qxE 'Exec=nqv-uploader %f' "$entry" || fail "the Exec line does not take the file: $(grep '^Exec=' "$entry")"
type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mimeXml")
grep -qx "MimeType=$type;" "$entry" || fail "the desktop entry does not open $type: $(grep '^MimeType=' "$entry")"

out=$(appstreamcli validate --strict --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $(basename "$entry")"
grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo does not name $type"
# The screenshots it names are the README's pictures, to be published under the web address.
images=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
[ -n "$images" ] || fail "the metainfo names no screenshot"
for image in $images; do
  [ -f "$docs/$image" ] || fail "screenshot $image of the metainfo is not in $docs"
done

# The type as the desktop sees it: a database of the standard types and ours, asked through gio.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/home"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/share/mime/packages/"
cp "$mimeXml" "$work/share/mime/packages/nqv-uploader.xml"
update-mime-database "$work/share/mime" >/dev/null 2>&1 || fail "update-mime-database refuses $mimeXml"
printf ':0400000012345678E4\r\n:00000001FF\r\n' >"$work/firmware.hex"
cp "$work/firmware.hex" "$work/FIRMWARE.HEX"
cp "$work/firmware.hex" "$work/firmware.txt"
# NAME WANTED: the content type gio gives the file.
expect() {
  local got
  got=$(XDG_DATA_DIRS="$work/share" XDG_DATA_HOME="$work/home" gio info -a standard::content-type "$work/$1" |
    sed -n 's/^ *standard::content-type: //p')
  [ "$got" = "$2" ] || fail "$1 is '$got', wanted '$2'"
}
expect firmware.hex "$type"
# The program takes only names ending in ".hex": a file manager offers it no other.
expect FIRMWARE.HEX text/plain
expect firmware.txt text/plain

[ $failed -eq 0 ] && echo "ok: desktop entry, file type and metainfo"
exit $failed
