#!/usr/bin/env bash
# Hostile input and settings that qrb must refuse or shrug off (tmux, 80x25): a key sequence with
# a number too long for any key is no key (it overflowed an int in the key decoder); a terminal
# that cannot address the cursor (TERM=dumb) is refused as an unknown one is, with exit 124 and
# the lacking capability named, the terminal left as it was; frame statistics that cannot be
# written end the run with 124 and the reason, instead of passing for written (also past the file
# size limit, which would otherwise kill qrb with SIGXFSZ); a start-up that fails once the
# terminal was taken (the pictures' fonts unreadable) leaves it as it was; a bad option is a usage
# error; a SIGWINCH that changes no size redraws nothing.
set -uo pipefail
source "$2/tests/support/tmux_pane.sh"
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

# wrapped NAME SETUP: a qrb that runs the shell command SETUP first; $qrb names it until unwrapped.
real_qrb=$qrb
wrapped() {
  printf '#!/bin/sh\n%s\nexec "%s" "$@"\n' "$2" "$real_qrb" >"$work/$1"
  chmod +x "$work/$1"
  qrb="$work/$1"
}
unwrapped() { qrb=$real_qrb; }

wrapped limited "ulimit -f 0"
stats_case "$work/stats.limited" "File too large" "QRB_STATS past the file size limit" || failed=1
unwrapped

# The console fonts and Unifont hidden (an empty folder over each, in a mount namespace of its own).
mkdir -p "$work/nofonts"
if unshare -rm sh -c "mount --bind '$work/nofonts' /usr/share/consolefonts" 2>/dev/null; then
  wrapped fontless "exec unshare -rm sh -c 'mount --bind \"\$0\" /usr/share/consolefonts && mount --bind \"\$0\" /usr/share/unifont && exec \"\$@\"' '$work/nofonts' '$real_qrb' \"\$@\""
  tmux_start "$folder" QRB_GRAPHICS=kitty
  expect_exit 124 "QRB_GRAPHICS=kitty without fonts: the terminal given back" || failed=1
  pane_says "qrb: cannot draw the pictures: the font cannot be read" "QRB_GRAPHICS=kitty without fonts: the reason" ||
    failed=1
  unwrapped
else
  echo "skipped the unreadable fonts: no mount namespace to hide them in"
fi

# usage_case ARGUMENTS MESSAGE: qrb ARGUMENTS is refused with 124, the terminal left as it was.
usage_case() {
  tmux_start "$folder" QRB_PANE_ARGS="$1"
  expect_exit 124 "qrb $1: a usage error" || return 1
  pane_says "$2" "qrb $1: the error is named" || return 1
  pane_says "usage: qrb [--dir DIR]" "qrb $1: the usage follows"
}
usage_case "--frobnicate" "qrb: unknown option '--frobnicate'" || failed=1
usage_case "--dir" "qrb: --dir needs a folder" || failed=1

# bytes_after_resizes COUNT: what qrb sent at the title screen, with COUNT SIGWINCHs of an
# unchanged size sent meanwhile.
bytes_after_resizes() {
  tmux_start "$folder" QRB_STATS="$work/stats.winch"
  expect_screen "$work/title.dump" "title screen before $1 SIGWINCHs" >/dev/null || return 1
  wait_until 5 test -s "$work/qrb.pid" || return 1
  local i
  for ((i = 0; i < $1; i++)); do
    kill -WINCH "$(qrb_pid)"
    sleep 0.05
  done
  expect_screen "$work/title.dump" "title screen after $1 SIGWINCHs" >/dev/null || return 1
  t send-keys -t qrb Escape
  expect_exit 0 "Esc after $1 SIGWINCHs" >/dev/null || return 1
  awk '$1 == "bytes_sent" { print $2 }' "$work/stats.winch"
}
still=$(bytes_after_resizes 0)
stormed=$(bytes_after_resizes 20)
if [ -z "$still" ] || [ -z "$stormed" ] || [ $((stormed - still)) -gt 1000 ]; then
  echo "FAIL: 20 SIGWINCHs of an unchanged size: ${stormed:-?} bytes sent, ${still:-?} without them"
  failed=1
else
  echo "ok: 20 SIGWINCHs of an unchanged size redraw nothing ($stormed bytes sent, $still without them)"
fi
exit $failed
