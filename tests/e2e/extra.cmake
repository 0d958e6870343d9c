# The whole-run tests start the runner as a process of its own: the game's
# WinMain with a capture of the back buffer after a number of frames.
# Every capture runner also records its sound on request ("-wave").
set(e2e_capture_srcs ${CMAKE_CURRENT_LIST_DIR}/harness/CaptureRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/harness/WaveRecorder.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/AudioLoopback.cpp)
set(e2e_capture_includes ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../support)
add_executable(e2e_capture_runner ${e2e_capture_srcs}
  ${CMAKE_CURRENT_LIST_DIR}/harness/NoGame.cpp)
target_include_directories(e2e_capture_runner PRIVATE ${e2e_capture_includes})
target_link_libraries(e2e_capture_runner PRIVATE runner)
add_dependencies(test_e2e e2e_capture_runner)
target_compile_definitions(test_e2e PRIVATE E2E_CAPTURE_RUNNER="$<TARGET_FILE:e2e_capture_runner>")
# The same with Fennick's compiled game in it.
add_executable(e2e_fennick_capture ${e2e_capture_srcs}
  ${CMAKE_CURRENT_LIST_DIR}/harness/FennickCaptureGame.cpp ${CMAKE_CURRENT_LIST_DIR}/harness/FennickPlayer.cpp)
target_include_directories(e2e_fennick_capture PRIVATE ${e2e_capture_includes})
target_link_libraries(e2e_fennick_capture PRIVATE runner fennick_game)
# Fennick plays its sounds from files beside the program.
foreach(sound sndRight.ogg sndFalse.ogg sndWon.ogg)
  add_custom_command(TARGET e2e_fennick_capture POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/game/assets/sounds/${sound}
            $<TARGET_FILE_DIR:e2e_fennick_capture>/${sound})
endforeach()
add_dependencies(test_e2e e2e_fennick_capture)
target_compile_definitions(test_e2e PRIVATE E2E_FENNICK_CAPTURE="$<TARGET_FILE:e2e_fennick_capture>"
  FENNICK_PICTURES="${PROJECT_SOURCE_DIR}/game/assets/png"
  FENNICK_SOUND_REFERENCES="${PROJECT_SOURCE_DIR}/tests/data/audio/fennick"
  FENNICK_SCREENS="${CMAKE_CURRENT_BINARY_DIR}/fennick_screens")

# The same runner with a small game of native handlers compiled in, for the
# recording and playback runs.
add_executable(e2e_replay_runner ${e2e_capture_srcs}
  ${CMAKE_CURRENT_LIST_DIR}/harness/ReplayGame.cpp)
target_include_directories(e2e_replay_runner PRIVATE ${e2e_capture_includes})
target_link_libraries(e2e_replay_runner PRIVATE runner)
add_dependencies(test_e2e e2e_replay_runner)
target_compile_definitions(test_e2e PRIVATE E2E_REPLAY_RUNNER="$<TARGET_FILE:e2e_replay_runner>")

# The same runner with SDL virtual game pads and joysticks that a script of
# actions plugs in, moves and pulls out between frames.
add_executable(e2e_pad_runner ${e2e_capture_srcs}
  ${CMAKE_CURRENT_LIST_DIR}/harness/PadGame.cpp)
target_include_directories(e2e_pad_runner PRIVATE ${e2e_capture_includes})
target_link_libraries(e2e_pad_runner PRIVATE runner)
add_dependencies(test_e2e e2e_pad_runner)
target_compile_definitions(test_e2e PRIVATE E2E_PAD_RUNNER="$<TARGET_FILE:e2e_pad_runner>")

# The sanitizer defaults of the checked build are in force in the runner that
# the whole-run tests start (the option that keeps the leak checker clear of
# libraries loaded at run time), and a leak planted in the runner's own code is
# still reported.
if(RUNNER_CHECKED)
  add_executable(e2e_leak_probe ${CMAKE_CURRENT_LIST_DIR}/harness/LeakProbe.cpp)
  target_link_libraries(e2e_leak_probe PRIVATE runner)
  add_test(NAME Sanitizer.DefaultOptionsInTheCaptureRunner
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=help=1 $<TARGET_FILE:e2e_capture_runner> -help)
  set_tests_properties(Sanitizer.DefaultOptionsInTheCaptureRunner PROPERTIES LABELS e2e
    PASS_REGULAR_EXPRESSION "Intercept __tls_get_addr\\. \\(Current Value: false\\)")
  add_test(NAME Sanitizer.PlantedLeakIsReported COMMAND $<TARGET_FILE:e2e_leak_probe> leak)
  set_tests_properties(Sanitizer.PlantedLeakIsReported PROPERTIES LABELS e2e
    PASS_REGULAR_EXPRESSION "LeakSanitizer: detected memory leaks[^\n]*\n(.*\n)*.*PlantLeak")
  add_test(NAME Sanitizer.NoLeakNoReport COMMAND $<TARGET_FILE:e2e_leak_probe>)
  set_tests_properties(Sanitizer.NoLeakNoReport PROPERTIES LABELS e2e)
endif()

# The extension run puts the extension tests' library into its game folder.
add_dependencies(test_e2e tql_extpkg)
target_compile_definitions(test_e2e PRIVATE TQL_EXTPKG="$<TARGET_FILE:tql_extpkg>")

# The capture runner that opens the remote debugger's link at its first
# frame, for the debugger client's whole runs.
add_executable(e2e_debugger_runner ${e2e_capture_srcs}
  ${CMAKE_CURRENT_LIST_DIR}/harness/DebuggerGame.cpp)
target_include_directories(e2e_debugger_runner PRIVATE ${e2e_capture_includes})
target_link_libraries(e2e_debugger_runner PRIVATE runner)
add_dependencies(test_e2e e2e_debugger_runner)
target_compile_definitions(test_e2e PRIVATE E2E_DEBUGGER_RUNNER="$<TARGET_FILE:e2e_debugger_runner>")
