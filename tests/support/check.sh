# Sourced by the script tests: `check NAME COMMAND...` runs COMMAND, prints "ok" or "FAIL" with
# NAME, and remembers a failure in $fail, which the test ends with (`exit $fail`).
fail=0
check() {
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}
