"""Real input for the end-to-end test: pointer moves, clicks and key strokes sent to the X server
through the XTEST extension (as from a mouse and keyboard), and screenshots of the root window
written as PNG. Uses only libX11 and libXtst through ctypes."""
import ctypes
import ctypes.util
import struct
import time
import zlib

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

_Display = ctypes.c_void_p
_Window = ctypes.c_ulong

_x11.XOpenDisplay.restype = _Display
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [_Display]
_x11.XDefaultRootWindow.restype = _Window
_x11.XDefaultRootWindow.argtypes = [_Display]
_x11.XFlush.argtypes = [_Display]
_x11.XSync.argtypes = [_Display, ctypes.c_int]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [_Display, ctypes.c_ulong]
_x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
_x11.XkbKeycodeToKeysym.argtypes = [_Display, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
_x11.XQueryPointer.argtypes = [_Display, _Window, ctypes.POINTER(_Window), ctypes.POINTER(_Window)] + [
    ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
_x11.XSetInputFocus.argtypes = [_Display, _Window, ctypes.c_int, ctypes.c_ulong]
_x11.XGetGeometry.argtypes = [_Display, _Window, ctypes.POINTER(_Window)] + [ctypes.POINTER(ctypes.c_int)] * 2 + [
    ctypes.POINTER(ctypes.c_uint)] * 4
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [_Display, _Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_xtst.XTestQueryExtension.argtypes = [_Display] + [ctypes.POINTER(ctypes.c_int)] * 4
_xtst.XTestFakeMotionEvent.argtypes = [_Display, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [_Display, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeKeyEvent.argtypes = [_Display, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_char_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_REVERT_TO_PARENT = 2

# Characters whose keysym name differs from the character itself.
_KEYSYM_NAMES = {
    " ": "space", "\n": "Return", "\t": "Tab", "-": "minus", "$": "dollar", "(": "parenleft",
    ")": "parenright", "*": "asterisk", ".": "period", ":": "colon", "/": "slash", "_": "underscore",
    "@": "at", "=": "equal", "+": "plus", ",": "comma", ";": "semicolon", "'": "apostrophe",
    '"': "quotedbl", "!": "exclam", "#": "numbersign", "%": "percent", "&": "ampersand", "?": "question",
    "~": "asciitilde", "|": "bar", "\\": "backslash", "<": "less", ">": "greater", "[": "bracketleft",
    "]": "bracketright", "{": "braceleft", "}": "braceright", "^": "asciicircum", "`": "grave",
}
_MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}


class XInput:
    """One connection to the display named by $DISPLAY."""

    def __init__(self, pause=0.03):
        self.dpy = _x11.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the X display (is DISPLAY set?)")
        args = [ctypes.c_int() for _ in range(4)]
        if not _xtst.XTestQueryExtension(self.dpy, *[ctypes.byref(a) for a in args]):
            raise RuntimeError("the X server has no XTEST extension")
        self.root = _x11.XDefaultRootWindow(self.dpy)
        self.pause = pause

    def close(self):
        _x11.XCloseDisplay(self.dpy)

    def _sync(self):
        _x11.XSync(self.dpy, 0)
        time.sleep(self.pause)

    # Pointer.
    def move(self, x, y):
        _xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self._sync()

    def click(self, x, y, count=1, button=1, hover=0.15):
        self.move(x, y)
        time.sleep(hover)  # the page sees the pointer arrive before the press, as with a person
        for _ in range(count):
            _xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
            self._sync()
            _xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
            self._sync()

    def window_under_pointer(self):
        root, child = _Window(), _Window()
        ints = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        _x11.XQueryPointer(self.dpy, self.root, ctypes.byref(root), ctypes.byref(child),
                           *[ctypes.byref(i) for i in ints], ctypes.byref(mask))
        return child.value

    def focus_window_under_pointer(self):
        """What a window manager does on a click: give the top-level window the keyboard."""
        window = self.window_under_pointer()
        if window:
            _x11.XSetInputFocus(self.dpy, window, _REVERT_TO_PARENT, 0)
            self._sync()
        return window

    # Keyboard.
    def _keycode(self, name):
        sym = _x11.XStringToKeysym(name.encode())
        code = _x11.XKeysymToKeycode(self.dpy, sym) if sym else 0
        if not code:
            raise RuntimeError(f"no key for {name!r} on this keyboard map")
        shifted = _x11.XkbKeycodeToKeysym(self.dpy, code, 0, 0) != sym
        return code, shifted

    def _stroke(self, code, held=()):
        for m in held:
            _xtst.XTestFakeKeyEvent(self.dpy, m, 1, 0)
        _xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self._sync()
        _xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        for m in reversed(held):
            _xtst.XTestFakeKeyEvent(self.dpy, m, 0, 0)
        self._sync()

    def type_text(self, text):
        shift = self._keycode("Shift_L")[0]
        for ch in text:
            code, shifted = self._keycode(_KEYSYM_NAMES.get(ch, ch))
            self._stroke(code, (shift,) if shifted else ())

    def combo(self, keys):
        """A chord such as "ctrl+a" or "ctrl+backslash" (last part: a keysym name)."""
        *mods, key = keys.split("+")
        held = [self._keycode(_MODIFIERS[m])[0] for m in mods]
        self._stroke(self._keycode(key)[0], held)

    # Screen.
    def screen_size(self):
        root = _Window()
        vals = [ctypes.c_int(), ctypes.c_int()] + [ctypes.c_uint() for _ in range(4)]
        _x11.XGetGeometry(self.dpy, self.root, ctypes.byref(root), *[ctypes.byref(v) for v in vals])
        return vals[2].value, vals[3].value

    def screenshot(self, path, box=None):
        """Writes the root window (or the (x, y, width, height) part of it) as an RGB PNG."""
        x, y, w, h = box or (0, 0, *self.screen_size())
        ptr = _x11.XGetImage(self.dpy, self.root, x, y, w, h, _ALL_PLANES, _ZPIXMAP)
        if not ptr:
            raise RuntimeError("XGetImage failed")
        image = _XImage.from_address(ptr)
        try:
            if image.bits_per_pixel != 32:
                raise RuntimeError(f"unexpected {image.bits_per_pixel} bits per pixel")
            stride = image.bytes_per_line
            raw = ctypes.string_at(image.data, stride * h)
        finally:
            image.destroy_image(ptr)
        rows = bytearray()
        for row in range(h):
            line = raw[row * stride: row * stride + w * 4]
            rgb = bytearray(w * 3)
            rgb[0::3] = line[2::4]  # little-endian BGRX
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows += b"\x00" + rgb
        write_png(path, w, h, bytes(rows))


def write_png(path, width, height, filtered_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(filtered_rows, 9)))
        out.write(chunk(b"IEND", b""))
