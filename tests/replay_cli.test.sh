#!/usr/bin/env bash
# qrb-replay from the outside: options, exit statuses, and the dump and trace formats other tools read.
set -u
build=$1
replay=$build/qrb-replay
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/support/check.sh"

# Three dumps: two Snaps and the final one, each 25 + 1 + 25 + 1 + 1 lines.
"$replay" --dir "$work" --keys "Snap Down Snap Esc" --screen "$work/screen.txt" --trace "$work/trace.txt"
check "exit code of Esc in the menu is 0" test $? -eq 0
check "a dump at each Snap and at the end" test "$(grep -c '^cursor ' "$work/screen.txt")" -eq 3
check "dumps are 53 lines each" test "$(wc -l < "$work/screen.txt")" -eq 159
check "status line format" grep -qxE 'cursor 55,10 start 0 offset 40 prs 0' "$work/screen.txt"
check "attribute lines are 160 lowercase hex digits" \
  test "$(sed -n '27,51p' "$work/screen.txt" | grep -cxE '[0-9a-f]{160}')" -eq 25
check "character lines keep trailing blanks" test "$(sed -n '25p' "$work/screen.txt" | wc -c)" -eq 81

printf 'Down Down # a comment\nEsc\n' > "$work/keys.txt"
"$replay" --dir "$work" --keys "@$work/keys.txt" --screen - > "$work/out.txt"
check "--keys @FILE" grep -qx 'cursor 55,11 start 0 offset 40 prs 0' "$work/out.txt"

"$replay" --dir "$work" --keys "Down" --screen "$work/ranout.txt" 2> "$work/err.txt"
check "script ended while waiting: 125" test $? -eq 125
check "  with a message" grep -q 'script ended while the program was waiting' "$work/err.txt"
check "  and the final dump" test "$(grep -c '^cursor ' "$work/ranout.txt")" -eq 1

"$replay" --keys "Dwon" 2> "$work/err.txt"
check "bad script: 124 and the reason" test $? -eq 124 -a -n "$(grep "unknown key 'Dwon'" "$work/err.txt")"
for option in --help --version; do
  out=$("$replay" "$option" --bogus --dir "$work/nowhere" 2> "$work/err.txt" < /dev/null)
  check "$option: exit 0 before any other option is looked at" test $? -eq 0 -a ! -s "$work/err.txt"
  "$replay" --heap lots --bogus "$option" > /dev/null 2> "$work/err.txt" < /dev/null
  check "  and after options that are wrong" test $? -eq 0 -a ! -s "$work/err.txt"
done
check "  --version names the program and its version" grep -qxE 'qrb-replay [0-9]+\.[0-9]+\.[0-9]+' <<< "$out"
check "  --help gives the usage on standard output" bash -c '"$0" --help | grep -q "^usage: qrb-replay"' "$replay"
"$replay" --bogus 2> /dev/null
check "unknown option: 124" test $? -eq 124
"$replay" --dir "$work/nowhere" --keys Esc 2> "$work/err.txt"
check "missing folder: 124 and a message" test $? -eq 124 -a -n "$(grep 'is not a folder' "$work/err.txt")"
"$replay" --heap lots --keys Esc 2> /dev/null
check "bad heap size: 124" test $? -eq 124

# The trace of one line scrolled: mode set, row offset, then 16 frames of three writes.
python3 - "$work/a" <<'PY'
import os, sys
os.makedirs(sys.argv[1], exist_ok=True)
with open(os.path.join(sys.argv[1], "QRB_REP1.DAT"), "wb") as f:
    for i in range(1, 101):
        f.write(bytes((b + 0x1A) & 0xFF for b in ("Line %d" % i).encode()) + b"\r\n")
PY
"$replay" --dir "$work/a" --keys "Enter Down Esc Esc" --trace "$work/t.txt"
check "viewer run exits 0" test $? -eq 0
check "trace lines have the fixed form" \
  test "$(grep -cvE '^frame=[0-9]+ (crtc\[0x[0-9a-f]{2}\]=0x[0-9a-f]{2}|mode 3)$' "$work/t.txt")" -eq 0
check "a line scrolled is 16 Preset Row Scan writes" test "$(grep -c 'crtc\[0x08\]' "$work/t.txt")" -eq 16
check "they run over 16 consecutive frames" \
  test "$(grep 'crtc\[0x08\]' "$work/t.txt" | sed -E 's/frame=([0-9]+).*/\1/' | awk 'NR==1{f=$1} END{print $1-f}')" -eq 15
check "two mode sets and the widened rows" \
  test "$(grep -c 'mode 3' "$work/t.txt")" -eq 2 -a "$(grep -c 'crtc\[0x13\]=0x50' "$work/t.txt")" -eq 1

# Hostile input and outputs that cannot be written: each a clear message and a non-zero exit, at
# once (nothing may block: a hang ends at the timeout as 137, never as one of these codes).
# `expect NAME EXIT MESSAGE ARGS...`: qrb-replay ARGS must end with EXIT and say MESSAGE on stderr.
expect() {
  local name=$1 want=$2 message=$3
  shift 3
  timeout -s KILL 20 "$replay" "$@" > /dev/null 2> "$work/err.txt"
  local got=$?
  check "$name: exit $want" test "$got" -eq "$want"
  check "  says '$message'" grep -qF -- "$message" "$work/err.txt"
}
mkdir -p "$work/folder" "$work/fifo" "$work/device"
mkfifo "$work/keys.fifo" "$work/fifo/QRB_REP1.DAT"
ln -s /dev/zero "$work/device/QRB_REP1.DAT"
expect "--screen on a full disk" 124 "cannot write screen file '/dev/full'" --keys Esc --screen /dev/full
expect "--trace on a full disk" 124 "cannot write trace file '/dev/full'" --dir "$work/a" --keys "Enter Down Esc Esc" \
  --trace /dev/full
expect "--png with an empty name" 124 "--png needs a file, not an empty name" --keys Esc --png ""
expect "--screen with an empty name" 124 "--screen needs a file, not an empty name" --keys Esc --screen ""
expect "--keys @ a folder" 124 "cannot read key script '$work/folder': it is a folder" --keys "@$work/folder"
expect "--keys @/dev/zero" 124 "it is not a regular file" --keys @/dev/zero
expect "--keys @ a FIFO" 124 "it is not a regular file" --keys "@$work/keys.fifo"
expect "a repeat that would expand to 10^10 keys" 124 "more than 1000000 keys once its repeats are counted out" \
  --keys "[ Down x100000 ] x100000"
expect "a repeat count over the limit" 124 "the repeat count in 'x999999999' is over the limit of 100000" \
  --keys "Down x999999999"
# Under a limit of the host (`ulimit` OPTION VALUE): the same clear message and exit 124, never a
# signal's death (153 for SIGXFSZ) or an abort (134 for std::bad_alloc).
# `limited NAME LIMIT EXIT MESSAGE ARGS...`
limited() {
  local name=$1 limit=$2 want=$3 message=$4
  shift 4
  timeout -s KILL 20 bash -c "ulimit $limit && exec \"\$@\"" limited "$replay" "$@" > /dev/null 2> "$work/err.txt"
  local got=$?
  check "$name: exit $want" test "$got" -eq "$want"
  check "  says '$message'" grep -qF -- "$message" "$work/err.txt"
}
limited "--screen past the file size limit" "-f 1" 124 "cannot write screen file '$work/big.txt': File too large" \
  --keys "Snap Esc" --screen "$work/big.txt"
limited "--trace past the file size limit" "-f 1" 124 "cannot write trace file '$work/big.txt': File too large" \
  --dir "$work/a" --keys "Enter Down Esc Esc" --trace "$work/big.txt"
limited "--png past the file size limit" "-f 1" 124 "cannot write the picture $work/big.png: File too large" \
  --keys Esc --png "$work/big.png"
# The sanitizers reserve more address space than any small limit leaves.
if ! grep -q '^QRB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2> /dev/null; then
  rm -f "$work/heap.txt"
  limited "a --heap the host cannot give" "-v 300000" 124 "cannot run: out of memory" \
    --heap 1073741824 --keys Esc --screen "$work/heap.txt"
  check "  and no screen file begun" test ! -e "$work/heap.txt"
fi
timeout -s KILL 20 "$replay" --keys Esc --screen - > /dev/full 2> "$work/err.txt"
check "--screen - to a full standard output: 124" test $? -eq 124
check "  says so" grep -qF "cannot write screen file '-'" "$work/err.txt"
for kind in fifo device; do
  timeout -s KILL 20 "$replay" --dir "$work/$kind" --keys Enter --screen "$work/$kind.txt" 2> /dev/null
  check "an article that is a $kind: run-time error 5 at once" test $? -eq 5
  check "  on the screen" grep -q '^Runtime error 5 at 0001:' "$work/$kind.txt"
done

exit $fail
