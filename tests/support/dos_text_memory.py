#!/usr/bin/env python3
"""Does the text memory SNAP.COM saved after a run of QRB.EXE hold a qrb-replay screen dump,
in the video mode expected and drawn in the start-up attribute expected?

  dos_text_memory.py SNAP.BIN DUMP INDEX MODE ATTRIBUTE

SNAP.BIN: the mode as int 10h reports it, its columns, the page shown, a zero byte, then 4000
bytes of that page's text memory. DUMP and INDEX as for dos_screen.py: a dump of the emulated PC,
which starts with attribute 07. MODE (hex) is the mode the run must end in (bit 7 as reported is
not part of it), and it must end on page 0. ATTRIBUTE (hex) is the start-up attribute the run
must have found: the dump's cells in 07 (cleared) are expected in it, those in 03 (the title's
cyan) in its background with cyan, the others as they are.

In an 80-column mode every cell is compared. In a 40-column mode the BIOS puts a cell written at
column c of row r at cell 40r + c: the program's rows, 80 cells apart on the emulated PC, run on
into each other there, so only what nothing written later covers is compared: the first 40
cells of the top row, the highlighted title, the frame's bottom line and the cells after it.
Exit status: 0 it holds the dump, 1 it does not, 2 usage or unreadable input.
"""
import sys

from dos_screen import COLUMNS, ROWS, read_dumps

CLEARED, TITLE = 0x07, 0x03
NARROW = 40
# (row, first column, cells) of the emulated PC's screen that keep their place in 40 columns,
# counted from 0: the top row's first half, the highlighted first title, the frame's bottom line.
NARROW_SPANS = [(0, 0, NARROW), (8, 24, 30), (14, 23, 32)]


def recoloured(attribute, startup):
    if attribute == CLEARED:
        return startup
    if attribute == TITLE:
        return (startup & 0x70) | TITLE
    return attribute


def expected_cells(dump, startup, columns):
    """(cell, character byte, attribute) the text memory must hold."""
    def cell(row, column):
        return dump.chars[row][column].encode("cp437")[0], recoloured(dump.attributes[row][column], startup)

    if columns == COLUMNS:
        return [(r * COLUMNS + c, *cell(r, c)) for r in range(ROWS) for c in range(COLUMNS)]
    cells = []
    for row, first, count in NARROW_SPANS:
        at = row * NARROW + first
        cells += [(at + i, *cell(row, first + i)) for i in range(count)]
    untouched = NARROW_SPANS[-1][0] * NARROW + NARROW_SPANS[-1][1] + NARROW_SPANS[-1][2]
    cells += [(i, ord(" "), startup) for i in range(untouched, NARROW * ROWS)]
    return cells


def check(snap, dump, mode, startup):
    faults = []
    reported, columns, page = snap[0], snap[1], snap[2]
    memory = snap[4:]
    if reported & 0x7F != mode:
        faults.append(f"mode {reported:02X}, not {mode:02X}")
    if page != 0:
        faults.append(f"page {page} shown, not page 0")
    if columns not in (COLUMNS, NARROW):
        faults.append(f"{columns} columns")
        return faults
    wrong = []
    for at, char, attribute in expected_cells(dump, startup, columns):
        got = memory[2 * at], memory[2 * at + 1]
        if got != (char, attribute):
            wrong.append(f"cell {at % columns + 1},{at // columns + 1}: {got[0]:02X}/{got[1]:02X},"
                         f" not {char:02X}/{attribute:02X}")
    if wrong:
        faults.append(f"{len(wrong)} cells differ; the first: " + "; ".join(wrong[:4]))
    return faults


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            snap = f.read()
        dump = read_dumps(sys.argv[2])[int(sys.argv[3])]
        mode, startup = int(sys.argv[4], 16), int(sys.argv[5], 16)
    except (OSError, ValueError, IndexError) as e:
        print(e, file=sys.stderr)
        return 2
    if len(snap) != 4 + 4000:
        print(f"{sys.argv[1]}: {len(snap)} bytes, not 4004", file=sys.stderr)
        return 2
    faults = check(snap, dump, mode, startup)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
