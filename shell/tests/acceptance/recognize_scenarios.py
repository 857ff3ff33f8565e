"""Page recognition: the real program loads scribant32 (and pagecraft32)
from its plug-in folder; Document > Recognize Pages... sends an image-only
page to the recognition server, here our stand-in (registered in the
session's prefix), and puts the server's page in its place."""

import glob
import os
import shutil
import subprocess

import xscreen
from session import WINE, Failure

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


PICTURE = "/usr/lib/libreoffice/share/gallery/flower.gif"
LINE = "Stand-in line"


def server(s, line):
    """The stand-in copied into the session's folder, registered for
    "QuilScribant.Server", with the line it draws on its pages."""
    built = os.path.join(s.paths.build, "plugins", "scribant", "standins", "scbserver.exe")
    if not os.path.exists(built):
        raise Failure(f"{built} is not built")
    exe = os.path.join(s.work, "scbserver.exe")
    shutil.copy(built, exe)
    with open(os.path.join(s.work, "scbserver.ini"), "w") as f:
        f.write(f"[Test]\r\nLine={line}\r\n")
    done = subprocess.run([WINE, exe, "/RegServer"], env=s.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60)
    if done.returncode != 0:
        raise Failure(f"scbserver /RegServer failed ({done.returncode})")


def document(s):
    """Three pages: text pages of ghostscript around an image-only page
    that img2pdf made of a real picture at 300 dpi."""
    if not os.path.exists(PICTURE):
        raise Failure(f"{PICTURE} (LibreOffice's gallery) is missing")
    grey = os.path.join(s.work, "picture.pgm")
    subprocess.run(f"giftopnm {PICTURE} 2>/dev/null | ppmtopgm | pamscale -xsize 600 -ysize 450 > {grey}",
                   shell=True, check=True)
    scan = os.path.join(s.work, "scan.pdf")
    subprocess.run(["img2pdf", "--imgsize", "2inx1.5in", grey, "-o", scan], check=True)
    text = os.path.join(s.work, "text.pdf")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", text, "-c",
                    "/Helvetica 20 selectfont 72 700 moveto (First page) show showpage "
                    "/Helvetica 20 selectfont 72 700 moveto (Third page) show showpage"], check=True)
    doc = os.path.join(s.work, "pages.pdf")
    subprocess.run(["qpdf", "--empty", "--pages", text, "1", scan, "1", text, "2", "--", doc], check=True)
    return doc


def page_text(pdf, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"], capture_output=True,
                          text=True, check=True).stdout.strip()


def work_files(s):
    """What the plug-in left in the prefix's temporary folders."""
    return glob.glob(os.path.join(s.prefix, "drive_c", "users", "*", "**", "skr*"), recursive=True)


@scenario
def recognize_image_only_page(s):
    """Document > Recognize Pages..., "Specified Range(s)" 2: the
    image-only page 2 is replaced by the stand-in's page (its line shows in
    pdftotext); the saved file is sound and pages 1 and 3 are as they
    were; no work file is left."""
    server(s, LINE)
    doc = document(s)
    before = [page_text(doc, p) for p in (1, 2, 3)]
    if before[1]:
        s.fail(f"img2pdf's page has text: {before[1]!r}")
    s.start(doc)
    s.key("alt+d")
    if not s.popups():
        s.fail("the Document menu did not open")
    s.key("z")
    d = s.wait_dialog(30, title="Quillon Scribant Plug-in")
    if d is None:
        s.fail("Recognize Pages... did not open the page-range dialog")
    s.settle()
    # "All Pages" has the focus: Down twice ticks "Specified Range(s):",
    # Tab goes to its field.
    s.key("Down")
    s.key("Down")
    s.key("Tab")
    s.type("2")
    s.key("Return")
    if not xscreen.wait(lambda: not s.dialogs(), 120):
        shown = [w.title for w in s.dialogs()]
        s.fail(f"the recognition did not end (windows: {shown})")
    s.settle()
    s.check_running("after the recognition")
    out = os.path.join(s.work, "recognized.pdf")
    s.save_as(out)
    checked = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True)
    if checked.returncode != 0:
        s.fail(f"qpdf --check failed: {(checked.stdout + checked.stderr)[-800:]}")
    after = [page_text(out, p) for p in (1, 2, 3)]
    if after[1] != LINE:
        s.fail(f"page 2 reads {after[1]!r}, not the stand-in's line {LINE!r}")
    if after[0] != before[0] or after[2] != before[2]:
        s.fail(f"the other pages changed: {before} -> {after}")
    left = work_files(s)
    if left:
        s.fail(f"work files stayed: {left}")
