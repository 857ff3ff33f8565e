#!/usr/bin/env python3
"""Writes starting inputs for the image fuzz target into the given folder:
a mode byte, an image dictionary, "stream" and the data."""
import os
import sys
import zlib


def seed(mode, d, data):
    return bytes([mode]) + d + b"\nstream\n" + data


SEEDS = [
    seed(0, b"<</Width 4/Height 3/BitsPerComponent 8/ColorSpace/DeviceGray>>", bytes(range(12))),
    seed(0x10, b"<</Width 3/Height 2/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter/FlateDecode>>",
         zlib.compress(bytes(range(18)))),
    seed(0x19, b"<</Width 9/Height 40/BitsPerComponent 1/ColorSpace/DeviceGray/Decode[1 0]>>", bytes(80)),
    seed(0x02, b"<</Width 64/Height 64/BitsPerComponent 1/ColorSpace/DeviceGray>>", bytes(range(256)) * 2),
    seed(0x05, b"<</Width 5/Height 2/BitsPerComponent 4/ColorSpace[/Indexed/DeviceRGB 2<FF0000 00FF00 0000FF>]>>",
         b"\x01\x20\x12\x01\x20\x12"),
    seed(0x08, b"<</Width 8/Height 2/ImageMask true/Decode[1 0]/Filter/ASCIIHexDecode>>", b"0F F0>"),
    seed(0x10, b"<</Width 2/Height 2/BitsPerComponent 8/ColorSpace[/Separation/S/DeviceGray/Identity]>>", b"\x00\x40\x80\xff"),
    seed(0x00, b"<</Width 3/Height 1/BitsPerComponent 8/ColorSpace/DeviceCMYK/Decode[1 0 1 0 1 0 1 0]>>", bytes(12)),
    seed(0x18, b"<</Width 16/Height 4/BitsPerComponent 2/ColorSpace/DeviceGray/Filter/RunLengthDecode>>",
         b"\x0f" + bytes(range(16)) + b"\x80"),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i, s in enumerate(SEEDS):
        with open(os.path.join(out, "seed%02d" % i), "wb") as f:
            f.write(s)


if __name__ == "__main__":
    main()
