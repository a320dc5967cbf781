#!/usr/bin/env bash
# qrb in a terminal that is too small or changes size (tmux): a short centred notice and nothing
# else while it is under 80x25, the emulated program running on meanwhile, and the whole screen
# redrawn when it fits again.
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_title_setup "$1"
dump_after "$folder" "Down Down" "$work/down2.dump"
dump_after "$folder" "Down Down Down" "$work/down3.dump"

notice="qrb needs a terminal of at least 80x25"
# pane_shows_notice COLUMNS ROWS: the notice centred, its size under it, nothing else.
pane_shows_notice() {
  local text
  text=$(pane_text)
  [ "$(printf '%s\n' "$text" | grep -c .)" = 2 ] || return 1
  local line
  line=$(printf '%s\n' "$text" | grep -n -F "$notice") || return 1
  [ "${line%%:*}" = "$(($2 / 2))" ] || return 1
  local row=${line#*:}
  local indent=$((${#row} - ${#notice}))
  [ "$indent" = "$((($1 - ${#notice}) / 2))" ] || return 1
  printf '%s\n' "$text" | grep -q -F "(this one is $1x$2)"
}

expect_notice() {
  if ! wait_until 20 pane_shows_notice "$1" "$2"; then
    echo "FAIL: $3: no centred notice on its own"
    pane_text
    return 1
  fi
  echo "ok: $3"
}

# Started too small: the notice; the title screen once the terminal is made big enough.
# (What is left on the terminal is not looked at here: tmux shifts its normal screen when the
# alternate screen grew past the size the normal one had.)
tmux_start_sized 70 20 "$folder"
expect_notice 70 20 "started at 70x20: the notice" || exit 1
t resize-window -t qrb -x 80 -y 25
expect_screen "$work/title.dump" "made 80x25: the title screen" || exit 1
t send-keys -t qrb Escape
expect_exit 0 "Esc after starting too small" || exit 1

tmux_start "$folder"
expect_screen "$work/title.dump" "started at 80x25: the title screen" || exit 1
t send-keys -t qrb Down
t resize-window -t qrb -x 79 -y 25
expect_notice 79 25 "one column short" || exit 1
# The program goes on while the terminal is too small: this key is acted on, unseen.
t send-keys -t qrb Down
t resize-window -t qrb -x 80 -y 24
expect_notice 80 24 "one row short" || exit 1
t resize-window -t qrb -x 100 -y 30
expect_screen "$work/down2.dump" "at 100x30 the screen is redrawn, Down typed meanwhile acted on" || exit 1
t resize-window -t qrb -x 80 -y 25
t send-keys -t qrb Down
expect_screen "$work/down3.dump" "back at 80x25 the screen follows keys again" || exit 1
t send-keys -t qrb Escape
expect_exit 0 "Esc after the resizes" || exit 1
expect_left_on_screen "$work/down3.dump" "the last screen stays on the terminal" || exit 1
