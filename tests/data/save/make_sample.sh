#!/bin/sh
# Writes sample.sav, the save of the game-save tests' game, and sample.expect,
# what the independent reader (read_save.py) decodes from it. Run from the
# source folder after building the checked preset:
#   tests/data/save/make_sample.sh [build/checked]
set -e
here=$(dirname "$0")
build=${1:-build/checked}
TQL_WRITE_SAVE_SAMPLE="$here/sample.sav" "$build/tests/test_runtime_gamesave" --gtest_filter='*IndependentReader*'
/usr/bin/python3 "$here/read_save.py" "$here/sample.sav" --instance-variables > "$here/sample.expect"
