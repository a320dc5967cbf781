#!/usr/bin/env bash
# The window's frame pacing over page moves, under Xvfb: qrb-window opens the first article and
# moves three pages down and three up, keys typed with xdotool, and writes its frame statistics
# (QRB_STATS) at the end. The machine's side: frames done and missed frames (retraces that went
# by), the intervals between the ends of two frames of one move (one frame is 14.268 ms), and
# how long each move took from the end of its first frame, which ends where the key was read, to
# the end of its last (a page of 49 frames: 0.671 to 0.685 s, as on a PC). The display's side:
# frames shown, frames skipped (a newer one came before the display's next refresh), and the
# intervals between the presents of two frames of one move. Run once presenting on the
# display's vsync and once without.
#
# Also what the window takes while it waits for a key: over 3 s in the menu (idle_...), and over
# WAIT_SECONDS (default 20) at the title screen (wait_title_...) and in the first article
# (wait_article_...): its CPU as a share of one core (..._cpu_percent), the X server's
# (xvfb_..._cpu_percent), and how often the window's threads woke, in context switches a second
# (..._wakeups_per_s).
#
#   bench/window_pacing.sh [BUILD_DIR]      (default: build)
#   WAIT_SECONDS=60 bench/window_pacing.sh
set -u
build=$(cd "${1:-build}" && pwd)
wait_seconds=${WAIT_SECONDS:-20}
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed (Debian packages xvfb, xdotool)"; exit 1; }
done
[ -x "$build/qrb-window" ] || { echo "no $build/qrb-window: build with SDL2 (libsdl2-dev) first"; exit 1; }

source "$(dirname "$0")/../tests/support/xvfb_session.sh"

xvfb_start || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }

# The CPU time of all the threads of process PID so far, in nanoseconds: the scheduler's own
# count, where ticks (CLK_TCK) would be too coarse for a wait that takes a few of them.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }

# The context switches of all the threads of process PID so far.
switches() { cat /proc/"$1"/task/*/status 2> /dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }

# cpu_over NAME SECONDS: the CPU of the window and of the X server over SECONDS (a share of one
# core), and the window's wake-ups a second.
cpu_over() {
  local before after xbefore xafter sbefore safter
  before=$(cpu_ns "$program")
  xbefore=$(cpu_ns "$xvfb")
  sbefore=$(switches "$program")
  sleep "$2"
  after=$(cpu_ns "$program")
  xafter=$(cpu_ns "$xvfb")
  safter=$(switches "$program")
  awk -v t=$((after - before)) -v x=$((xafter - xbefore)) -v w=$((safter - sbefore)) \
      -v s="$2" -v n="$1" 'BEGIN {
    printf "%s_cpu_percent %.2f\n", n, 100 * t / 1e9 / s
    printf "xvfb_%s_cpu_percent %.2f\n", n, 100 * x / 1e9 / s
    printf "%s_wakeups_per_s %.1f\n", n, w / s }'
}

run() {  # run LABEL [qrb-window options]
  local label=$1
  shift
  (cd "$build" && QRB_STATS="$work/$label.txt" exec ./qrb-window "$@") > /dev/null 2>&1 &
  program=$!
  window_of "$program" > /dev/null
  sleep 1
  {
    cpu_over idle 3
    cpu_over wait_title "$wait_seconds"
    xdotool key Return
    sleep 1
    cpu_over wait_article "$wait_seconds"
  } > "$work/$label.cpu"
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
  cat "$work/$label.cpu"
  cat "$work/$label.txt"
}

run vsync
run no-vsync --no-vsync
