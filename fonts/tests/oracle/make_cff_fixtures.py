#!/usr/bin/env python3
"""Test fixture: compact fonts (bare CFF data) of the shapes real producers
write, made with python3-fonttools:
  order.cff       FontBBox before the FontInfo keys in the Top DICT
  emptydelta.cff  FamilyBlues, OtherBlues and StemSnapH without operands
  expert.cff      the predefined Expert encoding over ordinary glyph names
                  (glyph "B" is named "zerooldstyle", code 48 there)
  cid.cff         a CID-keyed font (ROS, FDArray, FDSelect)
  broken.cff      glyph "B" is a callgsubr on an empty stack, no global
                  subroutines
Every font has the glyphs .notdef, A, B, O, acute and Aacute (an accented
character: endchar with four operands).
Usage: make_cff_fixtures.py OUTDIR"""
import io
import os
import sys

from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict, TopDict
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString

ORDER = [".notdef", "A", "B", "O", "acute", "Aacute"]
PROGRAMS = {
    ".notdef": ["endchar"],
    "A": [100, 10, 0, "rmoveto", 300, 0, "rlineto", -150, 600, "rlineto", "endchar"],
    "B": [-20, 0, 80, "hstem", 50, 60, "vstem", 50, 0, "rmoveto", 300, 0, "rlineto",
          60, 0, 90, 150, -40, 130, "rrcurveto", -320, 0, "rlineto", "endchar"],
    # Two contours, hints switched by hintmask, curves of every short form.
    "O": [0, 20, 660, 20, "hstemhm", 40, 70, 430, 70, "vstemhm", "hintmask", b"\xf0",
          40, 340, "rmoveto", -190, 120, -140, 200, "vhcurveto", 200, 120, 140, 190, 190,
          -120, 140, -200, "hvcurveto", -200, -120, -140, -190, "vhcurveto",
          "hintmask", b"\xa0", 70, 0, "rmoveto", 160, 80, 120, 130, 130, 80, -120, -160,
          -160, -80, -120, -130, "rrcurveto", 10, 20, 30, 40, 50, "hhcurveto", "endchar"],
    "acute": [-200, 40, 0, "rmoveto", 100, 100, "rlineto", -20, 0, "rlineto", "endchar"],
    "Aacute": [120, 650, 65, 194, "endchar"],
}


def build(name, private, top_info=None, rename=None):
    rename = rename or {}
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder([rename.get(n, n) for n in ORDER])
    programs = {rename.get(n, n): T2CharString(program=list(p)) for n, p in PROGRAMS.items()}
    info = {"FullName": name, "Notice": "Made for tests", "UnderlinePosition": -90,
            "UnderlineThickness": 45, "isFixedPitch": 0}
    info.update(top_info or {})
    private = dict({"defaultWidthX": 500, "nominalWidthX": 520,
                    "BlueValues": [-20, 0, 660, 680]}, **private)
    fb.setupCFF(name, info, programs, private)
    return fb


def compile_cff(fb):
    out = io.BytesIO()
    fb.font["CFF "].cff.compile(out, fb.font)
    return out.getvalue()


def order_font():
    fb = build("QSOrder", {"StdVW": 70, "StemSnapV": [70, 75]})
    top = fb.font["CFF "].cff.topDictIndex[0]
    # The order Ghostscript, pdfTeX, dvipdfmx and cairo write.
    top.order = ["FontBBox"] + [k for k in TopDict.order if k != "FontBBox"]
    return compile_cff(fb)


def empty_delta_font():
    return compile_cff(build("QSEmptyDelta", {"FamilyBlues": [], "OtherBlues": [],
                                              "StemSnapH": []}))


def expert_font():
    fb = build("QSExpert", {}, rename={"B": "zerooldstyle"})
    fb.font["CFF "].cff.topDictIndex[0].Encoding = "ExpertEncoding"
    return compile_cff(fb)


def cid_font():
    fb = build("QSCid", {})
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    fd = FontDict()
    fd.Private = top.Private
    fd.rawDict = {}
    fds = FDArrayIndex()
    fds.append(fd)
    select = FDSelect()
    select.format = 3
    select.gidArray = [0] * len(ORDER)
    top.FDArray = fds
    top.FDSelect = select
    top.ROS = ("Orvane", "Identity", 0)
    top.CIDCount = len(ORDER)
    top.rawDict.pop("Private", None)
    del top.Private
    names = [".notdef"] + ["cid%05d" % i for i in range(1, len(ORDER))]
    charstrings = top.CharStrings
    charstrings.charStrings = {names[i]: charstrings.charStrings[ORDER[i]]
                               for i in range(len(ORDER))}
    charstrings.fdSelect = select
    charstrings.fdArray = fds
    top.charset = names
    cff.isCID = True
    return compile_cff(fb)


def broken_font():
    fb = build("QSBroken", {})
    top = fb.font["CFF "].cff.topDictIndex[0]
    top.CharStrings["B"].program = ["callgsubr"]
    top.recalcFontBBox = lambda: None  # fontTools cannot draw the broken glyph
    return compile_cff(fb)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("order", order_font), ("emptydelta", empty_delta_font),
                       ("expert", expert_font), ("cid", cid_font), ("broken", broken_font)):
        with open(os.path.join(out, name + ".cff"), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
