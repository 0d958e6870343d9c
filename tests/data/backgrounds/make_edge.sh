#!/usr/bin/env bash
# Writes edge.win with the package writer (through the background reader
# test, which rewrites it and the fuzz seed beside it when RUNNER_WRITE_SEEDS
# is set) and records what the independent Python reader sees in it
# (edge.expect). Run from the source tree:
#   tests/data/backgrounds/make_edge.sh build/checked/tests/test_sprites_backgrounds
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
RUNNER_WRITE_SEEDS=1 "$1" --gtest_filter='BackgroundReader.*' > /dev/null || true
python3 "$here/../../../tools/pkgreader/pkgreader.py" --lines "$here/edge.win" | grep '^bgnd' > "$here/edge.expect"
