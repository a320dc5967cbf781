#!/usr/bin/env bash
# The program's own code builds for a bare DOS target too: it may include only freestanding
# language headers and the platform's one interface header (plus its own headers).
set -u
root=$1
allowed='^(cstdint|cstddef|array|type_traits|limits|utility|platform/pc\.h|platform/short_string\.h|platform/cp437\.h|(shell|articles|viewer)/[a-z_]+\.h)$'
status=0
while IFS= read -r line; do
  file=${line%%:*}
  header=$(sed -E 's/.*#include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"${line#*:}")
  if ! grep -qE "$allowed" <<<"$header"; then
    echo "$file includes <$header>, which a freestanding DOS build does not have"
    status=1
  fi
done < <(cd "$root" && grep -nE '^[[:space:]]*#[[:space:]]*include' shell/* articles/* viewer/* 2>/dev/null | sed -E 's/^([^:]+):[0-9]+:/\1:/')
exit $status
