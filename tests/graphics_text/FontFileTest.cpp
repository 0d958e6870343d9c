// Font files rendered by FreeType: DejaVu Sans (fonts-dejavu-core) measured
// against PIL (tests/data/graphics_text/dejavu_metrics.txt, made by
// make_dejavu_metrics.py), the files and sizes that fail, and the glyph
// cache: cells refilled within a frame only after the batch was drawn,
// coverage kept inside its cell, the cache made again after the texture
// table was emptied, and a cache too large for the device refused.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "files/LoadSave.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Text.h"
#include "graphics_batch/BatchFixture.h"
#include "runtime/Wiring.h"
#include "ConsoleText.h"
#include "core/Console.h"

using namespace batchtest;

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string FileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Font files by name: the test's own, or whole files read from disk.
std::map<std::string, std::string> g_Files;
uint8_t* ReadTestFile(const char* name, size_t* size)
{
    auto it = g_Files.find(name);
    std::string bytes;
    if (it != g_Files.end()) bytes = it->second;
    else if (name[0] == '/') bytes = FileText(name);
    if (bytes.empty()) return nullptr;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    *size = bytes.size();
    return block;
}

// Each draw keeps a copy of the texture it read, as it was at the draw.
class SnapshotDevice : public CapturingDevice {
public:
    using CapturingDevice::CapturingDevice;
    std::vector<std::vector<uint8_t>> textures;
    std::vector<uint32_t> pitches;

protected:
    GfxResult DoDraw(const GfxDrawCall& call) override
    {
        GfxTexture* t = GetTexture(0);
        textures.push_back(t && !t->m_levelData.empty() ? t->m_levelData[0] : std::vector<uint8_t>{});
        pitches.push_back(t ? t->LevelWidth(0) * 4 : 0);
        return CapturingDevice::DoDraw(call);
    }
};

struct FontFiles : ::testing::Test {
    std::unique_ptr<SnapshotDevice> dev;
    TErrStreamConsole log;
    uint32_t maxTexture = 8192;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &log;
        g_Files.clear();
        g_pfnFontReadFile = ReadTestFile;
        StartDevice();
        Font_Init();
    }
    void StartDevice()
    {
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        GfxRules rules;
        rules.refuseDrawOutsideScene = true;
        dev = std::make_unique<SnapshotDevice>(Caps(maxTexture), pp, rules);
        ASSERT_EQ(dev->Initialise(), GfxResult::Ok);
        ASSERT_EQ(dev->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = dev.get();
        g_DrawingDepth = 0;
        g_RenderStateCache.Reset();
        GraphicsFlush();
        g_VertexBufferMethod = 0;
        g_bCreateTexturesOnDemand = false;
        GR_Draw_Init();
    }
    void TearDown() override
    {
        GR_Text_Shutdown();
        Font_Init();
        GraphicsFlush();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (dev) dev->EndScene();
        dev.reset();
        g_pfnFontReadFile = FontFile_None;
        g_Files.clear();
        TestSupport_ResetRunState();
    }
    std::string Log() const { return TestSupport_ConsoleText(log); }
};

TEST_F(FontFiles, DejaVuSansMeasuresAsPILDoes)
{
    const int id = Font_Add(kDejaVu, 24, false, false, 32, 127);
    EXPECT_EQ(id, 0);
    EXPECT_STREQ(Font_GetName(id), "__newfont0");
    const CFontTQ* f = Font_Get(id);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->IsFontFile()) << Log();
    EXPECT_STREQ(f->GetFaceName(), kDejaVu);
    EXPECT_EQ(f->GetSize(), 24);
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), 127);
    EXPECT_EQ(f->GetAntialias(), 3);
    EXPECT_GT(f->GetGlyphCount(), 1000);   // every character of the map, and a space first
    std::ifstream in(RUNNER_TEST_DATA "/graphics_text/dejavu_metrics.txt");
    ASSERT_TRUE(in) << "missing dejavu_metrics.txt";
    std::string line;
    int advances = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "lineheight") {
            int h;
            s >> h;
            EXPECT_EQ(f->GetLineHeight(), h);
        } else if (kind == "advance") {
            int c, px;
            s >> c >> px;
            EXPECT_EQ(f->GetCharShift(uint32_t(c)), px) << "character " << c;
            ++advances;
        }
    }
    EXPECT_EQ(advances, 95 + 7);
    // Glyphs not yet drawn are outside the cache.
    EXPECT_EQ(f->FindGlyph('A')->x, -1);
    EXPECT_EQ(f->FindGlyph('A')->y, -1);
    EXPECT_EQ(GR_Text_StringWidth(f, "Toll gemacht!", -1), f->GetTextWidth(u"Toll gemacht!"));

    // The range is kept inside 0..255; replacing keeps the name.
    const int wide = Font_Add(kDejaVu, 12, true, true, -5, 1000);
    EXPECT_EQ(Font_Get(wide)->GetFirst(), 0);
    EXPECT_EQ(Font_Get(wide)->GetLast(), 255);
    EXPECT_TRUE(Font_Get(wide)->IsBold());
    EXPECT_TRUE(Font_Replace(id, kDejaVu, 30, false, false, 32, 127));
    EXPECT_STREQ(Font_GetName(id), "__newfont0");
    EXPECT_GT(Font_Get(id)->GetLineHeight(), 28);
    EXPECT_FALSE(Font_Replace(Font_Count(), kDejaVu, 30, false, false, 32, 127));
}

TEST_F(FontFiles, FilesAndSizesThatFailGiveFontsWithoutGlyphs)
{
    const std::string dejavu = FileText(kDejaVu);
    ASSERT_GT(dejavu.size(), 10000u);
    g_Files["notes.txt"] = "These are not the glyphs you are looking for.\n";
    g_Files["cut.ttf"] = dejavu.substr(0, 2000);
    g_Files["headonly.ttf"] = dejavu.substr(0, 12);
    struct Case {
        const char* file;
        int size;
        const char* logged;
    };
    const Case cases[] = {
        {"missing.ttf", 24, "FreeType :: unable to find font file missing.ttf\n"},
        {"notes.txt", 24, "FreeType :: error = 00000055(85) :: Unable to open font file notes.txt\n"},
        {"headonly.ttf", 24, "Unable to open font file headonly.ttf\n"},
        {"cut.ttf", 24, "FreeType :: "},
        {kDejaVu, 100000000, "FreeType :: "},
        {kDejaVu, 3000, "needs a glyph cache larger than 8192 pixels; it has no glyphs\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" at ") + std::to_string(c.size));
        log.Clear();
        const int id = Font_Add(c.file, c.size, false, false, 32, 127);
        CFontTQ* f = Font_Get(id);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_EQ(f->GetTextWidth(u"Toll gemacht!"), 0);
        EXPECT_EQ(f->GetCharShift('A'), 0);
        EXPECT_EQ(GR_Text_StringHeight(f, "Toll#gemacht!", -1, -1), f->GetLineHeight() * 2);
        GR_Text_SetFont(id);
        GR_Text_Draw(10, 10, "Toll gemacht!", -1, -1);
        GraphicsFlush();
        EXPECT_TRUE(dev->draws.empty());
        dev->draws.clear();
        EXPECT_TRUE(Font_Delete(id));
    }
}

// The coverage of a glyph as a draw read it: the quad's texture rectangle
// cut from the draw's copy of the texture, alpha only.
// A rectangle outside the snapshot (or a draw without one) is a failure of
// the test, not a read past the copy.
std::vector<uint8_t> QuadCoverage(const SnapshotDevice& d, size_t draw, const QuadVertex* q)
{
    if (draw >= d.textures.size() || draw >= d.pitches.size()) {
        ADD_FAILURE() << "draw " << draw << " has no texture snapshot";
        return {};
    }
    const std::vector<uint8_t>& tex = d.textures[draw];
    const uint32_t pitch = d.pitches[draw];
    const uint32_t side = pitch / 4;
    const size_t rows = pitch ? tex.size() / pitch : 0;
    const int x0 = int(std::lround(q[0].u * float(side))), y0 = int(std::lround(q[0].v * float(side)));
    const int x1 = int(std::lround(q[2].u * float(side))), y1 = int(std::lround(q[2].v * float(side)));
    if (side == 0 || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || uint32_t(x1) > side || size_t(y1) > rows) {
        ADD_FAILURE() << "the quad's rectangle " << x0 << "," << y0 << " to " << x1 << "," << y1
                      << " is not inside the drawn texture of " << side << " x " << rows;
        return {};
    }
    std::vector<uint8_t> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(tex[size_t(y) * pitch + size_t(x) * 4 + 3]);
    return out;
}

TEST_F(FontFiles, ACellDrawnFromInThisFrameIsRefilledOnlyAfterAFlush)
{
    // A size whose cache holds fewer cells than the printable ASCII characters.
    const int id = Font_Add(kDejaVu, 90, false, false, 32, 127);
    CFontTQ* f = Font_Get(id);
    ASSERT_TRUE(f && f->IsFontFile()) << Log();
    GR_Text_SetFont(id);
    std::string text;
    for (char c = '!'; c <= '~'; ++c)
        if (c != '#' && c != '\\') text += c;   // no line breaks
    const GlyphCache* cache = f->GetGlyphCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_LT(cache->cellCount, int(text.size()));
    ASSERT_GT(cache->cellCount, 0);

    // Each character alone, one frame each: its coverage as drawn.
    std::map<char, std::vector<uint8_t>> alone;
    for (char c : text) {
        ++g_FrameNumber;
        GR_Text_Draw(0, 0, std::string(1, c).c_str(), -1, -1);
        GraphicsFlush();
        ASSERT_EQ(dev->draws.size(), 1u) << c << " side " << cache->side << " cells " << cache->cellCount << " "
                                         << cache->cellWidth << "x" << cache->cellHeight << Log();
        alone[c] = QuadCoverage(*dev, 0, dev->draws[0].Vertices<QuadVertex>().data());
        EXPECT_NE(std::count_if(alone[c].begin(), alone[c].end(), [](uint8_t a) { return a != 0; }), 0) << c;
        dev->draws.clear();
        dev->textures.clear();
        dev->pitches.clear();
    }
    // All of them in one frame: more distinct characters than cells, so the
    // batch is drawn before a cell of this frame is refilled, and every
    // quad still reads its own glyph.
    ++g_FrameNumber;
    GR_Text_Draw(0, 0, text.c_str(), -1, -1);
    GraphicsFlush();
    EXPECT_GE(dev->draws.size(), 2u);
    size_t k = 0;
    for (size_t d = 0; d < dev->draws.size(); ++d) {
        const std::vector<QuadVertex> v = dev->draws[d].Vertices<QuadVertex>();
        for (size_t q = 0; q + 6 <= v.size(); q += 6, ++k) {
            ASSERT_LT(k, text.size());
            EXPECT_EQ(QuadCoverage(*dev, d, &v[q]), alone[text[k]]) << "character " << text[k] << " in draw " << d;
        }
    }
    EXPECT_EQ(k, text.size());
}

TEST_F(FontFiles, CoverageStaysInsideItsCell)
{
    // At 24 pixels DejaVu Sans's U+1EA8 reaches 3 rows above the ascender
    // (a 2-row gap is all there is between a cell and the one above or the
    // texture's edge), U+06B8 4 rows below the line, and DejaVu Sans Mono's U+1F5B is
    // 10 columns wider than the cell: nothing of them may land outside their
    // cells, in the texture's own pixels.
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {kDejaVu, "\u1ea8\u06b8\u01d5|_Wj\u0122g"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "\u1f5b\u0318\u0623W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int id = Font_Add(c.file, 24, false, false, 32, 127);
        CFontTQ* f = Font_Get(id);
        ASSERT_TRUE(f && f->IsFontFile()) << Log();
        GR_Text_SetFont(id);
        GR_Text_Draw(0, 0, c.text, -1, -1);
        GraphicsFlush();
        const GlyphCache* cache = f->GetGlyphCache();
        ASSERT_NE(cache, nullptr);
        const CTexture* t = GR_Texture_Get(cache->texture);
        ASSERT_NE(t, nullptr);
        const int pitch = int(t->Width());
        const auto* px = reinterpret_cast<const uint32_t*>(t->keptPixels);
        std::vector<bool> inCell(size_t(pitch) * t->Height(), false);
        for (int i = 0; i < cache->cellCount; ++i) {
            const GlyphCacheCell& cell = cache->cells[i];
            for (int y = cell.y; y < cell.y + cache->cellHeight; ++y)
                for (int x = cell.x; x < cell.x + cache->cellWidth; ++x) inCell[size_t(y) * size_t(pitch) + size_t(x)] = true;
        }
        int outside = 0, inside = 0;
        for (size_t i = 0; i < inCell.size(); ++i) {
            if ((px[i] >> 24) == 0) continue;
            if (inCell[i]) ++inside;
            else ++outside;
        }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
        ASSERT_FALSE(dev->draws.empty());
        dev->draws.clear();
        dev->textures.clear();
        dev->pitches.clear();
    }
}

TEST_F(FontFiles, TheCacheIsMadeAgainWhenItsTextureWent)
{
    const int id = Font_Add(kDejaVu, 24, false, false, 32, 127);
    CFontTQ* f = Font_Get(id);
    ASSERT_TRUE(f && f->IsFontFile()) << Log();
    GR_Text_SetFont(id);
    GR_Text_Draw(0, 0, "A", -1, -1);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    const std::vector<uint8_t> before = QuadCoverage(*dev, 0, dev->draws[0].Vertices<QuadVertex>().data());
    dev->draws.clear();
    dev->textures.clear();
    dev->pitches.clear();
    // The table emptied (a device reset), its ids taken by others.
    GR_Texture_FreeAll();
    for (int i = 0; i < 3; ++i) GR_Texture_Create(8, 8, false);
    GR_Text_Draw(0, 0, "A", -1, -1);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(QuadCoverage(*dev, 0, dev->draws[0].Vertices<QuadVertex>().data()), before);
    EXPECT_EQ(f->GetOwnTexture(), f->GetGlyphCache()->texture);
    EXPECT_EQ(f->GetTexture(), int64_t(f->GetGlyphCache()->texture));
    // The graphics start-up step keeps a font file's cache.
    const GlyphCache* kept = f->GetGlyphCache();
    Font_InitTextures();
    EXPECT_EQ(f->GetGlyphCache(), kept);
    EXPECT_NE(f->FindGlyph('A')->x, -1);
    // Releasing the font's textures drops the cache too; the next draw makes it.
    Font_ReleaseTextures();
    EXPECT_EQ(f->GetGlyphCache(), nullptr);
    EXPECT_EQ(f->FindGlyph('A')->x, -1);
    GR_Text_Draw(0, 0, "A", -1, -1);
    EXPECT_NE(f->GetGlyphCache(), nullptr);
}

// Through the wiring a font file is found in the save area first, then
// among the game's files.
TEST(FontFileWiring, FilesComeFromTheSaveAreaThenTheGame)
{
    TestSupport_ResetRunState();
    Runner_Connect();
    const std::string root = ::testing::TempDir() + "fontfiles_" + std::to_string(getpid()) + "/";
    static LoadSaveRoots roots;
    roots = LoadSaveRoots{};
    roots.current = root + "cwd";
    roots.game = root + "game/";
    roots.working = roots.game;
    roots.save = root + "save/";
    for (const std::string& dir : {root, roots.current + "/", roots.game, roots.save})
        ASSERT_TRUE(std::system(("mkdir -p '" + dir + "'").c_str()) == 0);
    g_pfnLoadSaveRoots = [] () -> const LoadSaveRoots& { return roots; };
    const std::string dejavu = FileText(kDejaVu);
    std::ofstream(roots.game + "game.ttf", std::ios::binary) << dejavu;
    std::ofstream(roots.game + "both.ttf", std::ios::binary) << "not a font";
    std::ofstream(roots.save + "both.ttf", std::ios::binary) << dejavu;
    size_t size = 0;
    for (const char* name : {"game.ttf", "both.ttf"}) {
        uint8_t* bytes = g_pfnFontReadFile(name, &size);
        ASSERT_NE(bytes, nullptr) << name;
        EXPECT_EQ(size, dejavu.size()) << name;
        MEM_FREE(bytes);
    }
    EXPECT_EQ(g_pfnFontReadFile("none.ttf", &size), nullptr);
    EXPECT_EQ(g_pfnFontReadFile("../../etc/passwd", &size), nullptr);
    std::system(("rm -rf '" + root + "'").c_str());
    g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
    TestSupport_ResetRunState();
}

} // namespace

namespace {

// The font-file fuzz target's seed (made by make_fontfile_seed.py) loads
// with its glyphs and kerning pairs, so mutations start from a font that
// reaches every part of the loader and the cache.
TEST_F(FontFiles, TheFuzzSeedLoads)
{
    const char* seed = RUNNER_SOURCE_DIR "/tests/fuzz/corpus/fuzz_fontfile/dejavu_subset.ttf";
    const int id = Font_Add(seed, 24, false, false, 32, 127);
    CFontTQ* f = Font_Get(id);
    ASSERT_TRUE(f && f->IsFontFile()) << Log();
    EXPECT_GT(f->GetGlyphCount(), 30);
    EXPECT_EQ(f->GetLineHeight(), 28);
    EXPECT_EQ(f->GetTextWidth(u"Toll gemacht!"), Font_Get(Font_Add(kDejaVu, 24, false, false, 32, 127))->GetTextWidth(u"Toll gemacht!"));
    int pairs = 0;
    for (int g = 0; g < f->GetGlyphCount(); ++g) pairs += f->GetGlyph(g)->kerningCount;
    EXPECT_GT(pairs, 0);
    EXPECT_NE(f->FindGlyph(0x1EA8), nullptr);
}

} // namespace
