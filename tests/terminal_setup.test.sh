#!/usr/bin/env bash
# How qrb takes the terminal over (tmux, 80x25): in a locale that is not UTF-8 it falls back to
# C.UTF-8 and still draws the PC's characters; a terminal of eight colours shows the bright ones
# in bold; a terminal type that terminfo does not know is refused with a message, leaving the
# terminal as it was.
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_title_setup "$1"

tmux_start "$folder" LC_ALL=C
expect_screen "$work/title.dump" "LC_ALL=C: the title screen in its own characters" || exit 1
t send-keys -t qrb Escape
expect_exit 0 "Esc under LC_ALL=C" || exit 1

dump_after "$folder" "Down" "$work/down.dump"
tmux_start "$folder" TERM=xterm
expect_screen "$work/title.dump" "TERM=xterm: eight colours, bright ones bold" || exit 1
t send-keys -t qrb Down
expect_screen "$work/down.dump" "TERM=xterm: Down" || exit 1
t send-keys -t qrb Escape
expect_exit 0 "Esc under TERM=xterm" || exit 1
expect_left_on_screen "$work/down.dump" "TERM=xterm: the last screen in eight colours" || exit 1

tmux_start "$folder" TERM=no-such-terminal
expect_exit 124 "unknown terminal type" || exit 1
pane_says "qrb: cannot drive a terminal of type 'no-such-terminal'" "the unknown terminal type is named" || exit 1
