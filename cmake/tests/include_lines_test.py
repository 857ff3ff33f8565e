#!/usr/bin/env python3
"""The include-line check of check_include_lines.py on a small tree: what it
lets pass and every way of crossing a library's private line it refuses."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import check_include_lines as check  # noqa: E402

FILES = {
    # low: a library with a private family folder and public headers.
    'low/include/low.h': '#include "low_priv.h"\n',  # public may include its own private
    'low/core/low_priv.h': '',
    'low/a.cpp': '#include "low.h"\n#include "core/low_priv.h"\n#include <vector>\n#include "generated.h"\n',
    'low/tests/kit/low_kit.h': '#include "low_priv.h"\n',
    # high links low; its inner library high/inner links high.
    'high/include/high.h': '',
    'high/high_priv.h': '',
    'high/b.cpp': ('#include "high_priv.h"\n#include "low.h"\n'
                   '#include "low_priv.h"\n'           # refused: low's private header
                   '  #  include "core/low_priv.h"\n'  # refused: by its folder
                   '#include "../low/core/low_priv.h"\n'  # refused: by climbing
                   '#include "inner_priv.h"\n'         # refused: the inner library's private header
                   '#include "low_kit.h"\n'),          # refused: a test kit in product code
    'high/tests/t.cpp': '#include "high_priv.h"\n#include "low_kit.h"\n#include "inner.h"\n',
    'high/inner/include/inner.h': '',
    'high/inner/inner_priv.h': '',
    'high/inner/c.cpp': '#include "inner_priv.h"\n#include "high.h"\n#include "high_priv.h"\n',
}
TABLE = '''library low
library high
library high/inner
allow low product
allow low tests low/include;low/tests/kit
allow high product low/include
allow high tests low/include;low/tests/kit;high/include;high/inner/include
allow high/inner product high/include;low/include
allow high/inner tests high/include;low/include
'''
WANT = {
    ('high/b.cpp', 'low_priv.h'),
    ('high/b.cpp', 'core/low_priv.h'),
    ('high/b.cpp', '../low/core/low_priv.h'),
    ('high/b.cpp', 'inner_priv.h'),
    ('high/b.cpp', 'low_kit.h'),
    ('high/inner/c.cpp', 'high_priv.h'),
}


def main():
    with tempfile.TemporaryDirectory() as root:
        for name, text in FILES.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        with open(os.path.join(root, 'table'), 'w') as f:
            f.write(TABLE)
        libraries, allow = check.read_table(os.path.join(root, 'table'))
        found = check.faults(root, libraries, allow)
    got = set()
    for line in found:
        rel, rest = line.split(': ', 1)
        got.add((rel, rest.split('"')[1]))
    if got != WANT:
        print('include lines: found\n  ' + '\n  '.join(sorted(found)))
        print('missing: %s\nextra: %s' % (sorted(WANT - got), sorted(got - WANT)))
        return 1
    print('include line check: all cases pass')
    return 0


if __name__ == '__main__':
    sys.exit(main())
