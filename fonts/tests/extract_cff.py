#!/usr/bin/env python3
"""Test fixture: writes, for every URW .otf of fonts-urw-base35, its CFF
table as NAME.cff and what python3-fonttools reads from it as NAME.txt:
  index name|top|string|gsubr COUNT
  string SID TEXT          (the String INDEX, hex-encoded text)
  glyph GID SID            (the charset)
Usage: extract_cff.py OUTDIR"""
import glob
import os
import sys

from fontTools.ttLib import TTFont

URW = "/usr/share/fonts/opentype/urw-base35"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fonts = sorted(glob.glob(os.path.join(URW, "*.otf")))
    if not fonts:
        raise SystemExit("no URW .otf fonts in " + URW)
    for path in fonts:
        name = os.path.splitext(os.path.basename(path))[0]
        tt = TTFont(path)
        raw = tt.getTableData("CFF ")
        cff = tt["CFF "].cff
        strings = cff.strings
        lines = [
            "index name %d" % len(cff.fontNames),
            "index top %d" % len(cff.topDictIndex),
            "index string %d" % len(strings.strings),
            "index gsubr %d" % len(cff.GlobalSubrs),
        ]
        for i, s in enumerate(strings.strings):
            text = s if isinstance(s, bytes) else s.encode("latin-1")
            lines.append("string %d %s" % (391 + i, text.hex() or "-"))
        top = cff.topDictIndex[0]
        for gid, glyph in enumerate(top.charset):
            lines.append("glyph %d %d" % (gid, strings.getSID(glyph)))
        with open(os.path.join(out, name + ".cff"), "wb") as f:
            f.write(raw)
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
