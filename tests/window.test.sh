#!/usr/bin/env bash
# qrb-window under Xvfb: keys typed with xdotool, the window's screenshot against qrb-replay's
# picture of the same state, dot for dot at the window's scale of 2.
set -u
build=$(cd "$1" && pwd)
window=$build/qrb-window
replay=$build/qrb-replay
compare=$build/qrb-picture-compare

for tool in Xvfb xdotool import; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (tools/deps.sh test)"; exit 1; }
done
source "$(dirname "$0")/xvfb_session.sh"
source "$(dirname "$0")/check.sh"
xvfb_window_test_setup "$build" "$2"

# The expected pictures: the state after KEYS, with the cursor in each half of its blink (16
# ignored keys later: one frame each).
expect() {  # expect NAME KEYS
  (cd "$build" && "$replay" --keys "$2" --png "$work/$1-a.png" 2> /dev/null
   "$replay" --keys "$2 'x'x16" --png "$work/$1-b.png" 2> /dev/null)
  [ -s "$work/$1-a.png" ] && [ -s "$work/$1-b.png" ]
}
expect_all() {
  expect title "Esc" && expect second "Down" && expect article "Enter" && expect line "Enter Down" &&
    expect page "Enter Down PgDn" && expect burst "Enter Down PgDn PgDn PgUp"
}
check "qrb-replay draws the expected pictures" expect_all

xvfb_start || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

start_window() {  # start_window [qrb-window options]
  (cd "$build" && exec "$window" --scale 2 "$@") > "$work/window.out" 2>&1 &
  program=$!
  wid=$(window_of "$program")
}

# Screenshots until the window shows NAME's picture, for at most 10 s; with AREA (WxH+X+Y), in
# that part of the window.
shows() {  # shows NAME [AREA]
  local crop=()
  [ -n "${2:-}" ] && crop=(-crop "$2" +repage)
  for _ in $(seq 50); do
    if import -window "$wid" "${crop[@]}" "$work/shot.png" 2> /dev/null &&
       "$compare" "$work/shot.png" "$work/$1-a.png" "$work/$1-b.png" > "$work/compare.txt"; then
      return 0
    fi
    sleep 0.2
  done
  cp "$work/shot.png" "$build/window-test-$1.png" 2> /dev/null
  cat "$work/compare.txt"
  echo "the last screenshot is $build/window-test-$1.png"
  return 1
}

finish() {  # finish: the program's exit code into $code, once it has ended (at most 10 s)
  for _ in $(seq 100); do kill -0 "$program" 2> /dev/null || break; sleep 0.1; done
  code=timeout
  kill -0 "$program" 2> /dev/null || { wait "$program"; code=$?; program=""; }
}

start_window
check "the window opens" test -n "$wid"
check "the title screen, dot for dot at twice the size" shows title
xdotool key P
check "a typed P, text input, is the PC's 'P': the highlight moves down" shows second
xdotool key Up
check "Up: back to the first entry" shows title
xdotool key Return
check "Enter: the first article" shows article
xdotool key Down
check "Down: one line on, at rest" shows line
xdotool key Next
check "PgDn: a page on" shows page
xdotool key Escape
check "Esc: back to the title screen" shows title

# A resized window shows the picture at the largest whole factor that fits, centred between
# black bars: the presenter follows the window's size as the program's thread takes its events.
black() {  # black AREA: that part of the window is all black
  import -window "$wid" -crop "$1" +repage "$work/bar.png" 2> /dev/null &&
    [ "$(identify -format '%[fx:maxima]' "$work/bar.png")" = 0 ]
}
resizes=(  # window size, where the picture goes, a bar that must be black (or -), how
  "1500x900 1440x800+30+50 30x900+0+0 twice its size, centred"
  "1000x700 720x400+140+150 1000x150+0+0 its own size"
  "1440x800 1440x800+0+0 - twice its size again, no bars"
)
for case in "${resizes[@]}"; do
  read -r size area bar how <<< "$case"
  xdotool windowsize --sync "$wid" "${size%x*}" "${size#*x}"
  check "resized to $size: $how" shows title "$area"
  [ "$bar" = - ] || check "  the bar $bar is black" black "$bar"
done
xdotool key Escape
finish
check "Esc in the menu ends the program with exit code 0" test "$code" = 0

# The window's close comes as SDL's quit event, as the TERM signal also gives it.
start_window
check "the window opens again" shows title
kill -TERM "$program"
finish
check "closing the window ends the program with exit code 0" test "$code" = 0

# Keys typed while the text glides are taken between two presents and acted on afterwards, in
# order; the window closes at once in the middle of a glide. Both ways of presenting.
for mode in vsync no-vsync; do
  options=()
  [ "$mode" = no-vsync ] && options=(--no-vsync)
  start_window "${options[@]}"
  check "($mode) the window opens" shows title
  xdotool key --delay 30 Return Down Next Next Prior
  check "($mode) keys typed during the glides: all acted on, in order" shows burst
  xdotool key Next
  sleep 0.2  # into the page's glide (49 frames, 0.7 s)
  kill -TERM "$program"
  finish
  check "($mode) closing the window while a page glides: exit code 0" test "$code" = 0
done

# Ctrl-C is Ctrl-Break: "^C" and exit code 255, the last screen printed as the window closes.
start_window
check "the window opens once more" shows title
xdotool key ctrl+c
finish
check "Ctrl-C ends the program with exit code 255" test "$code" = 255
check "  and its last screen, with ^C, is printed" grep -qF 'Intro ^C' "$work/window.out"

# An article that is one huge line (a 20 GB sparse file) takes a minute to read: the window's
# events are taken during the read, so Ctrl-C and the TERM signal end it at once.
huge=$work/huge
mkdir -p "$huge"
cp "$build"/QRB_REP*.DAT "$huge"/
if truncate -s 20G "$huge/QRB_REP1.DAT" 2> /dev/null; then
  loading() { ls -l "/proc/$program/fd" 2> /dev/null | grep -q QRB_REP1.DAT; }
  for ending in "ctrl+c 255" "TERM 0"; do
    read -r how want <<< "$ending"
    (cd "$huge" && exec "$window" --scale 2) > "$work/window.out" 2>&1 &
    program=$!
    wid=$(window_of "$program")
    check "(a 20 GB line) the window opens" shows title
    xdotool key Return
    for _ in $(seq 50); do loading && break; sleep 0.1; done
    check "  Enter: the huge article is being read" loading
    if [ "$how" = TERM ]; then kill -TERM "$program"; else xdotool key "$how"; fi
    finish
    [ "$code" = timeout ] && kill -KILL "$program" 2> /dev/null
    check "  $how during the read ends the program at once with exit code $want" test "$code" = "$want"
  done
fi

exit $fail
