#!/usr/bin/env python3
"""Makes the fonts folder of the font-server tests and benchmark.

Every Type 1 font of fonts-urw-base35 is written as a PFB file named by
its FontName plus ".pfb": the clear text, the binary eexec part and the
trailer of zeros each become one segment, byte for byte (t1binary is not
used: it ends the binary segment of C059-Italic early and rewrites the
carriage returns of the rest). The 14 standard fonts are written again
under their standard names, from the URW fonts that stand in for them (the
mapping of the program's resources). The two multiple-master fonts of the
substitution, OrvaneSansMM and OrvaneSerifMM, come beside them with their
metrics files (NAME.MMM) and each of their masters as a single-master font
(NAME-MasterN), made by fontserver/tools/make_mm_fonts.py.

    make_fonts_folder.py FOLDER
"""
import importlib.util
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
URW_DIR = os.environ.get("QS_AFM_DIR", "/usr/share/fonts/type1/urw-base35")


def standard_fonts():
    path = os.path.join(HERE, "..", "..", "support", "resources", "make_resources.py")
    spec = importlib.util.spec_from_file_location("make_resources", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod.STANDARD_FONTS


def font_name(path):
    with open(path, "rb") as f:
        head = f.read(4096).decode("latin-1")
    m = re.search(r"/FontName\s*/(\S+)", head)
    return m.group(1) if m else None


def load_mm():
    path = os.path.join(HERE, "..", "tools", "make_mm_fonts.py")
    spec = importlib.util.spec_from_file_location("make_mm_fonts", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def pfb(data):
    # The clear text runs to "eexec" and the white space after it; the
    # trailer is the zeros (and white space) before the last cleartomark.
    start = data.index(b"eexec") + 5
    while data[start:start + 1] in (b"\r", b"\n", b" ", b"\t"):
        start += 1
    end = data.rindex(b"cleartomark")
    while end > start and data[end - 1:end] in (b"0", b"\r", b"\n", b" ", b"\t"):
        end -= 1
    out = b""
    for kind, part in ((1, data[:start]), (2, data[start:end]), (1, data[end:])):
        out += bytes([0x80, kind]) + len(part).to_bytes(4, "little") + part
    return out + b"\x80\x03"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    by_name = {}
    for entry in sorted(os.listdir(URW_DIR)):
        if not entry.endswith(".t1"):
            continue
        src = os.path.join(URW_DIR, entry)
        name = font_name(src)
        if not name:
            sys.exit("no FontName in " + src)
        by_name[name] = src
    if len(by_name) < 35:
        sys.exit("fonts-urw-base35 holds %d Type 1 fonts, 35 expected" % len(by_name))
    targets = dict(by_name)
    for std, urw in standard_fonts():
        if urw not in by_name:
            sys.exit("the URW font %s that stands in for %s is missing" % (urw, std))
        targets[std] = by_name[urw]
    for name, src in sorted(targets.items()):
        with open(src, "rb") as f:
            data = f.read()
        with open(os.path.join(out, name + ".pfb"), "wb") as f:
            f.write(pfb(data))
    mm = load_mm()
    mm.write_fonts(out, None, True)
    print(len(targets) + len(mm.FONTS))


if __name__ == "__main__":
    main()
