#!/usr/bin/env bash
# qrb in a real kitty (under Xvfb, software GL): it finds out that kitty draws graphics and shows
# the PC's picture itself. Keys typed with xdotool; each screenshot's picture area, cell by cell
# on colours (at rest after a line and a page also scan line by scan line), against qrb-replay's
# picture of the same state; mid-glide, a screenshot shows one
# of the glide's frames (a Preset Row Scan of 1..15). Esc ends it with 0, the terminal's modes
# restored. A missing tool fails it (tools/deps.sh test installs them).
set -u
build=$(cd "$1" && pwd)
source_dir=$2
qrb=$build/qrb
replay=$build/qrb-replay

source "$source_dir/tests/support/xvfb_session.sh"
source "$source_dir/tests/support/check.sh"
source "$source_dir/tests/support/kitty_session.sh"
kitty_test_setup "$build" kitty articles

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

terminal_up kitty "$build" "$qrb" title "the title screen, drawn by the PC's picture"

failed=0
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
at_rest line "Down: a line on, at rest" || failed=1
key Next
at_rest page "PgDn: a page on" || failed=1
ends_cleanly || failed=1
echo "frame statistics: $(tr '\n' ' ' < "$work/stats")"
if ! grep -q '^pictures_sent [1-9]' "$work/stats"; then
  echo "FAIL: qrb sent no pictures"
  cat "$work/stats"
  failed=1
fi
# kitty answers the edit of the test picture: the changes go as bands of the held picture.
if ! grep -q '^picture_bands_sent [1-9]' "$work/stats"; then
  echo "FAIL: qrb sent kitty no bands"
  failed=1
fi
exit $((fail | failed))
