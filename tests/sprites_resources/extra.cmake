# The Fennick test reads the package the game's build writes.
add_dependencies(test_sprites_resources fennick)
# ... and takes its script table from the compiled game.
target_link_libraries(test_sprites_resources PRIVATE fennick_game)
