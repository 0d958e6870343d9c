#!/usr/bin/env bash
# Writes fields15.win with the package writer (through the objects test, which
# rewrites it when RUNNER_WRITE_SEEDS is set) and records what the independent
# Python reader sees in it (fields15.expect). Run from the source tree:
#   tests/data/objects/make_fields.sh build/checked/tests/test_runtime_objects
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
RUNNER_WRITE_SEEDS=1 "$1" --gtest_filter='*IndependentReader*:*FuzzSeeds*' > /dev/null || true
python3 "$here/../../../tools/pkgreader/pkgreader.py" --lines "$here/fields15.win" | grep '^objt' > "$here/fields15.expect"
