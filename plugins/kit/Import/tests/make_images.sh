#!/bin/sh
# The import tests' image files, from a real picture (LibreOffice's
# gallery) through ImageMagick, and img2pdf's PDF of each picture the
# tests import, to judge our pages by. Writes nothing but the mark when
# the picture or a tool is missing (the tests then say so).
out=$1
picture=/usr/lib/libreoffice/share/gallery/flower.gif
mkdir -p "$out"
rm -f "$out"/*.tif "$out"/*.bmp "$out"/*.pcx "$out"/*.gif "$out"/*.pdf "$out"/made
if [ -r "$picture" ] && command -v convert >/dev/null && command -v img2pdf >/dev/null &&
  command -v qpdf >/dev/null; then
  f="$picture[0]"
  convert "$f" \( +clone -rotate 90 \) \( -clone 0 -flop \) -type TrueColor -compress None "$out/three.tif" &&
    convert "$f" -colorspace Gray -depth 8 -compress None "$out/scan.tif" &&
    convert "$f" -type TrueColor "$out/one.bmp" &&
    convert "$f" -colors 100 -type Palette "$out/one.pcx" &&
    convert -size 11000x2 xc:red -depth 8 -type TrueColor -compress None "$out/wide.tif" &&
    cp "$picture" "$out/flower.gif" &&
    img2pdf "$out/three.tif" "$out/one.bmp" "$out/one.pcx" "$out/flower.gif" -o "$out/reference.pdf" &&
    qpdf --empty --pages "$out/reference.pdf" "$out/reference.pdf" 1 -- "$out/seven.pdf" &&
    qpdf --allow-weak-crypto --encrypt "" owner 40 --modify=n -- "$out/seven.pdf" \
      "$out/protected.pdf" ||
    rm -f "$out"/*.tif "$out"/*.bmp "$out"/*.pcx "$out"/*.gif "$out"/*.pdf
fi
touch "$out/made"
