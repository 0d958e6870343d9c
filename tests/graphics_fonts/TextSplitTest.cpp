// Splitting text into lines and measuring it, in a package font whose
// letters are 10 wide, the space 5, "W" 60 and "#" 7, with line height 12.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TextSplit : public ::testing::Test {
public:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Text";
        pkgw::WriteGEN8(w, g);
        pkgw::FontRecord f;
        f.name = "fntText";
        f.face = "Harvest";
        auto glyph = [](uint16_t c, int16_t shift, int16_t height) {
            pkgw::FontGlyph gl;
            gl.character = c;
            gl.width = shift;
            gl.height = height;
            gl.shift = shift;
            return gl;
        };
        f.glyphs.push_back(glyph(' ', 5, 12));
        f.glyphs.push_back(glyph('#', 7, 12));
        f.glyphs.push_back(glyph('W', 60, 12));
        for (uint16_t c = 'a'; c <= 'z'; ++c) f.glyphs.push_back(glyph(c, 10, 11));
        pkgw::WriteFONT(w, {f}, {});
        w.AddStrings();
        m_bytes = w.Build();
        ASSERT_TRUE(Package_Adopt(m_bytes.data(), m_bytes.size()));
        std::string error;
        ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
        ASSERT_TRUE(Font_Load(*g_Package.Find(Package_Tag("FONT")), g_Package.data, g_Package.size))
            << TestSupport_ConsoleText(m_log);
        m_font = Font_Get(0);
        ASSERT_NE(m_font, nullptr);
    }
    void TearDown() override
    {
        Font_Init();
        GR_TPE_ClearRegistry();
        TestSupport_ResetRunState();
    }
    std::vector<std::u16string> Split(const char* text, int wrap)
    {
        std::string copy = text;
        std::vector<std::u16string> lines;
        GR_Text_SplitLines(copy.data(), wrap, m_font, lines);
        return lines;
    }

    TErrStreamConsole m_log;
    pkgw::Bytes m_bytes;
    const CFontTQ* m_font = nullptr;
};

TEST_F(TextSplit, Table)
{
    using L = std::vector<std::u16string>;
    struct Case {
        const char* text;
        int wrap;
        L lines;
    };
    const Case cases[] = {
        {"", -1, {}},
        {"ab", -1, {u"ab"}},
        {"ab#cd", -1, {u"ab", u"cd"}},                 // "#" breaks
        {"ab\\#cd", -1, {u"ab#cd"}},                   // "\#" shows "#"
        {"a\r\nb", -1, {u"a", u"b"}},                  // CR LF is one break
        {"a\n\rb", -1, {u"a", u"b"}},                  // so is LF CR
        {"a\r\rb", -1, {u"a", u"", u"b"}},             // CR CR: an empty line between
        {"a\n\nb", -1, {u"a", u"", u"b"}},
        {"a\r\n\r\nb", -1, {u"a", u"", u"b"}},
        {"ab\n", -1, {u"ab"}},                         // a break at the end adds no line
        {"#", -1, {u""}},
        {"abc", 30, {u"abc"}},                         // reaches 30 without exceeding it
        {"abcd", 30, {u"abc", u"d"}},
        {"ab cd", 30, {u"ab", u"cd"}},                 // breaks at the space
        {"ab cdef", 50, {u"ab", u"cdef"}},
        {"abcdefgh", 50, {u"abcde", u"fgh"}},          // a word wider than 50 is cut where it stops fitting
        {"ab   cd", 30, {u"ab", u"cd"}},               // spaces before the break are trimmed
        {"  ab", 30, {u"  ab"}},                       // leading spaces are kept but not measured
        {"ab#cd ef", 30, {u"ab", u"cd", u"ef"}},
        // A character wider than the wrap width takes a line of its own and the
        // rest still follows (it used to end the splitting).
        {"W", 50, {u"W"}},
        {"abWcd", 50, {u"ab", u"W", u"cd"}},
        {"ab W cd", 50, {u"ab", u"W", u"cd"}},
        {"  W", 50, {u"  W"}},                         // its leading spaces stay as on any line
        {"W  cd", 50, {u"W", u" cd"}},                 // one space after it is the break
        {"WWW", 0, {u"W", u"W", u"W"}},
        {"a b", 0, {u"a", u"b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.wrap), c.lines) << c.text << " wrap " << c.wrap;
    std::vector<std::u16string> lines = {u"stale"};
    GR_Text_SplitLines(nullptr, -1, m_font, lines);
    EXPECT_TRUE(lines.empty());
}

TEST_F(TextSplit, WidthAndHeight)
{
    EXPECT_EQ(m_font->GetLineHeight(), 12);
    EXPECT_EQ(GR_Text_StringWidth(m_font, "ab#cde", -1), 30);
    EXPECT_EQ(GR_Text_StringWidth(m_font, "a b", -1), 25);
    EXPECT_EQ(GR_Text_StringWidth(m_font, "", -1), 0);
    EXPECT_EQ(GR_Text_StringWidth(m_font, "abcdefgh", 50), 50);
    EXPECT_EQ(GR_Text_StringWidth(m_font, "a\\#b", -1), 27);
    EXPECT_EQ(GR_Text_StringHeight(m_font, "a#b#c", -1, -1), 36);    // three line heights
    EXPECT_EQ(GR_Text_StringHeight(m_font, "a#b#c", 20, -1), 12 + 40);
    EXPECT_EQ(GR_Text_StringHeight(m_font, "a", 20, -1), 12);
    EXPECT_EQ(GR_Text_StringHeight(m_font, "", 20, -1), 0);
    EXPECT_EQ(GR_Text_StringHeight(nullptr, "a", 20, -1), 0);
}

} // namespace

namespace {

TEST(TextSettings, AlignmentsFontAndTheResetAfterAGame)
{
    TestSupport_ResetRunState();
    Runner_Connect();
    struct Case {
        int in, out;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{-1, 0}, Case{1000, 0}}) {
        GR_Text_SetHAlign(c.in);
        EXPECT_EQ(g_TextHAlign, c.out) << c.in;
        GR_Text_SetVAlign(c.in);
        EXPECT_EQ(g_TextVAlign, c.out) << c.in;
    }
    GR_Text_SetFont(0);                       // no fonts loaded: the default font
    EXPECT_EQ(g_TextFont, -1);
    GR_Text_SetHAlign(2);
    GR_Text_SetVAlign(1);
    g_DrawColour = 0x80123456u;
    g_DrawAlphaByte = 0x80;
    g_RunnerHooks.resetAfterGame.Run();
    EXPECT_EQ(g_TextFont, -1);
    EXPECT_EQ(g_TextHAlign, 0);
    EXPECT_EQ(g_TextVAlign, 0);
    EXPECT_EQ(g_DrawColour, 0xFF000000u);
    EXPECT_EQ(g_DrawAlphaByte, 255u);
    GR_Text_SetHAlign(1);
    TestSupport_ResetRunState();
    EXPECT_EQ(g_TextHAlign, 0);               // the run-state reset too
}

} // namespace
