#!/usr/bin/env python3
"""The include line of every library: a source file includes only headers
of its own library's folder and the public folders (include/, test kits in
tests/) of the libraries it links.

    check_include_lines.py ROOT TABLE

TABLE is written by the build (QSIncludeLines.cmake), one line each:
    library FOLDER
    allow FOLDER product|tests DIR;DIR;...
FOLDER and DIR relative to ROOT. Files in a library's tests/ and fuzz/ use
its "tests" row (what its test programs link), the others its "product"
row. A library folder inside another is a library of its own. Includes are
judged by name, as the compiler finds them: beside the file first, else any
header of the tree whose path ends with the name; one that matches no
header of the tree (system and generated headers) is not judged.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
SOURCES = ('.c', '.cpp', '.h', '.inc', '.def')


def read_table(path):
    libraries, allow = [], {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == 'library':
                libraries.append(parts[1].strip('/'))
            elif parts[0] == 'allow':
                dirs = [d.strip('/') for d in (parts[3] if len(parts) > 3 else '').split(';') if d]
                allow[(parts[1].strip('/'), parts[2])] = dirs
    return libraries, allow


def inside(path, folder):
    return folder == '' or path == folder or path.startswith(folder + '/')


def owner(path, libraries):
    """The deepest library folder holding path, or None."""
    best = None
    for lib in libraries:
        if inside(path, lib) and (best is None or len(lib) > len(best)):
            best = lib
    return best


def faults(root, libraries, allow):
    files = []
    for lib in libraries:
        for base, dirs, names in os.walk(os.path.join(root, lib)):
            dirs[:] = [d for d in dirs if not d.startswith('.')]
            for n in names:
                rel = os.path.relpath(os.path.join(base, n), root).replace(os.sep, '/')
                if owner(rel, libraries) == lib:
                    files.append(rel)
    headers = [f for f in files if f.endswith(('.h', '.inc', '.def'))]
    found = []
    for rel in sorted(files):
        if not rel.endswith(SOURCES):
            continue
        lib = owner(rel, libraries)
        inner = rel[len(lib) + 1:] if lib else rel
        kind = 'tests' if inner.split('/')[0] in ('tests', 'fuzz') else 'product'
        public = allow.get((lib, kind), [])

        def allowed(target):
            if owner(target, libraries) == lib:
                return True
            return any(inside(target, d) for d in public)

        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            beside = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, '/')
            if os.path.isfile(os.path.join(root, beside)) and not beside.startswith('..'):
                targets = [beside]
            else:
                targets = [h for h in headers if h == name or h.endswith('/' + name)]
            if targets and not any(allowed(t) for t in targets):
                found.append('%s: "%s" is %s, outside %s/ and the public folders of what it links' %
                             (rel, name, targets[0], lib))
    return found


def main():
    root, table = sys.argv[1], sys.argv[2]
    libraries, allow = read_table(table)
    found = faults(root, libraries, allow)
    for line in found:
        print(line)
    if found:
        print('%d include(s) cross a library\'s private line: make the header public (the library\'s '
              'include/) or move what is shared' % len(found))
        return 1
    print('include lines: every include stays inside its library or public headers of what it links')
    return 0


if __name__ == '__main__':
    sys.exit(main())
