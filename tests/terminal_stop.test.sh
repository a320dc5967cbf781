#!/usr/bin/env bash
# qrb stopped (SIGSTOP) and continued (SIGCONT), as a shell's job control does (tmux, 80x25):
# meanwhile the shell set its own modes (cooked, with echo) and wrote its "Stopped" line over the
# page. Continued, qrb sets its modes again and redraws the whole screen: the page is back without
# the shell's line, and a key is read as a key (not echoed as ^[[B), also with pictures asked for.
set -uo pipefail
source "$2/tests/tmux_pane.sh"
tmux_title_setup "$1"
dump_after "$folder" "Down" "$work/down.dump"
failed=0

stopped() { [ "$(ps -o stat= -p "$(qrb_pid)" 2>/dev/null | cut -c1)" = T ]; }
placements() { grep -ao $'\e_Ga=p,' "$work/pane.out" 2>/dev/null | wc -l; }
placed_more_than() { [ "$(placements)" -gt "$1" ]; }

# stop_and_continue WHAT: stops qrb, does to the pane's terminal what a shell would, continues it.
stop_and_continue() {
  local tty
  tty=$(t display-message -p -t qrb '#{pane_tty}')
  wait_until 5 test -s "$work/qrb.pid" || return 1
  kill -STOP "$(qrb_pid)"
  if ! wait_until 5 stopped; then
    echo "FAIL: $1: qrb did not stop"
    return 1
  fi
  stty -F "$tty" sane
  printf '\r\n[1]+  Stopped                 qrb\r\n' >"$tty"
  pane_says "Stopped" "$1: the shell's line is on the page" || return 1
  kill -CONT "$(qrb_pid)"
}

raw_again() { stty -F "$(t display-message -p -t qrb '#{pane_tty}')" -a | grep -q -- '-icanon.*-echo '; }

# Text: the page and the modes come back.
tmux_start "$folder"
if expect_screen "$work/title.dump" "text: title screen"; then
  stop_and_continue "text" || failed=1
  expect_screen "$work/title.dump" "text: continued, the page redrawn without the shell's line" || failed=1
  if wait_until 5 raw_again; then
    echo "ok: text: continued, the terminal raw again"
  else
    echo "FAIL: text: continued, the terminal is still in the shell's modes"
    failed=1
  fi
  t send-keys -t qrb Down
  expect_screen "$work/down.dump" "text: continued, Down moves the menu" || failed=1
  t send-keys -t qrb Escape
  expect_exit 0 "text: Esc after the stop" || failed=1
else
  failed=1
fi

# Pictures asked for: tmux answers the device attributes and not the graphics query, so qrb goes
# back to text once it has sent its first pictures. Stopped and continued on the way, it takes the
# terminal back all the same. (That a continued reader sends its picture anew is the commands
# model's case in kitty_commands_test.)
tmux_start "$folder" QRB_GRAPHICS=kitty
if wait_until 10 placed_more_than 0; then
  stop_and_continue "pixel mode" || failed=1
  wait_until 5 raw_again || { echo "FAIL: pixel mode: continued, the terminal is not raw again"; failed=1; }
  t send-keys -t qrb Escape
  expect_exit 0 "pixel mode: Esc after the stop" || failed=1
else
  echo "FAIL: pixel mode: no picture placed at the start"
  failed=1
fi
exit $failed
