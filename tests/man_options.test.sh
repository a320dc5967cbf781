#!/usr/bin/env bash
# What each program says of itself in --help is in its man page and on its docs page: every
# option it names in the man page's OPTIONS section and on the page, every QRB_ variable in
# ENVIRONMENT and on the page, and every exit code of its "Exit status" lines in EXIT STATUS. An
# option added to a program and to its usage but to neither of its pages fails here.
set -u
build=$(cd "$1" && pwd)
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# section PAGE NAME: the text of the man page's section NAME, with groff's escapes and font
# requests taken off (so "\-\-dir" reads "--dir" and ".BR 2 ", " 3" reads "2 , 3").
section() {
  awk -v name="$2" '
    /^\.SH / { title = substr($0, 5); gsub(/"/, "", title); inside = (title == name); next }
    inside' "$1" | sed -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\f[BIRP]//g' -e 's/^\.[A-Z]* *//' -e 's/"//g'
}

# has TEXT_FILE WORD WHERE: WORD stands in TEXT_FILE as a word of its own.
has() {
  if grep -qE -- "(^|[^a-zA-Z0-9_-])$2([^a-zA-Z0-9_-]|$)" "$1"; then return 0; fi
  echo "FAIL: $3 does not name $2"
  missing=$((missing + 1))
}

programs=(  # program, its docs page
  "qrb|terminal.md"
  "qrb-window|window.md"
  "qrb-replay|replay.md"
  "qrb-pack|pack.md"
)
for entry in "${programs[@]}"; do
  program=${entry%%|*}
  doc=$src/docs/${entry#*|}
  page=$src/docs/man/$program.1
  if [ ! -x "$build/$program" ]; then
    echo "FAIL: $build/$program was not built"
    failed=1
    continue
  fi
  env -i PATH="$PATH" LC_ALL=C "$build/$program" --help < /dev/null > "$work/help" 2> /dev/null
  section "$page" OPTIONS > "$work/options"
  section "$page" ENVIRONMENT > "$work/environment"
  section "$page" "EXIT STATUS" > "$work/exit"
  missing=0

  options=$(grep -oE -- '--[a-z][a-z-]*' "$work/help" | sort -u)
  [ -n "$options" ] || { echo "FAIL: $program --help names no option"; failed=1; }
  for option in $options; do
    has "$work/options" "$option" "$program.1's OPTIONS"
    has "$doc" "$option" "docs/${entry#*|}"
  done

  for variable in $(grep -oE 'QRB_[A-Z]+' "$work/help" | sort -u); do
    has "$work/environment" "$variable" "$program.1's ENVIRONMENT"
    has "$doc" "$variable" "docs/${entry#*|}"
  done

  # The codes of the "Exit status" lines, to the end of the usage: whole numbers, not a size
  # (80x25) or a name (UTF-8).
  sed -n '/^Exit status/,$p' "$work/help" > "$work/codes"
  [ -s "$work/codes" ] || { echo "FAIL: $program --help has no Exit status lines"; missing=$((missing + 1)); }
  for code in $(grep -oE '(^|[^0-9x-])[0-9]+' "$work/codes" | grep -oE '[0-9]+' | sort -un); do
    has "$work/exit" "$code" "$program.1's EXIT STATUS"
  done

  if [ $missing -eq 0 ]; then
    echo "ok: $program: its options, variables and exit codes in $program.1 and docs/${entry#*|}"
  else
    failed=1
  fi
done
exit $failed
