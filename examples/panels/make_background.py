#!/usr/bin/python3
"""Draws the example panel's background, an 8-bit bitmap: a dark instrument panel with a
faint vertical sheen, a bevelled edge and a screw at each corner. No picture is kept in the
repository; the build draws this one, as it draws the gauges' own.

    make_background.py OUT.bmp WIDTH HEIGHT
"""
import math
import struct
import sys

out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

# A grey-blue ramp: entry i is the panel's shade i of 256.
palette = [(int(14 + i * 0.32), int(16 + i * 0.34), int(19 + i * 0.38)) for i in range(256)]


def shade(x, y):
    s = 70 + 18 * math.cos((x / width - 0.35) * math.pi)  # a sheen a little left of centre
    s -= 10 * (y / height)
    edge = min(x, y, width - 1 - x, height - 1 - y)
    if edge < 3:
        s = 150 if (x < 3 or y < 3) and x + y < width else 30  # light from the top left
    for cx, cy in ((14, 14), (width - 15, 14), (14, height - 15), (width - 15, height - 15)):
        d = math.hypot(x - cx, y - cy)
        if d < 6:
            s = 120 - 12 * d if abs((x - cx) - (y - cy)) > 1.2 else 40  # a slotted screw head
        elif d < 7:
            s = 35
    return max(0, min(255, int(s)))


row_bytes = (width + 3) & ~3
pixels = bytearray()
for y in range(height - 1, -1, -1):  # bottom row first
    row = bytes(shade(x, y) for x in range(width))
    pixels += row + bytes(row_bytes - width)
colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
offset = 14 + 40 + len(colours)
with open(out, "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset))
    f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, 256, 256))
    f.write(colours + pixels)
