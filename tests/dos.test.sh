#!/usr/bin/env bash
# QRB.EXE, the program built for DOS, on DOSBox's PC under Xvfb: keys typed with xdotool, each
# screenshot compared cell by cell with qrb-replay's screen after the same keys on the emulated
# PC, exit codes recorded by the autoexec. Test articles of our own whose lines differ from line
# to line in colour and length, so that a page moved by a wrong number of lines shows on every
# row. Then QRB.EXE started from other screens (other modes, another page), each checked in the
# text memory it leaves. Exit 77: skipped (the sanitizer tree, or left out by QRB_SKIP).
set -u
# The helpers in Python import each other: their compiled copies must not land in the source tree.
export PYTHONDONTWRITEBYTECODE=1
build=$(cd "$1" && pwd)
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
exe=$build/dos/QRB.EXE
replay=$build/qrb-replay
pack=$build/qrb-pack

# QRB.EXE is the same program whatever host build sits beside it: the plain build runs it.
if grep -q '^QRB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2> /dev/null; then
  echo "skipped: sanitizer build"
  exit 77
fi
[ -f "$exe" ] || { echo "FAIL: $exe is not built (make dos; QRB_SKIP=dos leaves this test out)"; exit 1; }

source "$src/tests/support/xvfb_session.sh"
source "$src/tests/support/dos_session.sh"
source "$src/tests/support/check.sh"

missing=$(dos_tools_missing)
[ -z "$missing" ] || { echo "FAIL: $missing is not installed (tools/deps.sh test)"; exit 1; }

# ---- The articles and the expected screens -------------------------------------------------

# Line k of an article: by k mod 3 a rule line (red), capitals (light cyan) or small letters
# (cyan) with shade and block characters (light green; the medium shade stays cyan), and k mod
# 47 more characters, so no two nearby lines are alike.
article() {  # article LINES
  local k fill
  for k in $(seq "$1"); do
    fill=$(printf '%*s' $((k % 47)) '')
    case $((k % 3)) in
      0) echo "--= RULE LINE $k ${fill// /=}" ;;
      1) echo "CAPITALS LINE $k ${fill// /X}" ;;
      2) echo "small letters line $k ░▒▓█ ${fill// /x}" ;;
    esac
  done
}
article 100 > "$work/long.txt"
article 12 > "$work/short.txt"
mkdir -p "$dosc/MISSING" "$dosc/DIR"
make_articles() {
  "$pack" encode "$work/long.txt" "$dosc/QRB_REP1.DAT" && "$pack" encode "$work/short.txt" "$work/short.dat" || return 1
  for n in 2 3 4 5 6; do cp "$work/short.dat" "$dosc/QRB_REP$n.DAT"; done
  # A folder without the third article.
  cp "$dosc/QRB_REP1.DAT" "$dosc/QRB_REP2.DAT" "$dosc/MISSING/"
  # A folder whose second article is a directory: found, but DOS will not open it as a file.
  cp "$dosc/QRB_REP1.DAT" "$dosc/DIR/" && mkdir -p "$dosc/DIR/QRB_REP2.DAT"
  cp "$exe" "$dosc/QRB.EXE"
}
check "the test articles are packed, QRB.EXE copied" make_articles
check "BREAKKEY.COM, the Ctrl-Break helper, is built" dos_com "$src/tests/support/dos_break_key.S" BREAKKEY.COM
check "HOLDMEM.COM, which leaves too little memory, is built" dos_com "$src/tests/support/dos_hold_memory.S" HOLDMEM.COM
check "SETMODE.COM, which sets the screen QRB.EXE starts on, is built" dos_com "$src/tests/support/dos_set_mode.S" SETMODE.COM
check "SNAP.COM, which saves the text memory, is built" dos_com "$src/tests/support/dos_snap.S" SNAP.COM

# expect NAME DIR CODE KEYS [OPTIONS]: qrb-replay's dumps of KEYS in DIR into $work/NAME.txt,
# ending with CODE.
expect() {
  local code
  "$replay" --dir "$2" --keys "$4" --screen "$work/$1.txt" "${@:5}" 2> "$work/$1.err"
  code=$?
  [ "$code" = "$3" ] || { echo "qrb-replay ended with $code, not $3"; cat "$work/$1.err"; return 1; }
}
reading="Snap Down Snap Down Down Snap Up Up Up Snap Enter Snap Down Snap Down x3 Snap PgDn Snap Up Snap"
reading+=" PgUp Snap Esc Snap Esc"
check "qrb-replay: the reading session" expect reading "$dosc" 0 "$reading"
check "qrb-replay: a missing article" expect missing "$dosc/MISSING" 1 "Down Down Enter"
check "qrb-replay: Ctrl-Break in the menu" expect menu_break "$dosc" 255 "CtrlBreak"
check "qrb-replay: Ctrl-Break in an article" expect article_break "$dosc" 255 "Enter Snap CtrlBreak"
check "qrb-replay: an article that cannot be opened" expect unopenable "$dosc/DIR" 5 "Down Enter"
expect_no_room() { expect no_room "$dosc" 203 "Enter" --heap 40960; }
check "qrb-replay: no room for the line store" expect_no_room
check "qrb-replay: the title screen left by Esc" expect title "$dosc" 0 "Esc"
[ $fail = 0 ] || exit 1

# ---- DOSBox --------------------------------------------------------------------------------

# The screens QRB.EXE may start on, one run each, set by SETMODE.COM: mode, page and the
# attribute of every cell of that page (the cursor top left), then the mode the run must end in
# and the start-up attribute it must have found there: a text mode stays, any other mode gives
# way to mode 3 (cleared, so 07 under the cursor); another page gives way to page 0, the page
# the console and the text page write; bit 7 of the attribute is not kept. After Esc, SNAP.COM
# saves the text memory of the page shown in C:\SNAPn.BIN.
start_screens=(
  # name                                        mode page fill  ends  attribute
  "mode 0, 40 columns, kept"                    00   00   4E    00    4E
  "mode 1, 40 columns, kept"                    01   00   4E    01    4E
  "mode 2, kept; the blink bit is not kept"     02   00   CE    02    4E
  "mode 7, monochrome, kept"                    07   00   70    07    70
  "mode 3 on page 1: page 0 is shown"           03   01   4E    03    4E
  "mode 3 set without clearing (83h), kept"     83   00   4E    03    4E
  "graphics mode 12h: mode 3 is set"            12   00   4E    03    07
  "graphics mode 4: mode 3 is set"              04   00   4E    03    07
)
start_screen_runs() {  # the batch lines of the runs
  local i
  for ((i = 0; i < ${#start_screens[@]}; i += 6)); do
    echo "SETMODE.COM ${start_screens[i + 1]} ${start_screens[i + 2]} ${start_screens[i + 3]}"
    echo "QRB.EXE"
    echo "SNAP.COM SNAP$((i / 6 + 1)).BIN"
  done
}

# Six runs of QRB.EXE, each from a cleared screen (attribute 07, the cursor top left) as the
# emulated PC starts; each exit code recorded, and the screen kept until a key. The runs of
# start_screens come before the last, which leaves HOLDMEM.COM's memory held.
dos_config << EOF
BREAKKEY.COM
cls
QRB.EXE
$(dos_record_exit 1)
pause >nul
cd \\MISSING
cls
C:\\QRB.EXE
$(dos_record_exit 2)
pause >nul
cd \\
cls
QRB.EXE
$(dos_record_exit 3)
pause >nul
cls
QRB.EXE
$(dos_record_exit 4)
pause >nul
cd \\DIR
cls
C:\\QRB.EXE
$(dos_record_exit 5)
pause >nul
cd \\
$(start_screen_runs)
HOLDMEM.COM
cls
QRB.EXE
$(dos_record_exit 6)
pause >nul
exit
EOF

xvfb_start || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
dos_start
check "DOSBox opens its window" test -n "$wid"
[ -n "$wid" ] || { cat "$work/dosbox.log"; exit 1; }

# shows NAME INDEX [--cursor]: DOSBox's window shows dump INDEX of NAME within 10 s (and the
# cursor where the dump has it); else the last screenshot is kept in the build folder and the
# differing cells are listed. Past the test's
# deadline every check gives up at once, so that a DOSBox gone wrong cannot hold it for long.
deadline=$((SECONDS + 75))
in_time() {
  [ $SECONDS -lt $deadline ] || { echo "gave up: past the test's deadline"; return 1; }
  kill -0 "$dosbox" 2> /dev/null || { echo "DOSBox has ended:"; tail -n 5 "$work/dosbox.log"; return 1; }
}
shows() {
  local shot=$build/dos-test-$1-$2.xwd
  rm -f "$shot"
  in_time || return 1
  python3 "$src/tests/support/dos_screen.py" --window "$wid" --wait 10 --save "$shot" "${@:3}" "$work/$1.txt" "$2" ||
    { echo "the last screenshot is $shot"; return 1; }
}
key() { xdotool key --delay 40 "$@"; }

# The Preset Row Scan values qrb-replay's trace has KEY write after KEYS, comma-separated.
prs_writes() { "$replay" --dir "$dosc" --keys "$1" --trace - 2> /dev/null | sed -n 's/.*crtc\[0x08\]=0x\(..\)$/\1/p'; }
written_offsets() {  # written_offsets KEYS KEY
  local before
  before=$(prs_writes "$1" | wc -l)
  prs_writes "$1 $2" | tail -n +$((before + 1)) | while read -r v; do echo $((16#$v)); done | paste -sd,
}
# glides KEYS KEY XKEY: KEY (xdotool's XKEY), typed after KEYS, glides in DOSBox's window as the
# emulated PC wrote it.
glides() {
  local offsets
  in_time || return 1
  offsets=$(written_offsets "$1" "$2")
  [ -n "$offsets" ] || { echo "qrb-replay wrote no Preset Row Scan for $2 after $1"; return 1; }
  python3 "$src/tests/support/dos_glide.py" --window "$wid" --press "$3" --offsets "$offsets"
}
exit_code_is() {  # exit_code_is RUN CODE
  local code
  in_time || return 1
  code=$(dos_exit_code "$1")
  [ "$code" = "$2" ] || { echo "exit code $code"; return 1; }
}

check "the title screen" shows reading 0 --cursor
key Down
check "Down: the highlight on the second entry" shows reading 1
key Down Down
check "Down x2: on the fourth" shows reading 2
key Up Up Up
check "Up x3: back on the first" shows reading 3
key Return
check "Enter: the article at rest, the banner on top" shows reading 4
key Down
check "Down: one line on, the thumb moved" shows reading 5
check "Down glides up by the scan lines the emulated PC's Preset Row Scan gives" glides "Enter Down" Down Down
key Down Down
check "Down x3: three more" shows reading 6
key Next
check "PgDn: 24 lines on" shows reading 7
check "Up glides down the same way" glides "Enter Down x4 PgDn" Up Up
check "Up: one line back" shows reading 8
key Prior
check "PgUp: 24 lines back" shows reading 9
key Escape
check "Esc: back to the redrawn menu" shows reading 10
key Escape
check "Esc in the menu: exit code 0" exit_code_is 1 0
check "  and the title screen is left behind" shows reading 11 --cursor
key space

key Down Down Return
check "a missing article: its message on row 23" shows missing 0 --cursor
check "  exit code 1" exit_code_is 2 1
key space

check "the title screen again" shows reading 0
key ctrl+Scroll_Lock
check "Ctrl-Break in the menu: ^C after the highlight" shows menu_break 0 --cursor
check "  exit code 255" exit_code_is 3 255
key space

check "the title screen once more" shows reading 0
key Return
check "an article" shows article_break 0
key ctrl+Scroll_Lock
check "Ctrl-Break in an article: ^C at the top left" shows article_break 1 --cursor
check "  exit code 255" exit_code_is 4 255
key space

# The run-time error line, on a line of its own in the current colour; its address is QRB.EXE's
# own (the glyphs are not compared: only that the line and its colours are the same).
check "the title screen, a fifth time" shows reading 0
key Down Return
check "an article that cannot be opened: the run-time error line" shows unopenable 0 --cursor
check "  exit code 5, DOS's access denied" exit_code_is 5 5
key space

# Each run of start_screens ends on Esc, typed once the run before has saved its screen; the
# key waits in the BIOS's buffer until QRB.EXE reads it.
snapped() {  # snapped N: C:\SNAPN.BIN is whole within 10 s
  local file=$dosc/SNAP$1.BIN
  for _ in $(seq 100); do
    [ "$(stat -c %s "$file" 2> /dev/null)" = 4004 ] && return 0
    in_time || return 1
    sleep 0.1
  done
  echo "no screen saved in SNAP$1.BIN"
  return 1
}
for ((i = 0; i < ${#start_screens[@]}; i += 6)); do
  n=$((i / 6 + 1))
  key Escape
  snapped "$n" || break
  check "started from ${start_screens[i]}: the title screen in ${start_screens[i + 5]}" \
    python3 "$src/tests/support/dos_text_memory.py" "$dosc/SNAP$n.BIN" "$work/title.txt" -1 \
    "${start_screens[i + 4]}" "${start_screens[i + 5]}"
done
check "every start screen's run has ended" snapped $((${#start_screens[@]} / 6))

check "with memory held by HOLDMEM.COM, the title screen" shows reading 0
key Return
check "no room for the line store: the run-time error line" shows no_room 0 --cursor
check "  exit code 203" exit_code_is 6 203
key space

# The autoexec ends with EXIT: DOSBox closes by itself.
for _ in $(seq 50); do kill -0 "$dosbox" 2> /dev/null || break; sleep 0.1; done
check "DOSBox ends after the last run" sh -c "! kill -0 $dosbox 2> /dev/null"
dos_stop
exit $fail
