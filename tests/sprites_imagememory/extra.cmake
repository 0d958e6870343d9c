# The child process that loads one large image and reports the growth of its
# peak resident memory (the tests read it from the child's output).
add_executable(sprites_image_memory_child ${CMAKE_CURRENT_LIST_DIR}/child/ImageMemoryChild.cpp)
target_link_libraries(sprites_image_memory_child PRIVATE runner)
add_dependencies(test_sprites_imagememory sprites_image_memory_child)
target_compile_definitions(test_sprites_imagememory PRIVATE
  IMAGE_MEMORY_CHILD="$<TARGET_FILE:sprites_image_memory_child>")
