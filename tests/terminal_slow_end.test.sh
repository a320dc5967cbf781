#!/usr/bin/env bash
# How qrb's output ends, on a pseudo-terminal read as a slow link reads it, and under memory limits:
# - SIGTERM while a page glides and the terminal changes size (or, without the packed articles, 50 ms into the first screen), on
#   a terminal that takes 6.4 KB a second: whatever the
#   hurry, the stream closes every sequence it opened (a graphics command with its string
#   terminator, a control sequence with its final byte, a picture sent in chunks with its last
#   chunk), ends with the colours reset and leaves the alternate screen, within a bounded time,
#   in text and in pixel mode;
# - under each of a table of address-space limits (ulimit -v), whatever qrb ends with (a start-up
#   that cannot allocate, or Esc at the title screen), the terminal's modes are put back and an
#   alternate screen entered is left.
set -uo pipefail
build=$(cd "$1" && pwd)
if [ ! -x "$build/qrb" ]; then
  echo "skipped: $build/qrb was not built (ncursesw missing?)"
  exit 77
fi
sanitized=0
grep -q '^QRB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1
exec python3 - "$build/qrb" "$sanitized" <<'EOF_PY'
import fcntl, os, re, resource, select, signal, struct, subprocess, sys, termios, time

qrb, sanitized = sys.argv[1], sys.argv[2] == "1"
articles = os.path.dirname(qrb)
have_articles = os.path.exists(os.path.join(articles, "QRB_REP1.DAT"))
ENTER, LEAVE = b"\x1b[?1049h", b"\x1b[?1049l"


def start(env_extra, limit=None):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    before = termios.tcgetattr(slave)
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", **env_extra)

    def child():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    p = subprocess.Popen([qrb, "--dir", articles], stdin=slave, stdout=slave, stderr=slave, env=env, cwd=articles,
                         preexec_fn=child)
    return p, master, slave, before


def read_all(master, p, rate, deadline):
    """Reads at rate bytes a second (None: as fast as it comes) until the process has ended and
    nothing more comes, or until deadline."""
    out = b""
    while time.monotonic() < deadline:
        chunk = 64 if rate else 65536
        if select.select([master], [], [], 0.01)[0]:
            try:
                data = os.read(master, chunk)
            except OSError:
                break
            out += data
            if rate:
                time.sleep(len(data) / rate)
        elif p.poll() is not None:
            break
    return out


def open_at_end(stream):
    """What the stream leaves open, as a terminal parses it: a string, a control sequence, a
    picture's chunks; and every sequence a later ESC cut into."""
    faults, state, chunks, i = [], "ground", False, 0
    while i < len(stream):
        b = stream[i]
        if state == "ground":
            if b == 0x1B:
                state = "esc"
        elif state == "esc":
            state = {ord("["): "csi", ord("_"): "string", ord("P"): "string"}.get(b, "ground")
            start = i + 1
        elif state == "csi":
            if b == 0x1B:
                faults.append("a control sequence cut off at byte %d" % i)
                state = "esc"
            elif 0x40 <= b <= 0x7E:
                state = "ground"
        elif state == "string":
            if b == 0x1B:
                if stream[i + 1:i + 2] != b"\\":
                    faults.append("a command string cut off at byte %d" % i)
                    state = "esc"
                else:
                    body = stream[start:i]
                    if body.startswith(b"G"):
                        control = body[1:].split(b";")[0].split(b",")
                        chunks = b"m=1" in control
                    state = "ground"
                    i += 1
        i += 1
    if state != "ground":
        faults.append("the stream ends inside a sequence (%s)" % state)
    if chunks:
        faults.append("the stream ends inside a picture sent in chunks")
    return faults


def last_sgr_resets(stream):
    sgrs = re.findall(rb"\x1b\[([0-9;]*)m", stream)
    return not sgrs or sgrs[-1] in (b"", b"0")


def wait_end(p):
    """qrb's exit code once it has ended, within 5 s; None when it had to be killed."""
    try:
        return p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return None


def given_back(out, master, slave, before):
    """Closes the pseudo-terminal; what qrb did not give back of it (its modes, the normal screen)."""
    after = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    faults = []
    if out.rfind(ENTER) > out.rfind(LEAVE):
        faults.append("the alternate screen was not left")
    if after != before:
        faults.append("the terminal's modes were not restored")
    return faults


def slow_end(name, env_extra, glide_s):
    p, master, slave, before = start(env_extra)
    out = b""
    deadline = time.monotonic() + 10
    while not out and time.monotonic() < deadline:
        if select.select([master], [], [], 0.1)[0]:
            out += os.read(master, 64)
    if have_articles:
        # An article, and a page down: the glide's frames fill the terminal's buffer.
        os.write(master, b"\r")
        out += read_all(master, p, 6400, time.monotonic() + 0.5)
        os.write(master, b"\x1b[6~")
        # Changes of size meanwhile: each redraws the whole screen, more than the link takes.
        rows, until = 25, time.monotonic() + glide_s
        while time.monotonic() < until:
            rows = 51 - rows
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
            out += read_all(master, p, 6400, time.monotonic() + 0.02)
    else:
        time.sleep(0.05)
    sent = time.monotonic()
    p.send_signal(signal.SIGTERM)
    out += read_all(master, p, 6400, sent + 20)
    code = wait_end(p)
    took = time.monotonic() - sent
    out += read_all(master, p, None, time.monotonic() + 1)
    faults = open_at_end(out) + given_back(out, master, slave, before)
    if code != 128 + signal.SIGTERM:
        faults.append("exit code %s, expected 143" % code)
    if not last_sgr_resets(out):
        faults.append("the colours are not reset at the end")
    if faults:
        print("FAIL: %s: %s (%d bytes read, ending %r)" % (name, "; ".join(faults), len(out), out[-300:]))
        return False
    print("ok: %s: SIGTERM on a slow terminal: %d bytes, every sequence closed, the alternate screen left, "
          "ended in %.2f s" % (name, len(out), took))
    return True


def under_limit(megabytes):
    p, master, slave, before = start({"QRB_GRAPHICS": "kitty"}, megabytes << 20)
    out = b""
    deadline = time.monotonic() + 10
    while p.poll() is None and time.monotonic() < deadline and b"a=p," not in out:
        if select.select([master], [], [], 0.1)[0]:
            out += os.read(master, 65536)
    if p.poll() is None:
        os.write(master, b"\x1b")
    out += read_all(master, p, None, time.monotonic() + 10)
    code = wait_end(p)
    faults = given_back(out, master, slave, before)
    if code is None:
        faults.append("qrb did not end")
    what = "ulimit -v %d MB (exit code %s)" % (megabytes << 10 >> 10, code)
    if faults:
        print("FAIL: %s: %s" % (what, "; ".join(faults)))
        return False
    print("ok: %s: the terminal given back" % what)
    return True


ok = True
# The end signal at a few moments of the glide, so that it cuts a frame at more than one place.
for glide_s in (0.1, 0.2, 0.3, 0.45):
    ok = slow_end("text, %.2f s into the glide" % glide_s, {"QRB_GRAPHICS": "text"}, glide_s) and ok
ok = slow_end("pixel mode", {"QRB_GRAPHICS": "kitty"}, 0.3) and ok
if sanitized:
    print("skipped the memory limits: the sanitizers reserve more address space than any limit leaves")
else:
    for megabytes in (2, 3, 4, 5, 6, 8, 16, 64):
        ok = under_limit(megabytes) and ok
sys.exit(0 if ok else 1)
EOF_PY
