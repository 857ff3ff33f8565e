#!/usr/bin/env python3
"""Test fixture: an OpenType font with CFF outlines whose "Aacute" and
"Agrave" are accented characters (endchar with four operands) built from
"A" (glyph 1) and "acute" (glyph 2). Usage: make_seac_cff.py OUT.otf"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString


def main():
    order = [".notdef", "A", "acute", "Aacute", "Agrave"]
    programs = {
        ".notdef": ["endchar"],
        "A": [100, 10, 0, "rmoveto", 300, 0, "rlineto", -150, 600, "rlineto", "endchar"],
        "acute": [-200, 40, 0, "rmoveto", 100, 100, "rlineto", -20, 0, "rlineto", "endchar"],
        "Aacute": [120, 650, 65, 194, "endchar"],
        "Agrave": [110, -15, 30, 65, 194, "endchar"],
    }
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({65: "A", 0xB4: "acute", 0xC1: "Aacute", 0xC0: "Agrave"})
    charstrings = {n: T2CharString(program=p) for n, p in programs.items()}
    fb.setupCFF("QSSeacTwo", {"FullName": "QSSeacTwo"}, charstrings,
                {"defaultWidthX": 500, "nominalWidthX": 500})
    fb.setupHorizontalMetrics({n: (500, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "QSSeacTwo", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(sys.argv[1])


if __name__ == "__main__":
    main()
