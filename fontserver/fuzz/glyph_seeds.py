#!/usr/bin/env python3
"""Seeds of the glyph builder's fuzz target: Type 2 glyphs of a URW
OpenType font (with its first local subroutines) and a few Type 1
charstrings assembled here. Usage: glyph_seeds.py OUTDIR"""
import os
import sys


def charstring(tokens, ops, wide, size):
    """Operators by name, small numbers in one byte, other numbers as the
    byte wide and then size bytes, high byte first."""
    out = bytearray()
    for t in tokens:
        if isinstance(t, str):
            out += bytes(ops[t])
        elif -107 <= t <= 107:
            out.append(t + 139)
        else:
            out.append(wide)
            out += (t & ((1 << 8 * size) - 1)).to_bytes(size, "big")
    return bytes(out)


def t1(*tokens):
    ops = {"hsbw": [13], "rmoveto": [21], "rlineto": [5], "closepath": [9], "endchar": [14],
           "callsubr": [10], "return": [11], "callothersubr": [12, 16], "pop": [12, 17],
           "setcurrentpoint": [12, 33], "seac": [12, 6], "div": [12, 12], "rrcurveto": [8],
           "hstem": [1], "vstem": [3]}
    return charstring(tokens, ops, 255, 4)


def t2(*tokens):
    ops = {"hstem": [1], "rmoveto": [21], "rlineto": [5], "endchar": [14], "hflex": [12, 34],
           "flex": [12, 35], "hflex1": [12, 36], "flex1": [12, 37], "restart": [12, 38]}
    return charstring(tokens, ops, 28, 2)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    flex = [t1(3, 0, "callothersubr", "pop", "pop", "setcurrentpoint", "return"),
            t1(0, 1, "callothersubr", "return"), t1(0, 2, "callothersubr", "return")]
    seeds = {
        "t1_square": (0, [], t1(0, 500, "hsbw", 10, 10, "rmoveto", 100, 0, "rlineto", 0, 100, "rlineto",
                                "closepath", "endchar")),
        "t1_flex": (0, flex, t1(0, 500, "hsbw", 1, "callsubr", 5, 0, "rmoveto", 2, "callsubr", 5, 5, "rmoveto",
                                2, "callsubr", 5, 0, "rmoveto", 2, "callsubr", 5, 0, "rmoveto", 2, "callsubr",
                                5, 0, "rmoveto", 2, "callsubr", 5, -5, "rmoveto", 2, "callsubr", 5, 0,
                                "rmoveto", 2, "callsubr", 50, 35, 0, 0, "callsubr", "endchar")),
        "t1_seac": (0, [t1(0, 300, "hsbw", 0, 0, "rmoveto", 10, 10, "rlineto", "endchar")],
                    t1(0, 500, "hsbw", 0, 100, 600, 0, 0, "seac")),
        "t1_div": (0, [], t1(0, 500, "hsbw", 40000, 100, "div", 0, "rlineto", "endchar")),
    }
    # Hinted at 15 pixels per em with global analysis and a run image
    # (flags: matrix 6, bit 6, bit 7).
    hinted = 0x18 | 0x40 | 0x80
    bars = []
    for x in (103, 141, 179, 217):
        bars += [x - (0 if x == 103 else x - 38), -300 if x != 103 else 0, "rmoveto", 14, 0, "rlineto", 0, 300,
                 "rlineto", -14, 0, "rlineto", "closepath"]
    stems = [v for x in (103, 141, 179, 217) for v in (x, 14, "vstem")]
    seeds["t1_counters"] = (hinted, [], t1(0, 1000, "hsbw", 0, 1, 103, 14, 24, 14, 24, 14, 38, -14, 10, 13,
                                           "callothersubr", *stems, 0, 20, "hstem", 280, 20, "hstem", *bars,
                                           "endchar"))
    seeds["t1_flex_hinted"] = (hinted, flex, seeds["t1_flex"][2])
    # Hinted directly (bit 4 of the count byte): OtherSubr 6 starts the
    # glyph again with global analysis after its first bar.
    rect = [0, 300, "rmoveto", 500, 0, "rlineto", 0, 100, "rlineto", -500, 0, "rlineto", "closepath"]
    seeds["t1_restart"] = (hinted, [], t1(0, 1000, "hsbw", 300, 100, "hstem", 420, 100, "hstem", *rect, 0, 6,
                                          "callothersubr", 0, 20, "rmoveto", 500, 0, "rlineto", 0, 100,
                                          "rlineto", -500, 0, "rlineto", "closepath", "endchar"), 0x10)
    # Squares meeting at their corners, as a shade glyph draws them: the
    # junction repair at 15 pixels per em.
    squares = []
    for row in range(4):
        for col in range(4):
            if (row + col) % 2 == 0:
                squares += [col * 200 - (0 if not squares else prev[0]), row * 200 - (0 if not squares else prev[1]),
                            "rmoveto", 200, 0, "rlineto", 0, 200, "rlineto", -200, 0, "rlineto", "closepath"]
                prev = (col * 200, row * 200 + 200)  # where the last contour ended
    seeds["t1_junctions"] = (hinted, [], t1(0, 1000, "hsbw", *squares, "endchar"))
    # The Type 2 flex escapes, hinted, and the restart escape.
    seeds["t2_flex_restart"] = (hinted | 1, [], t2(100, 20, 100, "hstem", 0, 100, "rmoveto", 10, 20, -3, 20, 20, 20,
                                                   10, "hflex", 10, 0, 20, -14, 20, 0, 20, 0, 20, 14, 10, 0, 50,
                                                   "flex", 10, 0, 20, -3, 20, 0, 20, 0, 20, 3, 10, "flex1",
                                                   10, 1, 20, -5, 20, 20, 20, 4, 10, "hflex1", "restart",
                                                   0, -20, "rlineto", "endchar"), 0x10)
    for name, seed in seeds.items():
        flags, subrs, cs = seed[:3]
        extra = seed[3] if len(seed) > 3 else 0
        body = bytes([flags, len(subrs) | extra]) + b"".join(bytes([len(s)]) + s for s in subrs) + cs
        with open(os.path.join(out, name), "wb") as f:
            f.write(body)
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        return
    path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
    if not os.path.exists(path):
        return
    top = TTFont(path)["CFF "].cff.topDictIndex[0]
    subrs = []
    local = getattr(top.Private, "Subrs", None)
    for i in range(min(15, len(local) if local is not None else 0)):
        local[i].compile()
        if len(local[i].bytecode) < 256:
            subrs.append(local[i].bytecode)
    names = top.charset[:40]
    for i, name in enumerate(names):
        cs = top.CharStrings[name]
        cs.compile()
        body = bytes([1, len(subrs)]) + b"".join(bytes([len(s)]) + s for s in subrs) + cs.bytecode
        with open(os.path.join(out, "t2_%03d" % i), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
