#!/bin/sh
# The test scanner's pages from a real picture: flower.ppm (colour),
# flower.pgm (grey) and flower.pbm (bilevel, dithered). Writes nothing but
# the mark when the picture or netpbm is missing.
out=$1
picture=/usr/lib/libreoffice/share/gallery/flower.gif
mkdir -p "$out"
rm -f "$out"/flower.*
if [ -r "$picture" ] && command -v giftopnm >/dev/null && command -v ppmtopgm >/dev/null &&
  command -v pamditherbw >/dev/null && command -v pamtopnm >/dev/null; then
  giftopnm "$picture" >"$out/flower.ppm" 2>/dev/null &&
    ppmtopgm "$out/flower.ppm" >"$out/flower.pgm" &&
    pamditherbw "$out/flower.pgm" 2>/dev/null | pamtopnm >"$out/flower.pbm" ||
    rm -f "$out"/flower.*
fi
touch "$out/made"
