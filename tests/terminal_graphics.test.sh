#!/usr/bin/env bash
# How qrb chooses between text and pictures, in a terminal without graphics (tmux, 80x25): it asks,
# tmux answers only the device attributes, and the screen stays text, the answers never taken for
# keys; QRB_GRAPHICS=text asks nothing; QRB_GRAPHICS=kitty asks too, and since the terminal answers
# that it draws none, shows text and says so at the end; any other QRB_GRAPHICS is refused (124),
# the terminal left as it was.
set -uo pipefail
source "$2/tests/tmux_pane.sh"
tmux_title_setup "$1"
dump_after "$folder" "Down Down" "$work/down2.dump"

for choice in "" text; do
  tmux_start "$folder" ${choice:+QRB_GRAPHICS=$choice}
  what="QRB_GRAPHICS=${choice:-(unset)}"
  expect_screen "$work/title.dump" "$what: the title screen as text" || exit 1
  # The answers came meanwhile; had they been taken for keys, the menu would have moved.
  sleep 0.3
  t send-keys -t qrb Down Down
  expect_screen "$work/down2.dump" "$what: two Downs, nothing else" || exit 1
  t send-keys -t qrb Escape
  expect_exit 0 "$what: Esc" || exit 1
done

tmux_start "$folder" QRB_GRAPHICS=kitty
# The first screen is a picture tmux does not show: the answer brings the text.
expect_screen "$work/title.dump" "QRB_GRAPHICS=kitty: the title screen as text once tmux has answered" || exit 1
t send-keys -t qrb Down Down
expect_screen "$work/down2.dump" "QRB_GRAPHICS=kitty: two Downs shown as text" || exit 1
t send-keys -t qrb Escape
expect_exit 0 "QRB_GRAPHICS=kitty: Esc" || exit 1
pane_says "QRB_GRAPHICS=kitty, but the terminal answered that it draws no kitty graphics: shown as text" \
  "QRB_GRAPHICS=kitty: the fall-back to text is said at the end" || exit 1

tmux_start "$folder" QRB_GRAPHICS=sixel
expect_exit 124 "QRB_GRAPHICS=sixel refused" || exit 1
pane_says "qrb: QRB_GRAPHICS must be 'kitty' or 'text', not 'sixel'" "the message names the value" || exit 1
