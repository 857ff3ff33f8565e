"""The real program, started from its installed folder under Wine on a
screen of its own, and a user at its keyboard and mouse.

Each session has its own Xvfb and its own Wine prefix (a hard-linked copy
of one made once), so that sessions run side by side and a program never
hands its command line to another one over DDE. Input goes through the X
server (xdotool), which Wine turns into Windows input, as a user's would.
"""

import glob
import os
import re
import shutil
import subprocess
import time

from PIL import ImageChops

import judge
import xscreen

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
PROGRAM = "quiltess32.exe"
SCREEN = (1600, 1200)


class Failure(Exception):
    """A scenario's check that did not hold."""


class Paths:
    """Where the installed program, the files, the prefix made once and the
    sessions' folders are, under the Windows build's folder."""

    def __init__(self, build):
        self.build = os.path.abspath(build)
        base = os.path.join(self.build, "acceptance")
        self.layout = os.path.join(base, "layout")
        self.files = os.path.join(base, "files")
        self.template = os.path.join(base, "wineprefix")
        self.runs = os.path.join(base, "runs")
        # Failed scenarios' pictures go where scripts/test keeps its logs
        # when it runs, else beside the sessions.
        logs = os.path.join(os.path.dirname(self.build), "logs")
        self.shots = os.path.join(logs, "acceptance") if os.path.isdir(logs) else os.path.join(base, "shots")

    def file(self, name):
        return os.path.join(self.files, name)


def dos_path(path):
    """The program's name for a path of this machine (drive Z: is its root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(prefix, display=None):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d")
    env.pop("FONTCONFIG_FILE", None)
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def make_template(prefix, printer=None):
    """Makes the Wine prefix that sessions copy (once; nothing when made),
    with a printer when printer names the program that installs it."""
    ready = os.path.join(prefix, ".qs-ready")
    made_by = os.stat(printer) if printer else None
    stamp = (f"wine desktop {SCREEN[0]}x{SCREEN[1]}, printer "
             f"{(made_by.st_size, made_by.st_mtime_ns) if made_by else None}\n")
    if os.path.exists(ready) and open(ready).read() == stamp:
        return
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    env = wine_env(prefix)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    subprocess.run([WINE, "wineboot", "-i"], env=env, **quiet)
    # Programs show in Wine's own desktop, the screen's size: Wine then
    # frames and activates windows itself, as Windows does.
    subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default", "/f"],
                   env=env, **quiet)
    subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default", "/d",
                    f"{SCREEN[0]}x{SCREEN[1]}", "/f"], env=env, **quiet)
    if printer:
        # Ghostscript's PostScript printer description serves the driver.
        ppd = sorted(glob.glob("/usr/share/ghostscript/*/lib/ghostpdf.ppd"))
        if not ppd:
            raise RuntimeError("no ghostpdf.ppd in Ghostscript's folder")
        made = subprocess.run([WINE, printer, dos_path(ppd[-1])], env=env, capture_output=True, text=True)
        if made.returncode != 0:
            raise RuntimeError(f"no printer in the prefix: {made.stdout}{made.stderr}")
    subprocess.run([WINESERVER, "-w"], env=env, check=False)
    with open(ready, "w") as out:
        out.write(stamp)


def file_settled(path, timeout=30):
    """Waits until a file exists and its size stays the same a moment."""
    last = [None]

    def done():
        size = os.path.getsize(path) if os.path.exists(path) else None
        same = size is not None and size == last[0]
        last[0] = size
        return same
    return xscreen.wait(done, timeout, interval=0.5)


class Session:
    """One run of the program on a screen of its own."""

    def __init__(self, paths, name):
        self.paths, self.name = paths, name
        self.work = os.path.join(paths.runs, name)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.log = open(os.path.join(self.work, "program.log"), "wb")
        # The prefix: hard links to the one made once; the registry files,
        # which Wine rewrites, are copies.
        self.prefix = os.path.join(self.work, "wineprefix")
        subprocess.run(["cp", "-al", paths.template, self.prefix], check=True)
        for f in os.listdir(paths.template):
            if f.endswith(".reg"):
                os.unlink(os.path.join(self.prefix, f))
                shutil.copy(os.path.join(paths.template, f), os.path.join(self.prefix, f))
        self.screen = xscreen.Screen(*SCREEN, log=self.log)
        self.env = wine_env(self.prefix, self.screen.display)
        self.process = None
        self.ended = False  # the scenario ended the program itself
        self.alerts_seen = []
        self.shots = 0

    # ---- the program ----

    def start(self, document=None, wait_page=True, settle=True):
        """Starts the program from its installed folder, on a document when
        one is named, and waits until its window has settled (or, unless
        settle, until the page shows)."""
        command = [WINE, os.path.join(self.paths.layout, PROGRAM)]
        if document:
            command.append(dos_path(document))
        self.process = subprocess.Popen(command, env=self.env, cwd=self.work, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        if not xscreen.wait(lambda: self.main_window() or not self.running(), 60):
            raise Failure("the program showed no window within a minute")
        self.check_running("while starting")
        # The splash window (titled as the about box) closes by itself.
        if not xscreen.wait(lambda: not any(d.title == "About" for d in self.dialogs()), 30):
            raise Failure("the splash window stayed for half a minute")
        if document and wait_page:
            # The document's window and its page are drawn a moment later.
            xscreen.wait(lambda: self.pages() or self.dialogs() or not self.running(), 30)
        if settle:
            self.settle()

    def remove_printer(self):
        """Takes the prefix's printer away before the program starts, as on a
        machine where none is installed: its spooler entry, its device
        lines and the default."""
        if self.process is not None:
            raise Failure("the printer is taken away before the program starts")
        nt = "HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion"
        for key, value in (("HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\File Printer", None),
                           (nt + "\\Devices", "File Printer"), (nt + "\\PrinterPorts", "File Printer"),
                           (nt + "\\Windows", "device")):
            command = [WINE, "reg", "delete", key] + (["/v", value] if value else []) + ["/f"]
            subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60, check=False)
        listed = subprocess.run([WINE, "reg", "query", nt + "\\Windows", "/v", "device"], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if listed.returncode == 0:
            raise Failure("the prefix still names a default printer")

    def running(self):
        return self.process is not None and self.process.poll() is None

    def check_running(self, when):
        if not self.running():
            code = self.process.returncode if self.process else None
            self.log.flush()
            tail = open(self.log.name, "rb").read()[-3000:].decode("latin-1")
            raise Failure(f"the program ended {when} (exit code {code}); its last output:\n{tail}")

    def main_window(self):
        """The program's main window: the largest of its framed windows."""
        mine = [w for w in self.screen.windows() if not w.popup and w.program.lower() == PROGRAM]
        mine = [w for w in mine if w.title.startswith("Quillon")]
        return max(mine, key=lambda w: w.width * w.height, default=None)

    def dialogs(self):
        """The program's other framed windows: alerts and dialogs."""
        main = self.main_window()
        return [w for w in self.screen.windows()
                if not w.popup and w.program.lower() == PROGRAM and (main is None or w.id != main.id)]

    def popups(self):
        """Shown menus and other windows without a frame."""
        return [w for w in self.screen.windows() if w.popup and w.program.lower() == PROGRAM]

    def settle(self, timeout=20, quiet=0.6):
        """Waits until the screen has not changed for a moment (a blinking
        caret, a change a few pixels wide, does not count)."""
        end = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < end:
            picture = self.screen.shot()
            changed = last is None
            if last is not None:
                box = ImageChops.difference(last, picture).getbbox()
                changed = box is not None and box[2] - box[0] > 3
            if changed:
                last, since = picture, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        """Ends the program and the screen; removes the prefix copy."""
        if self.running():
            xscreen.end_process(self.process)
        subprocess.run([WINESERVER, "-k"], env=self.env, check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.screen.close()
        self.log.close()
        shutil.rmtree(self.prefix, ignore_errors=True)

    # ---- input ----

    def xdotool(self, *args):
        self.screen.run("xdotool", *[str(a) for a in args])

    def focus(self):
        """Keys go to the window under the pointer (the screen has no window
        manager; Wine's desktop passes them to the active window): puts
        the pointer on the uppermost dialog, or on the main window where
        nothing follows it."""
        dialogs = self.dialogs()
        target = dialogs[-1] if dialogs else self.main_window()
        if target is None:
            raise Failure("the program has no window")
        out = self.screen.run("xdotool", "getmouselocation", "--shell").stdout.decode()
        at = dict(line.split("=", 1) for line in out.split())
        x, y = int(at["X"]), int(at["Y"])
        spot = ((target.x + target.width // 2, target.y + 10) if dialogs else
                (target.x + target.width - 6, target.y + target.height - 6))
        if not (target.x <= x < target.x + target.width and target.y <= y < target.y + target.height):
            self.move(*spot)

    def key(self, *keys, quiet=0.6):
        """Presses keys one after another (xdotool names: F10, Down, ctrl+f,
        Return), waiting after each until the screen settles."""
        self.focus()
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            self.settle(quiet=quiet)
        self.check_running(f"after the keys {' '.join(keys)}")

    def press(self, key):
        """Presses a key and returns at once (the caller waits for its effect)."""
        self.focus()
        self.xdotool("key", "--clearmodifiers", key)

    def type(self, text):
        self.focus()
        self.xdotool("type", "--delay", "40", text)
        self.settle()

    def click(self, x, y, button=1, repeat=1, settle=True):
        self.xdotool("mousemove", "--sync", x, y)
        for _ in range(repeat):
            self.xdotool("click", button)
            if settle:
                self.settle()
        self.check_running(f"after a click at {x},{y}")

    def drag(self, x0, y0, x1, y1):
        self.xdotool("mousemove", "--sync", x0, y0)
        self.xdotool("mousedown", 1)
        steps = 10
        for i in range(1, steps + 1):
            self.xdotool("mousemove", "--sync", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)
        self.xdotool("mouseup", 1)
        self.settle()
        self.check_running("after a drag")

    def move(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)

    def wheel(self, x, y, notches):
        """Turns the wheel over x, y: positive notches towards the user (down)."""
        self.move(x, y)
        button = 5 if notches > 0 else 4
        for _ in range(abs(notches)):
            self.xdotool("click", button)
        self.settle()
        self.check_running("after turning the wheel")

    def clipboard(self):
        out = self.screen.run("xclip", "-o", "-selection", "clipboard", check=False)
        return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else ""

    # ---- alerts ----

    def wait_dialog(self, timeout=20, title=None):
        """Waits for an alert or dialog; returns it (None when none came)."""
        def found():
            for d in self.dialogs():
                if title is None or title in d.title:
                    return d
            self.check_running("while a dialog was awaited")
            return None
        d = xscreen.wait(found, timeout)
        if d:
            self.settle()
        return d

    def answer_alerts(self, key="Return", limit=10):
        """Answers every alert on the screen as a user who reads it and
        presses Enter (its default button) does; keeps a picture of each."""
        answered = 0
        while answered < limit:
            shown = self.dialogs()
            if not shown:
                return answered
            d = shown[-1]
            # A progress window ("Please wait...") goes by itself; an alert
            # stays until it is answered.
            if xscreen.wait(lambda: all(w.id != d.id for w in self.dialogs()), 3):
                self.settle()
                continue
            self.save(f"alert-{len(self.alerts_seen) + 1}")
            self.alerts_seen.append(d.title)
            self.key(key)
            xscreen.wait(lambda: all(w.id != d.id for w in self.dialogs()), 10)
            answered += 1
        raise Failure(f"alerts keep coming: {self.alerts_seen}")

    # ---- what the screen shows ----

    def save_as(self, out):
        """File > Save As by its keys to out; waits until the file is written."""
        self.key("ctrl+shift+s")
        if self.wait_dialog(20) is None:
            self.fail("no Save As dialog came")
        self.type(dos_path(out))
        self.key("Return")
        self.answer_alerts()
        if not file_settled(out):
            self.fail(f"no file was written at {out}")

    def check_saved(self, out, pages, what):
        """Fails unless the saved file passes qpdf --check and holds pages
        pages; what names the document in the failure ("imported")."""
        checked = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True)
        if checked.returncode != 0:
            self.fail(f"qpdf --check failed: {(checked.stdout + checked.stderr)[-800:]}")
        info = subprocess.run(["pdfinfo", out], capture_output=True, text=True, check=True).stdout
        count = int(re.search(r"Pages: +(\d+)", info).group(1))
        if count != pages:
            self.fail(f"the {what} document has {count} pages, not {pages}")

    def shot(self):
        return self.screen.shot()

    def save(self, label, picture=None):
        """Keeps a picture of the screen in the session's folder; returns its path."""
        self.shots += 1
        path = os.path.join(self.work, f"{self.shots:02d}-{label}.png")
        (picture or self.shot()).save(path)
        return path

    def pages(self, picture=None):
        """The pages the page view shows: (view box, [judge.Page])."""
        main = self.main_window()
        if main is None:
            return None
        view, pages = judge.view_and_pages(picture or self.shot(), main.box)
        return (view, pages) if pages else None

    def fail(self, message, picture=None, extra=()):
        """Fails the scenario with its screen kept where the logs are."""
        os.makedirs(self.paths.shots, exist_ok=True)
        path = os.path.join(self.paths.shots, f"{self.name}.png")
        (picture or self.shot()).save(path)
        lines = [message, f"screen: {path}"]
        for label, p in extra:
            lines.append(f"{label}: {p}")
        if self.alerts_seen:
            lines.append(f"alerts answered on the way: {self.alerts_seen}")
        raise Failure("\n".join(lines))
