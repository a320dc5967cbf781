#!/usr/bin/env bash
# The terminal reader's frame encoder, held against a terminal emulator's model of the screen
# (pyte): every frame of a session of keys, on terminals of several kinds, decodes to the PC's.
set -uo pipefail
python=/usr/bin/python3
if ! "$python" -c 'import pyte' 2>/dev/null; then
  echo "FAIL: pyte is not installed (Debian package python3-pyte, tools/deps.sh test)"
  exit 1
fi
if [ ! -x "$1/qrb-frame-dump" ]; then
  echo "FAIL: $1/qrb-frame-dump was not built"
  exit 1
fi
exec "$python" "$2/tests/support/terminal_frames.py" "$1"
