# The command-line test runs the writer's front end.
add_dependencies(test_runtime_package pkgwrite)
