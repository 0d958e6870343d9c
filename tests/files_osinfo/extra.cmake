# The recording URL opener that the URL tests put first on PATH as "xdg-open".
add_executable(tql_url_recorder ${CMAKE_CURRENT_SOURCE_DIR}/files_osinfo/recorder/url_recorder.cpp)
add_dependencies(test_files_osinfo tql_url_recorder)
target_compile_definitions(test_files_osinfo PRIVATE TQL_URL_RECORDER="$<TARGET_FILE:tql_url_recorder>")
