"""Feeds the terminal reader's frame encoder output through pyte, a terminal emulator's model of
the screen, frame by frame, and checks that every frame decodes to the screen the PC shows: the
characters, the colours the eye sees (a blank only its background) and the cursor.

Usage: terminal_frames.py BUILD_DIR"""

import os
import sys

import pyte
from pyte import graphics

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

CP437 = None


def cp437_table():
    # The PC's glyphs as the reader shows them: code page 437 with the control range's pictures.
    controls = ("\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
    table = list(controls) + [chr(c) for c in range(0x20, 0x7F)] + ["⌂"]
    table += list(bytes(range(0x80, 0x100)).decode("cp437"))
    table[0xFF] = "\u00a0"
    return table


ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


class Model(pyte.Screen):
    """pyte, put right where it departs from the terminals qrb drives: bright foregrounds (SGR
    90-97) are colours of their own, not bold; SU and SD scroll the region; resetting the scroll
    region homes the cursor, as DECSTBM does; REP repeats the character just drawn where it is ASCII, as tmux's (after a character of several
    UTF-8 bytes it repeats nothing)."""

    last_drawn = None

    def draw(self, data):
        super().draw(data)
        if data:
            self.last_drawn = data[-1] if ord(data[-1]) < 0x80 else None

    def repeat_character(self, count=None):
        if self.last_drawn is not None:
            self.draw(self.last_drawn * (count or 1))

    def select_graphic_rendition(self, *attrs):
        if not attrs:
            return super().select_graphic_rendition()
        for a in attrs:
            if 90 <= a <= 97:
                self.cursor.attrs = self.cursor.attrs._replace(fg="bright" + NAMES[a - 90])
            else:
                super().select_graphic_rendition(a)

    def set_margins(self, top=None, bottom=None):
        super().set_margins(top, bottom)
        self.cursor_position()

    def _scroll(self, count, up):
        """Moves the scroll region's rows count rows up (or down), the cursor left where it was."""
        x, y = self.cursor.x, self.cursor.y
        top, bottom = self.margins or (0, self.lines - 1)
        self.cursor.y, move = (bottom, self.index) if up else (top, self.reverse_index)
        for _ in range(count or 1):
            move()
        self.cursor.x, self.cursor.y = x, y

    def scroll_up(self, count=None):
        self._scroll(count, up=True)

    def scroll_down(self, count=None):
        self._scroll(count, up=False)


class Stream(pyte.Stream):
    csi = dict(pyte.Stream.csi, S="scroll_up", T="scroll_down", b="repeat_character")


def colour(name, default):
    if name == "default":
        return default
    if name.startswith("bright"):
        return ANSI_TO_PC[NAMES.index(name[6:])] + 8
    return ANSI_TO_PC[NAMES.index(name)]


def seen(char, depth):
    """What the eye sees of a model cell: its character, and its colours (a blank only the back)."""
    bg = colour(char.bg, 0)
    fg = colour(char.fg, 7)
    if depth == "colours8" and char.bold:
        fg |= 8
    if depth == "mono":
        fg, bg = (8 if char.bold else 0), (1 if char.reverse else 0)
    if char.data == " ":
        return (" ", bg)
    return (char.data, fg, bg)


def expected(cells, depth, table):
    out = []
    for i in range(0, len(cells), 4):
        ch, attr = int(cells[i:i + 2], 16), int(cells[i + 2:i + 4], 16)
        text = table[ch]
        fg, bg = attr & 15, (attr >> 4) & 7
        if depth == "colours8":
            fg = fg  # bright as bold: the same colour number
        if depth == "mono":
            fg, bg = fg & 8, 1 if bg else 0
        out.append((" ", bg) if text == " " else (text, fg, bg))
    return out


def frames(build, folder, keys, rows, columns, abilities):
    import subprocess
    dump = subprocess.run([os.path.join(build, "qrb-frame-dump"), folder, keys, str(rows), str(columns)] + abilities,
                          stdout=subprocess.PIPE, check=True).stdout
    at = 0
    while at < len(dump):
        end = dump.index(b"\n", at)
        head = dump[at:end].decode().split()
        n = int(head[3])
        data = dump[end + 1:end + 1 + n]
        at = end + 1 + n + 1
        end = dump.index(b"\n", at)
        cells = dump[at:end].decode()
        at = end + 1
        yield head[1], data, (head[5] == "1", int(head[6]), int(head[7])), cells


def check(build, folder, name, keys, rows, columns, abilities, table):
    depth = next((a for a in abilities if a in ("colours16", "colours8", "mono")), "colours16")
    screen = Model(columns, rows)
    stream = Stream(screen)
    total = count = 0
    for frame, data, cursor, cells in frames(build, folder, keys, rows, columns, abilities):
        stream.feed(data.decode("utf-8"))
        total += len(data)
        count += 1
        want = expected(cells, depth, table)
        for r in range(25):
            for c in range(80):
                got = seen(screen.buffer[r][c], depth)
                if got != want[r * 80 + c]:
                    print("FAIL: %s: frame %s, row %d column %d: the model shows %r, the PC %r"
                          % (name, frame, r + 1, c + 1, got, want[r * 80 + c]))
                    print("bytes: %r" % data[:600])
                    return False
        if cursor[0]:
            if screen.cursor.hidden or (screen.cursor.x, screen.cursor.y) != (cursor[1], cursor[2]):
                print("FAIL: %s: frame %s: cursor at %d,%d%s, the display has it at %d,%d"
                      % (name, frame, screen.cursor.x, screen.cursor.y, " hidden" if screen.cursor.hidden else "",
                         cursor[1], cursor[2]))
                return False
        elif not screen.cursor.hidden:
            print("FAIL: %s: frame %s: the cursor shows, the display has none" % (name, frame))
            return False
    print("ok: %s: %d frames, %d bytes, each the PC's screen" % (name, count, total))
    return True


def main():
    build = os.path.abspath(sys.argv[1])
    table = cp437_table()
    if not os.path.exists(os.path.join(build, "QRB_REP1.DAT")):
        print("skipped: no packed articles in %s" % build)
        return 77
    keys = "Enter Down Down PgDn Up PgDn PgUp Down Esc Down Down Enter PgDn Esc Esc"
    full = ["bce", "ech", "region", "su", "sd"]
    profiles = [
        ("xterm-256color (16 colours, bce, ECH, SU/SD, REP)", 25, 80, ["colours16", "rep"] + full),
        ("16 colours, bce, ECH, SU/SD, no REP", 25, 80, ["colours16"] + full),
        ("a bare terminal with REP", 25, 80, ["colours16", "corner", "rep"]),
        ("screen-256color (no bce, no ECH, SU only)", 25, 80, ["colours16", "region", "su"]),
        ("eight colours, bright as bold", 25, 80, ["colours8"] + full),
        ("no colours: bold and reverse", 25, 80, ["mono", "region"]),
        ("a bare terminal: no ECH, no region, LF and RI to scroll", 25, 80, ["colours16", "corner"]),
        ("a larger terminal: 100x30, the scroll region kept to 25 rows", 30, 100, ["colours16"] + full),
        ("a larger terminal without a scroll region", 30, 100, ["colours16", "bce", "ech"]),
    ]
    ok = True
    for name, rows, columns, abilities in profiles:
        ok = check(build, build, name, keys, rows, columns, abilities, table) and ok
    # The program's last words on a screen of its own: a missing article.
    empty = os.path.join(os.environ.get("TMPDIR", "/tmp"), "qrb-frames-%d" % os.getpid())
    os.makedirs(empty, exist_ok=True)
    try:
        ok = check(build, empty, "a missing article file", "Down Enter", 25, 80, ["colours16"] + full, table) and ok
    finally:
        os.rmdir(empty)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
