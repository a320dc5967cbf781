#!/usr/bin/env python3
"""The terminal reader qrb against less, each in an 80x25 pseudo-terminal of its own.

Measured in one run:
  - start-up: from the start of the process to the complete title screen (less: to its first
    screen of a text file), the median of several starts;
  - peak memory of each (the resident high-water mark of the program itself), the median of the
    starts;
  - CPU while idle for 5 s, and how often the process wakes up meanwhile;
  - scrolling a CP437-rich 800-line article of its own (packed as article 1 for qrb; for less -R
    the same lines in the viewer's colours as SGR codes): 40 Downs one per 350 ms, then 6 pages
    down one per second, bytes and CPU per move of each, medians of 3 runs, and the frames qrb
    misses (from its QRB_STATS file); the same moves in pixel mode (QRB_GRAPHICS=kitty), the
    pseudo-terminal answering as a terminal that edits the pictures it holds, and as one that
    draws only whole pictures.

Usage: bench/terminal_bench.py [BUILD_DIR]   (default: build)
Figures only; nothing here passes or fails on a time.
"""

import os
import pty
import select
import signal
import statistics
import struct
import sys
import tempfile
import time

import fcntl
import termios

COLUMNS, ROWS = 80, 25
IDLE_SECONDS = 5.0
STARTS = 15
QUIET_SECONDS = 0.4  # no output for this long: a move (228 ms a line, 700 ms a page) is over

KEY_DOWN = b"\x1b[B"
KEY_PGDN = b"\x1b[6~"
KEY_PGUP = b"\x1b[5~"
KEY_ENTER = b"\r"
KEY_ESC = b"\x1b"


class Pty:
    """A program on the slave side of a fresh 80x25 pseudo-terminal."""

    def __init__(self, argv, cwd, env):
        self.started = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.output = bytearray()
        self.status = None

    def read(self, timeout):
        """Reads what arrives within timeout seconds; the number of bytes read."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return 0
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return -1
        self.output += chunk
        return len(chunk)

    def wait_for(self, markers, limit=10.0):
        """Reads until every marker has appeared; the time since the start, in seconds."""
        deadline = time.monotonic() + limit
        while not all(m in self.output for m in markers):
            if time.monotonic() > deadline or self.read(deadline - time.monotonic()) < 0:
                raise RuntimeError("%s: never showed %r" % (self.name(), markers))
        return time.monotonic() - self.started

    def drain_until_quiet(self, quiet=QUIET_SECONDS, limit=10.0):
        """Reads until nothing has come for `quiet` seconds; the bytes read."""
        before = len(self.output)
        deadline = time.monotonic() + limit
        last = time.monotonic()
        while time.monotonic() - last < quiet and time.monotonic() < deadline:
            n = self.read(quiet - (time.monotonic() - last))
            if n < 0:
                break
            if n > 0:
                last = time.monotonic()
        return len(self.output) - before

    def send(self, data):
        os.write(self.fd, data)

    def finish(self, keys, limit=10.0):
        self.send(keys)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                break
            self.read(0.05)
        else:
            os.kill(self.pid, signal.SIGKILL)
            _, self.status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(self.status)

    def name(self):
        return os.path.basename(sys.argv[0])

    def cpu_ns(self):
        """CPU time used so far, in ns (scheduler statistics where the kernel keeps them)."""
        try:
            with open("/proc/%d/schedstat" % self.pid) as f:
                return int(f.read().split()[0])
        except OSError:
            with open("/proc/%d/stat" % self.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])
            return ticks * 1_000_000_000 // os.sysconf("SC_CLK_TCK")

    def peak_kib(self):
        """Peak resident memory since exec (the fork before it does not count, unlike ru_maxrss)."""
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def wakeups(self):
        with open("/proc/%d/status" % self.pid) as f:
            counts = {}
            for line in f:
                key, _, value = line.partition(":")
                if key in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                    counts[key] = int(value)
        return counts.get("voluntary_ctxt_switches", 0) + counts.get("nonvoluntary_ctxt_switches", 0)


def environment(extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LESS"))}
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "COLUMNS": str(COLUMNS), "LINES": str(ROWS)})
    env.update(extra or {})
    return env


def idle_cpu(p):
    cpu0, wake0, t0 = p.cpu_ns(), p.wakeups(), time.monotonic()
    end = t0 + IDLE_SECONDS
    idle_bytes = 0
    while time.monotonic() < end:
        n = p.read(end - time.monotonic())
        idle_bytes += max(n, 0)
    elapsed = time.monotonic() - t0
    cpu = (p.cpu_ns() - cpu0) / 1e9
    return 100.0 * cpu / elapsed, (p.wakeups() - wake0) / elapsed, idle_bytes


def read_stats(path):
    stats = {}
    try:
        with open(path) as f:
            for line in f:
                key, _, value = line.partition(" ")
                stats[key] = int(value)
    except OSError:
        pass
    return stats


QRB_TITLE = ["QSM 1995 ELECTRONIC REPORT".encode(), "Closing comments / The END".encode(), "╝".encode()]


def run_qrb(qrb, folder, measure_idle):
    p = Pty([qrb, "--dir", "."], folder, environment())
    startup = p.wait_for(QRB_TITLE)
    idle = idle_cpu(p) if measure_idle else None
    peak = p.peak_kib()
    code = p.finish(KEY_ESC)
    return startup, idle, peak, code


def run_less(less, text):
    # The prompt is the file's name in the first screen's last row.
    p = Pty([less, text], os.path.dirname(text), environment())
    startup = p.wait_for([b"line 0024", os.path.basename(text).encode()])
    return startup, p


# ---- Scrolling: the same article in qrb and in less -R -------------------------------------

ARTICLE_LINES = 800
DOWNS, DOWN_EVERY = 40, 0.35
PAGES, PAGE_EVERY = 6, 1.0
RUNS = 3

BOX = "─│┌┐└┘├┤┬┴┼═║╔╗╚╝╠╣╦╩╬"
BLOCKS = "░▓█▄▀▌▐"
ACCENTED = "éèàâüöäçñÉÄÖÜáíóú"
WORDS = ("demo party music graphics code intro coder tracker sound scene pixel sprite vector "
         "copper raster modem board sysop release compo jury prize").split()


def article_lines():
    """An 800-line text rich in code page 437: framed boxes, block graphics, tables drawn with box
    characters, accented prose, rules and blank lines."""
    import random
    rng = random.Random(1995)

    def prose(width):
        words = []
        while len(" ".join(words)) < width:
            w = rng.choice(WORDS)
            if rng.randrange(3) == 0:
                w = w.capitalize()
            if rng.randrange(8) == 0:
                w = w.upper()
            if rng.randrange(3) == 0:
                w += rng.choice(ACCENTED)
            words.append(w)
        return " ".join(words)[:width]

    lines = []
    while len(lines) < ARTICLE_LINES:
        kind = rng.randrange(20)
        width = rng.randrange(60, 79)
        if kind < 2:
            lines.append("+-=" + "=" * (width - 3))
        elif kind < 5:
            inner = width - 2
            lines += ["╔" + "═" * inner + "╗", "║" + prose(inner).ljust(inner) + "║", "╚" + "═" * inner + "╝"]
        elif kind < 8:
            lines.append("".join(rng.choice(BLOCKS + " ") for _ in range(width)))
        elif kind < 10:
            cells = " │ ".join(rng.choice(WORDS).upper()[:8].ljust(8) for _ in range(6))
            lines.append(("| " + cells).ljust(75)[:75] + "|")
        elif kind < 11:
            lines.append("")
        else:
            lines.append(" " * rng.randrange(0, 3) + prose(width - 2))
    return lines[:ARTICLE_LINES]


# The viewer's highlighting colours, as SGR codes: the same rules as the text page painter.
LIGHT_GREEN, RED, LIGHT_CYAN, CYAN = "92", "31", "96", "36"


def is_rule_line(line):
    return line[1:4] == "+-=" or line[0:3] == "+--" or line[0:3] == "--="


def colour_of(line, position, rule):
    c = line[position - 1]
    if c in "░▓█▄▌▐▀":
        return LIGHT_GREEN
    if rule:
        return RED
    if "A" <= c <= "Z":
        return LIGHT_CYAN
    if c == "|" and position in (1, 2, 76):
        return RED
    return CYAN


def sgr_line(line):
    """The line as the viewer paints it (from the second cell on), one SGR at each colour change."""
    rule = is_rule_line(line)
    out, current = [" "], None
    for i, c in enumerate(line, 1):
        colour = colour_of(line, i, rule)
        if colour != current and c != " ":
            out.append("\x1b[%sm" % colour)
            current = colour
        out.append(c)
    if current is not None:
        out.append("\x1b[0m")
    return "".join(out)


# What a terminal that draws kitty graphics answers to qrb's questions (the graphics query, the
# edit of a test picture, the device attributes): one that edits the pictures it holds, and one
# that only draws whole pictures.
EDITS = b"\x1b_Gi=31;OK\x1b\\\x1b_Gi=32;OK\x1b\\\x1b[?62;22c"
WHOLE = b"\x1b_Gi=31;OK\x1b\\\x1b_Gi=32;EINVAL:unknown action\x1b\\\x1b[?62;22c"


def session(argv, folder, env, ready, open_keys, opened, down, page, answers=None):
    """40 Downs, then 6 pages down, in one run: bytes and CPU of each kind of move, and the stats.
    answers: what the terminal answers to qrb's questions, sent once it has asked."""
    p = Pty(argv, folder, env)
    p.wait_for(ready)
    if answers:
        p.wait_for([b"\x1b[c"])
        p.send(answers)
    p.drain_until_quiet(0.2)
    if open_keys:
        p.send(open_keys)
        if opened:
            p.wait_for(opened)
    p.drain_until_quiet()
    figures = {}
    for label, key, count, every in (("down", down, DOWNS, DOWN_EVERY), ("page", page, PAGES, PAGE_EVERY)):
        cpu0, bytes0 = p.cpu_ns(), len(p.output)
        next_key = time.monotonic()
        for _ in range(count):
            p.send(key)
            next_key += every
            while time.monotonic() < next_key:
                p.read(next_key - time.monotonic())
        p.drain_until_quiet()
        figures[label] = ((len(p.output) - bytes0) / count, (p.cpu_ns() - cpu0) / count / 1e6)
    return p, figures


def scrolling(qrb, less, qrb_pack, work):
    folder = os.path.join(work, "article")
    os.mkdir(folder)
    lines = article_lines()
    source = os.path.join(work, "article.txt")
    with open(source, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    if os.system("%s encode %s %s >/dev/null 2>&1" % (qrb_pack, source, os.path.join(folder, "QRB_REP1.DAT"))) != 0:
        print("\nqrb-pack could not pack the benchmark's article: scrolling not measured")
        return
    coloured = os.path.join(work, "coloured.txt")
    with open(coloured, "w", encoding="utf-8") as f:
        f.write("\n".join(sgr_line(l) for l in lines) + "\n")

    modes = (("qrb", "text", None), ("qrb pictures", "kitty", EDITS), ("qrb whole pictures", "kitty", WHOLE))
    results = {"less": [], **{name: [] for name, _, _ in modes}}
    missed = []
    for run in range(RUNS):
        for name, mode, answers in modes:
            stats_path = os.path.join(work, "stats-%s-%d" % (mode, run))
            env = environment({"QRB_STATS": stats_path, "QRB_GRAPHICS": mode})
            # As pictures there is no text to wait for: the first picture is the title screen.
            ready, opened = (QRB_TITLE, [b"ZARNEK"]) if mode == "text" else ([b"\x1b_Ga=t"], None)
            p, figures = session([qrb, "--dir", "."], folder, env, ready, KEY_ENTER, opened, KEY_DOWN, KEY_PGDN, answers)
            p.finish(KEY_ESC + KEY_ESC)
            results[name].append(figures)
            missed.append(read_stats(stats_path).get("missed_frames", -1))
        p, figures = session([less, "-R", coloured], work, environment(), [os.path.basename(coloured).encode()],
                             None, None, b"j", b" ")
        p.finish(b"q")
        results["less"].append(figures)

    def median(name, label, index):
        return statistics.median(r[label][index] for r in results[name])

    print("\nscrolling a CP437-rich %d-line article, qrb (text) against less -R with the same lines in the same "
          "colours;\n%d Downs one per %.0f ms, then %d pages down one per %.0f s; medians of %d runs"
          % (ARTICLE_LINES, DOWNS, DOWN_EVERY * 1000, PAGES, PAGE_EVERY, RUNS))
    print("%-34s %-22s %-22s %s" % ("", "qrb", "less -R", "qrb / less"))
    for label, what, index, unit in (("down", "bytes per Down", 0, "%7.0f"), ("page", "bytes per PageDown", 0, "%7.0f"),
                                     ("down", "CPU per Down", 1, "%7.3f ms"), ("page", "CPU per PageDown", 1, "%7.3f ms")):
        q, l = median("qrb", label, index), median("less", label, index)
        print("%-34s %-22s %-22s %.2f" % (what, unit % q, unit % l, q / l if l else float("inf")))
    print("%-34s %s" % ("missed frames (every run)", " ".join(str(m) for m in missed)))
    print("\nthe same moves as pictures (QRB_GRAPHICS=kitty), in a terminal that edits the pictures it holds (bands\n"
          "of the rows that changed, a window moved along the strip) and in one that draws only whole pictures")
    print("%-34s %-22s %-22s %s" % ("", "edits", "whole pictures", "edits / text"))
    for label, what, index, unit in (("down", "bytes per Down", 0, "%7.0f"), ("page", "bytes per PageDown", 0, "%7.0f"),
                                     ("down", "CPU per Down", 1, "%7.3f ms"), ("page", "CPU per PageDown", 1, "%7.3f ms")):
        e, w, t = median("qrb pictures", label, index), median("qrb whole pictures", label, index), median("qrb", label, index)
        print("%-34s %-22s %-22s %.2f" % (what, unit % e, unit % w, e / t if t else float("inf")))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    qrb = os.path.join(build, "qrb")
    less = "/usr/bin/less"
    if not os.access(qrb, os.X_OK):
        sys.exit("no %s: build it first (make build)" % qrb)
    if not os.access(less, os.X_OK):
        sys.exit("no %s: install less" % less)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    with tempfile.TemporaryDirectory(prefix="qrb-bench-") as work:
        text = os.path.join(work, "report.txt")
        with open(text, "w") as f:
            lines = []
            for n in range(1, 7):
                with open(os.path.join(source, "report", "article%d.txt" % n), encoding="utf-8") as a:
                    lines += [l.rstrip("\n")[:70] for l in a]
            for i, line in enumerate(lines, 1):
                f.write("line %04d %s\n" % (i, line))
        empty = os.path.join(work, "empty")
        os.mkdir(empty)

        print("terminal: %dx%d pseudo-terminal, TERM=xterm-256color; %d starts each, median (min)" %
              (COLUMNS, ROWS, STARTS))
        # Peak memory varies by a hundred KiB from one start to the next: the median of all starts.
        qrb_starts, less_starts, qrb_peaks, less_peaks = [], [], [], []
        for _ in range(STARTS):
            startup, _, peak, _ = run_qrb(qrb, empty, False)
            qrb_starts.append(startup)
            qrb_peaks.append(peak)
            startup, p = run_less(less, text)
            less_starts.append(startup)
            less_peaks.append(p.peak_kib())
            p.finish(b"q")
        qrb_start, qrb_idle, peak, qrb_code = run_qrb(qrb, empty, True)
        qrb_starts.append(qrb_start)
        qrb_peaks.append(peak)
        less_start, p = run_less(less, text)
        less_starts.append(less_start)
        less_idle = idle_cpu(p)
        less_peaks.append(p.peak_kib())
        p.finish(b"q")
        qrb_rss, less_rss = statistics.median(qrb_peaks), statistics.median(less_peaks)

        def ms(values):
            return "%7.1f ms (%.1f)" % (1000 * statistics.median(values), 1000 * min(values))

        print()
        print("%-34s %-22s %-22s %s" % ("", "qrb", "less", "qrb / less"))
        print("%-34s %-22s %-22s %.2f" % ("start-up to the first full screen", ms(qrb_starts), ms(less_starts),
                                          statistics.median(qrb_starts) / statistics.median(less_starts)))
        print("%-34s %-22s %-22s %.2f" % ("peak memory (VmHWM)", "%7d KiB" % qrb_rss, "%7d KiB" % less_rss,
                                          qrb_rss / less_rss))
        print("%-34s %-22s %-22s" % ("CPU while idle for %.0f s" % IDLE_SECONDS, "%9.3f %%" % qrb_idle[0],
                                     "%9.3f %%" % less_idle[0]))
        print("%-34s %-22s %-22s" % ("wake-ups a second while idle", "%9.1f" % qrb_idle[1], "%9.1f" % less_idle[1]))
        print("%-34s %-22s %-22s" % ("bytes sent while idle", "%9d" % qrb_idle[2], "%9d" % less_idle[2]))
        if qrb_code != 0:
            print("note: qrb ended with exit code %d after Esc" % qrb_code)

        scrolling(qrb, less, os.path.join(build, "qrb-pack"), work)


if __name__ == "__main__":
    main()
