#!/usr/bin/env bash
# Builds sample.win from sample.json with the package writer and records what
# the independent Python reader sees in it (sample.expect). Run from a build
# tree: make_sample.sh path/to/pkgwrite
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$1" "$here/sample.json" "$here/sample.win"
python3 "$here/../../../tools/pkgreader/pkgreader.py" --lines "$here/sample.win" > "$here/sample.expect"
