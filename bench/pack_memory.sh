#!/usr/bin/env bash
# qrb-pack's memory on hostile input: the peak resident size (and the time) of `encode` of random
# bytes, which it refuses (it keeps 20 refusals and counts the rest, and drops the packed bytes
# at the first), and of `decode` of a file of nothing but CR bytes, one empty line each (it
# writes each line as it reads it). Either should stay near the input's size or a few MB, not
# grow with the number of refusals or lines.
#
#   bench/pack_memory.sh [BUILD_DIR [RANDOM_MB [CR_MB]]]      (default: build 100 1000)
set -u
build=$(cd "${1:-build}" && pwd)
random_mb=${2:-100}
cr_mb=${3:-1000}
[ -x "$build/qrb-pack" ] || { echo "no $build/qrb-pack: run make build first"; exit 1; }
command -v /usr/bin/time > /dev/null || { echo "/usr/bin/time is not installed (Debian package time)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c "${random_mb}M" /dev/urandom > "$work/random.txt"
python3 -c "import sys; f = open(sys.argv[1], 'wb'); [f.write(b'\r' * (1 << 20)) for _ in range(int(sys.argv[2]))]" \
  "$work/CR.DAT" "$cr_mb"

/usr/bin/time -f "encode of $random_mb MB of random bytes: %e s, peak resident %M KB" \
  "$build/qrb-pack" encode "$work/random.txt" "$work/OUT.DAT" 2>&1 > /dev/null | tail -1
/usr/bin/time -f "decode of $cr_mb MB of CR bytes ($cr_mb Mi lines): %e s, peak resident %M KB" \
  "$build/qrb-pack" decode "$work/CR.DAT" 2>&1 > /dev/null | tail -1
