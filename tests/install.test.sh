#!/usr/bin/env bash
# `make install DESTDIR=...`: the tree cmake --install stages holds the programs, man pages,
# report and docs, and its programs, started in an empty folder, read the report installed with
# them. Exit 77: skipped in the sanitizer tree (the plain build's install is the one shipped).
set -u
build=$(cd "$1" && pwd)
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
source "$src/tests/support/installed_tree.sh"
installed_tree_skip_in_sanitizer_build
source "$src/tests/support/tmux_pane.sh"
tmux_setup "$build"

if ! DESTDIR="$work/stage" cmake --install "$build" --prefix /usr/local > "$work/install.log" 2>&1; then
  echo "FAIL: cmake --install with DESTDIR"
  cat "$work/install.log"
  exit 1
fi
installed_tree_check "$work/stage" /usr/local
