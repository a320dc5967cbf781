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

source "$src/tests/support/xvfb_session.sh"
source "$src/tests/support/dos_session.sh"
missing=$(dos_tools_missing)
[ -z "$missing" ] || { echo "dos_bench.sh: $missing is not installed (tools/deps.sh test)" >&2; exit 1; }
xvfb_start || { echo "dos_bench.sh: Xvfb did not start" >&2; exit 1; }

cp "$exe" "$build"/QRB_REP?.DAT "$dosc/"
size=$(stat -c %s "$exe")
symbol() { echo $((16#$(nm "$build/dos/qrb.elf" | awk -v name="$1" '$3 == name { print $1 }'))); }
echo "QRB.EXE: $size bytes ($(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }') KiB; goal under 24 KiB)"
echo "  code $(symbol __code_size) bytes; data segment $(symbol __stack_top) bytes in memory," \
  "of which the file holds $((size - 32 - $(symbol __code_size)))"

# Four menu moves (the key's way to the screen, with nothing to glide), then the third article,
# the longest: room for every page move.
latencies=4
keys="Snap"
for _ in $(seq $((latencies / 2))); do keys+=" Down Snap Up Snap"; done
keys+=" Down Down Enter Snap"
for _ in $(seq "$pages"); do keys+=" PgDn Snap"; done
# Then as many pages typed at once: one glide, the key's way paid once.
keys+=" [$(printf 'PgDn %.0s' $(seq "$pages"))] Snap"
"$build/qrb-replay" --dir "$dosc" --keys "$keys" --screen "$work/expected.txt" 2> /dev/null
printf 'cls\nQRB.EXE\n' | dos_config

settled() {  # settled INDEX [SECONDS [OPTIONS]]: the wall time the window came to rest showing dump INDEX
  python3 "$src/tests/support/dos_screen.py" --window "$wid" --wait "${2:-10}" --timing "${@:3}" \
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

# key_to_rest INDEX KEY: seconds from typing KEY to the first screenshot showing dump INDEX at rest;
# the glide's own length, from its first changed screenshot, goes to $work/motion.
key_to_rest() {
  settled "$1" 5 --press "$2" > /dev/null || return 1
  awk '$1 == "pressed" { t0 = $2 } $1 == "changed" { c = $2 } $1 == "settled" { s = $2 }
       END { printf "%.3f\n", s - t0; printf "%.3f\n", s - c > "'"$work/motion"'" }' "$work/timing.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "The way of a key to the screen, $latencies menu moves (nothing glides):"
list=""
for i in $(seq "$latencies"); do
  name=Down
  [ $((i % 2)) = 0 ] && name=Up
  list+=" $(key_to_rest "$i" "$name" || echo none)"
done
latency=$(tr ' ' '\n' <<< "$list" | grep -v '^$' | grep -v none | median)
echo "  seconds:$list; median $latency"

echo "PgDn in the third article, $pages pages (49 frames: 0.699 s at 70.086 Hz):"
xdotool key Down Down Return
settled $((latencies + 1)) > /dev/null || { echo "  the article did not open"; exit 1; }
printf '  %-6s %-14s %-20s %s\n' page "key to rest" "less the key's way" "first change to rest"
for i in $(seq "$pages"); do
  t=$(key_to_rest $((latencies + 1 + i)) Next) || { echo "  page $i did not come to rest"; break; }
  printf '  %-6d %-14s %-20s %s\n' "$i" "$t s" "$(awk -v t="$t" -v l="$latency" 'BEGIN { printf "%.3f s", t - l }')" \
    "$(cat "$work/motion") s"
done
echo "(each figure is known to within one screenshot's interval, about 30 ms)"

frames=$("$build/qrb-replay" --dir "$dosc" --keys "Down Down Enter [$(printf 'PgDn %.0s' $(seq "$pages"))]" --trace - 2> /dev/null |
  awk '/crtc\[0x08\]/ { split($1, a, "="); if (first == "") first = a[2]; last = a[2] } END { print last - first + 1 }')
echo "$pages pages typed at once: $frames frames in qrb-replay's trace, $(awk -v f="$frames" 'BEGIN { printf "%.3f", f / 70.086 }') s at 70.086 Hz"
key_to_rest $((latencies + 2 + pages)) "$(printf 'Next %.0s' $(seq "$pages"))" > /dev/null &&
  echo "  in DOSBox, from the first change to rest: $(cat "$work/motion") s"
dos_stop
