#!/usr/bin/env python3
"""Writes starting inputs of the PostScript contents fuzz target into a folder.

Usage: make_content_seeds.py OUTDIR

Each input is one byte that chooses the writer's options (see
ps_content_fuzz.cpp) followed by a content that the target writes as the
page, a form that draws itself, a form with OPI comments, an annotation's
appearance, a tiling pattern and a Type 3 glyph: nested arrays and
dictionaries, inline images, text, forms, patterns, shadings and the
operators of paths, graphics state and colour."""
import os
import sys

CONTENTS = {
    "paths": b"q 1 0 0 1 10 10 cm 0 0 m 50 50 l 20 0 50 0 50 20 c h S 10 10 50 50 re W n f* Q",
    "state": b"2 w 1 J 1 j 4 M [3 1] 0 d 0.5 i /G0 gs 0.2 g 0.1 0.2 0.3 rg 0 0 0 1 k 0.5 G 1 0 0 RG",
    "colour": b"/CS0 cs 1 sc /CS1 CS 0 SC /CS2 cs 1 0 0 /P0 scn /Pattern cs /P0 scn 0 0 20 20 re f",
    "text": b"BT /F1 12 Tf 10 10 Td (Hello) Tj [(a) -100 (b)] TJ 2 Tr 14 TL T* (x) ' 1 2 (y) \" ET "
            b"BT /T3 20 Tf (aaa) Tj ET",
    "forms": b"/Fm0 Do /Fm1 Do q 50 0 0 50 0 0 cm /Im0 Do Q /Sh0 sh",
    "inline": b"BI /W 2 /H 2 /BPC 8 /CS /G /D [0 1] ID \x00\x40\x80\xff EI "
              b"BI /W 2 /H 1 /BPC 8 /CS /RGB /F /AHx /DP << /Predictor 1 >> ID 00ff0000ff00> EI",
    "marked": b"/OC /L1 BMC /P << /MCID 0 /Nested << /A [1 [2 [3]]] >> >> BDC 0 0 5 5 re f EMC EMC BX foo EX",
    "nested arrays": b"[" * 40 + b"]" * 40 + b" [[1 2] 3] 0 d " + b"[" * 300 + b" 0 0 5 5 re f",
    "nested dicts": b"/P " + b"<<" * 50 + b">>" * 50 + b" BDC EMC " + b"<< /A " * 100 + b" 0 0 5 5 re f",
    "strings": b"BT /F1 12 Tf (a\\(b\\)c\\\\\\n\\r\\f\\101) Tj <48656c6c6f> Tj (((nested)) parens) Tj ET",
    "ps": b"(0 0 moveto) PS q Q q q q Q Q Q",
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, content in CONTENTS.items():
        for choice in (0x00, 0x01, 0x02, 0x45, 0x31, 0x80):
            with open(os.path.join(out, "%s-%02x" % (name.replace(" ", "-"), choice)), "wb") as f:
                f.write(bytes([choice]) + content)


if __name__ == "__main__":
    main()
