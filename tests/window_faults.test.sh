#!/usr/bin/env bash
# qrb-window when its display fails it: with no display at all it refuses to start (exit 2)
# instead of running unseen on SDL's off-screen driver; when the X server goes, or destroys the
# window under it (BadWindow), it ends with 123, its own code, and prints the last screen's text
# on stderr; statistics that cannot be written end it with 2 and the reason.
set -u
build=$(cd "$1" && pwd)
window=$build/qrb-window
source "$(dirname "$0")/xvfb_session.sh"
source "$(dirname "$0")/check.sh"
xvfb_window_test_setup "$build" "$2"

# says FILE TEXT: FILE holds the line TEXT.
says() { grep -qxF "$2" "$1" || { echo "  $1 has:"; head -n 5 "$1"; return 1; }; }

# Without a display, whether SDL falls back on its off-screen driver or, held to X11, fails.
for driver in "" x11; do
  (cd "$build" && env -u DISPLAY -u WAYLAND_DISPLAY ${driver:+SDL_VIDEODRIVER=$driver} timeout 20 "$window") \
    > "$work/none.out" 2>&1
  code=$?
  check "no display${driver:+ (SDL_VIDEODRIVER=$driver)}: exit code 2 (not a window drawn nowhere), $code" test "$code" = 2
  check "  and the reason: no display" says "$work/none.out" "qrb-window: cannot open a window: no display"
done

for tool in Xvfb xdotool python3; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (tools/deps.sh test)"; exit 1; }
done

start_window() {  # start_window [VAR=VALUE...]: qrb-window on a fresh X server
  xvfb_start || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  # The server takes clients once it answers one.
  for _ in $(seq 50); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done
  (cd "$build" && exec env "$@" "$window") > "$work/window.out" 2>&1 &
  program=$!
  wid=$(window_of "$program")
  if [ -z "$wid" ]; then
    echo "  no window on $DISPLAY; the window said:"
    cat "$work/window.out"
    echo "  the X server said:"
    cat "$work/xvfb.log"
  fi
}
finish() {  # finish: the program's exit code into $code, once it has ended (at most 20 s)
  for _ in $(seq 200); do kill -0 "$program" 2> /dev/null || break; sleep 0.1; done
  code=timeout
  kill -0 "$program" 2> /dev/null || { wait "$program"; code=$?; program=""; }
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null && wait "$xvfb" 2> /dev/null
  xvfb=""
}
# The title screen's text, as the window leaves it on stderr.
title_printed() { grep -qF "Quindravelstonmarket 1995" "$work/window.out" && grep -qF "Closing comments / The END" "$work/window.out"; }
# destroy_window WID: what a window manager or another client may do to any window.
destroy_window() {
  python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(None)
x.XDestroyWindow(ctypes.c_void_p(d), ctypes.c_ulong(int(sys.argv[1])))
x.XSync(ctypes.c_void_p(d), 0)
' "$1"
}
# The program is at the title screen once its first picture stands: a second of pictures.
settle() { sleep 1; }

start_window
check "the window opens" test -n "$wid"
settle
kill "$xvfb"
finish
check "the X server ends: exit code 123, $code" test "$code" = 123
check "  the reason" grep -qF "qrb-window: the window was lost (the connection to the X server was lost); its last screen:" "$work/window.out"
check "  and the last screen's text" title_printed

start_window
check "the window opens again" test -n "$wid"
settle
destroy_window "$wid"
finish
check "the window destroyed under it: exit code 123, $code" test "$code" = 123
check "  the reason" grep -qF "qrb-window: the window was lost (the X server refused a request: BadWindow" "$work/window.out"
check "  and the last screen's text" title_printed

start_window QRB_STATS=/dev/full
check "the window opens with QRB_STATS=/dev/full" test -n "$wid"
settle
xdotool key Escape
finish
check "statistics that cannot be written: exit code 2, $code" test "$code" = 2
check "  and the reason" says "$work/window.out" "qrb-window: cannot write the statistics to /dev/full"
exit $fail
