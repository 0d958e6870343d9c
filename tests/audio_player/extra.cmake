# The player runs the test's package as a process of its own.
add_dependencies(test_audio_player player)
target_compile_definitions(test_audio_player PRIVATE RUNNER_PLAYER="$<TARGET_FILE:player>")
