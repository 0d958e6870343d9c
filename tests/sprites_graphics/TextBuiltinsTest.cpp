// The text builtins in the built-in default font on the recording device:
// the text a value draws as, measures, and the settings' fall-backs.
#include "sprites_graphics/GraphicsFixture.h"
#include "graphics/GR_Text.h"
#include "sprites/Function_Graphics.h"

using namespace gfxbuiltins;
using batchtest::Draw;

namespace {

// Checks text builtins by comparison, so no glyph position or pixel size is written into the
// tests. A drawing builtin is called once with a number and once with the string expected for it,
// and the vertex bytes collected by Drawn must match. Measuring tests relate one size to another,
// and the last test reads the alignment and font globals directly.
struct TextBuiltins : GraphicsBuiltinsFixture {
    void SetUp() override
    {
        GraphicsBuiltinsFixture::SetUp();
        GR_Texture_Init();   // the built-in images, the default font's among them
    }
    // The bytes of every vertex drawn since the last call.
    std::vector<uint8_t> Drawn()
    {
        GraphicsFlush();
        std::vector<uint8_t> bytes;
        // Bytes are joined across draws, so how the vertices are split into draws does not affect
        // the comparison.
        for (const Draw& d : dev->draws) bytes.insert(bytes.end(), d.bytes.begin(), d.bytes.end());
        // Without this, the second of two calls would return the first call's vertices as well.
        dev->draws.clear();
        return bytes;
    }
};

TEST(GraphicsValueToText, RealsStringsAndOthers)
{
    struct Case { RValue value; const char* text; };
    RValue s = RValue_MakeUndefined();
    RValue_SetString(s, "Toll gemacht!");
    // A fraction is given two decimals (-0.5 becomes "-0.50"), a whole number none, even at 1e15,
    // which is beyond 32 bits.
    const Case kCases[] = {
        {RValue_MakeReal(3.14159), "3.14"}, {RValue_MakeReal(42), "42"}, {RValue_MakeReal(-0.5), "-0.50"},
        {RValue_MakeReal(1e15), "1000000000000000"}, {s, "Toll gemacht!"},
    };
    for (const Case& c : kCases) EXPECT_EQ(Graphics_ValueToText(c.value), c.text);
    RValue_Release(s);
}

TEST_F(TextBuiltins, AValueDrawsAsItsText)
{
    struct Case { const char* name; std::vector<Arg> value, text; };
    const Case kCases[] = {
        {"draw_text", {10, 10, 3.14159}, {10, 10, "3.14"}},
        {"draw_text", {10, 10, 42}, {10, 10, "42"}},
        {"draw_text_ext", {5, 5, 1.5, -1, -1}, {5, 5, "1.50", -1, -1}},
        {"draw_text_transformed", {5, 5, 7, 2, 2, 30}, {5, 5, "7", 2, 2, 30}},
        {"draw_text_colour", {5, 5, 0.25, 255, 255, 65280, 65280, 0.5}, {5, 5, "0.25", 255, 255, 65280, 65280, 0.5}},
        {"draw_text_ext_transformed_colour", {1, 2, 12, 3, 100, 1, 2, 45, 1, 2, 3, 4, 1},
         {1, 2, "12", 3, 100, 1, 2, 45, 1, 2, 3, 4, 1}},
    };
    for (const Case& c : kCases) {
        CallBuiltin(c.name, c.value);
        const std::vector<uint8_t> fromValue = Drawn();
        CallBuiltin(c.name, c.text);
        const std::vector<uint8_t> fromText = Drawn();
        // Two empty results would compare equal, so the text must have drawn something.
        EXPECT_FALSE(fromText.empty()) << c.name;
        EXPECT_EQ(fromValue, fromText) << c.name;
    }
}

TEST_F(TextBuiltins, MeasuresInTheCurrentFont)
{
    CallBuiltin("draw_set_font", {-5});
    EXPECT_EQ(g_TextFont, -1);
    const double one = CallReal("string_height", {"A"});
    EXPECT_GT(one, 0);
    EXPECT_EQ(CallReal("string_height", {"A#B"}), 2 * one);
    // The string here is A\#B: the backslash keeps # as a character, so it stays one line.
    EXPECT_EQ(CallReal("string_height", {"A\\#B"}), one);
    EXPECT_GT(CallReal("string_width", {"A\\#B"}), CallReal("string_width", {"A#B"}));
    // The width is that of the widest line, here AB.
    EXPECT_EQ(CallReal("string_width", {"AB#A"}), CallReal("string_width", {"AB"}));
    // The separation replaces the step between lines, and the last line adds its own height.
    EXPECT_EQ(CallReal("string_height_ext", {"A#B", 30, -1}), one + 30);
    const double wrapped = CallReal("string_width_ext", {"AAAA AAAA AAAA", 0, 40});
    // Separation is vertical, so it must leave the wrapped width alone.
    for (double sep : {-1.0, 0.0, 7.0, 100.0})
        EXPECT_EQ(CallReal("string_width_ext", {"AAAA AAAA AAAA", sep, 40}), wrapped) << sep;
    EXPECT_EQ(CallReal("string_width_ext", {"AAAA AAAA AAAA", 3, -1}), CallReal("string_width", {"AAAA AAAA AAAA"}));
    EXPECT_EQ(CallReal("string_width", {""}), 0);
    EXPECT_EQ(CallReal("string_height", {""}), 0);
}

TEST_F(TextBuiltins, AlignmentsFallBackToLeftAndTop)
{
    struct Case { const char* name; double set; const int* field; int expect; };
    // Setting halign to 1 first means the following -1 must really change it back to 0.
    const Case kCases[] = {
        {"draw_set_valign", 7, &g_TextVAlign, 0}, {"draw_set_valign", 2, &g_TextVAlign, 2},
        {"draw_set_halign", 1, &g_TextHAlign, 1}, {"draw_set_halign", -1, &g_TextHAlign, 0},
    };
    for (const Case& c : kCases) {
        CallBuiltin(c.name, {c.set});
        EXPECT_EQ(*c.field, c.expect) << c.name << " " << c.set;
    }
    Compiled_DrawSetFont(12345);
    EXPECT_EQ(g_TextFont, -1);
}

}  // namespace
