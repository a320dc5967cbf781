#!/usr/bin/env bash
# Where qrb reads the articles from (tmux, 80x25), started in an empty folder: by default the
# report installed with it (in the build folder, the build folder itself); with --dir DIR, DIR;
# with --dir ., the current folder, where the missing article is reported as ever (exit 1).
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_title_setup "$1"
if [ ! -f "$build/QRB_REP1.DAT" ]; then
  echo "skipped: no packed articles ($build/QRB_REP1.DAT)"
  exit 77
fi
failed=0
dump_after "$build" "Enter" "$work/article.dump"
dump_after "$folder" "Enter" "$work/missing.dump"

# dir_case ARGUMENTS DUMP CODE WHAT: qrb ARGUMENTS in the empty folder shows DUMP after Enter.
dir_case() {
  local args=$1 dump=$2 code=$3 what=$4
  tmux_start "$folder" QRB_PANE_ARGS="$args"
  expect_screen "$work/title.dump" "$what: title screen" || return 1
  t send-keys -t qrb Enter
  expect_screen "$dump" "$what: Enter" || return 1
  t send-keys -t qrb Escape Escape
  expect_exit "$code" "$what: the end" || return 1
}
dir_case "" "$work/article.dump" 0 "no --dir: the report beside qrb" || failed=1
dir_case "--dir $build" "$work/article.dump" 0 "--dir BUILD" || failed=1
dir_case "--dir ." "$work/missing.dump" 1 "--dir . in an empty folder" || failed=1
exit $failed
