#!/usr/bin/env python3
"""Draws the installer's icon and writes it twice: as Installer.ico, and as
icon.rc, the same five images as RT_ICON resources 30001 to 30005 with their
group directory as RT_GROUP_ICON 1, which the resource script includes.

Pure Python 3, no imaging library; the output is deterministic, so running it
again changes nothing unless the drawing changes. Both outputs are committed:
the build never runs this script.

    python3 installer/icon/make_icon.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# (size, bits per pixel), in the order of the group directory.
IMAGES = [(48, 8), (32, 8), (32, 24), (48, 32), (16, 32)]
FIRST_ID = 30001

BLUE_TOP = (0x2F, 0x6F, 0xD0)
BLUE_BOTTOM = (0x14, 0x3A, 0x82)
WHITE = (0xFF, 0xFF, 0xFF)
ORANGE = (0xF5, 0x9A, 0x23)


def inside_rounded_square(x, y, r):
    """Unit square [0,1]^2 with corners of radius r."""
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 0 <= x <= 1 and 0 <= y <= 1


def inside_polygon(x, y, points):
    hit = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
    return hit


# A bold Z, the plug-in's initial, and a small arrow into the corner.
LETTER = [(0.22, 0.18), (0.74, 0.18), (0.74, 0.30), (0.42, 0.66), (0.74, 0.66),
          (0.74, 0.78), (0.22, 0.78), (0.22, 0.66), (0.54, 0.30), (0.22, 0.30)]
ARROW = [(0.70, 0.56), (0.82, 0.56), (0.82, 0.74), (0.92, 0.74), (0.76, 0.92),
         (0.60, 0.74), (0.70, 0.74)]


def sample(x, y):
    """Colour and opacity (0 or 1) of one point of the picture."""
    if inside_polygon(x, y, ARROW):
        return ORANGE, 1
    if not inside_rounded_square(x, y, 0.2):
        return (0, 0, 0), 0
    if inside_polygon(x, y, LETTER):
        return WHITE, 1
    t = y
    colour = tuple(round(a + (b - a) * t) for a, b in zip(BLUE_TOP, BLUE_BOTTOM))
    return colour, 1


def render(size, grid=4):
    """Rows top to bottom of (r, g, b, a), antialiased by a grid of samples."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(grid):
                for sx in range(grid):
                    x = (px + (sx + 0.5) / grid) / size
                    y = (py + (sy + 0.5) / grid) / size
                    colour, opacity = sample(x, y)
                    if opacity:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = grid * grid
            if a:
                row.append((r // a, g // a, b // a, 255 * a // n))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def palette():
    """A 6x6x6 colour cube, the background's gradient and a grey ramp: 256
    entries."""
    colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colours += [tuple(round(a + (b - a) * i / 23) for a, b in zip(BLUE_TOP, BLUE_BOTTOM))
                for i in range(24)]
    colours += [(round(i * 255 / 15),) * 3 for i in range(16)]
    return colours


def nearest(colours, rgb):
    return min(range(len(colours)),
               key=lambda i: sum((c - v) ** 2 for c, v in zip(colours[i], rgb)))


def row_bytes(bits, size):
    return ((bits * size + 31) // 32) * 4


def icon_image(size, bits):
    """One icon image as it sits in a .ico file and in an RT_ICON resource:
    the header with doubled height, the palette, the colour rows bottom up
    and the transparency mask."""
    pixels = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         256 if bits == 8 else 0, 0)
    body = bytearray()
    colours = palette()
    if bits == 8:
        for r, g, b in colours:
            body += bytes((b, g, r, 0))
    cache = {}
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b, a in row:
            if bits == 32:
                line += bytes((b, g, r, a))
            elif bits == 24:
                line += bytes((b, g, r) if a >= 128 else (0, 0, 0))
            else:
                key = (r, g, b)
                if key not in cache:
                    cache[key] = nearest(colours, key)
                line.append(cache[key] if a >= 128 else 0)
        line += bytes(row_bytes(bits, size) - len(line))
        body += line
    for row in reversed(pixels):
        mask = 0
        for r, g, b, a in row:
            transparent = a == 0 if bits == 32 else a < 128
            mask = (mask << 1) | int(transparent)
        line = mask.to_bytes((size + 7) // 8, "big")
        body += line + bytes(row_bytes(1, size) - len(line))
    return header + bytes(body)


def directory_entry(size, bits, length):
    # Width, height, colour count (0 for 256 and more), reserved, planes, bits.
    return struct.pack("<BBBBHHI", size % 256, size % 256, 0, 0, 1, bits, length)


def write_ico(images):
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (size, bits), data in zip(IMAGES, images):
        out += directory_entry(size, bits, len(data)) + struct.pack("<I", offset)
        offset += len(data)
    for data in images:
        out += data
    with open(os.path.join(HERE, "Installer.ico"), "wb") as f:
        f.write(out)


def rc_data(data):
    """Raw resource data as windres reads it: 16-bit words, little endian."""
    if len(data) % 2:
        data += b"\0"
    words = ["0x%04X" % w for w in struct.unpack("<%dH" % (len(data) // 2), data)]
    lines = []
    for i in range(0, len(words), 12):
        lines.append("    " + ", ".join(words[i:i + 12]))
    return "{\n" + ",\n".join(lines) + "\n}\n"


def write_rc(images):
    parts = ["// Written by make_icon.py; do not edit. The installer's icon: group 1,\n"
             "// images %d to %d.\n" % (FIRST_ID, FIRST_ID + len(images) - 1),
             "LANGUAGE 0, 0\n"]
    for n, data in enumerate(images):
        parts.append("%d 3\n" % (FIRST_ID + n) + rc_data(data))
    group = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for n, ((size, bits), data) in enumerate(zip(IMAGES, images)):
        group += directory_entry(size, bits, len(data)) + struct.pack("<H", FIRST_ID + n)
    parts.append("1 14\n" + rc_data(bytes(group)))
    with open(os.path.join(HERE, "icon.rc"), "w", newline="\n") as f:
        f.write("".join(parts))


def main():
    images = [icon_image(size, bits) for size, bits in IMAGES]
    write_ico(images)
    write_rc(images)


if __name__ == "__main__":
    main()
