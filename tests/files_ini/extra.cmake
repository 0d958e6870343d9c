# The INI cases that the C++ test compares its flush with are read back by
# Python's configparser (standard library only).
add_test(NAME IniFiles.ConfigparserReadsTheCases
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/data/files/make_ini_cases.py check ${CMAKE_SOURCE_DIR}/tests/data/files/ini_cases.txt)
set_tests_properties(IniFiles.ConfigparserReadsTheCases PROPERTIES LABELS files_ini)
