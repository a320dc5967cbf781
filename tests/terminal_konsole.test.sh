#!/usr/bin/env bash
# qrb in a real Konsole (under Xvfb), which draws kitty graphics but does not edit a picture it
# holds: it answers the graphics query and not the edit of the test picture, so qrb sends whole
# pictures (no bands). The title screen, an article after Enter and a page on after PgDn, each
# screenshot against qrb-replay's picture cell by cell; Esc Esc ends it with 0,
# the terminal's modes restored. A missing tool fails it (tools/deps.sh test installs them).
set -u
build=$(cd "$1" && pwd)
source_dir=$2

source "$source_dir/tests/support/xvfb_session.sh"
source "$source_dir/tests/support/kitty_session.sh"
kitty_test_setup "$build" konsole articles
for case in "title Esc" "article Enter" "page Enter PgDn"; do
  read -r name keys <<< "$case"
  (cd "$build" && "$build/qrb-replay" --keys "$keys" --png "$work/$name.png" > /dev/null 2>&1)
  [ -s "$work/$name.png" ] || { echo "FAIL: qrb-replay drew no picture '$name'"; exit 1; }
done

terminal_up konsole "$build" "$build/qrb" title "the title screen, drawn by the PC's picture"

failed=0
key Return
shows article "Enter: the first article" || failed=1
key Next
shows page "PgDn: a page on" || failed=1
ends_cleanly || failed=1
echo "frame statistics: $(tr '\n' ' ' < "$work/stats")"
stat() { awk -v name="$1" '$1 == name { print $2 }' "$work/stats"; }
if [ "$(stat pictures_sent)" -lt 3 ] 2> /dev/null || [ "$(stat picture_bands_sent)" != 0 ]; then
  echo "FAIL: Konsole does not edit pictures, so each change is a whole picture, never a band"
  failed=1
else
  echo "ok: whole pictures only ($(stat pictures_sent)), as Konsole does not edit the pictures it holds"
fi
# Whole pictures are some 12 KB a frame, sent to a terminal that decodes each: whether they keep
# the PC's pace depends on the machine and its load, a speed that bench/terminal_bench.py
# measures. Noted here, not held to.
echo "note: $(stat missed_frames) frames missed"
exit $failed
