#!/usr/bin/env bash
# Builds the package test data with the package writer, and records what the
# independent Python reader sees in the sample (sample.expect). The packages
# also seed the package fuzz target. Run from a build tree:
#   make_sample.sh path/to/pkgwrite
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
corpus="$here/../../fuzz/corpus/fuzz_package"
mkdir -p "$corpus"
"$1" "$here/sample.json" "$here/sample.win"
python3 "$here/../../../tools/pkgreader/pkgreader.py" --lines "$here/sample.win" > "$here/sample.expect"
cp "$here/sample.win" "$corpus/sample.win"
"$1" "$here/code15.json" "$corpus/code15.win"
"$1" "$here/code15_objmode.json" "$corpus/code15_objmode.win"
"$1" "$here/code14.json" "$corpus/code14.win"
