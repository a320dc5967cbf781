#!/usr/bin/env bash
# The web page's figures in headless Chromium, served from 127.0.0.1: what it transfers (each
# file raw and gzip-compressed, as a web server sends it), the time from navigation to the title
# screen on the canvas (ten loads), the time to draw a frame in the browser (render into the
# canvas's bytes; putImageData), and the frames over six page moves (three down, three up):
# retraces waited for, retraces missed, pictures put on the canvas and skipped for a newer one;
# and how busy the tab's main thread is while the program waits for a key, at the title screen
# and in an article (QRB_BENCH_IDLE_SECONDS each, 20 by default).
#
#   bench/web_bench.sh [BUILD_DIR [PAGE_DIR]]      (default: build build/web; make bench-web)
set -u
build=$(cd "${1:-build}" && pwd)
page_dir=$(cd "${2:-$build/web}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
chromium=$(command -v chromium-headless-shell || command -v chromium) ||
  { echo "no chromium-headless-shell or chromium (bash tools/deps.sh web)"; exit 1; }
[ -s "$page_dir/qrb.wasm" ] || { echo "no page in $page_dir: make web first"; exit 1; }

work=$(mktemp -d)
source "$source_dir/tests/web/session.sh"
trap 'web_stop; rm -rf "$work"' EXIT
driver=$(bash "$source_dir/tests/web/setup.sh" "$build" "$source_dir") || exit 1

echo "Transfer (bytes; gzip -9):"
raw_total=0
gzip_total=0
for file in index.html qrb.js qrb.wasm qrb.data; do
  raw=$(stat -c %s "$page_dir/$file")
  packed=$(gzip -9 -c "$page_dir/$file" | wc -c)
  raw_total=$((raw_total + raw))
  gzip_total=$((gzip_total + packed))
  printf "  %-10s %8d  %8d\n" "$file" "$raw" "$packed"
done
printf "  %-10s %8d  %8d  (%.1f KiB gzip; goal under 300 KiB)\n" all "$raw_total" "$gzip_total" \
  "$(awk -v b="$gzip_total" 'BEGIN { print b / 1024 }')"

(cd "$build" && ./qrb-replay --keys "Esc" --png "$work/title-a.png" 2> /dev/null
 ./qrb-replay --keys "Esc 'x'x16" --png "$work/title-b.png" 2> /dev/null)

web_serve "$page_dir" || { cat "$work/server.log"; exit 1; }
web_drive "$chromium" "$driver"

summary() {  # summary VALUES...: median, min and max
  printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "median %.1f ms, min %.1f, max %.1f (%d loads)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
firsts=()
titles=()
for _ in $(seq 10); do
  say open "$url/" || exit 1
  firsts+=("$reply")
  say waitpicture 10000 "$work/title-a.png" "$work/title-b.png" || exit 1
  titles+=("$reply")
done
echo "From navigation to the first picture on the canvas: $(summary "${firsts[@]}")"
echo "From navigation to the title screen on the canvas:  $(summary "${titles[@]}")"

field() { python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
# How busy the main thread is over SECONDS of waiting for a key, in ms a second, into $busy:
# Chromium's own count (TaskDuration, the wall-clock time of its tasks, which a loaded machine
# stretches), and from a trace of its tasks, their wall-clock and CPU time. The first second
# after the screen settles is not counted.
busy_waiting() {  # busy_waiting SECONDS
  sleep 1
  say cpu || exit 1
  local start=$reply
  say busy "$1" || exit 1
  local traced=$reply
  say cpu || exit 1
  busy=$(awk -v a="$start" -v b="$reply" -v s="$1" -v t="$traced" 'BEGIN {
    split(t, f, " "); printf "%.2f ms a second (tasks traced: %.2f wall, %.2f on the CPU; %d tasks)", (b - a) / s, f[1], f[2], f[3] }')
}
idle_seconds=${QRB_BENCH_IDLE_SECONDS:-20}
(cd "$build" && ./qrb-replay --keys "Enter" --png "$work/article-a.png" 2> /dev/null
 ./qrb-replay --keys "Enter 'x'x16" --png "$work/article-b.png" 2> /dev/null)
say open "$url/" || exit 1
say waitpicture 10000 "$work/title-a.png" "$work/title-b.png" || exit 1
echo "Waiting for a key, the main thread busy (over $idle_seconds s; goal 5 ms a second at most):"
busy_waiting "$idle_seconds"
echo "  at the title screen: $busy"
say key Enter
say waitpicture 10000 "$work/article-a.png" "$work/article-b.png" || exit 1
busy_waiting "$idle_seconds"
echo "  in an article:       $busy"
say stats
before=$reply
for key in PageDown PageDown PageDown PageUp PageUp PageUp; do
  say key "$key"
  sleep 1
done
say stats
after=$reply
delta() { python3 -c 'import json, sys; a, b = json.loads(sys.argv[1]), json.loads(sys.argv[2]); print(b[sys.argv[3]] - a[sys.argv[3]])' "$before" "$after" "$1"; }
pictures=$(delta pictures)
presents=$(delta presents)
echo "Six page moves: retraces waited for $(delta retrace_frames) (6 x 49 = 294), missed $(delta missed_frames)"
echo "  pictures drawn $pictures, put on the canvas $presents, skipped for a newer one $(delta skipped)"
python3 - "$before" "$after" <<'PY'
import json, sys
a, b = json.loads(sys.argv[1]), json.loads(sys.argv[2])
render = (b["render_ms_total"] - a["render_ms_total"]) / max(b["pictures"] - a["pictures"], 1)
present = (b["present_ms_total"] - a["present_ms_total"]) / max(b["presents"] - a["presents"], 1)
print("  per frame: rendering into the canvas's bytes %.2f ms, putImageData %.2f ms (mean)" % (render, present))
PY
