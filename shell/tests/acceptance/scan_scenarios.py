"""Scanning: the real program loads sweeper32 from its plug-in folder; its
File > Scan item opens the scan dialog, which starts the acquisition
server tovikhost32 (registered in the session's prefix) over the
acquisition library's stand-in and the test scanner, whose pages are a
real picture at a different width each (so that pdfimages tells the pages
apart and their order)."""

import glob
import os
import re
import subprocess

import xscreen
from session import WINE, Failure, dos_path

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


PICTURE = "/usr/lib/libreoffice/share/gallery/flower.gif"
CREATOR = "Quillon 3.0 Scan Plug-in"
TYPES = {"single page": 1, "double page": 2, "single stack": 4, "double stack": 8}


def build_file(s, *parts):
    path = os.path.join(s.paths.build, *parts)
    if not os.path.exists(path):
        raise Failure(f"{path} is not built")
    return path


def reg_add(s, key, value):
    subprocess.run([WINE, "reg", "add", key, "/ve", "/d", value, "/f"], env=s.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pages_of_widths(s, widths):
    """The picture as grey pages of those widths (raw PGM); a (width,
    height) pair stretches it."""
    if not os.path.exists(PICTURE):
        raise Failure(f"{PICTURE} (LibreOffice's gallery) is missing")
    paths = []
    for w in widths:
        size = f"-xsize {w[0]} -ysize {w[1]}" if isinstance(w, tuple) else f"-width {w}"
        path = os.path.join(s.work, f"page{len(paths)}.pgm")
        subprocess.run(f"giftopnm {PICTURE} 2>/dev/null | ppmtopgm | pamscale {size} > {path}", shell=True,
                       check=True)
        paths.append(path)
    return paths


def prepare(s, kind, widths, simplex=True, band=None, device="A"):
    """The server registered in the prefix, the test scanner's script, the
    device and the document type the scan dialog starts with."""
    host = build_file(s, "acquisition", "server", "tovikhost32.exe")
    gate = build_file(s, "acquisition", "modules", "testgate.dll")
    done = subprocess.run([WINE, host, "/RegServer"], env=s.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60)
    if done.returncode != 0:
        raise Failure(f"tovikhost32 /RegServer failed ({done.returncode})")
    lines = ["device A", "device B", "flavors 7 15 0"] + (["simplex"] if simplex else [])
    lines += [f"band {band}"] if band else []
    lines += ["page " + dos_path(p) for p in pages_of_widths(s, widths)]
    script = os.path.join(s.work, "script.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    s.env["TOVIK_MODULE"] = dos_path(gate)
    s.env["TESTGATE_SCRIPT"] = dos_path(script)
    if device:
        reg_add(s, r"HKCU\Software\Orvane\Quillon\Scan\1.0\Default", device)
    reg_add(s, r"HKCU\Software\Orvane\Quillon\Scan\1.0\Type", str(TYPES[kind]))
    if os.environ.get("QS_SCAN_LOG"):
        # The plug-in's and the server's log in c:\orvane.log.
        # (kept in the session's folder; the prefix's files are links to
        # the template's: win.ini is written anew)
        ini = os.path.join(s.prefix, "drive_c", "windows", "win.ini")
        text = open(ini, "rb").read()
        os.unlink(ini)
        with open(ini, "wb") as f:
            f.write(text + b"\r\n[Orvane]\r\nLog=1\r\nLogLevel=9\r\n")
        log = os.path.join(s.work, "orvane.log")
        open(log, "w").close()
        os.symlink(log, os.path.join(s.prefix, "drive_c", "orvane.log"))


def page_files(s):
    """The scanned page files the stand-in left in the prefix's temporary folders."""
    return glob.glob(os.path.join(s.prefix, "drive_c", "users", "*", "**", "tvk*.pdf"), recursive=True)


def open_scan_dialog(s):
    """File > Scan... by its keys; answers the dialog."""
    s.key("alt+f")
    if not s.popups():
        s.fail("the File menu did not open")
    s.key("n")
    d = s.wait_dialog(30, title="Orvane Quillon Scan")
    if d is None:
        s.fail("File > Scan did not open the scan dialog")
    return d


def prompt(s, answer):
    """Waits for the next-page prompt (titled with the device) and answers
    it: Return (OK), alt+f (Flip) or Escape (Done)."""
    # Titled with the device, as the transfer status is; the taller one.
    d = xscreen.wait(lambda: next((w for w in s.dialogs() if w.title == "A" and w.height > 0.4 * w.width), None), 60)
    if d is None:
        s.fail(f"no next-page prompt came to answer with {answer}")
    s.settle()
    s.key(answer)
    if not xscreen.wait(lambda: all(w.id != d.id for w in s.dialogs()), 15):
        s.fail(f"the next-page prompt stayed after {answer}")


def scanned_document(s, pages, new=True, timeout=60):
    """Waits for the scan to end (its dialogs gone) with the main window
    showing a document (a new one is "Untitled.PDF"); saves it with Save
    As; returns the file."""
    if not xscreen.wait(lambda: not s.dialogs() and s.pages(), timeout):
        s.fail("the scan did not end with a document shown")
    s.settle()
    title = s.main_window().title
    if new and "Untitled.PDF" not in title:
        s.fail(f"the scanned pages went to a window titled {title!r}, not Untitled.PDF")
    out = os.path.join(s.work, "scanned.pdf")
    s.save_as(out)
    checked = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True)
    if checked.returncode != 0:
        s.fail(f"qpdf --check failed: {(checked.stdout + checked.stderr)[-800:]}")
    count = int(re.search(r"Pages: +(\d+)", subprocess.run(["pdfinfo", out], capture_output=True, text=True,
                                                            check=True).stdout).group(1))
    if count != pages:
        s.fail(f"the scanned document has {count} pages, not {pages}")
    return out


def image_widths(pdf):
    """Page number and width of each image pdfimages lists."""
    out = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True, check=True).stdout
    return [(int(f[0]), int(f[3])) for f in (line.split() for line in out.splitlines()[2:]) if len(f) > 3]


def info(pdf, key):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    found = re.search(rf"^{key}: +(.*)$", out, re.M)
    return found.group(1).strip() if found else ""


def expect_images(s, pdf, wanted):
    got = image_widths(pdf)
    if got != wanted:
        s.fail(f"pdfimages lists (page, width) {got}, not {wanted}")


def expect_no_page_files(s):
    left = page_files(s)
    if left:
        s.fail(f"page files stayed: {left}")


def expect_creator(s, pdf):
    for key in ("Creator", "Producer"):
        if info(pdf, key) != CREATOR:
            s.fail(f"{key} is {info(pdf, key)!r}, not {CREATOR!r}")


@scenario
def scan_turned_stack_of_four(s):
    """A double-sided stack on a simplex feeder: fronts 1 and 2, Flip,
    backs 2 and 1; the new "Untitled.PDF" holds them as 1, 4, 2, 3 of the
    scan order."""
    widths = [100, 101, 102, 103]
    prepare(s, "double stack", widths)
    s.start()
    open_scan_dialog(s)
    s.key("Return")
    prompt(s, "Return")
    prompt(s, "alt+f")
    prompt(s, "Return")
    pdf = scanned_document(s, 4)
    expect_creator(s, pdf)
    expect_images(s, pdf, [(1, 100), (2, 103), (3, 101), (4, 102)])
    expect_no_page_files(s)


@scenario
def scan_turned_stack_of_five(s):
    """No scanner chosen yet: Select lists the test scanner's devices and
    takes the first. Then three fronts, Flip, two backs and Done: pages 1,
    5, 2, 4, 3."""
    widths = [100, 101, 102, 103, 104]
    prepare(s, "double stack", widths, device=None)
    s.start()
    open_scan_dialog(s)
    s.key("alt+e")
    if s.wait_dialog(30, title="Select Scanner") is None:
        s.fail("Select did not open the device list")
    s.key("Return")
    if not xscreen.wait(lambda: not any(w.title == "Select Scanner" for w in s.dialogs()), 15):
        s.fail("the device list stayed")
    s.settle()
    s.key("alt+s")
    prompt(s, "Return")
    prompt(s, "Return")
    prompt(s, "alt+f")
    prompt(s, "Return")
    prompt(s, "Escape")
    pdf = scanned_document(s, 5)
    expect_creator(s, pdf)
    expect_images(s, pdf, [(1, 100), (2, 104), (3, 101), (4, 103), (5, 102)])
    expect_no_page_files(s)


@scenario
def scan_into_seven_pages(s):
    """A stack of three scanned into an open document of seven pages (made
    by ghostscript): pages 8 to 10; its own Producer stays."""
    prepare(s, "single stack", [100, 101, 102], simplex=False)
    seven = os.path.join(s.work, "seven.pdf")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", seven, "-c",
                    "1 1 7 { /Helvetica 20 selectfont 72 700 moveto 3 string cvs show showpage } for"], check=True)
    s.start(seven)
    s.answer_alerts()
    open_scan_dialog(s)
    s.key("Return")
    prompt(s, "Escape")
    pdf = scanned_document(s, 10, new=False)
    expect_images(s, pdf, [(8, 100), (9, 101), (10, 102)])
    if info(pdf, "Creator") != CREATOR:
        s.fail(f"Creator is {info(pdf, 'Creator')!r}: the document had none")
    if info(pdf, "Producer") == CREATOR:
        s.fail("the document's own Producer was replaced")
    expect_no_page_files(s)


@scenario
def scan_escape_keeps_pages(s):
    """Esc while the second sheet is being scanned ends the scan: the first
    page becomes the document, the second is not in it."""
    # The second sheet is long: thousands of steps, each asking for Esc.
    prepare(s, "single stack", [100, (200, 12000)], band=1)
    s.start()
    open_scan_dialog(s)
    s.key("Return")
    prompt(s, "Return")
    # The second sheet, a row at a time: Esc held while it goes.
    status = xscreen.wait(lambda: next((w for w in s.dialogs() if w.title == "A"), None), 30)
    if status is None:
        s.fail("no transfer status came for the second sheet")
    s.focus()
    s.xdotool("keydown", "Escape")
    ended = xscreen.wait(lambda: not any(w.title == "A" for w in s.dialogs()), 30)
    s.xdotool("keyup", "Escape")
    if not ended:
        s.fail("the scan went on with Esc held")
    pdf = scanned_document(s, 1)
    expect_creator(s, pdf)
    expect_images(s, pdf, [(1, 100)])
    expect_no_page_files(s)


@scenario
def scan_read_only_document(s):
    """A document whose permissions forbid changes (qpdf's encryption with
    modify=n, opened without a password): File > Scan shows an alert and
    no scan dialog; the server is not asked for."""
    prepare(s, "single page", [100])
    plain, locked = os.path.join(s.work, "plain.pdf"), os.path.join(s.work, "locked.pdf")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", plain, "-c",
                    "/Helvetica 20 selectfont 72 700 moveto (locked) show showpage"], check=True)
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "40", "--modify=n", "--", plain, locked],
                   check=True)
    s.start(locked)
    s.key("alt+f")
    if not s.popups():
        s.fail("the File menu did not open")
    s.key("n")
    d = s.wait_dialog(30)
    if d is None:
        s.fail("File > Scan on a protected document showed nothing")
    if d.title == "Orvane Quillon Scan":
        s.fail("the scan dialog opened on a protected document")
    s.save("permissions")
    s.key("Return")
    if not xscreen.wait(lambda: not s.dialogs(), 15):
        s.fail(f"windows stayed after the alert: {[w.title for w in s.dialogs()]}")
    if xscreen.wait(lambda: any(w.title == "Orvane Quillon Scan" for w in s.dialogs()), 3):
        s.fail("the scan dialog opened after the alert")
    expect_no_page_files(s)


@scenario
def scan_test_window(s):
    """The acquisition server's test window (tovikhost32 /Tester) without
    the viewer: a stack of two from the test scanner through the server and
    the stand-in; Done at the prompt shows the window again with both page
    files kept, each a sound PDF holding its page's picture."""
    host = build_file(s, "acquisition", "server", "tovikhost32.exe")
    prepare(s, "single page", [100, 101], simplex=False)
    reg_add(s, r"HKCU\Software\Orvane\Tovik\Preferences\1.0\DefaultScanner32", "A")
    reg_add(s, r"HKCU\Software\Orvane\Tovik\Preferences\1.0\Type32", str(TYPES["single stack"]))
    reg_add(s, r"HKCU\Software\Orvane\Tovik\Preferences\1.0\Path32", "C:\\")
    log = open(os.path.join(s.work, "tester.log"), "wb")
    tester = subprocess.Popen([WINE, host, "/Tester"], env=s.env, cwd=s.work, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT)
    try:
        def shown(title):
            return next((w for w in s.screen.windows()
                         if not w.popup and w.program.lower() == "tovikhost32.exe" and w.title == title), None)
        window = xscreen.wait(lambda: shown("Tovik"), 60)
        if window is None:
            s.fail("the test window did not come")
        s.settle()
        s.move(window.x + window.width // 2, window.y + 10)
        s.xdotool("key", "--clearmodifiers", "alt+s")
        prompt = xscreen.wait(lambda: (lambda w: w if w and w.height > 0.4 * w.width else None)(shown("A")), 60)
        if prompt is None:
            s.fail("no next-page prompt came")
        s.settle()
        s.move(prompt.x + prompt.width // 2, prompt.y + 10)
        s.xdotool("key", "--clearmodifiers", "Escape")
        files = []

        def done():
            files[:] = page_files(s)
            return len(files) == 2 and shown("Tovik") and not shown("A")
        if not xscreen.wait(done, 60):
            s.fail(f"the test window did not come back with two page files: {files}")
        s.save("test-window-again")
        widths = []
        for f in sorted(files, key=os.path.getmtime):
            checked = subprocess.run(["qpdf", "--check", f], capture_output=True, text=True)
            if checked.returncode != 0:
                s.fail(f"qpdf --check failed on {f}: {(checked.stdout + checked.stderr)[-600:]}")
            widths += [w for _, w in image_widths(f)]
        if sorted(widths) != [100, 101]:
            s.fail(f"the page files hold pictures {widths} wide, not 100 and 101")
        window = shown("Tovik")
        s.move(window.x + window.width // 2, window.y + 10)
        s.xdotool("key", "--clearmodifiers", "Escape")
        if not xscreen.wait(lambda: tester.poll() is not None, 30):
            s.fail("Cancel did not end the test window")
        s.ended = True  # the viewer was never started
    finally:
        if tester.poll() is None:
            tester.kill()
        log.close()
