#!/usr/bin/env python3
"""Makes pagecraft32's built-in data: the metric blocks of the 14 standard
fonts, from the AFM files of fonts-urw-base35 under the standard names, and
the glyph lists of the three predefined encodings. Writes one C++ source
that holds them as arrays behind the module's loader (by type and name).

    make_stdfonts_data.py OUT.cpp

QS_AFM_DIR names another folder of the AFM files.
"""
import importlib.util
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def program_resources():
    """The program's resource maker: the standard names' URW fonts and the
    AFM reader are shared with it."""
    path = os.path.join(HERE, "..", "..", "..", "support", "resources", "make_resources.py")
    spec = importlib.util.spec_from_file_location("make_resources", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


# Header values of each block: flags, box (left, top, right, bottom),
# StemV, StemH, CapHeight, XHeight, Ascent, Descent, ItalicAngle, first
# code, entry count, named entries.
HEADERS = {
    "Courier": (0x33, (-28, 805, 628, -250), 51, 51, 562, 426, 629, -157, 0, 0, 1, 0),
    "Courier-Oblique": (0x73, (-28, 805, 742, -250), 51, 51, 562, 426, 629, -157, -12, 0, 1, 0),
    "Courier-Bold": (0x33, (-113, 801, 749, -250), 106, 84, 562, 439, 626, -142, 0, 0, 1, 0),
    "Courier-BoldOblique": (0x73, (-56, 801, 868, -250), 106, 84, 562, 439, 626, -142, -12, 0, 1, 0),
    "Helvetica": (0x30, (-166, 931, 1000, -225), 88, 88, 718, 523, 718, -207, 0, 32, 303, 0),
    "Helvetica-Oblique": (0x70, (-170, 931, 1116, -225), 88, 88, 718, 523, 718, -207, -12, 32, 303, 0),
    "Helvetica-Bold": (0x30, (-170, 962, 1003, -228), 140, 140, 718, 532, 718, -207, 0, 32, 303, 0),
    "Helvetica-BoldOblique": (0x70, (-174, 962, 1114, -228), 140, 140, 718, 532, 718, -207, -12, 32, 303, 0),
    "Times-Roman": (0x32, (-168, 898, 1000, -218), 84, 84, 662, 450, 683, -217, 0, 32, 303, 0),
    "Times-Italic": (0x72, (-169, 883, 1010, -217), 76, 76, 653, 441, 683, -205, -15, 32, 303, 0),
    "Times-Bold": (0x32, (-168, 935, 1000, -218), 139, 139, 676, 461, 676, -205, 0, 32, 303, 0),
    "Times-BoldItalic": (0x72, (-200, 921, 996, -218), 121, 121, 669, 462, 699, -205, -15, 32, 303, 0),
    "Symbol": (0x14, (-180, 1010, 1090, -293), 95, 92, 0, 0, 0, 0, 0, 32, 225, 0),
    "ZapfDingbats": (0x14, (-1, 820, 981, -143), 100, 100, 0, 0, 0, 0, 0, 32, 238, 1),
}

# The Latin fonts' glyphs that their built-in encoding leaves out: the
# accented letters and signs of the Latin-1 set, in the AFM files' order.
LATIN_UNENCODED = """Aacute Acircumflex Adieresis Agrave Aring Atilde Ccedilla Eacute Ecircumflex
Edieresis Egrave Eth Iacute Icircumflex Idieresis Igrave Ntilde Oacute Ocircumflex Odieresis Ograve
Otilde Scaron Thorn Uacute Ucircumflex Udieresis Ugrave Yacute Ydieresis Zcaron aacute acircumflex
adieresis agrave aring atilde brokenbar ccedilla copyright degree divide eacute ecircumflex edieresis
egrave eth iacute icircumflex idieresis igrave logicalnot minus mu multiply ntilde oacute ocircumflex
odieresis ograve onehalf onequarter onesuperior otilde plusminus registered scaron thorn threequarters
threesuperior trademark twosuperior uacute ucircumflex udieresis ugrave yacute ydieresis zcaron""".split()

# ZapfDingbats' parenthesis ornaments sit outside its built-in encoding.
DINGBATS_UNENCODED_CODES = range(128, 142)

# The glyph lists: codes (decimal) and the names from each code on; they
# name the codes where an encoding differs from StandardEncoding.
GLYPH_LISTS = [
    ("glyphMacRomanString", """39/quotesingle 96/grave 128/Adieresis/Aring/Ccedilla/Eacute/Ntilde
/Odieresis/Udieresis/aacute/agrave/acircumflex/adieresis/atilde/aring
/ccedilla/eacute/egrave/ecircumflex/edieresis/iacute/igrave/icircumflex
/idieresis/ntilde/oacute/ograve/ocircumflex/odieresis/otilde/uacute
/ugrave/ucircumflex/udieresis/dagger/degree/cent/sterling/section/bullet
/paragraph/germandbls/registered/copyright/trademark/acute/dieresis/.notdef
/AE/Oslash/.notdef/plusminus/.notdef/.notdef/yen/mu/.notdef/.notdef
/.notdef/.notdef/.notdef/ordfeminine/ordmasculine/.notdef/ae/oslash
/questiondown/exclamdown/logicalnot/.notdef/florin/.notdef/.notdef
/guillemotleft/guillemotright/ellipsis/.notdef/Agrave/Atilde/Otilde/OE/oe
/endash/emdash/quotedblleft/quotedblright/quoteleft/quoteright/divide
/.notdef/ydieresis/Ydieresis/fraction/currency/guilsinglleft/guilsinglright
/fi/fl/daggerdbl/periodcentered/quotesinglbase/quotedblbase/perthousand
/Acircumflex/Ecircumflex/Aacute/Edieresis/Egrave/Iacute/Icircumflex
/Idieresis/Igrave/Oacute/Ocircumflex/.notdef/Ograve/Uacute/Ucircumflex
/Ugrave/dotlessi/circumflex/tilde/macron/breve/dotaccent/ring/cedilla
/hungarumlaut/ogonek/caron
"""),
    ("glyphMacExpertString", """35 /centoldstyle 60 /.notdef 62 /.notdef
65 /.notdef/.notdef/.notdef/Ethsmall/.notdef
71 /onequarter/onehalf/threequarters/oneeighth/threeeighths/fiveeighths
/seveneighths/onethird/twothirds
82 /.notdef/.notdef/.notdef 95 /hypheninferior
129 /asuperior/centsuperior
135 /Aacutesmall/Agravesmall/Acircumflexsmall/Adieresissmall/Atildesmall
/Aringsmall/Ccedillasmall/Eacutesmall/Egravesmall/Ecircumflexsmall
/Edieresissmall/Iacutesmall/Igravesmall/Icircumflexsmall/Idieresissmall
/Ntildesmall/Oacutesmall/Ogravesmall/Ocircumflexsmall/Odieresissmall
/Otildesmall/Uacutesmall/Ugravesmall/Ucircumflexsmall/Udieresissmall
161 /eightsuperior/fourinferior/threeinferior/sixinferior/eightinferior
/seveninferior/Scaronsmall/.notdef/centinferior/twoinferior
172 /Dieresissmall 174 /Caronsmall/osuperior/fiveinferior
178 /commainferior/periodinferior/Yacutesmall
182 /dollarinferior/.notdef/.notdef/Thornsmall
187 /nineinferior/zeroinferior/Zcaronsmall/AEsmall/Oslashsmall
/questiondownsmall/oneinferior/Lslashsmall/.notdef/.notdef/.notdef
200 /.notdef/Cedillasmall/.notdef/.notdef/.notdef/.notdef/.notdef/OEsmall
/figuredash/hyphensuperior/.notdef/.notdef/.notdef/.notdef/exclamdownsmall
/.notdef/Ydieresissmall/.notdef/onesuperior/twosuperior/threesuperior
/foursuperior/fivesuperior/sixsuperior/sevensuperior/ninesuperior
/zerosuperior/.notdef/esuperior/rsuperior/tsuperior/.notdef/.notdef
/isuperior/ssuperior/dsuperior/.notdef/.notdef/.notdef/.notdef/.notdef
/lsuperior/Ogoneksmall/Brevesmall/Macronsmall/bsuperior/nsuperior/msuperior
/commasuperior/periodsuperior/Dotaccentsmall/Ringsmall/.notdef/.notdef
/.notdef/.notdef
"""),
    ("glyphEncodeString", """1 /dotlessi /caron 39 /quotesingle 96 /grave
127 /bullet/bullet/bullet/quotesinglbase/florin/quotedblbase/ellipsis
/dagger/daggerdbl/circumflex/perthousand/Scaron/guilsinglleft/OE
/bullet/bullet/bullet/bullet/quoteleft/quoteright/quotedblleft
/quotedblright/bullet/endash/emdash/tilde/trademark/scaron
/guilsinglright/oe/bullet/bullet/Ydieresis/space/exclamdown/cent/sterling
/currency/yen/brokenbar/section/dieresis/copyright/ordfeminine
/guillemotleft/logicalnot/hyphen/registered/macron/degree/plusminus
/twosuperior/threesuperior/acute/mu/paragraph/periodcentered/cedilla
/onesuperior/ordmasculine/guillemotright/onequarter/onehalf/threequarters
/questiondown/Agrave/Aacute/Acircumflex/Atilde/Adieresis/Aring/AE/Ccedilla
/Egrave/Eacute/Ecircumflex/Edieresis/Igrave/Iacute/Icircumflex/Idieresis
/Eth/Ntilde/Ograve/Oacute/Ocircumflex/Otilde/Odieresis/multiply/Oslash
/Ugrave/Uacute/Ucircumflex/Udieresis/Yacute/Thorn/germandbls/agrave
/aacute/acircumflex/atilde/adieresis/aring/ae/ccedilla/egrave/eacute
/ecircumflex/edieresis/igrave/iacute/icircumflex/idieresis/eth/ntilde
/ograve/oacute/ocircumflex/otilde/odieresis/divide/oslash/ugrave/uacute
/ucircumflex/udieresis/yacute/thorn/ydieresis
"""),
]


def name_hash(name):
    h = 0
    for c in name.encode("ascii"):
        h = (h * 3 + c) % 65536
    return h


def metric_block(std_name, glyphs):
    """The block of one font from its AFM glyphs (code, width, name, box)."""
    flags, box, stemv, stemh, cap, xheight, ascent, descent, angle, first, count, named = HEADERS[std_name]
    if flags & 1:
        widths = {w for _, w, _, _ in glyphs}
        if widths != {600}:
            raise SystemExit("%s: a fixed-pitch font of width 600 was expected, found %s" % (std_name, sorted(widths)))
        entries = [(0, 600, "")]
    else:
        by_code = {c: (w, n) for c, w, n, _ in glyphs if c >= 0}
        by_name = {n: w for _, w, n, _ in glyphs}
        if std_name == "ZapfDingbats":
            others = [by_code[c][1] for c in DINGBATS_UNENCODED_CODES]
            for c in DINGBATS_UNENCODED_CODES:
                del by_code[c]
        elif std_name == "Symbol":
            others = [n for c, _, n, _ in glyphs if c < 0]
        else:
            others = LATIN_UNENCODED
        entries = []
        for code in range(first, 256):
            w, n = by_code.get(code, (0, ""))
            entries.append((name_hash(n) if n else 0, w, n))
        for n in others:
            if n not in by_name:
                raise SystemExit("%s: the glyph %s is missing" % (std_name, n))
            entries.append((name_hash(n), by_name[n], n))
    if len(entries) != count:
        raise SystemExit("%s: %d entries made, %d expected" % (std_name, len(entries), count))
    out = bytearray(std_name.encode("ascii").ljust(64, b"\0"))
    out += struct.pack("<I4h", flags, *box)
    out += struct.pack("<11h", 0, stemv, stemh, cap, xheight, ascent, descent, 0, 0, 0, angle)
    out += struct.pack("<3h", first, count, named)
    for h, w, n in entries:
        if named:
            raw = n.encode("ascii")
            out += struct.pack("<HhH", h, w, len(raw)) + raw + (b"\0" if len(raw) % 2 else b"")
        else:
            out += struct.pack("<Hh", h, w)
    return bytes(out)


def blocks():
    """(type, name, bytes) of every block, in the module's order."""
    res = program_resources()
    out = [("GLYPHDATA", name, text.encode("ascii")) for name, text in GLYPH_LISTS]
    for std_name, urw_name in res.STANDARD_FONTS:
        _, glyphs = res.read_afm(urw_name)
        out.append(("RCDATA", std_name, metric_block(std_name, glyphs)))
    return out


def source(all_blocks):
    lines = ["// Generated by plugins/pagecraft/data/make_stdfonts_data.py from the AFM files of",
             "// fonts-urw-base35; do not edit.", '#include "pde_stdfonts.h"', "", "namespace {", ""]
    for i, (_, _, data) in enumerate(all_blocks):
        lines.append("const unsigned char kBlock%d[] = {" % i)
        for at in range(0, len(data), 20):
            lines.append("    " + ", ".join("%d" % b for b in data[at:at + 20]) + ",")
        lines.append("};")
    lines += ["", "}  // namespace", "", "extern const PDEBuiltinBlock kPDEBuiltinBlocks[] = {"]
    for i, (kind, name, _) in enumerate(all_blocks):
        lines.append('    {"%s", "%s", kBlock%d, sizeof kBlock%d},' % (kind, name, i, i))
    lines += ["};", "extern const QSInt32 kPDEBuiltinBlockCount = %d;" % len(all_blocks), ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    text = source(blocks()).encode("ascii")
    try:
        with open(sys.argv[1], "rb") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(sys.argv[1], "wb") as f:
        f.write(text)


if __name__ == "__main__":
    main()
