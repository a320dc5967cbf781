"""Holds a screenshot of kitty's window against qrb-replay pictures of the PC's display, cell by
cell on colours: each of the 80x25 cells' mean colour in the screenshot (cells of the terminal's
size, from the top left) against the same cell's in the 720x400 picture (9x16 dots).

  kitty_compare.py [--find-corner] [--lines] SHOT.xwd CELL_WIDTH CELL_HEIGHT PICTURE.png...
With --lines, line by line: the picture stretched to the cell grid (each dot the picture's dot
under its centre, as the terminal stretches it), each dot line's mean colour across each cell
against the screenshot's.
Prints, for each picture, the number of cells that differ; exit 0 when one matches: all cells
within the tolerance, but for the cursor's cell, whose blink the picture cannot know. Of several
that match, the closest (the least summed difference) is named: frames a scan line apart differ
little in any one cell, but in many."""

import subprocess
import sys

TOLERANCE = 24  # per channel, 0..255: scaling blurs a glyph's edges, never a cell's colours
COLUMNS, ROWS = 80, 25


def load(path, options=()):
    """The image as (width, height, bytes RGB), through ImageMagick."""
    ppm = subprocess.run(["convert", path, *options, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace() or ppm[at:at + 1] == b"#":
            if ppm[at:at + 1] == b"#":
                at = ppm.index(b"\n", at)
            at += 1
        start = at
        while not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    return int(fields[1]), int(fields[2]), ppm[at + 1:]


def cell_means(image, cell_w, cell_h):
    width, height, data = image
    means = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            total = [0, 0, 0]
            x0, y0 = round(c * cell_w), round(r * cell_h)
            x1, y1 = round((c + 1) * cell_w), round((r + 1) * cell_h)
            n = 0
            for y in range(y0, min(y1, height)):
                row = data[(y * width + x0) * 3:(y * width + min(x1, width)) * 3]
                total[0] += sum(row[0::3])
                total[1] += sum(row[1::3])
                total[2] += sum(row[2::3])
                n += len(row) // 3
            means.append(tuple(t / max(n, 1) for t in total))
    return means


def line_means(image, cell_w, cell_h):
    """The mean colour of each dot line of each of the 80 columns (the image already at the
    screenshot's size)."""
    width, height, data = image
    means = []
    for y in range(min(height, round(ROWS * cell_h))):
        for c in range(COLUMNS):
            x0, x1 = round(c * cell_w), min(width, round((c + 1) * cell_w))
            row = data[(y * width + x0) * 3:(y * width + x1) * 3]
            n = max(len(row) // 3, 1)
            means.append((sum(row[0::3]) / n, sum(row[1::3]) / n, sum(row[2::3]) / n))
    return means


def stretched(path, cell_w, cell_h, nudge):
    """The picture stretched to the cell grid as the terminal stretches it: each dot of the cells
    takes the picture's dot under its centre. A centre near the edge of two scan lines may take
    either (the terminal's rounding is its own): nudge (a fraction of a line) says which."""
    width, height, data = load(path)
    out_w, out_h = round(COLUMNS * cell_w), round(ROWS * cell_h)
    xs = [min(width - 1, int((x + 0.5) * width / out_w)) for x in range(out_w)]
    lines = []
    for y in range(out_h):
        sy = max(0, min(height - 1, int((y + 0.5) * height / out_h + nudge)))
        line = data[sy * width * 3:(sy + 1) * width * 3]
        lines.append(b"".join(line[x * 3:x * 3 + 3] for x in xs))
    return out_w, out_h, b"".join(lines)


def differing(a, b):
    return [i for i, (p, q) in enumerate(zip(a, b)) if max(abs(x - y) for x, y in zip(p, q)) > TOLERANCE]


def crop_to_picture(shot, corner):
    """The screenshot from the first dot (line by line) of the picture's top left colour on: where
    the terminal's window has a bar above its cells and a margin beside them."""
    width, height, data = shot
    for y in range(height):
        for x in range(width):
            if all(abs(data[(y * width + x) * 3 + i] - corner[i]) <= TOLERANCE for i in range(3)):
                rows = [data[((y + r) * width + x) * 3:((y + r) * width + width) * 3] for r in range(height - y)]
                return width - x, height - y, b"".join(rows)
    return shot


def main():
    args = sys.argv[1:]
    # --find-corner: the cells do not start at the window's top left; they start at the first dot
    # of the first picture's top left colour.
    find_corner = args[0] == "--find-corner"
    if find_corner:
        args = args[1:]
    # --lines: scan line by scan line rather than cell by cell (a picture one line off differs).
    by_lines = args[0] == "--lines"
    if by_lines:
        args = args[1:]
    means = line_means if by_lines else cell_means
    shot = load(args[0])
    cell_w, cell_h = float(args[1]), float(args[2])
    if find_corner:
        _, _, first = load(args[3])
        shot = crop_to_picture(shot, first[0:3])
    seen = means(shot, cell_w, cell_h)
    best = None
    for path in args[3:]:
        if by_lines:
            wants = [line_means(stretched(path, cell_w, cell_h, nudge), cell_w, cell_h) for nudge in (-0.1, 0.1)]
        else:
            wants = [cell_means(load(path), 9, 16)]
        bad = sorted(set.intersection(*(set(differing(seen, want)) for want in wants)))
        distance = min(sum(max(abs(x - y) for x, y in zip(p, q)) for p, q in zip(seen, want)) for want in wants)
        unit = "dot line" if by_lines else "row"
        print("%s: %d %s differ%s; summed difference %.0f" % (path, len(bad), "cell lines" if by_lines else "cells", "".join(
            " (%s %d column %d)" % (unit, i // COLUMNS + 1, i % COLUMNS + 1) for i in bad[:3]), distance))
        # The cursor's cell blinks: it may differ, and only it.
        cells = {(int((i // COLUMNS) / cell_h), i % COLUMNS) for i in bad} if by_lines else set(bad)
        if by_lines and len(cells) > 1:
            print("  cells (row, column) with lines that differ: %s" % sorted((r + 1, c + 1) for r, c in cells)[:12])
        if len(cells) <= 1 and (best is None or distance < best[1]):
            best = (path, distance)
    if best:
        print("match: %s" % best[0])
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
