#!/usr/bin/env python3
"""Writes the pagecraft fuzz targets' starting inputs into FOLDER: short
streams using every operator and resource the target offers, and the
decoded content streams of the first pages of a ghostscript file made here
and of the PDF manuals Debian ships (those found).

Usage: make_seeds.py FOLDER
"""
import json
import os
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
MAX = 65536

HAND = [
    b"q 2 0 0 2 10 10 cm 0 0 10 10 re W n 1 0 0 rg 0 0 5 5 re f Q",
    b"1 2 m 3 4 l 5 6 7 8 9 10 c 1 1 2 2 v 3 3 4 4 y h S 0 0 1 1 re B* b s n",
    b"BT /F1 12 Tf 14 TL 2 Tc 1 Tw 150 Tz 3 Ts 7 Tr 10 20 Td (a) Tj [(b) -500 (c)] TJ (d) ' 1 2 (e) \" "
    b"1 0 0 1 5 5 Tm T* 0 -14 TD ET",
    b"/CS1 cs 1 sc /Pattern cs /P1 scn /DeviceCMYK CS 0 0 0 1 K 0.5 G 1 0 0 RG /GS1 gs [3 2] 0 d 2 w 1 J 1 j "
    b"4 M /Perceptual ri 1 i 0 0 9 9 re S",
    b"/Span <</MCID 0 /K [1 <</Q [2]>>]>> BDC /P /MC1 BDC /X BMC EMC EMC EMC /Here MP /There /MC1 DP",
    b"0 0 9 9 re W* n 20 0 0 20 0 0 cm /Im1 Do /Im2 Do /Fm1 Do /PS1 Do /Nope Do",
    b"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI BI /W 8 /H 1 /IM true ID \x80 EI",
    b"1000 0 0 -10 750 700 d1 0 0 m 1 1 l f 500 0 d0",
    b"1 2 ] 0 d [1 2 3 4 5 6 7 8 9 10 11 12] 0 d 0 0 5 sh BX /Foo bar EX",
    b"/Sh#201 sh /A#23B 0.123456 zz x#0A1#200#200#20rg#0A0#200#2010#2010#20re#0Af",
    b"BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <FF000000FF00>] ID \x00\x01 EI "
    b"BI /W 2 /H 1 /BPC 8 /CS /CS1 ID \x01\x00 EI",
    b"/A BMC " * 63 + b"BT /F1 9 Tf (x) Tj ET /B /MC1 BDC /C <</MCID 2>> BDC 0 0 1 1 re f EMC EMC" + b" EMC" * 63,
]

for i, data in enumerate(HAND):
    with open(os.path.join(out, "hand%02d" % i), "wb") as f:
        f.write(data)


def qpdf(*args):
    return subprocess.run(["qpdf", *args], check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def take(pdf, tag, pages):
    for number, page in enumerate(json.loads(qpdf("--json", "--json-key=pages", pdf))["pages"][:pages], 1):
        data = b"\n".join(qpdf("--show-object=" + ref.split()[0], "--filtered-stream-data", pdf)
                          for ref in page["contents"])
        with open(os.path.join(out, "%s-p%d" % (tag, number)), "wb") as f:
            f.write(data[:MAX])


with tempfile.TemporaryDirectory() as work:
    ps = os.path.join(work, "page.ps")
    with open(ps, "w") as f:
        f.write("""%!PS
/Times-Roman findfont 14 scalefont setfont 72 720 moveto (Text, with \\(parentheses\\).) show
gsave 72 500 moveto 200 600 300 400 400 500 curveto 4 setlinewidth [6 3] 0 setdash stroke grestore
gsave 100 300 200 100 rectclip 0.2 0.4 0.8 setrgbcolor 50 250 300 200 rectfill grestore
gsave 400 150 translate 20 20 scale 2 2 1 [2 0 0 -2 0 2] <C0> false 3 colorimage grestore
showpage
""")
    pdf = os.path.join(work, "gs.pdf")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", pdf, ps], check=True)
    take(pdf, "gs", 1)
    for i, manual in enumerate(["/usr/share/doc/fontconfig/fontconfig-user.pdf.gz",
                                "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
                                "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"]):
        if not os.path.exists(manual):
            continue
        if manual.endswith(".gz"):
            plain = os.path.join(work, "manual%d.pdf" % i)
            with open(plain, "wb") as f:
                f.write(subprocess.run(["zcat", manual], check=True, stdout=subprocess.PIPE).stdout)
            manual = plain
        take(manual, "manual%d" % i, 3)
