#!/bin/sh
# The import tests' image files, from a real picture (LibreOffice's
# gallery) through ImageMagick and libtiff's tiffcp (the codings scanners
# write: fax T.6 and LZW with the predictor), and img2pdf's PDF of each
# picture the tests import (of the uncompressed source for those), to
# judge our pages by. Writes nothing but the mark when
# the picture or a tool is missing (the tests then say so).
out=$1
picture=/usr/lib/libreoffice/share/gallery/flower.gif
mkdir -p "$out"
rm -f "$out"/*.tif "$out"/*.bmp "$out"/*.pcx "$out"/*.gif "$out"/*.pdf "$out"/made
if [ -r "$picture" ] && command -v convert >/dev/null && command -v img2pdf >/dev/null &&
  command -v qpdf >/dev/null && command -v tiffcp >/dev/null; then
  f="$picture[0]"
  convert "$f" \( +clone -rotate 90 \) \( -clone 0 -flop \) -type TrueColor -compress None "$out/three.tif" &&
    convert "$f" -colorspace Gray -depth 8 -compress None "$out/scan.tif" &&
    convert "$f" -type TrueColor "$out/one.bmp" &&
    convert "$f" -colors 100 -type Palette "$out/one.pcx" &&
    convert -size 11000x2 xc:red -depth 8 -type TrueColor -compress None "$out/wide.tif" &&
    cp "$picture" "$out/flower.gif" &&
    convert "$f" -monochrome -depth 1 -compress None "$out/faxsource.tif" &&
    tiffcp -c g4 "$out/faxsource.tif" "$out/fax.tif" &&
    convert "$f" -flip -type TrueColor -depth 8 -compress None "$out/lzwsource.tif" &&
    tiffcp -c lzw:2 "$out/lzwsource.tif" "$out/lzw.tif" &&
    img2pdf "$out/three.tif" "$out/one.bmp" "$out/one.pcx" "$out/flower.gif" "$out/faxsource.tif" \
      "$out/lzwsource.tif" -o "$out/reference.pdf" &&
    qpdf --empty --pages "$out/reference.pdf" 1-6 "$out/reference.pdf" 1 -- "$out/seven.pdf" &&
    qpdf --allow-weak-crypto --encrypt "" owner 40 --modify=n -- "$out/seven.pdf" \
      "$out/protected.pdf" ||
    rm -f "$out"/*.tif "$out"/*.bmp "$out"/*.pcx "$out"/*.gif "$out"/*.pdf
fi
touch "$out/made"
