#!/usr/bin/env bash
# The README's pictures, drawn by qrb-replay from the report as the build packed it, so that they
# always show what the code draws:
#   tools/readme_pictures.sh BUILD_DIR OUT_DIR
# title.png: the title screen; article.png: an article at rest, the banner on its top row;
# scroll.png: the frame half-way through a line's move (Preset Row Scan 8);
# glide-line.png, glide-page.png: the first article's first line move (16 frames) and first page
# move (49 frames) as animated PNGs, each frame shown for one frame of the PC.
set -u
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build"
[ -f QRB_REP1.DAT ] || { echo "readme_pictures: no packed articles in $build"; exit 1; }

# A script that ends while the program waits for a key ends the run with 125: the final frame
# is then the screen the keys led to.
picture() {  # picture FILE KEYS [qrb-replay options]
  local file=$1 keys=$2
  shift 2
  ./qrb-replay --keys "$keys" --png "$file" "$@" 2> "$work/err.txt"
  local code=$?
  if [ "$code" -ne 0 ] && [ "$code" -ne 125 ]; then
    echo "readme_pictures: qrb-replay --keys '$keys' ended with $code:"
    cat "$work/err.txt"
    exit 1
  fi
  [[ $file == "$out"/* ]] && echo "wrote ${file#"$out/"}"
}

picture "$out/title.png" "Esc"
picture "$out/article.png" "Down Down Enter"

# The first article's first line move: the frame whose Preset Row Scan the trace shows as 8.
frame=$(./qrb-replay --keys "Enter Down" --trace - 2> /dev/null | sed -n 's/^frame=\([0-9]*\) crtc\[0x08\]=0x08$/\1/p' | head -n1)
[ -n "$frame" ] || { echo "readme_pictures: no frame with Preset Row Scan 8 in the trace"; exit 1; }
picture "$work/scroll.png" "Enter Down" --frames "$frame..$frame"
printf -v numbered "%s/scroll-%04d.png" "$work" "$frame"
mv "$numbered" "$out/scroll.png" && echo "wrote scroll.png (frame $frame)"

# The frames of a glide: from the first to the last Preset Row Scan write the trace shows.
glide() {  # glide FILE KEYS
  local file=$1 keys=$2 range
  range=$(./qrb-replay --keys "$keys" --trace - 2> /dev/null | sed -n 's/^frame=\([0-9]*\) crtc\[0x08\].*/\1/p' |
    sed -n '1h;${H;x;s/\n/../p}')
  [ -n "$range" ] || { echo "readme_pictures: no glide in the trace of '$keys'"; exit 1; }
  rm -f "$work/err.txt"
  ./qrb-replay --keys "$keys" --frames "$range" --apng "$file" 2> "$work/err.txt"
  local code=$?
  if [ "$code" -ne 0 ] && [ "$code" -ne 125 ]; then
    echo "readme_pictures: qrb-replay --keys '$keys' --apng ended with $code:"
    cat "$work/err.txt"
    exit 1
  fi
  echo "wrote ${file#"$out/"} (frames $range)"
}
glide "$out/glide-line.png" "Enter Down"
glide "$out/glide-page.png" "Enter PgDn"
