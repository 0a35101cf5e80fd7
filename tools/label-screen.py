#!/usr/bin/env python3
"""Labels a screenshot of the program: each area of the screen outlined in a colour of its own,
its name in that colour in a margin above or below the screen, over the columns it spans.

Usage: label-screen.py FONT IN.png OUT.png

FONT is the program's 8 x 16 font file (build/cours16.fnt); IN.png a 1024 x 768 screenshot of
the program (the `screenshot` script command). Python's standard library only.
"""
import struct
import sys
import zlib

TOP, BOTTOM = 26, 48  # margins above and below the screen

# Name, colour, rectangle on the screen (inclusive), margin row (0 above; 1, 2 below).
AREAS = [
    ("MIXER", (255, 150, 0), (10, 10, 397, 439), 0),
    ("VIEWER", (255, 60, 220), (405, 10, 980, 440), 0),
    ("CONTROL PANEL", (120, 255, 60), (990, 10, 1017, 433), 0),
    ("INFORMATION BAR", (255, 255, 255), (0, 727, 1023, 767), 1),
    ("EDITOR", (120, 255, 60), (10, 450, 710, 712), 2),
    ("TRANSFER PANEL", (255, 150, 0), (720, 450, 1014, 712), 2),
]


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, head = 8, b"", None
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour != 2 or interlace:
        sys.exit(f"{path}: only 8-bit RGB without interlace is read")
    raw, stride = zlib.decompress(idat), width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def write_png(path, width, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rows = [bytearray(width * 3) for _ in range(height)]

    def pixel(self, x, y, rgb):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][3 * x:3 * x + 3] = bytes(rgb)

    def bar(self, x1, y1, x2, y2, rgb):
        for y in range(y1, y2 + 1):
            for x in range(x1, x2 + 1):
                self.pixel(x, y, rgb)

    def frame(self, x1, y1, x2, y2, rgb, width=2):
        for w in range(width):
            self.bar(x1 - w, y1 - w, x2 + w, y1 - w, rgb)
            self.bar(x1 - w, y2 + w, x2 + w, y2 + w, rgb)
            self.bar(x1 - w, y1 - w, x1 - w, y2 + w, rgb)
            self.bar(x2 + w, y1 - w, x2 + w, y2 + w, rgb)

    def text(self, x, y, s, font, rgb):
        for ch in s.encode("ascii"):
            for r in range(16):
                bits = font[ch * 16 + r]
                for k in range(8):
                    if bits & (0x80 >> k):
                        self.pixel(x + k, y + r, rgb)
            x += 8


def label(font, shot):
    width, height, rows = read_png(shot)
    if (width, height) != (1024, 768):
        sys.exit(f"{shot}: {width} x {height}, not the program's 1024 x 768 screen")
    c = Canvas(width, TOP + height + BOTTOM)
    for y, row in enumerate(rows):
        c.rows[TOP + y][:] = row
    for name, rgb, (x1, y1, x2, y2), place in AREAS:
        c.frame(x1, TOP + y1, x2, TOP + y2, rgb, 1 if place == 1 else 2)
        # A bracket over the area's columns in the margin, the name on it.
        y = 4 if place == 0 else TOP + height + 2 + (place - 1) * 23
        tick = y + 16 if place == 0 else y
        c.bar(x1, y + 8, x2, y + 8, rgb)
        c.bar(x1, min(y + 8, tick), x1, max(y + 8, tick), rgb)
        c.bar(x2, min(y + 8, tick), x2, max(y + 8, tick), rgb)
        w = 8 * len(name) + 8
        tx = min(max(x1, (x1 + x2 - w) // 2), x2 - w) if x2 - x1 > w else x2 - w
        c.bar(tx, y, tx + w - 1, y + 16, (0, 0, 0))
        c.text(tx + 4, y + 1, name, font, rgb)
    return c


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        font = f.read()
    if len(font) != 4096:
        sys.exit(f"{sys.argv[1]}: not a font file of 256 glyphs of 16 rows")
    c = label(font, sys.argv[2])
    write_png(sys.argv[3], c.width, c.rows)


if __name__ == "__main__":
    main()
