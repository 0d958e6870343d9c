// Fuzz target for the BGND loader: a package walked and its BGND chunk loaded
// (records and their entries against the TPAG records), then every query a
// room or a draw makes of each background, and a duplicate of each.
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "sprites/Background.h"

#include <cstdint>
#include <string>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    std::string error;
    if (Package_Adopt(data, size) && Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) {
        if (const PackageChunk* bgnd = g_Package.Find(Package_Tag("BGND"))) {
            if (Background_Load(*bgnd, g_Package.data, g_Package.size)) {
                volatile int64_t sink = 0;
                const int count = Background_Count();
                for (int i = -1; i <= count; ++i) {
                    sink = sink + Background_Exists(i) + int64_t(Background_Name(i)[0]);
                    int w = 0, h = 0;
                    if (Background_Size(i, &w, &h)) sink = sink + w + h;
                    const CBackground* b = Background_Data(i);
                    if (!b) continue;
                    sink = sink + Background_Find(Background_Name(i)) + b->GetTexture();
                    if (const TPageEntry* e = b->GetPageEntry()) sink = sink + e->x + e->fullWidth;
                    sink = sink + Background_Duplicate(i);
                }
            }
        }
    }
    Background_Shutdown();
    GR_TPE_ClearRegistry();
    g_Package.chunks.clear();
    return 0;
}
