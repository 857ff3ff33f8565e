#!/usr/bin/env python3
"""Judges imported pages: every page of the converted file draws, through
pdftoppm at the image's own size, as the same page of img2pdf's PDF of the
same pictures, within one level per channel; and its image is stored as
the import's output tags ask, with fax T.6 at one bit a pixel and with LZW
at more (pdfimages lists the images, qpdf shows their filters)."""
import re
import subprocess
import sys


def ppm(pdf, page, w, h):
    out = subprocess.run(
        ["pdftoppm", "-r", "72", "-scale-to-x", str(w), "-scale-to-y", str(h), "-f", str(page), "-l", str(page),
         "-singlefile", pdf], check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maxval, then the samples.
    fields, at = [], 0
    while len(fields) < 4:
        while out[at:at + 1].isspace():
            at += 1
        start = at
        while not out[at:at + 1].isspace():
            at += 1
        fields.append(out[start:at])
    return out[at + 1:]


def images(pdf):
    lines = subprocess.run(["pdfimages", "-list", pdf], check=True, capture_output=True, text=True).stdout
    return [l.split() for l in lines.splitlines()[2:]]


def sizes(pdf):
    return [(int(f[3]), int(f[4])) for f in images(pdf)]


def filters(pdf):
    """The filter of each image and whether it has one bit a pixel."""
    out = []
    for f in images(pdf):
        shown = subprocess.run(["qpdf", f"--show-object={f[10]}", pdf], check=True, capture_output=True,
                               text=True).stdout
        named = re.search(r"/Filter /(\w+)", shown)
        out.append((named.group(1) if named else None, int(f[6]) * int(f[7]) == 1))
    return out


def main():
    ours, reference = sys.argv[1], sys.argv[2]
    theirs = sizes(reference)
    if sizes(ours) != theirs:
        sys.exit(f"{ours} has images {sizes(ours)}, img2pdf's {theirs}")
    for page, (name, one_bit) in enumerate(filters(ours), 1):
        wanted = "CCITTFaxDecode" if one_bit else "LZWDecode"
        if name != wanted:
            sys.exit(f"page {page} of {ours} is stored with {name}, not {wanted}")
    for page, (w, h) in enumerate(theirs, 1):
        a, b = ppm(ours, page, w, h), ppm(reference, page, w, h)
        worst = max(abs(x - y) for x, y in zip(a, b)) if len(a) == len(b) else 999
        if worst > 1:
            sys.exit(f"page {page} of {ours} differs from img2pdf's by {worst} levels")
    print(f"{len(theirs)} imported pages draw as img2pdf's")


main()
