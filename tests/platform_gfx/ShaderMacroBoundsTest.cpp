// The preprocessor's bounds: macros that grow without end fail with the
// bound they passed, before the compiler sees them; ordinary macros, and
// floods in groups that are not taken, pass.
#include <gtest/gtest.h>

#include "platform/gfx/gl/GLShaderMacros.h"
#include "platform/gfx/gl/GLShaderTranslator.h"

#include <string>

namespace {

// Thirty macros, each using the one before twice: 2^30 terms.
std::string Doubling()
{
    // Builds 31 short lines, X0 to X30, each ending in a newline. Defining them costs next to
    // nothing; only a use of X30 sets off the growth. Tests that expect a line number count on
    // these 31 lines.
    std::string text = "#define X0 1\n";
    for (int i = 1; i <= 30; ++i)
        text += "#define X" + std::to_string(i) + " (X" + std::to_string(i - 1) + "+X" + std::to_string(i - 1) + ")\n";
    return text;
}

// Wraps inner in depth calls of name, so Nested("F", 2, "1") gives F(F(1)). An empty name gives
// bare parentheses. The depth must not be negative, as the cast to size_t would turn it into a
// huge count.
std::string Nested(const char* name, int depth, const char* inner)
{
    std::string s;
    for (int i = 0; i < depth; ++i) s += std::string(name) + "(";
    s += inner;
    s += std::string(size_t(depth), ')');
    return s;
}

// The default bound appears in this text, so a change of that bound has to be made here as well.
const char* const kTokens = "macro expansion makes more than 1000000 tokens (the bound for one shader program)";

}  // namespace

TEST(ShaderMacroBounds, EveryWayOfGrowingStopsAtItsBound)
{
    struct Case {
        const char* what;
        std::string text;
        const char* error;   // null: within the bounds
    };
    const std::string d = Doubling();
    // The growing cases reach the bounds by different routes. G in the function-like case makes
    // four copies of its argument, H 16, I 256 and J 65,536, so three nested J's ask for 2^48. The
    // pasting case E32 doubles the length of a single token 32 times, which the token count would
    // hardly notice, so the character bound stops it. Among the passing ones, X3 is a sum of eight
    // ones, so the #elif is taken and both groups with X30 are skipped.
    const Case cases[] = {
        {"an #if condition of 2^30 terms", d + "#if X30 > 0\n#endif\nfloat4 main() : COLOR0 { return 1; }\n",
         kTokens},
        {"2^30 terms in a plain line", d + "float4 main() : COLOR0 { return X30; }\n", kTokens},
        {"nested function-like macros",
         "#define F(x, y) x y x y\n#define G(x) F(x, x)\n#define H(x) G(G(x))\n#define I(x) H(H(x))\n"
         "#define J(x) I(I(x))\nfloat q = J(J(J(z)));\n",
         kTokens},
        {"a variadic macro that doubles its arguments",
         "#define F(...) __VA_ARGS__ __VA_ARGS__\n#define G(x) F(x, x)\nfloat q = " + Nested("G", 20, "a") + ";\n",
         kTokens},
        {"a macro made by pasting names", d + "#define CAT(a, b) a##b\nfloat q = CAT(X, 30);\n", kTokens},
        {"a token that pasting doubles at each level",
         "#define D(x) x##x\n#define E(x) D(x)\n#define E2(x) E(E(x))\n#define E4(x) E2(E2(x))\n"
         "#define E8(x) E4(E4(x))\n#define E16(x) E8(E8(x))\n#define E32(x) E16(E16(x))\nfloat E32(ab);\n",
         "macro expansion makes more than 16777216 characters (the bound for one shader program)"},
        {"arguments nested 300 deep", "#define F(x) x\nfloat a = " + Nested("F", 300, "1") + ";\n",
         "macro arguments nest more than 256 deep (the bound for one shader program)"},
        {"a chain of 300 macros",
         [] {
             // Each macro yields a single token, so 300 of them stay far below the token bound;
             // only the depth of 256 stops the chain.
             std::string s = "#define M0 1\n";
             for (int i = 1; i <= 300; ++i) s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
             return s + "float a = M300;\n";
         }(),
         "macros expand inside one another more than 256 deep (the bound for one shader program)"},
        {"an #if condition nested 300 deep", "#if " + Nested("", 300, "1") + "\n#endif\n",
         "an #if condition nests more than 256 deep (the bound for one shader program)"},
        {"a flood spread over a call's lines", d + "float q = X29\n+\nX29;\n", kTokens},
        // Within the bounds.
        {"ordinary macros",
         "#define SCALE 2.0\n#define MUL(a, b) ((a) * (b))\n#define STR(x) #x\n#define CAT(a, b) a##b\n"
         "float4 CAT(u_, tint);\nfloat4 main(float4 c : COLOR0) : COLOR0 { return MUL(c, SCALE) * u_tint; }\n",
         nullptr},
        {"a flood in a group not taken", d + "#if 0\nfloat q = X30;\n#elif defined(X0) && X3 == 8\nfloat q = X3;\n"
                                             "#else\nfloat q = X30;\n#endif\n",
         nullptr},
        {"a flood behind #ifdef of a name not defined", d + "#ifdef NOPE\nfloat q = X30;\n#endif\n", nullptr},
        {"a flood undefined before use", d + "#undef X30\nfloat q = X30;\n", nullptr},
        {"a flood in a comment", d + "// X30\n/* X30\n X30 */\nfloat q = 1;\n", nullptr},
        {"self-reference stops", "#define A A B\n#define B A\nA B A\n#define f(a) a*g\n#define g(a) f(a)\nf(2)(9)\n",
         nullptr},
        {"1,000 tokens exactly ten times", [] {
             // Each T1000 costs 1,110 tokens with the steps in between, so ten uses make 11,100,
             // well within the default bound.
             std::string s = "#define T10 a a a a a a a a a a\n#define T100 T10 T10 T10 T10 T10 T10 T10 T10 T10 T10\n"
                             "#define T1000 T100 T100 T100 T100 T100 T100 T100 T100 T100 T100\n";
             for (int i = 0; i < 10; ++i) s += "T1000\n";
             return s;
         }(),
         nullptr},
    };
    for (const Case& c : cases) {
        std::string errors;
        const bool ok = GL_CheckShaderMacros(c.text, errors);
        EXPECT_EQ(ok, c.error == nullptr) << c.what << ": " << errors;
        // Searched for within the message, since the text also names a line. A program that passes
        // must leave errors empty.
        if (c.error) EXPECT_NE(errors.find(c.error), std::string::npos) << c.what << ": " << errors;
        else EXPECT_EQ(errors, "") << c.what;
    }
}

TEST(ShaderMacroBounds, TheLineOfTheExpansionIsNamed)
{
    std::string errors;
    EXPECT_FALSE(GL_CheckShaderMacros(Doubling() + "\nfloat a;\n#if X30\n#endif\n", errors));
    EXPECT_EQ(errors.rfind("line 34: ", 0), 0u) << errors;
}

TEST(ShaderMacroBounds, TheBudgetCountsEveryTokenMade)
{
    // 10 x 10 x 10 tokens from one use: within 1,110 (the three levels), not within 1,000.
    const std::string text = "#define T10 a a a a a a a a a a\n#define T100 T10 T10 T10 T10 T10 T10 T10 T10 T10 T10\n"
                             "#define T1000 T100 T100 T100 T100 T100 T100 T100 T100 T100 T100\nT1000\n";
    std::string errors;
    // The third argument replaces the default bound, and reaching it exactly is allowed: 10 + 100
    // + 1,000 tokens pass at 1110 and fail at 1109.
    EXPECT_TRUE(GL_CheckShaderMacros(text, errors, 1110)) << errors;
    EXPECT_FALSE(GL_CheckShaderMacros(text, errors, 1109));
}

TEST(ShaderMacroBounds, TheTranslatorFailsTheDoublingShaderWithTheBoundAndGoesOn)
{
    GL_StartTranslationBudget();
    // Compared with a starting value and not with 0, because other tests in the same process may
    // have started children already.
    const uint64_t before = GL_TranslatorChildrenStarted();
    const std::string text = Doubling() + "#if X30 > 0\n#endif\nfloat4 main() : COLOR0 { return 1; }\n";
    GLTranslatedShader out;
    std::string errors;
    EXPECT_FALSE(GL_TranslateHlsl(GfxShaderStage::Pixel, text, out, errors));
    EXPECT_EQ(errors, std::string("shader preprocessor: line 32: ") + kTokens);
    // Among programs translated ahead it costs no child either.
    GL_TranslateHlslAhead({{GfxShaderStage::Pixel, text}});
    EXPECT_FALSE(GL_TranslateHlsl(GfxShaderStage::Pixel, text, out, errors));
    // Checked before the ordinary shader below is translated, as that one may start a child of its
    // own.
    EXPECT_EQ(GL_TranslatorChildrenStarted(), before);
    // A shader with ordinary macros still compiles.
    EXPECT_TRUE(GL_TranslateHlsl(GfxShaderStage::Pixel,
                                 "#define HALF 0.5\n#define TINT(c) ((c) * HALF)\n"
                                 "float4 main(float4 c : COLOR0) : COLOR0 { return TINT(c); }\n",
                                 out, errors))
        << errors;
    GL_ForgetTranslationsAhead();
}
