#!/usr/bin/env python3
"""Writes starting inputs for the content fuzz target into the given folder."""
import os
import sys

SEEDS = [
    b"q 1 0 0 1 10 20 cm 0 0 m 100 100 l 50 0 l h S Q",
    b"BT /F1 12 Tf 72 700 Td (Hello) Tj [(A) -120 (B)] TJ 1 2 (x) \" ET",
    b"0.5 g 1 0 0 RG 0 0 0 1 k [3 1] 0 d 2 w 4 M 1 j 2 J 0.5 i 0 0 10 10 re W n",
    b"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI /Im1 Do /P1 scn /CS0 cs 0.1 0.2 sc",
    b"/Span << /MCID 0 >> BDC BX foo EX EMC 1 2 3 4 5 6 rg 0 0 m 1 2 3 4 5 6 c 1 1 2 2 v 3 3 4 4 y b*",
    b"BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0a0b0c> EI 10 Tr -1 Tr (s) PS ] [ ] 0 d",
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i, s in enumerate(SEEDS):
        with open(os.path.join(out, "seed%02d" % i), "wb") as f:
            f.write(s)


if __name__ == "__main__":
    main()
