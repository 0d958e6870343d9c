// Fuzz target for the atlas reader: any text, read with a host that gives
// every page a texture (and a size when the text names none); a read atlas
// answers region finds and its pages go back to the host.
#include "platform/skeleton/SkeletonAtlas.h"
#include "platform/skeleton/SkeletonHost.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int g_Textures = 0;
volatile float g_Sink = 0;

} // namespace

void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char*)
{
    page->texture = ++g_Textures;
    if (page->width == 0 && (g_Textures & 1)) {
        page->width = 256;
        page->height = 256;
    }
}

void Skeleton_DisposePageTexture(SkelAtlasPage* page) { page->texture = -1; }

char* Skeleton_ReadFile(const char*, int*) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto atlas = SkelAtlas_Read(reinterpret_cast<const char*>(data), size, "pack", nullptr, error);
    if (!atlas) return 0;
    for (const auto& r : atlas->regions) {
        const SkelAtlasRegion* found = atlas->FindRegion(r->name);
        g_Sink = g_Sink + found->u + found->v2 + static_cast<float>(found->page->width);
    }
    return 0;
}
