#!/usr/bin/env python3
"""An animated PNG taken apart and composed as a browser shows it, frame by frame, to compare
with still pictures of the same frames.

  apng_frames.py ANIMATION PICTURE...   the animation's frames, in order, are these pictures
  apng_frames.py --info ANIMATION       prints size, frame count, delays and each frame's region

Only what the animation format itself says is taken on trust: chunk CRCs, sequence numbers,
frame regions inside the canvas, dispose and blend operations are all checked or applied here.
Exit 0 when the frames match, 1 with the first difference otherwise."""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Bad(Exception):
    pass


def chunks(data):
    if data[:8] != SIGNATURE:
        raise Bad("no PNG signature")
    at = 8
    while at < len(data):
        if at + 12 > len(data):
            raise Bad("a chunk cut off at byte %d" % at)
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        (crc,) = struct.unpack(">I", data[at + 8 + size:at + 12 + size])
        if zlib.crc32(kind + body) != crc:
            raise Bad("bad CRC in %s at byte %d" % (kind.decode("latin-1"), at))
        yield kind.decode("latin-1"), body
        at += 12 + size
        if kind == b"IEND":
            return
    raise Bad("no IEND")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bits_per_dot):
    stride = (width * bits_per_dot + 7) // 8
    step = max(1, bits_per_dot // 8)
    if len(raw) != height * (stride + 1):
        raise Bad("%d bytes of scan lines where %dx%d needs %d" % (len(raw), width, height, height * (stride + 1)))
    lines, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride if kind != 0 else 0):
            a = line[x - step] if x >= step else 0
            b = prior[x]
            c = prior[x - step] if x >= step else 0
            add = {0: 0, 1: a, 2: b, 3: (a + b) // 2, 4: paeth(a, b, c)}.get(kind)
            if add is None:
                raise Bad("unknown filter %d" % kind)
            line[x] = (line[x] + add) & 0xFF
        lines.append(line)
        prior = line
    return lines


def dots(header, palette, raw, width, height):
    depth, colour = header
    if colour == 3:
        lines = unfilter(raw, width, height, depth)
        per_byte, mask = 8 // depth, (1 << depth) - 1
        shifts = [(per_byte - 1 - x % per_byte) * depth for x in range(width)]
        rows = []
        for line in lines:
            indexes = [(line[x // per_byte] >> shifts[x]) & mask for x in range(width)]
            if max(indexes) >= len(palette):
                raise Bad("palette index %d past the palette" % max(indexes))
            rows.append([palette[i] for i in indexes])
        return rows
    if colour == 2 and depth == 8:
        lines = unfilter(raw, width, height, 24)
        return [[tuple(line[x * 3:x * 3 + 3]) for x in range(width)] for line in lines]
    raise Bad("colour type %d at depth %d is not read here" % (colour, depth))


def parse(path):
    """The canvas size, the acTL frame count, and each frame as (control, dots)."""
    data = open(path, "rb").read()
    width = height = None
    header, palette, frames, control, pending, animation = None, [], [], None, [], None
    sequence = 0

    def close_frame():
        if control is not None and pending:
            frames.append((control, dots(header, palette, zlib.decompress(b"".join(pending)), control[0], control[1])))

    for kind, body in chunks(data):
        if kind == "IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if interlace:
                raise Bad("interlaced pictures are not read here")
            header = (depth, colour)
            control = None
        elif kind == "PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == "acTL":
            animation = struct.unpack(">II", body)
        elif kind == "fcTL":
            close_frame()
            pending = []
            seq, w, h, x, y, num, den, dispose, blend = struct.unpack(">IIIIIHHBB", body)
            if seq != sequence:
                raise Bad("fcTL sequence %d where %d was due" % (seq, sequence))
            sequence += 1
            if w == 0 or h == 0 or x + w > width or y + h > height:
                raise Bad("frame region %dx%d at %d,%d outside the %dx%d canvas" % (w, h, x, y, width, height))
            control = (w, h, x, y, num, den, dispose, blend)
        elif kind == "IDAT":
            pending.append(body)
            if control is None:  # a still picture, or a default image outside the animation
                control = (width, height, 0, 0, 0, 0, 0, 0)
        elif kind == "fdAT":
            (seq,) = struct.unpack(">I", body[:4])
            if seq != sequence:
                raise Bad("fdAT sequence %d where %d was due" % (seq, sequence))
            sequence += 1
            pending.append(body[4:])
        elif kind == "IEND":
            close_frame()
    return width, height, animation, frames


def compose(width, height, frames):
    """The canvas after each frame, by the frame's dispose and blend operations."""
    canvas = [[(0, 0, 0)] * width for _ in range(height)]
    shown = []
    for (w, h, x, y, _, _, dispose, blend), region in frames:
        before = [row[:] for row in canvas]
        for dy in range(h):
            for dx in range(w):
                canvas[y + dy][x + dx] = region[dy][dx]  # no transparency: over is source
        shown.append([row[:] for row in canvas])
        if dispose == 1:
            for dy in range(h):
                for dx in range(w):
                    canvas[y + dy][x + dx] = (0, 0, 0)
        elif dispose == 2:
            canvas = before
    return shown


def main(argv):
    if len(argv) == 2 and argv[0] == "--info":
        width, height, animation, frames = parse(argv[1])
        print("size %dx%d" % (width, height))
        print("acTL %s" % (animation,))
        for (w, h, x, y, num, den, dispose, blend), _ in frames:
            print("frame %dx%d at %d,%d delay %d/%d dispose %d blend %d" % (w, h, x, y, num, den, dispose, blend))
        return 0
    width, height, animation, frames = parse(argv[0])
    if animation is None:
        raise Bad("no acTL: not an animation")
    if animation[0] != len(frames):
        raise Bad("acTL says %d frames, the file holds %d" % (animation[0], len(frames)))
    if len(frames) != len(argv) - 1:
        raise Bad("%d frames, %d pictures to compare with" % (len(frames), len(argv) - 1))
    for number, (canvas, path) in enumerate(zip(compose(width, height, frames), argv[1:])):
        pw, ph, _, still = parse(path)
        if (pw, ph) != (width, height):
            raise Bad("frame %d is %dx%d, %s is %dx%d" % (number, width, height, path, pw, ph))
        for y in range(height):
            if canvas[y] != still[0][1][y]:
                x = next(i for i in range(width) if canvas[y][i] != still[0][1][y][i])
                raise Bad("frame %d differs from %s first at %d,%d" % (number, path, x, y))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (Bad, zlib.error, struct.error) as e:
        print("apng_frames: %s" % e, file=sys.stderr)
        sys.exit(1)
