#!/usr/bin/env python3
"""Writes mods/core/assets/textures/pulse.png, the widget gallery's image: three soft
rings around a bright core on a transparent ground, 64 x 64 RGBA. Run from the repository
root; the output is the same bytes on every run."""
import math
import struct
import zlib

SIZE = 64


def pixel(x, y):
    dx, dy = x + 0.5 - SIZE / 2, y + 0.5 - SIZE / 2
    r = math.hypot(dx, dy) / (SIZE / 2)
    core = max(0.0, 1.0 - r / 0.22)
    rings = max(0.0, math.cos(r * math.pi * 6.0)) ** 3 * max(0.0, 1.0 - r)
    a = min(1.0, core + rings)
    red, green, blue = 0.25 + 0.75 * core, 0.55 + 0.45 * core, 1.0
    return bytes(round(255 * c) for c in (red, green, blue, a))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
with open("mods/core/assets/textures/pulse.png", "wb") as out:
    out.write(png)
