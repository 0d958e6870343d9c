// Stand-ins for the host functions, weak so that the host's own definitions
// take their place. A program that links the layer without being its host
// (any program of the engine library that never reads an atlas, yet gets the
// layer's objects pulled in by the linker) still links: pages get no texture
// and no file can be read, unless a host installed its functions in
// g_SkeletonHostFunctions.
#include "platform/skeleton/SkeletonHost.h"

SkeletonHostFunctions g_SkeletonHostFunctions;

__attribute__((weak)) void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char* path)
{
    if (g_SkeletonHostFunctions.createPageTexture) g_SkeletonHostFunctions.createPageTexture(page, path);
}

__attribute__((weak)) void Skeleton_DisposePageTexture(SkelAtlasPage* page)
{
    if (g_SkeletonHostFunctions.disposePageTexture) g_SkeletonHostFunctions.disposePageTexture(page);
}

__attribute__((weak)) char* Skeleton_ReadFile(const char* path, int* length)
{
    return g_SkeletonHostFunctions.readFile ? g_SkeletonHostFunctions.readFile(path, length) : nullptr;
}
