# The Fennick test reads the package the game's build writes and takes its
# script table from the compiled game.
add_dependencies(test_sprites_mediabuiltins fennick)
target_link_libraries(test_sprites_mediabuiltins PRIVATE fennick_game)
