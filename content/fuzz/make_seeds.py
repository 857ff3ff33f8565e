#!/usr/bin/env python3
"""Writes starting inputs for a content fuzz target into a folder.

Usage: make_seeds.py content|image|cmap OUTDIR
  content: page content operators;
  cmap: CMap text up to endcmap, then shown strings;
  image: a mode byte, an image dictionary, "stream" and the data."""
import os
import sys
import zlib

CONTENT = [
    b"q 1 0 0 1 10 20 cm 0 0 m 100 100 l 50 0 l h S Q",
    b"BT /F1 12 Tf 72 700 Td (Hello) Tj [(A) -120 (B)] TJ 1 2 (x) \" ET",
    b"0.5 g 1 0 0 RG 0 0 0 1 k [3 1] 0 d 2 w 4 M 1 j 2 J 0.5 i 0 0 10 10 re W n",
    b"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI /Im1 Do /P1 scn /CS0 cs 0.1 0.2 sc",
    b"/Span << /MCID 0 >> BDC BX foo EX EMC 1 2 3 4 5 6 rg 0 0 m 1 2 3 4 5 6 c 1 1 2 2 v 3 3 4 4 y b*",
    b"BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0a0b0c> EI 10 Tr -1 Tr (s) PS ] [ ] 0 d",
]


def image(mode, d, data):
    return bytes([mode]) + d + b"\nstream\n" + data


IMAGE = [
    image(0, b"<</Width 4/Height 3/BitsPerComponent 8/ColorSpace/DeviceGray>>", bytes(range(12))),
    image(0x10, b"<</Width 3/Height 2/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter/FlateDecode>>",
          zlib.compress(bytes(range(18)))),
    image(0x19, b"<</Width 9/Height 40/BitsPerComponent 1/ColorSpace/DeviceGray/Decode[1 0]>>", bytes(80)),
    image(0x02, b"<</Width 64/Height 64/BitsPerComponent 1/ColorSpace/DeviceGray>>", bytes(range(256)) * 2),
    image(0x05, b"<</Width 5/Height 2/BitsPerComponent 4/ColorSpace[/Indexed/DeviceRGB 2<FF0000 00FF00 0000FF>]>>",
          b"\x01\x20\x12\x01\x20\x12"),
    image(0x08, b"<</Width 8/Height 2/ImageMask true/Decode[1 0]/Filter/ASCIIHexDecode>>", b"0F F0>"),
    image(0x10, b"<</Width 2/Height 2/BitsPerComponent 8/ColorSpace[/Separation/S/DeviceGray/Identity]>>",
          b"\x00\x40\x80\xff"),
    image(0x00, b"<</Width 3/Height 1/BitsPerComponent 8/ColorSpace/DeviceCMYK/Decode[1 0 1 0 1 0 1 0]>>", bytes(12)),
    image(0x18, b"<</Width 16/Height 4/BitsPerComponent 2/ColorSpace/DeviceGray/Filter/RunLengthDecode>>",
          b"\x0f" + bytes(range(16)) + b"\x80"),
]

CMAP = [
    b"2 begincodespacerange <00> <80> <8140> <9ffc> endcodespacerange\n"
    b"1 begincidrange <8140> <817e> 633 endcidrange 1 begincidrange <8140> <8240> 1 endcidrange\n"
    b"1 beginnotdefrange <00> <1f> 1 endnotdefrange 1 usefont 1 begincidchar <41> 9 endcidchar endcmap"
    b"\x82\xa0\x41\x20\x09\x85\x30",
    b"/90ms-RKSJ-H usecmap 1 beginbfchar <41> <0102030405> endbfchar\n"
    b"1 beginbfrange <20> <2f> <3000> endbfrange endcmap\x00A \x81\x40\x09",
    b"/Identity-H usecmap 0 usefont 1 begincidrange <0000> <00ff> 7 endcidrange endcmap\x01\x00\x41\x42",
]

TARGETS = {"content": CONTENT, "image": IMAGE, "cmap": CMAP}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in TARGETS:
        sys.exit(__doc__)
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for i, s in enumerate(TARGETS[sys.argv[1]]):
        with open(os.path.join(out, "seed%02d" % i), "wb") as f:
            f.write(s)


if __name__ == "__main__":
    main()
