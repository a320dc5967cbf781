#!/usr/bin/env bash
# Builds the web page: the program by Emscripten (page/CMakeLists.txt, in its own build folder),
# the font's glyphs by the host build's qrb-web-font, and the page's data file of articles and
# font by Emscripten's file_packager; then puts index.html, qrb.js, qrb.wasm and qrb.data in OUT.
#   frontends/web/build_page.sh HOST_BUILD WEB_BUILD OUT [DATA]
# DATA is a folder of article files as the reader reads them (QRB_REP1.DAT..QRB_REP6.DAT, made by
# qrb-pack); by default the report the host build packed. Warnings are errors as the host build
# has them (QRB_WERROR in its cache), or as WERROR=ON|OFF says.
set -euo pipefail
[ $# -ge 3 ] && [ $# -le 4 ] || { echo "usage: build_page.sh HOST_BUILD WEB_BUILD OUT [DATA]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
host_build=$(cd "$1" && pwd)
web_build=$2
out=$3
data=${4:-}

for tool in emcmake em++ em-config; do
  command -v "$tool" > /dev/null || {
    echo "build_page.sh: $tool is missing: install Debian's emscripten (bash tools/deps.sh web)" >&2
    exit 1
  }
done
# Debian's Emscripten runs its JavaScript optimiser on the machine's Node, which finds Debian's
# acorn only on this path.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

werror=${WERROR:-$(sed -n 's/^QRB_WERROR:BOOL=//p' "$host_build/CMakeCache.txt" 2> /dev/null)}
werror=${werror:-OFF}
mkdir -p "$web_build"
if [ ! -f "$web_build/build.ninja" ]; then
  emcmake cmake -S "$here/page" -B "$web_build" -G Ninja -DQRB_WERROR="$werror" > "$web_build/configure.log" 2>&1 ||
    { cat "$web_build/configure.log" >&2; exit 1; }
else
  cmake -S "$here/page" -B "$web_build" -DQRB_WERROR="$werror" > /dev/null
fi
cmake --build "$web_build"

web_build=$(cd "$web_build" && pwd)
"$host_build/qrb-web-font" "$web_build/qrb.psf"

if [ -z "$data" ]; then
  data=$web_build/report
  rm -rf "$data"
  mkdir -p "$data"
  cp "$host_build"/QRB_REP*.DAT "$data"/
fi
[ -d "$data" ] || { echo "build_page.sh: no folder of article files '$data'" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
data=$(cd "$data" && pwd)
# The loader of the data file goes first in qrb.js, so that the program's file system holds the
# articles and the font before main runs.
(cd "$out" && python3 "$(em-config EMSCRIPTEN_ROOT)/tools/file_packager.py" qrb.data \
   --preload "$data@/report" "$web_build/qrb.psf@/font/qrb.psf" --js-output="$web_build/data.js" \
   > "$web_build/packager.log" 2>&1) || { cat "$web_build/packager.log" >&2; exit 1; }
cat "$web_build/data.js" "$web_build/qrb.js" > "$out/qrb.js"
cp "$web_build/qrb.wasm" "$here/page/index.html" "$out/"
echo "build_page.sh: the page is in $out"
