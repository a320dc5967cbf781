#!/usr/bin/env bash
# The README's picture of the web page: headless Chromium shows the page as a phone-sized touch
# screen would (the canvas at its own size, the touch keys under it) after a page down in the
# first article, and takes a screenshot.
#   tools/web_picture.sh BUILD_DIR PAGE_DIR OUT.png
set -u
build=$(cd "$1" && pwd)
page_dir=$(cd "$2" && pwd)
out=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
chromium=$(command -v chromium-headless-shell || command -v chromium) ||
  { echo "web_picture: no chromium-headless-shell or chromium (bash tools/deps.sh web)"; exit 1; }
work=$(mktemp -d)
source "$source_dir/tests/web/session.sh"
trap 'web_stop; rm -rf "$work"' EXIT
driver=$(bash "$source_dir/tests/web/setup.sh" "$build" "$source_dir") || exit 1
(cd "$build" && ./qrb-replay --keys "Enter PgDn" --png "$work/page-a.png" 2> /dev/null
 ./qrb-replay --keys "Enter PgDn 'x'x16" --png "$work/page-b.png" 2> /dev/null)
web_serve "$page_dir" || { cat "$work/server.log"; exit 1; }
web_drive "$chromium" "$driver"
say open "$url/" touch size=760x520 && say key Enter && say key PageDown &&
  say waitpicture 10000 "$work/page-a.png" "$work/page-b.png" && say screenshot "$out" || exit 1
echo "wrote $out"
