#!/usr/bin/env python3
"""Checks the maps drawn by the GMT scripts against the frame file they were drawn from.

    picture_check.py cells FRAME PNG LAYOUT PALETTE
        Every cell of FRAME is drawn in the colour its value has in PALETTE (the colour most
        often seen inside the cell, so that a coastline crossing it does not count), and
        between the centres of two neighbouring cells there is no white pixel: the cells meet.
    picture_check.py grey PNG
        Prints the number of pixels in the grey (204/204/204) that marks years without a value.
    picture_check.py title PNG LAYOUT REFERENCE
        The title above the map is the text of REFERENCE (a picture of that text alone, in the
        same font and size): their dark pixels, each cut to the box around them, are the same.

LAYOUT is the file the scripts write when GMT_SCRIPTS_LAYOUT names it: the region of the map
and the box of the map on the page in pixels. Only the standard library is used.
"""

import collections
import struct
import sys
import zlib


def read_png(path):
    """Returns width, height and the rows as lists of (r, g, b) tuples (8-bit RGB or RGBA)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit(f"{path}: only 8-bit RGB or RGBA, not interlaced, can be read here")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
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
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        previous = line
    return width, height, rows


def read_palette(path):
    slices = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0][0] in "#BFN":
                continue
            slices.append((float(fields[0]), [int(v) for v in fields[1].split("/")],
                           float(fields[2]), [int(v) for v in fields[3].split("/")]))
    return slices


def colour_of(value, slices):
    if value <= slices[0][0]:
        return tuple(slices[0][1])
    for low, low_colour, high, high_colour in slices:
        if value <= high:
            t = (value - low) / (high - low)
            return tuple(round(a + (b - a) * t) for a, b in zip(low_colour, high_colour))
    return tuple(slices[-1][3])


def check_cells(frame, png, layout, palette):
    boxes = {}
    with open(layout) as f:
        for line in f:
            fields = line.split()
            boxes[fields[0]] = fields[1:]
    west, east, south, north = (float(v) for v in boxes["region"][0].split("/"))
    left, top, map_width, map_height = (int(v) for v in boxes["map"])
    width, height, rows = read_png(png)
    if [width, height] != [int(v) for v in boxes["page"]]:
        raise SystemExit(f"{png}: {width}x{height} pixels, the layout says {boxes['page']}")
    slices = read_palette(palette)
    cells = {}
    with open(frame) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 3 and not fields[0].startswith("#"):
                cells[(float(fields[0]), float(fields[1]))] = float(fields[2])
    if not cells:
        raise SystemExit(f"{frame}: no cell")
    lons = sorted({lon for lon, _ in cells})
    lats = sorted({lat for _, lat in cells})
    step_x = min((b - a for a, b in zip(lons, lons[1:])), default=None)
    step_y = min((b - a for a, b in zip(lats, lats[1:])), default=None)

    def pixel(lon, lat):
        return (left + (lon - west) / (east - west) * map_width,
                top + (north - lat) / (north - south) * map_height)

    faults = []
    half_x = (step_x or step_y) / 2
    half_y = (step_y or step_x) / 2
    for (lon, lat), value in cells.items():
        x0, y0 = pixel(lon - half_x, lat + half_y)
        x1, y1 = pixel(lon + half_x, lat - half_y)
        # The inner part of the cell: a coastline may cross it, the cell's colour still wins.
        seen = collections.Counter(
            rows[y][x]
            for y in range(int(y0 + 0.2 * (y1 - y0)), int(y1 - 0.2 * (y1 - y0)) + 1)
            for x in range(int(x0 + 0.2 * (x1 - x0)), int(x1 - 0.2 * (x1 - x0)) + 1))
        drawn = seen.most_common(1)[0][0]
        wanted = colour_of(value, slices)
        if max(abs(a - b) for a, b in zip(drawn, wanted)) > 3:
            faults.append(f"cell {lon} {lat} (value {value}): drawn {drawn}, wanted {wanted}")
        # Towards the east and the north neighbour: no white pixel on the way between centres.
        for neighbour in ((lon + (step_x or 0), lat), (lon, lat + (step_y or 0))):
            if neighbour == (lon, lat) or neighbour not in cells:
                continue
            xa, ya = pixel(lon, lat)
            xb, yb = pixel(*neighbour)
            steps = int(max(abs(xb - xa), abs(yb - ya))) + 1
            for i in range(steps + 1):
                x = round(xa + (xb - xa) * i / steps)
                y = round(ya + (yb - ya) * i / steps)
                if min(rows[y][x]) >= 250:
                    faults.append(f"white gap at pixel {x},{y} between cells {lon} {lat} and "
                                  f"{neighbour[0]} {neighbour[1]}")
                    break
    for fault in faults[:10]:
        print(fault)
    print(f"{len(cells)} cells, {len(faults)} faults")
    return not faults


def ink(rows, last_row):
    """The dark pixels of rows[0:last_row], as (x, y, darkness) from the box around them."""
    dark = [(x, y, 255 - min(p)) for y, row in enumerate(rows[:last_row])
            for x, p in enumerate(row) if min(p) < 160]
    if not dark:
        return set(), (0, 0)
    x0 = min(x for x, _, _ in dark)
    y0 = min(y for _, y, _ in dark)
    box = (max(x for x, _, _ in dark) - x0 + 1, max(y for _, y, _ in dark) - y0 + 1)
    return {(x - x0, y - y0) for x, y, _ in dark}, box


def check_title(png, layout, reference):
    with open(layout) as f:
        boxes = {line.split()[0]: line.split()[1:] for line in f if line.strip()}
    top = int(boxes["map"][1])
    _, _, rows = read_png(png)
    # Above the map and its frame, whose fancy border reaches some pixels above the map.
    drawn, drawn_box = ink(rows, top - 20)
    _, _, reference_rows = read_png(reference)
    wanted, wanted_box = ink(reference_rows, len(reference_rows))
    differing = len(drawn ^ wanted)
    print(f"title {drawn_box[0]}x{drawn_box[1]} pixels, the text {wanted_box[0]}x{wanted_box[1]}, "
          f"{differing} of {len(wanted)} dark pixels differ")
    return drawn_box == wanted_box and differing <= len(wanted) // 50


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "cells":
        sys.exit(0 if check_cells(*sys.argv[2:]) else 1)
    if len(sys.argv) == 5 and sys.argv[1] == "title":
        sys.exit(0 if check_title(*sys.argv[2:]) else 1)
    if len(sys.argv) == 3 and sys.argv[1] == "grey":
        _, _, rows = read_png(sys.argv[2])
        print(sum(1 for row in rows for p in row if p == (204, 204, 204)))
        sys.exit(0)
    raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
