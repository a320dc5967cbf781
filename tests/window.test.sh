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
source "$(dirname "$0")/support/xvfb_session.sh"
source "$(dirname "$0")/support/check.sh"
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
    expect line2 "Enter Down Down" && expect page "Enter Down PgDn" && expect burst "Enter Down PgDn PgDn PgUp"
}
check "qrb-replay draws the expected pictures" expect_all

xvfb_start || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

start_window() {  # start_window [qrb-window options]
  start_window_in "$build" "$@"
}
start_window_in() {  # start_window_in FOLDER [qrb-window options]: started in FOLDER
  local folder=$1
  shift
  (cd "$folder" && exec "$window" --scale 2 "$@") > "$work/window.out" 2>&1 &
  program=$!
  wid=$(window_of "$program")
}

# Screenshots until the window shows NAME's picture, for at most 10 s; with AREA (WxH+X+Y), in
# that part of the window.
shows() {  # shows NAME [AREA]
  shows_one_of "$1" "${2:-}" "$work/$1-a.png" "$work/$1-b.png"
}
# The same, in one half of the cursor's blink (a or b) only.
shows_phase() {  # shows_phase NAME a|b
  shows_one_of "$1-$2" "" "$work/$1-$2.png"
}
shows_one_of() {  # shows_one_of LABEL AREA PICTURE...
  local label=$1 crop=()
  [ -n "$2" ] && crop=(-crop "$2" +repage)
  shift 2
  for _ in $(seq 50); do
    if timeout 5 import -window "$wid" "${crop[@]}" "$work/shot.png" 2> /dev/null &&
       "$compare" "$work/shot.png" "$@" > "$work/compare.txt"; then
      return 0
    fi
    sleep 0.2
  done
  cp "$work/shot.png" "$build/window-test-$label.png" 2> /dev/null
  cat "$work/compare.txt"
  echo "the last screenshot is $build/window-test-$label.png"
  return 1
}

finish() {  # finish: the program's exit code into $code, once it has ended (at most 30 s: a
  # build with the sanitizers checks for leaks as it ends, which on a busy machine takes a while)
  for _ in $(seq 300); do kill -0 "$program" 2> /dev/null || break; sleep 0.1; done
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
# While the program waits for a key the window sleeps, but wakes for each turn of the blink.
check "  waiting, the cursor blinks: one half of its blink" shows_phase article a
check "  and the other" shows_phase article b
xdotool key Down
check "Down: one line on, at rest" shows line
xdotool key Next
check "PgDn: a page on" shows page
xdotool key Escape
check "Esc: back to the title screen" shows title

# The wheel over the window: a notch towards the reader is one Down, away from the reader one Up
# (X buttons 5 and 4), in the menu and in an article; the next notch starts from where the last
# one left, so a notch typed twice shows.
xdotool mousemove --window "$wid" 200 200
wheel=(  # X button, the picture it leads to, what it is
  "5 second in the menu: a notch down is Down"
  "4 title   in the menu: a notch up is Up"
  "Return article Enter: the first article"
  "5 line    in the article: a notch down is one line on"
  "5 line2   another notch down: one line further"
  "4 line    a notch up: one line back"
)
for case in "${wheel[@]}"; do
  read -r button picture how <<< "$case"
  if [ "$button" = Return ]; then
    xdotool key Return
    check "$how" shows "$picture"
  else
    xdotool click "$button"
    check "wheel: $how" shows "$picture"
  fi
done
xdotool key Escape
check "Esc: back to the title screen again" shows title

# A resized window shows the picture at the largest whole factor that fits, centred between
# black bars: the presenter follows the window's size as the program's thread takes its events.
black() {  # black AREA: that part of the window is all black
  timeout 5 import -window "$wid" -crop "$1" +repage "$work/bar.png" 2> /dev/null &&
    [ "$(identify -format '%[fx:maxima]' "$work/bar.png")" = 0 ]
}
resizes=(  # window size, where the picture goes, a bar that must be black (or -), how
  "1500x900 1440x800+30+50 30x900+0+0 twice its size, centred"
  "1000x700 720x400+140+150 1000x150+0+0 its own size"
  "1440x800 1440x800+0+0 - twice its size again, no bars"
)
for case in "${resizes[@]}"; do
  read -r size area bar how <<< "$case"
  timeout 5 xdotool windowsize --sync "$wid" "${size%x*}" "${size#*x}"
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
    (cd "$huge" && exec "$window" --scale 2 --dir .) > "$work/window.out" 2>&1 &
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

# Where the articles come from: without --dir the report beside the program (in the build folder,
# the build folder), wherever it is started; --dir DIR reads DIR, and --dir . the current folder.
# A folder without the article ends the program with its missing-article message and code 1.
empty=$work/empty
mkdir -p "$empty"
folders=(  # started in, --dir, what Enter in the menu does
  "empty - article"
  "empty . missing"
  "build empty missing"
)
for case in "${folders[@]}"; do
  read -r from dir want <<< "$case"
  case "$dir" in
    -) options=() ;;
    empty) options=(--dir "$empty") ;;
    *) options=(--dir "$dir") ;;
  esac
  where=$empty
  [ "$from" = build ] && where=$build
  start_window_in "$where" "${options[@]}"
  how="started in the $from folder${options[*]:+ with --dir $dir}"
  check "($how) the window opens" shows title
  xdotool key Return
  if [ "$want" = article ]; then
    check "  Enter: the first article of the build folder" shows article
    kill -TERM "$program"
    finish
  else
    finish
    [ "$code" = timeout ] && kill -KILL "$program" 2> /dev/null
    check "  Enter: the article is missing, exit code 1" test "$code" = 1
    check "  and the missing article's message is printed" grep -qF "NOT found" "$work/window.out"
  fi
done

exit $fail
