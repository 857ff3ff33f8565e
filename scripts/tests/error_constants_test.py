#!/usr/bin/env python3
"""scripts/check-error-constants on small sources: each way of writing a
bare code is found, named codes, comments, strings and numbers that only
look like codes are not; and on a small tree the check fails and names the
file and line."""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
script = os.path.join(root, "scripts", "check-error-constants")
loader = importlib.machinery.SourceFileLoader("check_error_constants", script)
spec = importlib.util.spec_from_loader(loader.name, loader)
check = importlib.util.module_from_spec(spec)
loader.exec_module(check)

FOUND = [
    "if (!p) QSRaiseNoReturn(0x40000003);",
    "QSRaise(2);",
    "QSRaiseIfError( (QSErrorCode)0x2007001A );",
    "QSRaise(QSErrorMake(4, 6, 9));",
    "constexpr QSErrorCode kErrModal = 0x40060005;",
    "constexpr QSErrorCode kA = QSErrBadParm, kB = 1;",
    "constexpr QSInt32 kStartDocFailed = 0x20010002;",
    "if (err == 0x400A0013) err = 0;",
    "return 0x40060004u;",
]
CLEAN = [
    "if (!p) QSRaiseNoReturn(QSErrBadParm);",
    "QSErrorCode err = 0;",
    "// raises 0x40000003 for a null record",
    "/* 0x40000003 */ QSRaise(code);",
    'Print("0x40000003");',
    "constexpr FSFrac FSFracOne = 0x40000000;",
    "#define QSErrPlatformBase ((QSErrorCode)0x400d0000)",
    "if (x < 0x7FFFFFFF) n = 0x12345678;",
    "QSRaise(kDamaged);",
]

failures = []
for line in FOUND:
    if [n for n, _ in check.problems_in("int f() {\n" + line + "\n}\n")] != [2]:
        failures.append("not found on line 2: " + line)
for line in CLEAN:
    if check.problems_in(line + "\n"):
        failures.append("flagged: " + line)

with tempfile.TemporaryDirectory() as tree:
    for folder, text in (("lib", "void f() {\n  QSRaiseNoReturn(0x40000007);\n}\n"),
                         (os.path.join("lib", "tests"), "void g() { QSRaise(2); }\n")):
        os.makedirs(os.path.join(tree, folder), exist_ok=True)
        with open(os.path.join(tree, folder, "a.cpp"), "w") as f:
            f.write(text)
    run = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    if run.returncode != 1 or "lib/a.cpp:2:" not in run.stdout or "tests" in run.stdout:
        failures.append("on a tree: exit %d, said %r" % (run.returncode, run.stdout))

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
