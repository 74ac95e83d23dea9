#!/usr/bin/python3
"""Turns the palette-index picture that tools/gallery writes into docs/gallery.png,
in the colours the system's palette gives indices 0 to 15, each pixel doubled.

Usage: build/bench/gallery | tools/gallery.py docs/gallery.png"""

import struct
import sys
import zlib

# The 6-bit palette entries 0-15 as the system sets them up.
PALETTE = [(0, 0, 0), (0, 8, 16), (0, 42, 0), (0, 42, 42), (42, 0, 0), (28, 0, 28),
           (42, 21, 0), (42, 42, 42), (21, 21, 21), (12, 25, 42), (21, 63, 21), (21, 63, 63),
           (63, 21, 21), (63, 0, 63), (63, 51, 0), (63, 63, 63)]
SCALE = 2


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def main():
    data = sys.stdin.buffer.read()
    magic, width, height, _, pixels = data.split(maxsplit=4)
    assert magic == b"P5"
    width, height = int(width), int(height)
    pixels = pixels[-width * height:]
    rows = []
    for y in range(height):
        row = bytes(p for p in pixels[y * width:(y + 1) * width] for _ in range(SCALE))
        rows.extend([b"\x00" + row] * SCALE)
    palette = b"".join(bytes(c * 255 // 63 for c in rgb) for rgb in PALETTE)
    palette += b"\x00" * (768 - len(palette))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width * SCALE, height * SCALE, 8, 3, 0, 0, 0))
           + chunk(b"PLTE", palette)
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
           + chunk(b"IEND", b""))
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
