#!/usr/bin/env python3
"""Link launcher of the Windows cross build: runs the link that the
mingw-w64 compiler driver plans, with lld in place of the GNU linker the
driver is built to use (same arguments; lld links our large debug programs
in a second where the GNU linker takes tens). Without lld, or when the
driver's plan cannot be read, the command runs as given."""
import os
import shlex
import shutil
import subprocess
import sys


def linker_plan(command):
    """The linker's argument list the driver would run, or None."""
    plan = subprocess.run(command + ["-###"], capture_output=True, text=True)
    if plan.returncode != 0:
        return None
    for line in plan.stderr.splitlines():
        if not line.startswith(" "):
            continue
        try:
            args = shlex.split(line)
        except ValueError:
            return None
        if args and os.path.basename(args[0]) in ("collect2", "ld"):
            return args
    return None


def main():
    command = sys.argv[1:]
    lld = shutil.which("ld.lld") or shutil.which("ld.lld-14")
    args = linker_plan(command) if lld else None
    if args is None:
        os.execvp(command[0], command)
    sys.exit(subprocess.run([lld] + args[1:]).returncode)


main()
