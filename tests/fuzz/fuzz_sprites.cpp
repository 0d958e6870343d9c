// Fuzz target for the SPRT loader: a package walked and its SPRT chunk loaded
// (records, frames against the TPAG records, masks), then every query a draw
// or a collision makes of each sprite.
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "sprites/Sprite.h"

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
    // Each step runs only when the one before it succeeded: adopt the bytes, walk the chunks, find
    // SPRT, load it. The cleanup at the end lies outside these tests, so a refused input goes
    // through it too.
    if (Package_Adopt(data, size) && Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) {
        if (const PackageChunk* sprt = g_Package.Find(Package_Tag("SPRT"))) {
            if (Sprite_Load(*sprt, g_Package.data, g_Package.size)) {
                volatile int64_t sink = 0;
                // Runs one index past each end: with 2 sprites it asks for -1, 0, 1 and 2.
                // Sprite_Name is read before the null check below, so it must give a readable
                // string even for an index that has no sprite.
                for (int i = -1; i <= Sprite_Count(); ++i) {
                    sink = sink + Sprite_Exists(i) + int64_t(Sprite_Name(i)[0]);
                    const CSprite* s = Sprite_Data(i);
                    if (!s) continue;
                    sink = sink + Sprite_Find(s->name);
                    for (int f : {-1, 0, 1, s->frameCount, 1000}) {
                        sink = sink + s->GetTexture(f);
                        SpriteRect r = s->GetFrameRect(f);
                        sink = sink + r.left + r.top + r.right + r.bottom;
                        if (const CollisionMask* m = s->MaskForFrame(f))
                            for (uint8_t p : m->pixels) sink = sink + p;
                        // The entry list may be shorter than frameCount or hold null entries. The
                        // sign test has to come first, because -1 cast to size_t becomes a huge
                        // index.
                        if (f >= 0 && f < s->frameCount && size_t(f) < s->entries.size() && s->entries[size_t(f)])
                            sink = sink + s->entries[size_t(f)]->w;
                    }
                }
            }
        }
    }
    Sprite_Shutdown();
    GR_TPE_ClearRegistry();
    g_Package.chunks.clear();
    return 0;
}
