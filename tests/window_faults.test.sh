#!/usr/bin/env bash
# qrb-window when its display fails it: with no display at all it refuses to start (exit 2)
# instead of running unseen on SDL's off-screen driver; when the X server goes, or destroys the
# window under it (BadWindow), it ends with 123, its own code, and prints the last screen's text
# on stderr; statistics that cannot be written end it with 2 and the reason. Before any of that:
# --help and --version, which need no display, bad options, and running out of memory, each with
# its own exit code and message.
set -u
build=$(cd "$1" && pwd)
window=$build/qrb-window
source "$(dirname "$0")/support/xvfb_session.sh"
source "$(dirname "$0")/support/check.sh"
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

# --help and --version come first, and need no display.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
infos=(  # option, the first line it prints
  "--help|usage: qrb-window [--scale N] [--dir DIR] [--font FILE] [--no-vsync]"
  "--version|qrb-window $version"
)
for case in "${infos[@]}"; do
  IFS='|' read -r option first <<< "$case"
  env -u DISPLAY -u WAYLAND_DISPLAY "$window" "$option" > "$work/info.out" 2> "$work/info.err"
  code=$?
  check "$option without a display: exit code 0, $code" test "$code" = 0
  check "  and on stdout: $first" test "$(head -n1 "$work/info.out")" = "$first"
  check "  and nothing on stderr" test ! -s "$work/info.err"
done

# Options that are refused before anything else is looked at: exit code 2 and what was wrong.
# A scale is digits only: a sign or a blank around them is no scale.
refused=(  # the options, '|' between them; the message's first line
  "--scale| 3|--scale takes a whole number from 1 to 8, not ' 3'"
  "--scale|+3|--scale takes a whole number from 1 to 8, not '+3'"
  "--scale|3 |--scale takes a whole number from 1 to 8, not '3 '"
  "--scale|0|--scale takes a whole number from 1 to 8, not '0'"
  "--scale|9|--scale takes a whole number from 1 to 8, not '9'"
  "--scale||--scale takes a whole number from 1 to 8, not ''"
  "--scale|unknown option or missing value '--scale'"
  "--dir|unknown option or missing value '--dir'"
  "--font|unknown option or missing value '--font'"
  "--bogus|unknown option or missing value '--bogus'"
)
for case in "${refused[@]}"; do
  IFS='|' read -r -a parts <<< "$case"
  message=${parts[-1]}
  unset 'parts[-1]'
  env -u DISPLAY -u WAYLAND_DISPLAY "$window" "${parts[@]}" > "$work/refused.out" 2>&1
  code=$?
  check "refused: $(printf "'%s' " "${parts[@]}")with exit code 2, $code" test "$code" = 2
  check "  and the message: $message" test "$(head -n1 "$work/refused.out")" = "qrb-window: $message"
done

# Out of memory while starting (a font of 60 MB to read, in 60 MB of address space): the
# documented exit code 2 and a message, not an abort. The sanitizers' own reservations do not
# fit in any such limit.
if grep -q '^QRB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "skipped: out of memory (a build with the sanitizers)"
else
  truncate -s 60M "$work/huge.hex"
  (ulimit -v 60000 && exec env -u DISPLAY -u WAYLAND_DISPLAY "$window" --font "$work/huge.hex") > "$work/memory.out" 2>&1
  code=$?
  check "out of memory: exit code 2, $code" test "$code" = 2
  check "  and the message" says "$work/memory.out" "qrb-window: out of memory"
fi

for tool in Xvfb xdotool python3; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (tools/deps.sh test)"; exit 1; }
done

# A limit (ulimit's option and value) for the next start_window, or none.
limit=()
copier=""
start_window() {  # start_window [VAR=VALUE...]: qrb-window on a fresh X server
  xvfb_start || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  # The server takes clients once it answers one.
  for _ in $(seq 50); do timeout 2 xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done
  if [ ${#limit[@]} = 0 ]; then
    (cd "$build" && exec env "$@" "$window") > "$work/window.out" 2>&1 &
  else
    # Through a pipe, which no file size limit holds, so that the messages get out.
    rm -f "$work/out.fifo"
    mkfifo "$work/out.fifo"
    cat "$work/out.fifo" > "$work/window.out" &
    copier=$!
    (cd "$build" && ulimit "${limit[@]}" && exec env "$@" "$window") > "$work/out.fifo" 2>&1 &
  fi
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
  # The copier of a limited run's messages ends with the program's output.
  [ -n "$copier" ] && [ -z "$program" ] && wait "$copier"
  copier=""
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
# The first request to meet the gone window says so: BadWindow for a request on the window,
# BadDrawable for a picture drawn into it, whichever thread gets there first.
check "  the reason" grep -qE "qrb-window: the window was lost \(the X server refused a request: Bad(Window|Drawable) " \
  "$work/window.out"
check "  and the last screen's text" title_printed

# Statistics that cannot be written: the reason, as the system gives it. Under a file size limit
# the write fails (EFBIG) instead of the signal ending the program.
stats_faults=(  # ulimit option and value (or -), the statistics file, the reason
  "- /dev/full No space left on device"
  "-f0 stats.txt File too large"
)
for case in "${stats_faults[@]}"; do
  read -r how file reason <<< "$case"
  [ "$file" = /dev/full ] || file=$work/$file
  limit=()
  [ "$how" = - ] || limit=("${how:0:2}" "${how:2}")
  start_window QRB_STATS="$file"
  check "the window opens with QRB_STATS=$file${limit[*]:+ under ulimit ${limit[*]}}" test -n "$wid"
  settle
  xdotool key Escape
  finish
  check "statistics that cannot be written: exit code 2, $code" test "$code" = 2
  check "  and the reason" says "$work/window.out" "qrb-window: cannot write the frame statistics to '$file': $reason"
done
limit=()
exit $fail
