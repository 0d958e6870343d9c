// The colour builtins against the cases of tests/data/graphics/colours.txt
// (made by make_colours.py beside it), plus the colour and alpha state.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sprites_graphics/GraphicsFixture.h"
#include "graphics/GR_Primitives.h"
#include "sprites/Function_Graphics.h"

using namespace gfxbuiltins;

namespace {

using ColourBuiltins = GraphicsBuiltinsFixture;

// Runs the colour builtins by name and compares their results with stored or hand-picked values.
// CaseLines loads the rows, the first word of a row picks the branch, and Num turns the other
// words into arguments and expected results. Some rows also call the core function directly, past
// the argument converter. Script colours keep red in the low byte, while g_DrawColour keeps alpha
// on top and red in bits 16 to 23, which the state test relies on.
std::vector<std::string> CaseLines()
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/graphics/colours.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// strtod also accepts words such as nan and inf, which merge rows need for their non-finite
// amounts; a word that is no number gives 0.
double Num(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

TEST_F(ColourBuiltins, TableFromTheOracle)
{
    const std::vector<std::string> lines = CaseLines();
    // A file that cannot be opened yields no lines, and the final count check would then pass as 0
    // == 0, so the size is asserted first.
    ASSERT_GT(lines.size(), 13000u);
    int checked = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        std::vector<std::string> w;
        // The branches index w directly: an alpha row needs two words after its kind, the other
        // kinds four.
        for (std::string s; in >> s;) w.push_back(s);
        if (kind == "rgb") {
            for (const char* name : {"make_colour_rgb", "make_color_rgb", "make_colour", "make_color"})
                EXPECT_EQ(CallReal(name, {Num(w[0]), Num(w[1]), Num(w[2])}), Num(w[3])) << name << ": " << line;
            EXPECT_EQ(Graphics_MakeColourRGB(int32_t(Num(w[0])), int32_t(Num(w[1])), int32_t(Num(w[2]))), Num(w[3]));
        } else if (kind == "channels") {
            EXPECT_EQ(CallReal("colour_get_red", {Num(w[0])}), Num(w[1])) << line;
            EXPECT_EQ(CallReal("colour_get_green", {Num(w[0])}), Num(w[2])) << line;
            EXPECT_EQ(CallReal("colour_get_blue", {Num(w[0])}), Num(w[3])) << line;
            EXPECT_EQ(CallReal("color_get_blue", {Num(w[0])}), Num(w[3])) << line;
        } else if (kind == "merge") {
            // The converter reads a non-finite amount as 0: the first colour.
            const double builtin = std::isfinite(Num(w[2])) ? Num(w[3]) : double(int(Num(w[0])) & 0xFFFFFF);
            // For a non-finite amount the first colour is cut to 24 bits, so -1 would be expected
            // as 0xFFFFFF.
            EXPECT_EQ(CallReal("merge_colour", {Num(w[0]), Num(w[1]), Num(w[2])}), builtin) << line;
            EXPECT_EQ(CallReal("merge_color", {Num(w[0]), Num(w[1]), Num(w[2])}), builtin) << line;
            // The core straight, where a non-finite amount reaches the arithmetic.
            EXPECT_EQ(Graphics_MergeColour(int32_t(Num(w[0])), int32_t(Num(w[1])), float(Num(w[2]))), Num(w[3]))
                << line;
        } else if (kind == "hsv") {
            EXPECT_EQ(CallReal("make_colour_hsv", {Num(w[0]), Num(w[1]), Num(w[2])}), Num(w[3])) << line;
        } else if (kind == "gethsv") {
            EXPECT_EQ(CallReal("colour_get_hue", {Num(w[0])}), Num(w[1])) << line;
            EXPECT_EQ(CallReal("colour_get_saturation", {Num(w[0])}), Num(w[2])) << line;
            EXPECT_EQ(CallReal("color_get_value", {Num(w[0])}), Num(w[3])) << line;
        } else if (kind == "alpha") {
            CallReal("draw_set_alpha", {Num(w[0])});
            EXPECT_EQ(CallReal("draw_get_alpha"), Num(w[1])) << line;
        } else {
            ADD_FAILURE() << "unknown case " << line;
        }
        ++checked;
        if (HasFailure()) break;   // one wrong row is enough to read
    }
    // After an early break this normally fails as well, and checked then tells which non-empty row
    // was the bad one.
    EXPECT_EQ(checked, int(lines.size()));
}

TEST_F(ColourBuiltins, NamedResults)
{
    struct Case { const char* name; std::vector<Arg> args; double expect; };
    // Channels are not clamped: red 256 spills into green and stays 256. Merging by 0.5 gives
    // 127.5, rounded to 0x80; by 2 it gives 510 = 0x1FE, of which the low byte 0xFE remains. Hue
    // runs over 255 steps, so 85 is a third of the circle, pure green.
    const Case kCases[] = {
        {"make_colour_rgb", {256, 0, 0}, 256},
        {"make_colour_rgb", {-1, 0, 0}, -1},
        {"colour_get_green", {4235519}, 160},        // c_orange
        {"colour_get_red", {-1}, -1},
        {"merge_colour", {0, 16777215, 0.5}, 0x808080},
        {"merge_colour", {0, 16777215, 2}, 0xFEFEFE},
        {"make_colour_hsv", {0, 255, 255}, 255},
        {"make_colour_hsv", {256, 255, 255}, 255},
        {"make_colour_hsv", {85, 255, 255}, 65280},
        {"make_colour_hsv", {17, 0, 128}, 0x808080},
        {"colour_get_hue", {16711680}, 170},         // c_blue
        {"colour_get_value", {8421504}, 128},        // c_gray
        {"colour_get_saturation", {8421504}, 0},
    };
    for (const Case& c : kCases) EXPECT_EQ(CallReal(c.name, c.args), c.expect) << c.name;
}

TEST_F(ColourBuiltins, DrawColourAndAlphaState)
{
    CallBuiltin("draw_set_colour", {double(0x7F123456)});
    EXPECT_EQ(CallReal("draw_get_colour"), 0x123456);   // only the low 24 bits
    EXPECT_EQ(CallReal("draw_get_color"), 0x123456);
    CallBuiltin("draw_set_color", {255});
    // Script colour 255 is red, which moves to bits 16 to 23 here; the top byte is the alpha,
    // still full at this point.
    EXPECT_EQ(g_DrawColour, 0xFFFF0000u);
    struct Case { double set; double get; uint32_t byte; };
    // The alpha is limited to 0..1, with NAN read as 0, and kept as a byte: 0.5 x 255 = 127.5 is
    // cut to 127, so the getter returns 127/255 rather than 0.5.
    const Case kCases[] = {
        {0.5, double(127.0f / 255.0f), 127}, {7, 1, 255}, {-1, 0, 0}, {NAN, 0, 0}, {1, 1, 255},
    };
    for (const Case& c : kCases) {
        CallBuiltin("draw_set_alpha", {c.set});
        EXPECT_EQ(CallReal("draw_get_alpha"), c.get) << c.set;
        EXPECT_EQ(g_DrawAlphaByte, c.byte) << c.set;
        EXPECT_EQ(g_DrawColour >> 24, c.byte) << c.set;
        EXPECT_EQ(g_DrawColour & 0xFFFFFF, 0xFF0000u) << "the colour stays";
    }
}

}  // namespace
