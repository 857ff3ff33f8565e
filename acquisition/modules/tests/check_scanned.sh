#!/bin/sh
# Judges the pages a device module scanned under Wine: the one image that
# pdfimages takes out of each page file has the very pixels of the picture
# the fake device scanned. pdfimages writes grey as PPM, so both sides are
# made PPM (ppmtoppm) before cmp. pdfimages and netpbm are required.
dir=$1
for tool in pdfimages ppmtoppm cmp; do
  command -v $tool >/dev/null || { echo "$tool is required (poppler-utils, netpbm)" >&2; exit 1; }
done
n=0
for pdf in "$dir"/*.pdf; do
  [ -f "$pdf" ] || continue
  stem=${pdf%.pdf}
  rm -f "$stem"-out-* "$stem-out.ppm" "$stem-in.ppm"
  pdfimages "$pdf" "$stem-out" || { echo "pdfimages failed on $pdf" >&2; exit 1; }
  set -- "$stem"-out-000.p?m
  [ -f "$1" ] || { echo "no image in $pdf" >&2; exit 1; }
  ppmtoppm <"$1" >"$stem-out.ppm" && ppmtoppm <"$stem.pnm" >"$stem-in.ppm" || exit 1
  cmp "$stem-out.ppm" "$stem-in.ppm" || { echo "$pdf does not hold the pixels of $stem.pnm" >&2; exit 1; }
  n=$((n + 1))
done
[ "$n" -eq 3 ] || { echo "expected 3 scanned pages in $dir, found $n" >&2; exit 1; }
echo "$n scanned pages hold the fake device's pixels"
