// Glyphs per second of GR_Text_Draw on the OpenGL device headless, beside
// LÖVE 11's love.graphics.print of the same text and TTF in the same run.
//
// Workload: a line of 100 characters drawn 100 times a frame (10,000 glyphs)
// at staggered heights, alpha blended into a 960 x 540 target, one pixel read
// back a frame; the glyph cache is warm (the text is drawn once first).
// BM_TextDrawGL/0 draws with a package font (glyphs on a texture-page
// entry), /1 with DejaVu Sans at 24 through Font_Add; BM_Love11Print prints
// the same text in the same TTF at 24. Goal: at least LÖVE's rate.
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include "QuadWorkload.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "core/MemoryManager.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/gl/GLDevice.h"

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// 100 characters, no line breaks.
const std::string kText =
    "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! 0123456789 ?.,";
// Both benchmarks take their line count from here, the Lua script by having it spliced in, so a
// change keeps the two workloads equal. From 105 lines up the staggered heights wrap back to the
// top.
constexpr int kLines = 100;

// Font file reader for the /1 case, with no game folder in front of the name. It returns a
// MEM_ALLOC block holding the whole file, or null with *size left untouched when the file cannot
// be opened.
uint8_t* ReadAbsolute(const char* name, size_t* size)
{
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    // An empty file still gets a block of one byte, so its result differs from the null of a
    // failed open; *size is then 0.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(bytes.size() ? bytes.size() : 1));
    std::memcpy(block, bytes.data(), bytes.size());
    *size = bytes.size();
    return block;
}

// A package font of characters 32..126, 12 x 20 glyphs on a 256 x 256 page.
pkgw::Bytes PackageFont(int page)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "TextBench";
    pkgw::WriteGEN8(w, g);
    // The one entry covers the whole page. Its label goes on to WriteFONT, so TPAG has to be
    // written first, and the font's entry 0 is the index in this list.
    std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, 256, 256, 0, 0, 256, 256, 256, 256, int16_t(page)}});
    pkgw::FontRecord f;
    f.name = "fntBench";
    f.face = "Bench";
    f.entry = 0;
    for (uint16_t c = 32; c < 127; ++c) {
        pkgw::FontGlyph gl;
        gl.character = c;
        // Sixteen glyphs to a row in cells of 14 x 22, which leaves two pixels between neighbours.
        // 'A' (65) is glyph 33: column 1, row 2, so x = 14 and y = 44. The last, 126, lands at
        // 196, 110, well inside the page.
        gl.x = int16_t((c - 32) % 16 * 14);
        gl.y = int16_t((c - 32) / 16 * 22);
        gl.width = 12;
        gl.height = 20;
        gl.shift = 12;
        f.glyphs.push_back(gl);
    }
    pkgw::WriteFONT(w, {f}, tpag);
    w.AddStrings();
    return w.Build();
}

void BM_TextDrawGL(benchmark::State& state)
{
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    std::unique_ptr<GfxDevice> dev;
    GfxPresentParams pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.enableAutoDepthStencil = false;
    if (!system || system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // The GR_ and Font_ calls below take no device argument, so the global is set before the first
    // of them.
    g_pD3DDevice = dev.get();
    GR_Draw_Init();
    Font_Init();
    std::vector<uint32_t> sheet(256 * 256);
    // White texels throughout, with alpha 0 where i is a multiple of 7 (37 leaves 2 on division by
    // 7) and 255 elsewhere. Glyphs thus mix clear and opaque pixels, and the blend has both to
    // handle.
    for (size_t i = 0; i < sheet.size(); ++i) sheet[i] = (i * 37 % 7 ? 0xFF000000u : 0u) | 0xFFFFFF;
    const int page = GR_Texture_CreateFromData(256, 256, reinterpret_cast<uint8_t*>(sheet.data()), sheet.size() * 4);
    // Declared outside the branch so that the buffer handed to Package_Adopt lives until the
    // benchmark returns, past the last draw.
    pkgw::Bytes bytes;
    int font = -1;
    if (state.range(0) == 0) {
        bytes = PackageFont(page);
        std::string error;
        // The order matters: the walk reads what was adopted, and Find needs the chunk list the
        // walk fills. The || stops at the first step that fails.
        if (!Package_Adopt(bytes.data(), bytes.size()) ||
            !Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error) ||
            !Font_Load(*g_Package.Find(Package_Tag("FONT")), g_Package.data, g_Package.size)) {
            state.SkipWithError("package font did not load");
            return;
        }
        font = 0;
    } else {
        g_pfnFontReadFile = ReadAbsolute;
        font = Font_Add(kDejaVu, 24, false, false, 32, 127);
        // The null test guards the second call. A font that is not backed by a font file is
        // refused too, since its rate could not be set beside LÖVE's.
        if (!Font_Get(font) || !Font_Get(font)->IsFontFile()) {
            state.SkipWithError("DejaVu Sans (fonts-dejavu-core) did not load");
            return;
        }
    }
    GR_Text_SetFont(font);
    GR_Draw_SetColour(0xFFFFFF);
    dev->SetRenderState(GfxRS::Lighting, 0);
    dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
    dev->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    dev->SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
    dev->SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
    dev->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
    // Texture alpha is multiplied by the vertex alpha, and the blend factors above use the
    // product.
    dev->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
    dev->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
    dev->SetTransform(GfxTransform::Projection, Ortho2D(kWidth, kHeight));
    GfxRef<GfxSurface> bb, probe;
    dev->GetBackBuffer(bb.out());
    // One pixel is all the CPU has to map, so the readback adds little to the time of a frame.
    dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());
    GR_Text_Draw(0, 0, kText.c_str(), -1, -1);   // the cache warm
    // Submits the warming draw now, so that it is not still queued when the first timed frame
    // starts.
    GraphicsFlush();
    uint64_t glyphs = 0;
    for (auto _ : state) {
        dev->BeginScene();
        dev->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        // Heights run 0, 5, 10 up to 495, so lines overlap and all start inside the target. The
        // Lua script uses the same formula.
        for (int i = 0; i < kLines; ++i) GR_Text_Draw(0, float(i * 5 % 520), kText.c_str(), -1, -1);
        // Batched glyphs have to reach the device before the scene ends and before the pixel is
        // copied.
        GraphicsFlush();
        dev->EndScene();
        GR_Batch_NewFrame();
        GfxRect one{0, 0, 1, 1};
        dev->StretchRect(bb.get(), &one, probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        // Reading the pixel waits for the frame's drawing to finish; without it the loop would
        // time only the queueing of commands.
        probe->LockRect(lr, nullptr, GfxLock_ReadOnly);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
        probe->UnlockRect();
        // Spaces count as glyphs here and in the Lua script alike.
        glyphs += kText.size() * kLines;
    }
    state.SetItemsProcessed(int64_t(glyphs));
    state.counters["glyphs_per_second"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
    GR_Text_Shutdown();
    Font_Init();
    g_pfnFontReadFile = FontFile_None;
    GR_Batch_FreeAll();
    GR_Texture_FreeAll();
    // The global is a raw pointer to the device that dev destroys on return, so it is cleared
    // last, after the frees above.
    g_pD3DDevice = nullptr;
}
// Wall time, because CPU time would leave out the waits for the device, and the rate counter
// divides by the time chosen here.
BENCHMARK(BM_TextDrawGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* const kLoveConf = R"(function love.conf(t)
  t.window.width = 960; t.window.height = 540; t.window.vsync = 0
  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false
end
)";

void BM_Love11Print(benchmark::State& state)
{
    // The text is spliced into a Lua string in double quotes, so kText must stay free of double
    // quotes, backslashes and line breaks. Lua's for includes its end value, hence kLines - 1: 0
    // to 99 is 100 lines. The first print warms the glyph cache before the clock starts, as in the
    // GL benchmark.
    const std::string main = std::string(R"(function love.run()
  local font = love.graphics.newFont("DejaVuSans.ttf", 24)
  love.graphics.setFont(font)
  local canvas = love.graphics.newCanvas(960, 540)
  local text = ")") + kText + R"("
  love.graphics.setBlendMode("alpha")
  love.graphics.setCanvas(canvas)
  love.graphics.print(text, 0, 0)
  love.graphics.setCanvas()
  local glyphs, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    for i = 0, )" + std::to_string(kLines - 1) + R"( do love.graphics.print(text, 0, (i * 5) % 520) end
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    glyphs = glyphs + )" + std::to_string(kText.size() * kLines) + R"(
  end
  print(string.format("glyphs_per_second %.0f", glyphs / (love.timer.getTime() - t0)))
  return function() return 0 end
end
)";
    // LÖVE reads files from its game folder only: the font is copied there.
    LoveRun run;
    for (auto _ : state)
        run = Love_Run("text", {{"conf.lua", kLoveConf}, {"main.lua", main}, {"DejaVuSans.ttf", Love_File(kDejaVu)}});
    if (!Love_Ran(state, run)) return;
    // A plain counter: the script has already divided by its own elapsed time.
    state.counters["glyphs_per_second"] = benchmark::Counter(run.Value("glyphs_per_second"));
}
// One iteration is enough, as the script itself loops for two seconds.
BENCHMARK(BM_Love11Print)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
