#!/usr/bin/env bash
# qrb in a real kitty, many moves in a row: 800 Downs typed through a 150-line article (the reader
# takes those it has time for, and the article's end stops the rest), 4 pages up and 30 pages down
# (to the end again). Every move is bands of the held picture and a moved window on it; they must
# add up to no drift: at the end the screenshot matches qrb-replay's picture of the same keys cell
# by cell and scan line by scan line. A missing tool fails it (tools/deps.sh test installs them).
set -u
build=$(cd "$1" && pwd)
source_dir=$2

source "$source_dir/tests/support/xvfb_session.sh"
source "$source_dir/tests/support/kitty_session.sh"
kitty_test_setup "$build" kitty

# An article of 150 lines in several colours, with box and block characters that change many cells
# from one line to the next.
folder=$work/article
mkdir -p "$folder"
python3 - "$work/article.txt" <<'TEXT'
import sys
lines = [""]
for n in range(1, 150):
    kind = n % 5
    if kind == 0:
        lines.append("+-=" + "=" * (40 + n % 30))
    elif kind == 1:
        lines.append("╔" + "═" * (20 + n % 50) + "╗")
    elif kind == 2:
        lines.append("  LINE %03d " % n + "░▓█▄▀▌▐" * (n % 9 + 1))
    else:
        lines.append(" line %03d of the article, with some words and Capitals in it %s" % (n, "é" * (n % 7)))
open(sys.argv[1], "w", encoding="utf-8").write("\n".join(lines) + "\n")
TEXT
"$build/qrb-pack" encode "$work/article.txt" "$folder/QRB_REP1.DAT" > "$work/pack.log" 2>&1 ||
  { echo "FAIL: qrb-pack could not pack the article"; cat "$work/pack.log"; exit 1; }
keys="Enter Down x800 PgUp x4 PgDn x30"
(cd "$folder" && "$build/qrb-replay" --keys "$keys" --png "$work/end.png" > /dev/null 2>&1)
[ -s "$work/end.png" ] || { echo "FAIL: qrb-replay drew no picture of the end"; exit 1; }

cp "$work/end.png" "$work/title.png"
(cd "$folder" && "$build/qrb-replay" --keys "Esc" --png "$work/title.png" > /dev/null 2>&1)
terminal_up kitty "$folder" "$build/qrb" title "the title screen"

failed=0
key Return
sleep 1
key --delay 60 --repeat 800 Down
key --delay 800 --repeat 4 Prior
key --delay 300 --repeat 30 Next
at_rest end "800 Downs, 4 pages up and 30 down: the end of the article, as qrb-replay draws it" || failed=1
ends_cleanly || failed=1
echo "frame statistics: $(tr '\n' ' ' < "$work/stats")"
# Whether every frame kept the PC's pace depends on the machine's load (bench/terminal_bench.py
# measures it); what must hold is the picture at the end.
grep -q '^missed_frames 0$' "$work/stats" || echo "note: frames were missed on this run"

exit $failed
