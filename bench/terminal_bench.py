#!/usr/bin/env python3
"""The terminal reader qrb against less, each in an 80x25 pseudo-terminal of its own.

Measured in one run:
  - start-up: from the start of the process to the complete title screen (less: to its first
    screen of a text file), the median of several starts;
  - peak memory of each (the resident high-water mark of the program itself);
  - CPU while idle for 5 s, and how often the process wakes up meanwhile;
  - with the packed articles present: bytes sent to the terminal per line scrolled and per page,
    and the frames qrb misses over those moves (from its QRB_STATS file).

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
    p = Pty([qrb], folder, environment())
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


def moves(qrb, folder, key, count, stats_path):
    """Opens the first article, makes `count` moves with `key`; bytes per move and the stats."""
    p = Pty([qrb], folder, environment({"QRB_STATS": stats_path}))
    p.wait_for(QRB_TITLE)
    p.drain_until_quiet(0.2)
    p.send(KEY_ENTER)
    p.wait_for([b"HighLighting Text-Viewer"])
    p.drain_until_quiet()
    sizes = []
    for _ in range(count):
        p.send(key)
        sizes.append(p.drain_until_quiet())
    p.send(KEY_ESC)
    p.drain_until_quiet()
    code = p.finish(KEY_ESC)
    return sizes, read_stats(stats_path), code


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
        qrb_starts, less_starts = [], []
        for _ in range(STARTS):
            startup, _, _, _ = run_qrb(qrb, empty, False)
            qrb_starts.append(startup)
            startup, p = run_less(less, text)
            less_starts.append(startup)
            p.finish(b"q")
        qrb_start, qrb_idle, qrb_rss, qrb_code = run_qrb(qrb, empty, True)
        qrb_starts.append(qrb_start)
        less_start, p = run_less(less, text)
        less_starts.append(less_start)
        less_idle = idle_cpu(p)
        less_rss = p.peak_kib()
        p.finish(b"q")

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

        if not os.path.exists(os.path.join(build, "QRB_REP1.DAT")):
            print("\nno packed articles in %s: scrolling not measured" % build)
            return
        print("\nscrolling the first article (rows at whole-row resolution, the thumb and the banner included)")
        for label, key, count, per in (("Down", KEY_DOWN, 12, "line"), ("PgDn", KEY_PGDN, 4, "page")):
            stats_path = os.path.join(work, "stats-%s" % label)
            sizes, stats, code = moves(qrb, build, key, count, stats_path)
            print("  %-5s x%-2d  %7.0f bytes per %s (min %d, max %d); frames sent %s, retraces waited %s, "
                  "missed %s; exit code %d" %
                  (label, count, statistics.mean(sizes), per, min(sizes), max(sizes), stats.get("frames_sent", "?"),
                   stats.get("retrace_frames", "?"), stats.get("missed_frames", "?"), code))
        # A page there and back, for the missed frames of both directions.
        stats_path = os.path.join(work, "stats-pages")
        p = Pty([qrb], build, environment({"QRB_STATS": stats_path}))
        p.wait_for(QRB_TITLE)
        p.send(KEY_ENTER)
        p.wait_for([b"HighLighting Text-Viewer"])
        p.drain_until_quiet()
        sizes = []
        for key in (KEY_PGDN, KEY_PGDN, KEY_PGUP, KEY_PGUP):
            p.send(key)
            sizes.append(p.drain_until_quiet())
        p.send(KEY_ESC)
        p.drain_until_quiet()
        code = p.finish(KEY_ESC)
        stats = read_stats(stats_path)
        print("  PgDn PgDn PgUp PgUp: %s bytes; retraces waited %s (4 x 49 = 196 expected), missed %s; exit code %d"
              % (" ".join(str(s) for s in sizes), stats.get("retrace_frames", "?"), stats.get("missed_frames", "?"),
                 code))


if __name__ == "__main__":
    main()
