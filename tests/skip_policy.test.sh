#!/usr/bin/env bash
# QRB_SKIP, the user's one way to leave tests out: a test is skipped (77) when the list names it
# or a group it belongs to (the start of its name before an `_`), and otherwise it runs with its
# arguments and ends with its own exit code.
set -u
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
runner=$src/tests/support/run_script_test.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'echo "ran with $*"\nexit 3\n' > "$work/probe.sh"
failed=0

# QRB_SKIP | test name | skipped or run
cases=(
  "|web|run"
  "web|web|skipped"
  "web|web_font|skipped"
  "web|webfont|run"
  "web_font|web|run"
  "web,dos|dos|skipped"
  "web, dos|dos|skipped"
  "terminal|terminal_kitty|skipped"
  "dos|window|run"
  ",|web|run"
)
for case in "${cases[@]}"; do
  IFS='|' read -r list name want <<< "$case"
  out=$(QRB_SKIP=$list bash "$runner" "$name" "$work/probe.sh" one two)
  code=$?
  if [ "$want" = skipped ]; then
    ok=$([ $code -eq 77 ] && echo yes)
  else
    ok=$([ $code -eq 3 ] && [ "$out" = "ran with one two" ] && echo yes)
  fi
  if [ "$ok" = yes ]; then
    echo "ok: QRB_SKIP='$list': $name $want"
  else
    echo "FAIL: QRB_SKIP='$list': $name should be $want; exit code $code, said: $out"
    failed=1
  fi
done
exit $failed
