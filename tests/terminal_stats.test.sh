#!/usr/bin/env bash
# qrb's frame statistics (QRB_STATS, tmux, 80x25) count the retraces that go by while a run of
# frames is late: qrb is stopped (SIGSTOP) twice while pages glide, and missed_frames must come
# to about the retraces of the stopped time, 70.086 a second. Retraces that pass while the
# program waits for a key are no missed frames: a run that counted every frame as late, or
# counted none, fails the bounds.
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_setup "$1"
if [ ! -f "$build/QRB_REP1.DAT" ]; then
  echo "FAIL: no packed articles ($build/QRB_REP1.DAT)"
  exit 1
fi

keys="PgDn PgUp PgDn PgUp PgDn PgUp PgDn PgUp PgDn PgUp PgDn PgUp"
dump_after "$build" "" "$work/title.dump"
dump_after "$build" "Enter" "$work/article.dump"
dump_after "$build" "Enter $keys" "$work/back.dump"
stats="$work/stats"

tmux_start "$build" QRB_STATS="$stats"
expect_screen "$work/title.dump" "title screen" || exit 1
t send-keys -t qrb Enter
expect_screen "$work/article.dump" "the first article" || exit 1
wait_until 5 test -s "$work/qrb.pid" || exit 1
pid=$(qrb_pid)

# Twelve page moves, 8.4 s of gliding with hardly a pause between them (the keys wait in the
# keyboard buffer): each stop lands inside a move.
t send-keys -t qrb $keys
stopped_ns=0
for pause in 1.0 1.5; do
  sleep "$pause"
  start=$(date +%s%N)
  kill -STOP "$pid"
  sleep 0.7
  kill -CONT "$pid"
  stopped_ns=$((stopped_ns + $(date +%s%N) - start))
done
expect_screen "$work/back.dump" "back at the article's top after the moves" || exit 1
t send-keys -t qrb Escape
expect_screen "$work/title.dump" "the menu again" || exit 1
t send-keys -t qrb Escape
expect_exit 0 "Esc" || exit 1

missed=$(awk '$1 == "missed_frames" { print $2 }' "$stats")
retraces=$(awk '$1 == "retrace_frames" { print $2 }' "$stats")
# The retraces of the stopped time; at least the smaller stop's share must be counted, and not
# much more than the whole: a loaded machine may be late now and then of its own, but a count of
# every frame of a move as late would add some 580.
expected=$((stopped_ns * 70086 / 1000000000000))
low=$((expected * 4 / 10))
high=$((expected + 150))
echo "missed_frames $missed, retrace_frames $retraces; stopped for $((stopped_ns / 1000000)) ms: $expected retraces"
fail=0
if [ -z "$missed" ] || [ "$missed" -lt "$low" ] || [ "$missed" -gt "$high" ]; then
  echo "FAIL: missed_frames $missed is not within $low..$high"
  fail=1
fi
# Twelve moves of 49 frames each waited for their retraces.
if [ -z "$retraces" ] || [ "$retraces" -lt $((12 * 49)) ]; then
  echo "FAIL: retrace_frames $retraces, fewer than the 588 of the moves"
  fail=1
fi
[ $fail = 0 ] && echo "ok: the missed frames are those of the stopped time"
exit $fail
