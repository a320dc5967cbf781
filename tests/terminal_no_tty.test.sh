#!/usr/bin/env bash
# qrb needs a terminal on both standard input and standard output: without one it says so on
# stderr, writes nothing to stdout (no escape sequences into a file or pipe) and exits non-zero.
# --help and --version need none (nor a locale or TERM): they come first, on stdout, with 0; a bad
# option is a usage error (124), told before the missing terminal.
set -uo pipefail
qrb=$1/qrb
if [ ! -x "$qrb" ]; then
  echo "FAIL: $qrb was not built (ncursesw missing?)"
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qrb-notty.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# expect_refusal WHAT: the run just made into $work/out and $work/err with code $code.
expect_refusal() {
  if [ "$code" = 0 ]; then
    echo "FAIL: $1: exit code 0"
    failed=1
  elif ! grep -q "must be a terminal" "$work/err"; then
    echo "FAIL: $1: no message on stderr, got:"
    cat "$work/err"
    failed=1
  elif [ -s "$work/out" ]; then
    echo "FAIL: $1: wrote to stdout:"
    od -c "$work/out" | head -n 5
    failed=1
  else
    echo "ok: $1 (exit code $code: $(head -n 1 "$work/err"))"
  fi
}

(cd "$work" && "$qrb" </dev/null >"$work/out" 2>"$work/err")
code=$?
expect_refusal "stdin and stdout not terminals"

(cd "$work" && "$qrb" </dev/null 2>"$work/err" | cat >"$work/out")
code=${PIPESTATUS[0]}
expect_refusal "stdout a pipe"

# info_case WHAT EXPECTED_CODE STDOUT_GREP STDERR_GREP ARGUMENTS...: qrb ARGUMENTS without a terminal,
# TERM or locale.
info_case() {
  local what=$1 want=$2 out_pattern=$3 err_pattern=$4
  shift 4
  (cd "$work" && env -i "$qrb" "$@" </dev/null >"$work/out" 2>"$work/err")
  code=$?
  if [ "$code" != "$want" ]; then
    echo "FAIL: $what: exit code $code, expected $want"
    cat "$work/err"
    failed=1
  elif [ -n "$out_pattern" ] && ! grep -qE "$out_pattern" "$work/out"; then
    echo "FAIL: $what: stdout does not say $out_pattern:"
    cat "$work/out"
    failed=1
  elif [ -n "$err_pattern" ] && ! grep -qE "$err_pattern" "$work/err"; then
    echo "FAIL: $what: stderr does not say $err_pattern:"
    cat "$work/err"
    failed=1
  else
    echo "ok: $what"
  fi
}
info_case "--help without a terminal" 0 '^usage: qrb \[--dir DIR\]' '' --help
info_case "--version without a terminal" 0 '^qrb [0-9]+\.[0-9]+\.[0-9]+$' '' --version
info_case "--help before anything else" 0 '^usage: qrb' '' --help --no-such-option
info_case "an unknown option" 124 '' "^qrb: unknown option '--no-such-option'" --no-such-option
info_case "--dir without its folder" 124 '' '^qrb: --dir needs a folder' --dir
info_case "a stray argument" 124 '' "^qrb: unknown option 'articles'" articles

# A terminal on stdin alone is not enough: tmux lends one, stdout goes to a file.
if command -v tmux >/dev/null; then
  socket="qrb-notty-$$"
  printf 'set -g status off\n' >"$work/tmux.conf"
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 \
    sh -c 'cd "$1" && "$2" >"$1/out" 2>"$1/err"; echo $? >"$1/code.tmp"; mv "$1/code.tmp" "$1/code"' sh "$work" "$qrb"
  for _ in $(seq 100); do
    [ -s "$work/code" ] && break
    sleep 0.1
  done
  tmux -L "$socket" kill-server 2>/dev/null || true
  code=$(cat "$work/code" 2>/dev/null || echo 0)
  expect_refusal "stdin a terminal, stdout a file"
fi
exit $failed
