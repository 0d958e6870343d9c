# The pixel test draws a sprite of the package the game's build writes.
add_dependencies(test_sprites_drawbuiltins fennick)
