#!/usr/bin/env bash
# Makes the Win32 window's pictures from the drawn PNGs in resources/icons, for windres:
#   resources/windows/imagelist.bmp        the twelve 16 x 16 icons side by side, in index order
#   resources/windows/glyph-*.bmp          each button glyph, normal and disabled side by side
#   resources/windows/*@2x.bmp             the same from the pictures drawn twice as large, from which
#                                          the window makes them for screens of more than 96 dpi
#   resources/windows/app.ico              the application icon, 16 to 256 pixels
# The bitmaps keep the image list's background colour; the window keys it out when it draws them.
# Run again after tools/draw-icons/draw_icons.py has drawn new pictures. Needs ImageMagick.
#   tools/draw-icons/windows_resources.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
icons=resources/icons
out=resources/windows
mkdir -p "$out"


for scale in "" "@2x"; do
  list=()
  for i in 00 01 02 03 04 05 06 07 08 09 10 11; do
    small=$(ls $icons/imagelist-$i-*.png | grep -v '@2x')
    list+=("${small%.png}$scale.png")
  done
  convert "${list[@]}" +append -strip -type TrueColor "BMP3:$out/imagelist$scale.bmp"
  for g in open-folder exit-door; do
    convert "$icons/glyph-$g$scale.png" "$icons/glyph-$g-disabled$scale.png" +append -strip -type TrueColor \
      "BMP3:$out/glyph-$g$scale.bmp"
  done
done

sizes=()
for s in 16x16 24x24 48x48 64x64 128x128 256x256; do
  sizes+=("$icons/hicolor/$s/apps/nqv-uploader.png")
done
# The 32-pixel picture is the drawn one; the others are resampled from it.
convert "${sizes[0]}" "${sizes[1]}" "$icons/app.png" "${sizes[@]:2}" -strip "$out/app.ico"
identify "$out"/imagelist*.bmp "$out"/glyph-*.bmp "$out/app.ico"
