# The pixel test draws the frames of the package the game's build writes.
add_dependencies(test_sprites_draw fennick)
