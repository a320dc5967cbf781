#!/usr/bin/env bash
# The window's frame pacing over page moves, under Xvfb: qrb-window opens the first article and
# moves three pages down and three up, keys typed with xdotool, and writes its frame statistics
# (QRB_STATS) at the end. The machine's side: frames done and frames missed (retraces that went
# by), the intervals between the ends of two frames of one move (one frame is 14.268 ms), and
# how long each move took from the end of its first frame, which ends where the key was read, to
# the end of its last (a page of 49 frames: 0.671 to 0.685 s, as on a PC). The display's side:
# frames shown, frames skipped (a newer one came before the display's next refresh), and the
# intervals between the presents of two frames of one move. Run once presenting on the
# display's vsync and once without. Also the CPU the window takes while it waits for a key.
#
#   bench/window_pacing.sh [BUILD_DIR]      (default: build)
set -u
build=$(cd "${1:-build}" && pwd)
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed (Debian packages xvfb, xdotool)"; exit 1; }
done
[ -x "$build/qrb-window" ] || { echo "no $build/qrb-window: build with SDL2 (libsdl2-dev) first"; exit 1; }

source "$(dirname "$0")/../tests/xvfb_session.sh"

xvfb_start || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run() {  # run LABEL [qrb-window options]
  local label=$1
  shift
  (cd "$build" && QRB_STATS="$work/$label.txt" exec ./qrb-window "$@") > /dev/null 2>&1 &
  program=$!
  window_of "$program" > /dev/null
  sleep 1
  # Idle in the menu for 3 s.
  local before after hz
  hz=$(getconf CLK_TCK)
  before=$(cpu_ticks "$program")
  sleep 3
  after=$(cpu_ticks "$program")
  xdotool key Return
  sleep 1
  for key in Next Next Next Prior Prior Prior; do
    xdotool key "$key"
    sleep 1.2  # a page takes 49 frames, 0.7 s
  done
  xdotool key Escape
  sleep 0.5
  xdotool key Escape
  wait "$program"
  program=""
  echo "== $label ($*)"
  awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "idle_cpu_percent %.1f\n", 100 * t / hz / 3 }'
  cat "$work/$label.txt"
}

run vsync
run no-vsync --no-vsync
