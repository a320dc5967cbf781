#!/usr/bin/env bash
# Every catchable signal that would end qrb by default ends it (tmux, 80x25) with 128+N, the
# terminal's modes restored and, where the program gets to its normal way out, the last screen
# left on the terminal; none dumps core. SIGABRT comes from abort(), which does not return: the
# terminal gets its modes back from the signal's handler, and there is no last screen. SIGXFSZ is
# ignored (a write past the file size limit fails and is reported instead): Esc still ends qrb.
# A crash (SIGSEGV) stays a crash, core and all, after the same restore as SIGABRT's (built with
# the sanitizers, theirs reports it and ends with 1, after the same restore).
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_title_setup "$1"
# A core file would land in the folder qrb runs in.
ulimit -c unlimited 2>/dev/null || true

failed=0
signals=(  # signal, exit code, whether the last screen is left on the terminal (or the signal ignored)
  "QUIT 131 screen"
  "USR1 138 screen"
  "USR2 140 screen"
  "PIPE 141 screen"
  "ALRM 142 screen"
  "XCPU 152 screen"
  "XFSZ 0 ignored"
  "VTALRM 154 screen"
  "PROF 155 screen"
  "ABRT 134 -"
  "SEGV 139 crash"
)
if grep -q '^QRB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  signals[${#signals[@]} - 1]="SEGV 1 crash"
fi
for row in "${signals[@]}"; do
  read -r signal code screen <<<"$row"
  tmux_start "$folder"
  expect_screen "$work/title.dump" "SIG$signal: title screen" || { failed=1; continue; }
  wait_until 5 test -s "$work/qrb.pid" || { failed=1; continue; }
  kill -s "$signal" "$(qrb_pid)"
  if [ "$screen" = ignored ]; then
    t send-keys -t qrb Escape
    expect_exit 0 "SIG$signal ignored, then Esc" || failed=1
    continue
  fi
  expect_exit "$code" "SIG$signal" || { failed=1; continue; }
  if [ "$screen" = screen ]; then
    expect_left_on_screen "$work/title.dump" "SIG$signal: the last screen left on the terminal" || failed=1
  fi
  if [ "$screen" = crash ]; then
    rm -f "$folder"/core*
  elif ls "$folder" | grep -q core; then
    echo "FAIL: SIG$signal left a core file"
    rm -f "$folder"/core*
    failed=1
  fi
done
exit $failed
