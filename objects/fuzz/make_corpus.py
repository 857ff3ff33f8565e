#!/usr/bin/env python3
"""Writes the seed corpus of the parser fuzz target: small files that reach
the tokenizer's and the parser's paths (strings, names, numbers, nesting,
references, streams after each line end, entry sections, inline images)."""
import os
import sys


def pdf(objects, size=None, bad_lines=()):
    """A file with the given object bodies, an entry section and a tail."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for num, body in objects:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    count = size or (max(offsets) + 1 if offsets else 1)
    xref = len(out)
    out += b"xref\n0 %d\n" % count
    for n in range(count):
        if n in bad_lines:
            out += b"%09d 00000 n\r\n" % offsets.get(n, 0)
        elif n in offsets:
            out += b"%010d 00000 n\r\n" % offsets[n]
        else:
            out += b"0000000000 65535 f\r\n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    return bytes(out)


def seeds():
    yield "dict", pdf([(1, b"<< /Type /Catalog /Pages 2 0 R >>"), (2, b"<< /Kids [3 0 R] /Count 1 >>"),
                       (3, b"<< /MediaBox [0 0 612 792] /Rotate -90 /UserUnit 1.5 >>")])
    yield "strings", pdf([(1, b"[(a(b)c) (\\101\\0053) (line\r\nend) (esc\\)\\\\\\n) <41 42 4> <> ()]")])
    yield "names", pdf([(1, b"<< /A#42 /x /Sp#20ace /#4x 1 /E 2 >>")])
    yield "numbers", pdf([(1, b"[007 -.5 +3 - 2147483647 99999999999 40000.5 1.2.3 1e5 0.00001]")])
    yield "refs", pdf([(1, b"[2 0 R 900 0 R 8388607 0 R 1 2 3 F]"), (2, b"42")], size=3)
    yield "nested", pdf([(1, b"[[[[<< /A [1 [2 [3]]] /B << /C << >> >> >>]]]]")])
    for name, eol in (("crlf", b"\r\n"), ("lf", b"\n"), ("cr", b"\r")):
        yield "stream_" + name, pdf([(1, b"<< /Length 5 >>\nstream" + eol + b"hello\nendstream"),
                                      (2, b"<< /Length 3 0 R >>stream\nxyz\nendstream"), (3, b"3")])
    yield "stream_badlen", b"\x01\x01" + pdf([(1, b"<< /Length 99 >>\nstream\nabc\nendstreamx\nendstream")])[2:]
    yield "bad_lines", pdf([(1, b"1"), (2, b"2")], bad_lines=(2,))
    yield "inline", b"/W 4 /H 2 /CS /G /BPC 8 /F [/AHx] ID \x01\x02 EI"
    yield "comment", b"%comment\n12 %%EOF\n"
    yield "scalars", pdf([(1, b"true"), (2, b"false"), (3, b"null"), (4, b"/Name"), (5, b"3.25")])
    yield "external", pdf([(1, b"<< /Length 0 /F (../x.bin) >>\nstream\n\nendstream")])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
