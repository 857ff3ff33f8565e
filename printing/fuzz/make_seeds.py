#!/usr/bin/env python3
"""Writes starting inputs of the PostScript writer's fuzz target into a folder.

Usage: make_seeds.py OUTDIR

Each input is a whole PDF file followed by one byte that chooses the
writer's options (see ps_writer_fuzz.cpp): chains and cycles of forms,
forms with OPI comments, Separation colours, a Type 3 font, images,
halftones and functions in graphics states, patterns and shadings,
annotation appearances, and Info texts long and short, plain and Unicode."""
import os
import sys
import zlib


def stream(d, data):
    return b"<< " + d + b" /Length " + str(len(data)).encode() + b" >>\nstream\n" + data + b"\nendstream"


def pdf(objects, info=None, root=1):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += str(number).encode() + b" 0 obj\n" + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 " + str(size).encode() + b"\n0000000000 65535 f \n"
    for n in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 65535 f \n"
    trailer = b"/Size " + str(size).encode() + b" /Root " + str(root).encode() + b" 0 R"
    if info:
        trailer += b" /Info " + str(info).encode() + b" 0 R"
    out += b"trailer\n<< " + trailer + b" >>\nstartxref\n" + str(xref).encode() + b"\n%%EOF\n"
    return bytes(out)


def document(pages, extra=None, info=None):
    """pages: list of (page entries, content); extra: objects from 100 on."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = b""
    for i, (entries, content) in enumerate(pages):
        n = 10 + 2 * i
        kids += str(n).encode() + b" 0 R "
        objects[n] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + entries + b" /Contents " +
                      str(n + 1).encode() + b" 0 R >>")
        objects[n + 1] = stream(b"", content)
    objects[2] = b"<< /Type /Pages /Kids [" + kids + b"] /Count " + str(len(pages)).encode() + b" >>"
    objects.update(extra or {})
    if info:
        objects[3] = info
    return pdf(objects, 3 if info else None)


def form(resources, content, more=b""):
    return stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << " + resources + b" >> " + more,
                  content)


def chain(n):
    extra = {}
    for i in range(n):
        nxt = b"/X " + str(101 + i).encode() + b" 0 R" if i + 1 < n else b""
        extra[100 + i] = form(b"/XObject << " + nxt + b" >>", b"/X Do" if i + 1 < n else b"0 0 5 5 re f")
    names = b"".join(b"/F%d %d 0 R " % (i, 100 + i) for i in reversed(range(n)))
    return document([(b"/Resources << /XObject << " + names + b">> >>", b"/F0 Do")], extra)


def cycle():
    extra = {
        100: form(b"/XObject << /B 101 0 R /I 102 0 R >>", b"0 0 10 10 re f /B Do /I Do"),
        101: form(b"/XObject << /A 100 0 R >>", b"5 5 10 10 re f /A Do"),
        102: stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                    bytes(range(0, 256, 16))),
    }
    return document([(b"/Resources << /XObject << /A 100 0 R >> >>", b"/A Do")] * 2, extra)


def opi():
    long = b"x" * 300
    dictionary = (b"/OPI << /1.3 << /F (\\(" + long + b") /ID (a\\nb) /Comments (" + long + b") /Size [10 10] "
                  b"/CropRect [0 0 10 10] /Position [0 0 10 0 10 10 0 10] /Color [0 0 0 1 (\\)" + long + b")] "
                  b"/GrayMap [0 1 2 3 4 5 6 7 8 9] /Tags [270 (t\\r" + long + b") 271] >> >>")
    extra = {
        100: form(b"", b"0 0 10 10 re f", dictionary),
        101: stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB " +
                    dictionary, bytes(12)),
    }
    return document([(b"/Resources << /XObject << /F 100 0 R /I 101 0 R >> >>", b"/F Do q 50 0 0 50 0 0 cm /I Do Q")],
                    extra)


def colours():
    tint = b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 0.8 0] /N 1 >>"
    extra = {
        100: b"[/Separation /Gold#0Dshowpage#29" + b"g" * 200 + b" /DeviceCMYK " + tint + b"]",
        101: b"[/Indexed /DeviceRGB 1 <FF000000FF00>]",
        102: b"<< /Type /ExtGState /LW 2 /HT << /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >> "
             b"/TR /Identity /BG " + tint + b" >>",
        103: stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                    b"/Resources << >>", b"0 0 5 5 re f"),
        104: b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
             b"/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
    }
    resources = (b"/Resources << /ColorSpace << /CS0 100 0 R /CS1 101 0 R >> /ExtGState << /G 102 0 R >> "
                 b"/Pattern << /P 103 0 R >> /Shading << /S 104 0 R >> >> /PlateColor (Cyan\\n\\))")
    content = (b"/G gs /CS0 cs 1 sc 10 10 50 50 re f /CS1 cs 1 sc 60 10 50 50 re f /Pattern cs /P scn "
               b"110 10 50 50 re f q 10 100 100 50 re W n /S sh Q")
    return document([(resources, content)], extra)


def type3():
    proc = stream(b"", b"100 0 0 0 100 100 d1 0 0 100 100 re f")
    extra = {
        100: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
             b"/CharProcs << /a 101 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
             b"/Widths [100] >>",
        101: proc,
        102: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }
    resources = b"/Resources << /Font << /T3 100 0 R /F1 102 0 R >> /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >>"
    content = (b"BT /T3 20 Tf 10 10 Td (aaa) Tj /F1 12 Tf 0 50 Td (Hello) Tj ET "
               b"BI /W 2 /H 2 /BPC 8 /CS /G ID \x00\x40\x80\xff EI")
    return document([(resources, content)], extra)


def annotated():
    appearance = form(b"/XObject << /F 101 0 R >>", b"0 0 1 rg 0 0 20 20 re f /F Do")
    extra = {
        100: b"<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /AP << /N 102 0 R >> >>",
        101: form(b"", b"0 0 5 5 re f"),
        102: appearance,
        103: stream(b"/Filter /FlateDecode", zlib.compress(b"q 1 0 0 1 50 50 cm 0 0 m 50 50 l S Q")),
    }
    return document([(b"/Annots [100 0 R] /Rotate 90", b"0 0 10 10 re f")], extra)


def infos():
    info = (b"<< /Title (" + b"\xe9" * 64 + b") /Creator (" + b"c" * 300 + b") /Author (x\\nquit) "
            b"/CreationDate (\\r) >>")
    unicode = b"<< /Title <FEFF004300610066006900E9> >>"
    plain = document([(b"", b"0 0 10 10 re f")], info=info)
    wide = document([(b"/CropBox [10 20 110 70]", b"0 0 10 10 re f")], info=unicode)
    return plain, wide


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    plain, wide = infos()
    seeds = {
        "chain": chain(200),
        "cycle": cycle(),
        "opi": opi(),
        "colours": colours(),
        "type3": type3(),
        "annotated": annotated(),
        "info": plain,
        "unicode": wide,
    }
    # The last byte chooses the options: level 2 with comments, level 1,
    # without comments, EPS, grouped fonts, each placement.
    for name, data in seeds.items():
        for choice in (0x00, 0x01, 0x02, 0x0C, 0x31):
            with open(os.path.join(out, "%s-%02x.pdf" % (name, choice)), "wb") as f:
                f.write(data + bytes([choice]))


if __name__ == "__main__":
    main()
