#!/usr/bin/env bash
# `make package`: CPack's Debian package of this build, made in a folder of the test's own. Its
# name and version, its dependencies (the libraries the programs link, the fonts they read), the
# copyright and changelog Debian wants, no lintian error; unpacked with dpkg-deb into a folder
# (never installed on the machine), its programs run from an empty folder against its report.
# Exit 77: skipped in the sanitizer tree (the plain build is the one packed).
set -u
build=$(cd "$1" && pwd)
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
source "$src/tests/support/installed_tree.sh"
installed_tree_skip_in_sanitizer_build
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (tools/deps.sh test)"; exit 1; }
done
source "$src/tests/support/tmux_pane.sh"
tmux_setup "$build"
failed=0

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/package/qrb_${version}_$(dpkg --print-architecture).deb
if ! (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package") > "$work/cpack.log" 2>&1 ||
  [ ! -f "$deb" ]; then
  echo "FAIL: cpack made no $(basename "$deb")"
  cat "$work/cpack.log"
  ls "$work/package"
  exit 1
fi
echo "ok: cpack made $(basename "$deb")"

# Each field, and what it must hold.
fields=(
  "Package|^qrb$"
  "Version|^$version$"
  "Depends|console-setup-linux"
  "Depends|unifont"
  "Depends|libtinfo6|libncursesw6"
  "Depends|libsdl2"
  "Depends|libpng16"
  "Depends|zlib1g"
  "Depends|libc6"
)
for field in "${fields[@]}"; do
  name=${field%%|*}
  want=${field#*|}
  value=$(dpkg-deb -f "$deb" "$name")
  if echo "$value" | grep -Eq "$want"; then
    echo "ok: $name has $want"
  else
    echo "FAIL: $name is '$value', without $want"
    failed=1
  fi
done

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/qrb
[ -s "$doc/copyright" ] || { echo "FAIL: no /usr/share/doc/qrb/copyright"; failed=1; }
if ! gzip -dc "$doc/changelog.gz" 2> /dev/null | head -n 1 | grep -q "^qrb ($version) "; then
  echo "FAIL: /usr/share/doc/qrb/changelog.gz does not begin with this version's entry"
  failed=1
fi
installed_tree_check "$work/root" /usr || failed=1

# Errors fail the test; warnings are shown.
lintian --tag-display-limit 0 "$deb" > "$work/lintian.out" 2>&1
cat "$work/lintian.out"
if grep -q '^E: ' "$work/lintian.out"; then
  echo "FAIL: lintian finds errors in the package"
  failed=1
else
  echo "ok: lintian finds no error"
fi
exit $failed
