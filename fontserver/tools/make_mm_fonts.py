#!/usr/bin/env python3
"""Makes the two multiple-master fonts of the font substitution, OrvaneSansMM
and OrvaneSerifMM, with their metrics files, from fonts-urw-base35.

    make_mm_fonts.py OUTDIR [--stems SANS SERIF] [--masters]

Each font has two axes, Weight (design 200 to 900) and Width (design 300
to 700), and four masters at the corners of the design square, in corner
order: light narrow, bold narrow, light wide, bold wide. The masters are
made from one URW outline (NimbusSans-Regular, NimbusRoman-Regular) by
moving its points, so that every master has the same point structure:
the width axis scales the outline horizontally, the weight axis moves every
point along the outline's normal (stems and bowls grow or shrink on both
sides) and widens the advance by the same amount on each side. Hints are
left out; flex and hint replacement of the URW program are flattened into
plain curves.

Written per font: NAME.pfb (a multiple-master Type 1 program with
BlendDesignPositions, BlendDesignMap, BlendAxisTypes, WeightVector, the
NormalizeDesignVector and ConvertDesignVector procedures, blended Private
values and charstrings that blend their arguments through othersubrs 14 to
18) and NAME.MMM (the metrics file: per master the advance widths of the
character codes 32 to 255 by their Windows glyph names and of the other
glyphs, the x-height, the capital height and the vertical stem; per glyph
the stem and the advance at the four corners). With --stems the files are
named by the two file stems given instead (the program's FONTS folder
keeps its fonts under short stems, the metrics files in FONTS/PFM). With
--masters each master is written beside them as a single-master font,
NAME-MasterN.pfb, for tests that compare instances with their masters.
"""
import importlib.util
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
URW_DIR = os.environ.get("QS_AFM_DIR", "/usr/share/fonts/type1/urw-base35")

# name, URW source, weight offsets (light, bold), width scales (narrow, wide)
FONTS = [
    ("OrvaneSansMM", "NimbusSans-Regular", (-10, 24), (0.80, 1.25)),
    ("OrvaneSerifMM", "NimbusRoman-Regular", (-10, 24), (0.80, 1.25)),
]
WEIGHT_MAP = (200, 900)
WIDTH_MAP = (300, 700)
MASTERS = 4


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


# ---- Reading the URW program ----

def eexec_decrypt(data, r):
    out = bytearray()
    for b in data:
        out.append(b ^ (r >> 8))
        r = ((b + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def eexec_encrypt(data, r):
    out = bytearray()
    for p in data:
        c = p ^ (r >> 8)
        out.append(c)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def read_program(path):
    with open(path, "rb") as f:
        data = f.read()
    start = data.index(b"eexec") + 5
    while data[start:start + 1] in (b"\r", b"\n", b" ", b"\t"):
        start += 1
    clear = data[:start].decode("latin-1")
    body = eexec_decrypt(data[start:], 55665)[4:]
    subrs = {}
    at = body.index(b"/Subrs")
    at = body.index(b"array", at) + 5
    while True:
        while body[at:at + 1] in b" \r\n\t":
            at += 1
        if not body.startswith(b"dup ", at):
            break
        parts = body[at:at + 40].split(None, 4)
        index, length = int(parts[1]), int(parts[2])
        at = body.index(parts[3], at + 4 + len(parts[1]) + len(parts[2])) + len(parts[3]) + 1
        subrs[index] = eexec_decrypt(body[at:at + length], 4330)[4:]
        at = body.index(b"\n", at + length) + 1
    charstrings = {}
    at = body.index(b"begin", body.index(b"/CharStrings")) + 5
    while True:
        slash = body.find(b"/", at)
        end = body.find(b"end", at)
        if slash < 0 or (0 <= end < slash):
            break
        parts = body[slash:slash + 80].split(None, 3)
        name, length = parts[0][1:].decode("latin-1"), int(parts[1])
        at = slash + len(parts[0]) + 1 + len(parts[1]) + 1 + len(parts[2]) + 1
        charstrings[name] = eexec_decrypt(body[at:at + length], 4330)[4:]
        at += length
    text = body.decode("latin-1")
    other = text[text.index("/OtherSubrs"):]
    other = other[:other.index("def") + 3]

    def numbers(key):
        i = text.find("/" + key)
        if i < 0:
            return []
        s = text[text.index("[", i) + 1:text.index("]", i)]
        return [float(x) for x in s.split()]

    return {"clear": clear, "subrs": subrs, "charstrings": charstrings, "othersubrs": other,
            "blues": numbers("BlueValues"), "otherblues": numbers("OtherBlues"),
            "stdhw": numbers("StdHW")[0], "stdvw": numbers("StdVW")[0]}


def decode_numbers(cs):
    """Yields ('n', value) and ('op', code) from a decrypted charstring."""
    i = 0
    while i < len(cs):
        v = cs[i]
        if v >= 32:
            if v <= 246:
                yield ("n", v - 139)
                i += 1
            elif v <= 250:
                yield ("n", (v - 247) * 256 + cs[i + 1] + 108)
                i += 2
            elif v <= 254:
                yield ("n", -(v - 251) * 256 - cs[i + 1] - 108)
                i += 2
            else:
                yield ("n", struct.unpack(">i", cs[i + 1:i + 5])[0])
                i += 5
        elif v == 12:
            yield ("op", 1200 + cs[i + 1])
            i += 2
        else:
            yield ("op", v)
            i += 1


class Glyph:
    def __init__(self):
        self.sbx = 0
        self.width = 0
        self.contours = []  # each a list of ('l', x, y) / ('c', x1, y1, x2, y2, x3, y3); first is the start point
        self.seac = None    # (asb, adx, ady, bchar, achar)


def outline(program, name):
    """The glyph's outline in absolute coordinates, hints dropped, flex flattened."""
    g = Glyph()
    stack, ps = [], []
    x = y = 0.0
    flex = None
    contour = None

    def close():
        nonlocal contour
        if contour and len(contour) > 1:
            g.contours.append(contour)
        contour = None

    def run(cs, depth):
        nonlocal x, y, flex, contour
        if depth > 10:
            raise SystemExit("subroutines nest too deep in " + name)
        for kind, v in decode_numbers(cs):
            if kind == "n":
                stack.append(float(v))
                continue
            a = stack
            if v == 13:  # hsbw
                g.sbx, g.width = a[0], a[1]
                x, y = a[0], 0.0
            elif v == 1207:  # sbw
                g.sbx, g.width = a[0], a[2]
                x, y = a[0], a[1]
            elif v in (21, 22, 4):  # moveto
                dx, dy = (a[0], a[1]) if v == 21 else (a[0], 0) if v == 22 else (0, a[0])
                x, y = x + dx, y + dy
                if flex is not None:
                    flex.append((x, y))
                else:
                    close()
                    contour = [("m", x, y)]
            elif v in (5, 6, 7):
                dx, dy = (a[0], a[1]) if v == 5 else (a[0], 0) if v == 6 else (0, a[0])
                x, y = x + dx, y + dy
                contour.append(("l", x, y))
            elif v in (8, 30, 31):
                if v == 8:
                    d = a[:6]
                elif v == 30:
                    d = [0, a[0], a[1], a[2], a[3], 0]
                else:
                    d = [a[0], 0, a[1], a[2], 0, a[3]]
                x1, y1 = x + d[0], y + d[1]
                x2, y2 = x1 + d[2], y1 + d[3]
                x, y = x2 + d[4], y2 + d[5]
                contour.append(("c", x1, y1, x2, y2, x, y))
            elif v == 9:
                pass  # closepath: contours close at the next move or the end
            elif v == 10:
                n = int(a.pop())
                run(program["subrs"][n], depth + 1)
                continue
            elif v == 11:
                return
            elif v == 14:
                close()
                return
            elif v == 1206:  # seac
                g.seac = tuple(a[:5])
                return
            elif v == 1212:  # div
                b = a.pop()
                a[-1] = a[-1] / b
                continue
            elif v == 1216:  # callothersubr
                number, n = int(a.pop()), int(a.pop())
                args = [a.pop() for _ in range(n)][::-1]
                if number == 1:
                    flex = []
                elif number == 0:
                    pts = flex[1:]
                    flex = None
                    contour.append(("c",) + pts[0] + pts[1] + pts[2])
                    contour.append(("c",) + pts[3] + pts[4] + pts[5])
                    x, y = pts[5]
                    ps.extend([args[2], args[1]])
                elif number == 3:
                    ps.append(3.0)
                else:
                    ps.extend(args[::-1])
                continue
            elif v == 1217:  # pop
                a.append(ps.pop())
                continue
            elif v == 1233:  # setcurrentpoint
                x, y = a[0], a[1]
            # hstem, vstem, hstem3, vstem3 and dotsection: hints, dropped
            del a[:]
        close()

    run(program["charstrings"][name], 0)
    close()
    return g


# ---- Masters ----

def unit(dx, dy):
    n = math.hypot(dx, dy)
    return (dx / n, dy / n) if n > 1e-9 else None


def embolden(contours, d):
    """Each point moved by d along the contour's normal (outward for the
    counter-clockwise outer contours, into the counters for the inner ones);
    a control point moves with the on-curve point it belongs to."""
    out = []
    for c in contours:
        # The cyclic sequence of all points: (x, y, index of the on-curve
        # point or -1 for a control point).
        seq = [(c[0][1], c[0][2], 0)]
        for i, s in enumerate(c[1:], 1):
            if s[0] == "c":
                seq += [(s[1], s[2], -1), (s[3], s[4], -1)]
            seq.append((s[-2], s[-1], i))
        same_end = abs(seq[-1][0] - seq[0][0]) < 1e-6 and abs(seq[-1][1] - seq[0][1]) < 1e-6
        ring = seq[:-1] if same_end and len(seq) > 1 else seq
        m = len(ring)

        def direction(k, step):
            px, py = ring[k][0], ring[k][1]
            for j in range(1, m):
                q = ring[(k + step * j) % m]
                u = unit(q[0] - px, q[1] - py)
                if u:
                    return u if step > 0 else (-u[0], -u[1])
            return (1.0, 0.0)

        offsets = {}
        for k, (px, py, i) in enumerate(ring):
            if i < 0:
                continue
            tin, tout = direction(k, -1), direction(k, 1)
            nin, nout = (tin[1], -tin[0]), (tout[1], -tout[0])
            avg = unit(nin[0] + nout[0], nin[1] + nout[1]) or nout
            cos = max(0.5, nin[0] * avg[0] + nin[1] * avg[1])
            offsets[i] = (d * avg[0] / cos, d * avg[1] / cos)
        if same_end:
            offsets[len(c) - 1] = offsets[0]
        new = []
        for i, s in enumerate(c):
            ox, oy = offsets[i]
            if s[0] == "c":
                px, py = offsets[i - 1]
                new.append(("c", s[1] + px, s[2] + py, s[3] + ox, s[4] + oy, s[5] + ox, s[6] + oy))
            else:
                new.append((s[0], s[1] + ox, s[2] + oy))
        out.append(new)
    return out


def master_glyph(g, d, sx):
    m = Glyph()
    scaled = [[(s[0],) + tuple(v * sx if k % 2 == 0 else v for k, v in enumerate(s[1:])) for s in c]
              for c in g.contours]
    m.contours = [[(s[0],) + tuple(v + d if k % 2 == 0 else v for k, v in enumerate(s[1:])) for s in c]
                  for c in embolden(scaled, d)]
    m.sbx = g.sbx * sx + d
    m.width = g.width * sx + 2 * d
    if g.seac:
        asb, adx, ady, b, a = g.seac
        m.seac = (asb * sx + d, adx * sx, ady, b, a)
    return m


def rounded(m):
    """Integer coordinates: the charstrings carry whole numbers."""
    r = Glyph()
    r.sbx, r.width, r.seac = round(m.sbx), round(m.width), None
    if m.seac:
        r.seac = (round(m.seac[0]), round(m.seac[1]), round(m.seac[2]), m.seac[3], m.seac[4])
    r.contours = [[(s[0],) + tuple(round(v) for v in s[1:]) for s in c] for c in m.contours]
    return r


# ---- Writing charstrings ----

def num(v):
    v = int(v)
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([247 + (v >> 8), v & 0xFF])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([251 + (v >> 8), v & 0xFF])
    return b"\xff" + struct.pack(">i", v)


def op(code):
    return bytes([12, code - 1200]) if code >= 1200 else bytes([code])


def blended(values):
    """The arguments (one list of per-master values each) as the charstring
    pushes them: plain numbers where every master agrees, else blends of at
    most three values (othersubrs 14, 15, 16), whose results come back with
    pop."""
    out = b""
    i = 0
    while i < len(values):
        if all(v == values[i][0] for v in values[i]):
            out += num(values[i][0])
            i += 1
            continue
        group = []
        while i < len(values) and len(group) < 3 and not all(v == values[i][0] for v in values[i]):
            group.append(values[i])
            i += 1
        out += b"".join(num(v[0]) for v in group)
        out += b"".join(num(v[k] - v[0]) for v in group for k in range(1, MASTERS))
        out += num(len(group) * MASTERS) + num(13 + len(group)) + op(1216)
        out += op(1217) * len(group)
    return out


def mm_charstring(masters):
    first = masters[0]
    s = blended([[m.sbx for m in masters], [m.width for m in masters]]) + op(13)
    if first.seac:
        s += blended([[m.seac[k] for m in masters] for k in range(3)])
        return s + num(first.seac[3]) + num(first.seac[4]) + op(1206)
    pos = [(m.sbx, 0) for m in masters]
    for ci in range(len(first.contours)):
        for si in range(len(first.contours[ci])):
            segs = [m.contours[ci][si] for m in masters]
            kind = segs[0][0]
            if kind in ("m", "l"):
                args = [[s[1] - p[0] for s, p in zip(segs, pos)], [s[2] - p[1] for s, p in zip(segs, pos)]]
                s += blended(args) + op(21 if kind == "m" else 5)
            else:
                args = []
                for k in range(3):
                    prev = pos if k == 0 else [(sg[2 * k - 1], sg[2 * k]) for sg in segs]
                    args.append([sg[2 * k + 1] - p[0] for sg, p in zip(segs, prev)])
                    args.append([sg[2 * k + 2] - p[1] for sg, p in zip(segs, prev)])
                s += blended(args) + op(8)
            pos = [(sg[-2], sg[-1]) for sg in segs]
        s += op(9)
    return s + op(14)


def encrypt_charstring(cs):
    return eexec_encrypt(b"\0\0\0\0" + cs, 4330)


# ---- The program ----

def fmt(v):
    return ("%d" % v) if float(v).is_integer() else ("%.6g" % v)


def per_master(values):
    return "[" + " ".join(fmt(v) for v in values) + "]"


def build(name, source, weights, scales, win, with_masters=False):
    program = read_program(os.path.join(URW_DIR, source + ".t1"))
    std = load("make_resources", os.path.join(HERE, "..", "..", "support", "resources", "make_resources.py"))
    enc = std.latin_encodings()
    wanted = {".notdef"} | {n for n in enc["std"] if n} | {n for n in win if n}
    glyph_names = [n for n in program["charstrings"] if n in wanted]
    glyph_names.sort(key=lambda n: (n != ".notdef", n))
    corners = [(weights[c & 1], scales[c >> 1]) for c in range(MASTERS)]
    base = {n: outline(program, n) for n in glyph_names}
    masters = {n: [rounded(master_glyph(base[n], d, sx)) for d, sx in corners] for n in glyph_names}

    def bbox(c):
        xs, ys = [], []
        for g in (masters[n][c] for n in glyph_names):
            for cont in g.contours:
                for s in cont:
                    xs += s[1::2]
                    ys += s[2::2]
        return [min(xs), min(ys), max(xs), max(ys)]

    boxes = [bbox(c) for c in range(MASTERS)]
    d = [corners[c][0] for c in range(MASTERS)]
    blues = program["blues"]
    blue_rows = [[v - d[c] if i < 2 else v + d[c] for c in range(MASTERS)] for i, v in enumerate(blues)]
    other_rows = [[v - d[c] for c in range(MASTERS)] for v in program["otherblues"]]
    stdhw = [program["stdhw"] + 2 * d[c] for c in range(MASTERS)]
    stdvw = [round(program["stdvw"] * corners[c][1]) + 2 * d[c] for c in range(MASTERS)]
    mid = lambda row: round(sum(row) / len(row))

    def make_program(only):
        """The multiple-master program, or with only the single-master font of
        that master (its outlines and Private values, no blends)."""
        mm = only is None
        pick = (lambda row: row) if mm else (lambda row: [row[only]])
        fname = name if mm else "%s-Master%d" % (name, only)
        clear = []
        clear.append("%%!FontType1-1.0: %s 001.000" % fname)
        clear.append("%%%%Title: %s" % fname)
        clear.append("%% Multiple-master font made by make_mm_fonts.py from %s of fonts-urw-base35" % source)
        clear.append("%% (GNU AGPL with the font exception, as its source).")
        clear.append("16 dict begin")
        clear.append("/FontInfo 12 dict dup begin")
        clear.append("/version (001.000) readonly def")
        clear.append("/Notice (Derived from %s, Copyright \\(URW\\)++ Design & Development) readonly def" % source)
        clear.append("/FullName (%s) readonly def" % fname)
        clear.append("/FamilyName (%s) readonly def" % name)
        clear.append("/Weight (All) readonly def")
        clear.append("/ItalicAngle 0 def")
        clear.append("/isFixedPitch false def")
        clear.append("/UnderlinePosition -100 def")
        clear.append("/UnderlineThickness 50 def")
        if mm:
            clear.append("/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def")
            clear.append("/BlendDesignMap [[[%d 0] [%d 1]] [[%d 0] [%d 1]]] def" % (WEIGHT_MAP + WIDTH_MAP))
            clear.append("/BlendAxisTypes [/Weight /Width] def")
        clear.append("end readonly def")
        clear.append("/FontName /%s def" % fname)
        clear.append("/Encoding StandardEncoding def")
        clear.append("/PaintType 0 def")
        clear.append("/FontType 1 def")
        clear.append("/FontMatrix [0.001 0 0 0.001 0 0] readonly def")
        avg_box = [mid(pick([b[k] for b in boxes])) for k in range(4)]
        clear.append("/FontBBox {%d %d %d %d} readonly def" % tuple(avg_box))
        if mm:
            clear.append("/WeightVector [0.25 0.25 0.25 0.25] def")
            # A master-0 value and the three deltas, blended at the default weights.
            clear.append("/$Blend {0.25 mul exch 0.25 mul add exch 0.25 mul add add} bind def")
            clear.append("/Blend 3 dict dup begin")
            clear.append("/FontBBox {%s} def" % " ".join("{" + " ".join(fmt(b[k]) for b in boxes) + "}" for k in range(4)))
            clear.append("/Private 14 dict def")
            clear.append("end def")
            # Design values to the normalized vector, one linear piece per axis.
            clear.append("/NormalizeDesignVector {%d sub %d div exch %d sub %d div exch} bind def" %
                         (WIDTH_MAP[0], WIDTH_MAP[1] - WIDTH_MAP[0], WEIGHT_MAP[0], WEIGHT_MAP[1] - WEIGHT_MAP[0]))
            # The normalized vector (t0 t1) to the weights of the four corners.
            clear.append("/ConvertDesignVector {1 index 1 exch sub 1 index 1 exch sub 2 copy mul 4 index 2 index mul "
                         "3 index 5 index mul 6 index 6 index mul 4 array astore 5 1 roll pop pop pop pop} bind def")
        clear.append("currentdict end")
        clear.append("currentfile eexec")
        clear_text = ("\n".join(clear) + "\n").encode("latin-1")

        body = []
        body.append(b"dup /Private 16 dict dup begin")
        body.append(b"/RD {string currentfile exch readstring pop} executeonly def")
        body.append(b"/ND {noaccess def} executeonly def")
        body.append(b"/NP {noaccess put} executeonly def")
        body.append(("/BlueValues [%s] def" % " ".join(fmt(mid(pick(r))) for r in blue_rows)).encode())
        if other_rows:
            body.append(("/OtherBlues [%s] def" % " ".join(fmt(mid(pick(r))) for r in other_rows)).encode())
        body.append(b"/BlueScale 0.039625 def")
        body.append(b"/BlueShift 7 def")
        body.append(b"/BlueFuzz 1 def")
        body.append(("/StdHW [%s] def" % fmt(mid(pick(stdhw)))).encode())
        body.append(("/StdVW [%s] def" % fmt(mid(pick(stdvw)))).encode())
        body.append(b"/ForceBold %s def" % (b"true" if not mm and only & 1 else b"false"))
        body.append(b"/password 5839 def")
        body.append(b"/MinFeature {16 16} def")
        body.append(program["othersubrs"].encode("latin-1"))
        subrs = [program["subrs"][i] for i in range(4)]
        body.append(("/Subrs %d array" % len(subrs)).encode())
        for i, s in enumerate(subrs):
            e = encrypt_charstring(s)
            body.append(b"dup %d %d RD " % (i, len(e)) + e + b" NP")
        body.append(b"ND")
        if mm:
            body.append(b"3 index /Blend get /Private get begin")
            body.append(("/BlueValues [%s] def" % " ".join(per_master(r) for r in blue_rows)).encode())
            if other_rows:
                body.append(("/OtherBlues [%s] def" % " ".join(per_master(r) for r in other_rows)).encode())
            body.append(("/StdHW [%s] def" % per_master(stdhw)).encode())
            body.append(("/StdVW [%s] def" % per_master(stdvw)).encode())
            body.append(b"/ForceBold [false true false true] def")
            body.append(b"end")
        body.append(b"2 index /CharStrings %d dict dup begin" % len(glyph_names))
        for n in glyph_names:
            e = encrypt_charstring(mm_charstring(pick(masters[n])))
            body.append(b"/" + n.encode() + b" %d RD " % len(e) + e + b" ND")
        body.append(b"end")
        body.append(b"end")
        body.append(b"readonly put")
        body.append(b"noaccess put")
        body.append(b"dup /FontName get exch definefont pop")
        body.append(b"mark currentfile closefile")
        binary = eexec_encrypt(b"\0\0\0\0" + b"\n".join(body) + b"\n", 55665)
        trailer = (("0" * 64 + "\n") * 8 + "cleartomark\n").encode()
        pfb = b""
        for kind, part in ((1, clear_text), (2, binary), (1, trailer)):
            pfb += bytes([0x80, kind]) + struct.pack("<I", len(part)) + part
        return pfb + b"\x80\x03"

    # Master metrics: x-height and capital height from the outlines.
    def top(glyph, c):
        g = masters.get(glyph)
        return max(s[-1] for cont in g[c].contours for s in cont) if g else 0

    metrics = {
        "xheight": [top("x", c) for c in range(MASTERS)],
        "capheight": [top("H", c) for c in range(MASTERS)],
        "stem": stdvw,
    }
    singles = [make_program(c) for c in range(MASTERS)] if with_masters else []
    return make_program(None), mmm(name, masters, glyph_names, win, metrics), singles


# ---- The metrics file ----

FIRST, LAST = 32, 255


def mmm(name, masters, glyph_names, win, metrics):
    codes = [win[c] if win[c] in masters else "" for c in range(FIRST, LAST + 1)]
    used = {n for n in codes if n}
    extras = [n for n in glyph_names if n not in used]
    names_block = b"".join(n.encode() + b"\0" for n in extras)
    axes, count = 2, MASTERS
    n_corner = axes << axes

    def corner_row(n):
        if not n:
            return [0] * n_corner
        g = masters[n]
        return [metrics["stem"][c] for c in range(MASTERS)] + [g[c].width for c in range(MASTERS)]

    header_size = 376
    at = header_size
    names_at = at
    at += len(names_block)
    codes_corners_at = at
    at += len(codes) * n_corner * 2
    extra_corners_at = at
    at += len(extras) * n_corner * 2
    axis_table_at = at
    at += 4 * axes
    axis_records_at = at
    at += 108 * axes
    master_table_at = at
    at += 4 * count
    master_records_at = at
    at += 152 * count
    widths_at = at

    header = bytearray(header_size)
    struct.pack_into("<H", header, 0, 0x0107)
    nb = name.encode()[:79]
    header[84:84 + len(nb)] = nb
    struct.pack_into("<HH", header, 170, FIRST, LAST)
    struct.pack_into("<HH", header, 182, len(extras), len(names_block))
    struct.pack_into("<HH", header, 196, axes, count)
    struct.pack_into("<I", header, 320, names_at)
    struct.pack_into("<II", header, 332, codes_corners_at, extra_corners_at)
    struct.pack_into("<II", header, 340, axis_table_at, master_table_at)

    out = bytearray(header) + names_block
    for n in codes:
        out += struct.pack("<%dh" % n_corner, *corner_row(n))
    for n in extras:
        out += struct.pack("<%dh" % n_corner, *corner_row(n))
    out += b"".join(struct.pack("<I", axis_records_at - axis_table_at + 108 * a) for a in range(axes))
    for axis in ("Weight", "Width"):
        rec = bytearray(108)
        rec[2:2 + len(axis)] = axis.encode()
        out += rec
    out += b"".join(struct.pack("<I", master_records_at - master_table_at + 152 * m) for m in range(count))
    width_block = 2 * (len(codes) + len(extras))
    for m in range(count):
        rec = bytearray(152)
        struct.pack_into("<hh", rec, 42, metrics["capheight"][m], metrics["xheight"][m])
        struct.pack_into("<H", rec, 52, metrics["stem"][m])
        own = master_records_at + 152 * m
        code_widths = widths_at + m * width_block
        struct.pack_into("<II", rec, 132, code_widths - own, code_widths + 2 * len(codes) - own)
        out += rec
    for m in range(count):
        out += b"".join(struct.pack("<h", masters[n][m].width if n else 0) for n in codes)
        out += b"".join(struct.pack("<h", masters[n][m].width) for n in extras)
    return bytes(out)


def write_fonts(out, stems, with_masters=False):
    os.makedirs(out, exist_ok=True)
    std = load("make_resources", os.path.join(HERE, "..", "..", "support", "resources", "make_resources.py"))
    win = std.latin_encodings()["win"]
    for i, (name, source, weights, scales) in enumerate(FONTS):
        pfb, metrics, singles = build(name, source, weights, scales, win, with_masters)
        stem = stems[i] if stems else name
        with open(os.path.join(out, stem + ".pfb"), "wb") as f:
            f.write(pfb)
        metrics_dir = os.path.join(out, "PFM") if stems else out
        os.makedirs(metrics_dir, exist_ok=True)
        with open(os.path.join(metrics_dir, stem + (".mmm" if stems else ".MMM")), "wb") as f:
            f.write(metrics)
        for c, single in enumerate(singles):
            with open(os.path.join(out, "%s-Master%d.pfb" % (name, c)), "wb") as f:
                f.write(single)


def main():
    args = sys.argv[1:]
    masters = "--masters" in args
    args = [a for a in args if a != "--masters"]
    if len(args) not in (1, 4) or (len(args) == 4 and args[1] != "--stems"):
        sys.exit(__doc__)
    write_fonts(args[0], args[2:] if len(args) == 4 else None, masters)


if __name__ == "__main__":
    main()
