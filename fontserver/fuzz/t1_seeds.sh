#!/usr/bin/env bash
# Seeds of the Type 1 loader fuzz target: a small program of our own, two
# CIDFonts, a rearranged font, CMaps of poppler-data, and fonts of
# fonts-urw-base35 in their three forms (t1utils).
# Usage: t1_seeds.sh OUT
set -euo pipefail
out=$1

# Seeds: the first byte is the block-size selector.
printf '\x03%%!FontType1-1.0: T\n/FontType 1 def /Encoding StandardEncoding def\ncurrentdict end\ndup /Private 8 dict dup begin /lenIV -1 def /Subrs 1 array dup 0 1 RD q NP ND\n2 index /CharStrings 2 dict dup begin /.notdef 2 RD ab ND /A 3 RD abc ND end end\n' \
  >"$out/small"
cat >"$out/cid" <<'CID'
%!PS-Structured-3.0 Resource-CIDFont
/CIDInit /ProcSet findresource begin 20 dict begin
/CIDFontName /T def /CIDFontType 0 def /Registry (T) def /Ordering (I) def /Supplement 0 def
/XUID [1 11 <1E8480>] def /CIDMapOffset 0 def /FDBytes 1 def /GDBytes 2 def /CIDCount 3 def
/FDArray 1 array dup 0 14 dict begin /FontName /T-A def /FontType 1 def
/Private 18 dict dup begin /BlueValues [-10 0 500 510] def /lenIV -1 def /SubrMapOffset 20 def
/SDBytes 2 def /SubrCount 0 def end def currentdict end put def
%%BeginData: 10 Binary Bytes
(Binary) 10 StartData 0123456789
CID
{ printf '\x81'; cat "$out/cid"; } >"$out/cid.bin" && rm "$out/cid"
{ printf '\x05'; cat <<'RF'; } >"$out/rearranged"
%!PS-Structured-3.0 Resource-Font
%AZZResourceSubCategory: RearrangedFont
%AZZStartRearrangedFont
/Mixed-H [/Base-H /Roman-H] beginrearrangedfont
1 usefont 2 beginbfrange <20> <7e> <20> <8140> <8141> [<41> /B (c)] endbfrange
1 beginusematrix [1 0 0.2 1 0 0] endusematrix
2 beginbfchar <41> <00660066006c> <42> /B endbfchar
endrearrangedfont
RF
# A CIDFont resource that a font editor wrote, as ghostscript ships it.
for f in /usr/share/ghostscript/*/Resource/CIDFont/*; do
  [ -f "$f" ] && { printf '\x8b'; cat "$f"; } >"$out/cid-${f##*/}"
done
cmaps=/usr/share/poppler/cMap
if [ -d "$cmaps" ]; then
  # CMaps: a codespace, notdef, CID and bf ranges, usecmap and usefont.
  for name in 90ms-RKSJ-V '*-H-Mac' UniGB-UTF32-H; do
    f=$(find "$cmaps" -type f -name "$name" | sort | head -1)
    [ -n "$f" ] && { printf '\x09'; head -c 60000 "$f"; } >"$out/cmap-${f##*/}"
  done
elif [ -n "${CI:-}" ]; then
  echo "poppler-data is required" >&2
  exit 1
fi
urw=/usr/share/fonts/type1/urw-base35
if [ -d "$urw" ] && command -v t1ascii >/dev/null; then
  for f in NimbusSans-Regular NimbusMonoPS-Bold; do
    { printf '\x00'; cat "$urw/$f.t1"; } >"$out/$f.t1"
    { printf '\x07'; t1ascii "$urw/$f.t1"; } >"$out/$f.pfa"
    { printf '\x1b'; t1binary "$urw/$f.t1"; } >"$out/$f.pfb"
  done
elif [ -n "${CI:-}" ]; then
  echo "fonts-urw-base35 and t1utils are required" >&2
  exit 1
fi
