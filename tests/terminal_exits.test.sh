#!/usr/bin/env bash
# Every way qrb ends in a real terminal (tmux, 80x25) gives the terminal its modes back, leaves
# the last screen readable on it, and exits with the program's code: a missing article file (1),
# a run-time error (5, an article that is a folder), Ctrl-C as Ctrl-Break (255), SIGTERM (143)
# and SIGHUP (129).
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_setup "$1"

failed=0
empty="$work/empty"
broken="$work/broken"
mkdir -p "$empty" "$broken/QRB_REP1.DAT"

# run_case FOLDER KEYS CODE WHAT: KEYS typed in the menu (or a signal sent) end the program.
run_case() {
  local folder=$1 keys=$2 code=$3 what=$4
  local dump="$work/case.dump"
  tmux_start "$folder"
  dump_after "$folder" "" "$dump"
  expect_screen "$dump" "$what: title screen" || return 1
  case $keys in
    SIG*)
      wait_until 5 test -s "$work/qrb.pid" || return 1
      kill -s "${keys#SIG}" "$(qrb_pid)"
      ;;
    *) t send-keys -t qrb $keys ;;
  esac
  expect_exit "$code" "$what" || return 1
  case $keys in
    SIG*) ;;
    Enter) dump_after "$folder" "Enter" "$dump" ;;
    C-c) dump_after "$folder" "CtrlBreak" "$dump" ;;
  esac
  expect_left_on_screen "$dump" "$what: last screen left on the terminal" || return 1
}

run_case "$empty" Enter 1 "missing article file" || failed=1
if ! pane_text | grep -q "File <QRB_REP1.DAT> NOT found or Read Error !"; then
  echo "FAIL: the missing-file message is not on the terminal"
  failed=1
fi
run_case "$broken" Enter 5 "article file that is a folder" || failed=1
if ! pane_text | grep -q "Runtime error 5 at "; then
  echo "FAIL: the run-time error line is not on the terminal"
  failed=1
fi
run_case "$empty" C-c 255 "Ctrl-C" || failed=1
if ! pane_text | grep -q '\^C'; then
  echo "FAIL: ^C is not on the terminal"
  failed=1
fi
run_case "$empty" SIGTERM 143 "SIGTERM" || failed=1
run_case "$empty" SIGHUP 129 "SIGHUP" || failed=1
exit $failed
