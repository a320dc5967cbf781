#!/usr/bin/env bash
# qrb-replay --apng from the outside: the animation's frames, composed as a browser composes
# them, are the --png --frames pictures of the same frames; each frame is one retrace period;
# and its errors are those of --png.
set -u
build=$(cd "$1" && pwd)
replay=$build/qrb-replay
frames=$(dirname "$0")/support/apng_frames.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/support/check.sh"

python3 - "$work/a" <<'PY'
import os, sys
os.makedirs(sys.argv[1], exist_ok=True)
with open(os.path.join(sys.argv[1], "QRB_REP1.DAT"), "wb") as f:
    for i in range(1, 101):
        line = "Line %d: %s" % (i, "*highlighted* text " * (i % 4))
        f.write(bytes((b + 0x1A) & 0xFF for b in line.encode()) + b"\r\n")
PY
run() {  # run KEYS [qrb-replay options]: in the article's folder, to the end of the script
  local keys=$1
  shift
  timeout -s KILL 60 "$replay" --dir "$work/a" --keys "$keys" "$@" 2> "$work/err.txt"
  local code=$?
  [ "$code" -eq 0 ] || [ "$code" -eq 125 ] || { cat "$work/err.txt"; return 1; }
}
# The frames in which the trace writes Preset Row Scan, as N..M.
glide_frames() {  # glide_frames KEYS
  timeout -s KILL 60 "$replay" --dir "$work/a" --keys "$1" --trace - 2> /dev/null |
    sed -n 's/^frame=\([0-9]*\) crtc\[0x08\].*/\1/p' | sed -n '1h;${H;x;s/\n/../p}'
}
# `same NAME KEYS RANGE [options]`: the animation of RANGE is the pictures of RANGE, frame by frame.
same() {
  local name=$1 keys=$2 range=$3
  shift 3
  rm -rf "$work/png" && mkdir "$work/png"
  run "$keys" --frames "$range" --apng "$work/$name.png" "$@" &&
    run "$keys" --frames "$range" --png "$work/png/f.png" "$@" &&
    python3 "$frames" "$work/$name.png" $(ls "$work"/png/f-*.png | sort)
}

line=$(glide_frames "Enter Down Esc Esc")
check "the trace shows a line's glide" test -n "$line"
check "a line's glide: the animation's frames are the pictures of its frames" same line "Enter Down Esc Esc" "$line"
python3 "$frames" --info "$work/line.png" > "$work/info.txt"
check "  720x400" grep -qx 'size 720x400' "$work/info.txt"
check "  16 frames, played in a loop" grep -qx 'acTL (16, 0)' "$work/info.txt"
check "  each shown for 127/8901 s, the 16-bit fraction nearest the PC's frame" \
  test "$(grep -c ' delay 127/8901 ' "$work/info.txt")" -eq 16
check "  the first frame whole" test "$(sed -n 3p "$work/info.txt" | cut -d' ' -f2-4)" = "720x400 at 0,0"

# In the menu a key moves the bar: the frames after the first hold only the rows that changed.
check "the menu's bar moved: frames are the pictures" same menu "Down Down Esc" 0..8
python3 "$frames" --info "$work/menu.png" > "$work/info.txt"
check "  the frames after the first are smaller regions" \
  grep -qE '^frame [0-9]+x([0-9]|[0-9][0-9]|[0-3][0-9][0-9]) at ' <(sed 1,3d "$work/info.txt")
check "a font chain applies as to --png" same font "Enter Down Esc Esc" "$line" \
  --font /usr/share/unifont/unifont.hex --font /usr/share/consolefonts/FullGreek-VGA16.psf.gz
check "one frame, without --frames: the final one" \
  bash -c '"$0" --dir "$1/a" --keys Esc --apng "$1/one.png" --png "$1/one-still.png" && python3 "$2" "$1/one.png" "$1/one-still.png"' \
  "$replay" "$work" "$frames"

# The checker itself finds a difference: the same frames in another order are not the animation.
rm -rf "$work/png" && mkdir "$work/png"
run "Enter Down Esc Esc" --frames "$line" --png "$work/png/f.png"
check "frames out of order are told apart" \
  bash -c '! python3 "$0" "$1" $(ls "$2"/f-*.png | sort -r) 2> /dev/null' "$frames" "$work/line.png" "$work/png"

# Errors as for --png: exit 124 and the reason, and no file.
refused() {  # refused REASON ARGS...
  local reason=$1
  shift
  timeout -s KILL 60 "$replay" --dir "$work/a" --keys Esc "$@" > /dev/null 2> "$work/err.txt"
  local code=$?
  [ "$code" -eq 124 ] && grep -qF -- "$reason" "$work/err.txt"
}
check "--apng into no folder" refused "cannot write pictures beside" --apng "$work/no/such/x.png"
check "--apng on a full disk" refused "No space left on device" --apng /dev/full
check "--apng with an empty name" refused "--apng needs a file, not an empty name" --apng ""
check "--apng past a file size limit" bash -c 'ulimit -f 1; "$0" --dir "$1/a" --keys "Enter Down Esc Esc" \
  --frames 0..40 --apng "$1/big.png" 2> "$1/err.txt"; test $? -eq 124 && grep -q "File too large" "$1/err.txt"' \
  "$replay" "$work"

exit $fail
