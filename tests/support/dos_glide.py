#!/usr/bin/env python3
"""Does a window show a scroll step's glide as the emulated PC's Preset Row Scan values say? Takes
the picture at rest, types KEY, and takes screenshots as fast as xwd gives them until the window
is at rest again. Each shot must then be the first or the last picture at rest moved up by a
whole number p of scan lines (p = 0..15, the Preset Row Scan), and the values p seen, in their
order, must come in the order of OFFSETS, the values the emulated PC wrote for the same key. The
top row, the cursor's, and the rightmost column, the thumb's, are left out: the banner, the cursor
and the thumb are drawn at rest only.

  dos_glide.py --window ID --press KEY --offsets P,P,... [--seconds S] [--least N]

Exit status: 0 the glide agrees, 1 it does not, 2 usage or unreadable input.
"""
import argparse
import subprocess
import sys
import time

from dos_screen import CELL_H, CELL_W, COLUMNS, ROWS, read_xwd, shoot

WIDTH = (COLUMNS - 1) * CELL_W  # the dots left of the rightmost column
HEIGHT = ROWS * CELL_H


def picture(window):
    rows = read_xwd(shoot(window))[0]
    return [row[:WIDTH] for row in rows]


def offset_from(shot, reference):
    """The p for which shot is reference moved up by p scan lines (rows 1..24), or None."""
    for p in range(16):
        if all(shot[y] == reference[y + p] for y in range(CELL_H - p, HEIGHT - p)):
            return p
    return None


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--window", required=True)
    parser.add_argument("--press", required=True)
    parser.add_argument("--offsets", required=True)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--least", type=int, default=3)
    args = parser.parse_args()
    expected = [int(v) for v in args.offsets.split(",") if v != ""]

    try:
        # At rest first: two pictures alike.
        before = picture(args.window)
        for _ in range(50):
            shot = picture(args.window)
            if shot == before:
                break
            before = shot
        subprocess.run(["xdotool", "key", args.press], check=True)
        shots = []
        begin = time.monotonic()
        while time.monotonic() - begin < args.seconds:
            shots.append(picture(args.window))
            # At rest again: the last eight alike, and unlike the start.
            if len(shots) >= 8 and shots[-1] != before and all(s == shots[-1] for s in shots[-8:]):
                break
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        print(f"dos_glide.py: {e}", file=sys.stderr)
        return 2
    after = shots[-1]

    seen = []  # (picture, p) of each shot, repeats collapsed
    for i, shot in enumerate(shots):
        p = offset_from(shot, before)
        which = "before"
        if p is None:
            p, which = offset_from(shot, after), "after"
        if p is None:
            print(f"shot {i + 1} of {len(shots)} is neither picture at rest moved by whole scan lines")
            return 1
        if not seen or seen[-1] != (which, p):
            seen.append((which, p))
    text = " ".join(f"{which}+{p}" for which, p in seen)

    # The values seen, less the rest before the key, must be a subsequence of the written ones.
    values = [p for which, p in seen]
    while values and values[0] == 0 and seen[0][0] == "before":
        values.pop(0)
        seen.pop(0)
    collapsed = [p for i, p in enumerate(values) if i == 0 or values[i - 1] != p]
    at = 0
    for p in collapsed:
        while at < len(expected) and expected[at] != p:
            at += 1
        if at == len(expected):
            print(f"seen {text}: not in the order the emulated PC wrote them ({args.offsets})")
            return 1
        at += 1
    moving = {p for p in collapsed if p != 0}
    if after == before or not collapsed or collapsed[-1] != 0 or len(moving) < args.least:
        print(f"seen {text}: no glide of at least {args.least} steps that came to rest")
        return 1
    print(f"seen {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
