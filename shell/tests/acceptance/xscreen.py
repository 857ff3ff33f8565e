"""A virtual screen (Xvfb) and what is on it, read through Xlib.

The program runs in Wine's own desktop window (Wine then places, frames
and activates windows as Windows does, with no window manager). Xvfb keeps
the pixels of some windows (the menus Wine shows) out of the root
window's image, so a picture of the screen is made the way a compositor
makes it: the root window, then every shown window's own pixels, bottom
to top.
"""

import ctypes
import ctypes.util
import os
import subprocess
import time

from PIL import Image

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_void_p), ("res_class", ctypes.c_void_p)]


_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                          ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                          ctypes.POINTER(ctypes.c_uint)]
_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_Attributes)]
_x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_void_p)]
_x.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_ClassHint)]
_x.XGetImage.restype = ctypes.POINTER(_Image)
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XSetErrorHandler.restype = ctypes.c_void_p
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
# A window that goes while it is read is no error of ours.
_x.XSetErrorHandler(_ERROR_HANDLER)

_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2
_IS_VIEWABLE = 2


class Window:
    """A shown top-level window: id, title, program, place and size."""

    def __init__(self, wid, title, program, x, y, width, height, popup):
        self.id, self.title, self.program = wid, title, program
        self.x, self.y, self.width, self.height, self.popup = x, y, width, height, popup

    @property
    def box(self):
        return (self.x, self.y, self.x + self.width, self.y + self.height)

    def __repr__(self):
        return f"<window {self.id:#x} {self.title!r} {self.width}x{self.height}+{self.x}+{self.y}>"


class Screen:
    """An Xvfb screen of its own, started on a display number it chooses."""

    def __init__(self, width=1600, height=1200, log=None):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=log or subprocess.DEVNULL,
            stderr=subprocess.STDOUT, start_new_session=True)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    break
                number += byte
        if not number.strip().isdigit():
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.strip().decode()
        self.size = (width, height)
        self._d = _x.XOpenDisplay(self.display.encode())
        if not self._d:
            raise RuntimeError(f"cannot open display {self.display}")
        self._root = _x.XDefaultRootWindow(self._d)

    def close(self):
        if self._d:
            _x.XCloseDisplay(self._d)
            self._d = None
        end_process(self.process)

    def _children(self, wid):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not _x.XQueryTree(self._d, wid, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                             ctypes.byref(count)):
            return []
        ids = [children[i] for i in range(count.value)]
        if children:
            _x.XFree(children)
        return ids

    def _describe(self, wid, dx, dy):
        a = _Attributes()
        if not _x.XGetWindowAttributes(self._d, wid, ctypes.byref(a)):
            return None
        if a.map_state != _IS_VIEWABLE or a.width <= 1 or a.height <= 1:
            return None
        name = ctypes.c_void_p()
        title = ""
        if _x.XFetchName(self._d, wid, ctypes.byref(name)) and name.value:
            title = ctypes.string_at(name.value).decode("latin-1")
            _x.XFree(name)
        hint = _ClassHint()
        program = ""
        if _x.XGetClassHint(self._d, wid, ctypes.byref(hint)):
            if hint.res_name:
                program = ctypes.string_at(hint.res_name).decode("latin-1")
                _x.XFree(hint.res_name)
            if hint.res_class:
                _x.XFree(hint.res_class)
        return Window(wid, title, program, a.x + dx, a.y + dy, a.width, a.height, bool(a.override_redirect))

    def windows(self):
        """The shown top-level windows larger than a pixel, bottom first.
        Inside Wine's desktop window, its windows are its children; those
        without a title are menus and other pop-ups."""
        _x.XSync(self._d, 0)
        found = []
        for wid in self._children(self._root):
            w = self._describe(wid, 0, 0)
            if w is None:
                continue
            if w.title.endswith("Wine desktop"):
                for child in self._children(wid):
                    c = self._describe(child, w.x, w.y)
                    if c is not None:
                        c.popup = not c.title
                        found.append(c)
            else:
                found.append(w)
        return found

    def _grab(self, wid, width, height):
        image = _x.XGetImage(self._d, wid, 0, 0, width, height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return None
        try:
            i = image.contents
            if i.bits_per_pixel != 32:
                return None
            data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
            return Image.frombuffer("RGB", (i.width, i.height), data, "raw", "BGRX", i.bytes_per_line, 1)
        finally:
            _x.XFree(image.contents.data)
            _x.XFree(image)

    def grab(self, window):
        """A window's own pixels (RGB), or None when it is gone."""
        picture = self._grab(window.id, window.width, window.height)
        return picture.copy() if picture is not None else None

    def shot(self):
        """The screen as the user sees it (an RGB image)."""
        picture = self._grab(self._root, *self.size)
        if picture is None:
            raise RuntimeError("cannot read the screen")
        picture = picture.copy()
        for w in self.windows():
            own = self._grab(w.id, w.width, w.height)
            if own is not None:
                picture.paste(own, (w.x, w.y))
        return picture

    def run(self, *command, check=True, **kw):
        """Runs an X client (xdotool, xclip) on this screen."""
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(command, env=env, check=check, capture_output=True, **kw)


def end_process(process):
    """Ends a process that is still running: asked first, killed when it has
    not gone after ten seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait(condition, timeout, interval=0.1):
    """Polls condition() until it gives a true value, at most timeout seconds; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)
