# The loader tests read the package the game's build makes.
add_dependencies(test_audio_voices fennick)
