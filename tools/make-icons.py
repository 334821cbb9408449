#!/usr/bin/env python3
"""Draws the program's icons (32x32 and 16x16, 16 colours) and writes them as .ico files.

    python3 tools/make-icons.py app/res

milaro.ico (icon 128): a framed landscape picture, sun over green hills.
spare.ico (icon 129): the same picture in a night palette.
"""
import math
import struct
import sys
from pathlib import Path

# The standard 16-colour palette (blue, green, red, reserved per entry).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]  # (red, green, blue)
BLACK, DARK_GREEN, OLIVE, NAVY, GREY = 0, 2, 3, 4, 8
GREEN, YELLOW, CYAN, WHITE = 10, 11, 14, 15


def pixel(x, y, size, night):
    """Palette index of pixel (x, y), y from the top, and whether it is transparent."""
    s = size / 32.0
    u, v = x / s, y / s  # coordinates on the 32x32 design
    if u < 1 or v < 1 or u >= 31 or v >= 31:
        return BLACK, False
    if u < 3 or v < 3 or u >= 29 or v >= 29:
        return (GREY if night else OLIVE), False
    hill = 21 + 4 * math.sin((u - 3) / 26 * math.pi * 1.5)
    if v >= hill:
        return (DARK_GREEN if night or v > hill + 3 else GREEN), False
    if (u - 21) ** 2 + (v - 10) ** 2 <= 16:
        return (WHITE if night else YELLOW), False
    return (NAVY if night else CYAN), False


def image(size, night):
    stride4 = ((size * 4 + 31) // 32) * 4
    stride1 = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        row = bytearray(stride4)
        bits = bytearray(stride1)
        for x in range(size):
            index, transparent = pixel(x, y, size, night)
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if transparent:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += row
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    return header + table + bytes(xor) + bytes(mask)


def icon(night):
    images = [image(32, night), image(16, night)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "app/res")
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "milaro.ico").write_bytes(icon(False))
    (folder / "spare.ico").write_bytes(icon(True))


if __name__ == "__main__":
    main()
