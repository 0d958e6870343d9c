// Fuzz target for font files: the input is the file Font_Add reads. It is
// opened by FreeType, its glyphs measured, and a text drawn on a recording
// device, so that every glyph drawn is rendered into the glyph cache (cells
// cleared, coverage written inside the cell, uploaded). Seeded with DejaVu
// Sans cut down to a few characters (tests/data/graphics_text/make_fontfile_seed.py).
#include "core/Console.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Texture.h"
#include "core/MemoryManager.h"
#include "platform/gfx/recording/RecordingDevice.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

const uint8_t* s_data = nullptr;
size_t s_size = 0;

uint8_t* FuzzFile(const char*, size_t* size)
{
    if (s_size == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(s_size));
    std::memcpy(block, s_data, s_size);
    *size = s_size;
    return block;
}

GfxDevice* Device()
{
    static std::unique_ptr<GfxRecordingDevice> dev = [] {
        GfxCaps caps;
        caps.maxTextureWidth = caps.maxTextureHeight = 2048;
        caps.maxSimultaneousTextures = 8;
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        auto d = std::make_unique<GfxRecordingDevice>(caps, pp, GfxRules{});
        if (d->Initialise() != GfxResult::Ok || d->BeginScene() != GfxResult::Ok) __builtin_trap();
        return d;
    }();
    return dev.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    if (!g_pD3DDevice) {
        g_pD3DDevice = Device();
        g_RenderStateCache.Reset();
        GraphicsFlush();
        GR_Draw_Init();
    }
    s_data = data;
    s_size = size;
    g_pfnFontReadFile = FuzzFile;
    Font_Init();
    const int id = Font_Add("fuzz.ttf", 24, false, false, 32, 127);
    if (CFontTQ* f = Font_Get(id)) {
        volatile int64_t sink = f->GetLineHeight() + f->GetTextWidth(u"Toll gemacht! \u00c4\u25af\uffff");
        for (int g = 0; g < f->GetGlyphCount(); ++g) sink = sink + f->GetGlyph(g)->kerningCount;
        GR_Text_SetFont(id);
        GR_Text_Draw(0, 0, "Toll gemacht!#Fehlversuche: 0123456789 AVWY\xc3\x84\xc3\xb6\xe1\xba\xa8", -1, -1);
        GR_Text_DrawTransformed(10, 10, "Toll", -1, -1, 2, 0.5f, 30);
        GraphicsFlush();
        (void)sink;
    }
    Font_Init();
    GR_Text_Shutdown();
    return 0;
}
