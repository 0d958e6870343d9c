# The Fennick test reads the package the game's build writes.
add_dependencies(test_graphics_fonts fennick)
