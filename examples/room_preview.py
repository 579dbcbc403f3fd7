#!/usr/bin/env python3
"""Draws the example's preview bitmap: the room seen from above, without its
ceiling, as a 128 x 128 24-bit BMP.

    room_preview.py OUT.bmp

Reads room.map and room.wadsrc beside this script. Each brush is filled with
the mean of its texture's two colours, brighter the higher its top, drawn
lowest first so walls and the pillar cover the floor; the player start and
the lights are marked. qvxc takes the file as the compiled map's preview.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 128
MARGIN = 4
BACKGROUND = (24, 24, 28)
# Seen from above, the ceiling would hide everything else.
LEFT_OUT = {"ceiling_panel"}
MARKERS = {"info_player_start": ((64, 224, 64), 2), "light": ((255, 232, 128), 1)}


def texture_colours(wadsrc):
    """Name -> (r, g, b): the mean of the texture's colours."""
    colours = {}
    for line in wadsrc.splitlines():
        words = line.split()
        if len(words) < 6 or words[0] != "texture":
            continue
        hexes = [w for w in words[5:7] if w.startswith("#")]
        rgbs = [tuple(int(h[k : k + 2], 16) for k in (1, 3, 5)) for h in hexes]
        colours[words[1]] = tuple(sum(c) // len(rgbs) for c in zip(*rgbs))
    return colours


def read_map(text):
    """(brushes, markers): brushes as (texture, min x, min y, max x, max y,
    top z); markers as (classname, x, y). The map is in the strict layout."""
    brushes, markers = [], []
    depth = 0
    points, texture, classname, origin = [], None, None, None
    for line in text.splitlines():
        if line == "{":
            depth += 1
            points, texture = [], None
        elif line == "}":
            if depth == 2 and points:
                xs, ys, zs = zip(*points)
                brushes.append((texture, min(xs), min(ys), max(xs), max(ys), max(zs)))
            elif depth == 1 and origin is not None:
                markers.append((classname, origin[0], origin[1]))
            if depth == 1:
                classname, origin = None, None
            depth -= 1
        elif line.startswith("( "):
            words = line.split()
            points += [tuple(float(w) for w in words[k + 1 : k + 4]) for k in (0, 5, 10)]
            texture = texture or words[15]
        elif line.startswith('"'):
            key, _, value = line[1:-1].partition('" "')
            if key == "classname":
                classname = value
            elif key == "origin":
                origin = [float(w) for w in value.split()]
    return brushes, markers


def draw(brushes, markers, colours):
    """Rows of (r, g, b), the top row first."""
    shown = sorted((b for b in brushes if b[0] not in LEFT_OUT), key=lambda b: b[5])
    low_x, low_y = min(b[1] for b in shown), min(b[2] for b in shown)
    width, depth = max(b[3] for b in shown) - low_x, max(b[4] for b in shown) - low_y
    scale = (SIZE - 2 * MARGIN) / max(width, depth)
    pad_x, pad_y = (SIZE - width * scale) / 2, (SIZE - depth * scale) / 2  # centred
    low_top, high_top = shown[0][5], shown[-1][5]

    def column(x):
        return int(pad_x + (x - low_x) * scale)

    def row(y):  # map north is up
        return SIZE - int(pad_y + (y - low_y) * scale)

    pixels = [[BACKGROUND] * SIZE for _ in range(SIZE)]

    def fill(first_column, first_row, last_column, last_row, colour):
        for r in range(max(first_row, 0), min(last_row, SIZE - 1) + 1):
            for c in range(max(first_column, 0), min(last_column, SIZE - 1) + 1):
                pixels[r][c] = colour

    for texture, x0, y0, x1, y1, top in shown:
        light = 0.55 + 0.45 * (top - low_top) / ((high_top - low_top) or 1)
        colour = tuple(min(255, int(c * light)) for c in colours.get(texture, (160, 160, 160)))
        fill(column(x0), row(y1), column(x1) - 1, row(y0) - 1, colour)
    for classname, x, y in markers:
        colour, radius = MARKERS.get(classname, ((255, 255, 255), 1))
        fill(column(x) - radius, row(y) - radius, column(x) + radius, row(y) + radius, colour)
    return pixels


def bmp(pixels):
    """A 24-bit BMP with rows stored bottom-up."""
    stride = (3 * SIZE + 3) // 4 * 4
    body = b"".join(
        b"".join(bytes((b, g, r)) for r, g, b in line).ljust(stride, b"\0") for line in reversed(pixels)
    )
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return header + info + body


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("room_preview.py: usage: room_preview.py OUT.bmp\n")
        return 2
    with open(os.path.join(HERE, "room.map"), encoding="ascii") as f:
        brushes, markers = read_map(f.read())
    with open(os.path.join(HERE, "room.wadsrc"), encoding="ascii") as f:
        colours = texture_colours(f.read())
    with open(argv[1], "wb") as f:
        f.write(bmp(draw(brushes, markers, colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
