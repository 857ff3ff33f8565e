#!/usr/bin/env python3
"""Seeds of the cache fuzz target: two budget bytes, then operations of
three bytes each (see cache_fuzz.cpp), drawn from fixed random streams so
that the seeds are the same on every machine. Usage: cache_seeds.py OUTDIR"""
import os
import random
import sys


def stream(seed, budget, charstrings, ops, weights):
    r = random.Random(seed)
    out = bytearray([budget, charstrings])
    for _ in range(ops):
        op = r.choices(range(12), weights)[0]
        out += bytes([op, r.randrange(256), r.randrange(256)])
    return bytes(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    even = [1] * 12
    glyphs = [3, 1, 12, 1, 1, 1, 1, 1, 1, 1, 1, 1]
    fonts = [1, 1, 1, 2, 2, 6, 4, 2, 1, 3, 1, 1]
    seeds = {
        "even_small": stream(1, 0, 3, 400, even),
        "glyphs_tight": stream(2, 2, 1, 900, glyphs),
        "glyphs_roomy": stream(3, 150, 200, 900, glyphs),
        "fonts_and_purges": stream(4, 10, 20, 600, fonts),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
