# The Fennick test reads the package the game's build writes.
add_dependencies(test_runtime_instances fennick)
# ... and takes its script table from the compiled game.
target_link_libraries(test_runtime_instances PRIVATE fennick_game)
