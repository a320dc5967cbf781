#!/usr/bin/env bash
# Puppeteer, as tests/web/package-lock.json pins it, into BUILD/web-test (npm ci, again only when
# the lock file changed), beside a copy of the driver. Prints the driver's path.
#   tests/web/setup.sh BUILD SOURCE
set -euo pipefail
modules=$1/web-test
here=$2/tests/web
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error > npm.log 2>&1) ||
    { cat "$modules/npm.log" >&2; echo "setup.sh: npm ci failed in $modules" >&2; exit 1; }
fi
cp "$here/driver.mjs" "$modules/"
echo "$modules/driver.mjs"
