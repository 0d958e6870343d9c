// Sprite fonts: glyphs from the frames of a sprite (characters, shifts and
// offsets, the added space, the character table), new font ids, and what
// the drawing forms ask of the sprites. The sprite services are a fake
// sprite of five frames, 10 x 12, whose frames' opaque columns are given;
// the last test goes through the wiring to a loaded sprite.
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Texture.h"
#include "runtime/LoadGameData.h"
#include "runtime/Wiring.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

namespace {

struct FrameDraw {
    int sprite, frame;
    float x, y, xscale, yscale, angle;
    uint32_t colours[4];
    float alpha;
    bool general;
};

struct FakeSprite {
    int frames = 5, width = 10, height = 12;
    std::vector<std::pair<int, int>> spans = {{2, 8}, {0, 10}, {3, 5}, {1, 9}, {4, 6}};
    std::vector<FrameDraw> draws;
};
FakeSprite* g_Fake = nullptr;
constexpr int kFakeSprite = 3;

class SpriteFonts : public ::testing::Test {
public:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        g_Fake = &m_fake;
        g_FontSpriteHooks.size = [](int sprite, int& frames, int& width, int& height) {
            if (sprite != kFakeSprite) return false;
            frames = g_Fake->frames;
            width = g_Fake->width;
            height = g_Fake->height;
            return true;
        };
        g_FontSpriteHooks.frameSpan = [](int, int frame, int& left, int& right) {
            left = g_Fake->spans[size_t(frame)].first;
            right = g_Fake->spans[size_t(frame)].second;
        };
        g_FontSpriteHooks.draw = [](int sprite, int frame, float x, float y, float xs, float ys, float angle,
                                    uint32_t colour, float alpha) {
            g_Fake->draws.push_back({sprite, frame, x, y, xs, ys, angle, {colour, 0, 0, 0}, alpha, false});
        };
        g_FontSpriteHooks.drawGeneral = [](int sprite, int frame, float x, float y, float xs, float ys, float angle,
                                           uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
            g_Fake->draws.push_back({sprite, frame, x, y, xs, ys, angle, {c1, c2, c3, c4}, alpha, true});
        };
    }
    void TearDown() override
    {
        g_FontSpriteHooks = FontSpriteHooks{};
        g_Fake = nullptr;
        GR_Text_Shutdown();
        Font_Init();
        GR_TPE_ClearRegistry();
        TestSupport_ResetRunState();
    }
    // A package whose FONT chunk carries the default character table (0..127
    // as themselves, '?' above) and one package font.
    void LoadCharacterTable()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "SpriteFonts";
        pkgw::WriteGEN8(w, g);
        pkgw::FontRecord f;
        f.name = "fntPackage";
        f.face = "Harvest";
        pkgw::FontGlyph a;
        a.character = 'a';
        a.shift = 3;
        f.glyphs = {a};
        pkgw::WriteFONT(w, {f}, {});
        w.AddStrings();
        m_bytes = w.Build();
        ASSERT_TRUE(Package_Adopt(m_bytes.data(), m_bytes.size()));
        std::string error;
        ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
        ASSERT_TRUE(Font_Load(*g_Package.Find(Package_Tag("FONT")), g_Package.data, g_Package.size))
            << TestSupport_ConsoleText(m_log);
    }

    TErrStreamConsole m_log;
    FakeSprite m_fake;
    pkgw::Bytes m_bytes;
};

struct GlyphWant {
    char16_t c;
    int frame, shift, offset;
};

void ExpectGlyphs(const CFontTQ* f, const std::vector<GlyphWant>& want, int height = 12)
{
    ASSERT_EQ(f->GetGlyphCount(), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const FontGlyph* g = f->GetGlyph(int(i));
        EXPECT_EQ(g->character, want[i].c);
        if (want[i].frame >= 0) {
            EXPECT_EQ(g->width, want[i].frame);
        }
        EXPECT_EQ(g->shift, want[i].shift);
        EXPECT_EQ(g->offset, want[i].offset);
        EXPECT_EQ(g->height, height);
        EXPECT_EQ(g->kerningCount, 0);
    }
}

TEST_F(SpriteFonts, GlyphsFromFrames)
{
    CFontTQ f;
    // A, B and C get a fourth glyph, a space as wide as the widest of them.
    f.CreateFromSprite(kFakeSprite, "CAB", false, 2);
    ExpectGlyphs(&f, {{u' ', -1, 12, 0}, {u'A', 1, 12, 0}, {u'B', 2, 12, 0}, {u'C', 0, 12, 0}});
    EXPECT_EQ(f.GetFirst(), 32);
    EXPECT_EQ(f.GetLast(), 36);
    EXPECT_EQ(f.GetLineHeight(), 12);
    EXPECT_EQ(f.GetSprite(), kFakeSprite);
    EXPECT_TRUE(f.IsSpriteFont());
    EXPECT_EQ(f.GetTextWidth(u"AB C"), 48);

    // Proportional: each frame's opaque columns, offset to its left edge.
    f.CreateFromSprite(kFakeSprite, "abc", true, 1);
    ExpectGlyphs(&f, {{u' ', -1, 11, 0}, {u'a', 0, 7, -2}, {u'b', 1, 11, 0}, {u'c', 2, 3, -3}});
    EXPECT_EQ(f.GetFirst(), 32);

    // A space among the characters is a frame of its own; characters past
    // the frames are dropped; multibyte characters count once.
    f.CreateFromSprite(kFakeSprite, "x y\u00e9zqrs", true, 0);
    ExpectGlyphs(&f, {{u' ', 1, 10, 0}, {u'x', 0, 6, -2}, {u'y', 2, 2, -3}, {u'z', 4, 2, -4},
                      {u'\u00e9', 3, 8, -1}});
    EXPECT_EQ(f.GetFirst(), 32);
    EXPECT_EQ(f.GetLast(), 37);

    // No sprite: no glyphs, nothing measures.
    f.CreateFromSprite(99, "abc", true, 0);
    EXPECT_EQ(f.GetGlyphCount(), 0);
    EXPECT_FALSE(f.IsSpriteFont());
    EXPECT_EQ(f.GetTextWidth(u"abc"), 0);
    // An empty text on a sprite: only the space, as wide as nothing (-999).
    f.CreateFromSprite(kFakeSprite, "", false, 0);
    ExpectGlyphs(&f, {{u' ', -1, -999, 0}});
}

// A glyph's shift is a 16-bit field: separations near the int32 limits are
// held at its range (they overflowed the sum before), and a line of such
// glyphs measures within the int range.
TEST_F(SpriteFonts, SeparationsAtTheLimitsAreHeldAtTheShiftsRange)
{
    CFontTQ f;
    f.CreateFromSprite(kFakeSprite, "AB", false, 2147483647);
    ExpectGlyphs(&f, {{u' ', -1, 32767, 0}, {u'A', 0, 32767, 0}, {u'B', 1, 32767, 0}});
    EXPECT_EQ(f.GetTextWidth(u"AB A"), 4 * 32767);
    f.CreateFromSprite(kFakeSprite, "AB", false, -2147483647 - 1);
    ExpectGlyphs(&f, {{u' ', -1, -999, 0}, {u'A', 0, -32768, 0}, {u'B', 1, -32768, 0}});
    const std::u16string many(60000, u'A');
    f.CreateFromSprite(kFakeSprite, "A", false, 2147483647);
    EXPECT_EQ(f.GetTextWidth(many), 60000 * 32767);
    const std::u16string more(70000, u'A');
    EXPECT_EQ(f.GetTextWidth(more + more), 2147483647) << "held at the int range";
}

TEST_F(SpriteFonts, CharacterTableAndNewIds)
{
    LoadCharacterTable();
    ASSERT_EQ(Font_Count(), 1);
    m_fake.frames = 100;
    m_fake.spans.assign(100, {0, 10});
    // Frames 0..99 from table entries 32..131: 96..99 fall on '?' (128..131),
    // as does frame 31 (character 63 itself).
    const int id = Font_AddSprite(kFakeSprite, 32, false, 0);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(Font_GetName(id), "__newfont1");
    const CFontTQ* f = Font_Get(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetGlyphCount(), 100);
    int questionMarks = 0;
    for (int i = 0; i < f->GetGlyphCount(); ++i)
        if (f->GetGlyph(i)->character == '?') ++questionMarks;
    EXPECT_EQ(questionMarks, 5);
    EXPECT_EQ(f->FindGlyph('A')->width, 'A' - 32);
    EXPECT_EQ(f->FindGlyph(128), nullptr);
    // Entries past the table's 256 give '?' too.
    const int past = Font_AddSprite(kFakeSprite, 200, false, 0);
    int pastMarks = 0;
    for (int i = 0; i < Font_Get(past)->GetGlyphCount(); ++i)
        if (Font_Get(past)->GetGlyph(i)->character == '?') ++pastMarks;
    EXPECT_EQ(pastMarks, 100);
    // Replacing maps frames to the characters themselves; the name stays.
    ASSERT_TRUE(Font_ReplaceSprite(id, kFakeSprite, 32, false, 0));
    f = Font_Get(id);
    EXPECT_STREQ(Font_GetName(id), "__newfont1");
    ASSERT_NE(f->FindGlyph(131), nullptr);
    EXPECT_EQ(f->FindGlyph(131)->width, 99);
    EXPECT_EQ(f->FindGlyph(128)->width, 96);
    EXPECT_FALSE(Font_ReplaceSprite(-1, kFakeSprite, 32, false, 0));
    EXPECT_FALSE(Font_ReplaceSpriteExt(Font_Count(), kFakeSprite, "a", false, 0));
    ASSERT_TRUE(Font_ReplaceSpriteExt(0, kFakeSprite, "q", false, 0));
    EXPECT_STREQ(Font_GetName(0), "fntPackage");
    EXPECT_TRUE(Font_Get(0)->IsSpriteFont());

    // Ids grow past the table's capacity and are never reused.
    std::vector<int> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(Font_AddSpriteExt(kFakeSprite, "ab", false, 0));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ids[size_t(i)], 3 + i);
        EXPECT_EQ(Font_GetName(ids[size_t(i)]), "__newfont" + std::to_string(3 + i));
    }
    ASSERT_TRUE(Font_Delete(4));
    EXPECT_EQ(Font_AddSpriteExt(kFakeSprite, "ab", false, 0), 10);
    EXPECT_FALSE(Font_Exists(4));
    EXPECT_EQ(Font_Find("__newfont10"), 10);
    // A deleted slot replaced gets a font again, named as a new one would be.
    ASSERT_TRUE(Font_ReplaceSpriteExt(4, kFakeSprite, "ab", false, 0));
    EXPECT_TRUE(Font_Exists(4));
    EXPECT_STREQ(Font_GetName(4), "__newfont4");
    EXPECT_EQ(Font_Count(), 11);
}

TEST_F(SpriteFonts, DrawingAsksForFrames)
{
    const int id = Font_AddSpriteExt(kFakeSprite, "ab", true, 1);   // a: shift 7 offset -2; b: shift 11
    GR_Text_SetFont(id);
    ASSERT_EQ(g_TextFont, id);
    GR_Draw_SetColour(0x123456);
    GR_Draw_SetAlpha(0.5);
    // A space only advances.
    GR_Text_Draw(100, 50, "a b", -1, -1);
    ASSERT_EQ(m_fake.draws.size(), 2u);
    const FrameDraw& a = m_fake.draws[0];
    EXPECT_EQ(a.sprite, kFakeSprite);
    EXPECT_EQ(a.frame, 0);
    EXPECT_FLOAT_EQ(a.x, 98);
    EXPECT_FLOAT_EQ(a.y, 50);
    EXPECT_EQ(a.angle, 0.0f);
    EXPECT_EQ(a.xscale, 1.0f);
    EXPECT_EQ(a.colours[0], 0x123456u);
    EXPECT_FLOAT_EQ(a.alpha, 127.0f / 255);   // the draw alpha is kept as a byte
    EXPECT_FALSE(a.general);
    const FrameDraw& b = m_fake.draws[1];
    EXPECT_EQ(b.frame, 1);
    EXPECT_FLOAT_EQ(b.x, 100 + 7 + 11);   // a's shift, then the space's (the widest, 11)
    m_fake.draws.clear();

    // Transformed: scales, the angle and the rotated origin.
    GR_Text_DrawTransformed(100, 50, "ab", -1, -1, 2, 3, 90);
    ASSERT_EQ(m_fake.draws.size(), 2u);
    EXPECT_NEAR(m_fake.draws[0].x, 100, 1e-4);
    EXPECT_NEAR(m_fake.draws[0].y, 54, 1e-4);          // offset -2 x scale 2 along the rotated run
    EXPECT_EQ(m_fake.draws[0].angle, 90.0f);
    EXPECT_EQ(m_fake.draws[0].xscale, 2.0f);
    EXPECT_EQ(m_fake.draws[0].yscale, 3.0f);
    EXPECT_NEAR(m_fake.draws[1].y, 50 - 14, 1e-4);     // pen moved up by 7 x 2
    m_fake.draws.clear();

    // Colour: four corner colours across the run (width 18).
    GR_Text_DrawColour(100, 50, "ab", -1, -1, 0x0000FF, 0xFF0000, 0x00FF00, 0x000000, 0.75f);
    ASSERT_EQ(m_fake.draws.size(), 2u);
    EXPECT_TRUE(m_fake.draws[0].general);
    EXPECT_EQ(m_fake.draws[0].colours[0], 0x0000FFu);
    EXPECT_EQ(m_fake.draws[0].colours[1], Colour_Merge(0x0000FF, 0xFF0000, 7.0 / 18));
    EXPECT_EQ(m_fake.draws[0].colours[2], Colour_Merge(0x000000, 0x00FF00, 7.0 / 18));
    EXPECT_EQ(m_fake.draws[0].colours[3], 0x000000u);
    EXPECT_EQ(m_fake.draws[1].colours[1], 0xFF0000u);
    EXPECT_EQ(m_fake.draws[1].colours[2], 0x00FF00u);
    EXPECT_FLOAT_EQ(m_fake.draws[1].x, 107);
    EXPECT_FLOAT_EQ(m_fake.draws[0].alpha, 0.75f);
    m_fake.draws.clear();
    GR_Text_DrawTransformedColour(100, 50, "ab", -1, -1, 1, 1, 180, 0xFF, 0xFF, 0xFF, 0xFF, 1);
    ASSERT_EQ(m_fake.draws.size(), 2u);
    EXPECT_TRUE(m_fake.draws[1].general);
    EXPECT_NEAR(m_fake.draws[1].x, 93, 1e-4);          // the run goes left
    EXPECT_EQ(m_fake.draws[1].angle, 180.0f);
}

// Through the wiring, sprite fonts measure a loaded sprite: its size and its
// frames' trimmed columns from their texture-page entries.
TEST(SpriteFontWiring, FramesOfALoadedSprite)
{
    TestSupport_ResetRunState();
    Runner_Connect();
    TErrStreamConsole log;
    g_DebugConsole = &log;
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "SpriteFontWiring";
    pkgw::WriteGEN8(w, g);
    std::vector<pkgw::Label> tpag =
        pkgw::WriteTPAG(w, {{0, 0, 5, 8, 2, 0, 5, 8, 8, 8, 0}, {8, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
    pkgw::SpriteRecord s;
    s.name = "sprGlyphs";
    s.width = 8;
    s.height = 8;
    s.frames = {0, 1};
    pkgw::WriteSPRT(w, {s}, tpag);
    w.AddStrings();
    pkgw::Bytes bytes = w.Build();
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    ASSERT_TRUE(LoadGameData_FirstPass(g_Package.data, g_Package.size)) << TestSupport_ConsoleText(log);
    ASSERT_TRUE(LoadGameData_ProcessChunks(g_Package.data, g_Package.size)) << TestSupport_ConsoleText(log);
    const int id = Font_AddSpriteExt(0, "ij", true, 1);
    const CFontTQ* f = Font_Get(id);
    ASSERT_NE(f, nullptr);
    ExpectGlyphs(f, {{u' ', -1, 9, 0}, {u'i', 0, 6, -2}, {u'j', 1, 9, 0}}, 8);
    EXPECT_EQ(f->GetLineHeight(), 8);
    const int none = Font_AddSpriteExt(5, "ij", true, 1);
    EXPECT_EQ(Font_Get(none)->GetGlyphCount(), 0);
    GR_Text_Shutdown();
    TestSupport_ResetRunState();
    GR_TPE_ClearRegistry();
}

} // namespace
