// Stand-ins for the host functions, weak so that the host's own definitions
// take their place. A program that links the layer without being its host
// (any program of the engine library that never reads an atlas, yet gets the
// layer's objects pulled in by the linker) still links: pages get no texture
// and no file can be read.
#include "platform/skeleton/SkeletonHost.h"

__attribute__((weak)) void Skeleton_CreatePageTexture(SkelAtlasPage*, const char*) {}

__attribute__((weak)) void Skeleton_DisposePageTexture(SkelAtlasPage*) {}

__attribute__((weak)) char* Skeleton_ReadFile(const char*, int*) { return nullptr; }
