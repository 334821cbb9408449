#!/usr/bin/env python3
"""Black-box timing of folder steps in the running viewer, through the X server.

Presses and releases Space (XTest) and measures, from the release, the time until the
frame's caption names the next picture and until the new picture's pixels are on the
screen (the flat patch at the top-left corner of each picture made by
make_photo_folder has a colour of its own). Two ways of stepping:
  immediate: the next key as soon as the previous picture is on the screen
  paused:    the next key one second after the previous picture is on the screen
Usage: step-timing.py FOLDER_PHOTO_COUNT PASSES   (DISPLAY names the X server; the
pictures are photoN.jpg, or photoN.EXT with MILARO_STEP_EXT=EXT)
"""
import ctypes
import ctypes.util
import os
import statistics
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

# The patch colours of bench/support/photos.cpp, in order.
PATCH = [(230, 40, 40), (40, 200, 60), (40, 60, 230), (230, 220, 40),
         (40, 220, 220), (220, 40, 220), (250, 140, 0), (120, 0, 200)]
PATCH_W, PATCH_H = 480, 360

dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit("no X display")
root = x11.XDefaultRootWindow(dpy)
NET_WM_NAME = x11.XInternAtom(dpy, b"_NET_WM_NAME", 0)
UTF8 = x11.XInternAtom(dpy, b"UTF8_STRING", 0)


def children(win):
    r, p = ctypes.c_ulong(), ctypes.c_ulong()
    kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(dpy, win, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return []
    out = [kids[i] for i in range(n.value)]
    if kids:
        x11.XFree(kids)
    return out


def name(win):
    t, f = ctypes.c_ulong(), ctypes.c_int()
    n, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x11.XGetWindowProperty(dpy, win, NET_WM_NAME, 0, 1024, 0, UTF8, ctypes.byref(t), ctypes.byref(f),
                              ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return ""
    text = ctypes.string_at(data, n.value).decode("utf-8", "replace")
    x11.XFree(data)
    return text


def find_frame(deadline):
    while time.monotonic() < deadline:
        for w in children(root):
            if name(w).startswith(" Milaro "):
                return w
        time.sleep(0.05)
    sys.exit("the viewer's frame did not appear")


def origin(win):
    x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    x11.XTranslateCoordinates(dpy, win, root, 0, 0, ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
    return x.value, y.value


def pixel(x, y):
    img = x11.XGetImage(dpy, root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        return (0, 0, 0)
    v = x11.XGetPixel(img, 0, 0)
    x11.XDestroyImage(img)
    return ((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)


def near(a, b):
    return all(abs(p - q) <= 40 for p, q in zip(a, b))


def key(keysym):
    code = x11.XKeysymToKeycode(dpy, keysym)
    xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    x11.XFlush(dpy)


XK_SPACE, XK_RETURN = 0x20, 0xFF0D
EXT = os.environ.get("MILARO_STEP_EXT", "jpg")


def wait(done, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.0005)
    return False


def main():
    count, passes = int(sys.argv[1]), int(sys.argv[2])
    frame = find_frame(time.monotonic() + 60)
    # The frame gets the keyboard: a click into it, as a user would.
    fx, fy = origin(frame)
    sx, sy = fx + PATCH_W // 2, fy + PATCH_H // 2
    if os.environ.get("MILARO_FIT_LARGE", "0") != "0":
        # Shown scaled to the screen: the patch is a few times smaller.
        sx, sy = fx + PATCH_W // 8, fy + PATCH_H // 4
    xtst.XTestFakeMotionEvent(dpy, -1, sx, sy, 0)
    xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
    xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
    x11.XSync(dpy, 0)
    if not wait(lambda: name(frame).endswith("photo0.%s]" % EXT) and near(pixel(sx, sy), PATCH[0]), 60):
        sys.exit("photo0.jpg is not on the screen (caption %r, pixel %r)" % (name(frame), pixel(sx, sy)))
    results = {"immediate": ([], []), "paused": ([], [])}
    for p in range(passes):
        for mode in ("immediate", "paused"):
            for i in range(1, count):
                if mode == "paused":
                    time.sleep(1.0)
                else:
                    time.sleep(0.05)  # the last paint's own work settles
                want = "photo%d.%s]" % (i, EXT)
                t0 = time.perf_counter()
                key(XK_SPACE)
                if not wait(lambda: name(frame).endswith(want), 30):
                    sys.exit("caption never named photo%d.jpg (%r)" % (i, name(frame)))
                t1 = time.perf_counter()
                if not wait(lambda: near(pixel(sx, sy), PATCH[i % len(PATCH)]), 30):
                    sys.exit("photo%d.jpg never reached the screen" % i)
                t2 = time.perf_counter()
                results[mode][0].append((t1 - t0) * 1000)
                results[mode][1].append((t2 - t0) * 1000)
            # At the end: the wrap question, answered Yes with the Return key.
            key(XK_SPACE)
            time.sleep(1.5)
            key(XK_RETURN)
            if not wait(lambda: name(frame).endswith("photo0.%s]" % EXT) and near(pixel(sx, sy), PATCH[0]), 30):
                sys.exit("wrapping to photo0.jpg failed (%r)" % name(frame))
            time.sleep(1.0)
    for mode, (caption, pixels) in results.items():
        print("%-9s key to caption: median %6.1f ms (min %6.1f, max %6.1f)   key to pixels: median %6.1f ms "
              "(min %6.1f, max %6.1f)   n=%d" % (mode, statistics.median(caption), min(caption), max(caption),
                                                 statistics.median(pixels), min(pixels), max(pixels), len(pixels)))


main()
