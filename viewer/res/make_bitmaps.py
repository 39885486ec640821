#!/usr/bin/env python3
"""Draws the viewer's bitmaps: the program icon (32 x 32) and the toolbar's
normal and hot strips (four 22 x 20 images: Save As, Select All, Copy,
Print), magenta where transparent. Run it in this folder after a change."""
import struct

MAGENTA = (255, 0, 255)


def write_bmp(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    row_size = (width * 3 + 3) // 4 * 4
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_size - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def canvas(width, height):
    return [[MAGENTA] * width for _ in range(height)]


def rect(img, x0, y0, x1, y1, colour, fill=True):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if fill or x in (x0, x1) or y in (y0, y1):
                img[y][x] = colour


def icon():
    img = canvas(32, 32)
    rect(img, 4, 2, 27, 29, (255, 255, 255))
    rect(img, 4, 2, 27, 29, (40, 60, 120), fill=False)
    rect(img, 7, 5, 24, 8, (40, 90, 170))
    for i, y in enumerate(range(12, 27, 3)):
        rect(img, 7, y, 24 - (i % 2) * 5, y, (90, 90, 90))
    return img


def button(img, x, kind, hot):
    ink = (20, 70, 160) if hot else (60, 60, 60)
    paper = (255, 255, 255)
    if kind == 0:  # a disk
        rect(img, x + 4, 2, x + 17, 17, ink)
        rect(img, x + 7, 3, x + 14, 7, paper)
        rect(img, x + 6, 11, x + 15, 16, (200, 200, 200))
    elif kind == 1:  # a page with a dashed frame
        rect(img, x + 5, 2, x + 16, 17, paper)
        for px in range(x + 3, x + 19, 2):
            img[1][px] = ink
            img[18][px] = ink
        for py in range(1, 19, 2):
            img[py][x + 3] = ink
            img[py][x + 18] = ink
    elif kind == 2:  # two pages
        rect(img, x + 3, 2, x + 12, 13, paper)
        rect(img, x + 3, 2, x + 12, 13, ink, fill=False)
        rect(img, x + 8, 6, x + 17, 17, paper)
        rect(img, x + 8, 6, x + 17, 17, ink, fill=False)
    else:  # a printer
        rect(img, x + 6, 2, x + 15, 7, paper)
        rect(img, x + 6, 2, x + 15, 7, ink, fill=False)
        rect(img, x + 2, 8, x + 19, 14, ink)
        rect(img, x + 6, 12, x + 15, 18, paper)
        rect(img, x + 6, 12, x + 15, 18, ink, fill=False)


def strip(hot):
    img = canvas(88, 20)
    for i in range(4):
        button(img, i * 22, i, hot)
    return img


write_bmp("bitmap.10000.bmp", icon())
write_bmp("bitmap.10001.bmp", strip(True))
write_bmp("bitmap.10002.bmp", strip(False))
