# Every library the engine stands on, from Debian's packages, gathered in one
# interface target so that modules never need their own find calls.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(DEP REQUIRED IMPORTED_TARGET
  zlib libpng libjpeg freetype2 openal freealut vorbisidec libzip json-c
  box2d sdl2 gl egl libcurl libcrypto libmpg123 libutf8proc)
find_library(GIF_LIBRARY gif REQUIRED)

add_library(runner_deps INTERFACE)
target_link_libraries(runner_deps INTERFACE PkgConfig::DEP ${GIF_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})

# HLSL shaders for the OpenGL device: glslang's HLSL front end to SPIR-V, then
# SPIRV-Cross to GLSL.
# Debian ships glslang as static libraries whose CMake package also wants the
# command-line tools, so the libraries are named here in link order.
pkg_check_modules(SPVC REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
target_link_libraries(runner_deps INTERFACE SPIRV glslang-default-resource-limits glslang
  MachineIndependent OSDependent HLSL OGLCompiler GenericCodeGen SPIRV-Tools-opt SPIRV-Tools
  PkgConfig::SPVC)
