"""The Xlib calls the shell tests' window tools share, through ctypes (no Python X library is
needed), and the search for a top-level window by its title."""

import ctypes
import ctypes.util

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
Window = ctypes.c_ulong
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = Window
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
xlib.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
xlib.XGetGeometry.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]


def width(display, window):
    root = Window()
    x, y = ctypes.c_int(), ctypes.c_int()
    w, h, border, depth = (ctypes.c_uint() for _ in range(4))
    xlib.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                      ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
    return w.value


def window_titled(display, title, parent=None):
    """The window named TITLE (bytes), or 0: a top-level window, or one a reparenting window
    manager put inside its frame."""
    if parent is None:
        parent = xlib.XDefaultRootWindow(display)
    root, up = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not xlib.XQueryTree(display, parent, ctypes.byref(root), ctypes.byref(up),
                           ctypes.byref(children), ctypes.byref(count)):
        return 0
    windows = [children[i] for i in range(count.value)]
    for window in windows:
        name = ctypes.c_char_p()
        if xlib.XFetchName(display, window, ctypes.byref(name)) and name.value == title:
            if width(display, window) > 1:  # not a toolkit's 1×1 group leader
                return window
    for window in windows:
        found = window_titled(display, title, window)
        if found:
            return found
    return 0
