# The shared library the external-call tests load: the game folder's build
# and a second build, which answers tql_which with 2, for the save area.
foreach(id 1 2)
  add_library(tql_extlib${id} SHARED ${CMAKE_CURRENT_LIST_DIR}/lib/tql_extlib.c)
  target_compile_definitions(tql_extlib${id} PRIVATE TQL_LIBRARY_ID=${id})
  set_target_properties(tql_extlib${id} PROPERTIES C_VISIBILITY_PRESET default)
  add_dependencies(test_net_external tql_extlib${id})
  target_compile_definitions(test_net_external PRIVATE TQL_EXTLIB${id}="$<TARGET_FILE:tql_extlib${id}>")
endforeach()
