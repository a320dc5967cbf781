#!/usr/bin/env bash
# QRB.EXE on DOSBox's PC (0.74, machine=vgaonly, core=normal, cycles=fixed 30000) under Xvfb, with
# the report as built: the program's size, the time from DOSBox's start to the title screen, and
# the wall time of a page move (PgDn) against the 0.70 s that its 49 frames take at 70.086 Hz.
# Prints figures and asserts nothing.
#   bench/dos_bench.sh [BUILD_DIR] [SOURCE_DIR] [STARTS] [PAGES]   (make bench-dos)
set -u
build=$(cd "${1:-build}" && pwd)
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
starts=${3:-5}
pages=${4:-6}
exe=$build/dos/QRB.EXE
[ -f "$exe" ] || { echo "dos_bench.sh: $exe is not built (make dos)" >&2; exit 1; }
[ -f "$build/QRB_REP3.DAT" ] || { echo "dos_bench.sh: the articles are not packed in $build" >&2; exit 1; }

source "$src/tests/xvfb_session.sh"
source "$src/tests/dos_session.sh"
missing=$(dos_tools_missing)
[ -z "$missing" ] || { echo "dos_bench.sh: $missing is not installed (tools/deps.sh test)" >&2; exit 1; }
xvfb_start || { echo "dos_bench.sh: Xvfb did not start" >&2; exit 1; }

cp "$exe" "$build"/QRB_REP?.DAT "$dosc/"
size=$(stat -c %s "$exe")
symbol() { echo $((16#$(nm "$build/dos/qrb.elf" | awk -v name="$1" '$3 == name { print $1 }'))); }
echo "QRB.EXE: $size bytes ($(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }') KiB; goal under 24 KiB)"
echo "  code $(symbol __code_size) bytes; data segment $(symbol __stack_top) bytes in memory," \
  "of which the file holds $((size - 32 - $(symbol __code_size)))"

# The third article is the longest: room for every page move.
keys="Snap Down Down Enter Snap"
for _ in $(seq "$pages"); do keys+=" PgDn Snap"; done
"$build/qrb-replay" --dir "$dosc" --keys "$keys" --screen "$work/expected.txt" 2> /dev/null
printf 'cls\nQRB.EXE\n' | dos_config

settled() {  # settled INDEX [SECONDS [OPTIONS]]: the wall time the window came to rest showing dump INDEX
  python3 "$src/tests/dos_screen.py" --window "$wid" --wait "${2:-10}" --timing "${@:3}" \
    "$work/expected.txt" "$1" > "$work/timing.txt" ||
    { cat "$work/timing.txt"; return 1; }
  awk '$1 == "settled" { print $2 }' "$work/timing.txt"
}
now() { date +%s.%N; }

echo "DOSBox's start to the title screen, $starts starts:"
list=""
for i in $(seq "$starts"); do
  t0=$(now)
  dos_start 60
  t1=$(settled 0 20) || { echo "  start $i: no title screen"; dos_stop; continue; }
  list+=" $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')"
  [ "$i" -lt "$starts" ] && dos_stop
done
echo "  seconds:$list"

echo "PgDn in the third article, $pages pages (49 frames = 0.699 s at 70.086 Hz):"
xdotool key Down Down Return
settled 1 > /dev/null || { echo "  the article did not open"; exit 1; }
printf '  %-6s %-14s %-14s %s\n' page "key to rest" "motion" "shots a second"
for i in $(seq "$pages"); do
  settled $((i + 1)) 5 --press Next > /dev/null || { echo "  page $i did not come to rest"; break; }
  awk '
    $1 == "pressed" { t0 = $2 }
    $1 == "changed" { changed = $2 }
    $1 == "settled" { settled = $2 }
    $1 == "shots" { rate = $2 / $4 }
    END { printf "  %-6d %-14s %-14s %.0f\n", '"$i"', sprintf("%.3f s", settled - t0), sprintf("%.3f s", settled - changed), rate }
  ' "$work/timing.txt"
done
echo "(key to rest: from xdotool's key to the first screenshot of the page at rest; motion: from"
echo " the first screenshot that differs; each is known to within one screenshot's interval)"
dos_stop
