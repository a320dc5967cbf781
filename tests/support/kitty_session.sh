# Sourced by the tests of qrb in a real terminal that draws kitty graphics (after
# tests/xvfb_session.sh, with Xvfb started): kitty_start FOLDER QRB (or konsole_start) opens the
# terminal at 80x25 cells running QRB in FOLDER, and sets $wid (its window), $cell_w and $cell_h
# (a cell's size in dots); qrb's exit code comes in $work/exit.code. shot, shows, at_rest and key
# look at the window and type into it.
# The start of a test of qrb in TERMINAL (kitty or konsole): fails where a tool it uses, qrb (in
# BUILD) or the font the pictures are drawn with is missing; with "articles", also where the
# articles are not packed in BUILD.
kitty_test_setup() {  # kitty_test_setup BUILD TERMINAL [articles]
  local tool
  for tool in "$2" Xvfb xdotool xwd convert python3; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (tools/deps.sh test)"; exit 1; }
  done
  [ -x "$1/qrb" ] || { echo "FAIL: qrb was not built"; exit 1; }
  [ -f /usr/share/unifont/unifont.hex ] || { echo "FAIL: no unifont (Debian package unifont)"; exit 1; }
  [ "${3:-}" != articles ] || [ -f "$1/QRB_REP1.DAT" ] || { echo "FAIL: the articles are not packed in $1"; exit 1; }
}

# The pane's command: the terminal's size in cells and dots, its modes, qrb, its exit code and the
# modes again; then it stays, so the window can still be looked at.
pane_script() {
  cat > "$work/run.sh" <<'RUN'
cd "$1" || exit 1
python3 -c 'import fcntl, struct, termios; print(*struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))' > "$2/winsize"
stty -g > "$2/stty.before"
QRB_STATS="$2/stats" "$3" --dir . 2> "$2/qrb.err"
echo $? > "$2/exit.tmp"
mv "$2/exit.tmp" "$2/exit.code"
stty -g > "$2/stty.after"
exec sleep 600
RUN
}

# Once the pane has noted the terminal's size: $cell_w and $cell_h.
cell_size() {  # cell_size TERMINAL
  for _ in $(seq 100); do [ -s "$work/winsize" ] && break; sleep 0.1; done
  local rows columns xpixels ypixels
  read -r rows columns xpixels ypixels < "$work/winsize"
  if [ "${xpixels:-0}" = 0 ] || [ "${ypixels:-0}" = 0 ]; then
    echo "FAIL: $1 gave no size in dots"
    return 1
  fi
  cell_w=$(python3 -c "print($xpixels / $columns)")
  cell_h=$(python3 -c "print($ypixels / $rows)")
  echo "$1: ${columns}x$rows cells of ${cell_w}x$cell_h dots"
}

kitty_start() {  # kitty_start FOLDER QRB
  cat > "$work/kitty.conf" <<'CONF'
font_size 10
initial_window_width 80c
initial_window_height 25c
remember_window_size no
window_padding_width 0
enable_audio_bell no
confirm_os_window_close 0
CONF
  pane_script
  HOME=$work XDG_CONFIG_HOME=$work LIBGL_ALWAYS_SOFTWARE=1 kitty --config "$work/kitty.conf" --class qrb-test \
    bash "$work/run.sh" "$1" "$work" "$2" > "$work/kitty.log" 2>&1 &
  program=$!
  wid=$(window_of "$program")
  [ -n "$wid" ] || { echo "FAIL: kitty opened no window"; cat "$work/kitty.log"; return 1; }
  cell_size kitty
}

# Konsole at 80x25 cells; its window has a tool bar above the cells (compare_options finds them).
konsole_start() {  # konsole_start FOLDER QRB
  pane_script
  HOME=$work XDG_CONFIG_HOME=$work XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb konsole --separate --nofork \
    --hide-menubar --hide-tabbar -p TerminalColumns=80 -p TerminalRows=25 -p TerminalMargin=0 \
    -e bash "$work/run.sh" "$1" "$work" "$2" > "$work/konsole.log" 2>&1 &
  program=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --class konsole 2> /dev/null | head -n1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "FAIL: Konsole opened no window"; cat "$work/konsole.log"; return 1; }
  compare_options=(--find-corner)
  cell_size Konsole || return 1
  # Its size in dots counts a margin around the cells, which are whole dots wide.
  cell_w=$(python3 -c "print(int($cell_w))")
}

# Starts Xvfb, then TERMINAL (kitty or konsole) running QRB in FOLDER, and waits for the title
# screen $work/TITLE.png; the test ends where any of it fails.
terminal_up() {  # terminal_up TERMINAL FOLDER QRB TITLE WHAT
  xvfb_start || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  "$1_start" "$2" "$3" || exit 1
  shows "$4" "$5" || exit 1
}

compare_options=()
compare() { python3 "$source_dir/tests/support/kitty_compare.py" "${compare_options[@]}" "$@"; }
shot() { xwd -id "$wid" -silent > "$work/shot.xwd"; }
# (xdotool warns of the focus under an X server without a window manager: not a fault)
key() { xdotool key --window "$wid" "$@" 2> /dev/null; }

# shows NAME WHAT: waits until a screenshot matches $work/NAME.png by cells (kitty under software GL
# answers and draws slowly: up to 30 s).
shows() {
  local i
  for i in $(seq 60); do
    shot && compare "$work/shot.xwd" "$cell_w" "$cell_h" "$work/$1.png" > "$work/compare.log" && {
      echo "ok: $2"; return 0; }
    sleep 0.5
  done
  echo "FAIL: $2"
  cat "$work/compare.log"
  cp "$work/shot.xwd" "$build/kitty-test-$1.xwd" 2> /dev/null && echo "the last screenshot is $build/kitty-test-$1.xwd"
  return 1
}

# at_rest NAME WHAT: once the screenshot matches by cells, it matches the picture scan line by scan
# line too, and not the picture moved one scan line down (so the comparison would see a placement
# one line off).
at_rest() {
  shows "$1" "$2" || return 1
  shot
  convert "$work/$1.png" -roll +0+1 "$work/$1-off.png"
  if ! compare --lines "$work/shot.xwd" "$cell_w" "$cell_h" "$work/$1.png" > "$work/lines.log"; then
    echo "FAIL: $2, scan line by scan line"
    cat "$work/lines.log"
    return 1
  fi
  if compare --lines "$work/shot.xwd" "$cell_w" "$cell_h" "$work/$1-off.png" > "$work/off.log"; then
    echo "FAIL: $2: the scan-line comparison does not tell a picture one line off"
    cat "$work/off.log"
    return 1
  fi
  echo "ok: $2, scan line by scan line"
}

# Waits for qrb's end after Esc Esc: exit code 0 and the terminal's modes restored.
ends_cleanly() {
  key Escape
  sleep 0.3
  key Escape
  for _ in $(seq 100); do [ -s "$work/exit.code" ] && break; sleep 0.1; done
  local code
  code=$(cat "$work/exit.code" 2> /dev/null)
  if [ "$code" != 0 ]; then
    echo "FAIL: exit code '$code' after Esc Esc"
    cat "$work/qrb.err"
    return 1
  elif ! cmp -s "$work/stty.before" "$work/stty.after"; then
    echo "FAIL: the terminal's modes were not restored"
    return 1
  fi
  echo "ok: Esc Esc ends qrb with 0, the terminal's modes restored"
}
