#!/usr/bin/env python3
"""Writes starting inputs for the page-font fuzz target: small whole PDF
files whose pages reach fonts through their Resources, Parent links, forms
(nested and drawing themselves), tiling and shading patterns and annotation
appearances, with Type 3 fonts and dictionaries that are no fonts.

Usage: make_font_seeds.py OUTDIR"""
import os
import sys


def stream(data, extra=""):
    return "<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), extra, data)


def pdf(objects):
    out = "%PDF-1.4\n"
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += "%d 0 obj\n%s\nendobj\n" % (n, objects[n])
    size = max(objects) + 1
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += "%010d 00000 n \n" % offsets[n] if n in offsets else "0000000000 65535 f \n"
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return out.encode("latin-1")


FORM = " /Type /XObject /Subtype /Form /BBox [0 0 10 10]"


def font(subtype, name="Std"):
    return "<< /Type /Font /Subtype /%s /BaseFont /%s >>" % (subtype, name)


def base(page, pages_extra="", more=None):
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 72 72] %s >>" % pages_extra,
        3: "<< /Type /Page /Parent 2 0 R /Contents 4 0 R %s >>" % page,
        4: stream("q /Fm1 Do Q BT /F1 12 Tf (Hi) Tj ET"),
    }
    objs.update(more or {})
    return objs


SEEDS = {
    "forms_patterns_annots.pdf": base(
        "/Resources << /Font << /F1 10 0 R /T3 12 0 R >> /XObject << /Fm1 20 0 R /Fm2 21 0 R >>"
        " /Pattern << /P1 22 0 R /Sh 25 0 R >> >> /Annots [30 0 R]",
        more={
            10: font("Type1"),
            11: font("TrueType"),
            12: "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> >>",
            13: font("Type0"),
            14: font("MMType1"),
            20: stream("", FORM + " /Resources << /Font << /A 11 0 R >> /XObject << /Fm3 23 0 R >> >>"),
            21: stream("", FORM + " /Resources << /Font << /A 11 0 R /B 12 0 R >> >>"),
            22: stream("", " /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4"
                           " /Resources << /Font << /F 13 0 R >> >>"),
            23: stream("", FORM + " /Resources << /Font << /N 14 0 R >> /XObject << /Self 23 0 R /Up 20 0 R >> >>"),
            25: "<< /PatternType 2 /Shading << >> /Resources << /Font << /F 10 0 R >> >> >>",
            30: "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 31 0 R >> >>",
            31: stream("", FORM + " /Resources << /Font << /A 13 0 R /B 10 0 R >> >>"),
        }),
    "inherited.pdf": base("", "/Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R >> >>",
                          more={10: font("Type1"), 11: "[1 2]", 12: "<< /Subtype /Image >>"}),
    "appearance_states.pdf": base(
        "/Resources << /Font << /F1 10 0 R >> >> /Annots [30 0 R 31 0 R]",
        more={
            10: font("CIDFontType2"),
            11: font("Type1C"),
            30: "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /AS /On /AP << /N << /On 32 0 R /Off 32 0 R >> >> >>",
            31: "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 2 /AP << /N 33 0 R >> >>",
            32: stream("", FORM + " /Resources << /Font << /X 11 0 R >> >>"),
            33: stream("", FORM + " /Resources 34 0 R"),
            34: "<< /Font << /Y 10 0 R /Z 35 0 R >> /XObject << /I 32 0 R >> >>",
            35: font("Type3"),
        }),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, objs in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(pdf(objs))


if __name__ == "__main__":
    main()
