#!/usr/bin/env bash
# qrb in a real kitty (under Xvfb, software GL): it finds out that kitty draws graphics and shows
# the PC's picture itself. Keys typed with xdotool; each screenshot's picture area, cell by cell
# on colours (at rest after a page also scan line by scan line), against qrb-replay's
# picture of the same state; mid-glide, a screenshot shows one
# of the glide's frames (a Preset Row Scan of 1..15). Esc ends it with 0, the terminal's modes
# restored. Exit 77: kitty or Xvfb missing.
set -u
build=$(cd "$1" && pwd)
source_dir=$2
qrb=$build/qrb
replay=$build/qrb-replay

for tool in kitty Xvfb xdotool xwd convert python3; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$qrb" ] || { echo "skipped: qrb was not built"; exit 77; }
[ -f /usr/share/unifont/unifont.hex ] || { echo "skipped: no unifont (Debian package unifont)"; exit 77; }
[ -f "$build/QRB_REP1.DAT" ] || { echo "skipped: the articles are not packed in $build"; exit 77; }

source "$source_dir/tests/xvfb_session.sh"
source "$source_dir/tests/check.sh"
compare() { python3 "$source_dir/tests/kitty_compare.py" "$@"; }

# The expected pictures: the resting states, and every frame of a line's glide.
picture() { (cd "$build" && "$replay" --keys "$2" --png "$work/$1.png" > /dev/null 2>&1); [ -s "$work/$1.png" ]; }
glide_frames() {
  (cd "$build" && "$replay" --keys "Enter" --trace "$work/rest.trace" > /dev/null 2>&1
   "$replay" --keys "Enter Down" --trace "$work/glide.trace" > /dev/null 2>&1) 
  # The frames after the rest whose Preset Row Scan (register 8) is 1..15.
  local first last
  first=$(awk -F'[= ]' 'END { print $2 + 1 }' "$work/rest.trace")
  last=$(awk -F'[= ]' 'END { print $2 }' "$work/glide.trace")
  awk -v first="$first" '
    function hex(s) { return (index("0123456789abcdef", substr(s, 3, 1)) - 1) * 16 + index("0123456789abcdef", substr(s, 4, 1)) - 1 }
    { split($1, f, "="); if (f[2] + 0 < first) next }
    $2 ~ /^crtc\[0x08\]=/ { split($2, v, "="); prs = hex(v[2]); frame = f[2] + 0
      if (prs >= 1 && prs <= 15) print frame, prs }' "$work/glide.trace" > "$work/glide.frames"
  [ -s "$work/glide.frames" ] || return 1
  local from to
  from=$(head -n1 "$work/glide.frames" | cut -d' ' -f1)
  to=$(tail -n1 "$work/glide.frames" | cut -d' ' -f1)
  (cd "$build" && "$replay" --keys "Enter Down" --png "$work/glide.png" --frames "$from..$to" > /dev/null 2>&1)
  ls "$work"/glide-*.png > /dev/null 2>&1
}
check "qrb-replay draws the expected pictures" \
  eval 'picture title "Esc" && picture article "Enter" && picture line "Enter Down" && picture page "Enter Down PgDn" && glide_frames'

xvfb_start || { echo "skipped: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }

cat > "$work/kitty.conf" <<'CONF'
font_size 10
initial_window_width 80c
initial_window_height 25c
remember_window_size no
window_padding_width 0
enable_audio_bell no
confirm_os_window_close 0
CONF
# The pane's command: the terminal's size in cells and dots, its modes, qrb, its exit code and
# the modes again; then it stays, so the window can still be looked at.
cat > "$work/run.sh" <<'RUN'
cd "$1" || exit 1
python3 -c 'import fcntl, struct, termios; print(*struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))' > "$2/winsize"
stty -g > "$2/stty.before"
QRB_STATS="$2/stats" "$3" 2> "$2/qrb.err"
echo $? > "$2/exit.tmp"
mv "$2/exit.tmp" "$2/exit.code"
stty -g > "$2/stty.after"
exec sleep 600
RUN
HOME=$work XDG_CONFIG_HOME=$work LIBGL_ALWAYS_SOFTWARE=1 kitty --config "$work/kitty.conf" --class qrb-test \
  bash "$work/run.sh" "$build" "$work" "$qrb" > "$work/kitty.log" 2>&1 &
program=$!
wid=$(window_of "$program")
[ -n "$wid" ] || { echo "FAIL: kitty opened no window"; cat "$work/kitty.log"; exit 1; }
for _ in $(seq 100); do [ -s "$work/winsize" ] && break; sleep 0.1; done
read -r rows columns xpixels ypixels < "$work/winsize"
if [ "${xpixels:-0}" = 0 ] || [ "${ypixels:-0}" = 0 ]; then
  echo "FAIL: kitty gave no size in dots"
  exit 1
fi
cell_w=$(python3 -c "print($xpixels / $columns)")
cell_h=$(python3 -c "print($ypixels / $rows)")
echo "kitty: ${columns}x$rows cells of ${cell_w}x$cell_h dots"

shot() { xwd -id "$wid" -silent > "$work/shot.xwd"; }
# shows NAME WHAT: waits until a screenshot matches the picture (kitty under software GL answers
# and draws slowly: up to 30 s).
shows() {
  local i
  for i in $(seq 60); do
    shot && compare "$work/shot.xwd" "$cell_w" "$cell_h" "$work/$1.png" > "$work/compare.log" && {
      echo "ok: $2"; return 0; }
    sleep 0.5
  done
  echo "FAIL: $2"
  cat "$work/compare.log"
  cp "$work/shot.xwd" "${TMPDIR:-/tmp}/qrb-kitty-fail.xwd" 2> /dev/null
  return 1
}
key() { xdotool key --window "$wid" "$1"; }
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

failed=0
shows title "the title screen, drawn by the PC's picture" || exit 1
key Return
shows article "Enter: the first article" || failed=1
key Down
# Screenshots while the line glides (0.23 s): each is held against the resting pictures and the
# glide's frames; some must be closest to frames between two rows.
for i in $(seq 6); do xwd -id "$wid" -silent > "$work/glide-shot-$i.xwd"; done
glided=""
for i in $(seq 6); do
  if compare "$work/glide-shot-$i.xwd" "$cell_w" "$cell_h" "$work/article.png" "$work/line.png" "$work"/glide-*.png \
    > "$work/glide.log" && grep -q '^match: .*glide-' "$work/glide.log"; then
    frame=$(sed -n 's/^match: .*glide-0*\([0-9][0-9]*\)\.png$/\1/p' "$work/glide.log")
    glided="$glided $(awk -v f="$frame" '$1 == f { print $2 }' "$work/glide.frames")"
  fi
done
if [ -n "$glided" ]; then
  echo "ok: mid-glide screenshots show frames of the glide, Preset Row Scan:$glided"
else
  echo "FAIL: no screenshot during the glide showed one of its frames"
  failed=1
fi
shows line "Down: a line on, at rest" || failed=1
key Next
at_rest page "PgDn: a page on" || failed=1
key Escape
sleep 0.3
key Escape
for _ in $(seq 100); do [ -s "$work/exit.code" ] && break; sleep 0.1; done
code=$(cat "$work/exit.code" 2> /dev/null)
if [ "$code" != 0 ]; then
  echo "FAIL: exit code '$code' after Esc Esc"
  cat "$work/qrb.err"
  failed=1
elif ! cmp -s "$work/stty.before" "$work/stty.after"; then
  echo "FAIL: the terminal's modes were not restored"
  failed=1
else
  echo "ok: Esc Esc ends qrb with 0, the terminal's modes restored"
fi
echo "frame statistics: $(tr '\n' ' ' < "$work/stats")"
if ! grep -q '^pictures_sent [1-9]' "$work/stats"; then
  echo "FAIL: qrb sent no pictures"
  cat "$work/stats"
  failed=1
fi
exit $((fail | failed))
