# The Fennick test reads the package the game's build writes.
add_dependencies(test_runtime_instances fennick)
