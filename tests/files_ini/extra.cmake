# The INI cases that the C++ test compares its flush with are read back by
# Python's configparser (standard library only).
add_test(NAME IniFiles.ConfigparserReadsTheCases
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/data/files/make_ini_cases.py check ${CMAKE_SOURCE_DIR}/tests/data/files/ini_cases.txt)
set_tests_properties(IniFiles.ConfigparserReadsTheCases PROPERTIES LABELS files_ini)

# The "hiscore.dat" that a whole run leaves (tests/e2e/IniScoreRunTest.cpp
# compares its run's file with this one) read with Python's struct.
add_test(NAME HighScoreFile.StructReaderAgrees
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/data/files/check_hiscore.py ${CMAKE_SOURCE_DIR}/tests/data/files/hiscore_run.dat)
set_tests_properties(HighScoreFile.StructReaderAgrees PROPERTIES LABELS files_ini)
