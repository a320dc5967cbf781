#!/usr/bin/env bash
# The web page in headless Chromium: built by Emscripten from this tree, served on 127.0.0.1,
# driven through the DevTools protocol (tests/web/driver.mjs, Puppeteer), its canvas read back
# and compared dot for dot with qrb-replay's pictures of the same keys. Exit 77: skipped (the
# sanitizer tree, or left out by QRB_SKIP).
set -u
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
replay=$build/qrb-replay
compare=$build/qrb-picture-compare

# The page holds no code built with the sanitizers (Emscripten builds it alike for both trees),
# so the sanitizer tree would only test the same page again: it is tested in the plain build.
if grep -q '^QRB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2> /dev/null; then
  echo "skipped: sanitizer build"
  exit 77
fi
for tool in emcmake em++ node npm python3; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (bash tools/deps.sh web; QRB_SKIP=web leaves this test out)"; exit 1; }
done
chromium=$(command -v chromium-headless-shell || command -v chromium) ||
  { echo "FAIL: no chromium-headless-shell or chromium (bash tools/deps.sh web)"; exit 1; }
[ -x "$build/qrb-web-font" ] || { echo "FAIL: qrb-web-font was not built"; exit 1; }
[ -f "$build/QRB_REP1.DAT" ] || { echo "FAIL: the articles are not packed in $build"; exit 1; }

work=$(mktemp -d)
source "$(dirname "$0")/web/session.sh"
trap 'web_stop; [ -n "${QRB_KEEP_WORK:-}" ] && echo "work: $work" || rm -rf "$work"' EXIT
source "$(dirname "$0")/support/check.sh"

# The pages: the report as built, and one whose first article is missing.
mkdir -p "$work/www" "$work/missing"
cp "$build"/QRB_REP[2-6].DAT "$work/missing/"
if ! bash "$source_dir/frontends/web/build_page.sh" "$build" "$build/web-build" "$work/www/report" > "$work/build.log" 2>&1 ||
   ! bash "$source_dir/frontends/web/build_page.sh" "$build" "$build/web-build" "$work/www/missing" "$work/missing" \
     >> "$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "FAIL the page builds"
  exit 1
fi
check "the page builds: index.html, qrb.js, qrb.wasm, qrb.data" \
  test -s "$work/www/report/index.html" -a -s "$work/www/report/qrb.js" -a -s "$work/www/report/qrb.wasm" \
  -a -s "$work/www/report/qrb.data"

# Puppeteer, as the lock file pins it, in the build folder.
driver=$(bash "$source_dir/tests/web/setup.sh" "$build" "$source_dir") || { echo "FAIL Puppeteer installs"; exit 1; }

# The expected pictures: the state after KEYS, with the cursor in each half of its blink (16
# ignored keys later: one frame each).
expect() {  # expect NAME KEYS [DIR]
  (cd "${3:-$build}" && "$replay" --keys "$2" --png "$work/$1-a.png" 2> /dev/null
   "$replay" --keys "$2 'x'x16" --png "$work/$1-b.png" 2> /dev/null)
  [ -s "$work/$1-a.png" ] && [ -s "$work/$1-b.png" ]
}
expect_all() {
  expect title "Esc" && expect second "Down" && expect article "Enter" && expect line "Enter Down" &&
    expect page "Enter Down PgDn" && expect back "Enter Down PgDn PgUp" &&
    expect burst "Enter PgDn Esc Down Enter" && expect break "CtrlBreak" &&
    expect missing "Enter" "$work/missing"
}
check "qrb-replay draws the expected pictures" expect_all

web_serve "$work/www" || { cat "$work/server.log"; echo "FAIL the web server starts"; exit 1; }
web_drive "$chromium" "$driver"
# Reads the canvas until it shows NAME's picture, for at most 10 s.
shows() {  # shows NAME
  for _ in $(seq 50); do
    say canvas "$work/canvas.png" || return 1
    "$compare" "$work/canvas.png" "$work/$1-a.png" "$work/$1-b.png" > "$work/compare.txt" && return 0
    sleep 0.2
  done
  cp "$work/canvas.png" "$build/web-test-$1.png" 2> /dev/null
  cat "$work/compare.txt"
  echo "  the last canvas is $build/web-test-$1.png"
  return 1
}
says() {  # says TEXT: the line under the screen, within 10 s
  for _ in $(seq 50); do
    say message && [ "$reply" = "$1" ] && return 0
    sleep 0.2
  done
  echo "  the page says '$reply'"
  return 1
}
field() {  # field NAME: from the last `say stats`
  python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$reply" "$1"
}

check "the page opens" say open "$url/report/"
check "the title screen, dot for dot" shows title
# The canvas and the line under it, centred in the window: "W H X Y" of the canvas as wanted.
placed() {  # placed WINDOW_W WINDOW_H W H: from the last `say layout`
  read -r w h x y below _ <<< "$reply"
  python3 -c 'import sys; w, h, x, y, below, ww, wh, ew, eh = map(float, sys.argv[1:])
near = lambda a, b, by: abs(a - b) <= by  # layout rounds to 1/64 of a CSS pixel
sys.exit(not (near(w, ew, 0.02) and near(h, eh, 0.02) and near(x, (ww - w) / 2, 0.02) and near(y, (wh - h - below) / 2, 1)))' \
    "$w" "$h" "$x" "$y" "$below" "$@"
}
say layout
check "  720x400 at twice its size, centred in a 1500x900 window: $reply" placed 1500 900 1440 800
check "  no touch keys with a mouse" test "${reply##* }" = hidden
say key P
check "a P typed at once after load, no click: the highlight moves down" shows second
say key ArrowUp
check "Up: back to the first entry" shows title
say key Enter
check "Enter: the first article" shows article
say key ArrowDown
check "Down: one line on" shows line
say key PageDown
check "PgDn: a page on" shows page
say key PageUp
check "PgUp: a page back" shows back

# A page move that nothing watches: the program's own retrace count, 49 frames, none missed.
say stats
before_frames=$(field retrace_frames)
before_missed=$(field missed_frames)
say key PageDown
sleep 1.5
say stats
frames=$(( $(field retrace_frames) - before_frames ))
missed=$(( $(field missed_frames) - before_missed ))
check "a page move: 49 frames ($frames), none missed ($missed)" test "$frames" = 49 -a "$missed" = 0

# Mid-glide: the pictures the canvas showed while a page moved, against qrb-replay's pictures of
# the frames of the same move whose Preset Row Scan is 1..15, in both halves of the cursor's blink
# (the page's frame numbers are not qrb-replay's).
say key PageUp
shows back > /dev/null
say record
say key PageDown
sleep 1.2
say recorded "$work/glide"
recorded=$reply
glide_keys="Enter Down PgDn PgUp PgDn"
references=()
for phase in a b; do
  keys=$glide_keys
  [ "$phase" = b ] && keys="'x'x16 $glide_keys"
  "$replay" --dir "$build" --keys "$keys" --trace "$work/trace-$phase.txt" 2> /dev/null
  # The last move's frames, each with the Preset Row Scan it shows: the last value written up to it.
  python3 - "$work/trace-$phase.txt" > "$work/glide-$phase.txt" <<'PY'
import re, sys
prs, frames = {}, []
for line in open(sys.argv[1]):
    m = re.match(r"frame=(\d+) crtc\[0x08\]=0x([0-9a-f]+)$", line.strip())
    if m:
        prs[int(m.group(1))] = int(m.group(2), 16)
    m = re.match(r"frame=(\d+) ", line)
    if m:
        frames.append(int(m.group(1)))
value = 0
for f in range(max(frames) + 1):
    value = prs.get(f, value)
    if f > max(frames) - 50 and 1 <= value <= 15:
        print(f, value)
PY
  first=$(head -n1 "$work/glide-$phase.txt" | cut -d' ' -f1)
  last=$(tail -n1 "$work/glide-$phase.txt" | cut -d' ' -f1)
  "$replay" --dir "$build" --keys "$keys" --frames "$first..$last" --png "$work/ref-$phase.png" 2> /dev/null
  while read -r frame prs; do
    printf -v name "%s/ref-%s-%04d.png" "$work" "$phase" "$frame"
    references+=("$name")
    echo "$name $prs" >> "$work/ref-prs.txt"
  done < "$work/glide-$phase.txt"
done
matched=0
for picture in "$work"/glide-[0-9]*.png; do
  [ -e "$picture" ] || continue
  if "$compare" "$picture" "${references[@]}" > "$work/compare.txt"; then
    matched=$((matched + 1))
    shown=$(sed -n 's/.* shows \(.*\) at scale.*/\1/p' "$work/compare.txt")
    prs_shown=$(grep -F "$shown " "$work/ref-prs.txt" | cut -d' ' -f2)
  fi
done
check "mid-glide: $matched of the $recorded pictures shown equal qrb-replay's of a frame with Preset Row Scan 1..15 (one with ${prs_shown:-none})" \
  test "$matched" -ge 1 -a "${#references[@]}" -ge 20
check "  and the move ends where qrb-replay's does" shows page

say key Escape
check "Esc: back to the title screen" shows title

# Keys typed while a page glides wait in the PC's buffer and are acted on afterwards, in order:
# back to the menu, down one, and open the second article.
say key Enter
shows article > /dev/null
say stats
before_frames=$(field retrace_frames)
say key PageDown
sleep 0.15
say key Escape ArrowDown Enter
say stats
typed_during=$(( $(field retrace_frames) - before_frames ))
check "keys typed during a glide (after its frame $typed_during of 49)" test "$typed_during" -gt 0 -a "$typed_during" -lt 49
check "  are acted on afterwards, in order" shows burst

say key Escape Escape
check "Esc in the menu: the program ends, 'exit code 0' and Run again" says "exit code 0 [Run again]"
check "  the last screen stays: the menu, the second entry highlighted" shows second
say click "#run-again"
check "Run again: the title screen" says ""
say key Control+KeyC
check "Ctrl-C is Ctrl-Break: exit code 255" says "exit code 255 [Run again]"
check "  ^C on the last screen" shows break

check "a page without the first article opens" say open "$url/missing/"
shows title > /dev/null
say key Enter
check "  Enter: the missing article's message on row 23, exit code 1" says "exit code 1 [Run again]"
check "  the last screen shows it" shows missing

# A touch screen: the row of keys under the screen types them.
check "on a touch screen" say open "$url/report/" touch
say layout
check "  the touch keys show under the screen: $reply" test "${reply##* }" = shown
shows title > /dev/null
touch_path=(Down:second Up:title Enter:article Down:line PgDn:page PgUp:back Esc:title)
for step in "${touch_path[@]}"; do
  say tap "${step%%:*}"
  check "  the touch key ${step%%:*}" shows "${step#*:}"
done

say viewport 1000 700
say layout
check "a 1000x700 window: the canvas at its own size, centred: $reply" placed 1000 700 720 400
say open "$url/report/" size=1000x700 dpr=1.5
say layout
check "  with 1.5 device pixels a CSS pixel: twice its size in device pixels, 960x533.33 CSS: $reply" \
  placed 1000 700 960 533.333

# The page's own words: a language, a title, a message where scripts are off.
page_head() { grep -q '<html lang="en">' "$1" && grep -q '<title>.\+</title>' "$1" && grep -q '<noscript>.\+</noscript>' "$1"; }
check "the page says its language, has a title and a noscript message" page_head "$work/www/report/index.html"

# The wheel over the picture and a finger on it type Down and Up, as keys typed are: each step
# below is the picture of the keys typed so far, from qrb-replay.
expect_input() {
  expect wheel1 "Enter Down" && expect wheel2 "Enter Down Up" && expect wheel3 "Enter Down Up Down" &&
    expect wheel4 "Enter Down Up Down Down" && expect wheel5 "Enter Down Up Down Down Up" &&
    expect wheel6 "Enter Down Up Down Down Up Down" &&
    expect swipe1 "Enter Down Down Down" && expect swipe2 "Enter Down Down Down Up Up"
}
check "qrb-replay draws the pictures of the wheel's and the finger's keys" expect_input
say open "$url/report/"
shows title > /dev/null
say key Enter
shows article > /dev/null
wheel_steps=(
  "a notch down (100 px) is one Down:wheel 100:wheel1"
  "a notch up is one Up:wheel -100:wheel2"
  "a touchpad's ten deltas of 10 px are one notch, one Down:wheel 10 10 10 10 10 10 10 10 10 10:wheel3"
  "three lines (a notch of a browser that counts lines) are one Down:wheelevent line 3:wheel4"
  "a page up is one Up:wheelevent page -1:wheel5"
  "a notch sent as 53 px, the wheels of some systems, is still one Down:wheel 53:wheel6"
)
for step in "${wheel_steps[@]}"; do
  IFS=: read -r name command picture <<< "$step"
  say $command
  check "the wheel: $name" shows "$picture"
done

say open "$url/report/" touch
shows title > /dev/null
say key Enter
shows article > /dev/null
say fit
row=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["canvas"][3] / 25)' "$reply")
say swipe "$(python3 -c "print($row * 3.5)")"
check "a finger moved up three and a half rows on a touch screen: three Downs" shows swipe1
say swipe "$(python3 -c "print(-$row * 2.5)")" 5
check "  and down two and a half: two Ups" shows swipe2

# The screen's text, for screen readers and copying: qrb-replay's dump of the same keys, once
# the screen stands still.
text_is() {  # text_is KEYS: #screen-text shows the dump's 25 lines within 10 s
  (cd "$build" && "$replay" --keys "$1" --screen "$work/dump.txt" 2> /dev/null)
  head -n 25 "$work/dump.txt" > "$work/dump-text.txt"
  for _ in $(seq 50); do
    say screentext "$work/screen-text.txt" || return 1
    printf '\n' >> "$work/screen-text.txt"
    cmp -s "$work/screen-text.txt" "$work/dump-text.txt" && [ "$reply" = hidden-live ] && return 0
    sleep 0.2
  done
  diff "$work/dump-text.txt" "$work/screen-text.txt" | head -n 6
  echo "  #screen-text is $reply"
  return 1
}
say open "$url/report/"
check "#screen-text at the title screen: the dump's 25 lines, unseen, a polite live region" text_is ""
say key Enter ArrowDown
check "  after Enter and Down: the dump's" text_is "Enter Down"
say key PageDown
check "  after a page move: the dump's" text_is "Enter Down PgDn"
say copy "$work/copied.txt"
printf '\n' >> "$work/copied.txt"
check "Copy text puts the screen's text on the clipboard ($reply)" cmp -s "$work/copied.txt" "$work/dump-text.txt"

# Waiting for a key: no loop of timers or animation frames, one timer for each turn of the
# cursor's blink (every 16 frames, 228 ms), nothing at all while the page is hidden, and the
# blink on the same beat when it is shown again.
say key Escape
shows title > /dev/null
sleep 1
say timers 2280
read -r timers frames <<< "$reply"
check "waiting at the title screen: about one timer a blink over 10 blinks ($timers timers, $frames frames)" \
  test "$timers" -ge 5 -a "$timers" -le 12 -a "$frames" -le 12
say beats 1200
before=$reply
say hide
say timers 1500
check "  hidden: no timer, no frame ($reply)" test "$reply" = "0 0"
sleep 1.7
say show
sleep 0.3
say beats 1200
after=$reply
same_beat() {
  python3 - "$before" "$after" <<'PY'
import json, sys
before, after = (json.loads(a) for a in sys.argv[1:])
period = 16 * 14.26806  # ms
# The first change seen is when the canvas was first read: the blink's turns are the others.
turns_before, turns_after = before[1:], after[1:]
if len(turns_before) < 2 or len(turns_after) < 2:
    sys.exit(f"too few blinks seen: {len(turns_before)} before, {len(turns_after)} after")
# Each turn seen after, in blinks since one seen before: a whole number, even where it shows the
# same picture. An animation frame that a loaded machine delays may see one turn late: the
# median is judged.
t0, picture0 = turns_before[0]
offs, wrong = [], []
for t, picture in turns_after:
    turns = (t - t0) / period
    offs.append(abs(turns - round(turns)))
    if (round(turns) % 2 == 0) != (picture == picture0):
        wrong.append(f"{turns:.2f}")
offs.sort()
if offs[len(offs) // 2] > 0.2 or 2 * len(wrong) > len(offs):
    sys.exit(f"the turns after are {offs[len(offs) // 2]:.2f} blinks off the beat; in the wrong phase: {wrong}")
PY
}
check "  shown again: the cursor blinks on the beat it kept before, in the right phase" same_beat

# The picture fitted to the window at the first load: never cut, the page never scrolls
# sideways, the largest whole factor of device pixels that fits above what is under it, or
# smoothly shrunk where not even one fits; on a phone held upright with a small picture, a line
# suggests turning it. Each case: name, how it is opened, the CSS width wanted, the line.
fits() {  # fits WIDTH TURN: from the last `say fit`
  python3 - "$reply" "$1" "$2" <<'PY'
import json, sys
fit, want_width, want_turn = json.loads(sys.argv[1]), float(sys.argv[2]), sys.argv[3] == "turn"
vw, vh, dpr = fit["viewport"]
x, y, w, h = fit["canvas"]
below_top, below_height = fit["below"]
factor = w * dpr / 720
problems = []
if abs(w - want_width) > 0.02: problems.append(f"{w} CSS px wide, not {want_width}")
if x < 0 or x + w > vw + 0.02 or y < 0 or y + h > below_top + 0.02: problems.append("cut off")
if fit["scroll"][0] != 0: problems.append(f"scrolls sideways by {fit['scroll'][0]}")
if factor >= 1 and abs(factor - round(factor)) > 1e-3: problems.append(f"factor {factor} is not whole")
room = min(vw * dpr / 720, (vh - below_height) * dpr / 400)
if factor >= 1 and room >= round(factor) + 1: problems.append(f"factor {factor} where {int(room)} fits")
if fit["smooth"] != (factor < 1): problems.append("smoothed" if fit["smooth"] else "not smoothed")
if fit["turn"] != want_turn: problems.append("a line suggests turning" if fit["turn"] else "no line suggests turning")
if problems: sys.exit("; ".join(problems))
PY
}
fit_cases=(
  "phone upright, 390x844 at 3:phone size=390x844 dpr=3:240:turn"
  "phone on its side, 844x390 at 3:phone size=844x390 dpr=3:480:-"
  "small phone, 320x568 at 2, shrunk:phone size=320x568 dpr=2:320:turn"
  "laptop, 1366x768 at 1:size=1366x768:720:-"
  "large screen, 1600x1000 at 2:size=1600x1000 dpr=2:1440:-"
)
mkdir -p "$build/web-test-screens"
for case in "${fit_cases[@]}"; do
  IFS=: read -r name how width turn <<< "$case"
  say open "$url/report/" $how
  say fit
  check "first load, $name: $width CSS px wide" fits "$width" "$turn"
  shot=${name%%,*}
  say screenshot "$build/web-test-screens/${shot// /-}.png"
done
say open "$url/report/" phone size=390x844 dpr=3
say viewport 844 390 phone dpr=3
say fit
check "a phone turned on its side: refitted, 480 CSS px wide" fits 480 -
say viewport 390 844 phone dpr=3
say fit
check "  and back upright: 240 CSS px wide" fits 240 turn

exit $fail
