#!/usr/bin/env bash
# A terminal that stopped reading (a stalled ssh link): qrb's output fills the pseudo-terminal
# and its writes cannot go on, yet SIGTERM and SIGHUP end it at once with 128+N, the terminal's
# modes restored.
set -uo pipefail
qrb=$(cd "$1" && pwd)/qrb
if [ ! -x "$qrb" ]; then
  echo "FAIL: $qrb was not built (ncursesw missing?)"
  exit 1
fi
exec python3 - "$qrb" <<'EOF_PY'
import fcntl, os, select, signal, struct, subprocess, sys, termios, time

qrb = sys.argv[1]


def run(sig):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    before = termios.tcgetattr(slave)
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", QRB_GRAPHICS="text")
    p = subprocess.Popen([qrb], stdin=slave, stdout=slave, stderr=slave, env=env, cwd="/", start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    out = b""
    deadline = time.monotonic() + 10
    while b"ELECTRONIC REPORT" not in out and time.monotonic() < deadline:
        if select.select([master], [], [], 0.1)[0]:
            out += os.read(master, 65536)
    if b"ELECTRONIC REPORT" not in out:
        print("FAIL: %s: no title screen" % sig.name)
        p.kill()
        return False
    # From here on nothing is read: each change of size makes qrb redraw the whole screen, until
    # the pseudo-terminal's buffer is full and its writes wait.
    queued, still_since, rows = 0, time.monotonic(), 25
    deadline = time.monotonic() + 15
    while time.monotonic() - still_since < 1.0 and time.monotonic() < deadline:
        rows = 51 - rows
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        time.sleep(0.02)
        now = struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0\0\0\0"))[0]
        if now != queued:
            queued, still_since = now, time.monotonic()
    print("output stalled with %d bytes unread" % queued)
    sent = time.monotonic()
    os.kill(p.pid, sig)
    try:
        code = p.wait(timeout=3)
    except subprocess.TimeoutExpired:
        print("FAIL: %s: qrb still runs 3 s after the signal, blocked on the terminal" % sig.name)
        p.kill()
        p.wait()
        os.close(master)
        os.close(slave)
        return False
    took = time.monotonic() - sent
    after = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    ok = True
    if code != 128 + sig:
        print("FAIL: %s: exit code %d, expected %d" % (sig.name, code, 128 + sig))
        ok = False
    if after != before:
        print("FAIL: %s: the terminal's modes were not restored" % sig.name)
        ok = False
    if ok:
        print("ok: %s on a stalled terminal ends qrb in %.2f s with %d, modes restored" % (sig.name, took, code))
    return ok


ok = run(signal.SIGTERM)
ok = run(signal.SIGHUP) and ok
sys.exit(0 if ok else 1)
EOF_PY
