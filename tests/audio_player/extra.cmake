# The player runs the test's package as a process of its own.
add_dependencies(test_audio_player player)
target_compile_definitions(test_audio_player PRIVATE RUNNER_PLAYER="$<TARGET_FILE:player>")
# Runs whose sound is measured in time are recorded by the capture runner of
# the whole-run tests, in step with its clock.
add_dependencies(test_audio_player e2e_capture_runner)
target_compile_definitions(test_audio_player PRIVATE E2E_CAPTURE_RUNNER="$<TARGET_FILE:e2e_capture_runner>")
