#!/usr/bin/env bash
# --help and --version of every program, as a script or a packager asks them: no terminal (stdin
# and stdout not ttys), no display, the C locale, no TERM. Each ends with 0 and answers on stdout:
# --version with "NAME VERSION", the project's one version; --help with a usage naming the
# program. Nothing on stderr.
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "FAIL: no project version in $build/CMakeCache.txt"; exit 1; }
failed=0

# check PROGRAM OPTION [BEFORE...]: runs it bare, with the arguments BEFORE ahead of OPTION (an
# option it answers wherever it stands), and checks what it gave.
check() {
  local program=$1 option=$2 code
  shift 2
  env -i PATH="$PATH" LC_ALL=C "$build/$program" "$@" "$option" < /dev/null > "$work/out" 2> "$work/err"
  code=$?
  local what="$program $* $option"
  if [ $code -ne 0 ]; then
    echo "FAIL: $what: exit code $code"
    failed=1
  elif [ -s "$work/err" ]; then
    echo "FAIL: $what: wrote on stderr: $(head -c 300 "$work/err")"
    failed=1
  elif [ "$option" = --version ] && [ "$(cat "$work/out")" != "$program $version" ]; then
    echo "FAIL: $what: printed '$(head -c 300 "$work/out")', not '$program $version'"
    failed=1
  elif [ "$option" != --version ] && ! grep -q "$program" "$work/out"; then
    echo "FAIL: $what: no usage naming $program on stdout: '$(head -c 300 "$work/out")'"
    failed=1
  else
    echo "ok: $what"
  fi
}

for program in qrb qrb-window qrb-replay qrb-pack; do
  if [ ! -x "$build/$program" ]; then
    echo "FAIL: $build/$program was not built"
    failed=1
    continue
  fi
  check "$program" --version
  check "$program" --help
  check "$program" -h
  # After an option that is not one: still answered, before the argument is looked at.
  check "$program" --version --bogus
  check "$program" --help --bogus
done
exit $failed
