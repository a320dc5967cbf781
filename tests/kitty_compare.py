"""Holds a screenshot of kitty's window against qrb-replay pictures of the PC's display, cell by
cell on colours: each of the 80x25 cells' mean colour in the screenshot (cells of the terminal's
size, from the top left) against the same cell's in the 720x400 picture (9x16 dots).

  kitty_compare.py SHOT.xwd CELL_WIDTH CELL_HEIGHT PICTURE.png...
Prints, for each picture, the number of cells that differ; exit 0 when one matches: all cells
within the tolerance, but for the cursor's cell, whose blink the picture cannot know. Of several
that match, the closest (the least summed difference) is named: frames a scan line apart differ
little in any one cell, but in many."""

import subprocess
import sys

TOLERANCE = 24  # per channel, 0..255: scaling blurs a glyph's edges, never a cell's colours
COLUMNS, ROWS = 80, 25


def load(path):
    """The image as (width, height, bytes RGB), through ImageMagick."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE, check=True).stdout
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


def differing(a, b):
    return [i for i, (p, q) in enumerate(zip(a, b)) if max(abs(x - y) for x, y in zip(p, q)) > TOLERANCE]


def main():
    shot = load(sys.argv[1])
    cell_w, cell_h = float(sys.argv[2]), float(sys.argv[3])
    seen = cell_means(shot, cell_w, cell_h)
    best = None
    for path in sys.argv[4:]:
        want = cell_means(load(path), 9, 16)
        bad = differing(seen, want)
        distance = sum(max(abs(x - y) for x, y in zip(p, q)) for p, q in zip(seen, want))
        print("%s: %d cells differ%s; summed difference %.0f" % (path, len(bad), "".join(
            " (row %d column %d)" % (i // COLUMNS + 1, i % COLUMNS + 1) for i in bad[:3]), distance))
        if len(bad) <= 1 and (best is None or distance < best[1]):
            best = (path, distance)
    if best:
        print("match: %s" % best[0])
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
