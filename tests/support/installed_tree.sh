# Sourced by the tests of an installed tree (the one `make install DESTDIR=...` stages, the
# unpacked Debian package): what the tree holds, and its programs run from an empty folder against
# the report installed with them. Uses $build, $src (the source tree) and, once tests/tmux_pane.sh's
# tmux_setup has run, $work.

# The sanitizer tree's programs are not the ones shipped: its test of them is skipped (exit 77).
installed_tree_skip_in_sanitizer_build() {
  if grep -q '^QRB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2> /dev/null; then
    echo "skipped: sanitizer build"
    exit 77
  fi
}

# installed_tree_check ROOT PREFIX: the tree installed under PREFIX, staged in ROOT. Prints ok and
# FAIL lines; fails where any check failed.
installed_tree_check() {
  local root=$1 prefix=$2 failed=0
  local bin=$root$prefix/bin share=$root$prefix/share
  installed_tree_files "$bin" "$share" "$prefix" || failed=1
  installed_tree_replay "$bin" "$share" || failed=1
  installed_tree_reader "$bin" "$share" || failed=1
  return $failed
}

# Each program that was built, its man page, the report as packed, the web page and QRB.EXE where
# they were built, and the docs with every link of theirs holding.
installed_tree_files() {
  local bin=$1 share=$2 prefix=$3 failed=0 program number
  for program in qrb qrb-window qrb-replay qrb-pack; do
    [ -x "$build/$program" ] || continue
    [ -x "$bin/$program" ] || { echo "FAIL: $prefix/bin/$program is not installed"; failed=1; }
    gzip -t "$share/man/man1/$program.1.gz" 2> /dev/null ||
      { echo "FAIL: no man page $prefix/share/man/man1/$program.1.gz"; failed=1; }
  done
  for number in 1 2 3 4 5 6; do
    cmp -s "$build/QRB_REP$number.DAT" "$share/qrb/QRB_REP$number.DAT" ||
      { echo "FAIL: $prefix/share/qrb/QRB_REP$number.DAT is not the report as built"; failed=1; }
  done
  if [ -f "$build/dos/QRB.EXE" ] && ! cmp -s "$build/dos/QRB.EXE" "$share/qrb/QRB.EXE"; then
    echo "FAIL: QRB.EXE was built but $prefix/share/qrb/QRB.EXE is not it"
    failed=1
  fi
  if [ -f "$build/web/index.html" ] && ! diff -r "$build/web" "$share/qrb/web" > /dev/null; then
    echo "FAIL: the web page was built but $prefix/share/qrb/web/ does not hold it"
    failed=1
  fi
  if ! bash "$src/tests/docs_links.test.sh" "$build" "$share/doc/qrb" > "$work/doc_links.out"; then
    echo "FAIL: the installed docs in $prefix/share/doc/qrb:"
    cat "$work/doc_links.out"
    failed=1
  fi
  [ $failed -ne 0 ] || echo "ok: $prefix holds the programs, their man pages, the report and the docs"
  return $failed
}

# qrb-replay from an empty folder: against the installed report it shows what the build's shows
# against the build's; without --dir it keeps reading the current folder.
installed_tree_replay() {
  local bin=$1 share=$2 failed=0 code
  local keys="Enter PgDn Snap Esc Esc"
  mkdir -p "$work/empty"
  "$build/qrb-replay" --dir "$build" --keys "$keys" --screen "$work/built.screen" > /dev/null 2>&1
  (cd "$work/empty" && "$bin/qrb-replay" --dir "$share/qrb" --keys "$keys" --screen "$work/installed.screen") \
    > /dev/null 2> "$work/replay.err"
  code=$?
  if [ $code -ne 0 ] || ! cmp -s "$work/built.screen" "$work/installed.screen"; then
    echo "FAIL: the installed qrb-replay against the installed report (exit code $code):"
    cat "$work/replay.err"
    diff "$work/built.screen" "$work/installed.screen" | head -n 20
    failed=1
  else
    echo "ok: the installed qrb-replay shows the installed report as the build's shows the build's"
  fi
  (cd "$work/empty" && "$bin/qrb-replay" --keys Enter) > /dev/null 2>&1
  code=$?
  if [ $code -ne 1 ]; then
    echo "FAIL: the installed qrb-replay without --dir in an empty folder: exit code $code, not 1 (a missing article)"
    failed=1
  else
    echo "ok: the installed qrb-replay reads the current folder by default"
  fi
  return $failed
}

# qrb in a terminal, started from an empty folder: it finds the installed report by itself, and
# --dir . makes it read the empty folder instead.
installed_tree_reader() {
  local bin=$1 share=$2 failed=0
  [ -x "$build/qrb" ] || return 0
  replay=$bin/qrb-replay
  dump_after "$share/qrb" "" "$work/title.dump"
  dump_after "$share/qrb" "Enter" "$work/article.dump"
  dump_after "$work/empty" "Enter" "$work/missing.dump"
  qrb=$bin/qrb
  # No arguments at all: the installed report is found by the program itself.
  tmux_start "$work/empty" QRB_PANE_ARGS=
  expect_screen "$work/title.dump" "the installed qrb: the title screen" || return 1
  t send-keys -t qrb Enter
  expect_screen "$work/article.dump" "the installed qrb, started in an empty folder, opens the installed report's first article" ||
    failed=1
  t send-keys -t qrb Escape Escape
  expect_exit 0 "the installed qrb: Esc Esc" || failed=1
  printf '#!/bin/sh\nexec "%s" --dir .\n' "$bin/qrb" > "$work/qrb-dir-here"
  chmod +x "$work/qrb-dir-here"
  qrb=$work/qrb-dir-here
  tmux_start "$work/empty"
  expect_screen "$work/title.dump" "the installed qrb --dir .: the title screen" || return 1
  t send-keys -t qrb Enter
  expect_exit 1 "the installed qrb --dir . in an empty folder: a missing article" || failed=1
  expect_left_on_screen "$work/missing.dump" "the installed qrb --dir . read the empty folder" || failed=1
  return $failed
}
