# Fennick played with its sound recorded into a wave file:
# the Fennick capture runner of the whole-run tests, its harness headers, and
# the oggdec references of the sounds.
target_include_directories(test_game_sound PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
add_dependencies(test_game_sound e2e_fennick_capture)
target_compile_definitions(test_game_sound PRIVATE E2E_FENNICK_CAPTURE="$<TARGET_FILE:e2e_fennick_capture>"
  FENNICK_PICTURES="${PROJECT_SOURCE_DIR}/game/assets/png"
  FENNICK_SOUND_REFERENCES="${PROJECT_SOURCE_DIR}/tests/data/audio/fennick")
