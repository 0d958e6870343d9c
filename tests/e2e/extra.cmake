# The whole-run tests start the runner as a process of its own: the game's
# WinMain with a capture of the back buffer after a number of frames.
add_executable(e2e_capture_runner ${CMAKE_CURRENT_LIST_DIR}/harness/CaptureRunner.cpp)
target_link_libraries(e2e_capture_runner PRIVATE runner)
add_dependencies(test_e2e e2e_capture_runner)
target_compile_definitions(test_e2e PRIVATE E2E_CAPTURE_RUNNER="$<TARGET_FILE:e2e_capture_runner>")
