// Fuzz target for the FONT loader: a package walked and its FONT chunk loaded
// (records, entries against the TPAG records, glyphs, kerning pairs, the
// character table), then every query text measuring makes of each font.
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Texture.h"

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
        if (const PackageChunk* font = g_Package.Find(Package_Tag("FONT"))) {
            if (Font_Load(*font, g_Package.data, g_Package.size)) {
                volatile int64_t sink = 0;
                for (int i = -1; i <= 256; ++i) sink = sink + Font_TableChar(i);
                for (int i = -1; i <= Font_Count(); ++i) {
                    sink = sink + Font_Exists(i) + int64_t(Font_GetName(i)[0]);
                    const CFontTQ* f = Font_Get(i);
                    if (!f) continue;
                    sink = sink + Font_Find(Font_GetName(i)) + f->GetLineHeight() + f->GetFaceName()[0];
                    for (int g = 0; g < f->GetGlyphCount(); ++g) {
                        const FontGlyph* glyph = f->GetGlyph(g);
                        sink = sink + glyph->x + glyph->y + glyph->width + glyph->height + glyph->kerningCount;
                        // The last kerning pair, which must lie in the package.
                        if (glyph->kerningCount) {
                            const uint8_t* pairs = reinterpret_cast<const uint8_t*>(glyph + 1);
                            sink = sink + pairs[4 * size_t(glyph->kerningCount) - 1];
                        }
                    }
                    sink = sink + f->GetTextWidth(u"AB 0\u25AF\uFFFF");
                }
                Font_InitTextures();
            }
        }
    }
    Font_Shutdown();
    GR_TPE_ClearRegistry();
    g_Package.chunks.clear();
    return 0;
}
