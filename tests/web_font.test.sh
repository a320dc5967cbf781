#!/usr/bin/env bash
# qrb-web-font, which packs the web page's glyphs: the page's font draws what the window's
# default font draws, dot for dot, and a font that cannot be read stops the build with its reason.
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/support/check.sh"
[ -f "$build/QRB_REP1.DAT" ] || { echo "FAIL: the articles are not packed in $build"; exit 1; }

"$build/qrb-web-font" "$work/page.psf"
check "qrb-web-font writes the page's font: exit code 0" test $? -eq 0
check "  a PSF1 font of 256 glyphs of 16 lines, no Unicode table" \
  test "$(od -An -tx1 -N4 "$work/page.psf" | tr -d ' ')" = 36040010 -a "$(stat -c %s "$work/page.psf")" -eq 4100
(cd "$build" && ./qrb-replay --keys "Enter" --png "$work/default.png" 2> /dev/null
 ./qrb-replay --keys "Enter" --font "$work/page.psf" --png "$work/page.png" 2> /dev/null)
check "  an article drawn with it is the article drawn with the default font" \
  "$build/qrb-picture-compare" "$work/page.png" "$work/default.png"

"$build/qrb-web-font" "$work/none.psf" "$work/no-such-font.hex" 2> "$work/err.txt"
check "a font that cannot be read: exit code 2" test $? -eq 2
check "  with the reason" grep -q 'no-such-font.hex' "$work/err.txt"
check "  and no file written" test ! -e "$work/none.psf"
exit $fail
