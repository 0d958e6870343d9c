# bgMenu is drawn from the package the game's build writes.
add_dependencies(test_sprites_backgrounds fennick)
