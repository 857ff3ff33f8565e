"""The command line's print switch: quiltess32.exe /p FILE, started as the
desktop's Print starts it, on the user's PostScript printer (its port is
FILE:, so that Wine writes what is printed to a file named so in the
program's working folder).

The scenario joins the suite through register(), given the scenarios
module (its helpers and its scenario decorator).
"""

import os
import shutil
import subprocess

import xscreen
from session import PROGRAM, WINE, dos_path


def register(suite):

    @suite.scenario
    def print_command_line(s):
        """/p on a file (its name with a space): the Print dialog comes
        without a document window; OK prints the whole document to the
        default printer, then the program closes the document and ends by
        itself, leaving no window. gs reads what was printed: every page,
        the last one too, with their words."""
        pdf = os.path.join(s.work, "to print.pdf")
        shutil.copy(s.paths.file("manual.pdf"), pdf)
        out = os.path.join(s.work, "FILE:")
        s.process = subprocess.Popen([WINE, os.path.join(s.paths.layout, PROGRAM), "/p", dos_path(pdf)], env=s.env,
                                     cwd=s.work, stdin=subprocess.DEVNULL, stdout=s.log, stderr=subprocess.STDOUT)
        d = xscreen.wait(lambda: next((w for w in s.dialogs() if w.title == "Print"), None)
                         or not s.running(), 60)
        s.check_running("before its Print dialog came")
        if not d:
            s.fail("no Print dialog came within a minute")
        if s.main_window() is not None:
            s.fail("a program printing from its command line shows its main window")
        s.settle()
        s.press("Return")
        # Its progress window comes and goes; nothing else is asked.
        if not xscreen.wait(lambda: not s.running(), 120):
            s.fail(f"the program still runs two minutes after printing began, showing "
                   f"{[w.title for w in s.dialogs()] or 'no window'}")
        s.ended = True
        if s.process.returncode != 0:
            s.fail(f"the program ended with exit code {s.process.returncode}")
        if not suite.file_settled(out, 30):
            s.fail(f"nothing was printed to {out}")
        printed = os.path.join(s.work, "printed.ps")
        shutil.copy(out, printed)
        pages = suite.check_printed(s, pdf, printed)
        print(f"printed {pages} pages; the program ended by itself")

    return print_command_line
