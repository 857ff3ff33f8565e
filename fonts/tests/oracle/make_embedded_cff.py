#!/usr/bin/env python3
"""Test fixture: compact fonts as real producers embed them in PDF files.
Ghostscript's pdfwrite and cairo (python3-cairo) each write a page of text
in several URW fonts; mutool extract takes the embedded font programs out.
Writes gs-N.cff and cairo-N.cff into OUTDIR (only the compact fonts).
Usage: make_embedded_cff.py OUTDIR"""
import glob
import os
import subprocess
import sys

import cairo

TEXT = "Hamburgefonts AVWfi Quick brown fox \u00e1\u00e8\u00f1\u00fc"
GS_FONTS = ["NimbusSans-Regular", "NimbusRoman-Italic", "URWBookman-Light", "C059-Bold",
            "NimbusMonoPS-Bold", "P052-Roman"]
CAIRO_FONTS = [("Nimbus Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL),
               ("Nimbus Roman", cairo.FONT_SLANT_ITALIC, cairo.FONT_WEIGHT_NORMAL),
               ("URW Bookman", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD),
               ("URW Gothic", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)]


def ps_string(text):
    return "(" + "".join(c if c.isalnum() or c == " " else "\\%03o" % ord(c)
                         for c in text) + ")"


def gs_pdf(path):
    lines = ["%!"]
    for i, font in enumerate(GS_FONTS):
        lines.append("/%s findfont 20 scalefont setfont 20 %d moveto %s show"
                     % (font, 740 - 30 * i, ps_string(TEXT)))
    lines.append("showpage")
    ps = path + ".ps"
    with open(ps, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + path, ps], check=True)


def cairo_pdf(path):
    surface = cairo.PDFSurface(path, 500, 300)
    ctx = cairo.Context(surface)
    for i, (family, slant, weight) in enumerate(CAIRO_FONTS):
        ctx.select_font_face(family, slant, weight)
        ctx.set_font_size(18)
        ctx.move_to(10, 40 + 40 * i)
        ctx.show_text(TEXT)
    surface.finish()


def extract(pdf, prefix, out):
    work = os.path.join(out, prefix + "-x")
    os.makedirs(work, exist_ok=True)
    subprocess.run(["mutool", "extract", os.path.abspath(pdf)], cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = sorted(glob.glob(os.path.join(work, "*.cff")))
    for n, path in enumerate(found):
        os.replace(path, os.path.join(out, "%s-%d.cff" % (prefix, n)))
    for rest in glob.glob(os.path.join(work, "*")):
        os.remove(rest)
    os.rmdir(work)
    if not found:
        raise SystemExit("no compact font in " + pdf)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for prefix, make in (("gs", gs_pdf), ("cairo", cairo_pdf)):
        pdf = os.path.join(out, prefix + ".pdf")
        make(pdf)
        extract(pdf, prefix, out)


if __name__ == "__main__":
    main()
