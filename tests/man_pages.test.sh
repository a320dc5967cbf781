#!/usr/bin/env bash
# The man pages of the four programs: each renders with groff without a single warning, and has
# every section a reader of a man page looks for.
set -u
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
command -v groff > /dev/null || { echo "FAIL: groff is not installed (tools/deps.sh test)"; exit 1; }
fail=0
sections=(NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO")
for program in qrb qrb-window qrb-replay qrb-pack; do
  page=$src/docs/man/$program.1
  if [ ! -f "$page" ]; then
    echo "FAIL: $program has no man page ($page)"
    fail=$((fail + 1))
    continue
  fi
  before=$fail
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: $program.1: groff warns:"
    echo "$warnings"
    fail=$((fail + 1))
  fi
  for section in "${sections[@]}"; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || { echo "FAIL: $program.1 has no $section section"; fail=$((fail + 1)); }
  done
  grep -q "^\.TH $(echo "$program" | tr a-z A-Z | sed 's/-/\\\\-/g') 1 " "$page" ||
    { echo "FAIL: $program.1: its title line does not name $program in section 1"; fail=$((fail + 1)); }
  [ $fail -ne $before ] || echo "ok: $program.1"
done
[ "$fail" -eq 0 ]
