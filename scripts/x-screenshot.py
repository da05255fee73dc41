#!/usr/bin/python3
"""Writes what an X window (or the whole screen) shows to a PNG file.

Usage: x-screenshot.py OUT.png [WINDOW-ID]
Debian's python3-xlib reads the pixels; the PNG is written with zlib alone.
"""
import struct
import sys
import zlib

from Xlib import X, display


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(out, window_id=None):
    d = display.Display()
    root = d.screen().root
    if window_id is None:
        geometry = root.get_geometry()
        x, y = 0, 0
    else:
        window = d.create_resource_object("window", int(window_id, 0))
        geometry = window.get_geometry()
        origin = window.translate_coords(root, 0, 0)
        x, y = -origin.x, -origin.y
    width, height = geometry.width, geometry.height
    image = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
    stride = len(data) // height
    rows = []
    for row in range(height):
        line = data[row * stride:row * stride + width * 4]
        # 32-bit ZPixmap on a little-endian server: blue, green, red, unused.
        rows.append(bytes(b for i in range(0, len(line), 4)
                          for b in (line[i + 2], line[i + 1], line[i])))
    with open(out, "wb") as f:
        f.write(png(width, height, rows))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
