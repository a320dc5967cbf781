#!/usr/bin/env python3
"""Does a window show a scroll step's glide as the emulated PC's Preset Row Scan values say? Takes
the picture at rest, types KEY, and takes screenshots as fast as they come until the window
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

from dos_screen import CELL_H, CELL_W, COLUMNS, ROWS, read_xwd, shoot, xwd_layout

WIDTH = (COLUMNS - 1) * CELL_W  # the dots left of the rightmost column
HEIGHT = ROWS * CELL_H


# A picture unchanged this long is at rest: a glide changes it at each of its frames, 70 a
# second. Timed, not counted in shots, since how fast shots come depends on how busy the machine is.
REST_SECONDS = 0.4


def picture(shot):
    rows = read_xwd(shot)[0]
    return [row[:WIDTH] for row in rows]


def moving_part(shot):
    """The dots of rows 2..25 left of the rightmost column, as they are in the shot: the part that
    glides. The cursor blinking in the top row does not keep it from coming to rest."""
    header_size, ncolors, bytes_per_line = xwd_layout(shot)
    start = header_size + 12 * ncolors
    return b"".join(shot[start + y * bytes_per_line:start + y * bytes_per_line + 4 * WIDTH]
                    for y in range(CELL_H, HEIGHT))


def shots_until_rest(window, seconds, unlike=None):
    """Screenshots as fast as they come, until the picture has stood for REST_SECONDS (and, with
    unlike, differs from that one) or SECONDS have passed; one shot of each picture, in order."""
    shots = [shoot(window)]
    last = moving_part(shots[0])
    begin = since = time.monotonic()
    while time.monotonic() - begin < seconds:
        shot = shoot(window)
        now = moving_part(shot)
        if now != last:
            shots.append(shot)
            last, since = now, time.monotonic()
        elif now != unlike and time.monotonic() - since >= REST_SECONDS:
            break
    return shots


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
        # At rest first; then the shots from the key until it is at rest again, unlike the start.
        before = shots_until_rest(args.window, 5.0)[-1]
        subprocess.run(["xdotool", "key", args.press], check=True)
        shots = [picture(shot) for shot in shots_until_rest(args.window, args.seconds, moving_part(before))]
        before = picture(before)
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
