#!/usr/bin/python3
"""Measures on the screen the contrast of every text the running program shows.

Each label and link the accessibility bus reports showing is looked up on the display: the most
common colour of its area is its background, the pixel standing out most from that its ink.
Usage:
  themecontrast.py MINIMUM          prints each text's contrast; exits 1 when one is below MINIMUM
  themecontrast.py MINIMUM plain    also exits 1 unless every text stands on one colour, as in a
                                    high-contrast theme, which has no tinted rows or bands
"""

import os
import sys

import gi

gi.require_version("Gdk", "3.0")
import pyatspi  # noqa: E402
from gi.repository import Gdk, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screenreader  # noqa: E402

TEXTS = {pyatspi.ROLE_LABEL, pyatspi.ROLE_LINK}


def luminance(pixel):
    def linear(channel):
        c = channel / 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    red, green, blue = pixel
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def shown_colours(x, y, width, height):
    """The background of the area and the contrast of its ink, or None off the screen."""
    shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
    if shot is None:
        return None
    data, stride, step = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
    counts = {}
    for row in range(shot.get_height()):
        for column in range(shot.get_width()):
            at = row * stride + column * step
            pixel = (data[at], data[at + 1], data[at + 2])
            counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    return background, max(contrast(background, pixel) for pixel in counts)


def texts():
    for window in screenreader.windows():
        for obj in screenreader.walk(window):
            if obj.getRole() not in TEXTS or not (obj.name or "").strip():
                continue
            try:
                box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except (NotImplementedError, GLib.GError):
                continue
            if box.width >= 4 and box.height >= 4:
                yield obj, box


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "plain"):
        screenreader.fail(__doc__)
    minimum = float(argv[1])
    Gdk.init([])
    low = []
    backgrounds = {}
    for obj, box in texts():
        measured = shown_colours(box.x, box.y, box.width, box.height)
        if measured is None:
            continue
        background, ratio = measured
        print("%s %r: %.2f:1 on #%02x%02x%02x" % ((obj.getRoleName(), obj.name, ratio) + background))
        if ratio < minimum:
            low.append("%s %r" % (obj.getRoleName(), obj.name))
        backgrounds.setdefault(background, []).append(repr(obj.name))
    if low:
        screenreader.fail("below %.1f:1: %s" % (minimum, ", ".join(low)))
    if len(argv) == 3 and len(backgrounds) > 1:
        common = max(backgrounds, key=lambda colour: len(backgrounds[colour]))
        screenreader.fail("off the window's #%02x%02x%02x: %s" % (common + (", ".join(
            "%s on #%02x%02x%02x" % ((", ".join(names),) + colour)
            for colour, names in backgrounds.items() if colour != common),)))


if __name__ == "__main__":
    main(sys.argv)
