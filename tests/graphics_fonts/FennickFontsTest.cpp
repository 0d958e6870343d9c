// Fennick's package: the font table holds its two fonts glyph for glyph as
// the independent reader decodes them (tests/data/graphics_fonts, made by
// make_fennick_fonts.py), and a text measures the sum of its shifts.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Texture.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(FennickFonts, TheTableHoldsTheGamesFonts)
{
    TestSupport_ResetRunState();
    TErrStreamConsole log;
    g_DebugConsole = &log;
    // The game package is a build product, not a checked-in file, so the test fails early with a
    // hint when it has not been built.
    const pkgw::Bytes bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    std::string error;
    // The walk fills g_Package.chunks, which Find searches, so it must come first. Font_Load is
    // then called directly, without the rest of the game loading.
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    const PackageChunk* font = g_Package.Find(Package_Tag("FONT"));
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(Font_Load(*font, g_Package.data, g_Package.size)) << TestSupport_ConsoleText(log);
    ASSERT_EQ(Font_Count(), 2);

    std::ifstream in(RUNNER_TEST_DATA "/graphics_fonts/fennick_fonts.txt");
    ASSERT_TRUE(in) << "missing fennick_fonts.txt";
    std::string line;
    int fonts = 0, glyphs = 0, widths = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        // The first word of a line says what it describes; a line of another kind is passed over.
        s >> kind;
        if (kind == "font") {
            int id = 0, count = 0;
            std::string name;
            s >> id >> name >> count;
            // Adds the reference line to every failure message in this block, which tells which
            // font or glyph was wrong.
            SCOPED_TRACE(line);
            EXPECT_EQ(Font_Find(name.c_str()), id);
            ASSERT_NE(Font_Get(id), nullptr);
            EXPECT_EQ(Font_Get(id)->GetGlyphCount(), count);
            EXPECT_EQ(count, 96);
            EXPECT_STREQ(Font_Get(id)->GetFaceName(), "Harvest");
            ++fonts;
        } else if (kind == "glyph") {
            int id, c, x, y, w, h, shift, offset, kern;
            // The order of these reads is the column order of the reference file, so both have to
            // change together.
            s >> id >> c >> x >> y >> w >> h >> shift >> offset >> kern;
            SCOPED_TRACE(line);
            ASSERT_NE(Font_Get(id), nullptr);
            const FontGlyph* g = Font_Get(id)->FindGlyph(uint32_t(c));
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->character, c);
            EXPECT_EQ(g->x, x);
            EXPECT_EQ(g->y, y);
            EXPECT_EQ(g->width, w);
            EXPECT_EQ(g->height, h);
            EXPECT_EQ(g->shift, shift);
            EXPECT_EQ(g->offset, offset);
            EXPECT_EQ(g->kerningCount, kern);
            ++glyphs;
        } else if (kind == "width") {
            int id, width;
            s >> id >> width;
            SCOPED_TRACE(line);
            ASSERT_NE(Font_Get(id), nullptr);
            // The same text is measured in each font and compared with the width worked out by the
            // independent reader.
            EXPECT_EQ(Font_Get(id)->GetTextWidth(u"Toll gemacht!"), width);
            ++widths;
        }
    }
    // Without these totals an empty or shortened reference file would pass, as the loop would
    // compare nothing. Two fonts of 96 glyphs make 192.
    EXPECT_EQ(fonts, 2);
    EXPECT_EQ(glyphs, 192);
    EXPECT_EQ(widths, 2);
    // The font table and the texture registry are global and are emptied for the tests that
    // follow.
    Font_Init();
    GR_TPE_ClearRegistry();
    TestSupport_ResetRunState();
}

} // namespace
