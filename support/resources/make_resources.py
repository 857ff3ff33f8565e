#!/usr/bin/env python3
"""Makes the program's built-in data from public data on the machine.

Sources: the encoding tables of the PDF standard (written out below), the
AFM files of the URW base-35 fonts (metric-compatible with the 14 standard
fonts, stored under the standard names) and the CMaps of poppler-data.

    make_resources.py OUTDIR

writes into OUTDIR one file per resource (program/ and library/), the
resource scripts program.rc and quilres.rc for windres, and
resource_data.cpp, the same data compiled into native builds.
"""
import os
import re
import sys

AFM_DIR = os.environ.get("QS_AFM_DIR", "/usr/share/fonts/type1/urw-base35")
CMAP_DIR = os.environ.get("QS_CMAP_DIR", "/usr/share/poppler/cMap")

# Latin character set of the PDF standard: glyph name, then its code (octal)
# in StandardEncoding, MacRomanEncoding, WinAnsiEncoding and PDFDocEncoding;
# '-' where the encoding lacks the glyph. Letters and digits that sit at
# their ASCII codes in all four are added below.
LATIN = """
AE 341 256 306 306
Aacute - 347 301 301
Acircumflex - 345 302 302
Adieresis - 200 304 304
Agrave - 313 300 300
Aring - 201 305 305
Atilde - 314 303 303
Ccedilla - 202 307 307
Eacute - 203 311 311
Ecircumflex - 346 312 312
Edieresis - 350 313 313
Egrave - 351 310 310
Eth - - 320 320
Euro - - 200 240
Iacute - 352 315 315
Icircumflex - 353 316 316
Idieresis - 354 317 317
Igrave - 355 314 314
Lslash 350 - - 225
Ntilde - 204 321 321
OE 352 316 214 226
Oacute - 356 323 323
Ocircumflex - 357 324 324
Odieresis - 205 326 326
Ograve - 361 322 322
Oslash 351 257 330 330
Otilde - 315 325 325
Scaron - - 212 227
Thorn - - 336 336
Uacute - 362 332 332
Ucircumflex - 363 333 333
Udieresis - 206 334 334
Ugrave - 364 331 331
Yacute - - 335 335
Ydieresis - 331 237 230
Zcaron - - 216 231
aacute - 207 341 341
acircumflex - 211 342 342
acute 302 253 264 264
adieresis - 212 344 344
ae 361 276 346 346
agrave - 210 340 340
ampersand 046 046 046 046
aring - 214 345 345
asciicircum 136 136 136 136
asciitilde 176 176 176 176
asterisk 052 052 052 052
at 100 100 100 100
atilde - 213 343 343
backslash 134 134 134 134
bar 174 174 174 174
braceleft 173 173 173 173
braceright 175 175 175 175
bracketleft 133 133 133 133
bracketright 135 135 135 135
breve 306 371 - 030
brokenbar - - 246 246
bullet 267 245 225 200
caron 317 377 - 031
ccedilla - 215 347 347
cedilla 313 374 270 270
cent 242 242 242 242
circumflex 303 366 210 032
colon 072 072 072 072
comma 054 054 054 054
copyright - 251 251 251
currency 250 333 244 244
dagger 262 240 206 201
daggerdbl 263 340 207 202
degree - 241 260 260
dieresis 310 254 250 250
divide - 326 367 367
dollar 044 044 044 044
dotaccent 307 372 - 033
dotlessi 365 365 - 232
eacute - 216 351 351
ecircumflex - 220 352 352
edieresis - 221 353 353
egrave - 217 350 350
ellipsis 274 311 205 203
emdash 320 321 227 204
endash 261 320 226 205
equal 075 075 075 075
eth - - 360 360
exclam 041 041 041 041
exclamdown 241 301 241 241
fi 256 336 - 223
fl 257 337 - 224
florin 246 304 203 206
fraction 244 332 - 207
germandbls 373 247 337 337
grave 301 140 140 140
greater 076 076 076 076
guillemotleft 253 307 253 253
guillemotright 273 310 273 273
guilsinglleft 254 334 213 210
guilsinglright 255 335 233 211
hungarumlaut 315 375 - 034
hyphen 055 055 055 055
iacute - 222 355 355
icircumflex - 224 356 356
idieresis - 225 357 357
igrave - 223 354 354
less 074 074 074 074
logicalnot - 302 254 254
lslash 370 - - 233
macron 305 370 257 257
minus - - - 212
mu - 265 265 265
multiply - - 327 327
ntilde - 226 361 361
numbersign 043 043 043 043
oacute - 227 363 363
ocircumflex - 231 364 364
odieresis - 232 366 366
oe 372 317 234 234
ogonek 316 376 - 035
ograve - 230 362 362
onehalf - - 275 275
onequarter - - 274 274
onesuperior - - 271 271
ordfeminine 343 273 252 252
ordmasculine 353 274 272 272
oslash 371 277 370 370
otilde - 233 365 365
paragraph 266 246 266 266
parenleft 050 050 050 050
parenright 051 051 051 051
percent 045 045 045 045
period 056 056 056 056
periodcentered 264 341 267 267
perthousand 275 344 211 213
plus 053 053 053 053
plusminus - 261 261 261
question 077 077 077 077
questiondown 277 300 277 277
quotedbl 042 042 042 042
quotedblbase 271 343 204 214
quotedblleft 252 322 223 215
quotedblright 272 323 224 216
quoteleft 140 324 221 217
quoteright 047 325 222 220
quotesinglbase 270 342 202 221
quotesingle 251 047 047 047
registered - 250 256 256
ring 312 373 - 036
scaron - - 232 235
section 247 244 247 247
semicolon 073 073 073 073
slash 057 057 057 057
space 040 040 040 040
sterling 243 243 243 243
thorn - - 376 376
threequarters - - 276 276
threesuperior - - 263 263
tilde 304 367 230 037
trademark - 252 231 222
twosuperior - - 262 262
uacute - 234 372 372
ucircumflex - 236 373 373
udieresis - 237 374 374
ugrave - 235 371 371
underscore 137 137 137 137
yacute - - 375 375
ydieresis - 330 377 377
yen 245 264 245 245
zcaron - - 236 236
"""

DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]

# Second codes the standard gives in its notes: the no-break space and the
# soft hyphen of WinAnsi, and the no-break space of MacRoman.
EXTRA = {"mac": [(0o312, "space")], "win": [(0o240, "space"), (0o255, "hyphen")]}

# The expert encoding: the small capitals, old-style figures, fractions
# and ligatures of expert fonts.
EXPERT = """
32 space
33 exclamsmall
34 Hungarumlautsmall
36 dollaroldstyle
37 dollarsuperior
38 ampersandsmall
39 Acutesmall
40 parenleftsuperior
41 parenrightsuperior
42 twodotenleader
43 onedotenleader
44 comma
45 hyphen
46 period
47 fraction
48 zerooldstyle oneoldstyle twooldstyle threeoldstyle fouroldstyle fiveoldstyle sixoldstyle sevenoldstyle eightoldstyle nineoldstyle
58 colon
59 semicolon
60 commasuperior
61 threequartersemdash
62 periodsuperior
63 questionsmall
65 asuperior bsuperior centsuperior dsuperior esuperior
73 isuperior
76 lsuperior msuperior nsuperior osuperior
82 rsuperior ssuperior tsuperior
86 ff fi fl ffi ffl parenleftinferior
93 parenrightinferior Circumflexsmall hyphensuperior Gravesmall
97 Asmall Bsmall Csmall Dsmall Esmall Fsmall Gsmall Hsmall Ismall Jsmall Ksmall Lsmall Msmall Nsmall Osmall Psmall Qsmall Rsmall Ssmall Tsmall Usmall Vsmall Wsmall Xsmall Ysmall Zsmall
123 colonmonetary onefitted rupiah Tildesmall
161 exclamdownsmall centoldstyle Lslashsmall
166 Scaronsmall Zcaronsmall Dieresissmall Brevesmall Caronsmall
172 Dotaccentsmall
175 Macronsmall
178 figuredash hypheninferior
182 Ogoneksmall Ringsmall Cedillasmall
188 onequarter onehalf threequarters questiondownsmall oneeighth threeeighths fiveeighths seveneighths onethird twothirds
200 zerosuperior onesuperior twosuperior threesuperior foursuperior fivesuperior sixsuperior sevensuperior eightsuperior ninesuperior zeroinferior oneinferior twoinferior threeinferior fourinferior fiveinferior sixinferior seveninferior eightinferior nineinferior centinferior dollarinferior periodinferior commainferior
224 Agravesmall Aacutesmall Acircumflexsmall Atildesmall Adieresissmall Aringsmall AEsmall Ccedillasmall Egravesmall Eacutesmall Ecircumflexsmall Edieresissmall Igravesmall Iacutesmall Icircumflexsmall Idieresissmall Ethsmall Ntildesmall Ogravesmall Oacutesmall Ocircumflexsmall Otildesmall Odieresissmall OEsmall Oslashsmall Ugravesmall Uacutesmall Ucircumflexsmall Udieresissmall Yacutesmall Thornsmall Ydieresissmall
"""

# The 14 standard fonts in row order, with the URW font that stands in.
STANDARD_FONTS = [
    ("Courier", "NimbusMonoPS-Regular"), ("Courier-Oblique", "NimbusMonoPS-Italic"),
    ("Courier-Bold", "NimbusMonoPS-Bold"), ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("Helvetica", "NimbusSans-Regular"), ("Helvetica-Oblique", "NimbusSans-Italic"),
    ("Helvetica-Bold", "NimbusSans-Bold"), ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("Times-Roman", "NimbusRoman-Regular"), ("Times-Italic", "NimbusRoman-Italic"),
    ("Times-Bold", "NimbusRoman-Bold"), ("Times-BoldItalic", "NimbusRoman-BoldItalic"),
    ("Symbol", "StandardSymbolsPS"), ("ZapfDingbats", "D050000L"),
]

# CMaps of the resource library (with the CMaps they build on), and the
# character collections whose CJK data it holds.
CMAPS = """GB-EUC-H GB-EUC-V GBpc-EUC-H B5pc-H B5pc-V ETen-B5-H ETen-B5-V CNS-EUC-H CNS-EUC-V
83pv-RKSJ-H 90ms-RKSJ-H 90ms-RKSJ-V 90pv-RKSJ-H Add-RKSJ-H Add-RKSJ-V Ext-RKSJ-H Ext-RKSJ-V
RKSJ-H RKSJ-V Hojo-EUC-H Hojo-EUC-V KSC-EUC-H KSC-EUC-V KSCms-UHC-H KSCms-UHC-V KSCpc-EUC-H
KSCpc-EUC-V KSC-Johab-H KSC-Johab-V Identity-H Identity-V""".split()
# collection -> the CMap whose code space its character-type table describes
COLLECTIONS = {"Japan1": "90ms-RKSJ-H", "GB1": "GB-EUC-H", "CNS1": "B5pc-H", "Korea1": "KSCms-UHC-H"}
COLLECTION_WEIGHT_CLASS = {"Japan1": 1, "GB1": 2, "CNS1": 3, "Korea1": 4}


def latin_encodings():
    enc = {k: [""] * 256 for k in ("std", "mac", "win", "pdf")}
    rows = [line.split() for line in LATIN.strip().splitlines()]
    for i in range(26):
        rows.append([chr(65 + i)] + ["%o" % (65 + i)] * 4)
        rows.append([chr(97 + i)] + ["%o" % (97 + i)] * 4)
    for i, name in enumerate(DIGITS):
        rows.append([name] + ["%o" % (48 + i)] * 4)
    for row in rows:
        name = row[0]
        for key, code in zip(("std", "mac", "win", "pdf"), row[1:]):
            if code == "-":
                continue
            c = int(code, 8)
            if enc[key][c]:
                raise SystemExit("code %o of %s taken twice" % (c, key))
            enc[key][c] = name
    for key, extras in EXTRA.items():
        for c, name in extras:
            enc[key][c] = name
    return enc


def expert_encoding():
    enc = [""] * 256
    for line in EXPERT.strip().splitlines():
        parts = line.split()
        code = int(parts[0])
        for name in parts[1:]:
            if enc[code]:
                raise SystemExit("expert code %d taken twice" % code)
            enc[code] = name
            code += 1
    return enc


def read_afm(name):
    path = os.path.join(AFM_DIR, name + ".afm")
    header, glyphs = [], []
    with open(path, encoding="latin-1") as f:
        in_metrics = False
        for line in f:
            line = line.strip()
            if line.startswith("StartCharMetrics"):
                in_metrics = True
                continue
            if line.startswith("EndCharMetrics"):
                in_metrics = False
                continue
            if in_metrics:
                m = re.match(r"C (-?\d+) ; WX (-?\d+) ; N (\S+) ; B (-?\d+) (-?\d+) (-?\d+) (-?\d+)", line)
                if not m:
                    raise SystemExit("%s: unreadable metrics line: %s" % (path, line))
                glyphs.append((int(m.group(1)), int(m.group(2)), m.group(3), tuple(int(m.group(i)) for i in range(4, 8))))
            elif line.split(" ")[0] in ("ItalicAngle", "IsFixedPitch", "UnderlinePosition", "UnderlineThickness",
                                        "EncodingScheme", "FontBBox", "CapHeight", "XHeight", "Ascender",
                                        "Descender", "Weight"):
                header.append(line)
    return header, glyphs


def metrics_text(std_name, urw_name, wanted):
    header, glyphs = read_afm(urw_name)
    out = ["StartFontMetrics 3.0", "Comment Widths of %s, from the metric-compatible %s" % (std_name, urw_name),
           "FontName " + std_name]
    out += header
    kept = [g for g in glyphs if g[0] >= 0 or g[2] in wanted]
    out.append("StartCharMetrics %d" % len(kept))
    for code, width, name, box in kept:
        out.append("C %d ; WX %d ; N %s ; B %d %d %d %d ;" % ((code, width, name) + box))
    out += ["EndCharMetrics", "EndFontMetrics", ""]
    return "\n".join(out), glyphs


def vector_text(enc):
    # 256 lines: the glyph name at each code, empty where there is none.
    return "\n".join(enc) + "\n"


def pairs_text(enc):
    # "code name" for each code that has a glyph.
    return "".join("%d %s\n" % (c, n) for c, n in enumerate(enc) if n)


def cmap_path(name):
    if os.path.isfile(os.path.join(CMAP_DIR, name)):
        return os.path.join(CMAP_DIR, name)
    for coll in sorted(os.listdir(CMAP_DIR)):
        p = os.path.join(CMAP_DIR, coll, name)
        if os.path.isfile(p):
            return p
    raise SystemExit("CMap %s not found under %s" % (name, CMAP_DIR))


def codespace_ranges(cmap_bytes):
    text = cmap_bytes.decode("latin-1")
    ranges = []
    for block in re.findall(r"begincodespacerange(.*?)endcodespacerange", text, re.S):
        for lo, hi in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            ranges.append((lo.lower(), hi.lower()))
    return ranges


def char_type_text(title, ranges):
    # One line per code-space range: first and last code in hex and the
    # byte count; lead bytes of two-byte codes are the type "lead", single
    # bytes "single".
    out = ["% character types: " + title]
    for lo, hi in ranges:
        kind = "single" if len(lo) == 2 else "lead"
        out.append("%s %s %d %s" % (lo, hi, len(lo) // 2, kind))
    return "\n".join(out) + "\n"


PS_HEADER = """%!PS-3.0 Resource-ProcSet
%%Title: quiltess32 page procedures
%%Version: 1.0
/QSDict 40 dict def QSDict begin
/bd { bind def } bind def
/ld { load def } bd
/q /gsave ld /Q /grestore ld /cm /concat ld
/m /moveto ld /l /lineto ld /c /curveto ld /h /closepath ld
/re { 4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath } bd
/f /fill ld /f* /eofill ld /S /stroke ld /W /clip ld /W* /eoclip ld /n /newpath ld
/w /setlinewidth ld /J /setlinecap ld /j /setlinejoin ld /M /setmiterlimit ld
/g /setgray ld /rg /setrgbcolor ld /k /setcmykcolor ld
/Tf { exch findfont exch scalefont setfont } bd
/Tj /show ld
end
%%EOF
"""

# The CID registry the project names its collections by (QS_CID_REGISTRY).
CID_REGISTRY = "Std"

# Double-byte template fonts, as the sequential writer copies them: PDF
# object text in which "%k" plus a character begins object k (the character
# stays) and "%kR" refers to it. Object 2 is the font pages name.
CJK_TEMPLATE = """%%%% double-byte template font, %(style)s style
%%2
<<
/Type /Font
/Subtype /Type0
/BaseFont /%(name)s
/Encoding /%(cmap)s
/DescendantFonts [%%1R]
>>
endobj
%%1
<<
/Type /Font
/Subtype /CIDFontType0
/BaseFont /%(name)s
/CIDSystemInfo << /Registry (%(registry)s) /Ordering (%(ordering)s) /Supplement %(supplement)d >>
/FontDescriptor %%3R
/DW 1000
>>
endobj
%%3
<<
/Type /FontDescriptor
/FontName /%(name)s
/Flags %(flags)d
/FontBBox [%(bbox)s]
/ItalicAngle %(angle)s
/Ascent 880
/Descent -120
/CapHeight 700
/StemV %(stemv)d
>>
endobj
"""
CJK_STYLES = {
    "CJKNormal": {"style": "normal", "suffix": "", "bbox": "-100 -200 1100 900", "angle": "0", "stemv": 70,
                  "flags": 4},
    "CJKBold": {"style": "bold", "suffix": ",Bold", "bbox": "-100 -200 1100 900", "angle": "0", "stemv": 140,
                "flags": 262148},
    "CJKOblique": {"style": "oblique", "suffix": ",Italic", "bbox": "-250 -200 1250 900", "angle": "-11",
                   "stemv": 70, "flags": 68},
}
# The CMap of each collection's host code page, and the supplement it needs.
CJK_HOST_CMAPS = {"Japan1": ("90ms-RKSJ-H", 2), "GB1": ("GBK-EUC-H", 2), "CNS1": ("ETen-B5-H", 0),
                  "Korea1": ("KSCms-UHC-H", 1)}


def cjk_template(collection, style):
    cmap, supplement = CJK_HOST_CMAPS[collection]
    fields = dict(style, name="QSSans-" + collection + style["suffix"], cmap=cmap, registry=CID_REGISTRY,
                  ordering=collection, supplement=supplement)
    return CJK_TEMPLATE % fields


def font_props(collection):
    # Little-endian 16-bit words: weight class, width class, family class,
    # then the ten panose bytes.
    weight, width = 400, 5
    family = COLLECTION_WEIGHT_CLASS[collection]
    panose = [2, 2, 6, 0, 0, 0, 0, 0, 0, 0] if collection != "Korea1" else [2, 3, 6, 0, 0, 1, 1, 1, 1, 1]
    return bytes([weight & 255, weight >> 8, width, 0, family, 0] + panose)


# The CJK font list: PostScript name, face name ("" when the same), family
# class, subclass, family type, serif style, weight, and a source byte
# (0x40: a system face only, never taken for a CID font of the INI file).
CJK_FONT_LIST = [
    ("HeiseiMin-W3", "", 1, 5, 2, 2, 4, 0),
    ("HeiseiKakuGo-W5", "", 8, 1, 2, 11, 6, 0),
    ("HeiseiMaruGo-W4", "", 8, 9, 2, 15, 5, 0),
    ("OrvaneMaru-W1", "", 8, 9, 2, 15, 2, 0),
    ("IPAMincho", "", 1, 5, 2, 2, 5, 0x40),
    ("IPAPMincho", "", 1, 5, 2, 2, 5, 0x40),
    ("IPAGothic", "", 8, 1, 2, 11, 5, 0x40),
    ("IPAPGothic", "", 8, 1, 2, 11, 5, 0x40),
    ("MyungJo-Light", "", 1, 5, 2, 2, 4, 0),
    ("STSong-Light", "", 1, 5, 2, 2, 4, 0),
    ("MHei-Medium", "", 8, 1, 2, 11, 6, 0),
]


def cjk_font_list():
    out = bytes([len(CJK_FONT_LIST) & 255, len(CJK_FONT_LIST) >> 8])
    for ps, face, *props in CJK_FONT_LIST:
        out += ps.encode("latin-1") + b"\0" + face.encode("latin-1") + b"\0" + bytes(props)
    return out


# The CMaps from a character collection to the fonts that show it: "-H-Host"
# to the host codes of a system font (from the host CMap, horizontal and
# vertical), "-H-CID" to the CIDs of a CID font. Font numbers: 0 the system
# font, 1 the Roman font (the proportional Latin CIDs 1 to 95), 3 the
# vertical face (the vertical forms, shown through the horizontal code).
COLLECTION_HOST_CMAPS = {"Japan1": ("90ms-RKSJ-H", "90ms-RKSJ-V"), "GB1": ("GBK-EUC-H", "GBK-EUC-V"),
                         "CNS1": ("ETen-B5-H", "ETen-B5-V"), "Korea1": ("KSCms-UHC-H", "KSCms-UHC-V")}


def read_cid_map(name):
    """Code (bytes) -> CID of a CMap and the CMaps it uses; later wins."""
    data = open(cmap_path(name), "rb").read().decode("latin-1")
    out = {}
    used = re.search(r"/([\w.+-]+)\s+usecmap", data)
    if used:
        out.update(read_cid_map(used.group(1)))
    for block in re.findall(r"begincidrange(.*?)endcidrange", data, re.S):
        for lo, hi, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+)", block):
            a, b, n = int(lo, 16), int(hi, 16), len(lo) // 2
            for i in range(b - a + 1):
                out[(a + i).to_bytes(n, "big")] = int(cid) + i
    for block in re.findall(r"begincidchar(.*?)endcidchar", data, re.S):
        for code, cid in re.findall(r"<([0-9a-fA-F]+)>\s*(\d+)", block):
            out[bytes.fromhex(code)] = int(cid)
    return out


def cmap_system_info(name):
    data = open(cmap_path(name), "rb").read().decode("latin-1")
    return (re.search(r"/Registry\s*\((.*?)\)", data).group(1), re.search(r"/Ordering\s*\((.*?)\)", data).group(1),
            int(re.search(r"/Supplement\s+(\d+)", data).group(1)))


def collection_cmap(name, info, entries):
    """entries: sorted (cid, font, destination bytes or None for the CID)."""
    runs = []  # font, first cid, last cid, destination bytes or None
    for cid, font, dest in entries:
        if runs:
            f, first, last, d = runs[-1]
            step = cid - first
            if f == font and cid == last + 1 and (cid & ~0xFF) == (first & ~0xFF) and (
                    (d is None and dest is None) or (d is not None and dest is not None and len(d) == len(dest)
                                                     and dest[:-1] == d[:-1] and dest[-1] == d[-1] + step)):
                runs[-1] = (f, first, cid, d)
                continue
        runs.append((font, cid, cid, dest))
    out = ["%!PS-Structured-3.0 Resource-CMap", "/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap",
           "/CIDSystemInfo 3 dict dup begin /Registry (%s) def /Ordering (%s) def /Supplement %d def end def" % info,
           "/CMapName /%s def" % name, "/CMapType 1 def", "1 begincodespacerange <0000> <FFFF> endcodespacerange"]
    for font in sorted({r[0] for r in runs}):
        out.append("%d usefont" % font)
        for kind in ("cid", "bf"):
            mine = [r for r in runs if r[0] == font and (r[3] is None) == (kind == "cid")]
            for i in range(0, len(mine), 100):
                chunk = mine[i:i + 100]
                out.append("%d begin%srange" % (len(chunk), kind))
                for _, first, last, dest in chunk:
                    out.append("<%04x> <%04x> %s" % (first, last, first if dest is None else "<%s>" % dest.hex()))
                out.append("end%srange" % kind)
    out += ["endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end", ""]
    return "\n".join(out)


def collection_cmaps():
    made = []
    for coll, (horizontal, vertical) in COLLECTION_HOST_CMAPS.items():
        registry, ordering, supplement = cmap_system_info(horizontal)
        info = (registry, ordering, supplement)
        h = read_cid_map(horizontal)
        v = read_cid_map(vertical)
        host = {}
        for code in sorted(h, key=lambda c: (len(c), c)):
            host.setdefault(h[code], (0, code))
        for code in sorted(v, key=lambda c: (len(c), c)):
            if v[code] != h.get(code) and v[code] not in host:
                host[v[code]] = (3, code)
        roman = {cid: (1, bytes([0x1F + cid])) for cid in range(1, 96)}
        host.update(roman)
        prefix = "%s-%s-H-" % (registry, ordering)
        made.append(("CMAPDATA", "CMAP_" + prefix + "Host",
                     collection_cmap(prefix + "Host", info, sorted((c, f, d) for c, (f, d) in host.items()))))
        count = max(max(h.values()), max(v.values())) + 1
        cids = [(c, f, d) for c, (f, d) in sorted(roman.items())] + [(c, 0, None) for c in range(96, count)]
        made.append(("CMAPDATA", "CMAP_" + prefix + "CID", collection_cmap(prefix + "CID", info, cids)))
    return made


# The CMaps from a character collection's CIDs to the host's characters
# (Windows ANSI), for the words of composite fonts: "<Ordering>-Host" (the
# library names collections by their ordering), from poppler-data's
# CID-to-Unicode tables. CIDs whose character the host
# code page lacks stay unmapped.
CID_TO_UNICODE_DIR = os.environ.get("QS_CID_TO_UNICODE_DIR", "/usr/share/poppler/cidToUnicode")


def host_text_cmaps():
    made = []
    for coll, (horizontal, _) in COLLECTION_HOST_CMAPS.items():
        registry, ordering, supplement = cmap_system_info(horizontal)
        name = "%s-%s" % (registry, ordering)
        path = os.path.join(CID_TO_UNICODE_DIR, name)
        if not os.path.isfile(path):
            raise SystemExit("CID-to-Unicode table %s not found under %s" % (name, CID_TO_UNICODE_DIR))
        entries = []
        for cid, line in enumerate(open(path, encoding="latin-1").read().split()):
            if cid > 0xFFFF:
                break
            units = [int(line[i:i + 4], 16) for i in range(0, len(line), 4)] if len(line) % 4 == 0 else []
            if len(units) != 1 or units[0] < 0x20 or 0xD800 <= units[0] < 0xE000:
                continue
            try:
                # The space CIDs (1, 231 in Japan1) read as no-break spaces.
                host = b" " if units[0] == 0xA0 else chr(units[0]).encode("cp1252")
            except UnicodeEncodeError:
                continue
            entries.append((cid, 0, host))
        made.append(("CMAPDATA", "CMAP_" + ordering + "-Host",
                     collection_cmap(ordering + "-Host", (registry, ordering, supplement), entries)))
    return made


def build(outdir):
    enc = latin_encodings()
    expert = expert_encoding()
    # StandardEncoding against the codes the URW AFM files give.
    _, glyphs = read_afm("NimbusSans-Regular")
    afm_std = [""] * 256
    for code, _, name, _ in glyphs:
        if code >= 0:
            afm_std[code] = name
    if afm_std != enc["std"]:
        diff = [c for c in range(256) if afm_std[c] != enc["std"][c]]
        raise SystemExit("StandardEncoding differs from the AFM codes at %s" % diff)

    full_std = list(enc["std"])
    # The full Standard encoding adds, at their ISO Latin-1 codes, the Latin
    # glyphs that StandardEncoding leaves out.
    for c in range(0o240, 256):
        if not full_std[c] and enc["win"][c] and enc["win"][c] not in full_std:
            full_std[c] = enc["win"][c]
    latin_names = sorted({n for e in enc.values() for n in e if n})
    all_names = sorted(set(latin_names) | {n for n in expert if n})

    program = [  # type, name, bytes; in row order
        ("GLYPHDATA", "glyphPDFDocEncoding", vector_text(enc["pdf"])),
        ("GLYPHDATA", "glyphMacRomanString", vector_text(enc["mac"])),
        ("GLYPHDATA", "glyphMacExpertString", vector_text(expert)),
        ("GLYPHDATA", "glyphEncodeString", vector_text(enc["win"])),
        ("GLYPHDATA", "glyphStdEncodingString", vector_text(enc["std"])),
        ("GLYPHDATA", "glyphHostEncoding", vector_text(enc["win"])),
    ]
    for std_name, urw_name in STANDARD_FONTS:
        text, _ = metrics_text(std_name, urw_name, set(latin_names))
        program.append(("RCDATA", std_name, text))
    program += [
        ("GLYPHRES", "glyphNameStringList", "".join(n + "\n" for n in all_names)),
        ("GLYPHRES", "hostExpertEncoding", pairs_text(expert)),
        ("GLYPHRES", "pdfDocEncoding", pairs_text(enc["pdf"])),
        ("TEXT", "psHeader", PS_HEADER),
        ("RCDATA", "KQTEncInfo", char_type_text("default (Shift-JIS)", codespace_ranges(
            open(cmap_path("90ms-RKSJ-H"), "rb").read()))),
        ("GLYPHDATA", "glyphFullStdEncoding", vector_text(full_std)),
        ("GLYPHDATA", "glyphExpertEncoding", vector_text(expert)),
    ]
    assert len(program) == 27

    library = [("FONTPROPDATA", "OS2", cjk_font_list())]
    todo, seen = list(CMAPS), set()
    while todo:
        name = todo.pop(0)
        if name in seen:
            continue
        seen.add(name)
        data = open(cmap_path(name), "rb").read()
        for used in re.findall(rb"/([\w.+-]+)\s+usecmap", data):
            todo.append(used.decode())
        library.append(("CMAPDATA", "CMAP_" + name, data))
    library += collection_cmaps()
    library += host_text_cmaps()
    for coll, cmap in COLLECTIONS.items():
        library.append(("CHARTYPEDATA", "CHARTYPE_" + coll,
                        char_type_text(coll, codespace_ranges(open(cmap_path(cmap), "rb").read()))))
        library.append(("FONTPROPDATA", "OS2" + coll, font_props(coll)))
        for prefix, style in CJK_STYLES.items():
            library.append(("TEXT", prefix + coll, cjk_template(coll, style)))

    os.makedirs(os.path.join(outdir, "program"), exist_ok=True)
    os.makedirs(os.path.join(outdir, "library"), exist_ok=True)

    def write_set(kind, items):
        files = []
        for rtype, name, data in items:
            if isinstance(data, str):
                data = data.encode("latin-1")
            path = os.path.join(outdir, kind, name + ".dat")
            write_if_changed(path, data)
            files.append((rtype, name, path, data))
        return files

    prog_files = write_set("program", program)
    lib_files = write_set("library", library)

    def rc_text(files):
        lines = ["// Made by make_resources.py; do not edit."]
        for rtype, name, path, _ in files:
            # The LANGUAGE statement keeps windres from joining the file name
            # with the next quoted resource name. Neutral language.
            lines.append("LANGUAGE 0, 0")
            lines.append('"%s" %s "%s"' % (name.upper(), rtype, path.replace("\\", "/")))
        return "\n".join(lines) + "\n"

    # These three are always written: the build knows them as its outputs.
    write_file(os.path.join(outdir, "program.rc"), rc_text(prog_files).encode())
    write_file(os.path.join(outdir, "quilres.rc"), rc_text(lib_files).encode())

    cpp = ["// Made by make_resources.py; do not edit.", '#include "resource_table_priv.h"', ""]
    for which, files in (("Program", prog_files), ("Library", lib_files)):
        cpp.append("const QSCompiledResource kQSCompiled%sResources[] = {" % which)
        for rtype, name, _, data in files:
            cpp.append('    {"%s", "%s", %s, %d},' % (rtype, name, c_string(data), len(data)))
        cpp.append("    {nullptr, nullptr, nullptr, 0}};")
        cpp.append("")
    write_file(os.path.join(outdir, "resource_data.cpp"), "\n".join(cpp).encode())


def c_string(data):
    # Adjacent literals of at most 64 bytes, octal escapes outside printable ASCII.
    parts = []
    for i in range(0, len(data), 64):
        chunk = data[i:i + 64]
        s = []
        for b in chunk:
            ch = chr(b)
            if ch in '"\\?':
                s.append("\\" + ch)
            elif 32 <= b < 127:
                s.append(ch)
            else:
                s.append("\\%03o" % b)
        parts.append('"' + "".join(s) + '"')
    return "\n        ".join(parts) if parts else '""'


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    build(sys.argv[1])
