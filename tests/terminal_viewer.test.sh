#!/usr/bin/env bash
# qrb's article viewer in a real terminal (tmux, 80x25): Enter opens the first article, PgDn and
# PgUp glide a page and back, keys typed during a move are acted on afterwards in order, Esc
# returns to the menu and a second Esc ends with exit code 0. Each resting screen must be what
# the emulated display shows after the same keys.
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_setup "$1"
if [ ! -f "$build/QRB_REP1.DAT" ] || [ ! -f "$2/viewer/view_article.cpp" ]; then
  echo "FAIL: no packed articles ($build/QRB_REP1.DAT) or no viewer"
  exit 1
fi

steps=(
  "Enter|the first article"
  "PgDn|PgDn: a page on"
  "PgUp|PgUp: back to the top"
  "PgDn PgDn Down|PgDn PgDn Down typed during the moves: two pages and a line on"
  "Up|Up: a line back"
  "Esc|Esc: the menu again"
)
keys=""
for step in "${steps[@]}"; do
  keys="$keys ${step%%|*}"
  dump_after "$build" "$keys" "$work/step${#keys}.dump"
done

tmux_start "$build"
dump_after "$build" "" "$work/title.dump"
expect_screen "$work/title.dump" "title screen" || exit 1
keys=""
for step in "${steps[@]}"; do
  typed=${step%%|*}
  keys="$keys $typed"
  # The keys of a step follow each other while the first one's move is still running (a page
  # takes 0.7 s): they must wait in the keyboard buffer and be acted on afterwards, in order.
  first=1
  for key in $typed; do
    [ $first = 1 ] || sleep 0.2
    first=0
    case $key in
      PgDn) key=NPage ;;
      PgUp) key=PPage ;;
      Esc) key=Escape ;;
    esac
    t send-keys -t qrb "$key"
  done
  expect_screen "$work/step${#keys}.dump" "${step#*|}" || exit 1
done
t send-keys -t qrb Escape
expect_exit 0 "Esc in the menu" || exit 1
