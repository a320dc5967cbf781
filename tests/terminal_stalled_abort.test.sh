#!/usr/bin/env bash
# SIGABRT on qrb whose terminal stopped reading (a pseudo-terminal nobody reads, as a stalled ssh
# link): qrb's frames wait unsent, and the restore that SIGABRT's handler sends must not block
# behind them. It ends at once with 134.
set -uo pipefail
build=$(cd "$1" && pwd)
[ -x "$build/qrb" ] || { echo "FAIL: $build/qrb was not built (ncursesw missing?)"; exit 1; }
[ -f "$build/QRB_REP1.DAT" ] || { echo "FAIL: no packed articles ($build/QRB_REP1.DAT)"; exit 1; }
command -v python3 > /dev/null || { echo "FAIL: python3 is not installed (tools/deps.sh test)"; exit 1; }

python3 - "$build" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time

build = sys.argv[1]
pid, master = pty.fork()
if pid == 0:
    os.chdir(build)
    os.environ.update(TERM="xterm-256color", LANG="C.UTF-8")
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.execv("./qrb", ["qrb"])

def read_for(seconds, until=None):
    """What qrb writes for SECONDS, or until it has written UNTIL."""
    got = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end and (until is None or until not in got):
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                got += os.read(master, 65536)
            except OSError:
                break
    return got

def fail(why):
    print("FAIL: " + why)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    sys.exit(1)

# The title screen, waited for: a busy machine may take its time to start qrb.
if b"QSM 1995" not in read_for(20, until=b"QSM 1995"):
    fail("qrb did not draw its title screen")
# The first article, then pages up and down, while nobody reads: the frames fill the
# terminal's buffer until no more fit.
os.write(master, b"\r")
read_for(0.5)
for _ in range(40):
    os.write(master, b"\x1b[6~\x1b[5~")
    time.sleep(0.05)
time.sleep(2)
state = open("/proc/%d/wchan" % pid).read()
print("qrb waits in: " + state)
os.kill(pid, signal.SIGABRT)
end = time.monotonic() + 5
while time.monotonic() < end:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    time.sleep(0.05)
else:
    fail("qrb did not end within 5 s of SIGABRT while its terminal stopped reading")
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 134:
    fail("qrb ended with status %r, not exit code 134" % status)
print("ok: SIGABRT with a terminal that stopped reading: exit code 134 at once")
PY
