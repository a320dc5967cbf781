# Sourced by the window's test and benchmark: a work folder and an X server of their own, and
# the window of a program found by its process. Sets $work, $xvfb, $program and DISPLAY; the
# exit trap ends the program and the server and removes the folder.
work=$(mktemp -d)
xvfb=""
program=""
xvfb_cleanup() {
  [ -n "$program" ] && kill "$program" 2> /dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null
  wait 2> /dev/null
  rm -rf "$work"
}
trap xvfb_cleanup EXIT

# Extra options for Xvfb (xvfb_sanitizer_setup sets them).
xvfb_options=()

# For a build with the sanitizers (BUILD's CMakeCache.txt says so): LeakSanitizer leaves out what
# SDL and D-Bus keep to the end (tests/support/window_leaks.supp), and the X server offers no GLX, so
# that the window draws with SDL's software renderer. Mesa's GL driver keeps blocks to the end
# too, but it is unloaded before the leaks are reported, so no suppression can name it.
xvfb_sanitizer_setup() {  # xvfb_sanitizer_setup BUILD SOURCE
  grep -q '^QRB_SANITIZE:BOOL=ON' "$1/CMakeCache.txt" 2> /dev/null || return 0
  export LSAN_OPTIONS="suppressions=$(cd "$2" && pwd)/tests/support/window_leaks.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  xvfb_options=(-extension GLX)
}

# The start of a test of qrb-window in BUILD: fails where the window was not built or the font it
# draws with or the packed articles are missing; then xvfb_sanitizer_setup.
xvfb_window_test_setup() {  # xvfb_window_test_setup BUILD SOURCE
  [ -x "$1/qrb-window" ] || { echo "FAIL: qrb-window was not built (no SDL2)"; exit 1; }
  [ -f /usr/share/unifont/unifont.hex ] || { echo "FAIL: no unifont (Debian package unifont)"; exit 1; }
  [ -f "$1/QRB_REP1.DAT" ] || { echo "FAIL: the articles are not packed in $1"; exit 1; }
  xvfb_sanitizer_setup "$1" "$2"
}

# Starts Xvfb on a free display and exports DISPLAY; false when it did not come up in 10 s
# (its messages are in $work/xvfb.log). -noreset: an X server resets when its last client leaves,
# and a client that connects during the reset (the next program a test starts) is refused. The
# server writes its display's number, a line, into a file of its own start: a file used before
# would still hold the last server's number until the new server's redirection empties it.
xvfb_start() {
  local number
  number=$(mktemp "$work/display.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset "${xvfb_options[@]}" 3> "$number" 2> "$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 200); do
    grep -qx '[0-9][0-9]*' "$number" && break
    kill -0 "$xvfb" 2> /dev/null || break
    sleep 0.05
  done
  grep -qx '[0-9][0-9]*' "$number" || return 1
  export DISPLAY=":$(head -n1 "$number")"
}

# The window of process PID, once it has one (at most 10 s), focused; empty when none came.
# SDL may make a window and destroy it at once (an OpenGL window the server cannot give): a
# window that goes before it has the focus is looked for again, and the focus is asked for
# again until the window has it. Every request is bounded: xdotool's --sync waits for ever for
# a focus that never comes.
window_of() {  # window_of PID
  local wid="" focused=""
  for _ in $(seq 100); do
    kill -0 "$1" 2> /dev/null || break
    # Only a mapped window.
    wid=$(xdotool search --onlyvisible --pid "$1" 2> /dev/null | head -n1)
    if [ -n "$wid" ]; then
      timeout 2 xdotool windowfocus --sync "$wid" > /dev/null 2>&1
      focused=$(timeout 2 xdotool getwindowfocus 2> /dev/null)
      [ "$focused" = "$wid" ] && break
    fi
    sleep 0.1
  done
  echo "$wid"
}
