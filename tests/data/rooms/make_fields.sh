#!/usr/bin/env bash
# Writes fields15.win with the package writer (through the rooms test, which
# rewrites it when RUNNER_WRITE_SEEDS is set) and records what the independent
# Python reader sees in it (fields15.expect). Run from the source tree:
#   tests/data/rooms/make_fields.sh build/checked/tests/test_runtime_rooms
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
RUNNER_WRITE_SEEDS=1 "$1" --gtest_filter='*IndependentReader*' > /dev/null || true
python3 "$here/../../../tools/pkgreader/pkgreader.py" --lines "$here/fields15.win" | grep '^room' > "$here/fields15.expect"
