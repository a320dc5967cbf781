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
source "$(dirname "$0")/check.sh"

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

exit $fail
