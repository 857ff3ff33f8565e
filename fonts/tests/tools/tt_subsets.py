"""TrueType programs without name, OS/2 or post tables, and fontTools' view
of the programs rebuilt from them.

  tt_subsets.py make OUTDIR   cairo's embedded subsets of a page in
                              Liberation Serif and DejaVu Sans (cairo-*.ttf,
                              taken out with mutool), the CID subset cairo
                              writes for the letters of a Polish line that
                              Windows ANSI lacks (cid.ttf: no cmap either),
                              and Liberation Sans
                              Bold Italic with its name, OS/2 and post
                              tables removed (stripped.ttf), and
                              Liberation Mono renamed QSOwnMono (own-name.ttf)
  tt_subsets.py check FILE... for each file, tab-separated: the Windows
                              English family, style, full and PostScript
                              names, the OS/2 weight class and fsSelection,
                              "sums" when every table checksum and the
                              whole-file sum are right (else "badsums"),
                              and the number of glyphs
"""
import glob
import os
import struct
import subprocess
import sys

from fontTools.ttLib import TTFont


def make(out):
    import cairo
    os.makedirs(out, exist_ok=True)
    pdf = os.path.join(out, "cairo.pdf")
    surface = cairo.PDFSurface(pdf, 300, 150)
    c = cairo.Context(surface)
    c.select_font_face("Liberation Serif")
    c.set_font_size(18)
    c.move_to(20, 50)
    c.show_text("Hello from cairo")
    c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    c.move_to(20, 100)
    c.show_text("A bold line")
    surface.finish()
    subprocess.run(["mutool", "extract", "cairo.pdf"], cwd=out, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    for i, path in enumerate(sorted(glob.glob(os.path.join(out, "font-*.ttf")))):
        os.replace(path, os.path.join(out, "cairo-%d.ttf" % i))
    cid = os.path.join(out, "cid")
    os.makedirs(cid, exist_ok=True)
    surface = cairo.PDFSurface(os.path.join(cid, "cid.pdf"), 300, 100)
    c = cairo.Context(surface)
    c.select_font_face("DejaVu Sans")
    c.set_font_size(18)
    c.move_to(20, 50)
    c.show_text("Zażółć gęślą jaźń")
    surface.finish()
    subprocess.run(["mutool", "extract", "cid.pdf"], cwd=cid, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    for path in glob.glob(os.path.join(cid, "font-*.ttf")):
        if b"cmap" not in open(path, "rb").read()[:12 + 16 * 16]:
            os.replace(path, os.path.join(out, "cid.ttf"))
    font = TTFont("/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf")
    for tag in ("name", "OS/2", "post"):
        del font[tag]
    font.save(os.path.join(out, "stripped.ttf"))
    # A family no system lists.
    font = TTFont("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf")
    for record in font["name"].names:
        if record.nameID in (1, 4, 6, 16):
            record.string = "QSOwnMono"
    font.save(os.path.join(out, "own-name.ttf"))


def sums_right(path):
    data = open(path, "rb").read()

    def total(b):
        b += b"\0" * (-len(b) % 4)
        return sum(struct.unpack(">%dI" % (len(b) // 4), b)) & 0xFFFFFFFF

    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        tag, check, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        table = bytearray(data[offset:offset + length])
        if tag == b"head":
            table[8:12] = b"\0\0\0\0"
        if total(bytes(table)) != check:
            return False
    return total(data) == 0xB1B0AFBA


def check(paths):
    for path in paths:
        font = TTFont(path)
        names = {}
        for record in font["name"].names:
            if record.platformID == 3 and record.langID == 0x409:
                names[record.nameID] = record.toUnicode()
        os2 = font["OS/2"]
        fields = [names.get(i, "") for i in (1, 2, 4, 6)]
        fields += [str(os2.usWeightClass), str(os2.fsSelection), "sums" if sums_right(path) else "badsums",
                   str(font["maxp"].numGlyphs)]
        print("\t".join(fields))


if sys.argv[1] == "make":
    make(sys.argv[2])
else:
    check(sys.argv[2:])
