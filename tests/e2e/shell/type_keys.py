#!/usr/bin/python3
"""Types keys into the X window with that title as a keyboard does: gives it the input focus and
sends each key through the XTEST extension, so the program gets real key events.
Usage: type_keys.py TITLE KEY... (TITLE "-": the window that has the focus; a KEY is a keysym name, modifiers joined with "+": ctrl+comma,
Escape, space). Exit status 1: no such window; 2: no display or no XTEST."""

import ctypes
import ctypes.util
import sys
import time

from xwindows import Window, window_titled, xlib

xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
xlib.XStringToKeysym.restype = ctypes.c_ulong
xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

MODIFIERS = {"ctrl": b"Control_L", "shift": b"Shift_L", "alt": b"Alt_L"}


def keycode(display, name):
    return xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(MODIFIERS.get(name, name.encode())))


def main():
    display = xlib.XOpenDisplay(None)
    if not display:
        return 2
    if sys.argv[1] != "-":
        window = window_titled(display, sys.argv[1].encode())
        if not window:
            return 1
        xlib.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        xlib.XSync(display, 0)
        time.sleep(0.2)
    for key in sys.argv[2:]:
        codes = [keycode(display, part) for part in key.split("+")]
        if 0 in codes:
            return 2
        for code in codes:
            xtest.XTestFakeKeyEvent(display, code, 1, 0)
        for code in reversed(codes):
            xtest.XTestFakeKeyEvent(display, code, 0, 0)
        xlib.XSync(display, 0)
        time.sleep(0.1)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
