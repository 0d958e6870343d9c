# Tests of Fennick's pictures, fonts, sounds and texture page (the asset
# library of tools/fennickpack), added to the folder's test executable.
target_link_libraries(test_game_assets PRIVATE fennick_assets)
# The tests look at what the game's build puts beside the executable (sounds, package).
add_dependencies(test_game_assets fennick_sounds fennick)

# The independent Python reader walks the package the build made and finds the
# same block inside the game executable.
add_test(NAME FennickPackage.PythonReaderAgrees
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_package.py
          ${CMAKE_BINARY_DIR}/game/fennick.win $<TARGET_FILE:fennick>)
set_tests_properties(FennickPackage.PythonReaderAgrees PROPERTIES LABELS game_assets)

# The contact-sheet tool draws every picture into one PNG (kept in the build
# tree for people to look at); a missing picture folder is an error.
add_test(NAME ContactSheet.Writes
  COMMAND contactsheet -png ${CMAKE_SOURCE_DIR}/game/assets/png -o ${CMAKE_CURRENT_BINARY_DIR}/game_assets/contact_sheet.png)
# Exit code exactly 1 (a crash would give another).
add_test(NAME ContactSheet.RefusesAMissingFolder
  COMMAND sh -c "\"$0\" -png \"$1\" -o \"$2\"; test $? -eq 1" $<TARGET_FILE:contactsheet>
          ${CMAKE_CURRENT_BINARY_DIR}/game_assets/no_such_folder ${CMAKE_CURRENT_BINARY_DIR}/game_assets/never.png)
set_tests_properties(ContactSheet.Writes ContactSheet.RefusesAMissingFolder PROPERTIES LABELS game_assets)
