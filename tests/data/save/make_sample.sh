#!/bin/sh
# Writes sample.sav, the save of the game-save tests' game, and
# sample_align4.sav, the same save written into a buffer of alignment 4; then
# sample.expect and sample_align4.expect, what the independent reader
# (read_save.py) decodes from them. Run from the source folder after building
# the checked preset:
#   tests/data/save/make_sample.sh [build/checked]
set -e
here=$(dirname "$0")
build=${1:-build/checked}
TQL_WRITE_SAVE_SAMPLE="$here" "$build/tests/test_runtime_gamesave" --gtest_filter='*IndependentReader*'
/usr/bin/python3 "$here/read_save.py" "$here/sample.sav" --instance-variables > "$here/sample.expect"
/usr/bin/python3 "$here/read_save.py" "$here/sample_align4.sav" --align 4 --instance-variables > "$here/sample_align4.expect"
