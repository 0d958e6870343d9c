# The Fennick test reads the package the game's build writes.
add_dependencies(test_sprites_table fennick)
