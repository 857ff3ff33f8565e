#!/bin/sh
# Pages with TrueType text (cairo, LibreOffice Writer, a Japanese line,
# CID-keyed TrueType fonts of Latin text) and
# pdftoppm's aliased drawing of each page at 72 and 150 dpi, made on the
# build machine for the comparison under Wine, where the tools cannot run:
#   OUTDIR/<file>.pdf and OUTDIR/<file>-<page>-<dpi>.ppm
# Usage: make_tt_pages.sh SOURCE_DIR OUTDIR. Exits non-zero when a tool fails.
set -e
src=$1 out=$2
mkdir -p "$out"
fixtures=$src/content/tests/fixtures
/usr/bin/python3 "$fixtures/make_text_pdfs.py" "$out"
/usr/bin/python3 "$fixtures/make_text_pages.py" "$out"
for stem in cairo-text lo-text lo-cjk cairo-cjk lo-cairo cid-latin; do
  pages=$(pdfinfo "$out/$stem.pdf" | sed -n 's/^Pages: *//p')
  page=1
  while [ "$page" -le "$pages" ]; do
    for dpi in 72 150; do
      pdftoppm -cropbox -aa no -aaVector no -r "$dpi" -f "$page" -l "$page" -singlefile "$out/$stem.pdf" \
        "$out/$stem-$page-$dpi"
    done
    page=$((page + 1))
  done
done
