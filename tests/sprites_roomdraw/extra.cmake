# The game's room is drawn from the package the game's build writes.
add_dependencies(test_sprites_roomdraw fennick)
