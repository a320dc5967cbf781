#!/usr/bin/env bash
# Runs one script test: run_script_test.sh NAME SCRIPT ARGS... A test the user left out is
# skipped (exit 77): QRB_SKIP is a comma list of test names, or of groups of them by the start of
# their names before an `_` (`web` is the web and web_font tests, `terminal` every terminal_*).
# Everything else runs; a tool that `make test` installs and that is missing fails the test.
set -u
name=$1
script=$2
shift 2
IFS=', ' read -r -a left_out <<< "${QRB_SKIP:-}"
for entry in "${left_out[@]}"; do
  if [ -n "$entry" ] && { [ "$name" = "$entry" ] || [ "${name#"${entry}_"}" != "$name" ]; }; then
    echo "skipped: QRB_SKIP=$QRB_SKIP leaves out $name"
    exit 77
  fi
done
exec bash "$script" "$@"
