#!/usr/bin/env python3
"""Does a screenshot of a VGA text screen (an xwd file, or a window's) show the cells
of a qrb-replay screen dump? Compared cell by cell, each 9x16 dots: the cell shows its attribute's
background, its foreground where the character is not blank, and no other colour; the shade and
block characters also light the share of dots their pattern has, and the ninth dot column is
background, or for the line-drawing characters a copy of the eighth. Glyph shapes are not
compared: another machine's font is not ours.

  dos_screen.py [options] DUMP INDEX [SHOT.xwd]

DUMP is a file of qrb-replay --screen dumps, INDEX picks one (0 is the first, -1 the last).
Options:
  --window ID     take the screenshots of window ID (through Xlib) instead of reading SHOT
  --wait SECONDS  keep taking screenshots until one shows the dump, for at most SECONDS
  --save FILE     write the last screenshot taken there (xwd) when it does not match
  --timing        with --window, print "changed T" (the first shot unlike the first one),
                  "settled T" (the first shot of the matching screen at rest), wall-clock seconds,
                  and how many shots were taken. A screen is judged only at rest (alike in
                  shots a frame apart), so the shots follow each other as fast as they can be taken.
  --cursor        with --window, once the cells match, the cursor must also show in its cell
                  (where the dump has it on the screen) within a second
  --press KEYS    with --window, type KEYS (xdotool's names, blank-separated) right after the
                  first screenshot (and,
                  with --timing, print "pressed T"), so that the shots are already being taken
                  when the screen starts to change
Exit status: 0 the screen shows the dump, 1 it does not, 2 usage or unreadable input.
"""
import argparse
import collections
import ctypes
import struct
import subprocess
import sys
import time

COLUMNS, ROWS, CELL_W, CELL_H = 80, 25, 9, 16

# The 16 colours of the VGA's default palette, as 8-bit RGB.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
OTHER = -1  # a dot of none of the 16 colours

# The shade and block characters: the share of the 9x16 dots a VGA's font lights. The light,
# medium and dark shades light a quarter, half and three quarters of 8 dots a row, and the
# ninth dot column stays background; the full block also fills the ninth column.
SHADES = {"░": 0.25 * 8 / 9, "▒": 0.5 * 8 / 9, "▓": 0.75 * 8 / 9, "█": 1.0}
SHARE_TOLERANCE = 0.08
BLANKS = {" ", "\u00a0"}
# In 9-dot text modes the VGA repeats the eighth dot of the line-drawing characters 0xC0-0xDF
# in the ninth, so that lines join; the ninth dot of every other character is background.
LINE_DRAWING = set(bytes(range(0xC0, 0xE0)).decode("cp437"))
CURSOR_LINES = range(13, 15)  # the mode's cursor: scan lines 13-14 of its cell


class Dump:
    def __init__(self, chars, attributes, cursor, offset):
        self.chars = chars  # 25 strings of 80
        self.attributes = attributes  # 25 lists of 80
        self.cursor = cursor  # (column, row) 0-based on the visible screen, or None
        self.offset = offset


def read_dumps(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    dumps = []
    i = 0
    while i + 52 <= len(lines):
        chars = lines[i:i + ROWS]
        attrs = [[int(line[2 * c:2 * c + 2], 16) for c in range(COLUMNS)] for line in lines[i + 26:i + 26 + ROWS]]
        words = lines[i + 51].split()
        if len(words) < 8 or words[0] != "cursor":
            raise ValueError(f"{path}: line {i + 52} is no cursor line: {lines[i + 51]!r}")
        column, row = (int(v) for v in words[1].split(","))
        start, offset = int(words[3]), int(words[5])
        # The BIOS keeps the cursor as a cell 80 to a row; the display shows rows offset x 2 wide.
        cell = (row - 1) * 80 + (column - 1) - start
        width = offset * 2
        cursor = None
        if width > 0 and cell >= 0 and cell % width < COLUMNS and cell // width < ROWS:
            cursor = (cell % width, cell // width)
        dumps.append(Dump(chars, attrs, cursor, offset))
        i += 53
    return dumps


def xwd_header(data):
    for order in (">", "<"):
        header = struct.unpack(order + "25I", data[:100])
        if header[1] == 7:  # the file version
            return header
    raise ValueError("not an xwd file")


def xwd_layout(data):
    header = xwd_header(data)
    return header[0], header[19], header[12]  # header size, colours, bytes per line


def read_xwd(data):
    """The picture as a list of 32-bit dot values, and its width, height and a dot-to-RGB map."""
    header = xwd_header(data)
    (header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line,
     _, red_mask, green_mask, blue_mask, _, _, ncolors) = header[:20]
    if bits_per_pixel != 32:
        raise ValueError(f"xwd with {bits_per_pixel} bits a dot; only 32 are read")
    start = header_size + 12 * ncolors
    pixel_order = "<" if byte_order == 0 else ">"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        rows.append(struct.unpack(f"{pixel_order}{width}I", line))

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [(m, shift(m)) for m in (red_mask, green_mask, blue_mask)]

    def rgb(value):
        return tuple((value & m) >> s for m, s in shifts)

    return rows, width, height, rgb


def palette_index(rgb):
    best, distance = OTHER, 1 << 30
    for i, p in enumerate(PALETTE):
        d = sum((a - b) ** 2 for a, b in zip(rgb, p))
        if d < distance:
            best, distance = i, d
    return best if distance <= 3 * 24 * 24 else OTHER


def compare(dump, data):
    """The differing cells, as text lines; empty when the screenshot shows the dump."""
    rows, width, height, rgb = read_xwd(data)
    if (width, height) != (COLUMNS * CELL_W, ROWS * CELL_H):
        return [f"the screenshot is {width}x{height}, not 720x400"]
    colour_of = {}
    problems = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            ch = dump.chars[r][c] if c < len(dump.chars[r]) else " "
            attribute = dump.attributes[r][c]
            fg, bg = attribute & 0x0F, (attribute >> 4) & 0x07
            lines = range(CELL_H)
            if dump.cursor == (c, r):
                lines = [y for y in lines if y not in CURSOR_LINES]
            counts = collections.Counter()
            ninth_wrong = 0
            for y in lines:
                dots = rows[r * CELL_H + y][c * CELL_W:(c + 1) * CELL_W]
                counts.update(dots)
                if ch in LINE_DRAWING:
                    ninth_wrong += dots[8] != dots[7]
                else:
                    if dots[8] not in colour_of:
                        colour_of[dots[8]] = palette_index(rgb(dots[8]))
                    ninth_wrong += colour_of[dots[8]] != bg
            seen = collections.Counter()
            for value, n in counts.items():
                if value not in colour_of:
                    colour_of[value] = palette_index(rgb(value))
                seen[colour_of[value]] += n
            total = sum(seen.values())
            wrong = []
            others = sorted(k for k in seen if k not in (fg, bg))
            if others:
                wrong.append("colours " + ",".join("other" if k == OTHER else str(k) for k in others))
            if fg != bg:
                if ch in BLANKS and seen[fg]:
                    wrong.append(f"foreground {fg} on a blank")
                if ch not in BLANKS and not seen[fg]:
                    wrong.append(f"no foreground {fg}")
                if ch != "█" and not seen[bg]:
                    wrong.append(f"no background {bg}")
                if ch in SHADES and abs(seen[fg] / total - SHADES[ch]) > SHARE_TOLERANCE:
                    wrong.append(f"{seen[fg] / total:.2f} of the dots lit, not {SHADES[ch]:.2f}")
            if ninth_wrong:
                copy = "a copy of the eighth" if ch in LINE_DRAWING else "background"
                wrong.append(f"the ninth dot column is not {copy} in {ninth_wrong} lines")
            if wrong:
                problems.append(f"column {c + 1} row {r + 1} {ch!r} attribute {attribute:02x}: " + "; ".join(wrong))
    return problems


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, up to the colour masks."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    """The head of Xlib's XWindowAttributes, up to the size."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("padding", ctypes.c_char * 256)]


class Xlib:
    """Screenshots taken in this process, on one connection: a millisecond or two each, where a run
    of xwd takes some 40 ms and far more on a busy machine, too slow to see the steps of a glide
    that lasts 0.23 s."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        # Errors (a window that has gone) come back as a null image, not as the end of the process.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.handler)
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise OSError("cannot open the X display")

    def shoot(self, window):
        """The window's picture in xwd's format (ZPixmap, no colour map), as xwd -silent writes it."""
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            raise OSError(f"no window {window:#x}")
        image_pointer = self.x.XGetImage(self.display, window, 0, 0, attributes.width, attributes.height,
                                         0xFFFFFFFF, 2)  # all planes, ZPixmap
        if not image_pointer:
            raise OSError(f"cannot read window {window:#x}")
        try:
            i = image_pointer.contents
            header = struct.pack(">25I", 100, 7, 2, i.depth, i.width, i.height, i.xoffset, i.byte_order,
                                 i.bitmap_unit, i.bitmap_bit_order, i.bitmap_pad, i.bits_per_pixel,
                                 i.bytes_per_line, 4, i.red_mask, i.green_mask, i.blue_mask, 8, 0, 0,
                                 i.width, i.height, 0, 0, 0)
            return header + ctypes.string_at(i.data, i.bytes_per_line * i.height)
        finally:
            self.x.XDestroyImage(image_pointer)


xlib = None


def shoot(window):
    """A screenshot of window ID (a string, as xdotool gives it) in xwd's format."""
    global xlib
    if xlib is None:
        xlib = Xlib()
    return xlib.shoot(int(window, 0))


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("dump")
    parser.add_argument("index", type=int)
    parser.add_argument("shot", nargs="?")
    parser.add_argument("--window")
    parser.add_argument("--wait", type=float, default=0)
    parser.add_argument("--save")
    parser.add_argument("--timing", action="store_true")
    parser.add_argument("--press")
    parser.add_argument("--cursor", action="store_true")
    args = parser.parse_args()
    try:
        dumps = read_dumps(args.dump)
        dump = dumps[args.index]
    except (OSError, ValueError, IndexError) as e:
        print(f"dos_screen.py: {args.dump}: {e}", file=sys.stderr)
        return 2
    if (args.window is None) == (args.shot is None):
        print("dos_screen.py: give a screenshot or --window", file=sys.stderr)
        return 2

    begin = time.monotonic()
    history = []  # (wall time, digest) of each screenshot
    verdicts = {}  # digest -> the differing cells
    while True:
        try:
            taken = time.time()
            data = shoot(args.window) if args.window else open(args.shot, "rb").read()
            # The picture was taken somewhere within xwd's run: count it at the middle.
            taken = (taken + time.time()) / 2
            digest = hash(without_cursor(dump, data))
        except (OSError, ValueError, subprocess.CalledProcessError) as e:
            print(f"dos_screen.py: {e}", file=sys.stderr)
            return 2
        history.append((taken, digest))
        if args.press and len(history) == 1:
            pressed = time.time()
            subprocess.run(["xdotool", "key", "--delay", "20"] + args.press.split(), check=True)
        # A screen is judged once it is at rest. While the text glides, each frame differs, and
        # comparing them all would only slow the shots down.
        if not args.window or at_rest(history):
            if digest not in verdicts:
                verdicts[digest] = compare(dump, data)
            if not verdicts[digest]:
                if args.cursor and not cursor_shows(args.window, dump):
                    column, row = dump.cursor if dump.cursor else (-1, -1)
                    print(f"the cursor does not show at column {column + 1} row {row + 1}")
                    return 1
                if args.timing:
                    if args.press:
                        print(f"pressed {pressed:.3f}")
                    print_timing(history)
                return 0
        if not args.window or time.monotonic() - begin >= args.wait:
            break
    problems = verdicts.get(digest) or compare(dump, data)
    if args.save:
        with open(args.save, "wb") as f:
            f.write(data)
    print(f"{len(problems)} cells differ from dump {args.index} of {args.dump}:")
    for line in problems[:12]:
        print("  " + line)
    if len(problems) > 12:
        print(f"  ... and {len(problems) - 12} more")
    return 1


# A screen is at rest once a shot shows what one this much earlier showed, none unlike it
# between: longer than a frame of the VGA's 70 a second, so that two shots of one frame of a glide
# are not taken for a screen at rest.
REST_SECONDS = 0.03


def at_rest(history):
    taken, digest = history[-1]
    for earlier, other in reversed(history[:-1]):
        if other != digest:
            return False
        if taken - earlier >= REST_SECONDS:
            return True
    return False


def without_cursor(dump, data):
    """The screenshot with the cursor's scan lines blanked, so that its blinking is no change."""
    if dump.cursor is None:
        return data
    header_size, ncolors, bytes_per_line = xwd_layout(data)
    start = header_size + 12 * ncolors
    column, row = dump.cursor
    out = bytearray(data)
    for y in CURSOR_LINES:
        at = start + (row * CELL_H + y) * bytes_per_line + column * CELL_W * 4
        out[at:at + CELL_W * 4] = bytes(CELL_W * 4)
    return bytes(out)


def cursor_lit(dump, data):
    """True when the cursor's scan lines of its cell are all foreground over the glyph's 8 dots."""
    rows, _, _, rgb = read_xwd(data)
    column, row = dump.cursor
    fg = dump.attributes[row][column] & 0x0F
    return all(palette_index(rgb(v)) == fg
               for y in CURSOR_LINES
               for v in rows[row * CELL_H + y][column * CELL_W:column * CELL_W + 8])


def cursor_shows(window, dump):
    """The cursor blinks: it must light its cell within a second (a VGA's blink is 0.46 s)."""
    if dump.cursor is None or not window:
        return True
    begin = time.monotonic()
    while time.monotonic() - begin < 1.0:
        if cursor_lit(dump, shoot(window)):
            return True
    return False


def print_timing(history):
    """When the screen first changed, and when it came to rest as it is now (wall clock)."""
    first = history[0][1]
    changed = next((t for t, d in history if d != first), history[-1][0])
    settled = history[-1][0]
    for t, d in reversed(history):
        if d != history[-1][1]:
            break
        settled = t
    print(f"changed {changed:.3f}")
    print(f"settled {settled:.3f}")
    print(f"shots {len(history)} over {history[-1][0] - history[0][0]:.3f}")


if __name__ == "__main__":
    sys.exit(main())
