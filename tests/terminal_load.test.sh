#!/usr/bin/env bash
# qrb in a real terminal (tmux, 80x25) while it loads an article that is one huge line: a 20 GB
# sparse file would take a minute to read, and Ctrl-C (as Ctrl-Break, 255) and SIGTERM (143) must
# end the program during the load, the terminal's modes restored.
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
tmux_setup "$1"

huge="$work/huge"
mkdir -p "$huge"
if ! truncate -s 20G "$huge/QRB_REP1.DAT" 2>/dev/null; then
  echo "skipped: no sparse 20 GB file here"
  exit 77
fi

failed=0
loading() { ls -l "/proc/$(qrb_pid)/fd" 2>/dev/null | grep -q 'QRB_REP1.DAT'; }

# load_case KEYS CODE WHAT: Enter starts the load; once the file is open, KEYS (or a signal) end it.
load_case() {
  local keys=$1 code=$2 what=$3
  tmux_start "$huge"
  if ! wait_until 10 pane_has 'ELECTRONIC REPORT'; then
    echo "FAIL: $what: no title screen"
    return 1
  fi
  t send-keys -t qrb Enter
  if ! wait_until 10 loading; then
    echo "FAIL: $what: the load did not start"
    return 1
  fi
  case $keys in
    SIG*) kill -s "${keys#SIG}" "$(qrb_pid)" ;;
    *) t send-keys -t qrb $keys ;;
  esac
  if ! expect_exit "$code" "$what"; then
    # Without the fix it would read on for a minute, deaf to the hang-up the cleanup sends.
    kill -s KILL "$(qrb_pid)" 2>/dev/null
    return 1
  fi
  echo "ok   $what: exit $code during the load"
}

load_case C-c 255 "Ctrl-C while a 20 GB line loads" || failed=1
if ! pane_text | grep -q '\^C'; then
  echo "FAIL: ^C is not on the terminal"
  failed=1
fi
load_case SIGTERM 143 "SIGTERM while a 20 GB line loads" || failed=1
exit $failed
