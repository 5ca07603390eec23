#!/usr/bin/python3
"""Draws setup's two wizard pictures as PNG files beside this script:

    drawpictures.py

watermark.png (163 x 312), beside the welcome page, header.png (48 x 48),
in the header band of the other pages, and the Location page's warning
and information icons (32 x 32). Plain shapes in a palette of few
colours; run it again after changing one.
"""

import os
import struct
import zlib


def png(path, width, height, pixel):
    """RGB, or RGBA when the pixels have four channels."""
    alpha = len(pixel(0, 0)) == 4
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def shield(x, y, cx, top, half, height):
    """Inside a shield: straight sides, then a point at the bottom."""
    if y < top or y > top + height:
        return False
    depth = y - top
    straight = height * 0.55
    width = half if depth <= straight else half * (1 - (depth - straight) / (height - straight))
    return abs(x - cx) <= width


def watermark(x, y):
    # A dark blue band that lightens downwards, with a shield and three
    # lines standing for the servers it reaches.
    shade = 40 + (y * 60) // 312
    base = (10, 30 + shade // 2, 70 + shade)
    if shield(x, y, 81, 60, 46, 120):
        inner = shield(x, y, 81, 70, 36, 100)
        return (230, 236, 245) if inner else (180, 196, 220)
    for row in (220, 244, 268):
        if row <= y < row + 10 and 36 <= x <= 126:
            return (90, 170, 110) if x < 50 else (200, 210, 225)
    return base


def header(x, y):
    if shield(x, y, 24, 6, 17, 36):
        inner = shield(x, y, 24, 10, 13, 28)
        return (40, 90, 160) if inner else (20, 50, 110)
    return (255, 255, 255)


CLEAR = (0, 0, 0, 0)


def warning(x, y):
    # A yellow triangle with a dark bar and dot, on nothing.
    if y < 3 or y > 29:
        return CLEAR
    half = (y - 3) * 14 / 26
    if abs(x - 16) > half:
        return CLEAR
    if 15 <= x <= 17 and (10 <= y <= 21 or 24 <= y <= 26):
        return (30, 30, 30, 255)
    return (245, 200, 40, 255)


def information(x, y):
    # A blue disc with a white "i", on nothing.
    if (x - 16) ** 2 + (y - 16) ** 2 > 14 ** 2:
        return CLEAR
    if 15 <= x <= 17 and (8 <= y <= 10 or 13 <= y <= 24):
        return (255, 255, 255, 255)
    return (40, 100, 200, 255)


here = os.path.dirname(os.path.abspath(__file__))
png(os.path.join(here, "watermark.png"), 163, 312, watermark)
png(os.path.join(here, "header.png"), 48, 48, header)
png(os.path.join(here, "warning.png"), 32, 32, warning)
png(os.path.join(here, "information.png"), 32, 32, information)
