# The Fennick text tests read the package the game's build writes.
add_dependencies(test_graphics_text fennick)
