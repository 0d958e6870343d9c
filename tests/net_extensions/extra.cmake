# The shared library the extension package tests put into their game folder.
add_library(tql_extpkg SHARED ${CMAKE_CURRENT_LIST_DIR}/lib/tql_extpkg.c)
set_target_properties(tql_extpkg PROPERTIES C_VISIBILITY_PRESET default)
add_dependencies(test_net_extensions tql_extpkg)
target_compile_definitions(test_net_extensions PRIVATE TQL_EXTPKG="$<TARGET_FILE:tql_extpkg>")
