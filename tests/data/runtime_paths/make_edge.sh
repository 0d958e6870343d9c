#!/usr/bin/env bash
# Writes edge.win with the package writer (through the reader test, which
# rewrites it and the fuzz seed beside it when RUNNER_WRITE_SEEDS is set) and
# records what the independent Python reader sees in its TMLN and PATH chunks
# (edge.expect). Run from the source tree:
#   tests/data/runtime_paths/make_edge.sh build/checked/tests/test_runtime_paths
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
RUNNER_WRITE_SEEDS=1 "$1" --gtest_filter='PathReader.*' > /dev/null || true
python3 "$here/../../../tools/pkgreader/pkgreader.py" --lines "$here/edge.win" | grep -E '^(tmln|path) ' > "$here/edge.expect"
