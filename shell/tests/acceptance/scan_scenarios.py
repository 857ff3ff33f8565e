"""Scanning: the real program loads sweeper32 from its plug-in folder; its
File > Scan item opens the scan dialog, which starts the acquisition
server tovikhost32 (registered in the session's prefix) over the
acquisition library's stand-in and a device module, whose pages are a
real picture at a different width each (so that pdfimages tells the pages
apart and their order).

The first scenarios drive the test scanner (the test device module,
listed by hand for the acquisition library); the later ones the
installed layout as a user has it: tovikhost32 /RegServer run once, the
two installed device modules, and a scanner's software where Windows
keeps it (a TWAIN data source with the source manager, an ISIS driver in
the PIXTRAN folder), as the scanner's maker installs it."""

import glob
import os
import re
import shutil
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


def reg_add(s, key, value, name=None):
    subprocess.run([WINE, "reg", "add", key] + (["/v", name] if name else ["/ve"]) + ["/d", value, "/f"],
                   env=s.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Where the acquisition library keeps its device modules (a full path each).
MODULES_KEY = r"HKLM\SOFTWARE\Orvane\Tovik\Modules"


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
    # The test scanner is the only module the acquisition library knows.
    reg_add(s, MODULES_KEY, dos_path(gate), name="testgate.dll")
    s.env["TESTGATE_SCRIPT"] = dos_path(script)
    if device:
        reg_add(s, r"HKCU\Software\Orvane\Quillon\Scan\1.0\Default", device)
    reg_add(s, r"HKCU\Software\Orvane\Quillon\Scan\1.0\Type", str(TYPES[kind]))
    if os.environ.get("QS_SCAN_LOG"):
        scan_log(s)


def scan_log(s):
    """The plug-in's and the server's log in c:\\orvane.log, kept in the
    session's folder; its path."""
    # (the prefix's files are links to the template's: win.ini is written anew)
    ini = os.path.join(s.prefix, "drive_c", "windows", "win.ini")
    text = open(ini, "rb").read()
    os.unlink(ini)
    with open(ini, "wb") as f:
        f.write(text + b"\r\n[Orvane]\r\nLog=1\r\nLogLevel=9\r\n")
    log = os.path.join(s.work, "orvane.log")
    open(log, "w").close()
    os.symlink(log, os.path.join(s.prefix, "drive_c", "orvane.log"))
    return log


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
    s.check_saved(out, pages, "scanned")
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


# ---- the installed layout, as a user has it ----


def installed(s, name):
    path = os.path.join(s.paths.layout, name)
    if not os.path.exists(path):
        raise Failure(f"the installed layout has no {name}")
    return path


def register_installed(s):
    """What a user runs once after installing: tovikhost32 /RegServer from
    the installed folder."""
    done = subprocess.run([WINE, installed(s, "tovikhost32.exe"), "/RegServer"], env=s.env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if done.returncode != 0:
        raise Failure(f"the installed tovikhost32 /RegServer failed ({done.returncode})")


def place(s, source, *where):
    """Copies a file into the session's prefix (a new file: the prefix's
    files are links to the template's)."""
    path = os.path.join(s.prefix, "drive_c", *where)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.unlink(path)
    shutil.copyfile(source, path)
    return path


def write_new(path, text):
    if os.path.lexists(path):
        os.unlink(path)
    with open(path, "w") as f:
        f.write(text)


def twain_manager(s):
    """The source manager TWAIN_32.DLL in the Windows folder, where the
    TWAIN module looks for it. Wine keeps its own in system32 (and its
    sources in twain_64), so ours takes that place, taken as it stands."""
    place(s, build_file(s, "acquisition", "modules", "TWAIN_32.dll"), "windows", "TWAIN_32.DLL")
    subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\DllOverrides", "/v", "twain_32", "/d", "native", "/f"],
                   env=s.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def twain_source(s, name, product, page):
    """A scanner's TWAIN data source (the scriptable one) in the twain_32
    folder of the Windows folder, delivering the picture of page."""
    source = place(s, build_file(s, "acquisition", "modules", "fakeds.ds"), "windows", "twain_32", name + ".ds")
    write_new(source[:-3] + ".SCR", f"name {product}\npnm {dos_path(page)}\nresolution 100 100\n")


def isis_driver(s, name, scanner, page):
    """A scanner's ISIS driver (the scriptable one) in the PIXTRAN folder
    of the Windows folder, scanning the picture of page."""
    driver = place(s, build_file(s, "acquisition", "modules", "fakepxn.dll"), "windows", "PIXTRAN", name + ".PXN")
    write_new(driver[:-4] + ".SCR",
              f"scanner {scanner}\npnm {dos_path(page)}\nrational 282 100 1\nrational 283 100 1\n")


def select_device(s, key, name):
    """Select... in the scan dialog, the device whose name starts with the
    key's character chosen in the list by that key, Select."""
    s.key("alt+e")
    if s.wait_dialog(30, title="Select Scanner") is None:
        s.fail("Select did not open the device list")
    s.key("shift+Tab", key, "Return")
    if not xscreen.wait(lambda: not any(w.title == "Select Scanner" for w in s.dialogs()), 15):
        s.fail(f"the device list stayed (choosing {name})")
    s.settle()


def scan_once(s, what):
    """Scan in the open scan dialog (a single-sided page); waits until the
    scan's windows are gone and a document is shown."""
    s.key("alt+s")
    if not xscreen.wait(lambda: not s.dialogs() and s.pages(), 60):
        s.fail(f"the scan of {what} did not end with a document shown")
    s.settle()


@scenario
def scan_installed_twain_and_isis(s):
    """The installed program, registered once: three pages through the
    TWAIN module (the source chosen in the device list by its key), the
    first into a new document and two appended, then two more appended
    through the ISIS module. The saved document holds the five pages in
    the order scanned."""
    pages = pages_of_widths(s, [100, 101, 102, 103, 104])
    register_installed(s)
    twain_manager(s)
    twain_source(s, "FLATBED", "Twain Flatbed", pages[0])
    isis_driver(s, "FEEDER", "Isis Feeder", pages[3])
    s.start()
    open_scan_dialog(s)
    select_device(s, "t", "Twain Flatbed")
    scan_once(s, "the first TWAIN page")
    title = s.main_window().title
    if "Untitled.PDF" not in title:
        s.fail(f"the first scanned page went to a window titled {title!r}, not Untitled.PDF")
    for n in (1, 2):
        # The next sheet on the glass: the source's picture of that page.
        twain_source(s, "FLATBED", "Twain Flatbed", pages[n])
        open_scan_dialog(s)
        scan_once(s, f"TWAIN page {n + 1}")
    open_scan_dialog(s)
    # The ISIS module lists its scanners marked with "* ".
    select_device(s, "asterisk", "* Isis Feeder")
    scan_once(s, "the first ISIS page")
    isis_driver(s, "FEEDER", "Isis Feeder", pages[4])
    open_scan_dialog(s)
    scan_once(s, "the second ISIS page")
    pdf = scanned_document(s, 5)
    expect_images(s, pdf, [(1, 100), (2, 101), (3, 102), (4, 103), (5, 104)])
    expect_no_page_files(s)


@scenario
def scan_installed_without_scanner(s):
    """The installed program, registered, on a machine with no scanner's
    software: Select in the scan dialog says that no scanner is available
    (the plug-in's log tells which message it chose) and opens no list."""
    register_installed(s)
    log = scan_log(s)
    s.start()
    d = open_scan_dialog(s)
    s.key("alt+e")
    alert = xscreen.wait(lambda: next((w for w in s.dialogs() if w.id != d.id), None), 60)
    if alert is None:
        s.fail("Select with no scanner showed nothing")
    if alert.title == "Select Scanner":
        s.fail("Select with no scanner opened an empty device list")
    s.settle()
    s.save("no-scanner")
    if "Select no devices" not in open(log, errors="replace").read():
        s.fail("the alert is not the one saying that no scanner is available (the log has no 'Select no devices')")
    s.key("Return")
    if not xscreen.wait(lambda: all(w.id != alert.id for w in s.dialogs()), 15):
        s.fail("the alert stayed after Return")
    if not any(w.title == "Orvane Quillon Scan" for w in s.dialogs()):
        s.fail("the scan dialog did not stay after the alert")


@scenario
def scan_installed_unregistered(s):
    """The installed program before tovikhost32 /RegServer ran: File > Scan
    shows one message (which names the program and the command) and no
    second one about a corrupt registry; no scan dialog opens."""
    installed(s, "tovikhost32.exe")
    s.start()
    s.key("alt+f")
    if not s.popups():
        s.fail("the File menu did not open")
    s.key("n")
    box = s.wait_dialog(30)
    if box is None:
        s.fail("File > Scan with no registered server showed nothing")
    if box.title == "Orvane Quillon Scan":
        s.fail("the scan dialog opened without its server")
    s.save("not-registered")
    s.key("Return")
    if not xscreen.wait(lambda: all(w.id != box.id for w in s.dialogs()), 15):
        s.fail("the message stayed after Return")
    if xscreen.wait(lambda: s.dialogs(), 3):
        s.fail(f"a second message followed: {[w.title for w in s.dialogs()]}")


@scenario
def scan_installed_server_removed(s):
    """The server registered from a folder, then its program deleted (as an
    uninstall that left the registration): File > Scan shows one message
    that names the missing program, and no scan dialog."""
    folder = os.path.join(s.prefix, "drive_c", "moved")
    os.makedirs(folder)
    host = os.path.join(folder, "tovikhost32.exe")
    shutil.copyfile(installed(s, "tovikhost32.exe"), host)
    done = subprocess.run([WINE, host, "/RegServer"], env=s.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60)
    if done.returncode != 0:
        raise Failure(f"tovikhost32 /RegServer failed ({done.returncode})")
    os.unlink(host)
    log = scan_log(s)
    s.start()
    s.key("alt+f")
    if not s.popups():
        s.fail("the File menu did not open")
    s.key("n")
    box = s.wait_dialog(30)
    if box is None:
        s.fail("File > Scan with the server's program gone showed nothing")
    if box.title == "Orvane Quillon Scan":
        s.fail("the scan dialog opened without its server")
    s.save("server-removed")
    if "StartServer CoCreateInstance failure" not in open(log, errors="replace").read():
        s.fail("the message is not the one for a server that did not start (the log says otherwise)")
    s.key("Return")
    if not xscreen.wait(lambda: all(w.id != box.id for w in s.dialogs()), 15):
        s.fail("the message stayed after Return")
    if xscreen.wait(lambda: s.dialogs(), 3):
        s.fail(f"a second message followed: {[w.title for w in s.dialogs()]}")
