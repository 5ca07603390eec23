#!/usr/bin/python3
"""Draws the system's own small pictures as PNG files.

    drawicons.py ROOT

writes the pictures of the console module, of the demo snap-in and of the
user-interface layer's test fixtures below ROOT (the source tree), where the
resource scripts name them. The pictures are plain shapes drawn here; run it
again after changing one.
"""

import math
import os
import struct
import sys
import zlib


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def put(self, x, y, color):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = color

    def rect(self, x0, y0, x1, y1, color):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, color)

    def frame(self, x0, y0, x1, y1, color):
        for x in range(x0, x1 + 1):
            self.put(x, y0, color)
            self.put(x, y1, color)
        for y in range(y0, y1 + 1):
            self.put(x0, y, color)
            self.put(x1, y, color)

    def disc(self, cx, cy, r, color):
        for y in range(self.height):
            for x in range(self.width):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, color)

    def ring(self, cx, cy, r, color):
        for y in range(self.height):
            for x in range(self.width):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - 1.0 <= d <= r:
                    self.put(x, y, color)

    def line(self, x0, y0, x1, y1, color):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), color)

    def png(self):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


INK = (40, 40, 48, 255)
WHITE = (255, 255, 255, 255)
BLUE = (52, 101, 164, 255)
LIGHT_BLUE = (114, 159, 207, 255)
YELLOW = (237, 212, 0, 255)
DARK_YELLOW = (196, 160, 0, 255)
GREEN = (78, 154, 6, 255)
LIGHT_GREEN = (138, 226, 52, 255)
BROWN = (143, 89, 2, 255)
TAN = (233, 185, 110, 255)
GREY = (136, 138, 133, 255)
LIGHT_GREY = (211, 215, 207, 255)
RED = (204, 0, 0, 255)


def library():
    c = Canvas(16, 16)
    for i, shade in enumerate((BLUE, LIGHT_BLUE, BLUE)):
        c.rect(2, 3 + i * 4, 13, 5 + i * 4, shade)
    c.frame(2, 3, 13, 14, INK)
    c.rect(4, 1, 11, 2, LIGHT_BLUE)
    return c


def folder(open_=False):
    c = Canvas(16, 16)
    c.rect(1, 3, 6, 4, DARK_YELLOW)
    c.rect(1, 5, 14, 13, YELLOW)
    c.frame(1, 5, 14, 13, DARK_YELLOW)
    if open_:
        c.rect(3, 8, 15, 13, (252, 233, 79, 255))
        c.frame(3, 8, 15, 13, DARK_YELLOW)
    return c


def package():
    c = Canvas(16, 16)
    c.rect(2, 4, 13, 13, TAN)
    c.frame(2, 4, 13, 13, BROWN)
    c.line(2, 4, 5, 1, BROWN)
    c.line(13, 4, 10, 1, BROWN)
    c.line(5, 1, 10, 1, BROWN)
    c.rect(7, 4, 8, 13, BROWN)
    return c


def installation():
    c = Canvas(16, 16)
    c.rect(1, 2, 14, 10, LIGHT_GREY)
    c.frame(1, 2, 14, 10, INK)
    c.rect(3, 4, 12, 8, GREEN)
    c.rect(6, 11, 9, 12, GREY)
    c.rect(3, 13, 12, 14, INK)
    return c


def schedule():
    c = Canvas(16, 16)
    c.disc(8, 8, 7, WHITE)
    c.ring(8, 8, 7, INK)
    c.line(8, 8, 8, 3, INK)
    c.line(8, 8, 11, 10, RED)
    return c


def waste_bin():
    c = Canvas(16, 16)
    c.rect(3, 4, 12, 14, LIGHT_GREY)
    c.frame(3, 4, 12, 14, GREY)
    c.rect(2, 2, 13, 3, GREY)
    c.rect(6, 1, 9, 1, GREY)
    for x in (5, 8, 10):
        c.line(x, 6, x, 12, GREY)
    return c


def user():
    c = Canvas(16, 16)
    c.disc(8, 5, 3, TAN)
    c.ring(8, 5, 3, BROWN)
    c.rect(3, 10, 12, 14, BLUE)
    c.frame(3, 10, 12, 14, INK)
    return c


def group():
    c = Canvas(16, 16)
    for cx, shade in ((5, LIGHT_BLUE), (11, BLUE)):
        c.disc(cx, 5, 2, TAN)
        c.ring(cx, 5, 2, BROWN)
        c.rect(cx - 4, 9, cx + 4, 14, shade)
        c.frame(cx - 4, 9, cx + 4, 14, INK)
    return c


def information():
    c = Canvas(16, 16)
    c.disc(8, 8, 7, BLUE)
    c.ring(8, 8, 7, INK)
    c.rect(7, 3, 8, 4, WHITE)
    c.rect(7, 6, 8, 12, WHITE)
    return c


def item():
    c = Canvas(16, 16)
    c.rect(3, 1, 12, 14, WHITE)
    c.frame(3, 1, 12, 14, INK)
    for y in (4, 7, 10):
        c.line(5, y, 10, y, LIGHT_BLUE)
    return c


def leaf():
    c = Canvas(16, 16)
    c.disc(8, 8, 6, LIGHT_GREEN)
    c.ring(8, 8, 6, GREEN)
    c.line(4, 12, 12, 4, GREEN)
    return c


def busy(frame):
    """One frame of the progress dialog's animation: eight dots on a ring,
    the dot of the frame lit and the two before it fading."""
    c = Canvas(32, 32)
    for i in range(8):
        angle = math.pi / 2 - i * math.pi / 4
        x = 16 + 10 * math.cos(angle)
        y = 16 - 10 * math.sin(angle)
        behind = (frame - i) % 8
        color = BLUE if behind == 0 else LIGHT_BLUE if behind in (1, 7) else LIGHT_GREY
        c.disc(x, y, 3.2 if behind == 0 else 2.6, color)
    return c


def watermark():
    """The demo wizard's watermark: a tall band with rings."""
    c = Canvas(164, 314)
    for y in range(314):
        shade = 52 + (y * 60) // 314
        for x in range(164):
            c.put(x, y, (shade, 101 + (y * 40) // 314, 164, 255))
    for r, color in ((52, LIGHT_BLUE), (36, WHITE), (20, YELLOW)):
        c.disc(82, 110, r, color)
    c.rect(20, 250, 143, 256, WHITE)
    c.rect(20, 266, 110, 270, LIGHT_BLUE)
    return c


def header():
    """The demo wizard's header bitmap."""
    c = Canvas(49, 49)
    c.disc(24.5, 24.5, 22, LIGHT_BLUE)
    c.disc(24.5, 24.5, 15, BLUE)
    c.disc(24.5, 24.5, 7, YELLOW)
    return c


def strip():
    c = Canvas(32, 16)
    c.rect(0, 0, 15, 15, BLUE)
    c.rect(16, 0, 31, 15, RED)
    return c


def square():
    c = Canvas(16, 16)
    c.rect(0, 0, 15, 15, BLUE)
    c.frame(0, 0, 15, 15, WHITE)
    return c


PICTURES = {
    **{"console/res/busy%d.png" % (n + 1): (lambda n=n: busy(n)) for n in range(8)},
    "console/res/library.png": library,
    "console/res/folder.png": folder,
    "console/res/folder_open.png": lambda: folder(True),
    "console/res/package.png": package,
    "console/res/installation.png": installation,
    "console/res/schedule.png": schedule,
    "console/res/wastebin.png": waste_bin,
    "console/res/user.png": user,
    "console/res/group.png": group,
    "console/res/information.png": information,
    "console/tests/demo_snapin/folder.png": folder,
    "console/tests/demo_snapin/folder_open.png": lambda: folder(True),
    "console/tests/demo_snapin/item.png": item,
    "console/tests/demo_snapin/leaf.png": leaf,
    "console/tests/wizard_demo/watermark.png": watermark,
    "console/tests/wizard_demo/header.png": header,
    "platform/ui/tests/fixtures/square.png": square,
    "platform/ui/tests/fixtures/strip.png": strip,
}


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__)
        return 0 if len(argv) == 2 else 2
    for relative, draw in PICTURES.items():
        path = os.path.join(argv[1], relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(draw().png())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
