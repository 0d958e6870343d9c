# The Fennick box test reads the package the game's build writes.
add_dependencies(test_sprites_collision fennick)
