#!/usr/bin/env bash
# qrb in a real terminal (tmux, 80x25): the title screen and menu as the display shows them,
# characters, colours and cursor; Down moves the highlight; Esc ends with exit code 0, gives the
# terminal its modes back and leaves the title screen on it.
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_title_setup "$1"
dump_after "$folder" "Down" "$work/down.dump"

tmux_start "$folder"
expect_screen "$work/title.dump" "title screen, entry 1 highlighted" || exit 1
expect_cursor_of "$work/title.dump" "cursor after the title screen" || exit 1
t send-keys -t qrb Down
expect_screen "$work/down.dump" "Down: entry 2 highlighted" || exit 1
expect_cursor_of "$work/down.dump" "cursor after Down" || exit 1
t send-keys -t qrb Escape
expect_exit 0 "Esc" || exit 1
expect_left_on_screen "$work/down.dump" "the title screen stays on the terminal" || exit 1
