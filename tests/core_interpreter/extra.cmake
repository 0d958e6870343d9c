# The whole-run test starts the runner without a compiled game.
add_dependencies(test_core_interpreter player)
