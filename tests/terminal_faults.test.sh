#!/usr/bin/env bash
# Hostile input and settings that qrb must refuse or shrug off (tmux, 80x25): a key sequence with
# a number too long for any key is no key (it overflowed an int in the key decoder); a terminal
# that cannot address the cursor (TERM=dumb) is refused as an unknown one is, with exit 124 and
# the lacking capability named, the terminal left as it was; frame statistics that cannot be
# written end the run with 124 and the reason, instead of passing for written.
set -uo pipefail
source "$2/tests/tmux_pane.sh"
tmux_title_setup "$1"
failed=0

# In an article a page on, where PgUp would show: 4294967301 is PgUp's 5 once 32 bits wrap.
if [ -f "$build/QRB_REP1.DAT" ]; then
  dump_after "$build" "Enter PgDn" "$work/page.dump"
  dump_after "$build" "Enter PgDn Down" "$work/down.dump"
  tmux_start "$build"
  if expect_screen "$work/title.dump" "title screen"; then
    t send-keys -t qrb Enter PgDn
    expect_screen "$work/page.dump" "an article, a page on" || failed=1
    t send-keys -t qrb -l $'\e[99999999999999999999~\e[4294967301~\e[2147483653~'
    t send-keys -t qrb Down
    expect_screen "$work/down.dump" "an over-long key number is no key; the next key counts" || failed=1
    t send-keys -t qrb Escape Escape
    expect_exit 0 "Esc Esc after the over-long key numbers" || failed=1
  else
    failed=1
  fi
else
  echo "FAIL: the over-long key numbers: no packed articles ($build/QRB_REP1.DAT)"
  failed=1
fi

tmux_start "$folder" TERM=dumb
expect_exit 124 "TERM=dumb is refused" || failed=1
pane_says "qrb: cannot drive a terminal of type 'dumb': it has no cursor addressing (terminfo capability cup)" \
  "TERM=dumb: the lacking capability is named" || failed=1

# stats_case FILE REASON WHAT: QRB_STATS=FILE cannot be written; Esc ends with 124 and REASON.
stats_case() {
  local file=$1 reason=$2 what=$3
  tmux_start "$folder" QRB_STATS="$file"
  expect_screen "$work/title.dump" "$what: title screen" || return 1
  t send-keys -t qrb Escape
  expect_exit 124 "$what: statistics that cannot be written" || return 1
  pane_says "qrb: cannot write the frame statistics to '$file': $reason" "$what: the reason is given"
}
stats_case /dev/full "No space left on device" "QRB_STATS=/dev/full" || failed=1
stats_case "$work/no-such-folder/stats" "No such file or directory" "QRB_STATS in a missing folder" || failed=1
exit $failed
