#!/usr/bin/env bash
# qrb-replay's pictures from the outside: --png, --frames numbered as the trace numbers them,
# --font, and their errors. Pictures are compared on their decoded dots.
set -u
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
replay=$build/qrb-replay
compare=$build/qrb-picture-compare
pictures=$source/tests/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/support/check.sh"
# Does picture ACTUAL show the reference NAME? If not, it is left in the build folder for a look.
matches() {  # matches ACTUAL NAME
  if "$compare" "$1" "$pictures/$2.png"; then return 0; fi
  mkdir -p "$build/tests/pictures"
  cp "$1" "$build/tests/pictures/$2-replay.actual.png"
  echo "the picture drawn is $build/tests/pictures/$2-replay.actual.png"
  return 1
}

"$replay" --dir "$work" --keys "Esc" --png "$work/title.png"
check "the title screen: exit code 0" test $? -eq 0
check "  its final frame is the reference title screen" matches "$work/title.png" title

# The article of the renderer's reference picture, packed as the packer packs it.
python3 - "$work/a" <<'PY'
import os, sys
lines = ["Line %d" % i for i in range(1, 61)]
lines[2] = "=-" * 38 + "="
lines[5] = '  Some *highlighted* text, "quoted" and [bracketed] on a line of its own'
os.makedirs(sys.argv[1], exist_ok=True)
with open(os.path.join(sys.argv[1], "QRB_REP1.DAT"), "wb") as f:
    for line in lines:
        f.write(bytes((b + 0x1A) & 0xFF for b in line.encode()) + b"\r\n")
PY
"$replay" --dir "$work/a" --keys "Enter Down Down Esc Esc" --trace "$work/trace.txt"
# The frame in which the second line's move wrote Preset Row Scan 8.
frame=$(grep 'crtc\[0x08\]=0x08$' "$work/trace.txt" | sed -n '2s/^frame=\([0-9]*\) .*/\1/p')
check "the trace shows the second move's Preset Row Scan 8" test -n "$frame"
"$replay" --dir "$work/a" --keys "Enter Down Down Esc Esc" --frames "$((frame - 1))..$((frame + 1))" \
  --png "$work/f.png"
check "--frames: exit code 0" test $? -eq 0
printf -v name "f-%04d.png" "$frame"
check "--frames N..M: a picture of each frame, the number before the extension" \
  test -s "$work/$name" -a "$(ls "$work" | grep -c '^f-[0-9]\{4\}\.png$')" -eq 3
check "  and none of the final frame" test ! -e "$work/f.png"
check "  frame N of the trace is the reference mid-scroll picture" matches "$work/$name" scroll
"$replay" --dir "$work/a" --keys "Enter Down Down Esc Esc" --frames "$frame" --png "$work/one.png"
printf -v name "one-%04d.png" "$frame"
check "--frames N: that frame alone" "$compare" "$work/$name" "$pictures/scroll.png"

mkdir "$work/end"
"$replay" --dir "$work" --keys "Esc" --frames 0..9999 --png "$work/end/e.png" 2> "$work/err.txt"
check "frames past the end: exit code 0" test $? -eq 0
check "  pictures up to the final frame" test -s "$work/end/e-0000.png" -a "$(ls "$work/end" | wc -l)" -ge 2
check "  and a note of where the run ended" grep -q 'the run ended in frame' "$work/err.txt"
last=$(ls "$work/end" | sort | tail -n1)
check "  the last is the final frame: the title screen" "$compare" "$work/end/$last" "$work/title.png"

# Usage errors: exit status 124 and the reason, before anything runs.
refused() {  # refused REASON ARGS...
  local reason=$1
  shift
  "$replay" --dir "$work" --keys Esc "$@" > /dev/null 2> "$work/err.txt"
  local code=$?
  [ "$code" -eq 124 ] && grep -qF -- "$reason" "$work/err.txt" && [ ! -e "$work/nothing.png" ]
}
check "a folder that is not there" refused "cannot write pictures beside" --png "$work/no/such/x.png"
check "a missing unifont names its package" \
  refused "install the Debian package unifont" --png "$work/nothing.png" --font /nonexistent/unifont.hex
check "a file that is no font" refused "no .hex glyph" --png "$work/nothing.png" --font "$work/trace.txt"
: > "$work/empty.hex"
check "an empty font file" refused "the file is empty" --png "$work/nothing.png" --font "$work/empty.hex"
check "every missing font of a chain, and the packages" \
  refused "install the Debian packages console-setup-linux unifont" --png "$work/nothing.png" \
  --font /usr/share/consolefonts/NoSuch-VGA16.psf.gz --font /nonexistent/unifont.hex
# A chain of the default chain's fonts in another order draws another title screen.
"$replay" --dir "$work" --keys "Esc" --png "$work/unifont-first.png" --font /usr/share/unifont/unifont.hex \
  --font /usr/share/consolefonts/FullGreek-VGA16.psf.gz
check "--font twice: the first font's glyphs, not the default chain's" \
  test $? -eq 0 -a -s "$work/unifont-first.png" -a "$("$compare" "$work/unifont-first.png" "$pictures/title.png" > /dev/null; echo $?)" -eq 1
check "--frames backwards" refused "--frames takes N..M" --png "$work/nothing.png" --frames 5..2
check "--frames without --png" refused "go with --png" --frames 1..2
check "--png without a file" refused "--png needs a file" --png

exit $fail
