// A shader whose macros double thirty times fails to compile with the
// preprocessor's bound as its error, on the console and through
// shader_is_compiled, and the game goes on: the shaders after it compile and
// draw as usual.
#include "ShaderFixture.h"

#include <string>

namespace {
using shadertest::ShaderFixture;

constexpr const char* kPlainVS = R"(
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; };
VSOut main(float4 pos : POSITION, float4 col : COLOR0) { VSOut o; o.pos = pos; o.col = col; return o; }
)";

std::string DoublingPS()
{
    std::string text = "#define X0 1\n";
    for (int i = 1; i <= 30; ++i)
        text += "#define X" + std::to_string(i) + " (X" + std::to_string(i - 1) + "+X" + std::to_string(i - 1) + ")\n";
    return text + "#if X30 > 0\n#endif\nfloat4 main(float4 col : COLOR0) : COLOR0 { return col; }\n";
}

constexpr const char* kMacroPS = R"(
#define HALF 0.5
#define TINT(c, k) ((c) * (k))
#if defined(HALF) && 2 * 3 == 6
float4 main(float4 col : COLOR0) : COLOR0 { return TINT(col, HALF); }
#else
#error the condition is true
#endif
)";

}  // namespace

TEST_F(ShaderFixture, DoublingMacrosFailTheirShaderAndTheGameGoesOn)
{
    const std::string doubling = DoublingPS();
    ASSERT_TRUE(Load({Record("sh_doubling", kPlainVS, doubling.c_str()), Record("sh_macros", kPlainVS, kMacroPS)}));
    CShader* s = Shader_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->program, nullptr);
    ASSERT_NE(s->errorText, nullptr);
    EXPECT_EQ(s->errorStage, 1);
    const std::string bound =
        "shader preprocessor: line 32: macro expansion makes more than 1000000 tokens (the bound for one shader program)";
    EXPECT_NE(std::string(s->errorText).find(bound), std::string::npos) << s->errorText;
    EXPECT_NE(Debug().find("Error in fragment shader \"sh_doubling\"\n\n " + bound), std::string::npos) << Debug();
    EXPECT_EQ(Call("shader_is_compiled", {0}), 0);
    // The shader with ordinary macros compiles and binds.
    EXPECT_EQ(Call("shader_is_compiled", {1}), 1);
    Call("shader_set", {1});
    ASSERT_NE(Shader_Get(1)->program, nullptr);
    EXPECT_EQ(dev->m_pixelShader, Shader_Get(1)->program->pixelShader);
    Call("shader_reset", {});
}
