# The whole-run test starts the runner without a compiled game.
add_dependencies(test_bytecode2 player)
