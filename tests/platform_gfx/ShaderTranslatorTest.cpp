// HLSL programs turned into GLSL with a register table.
#include <gtest/gtest.h>

#include "platform/gfx/gl/GLShaderTranslator.h"
#include "runtime/Torvane.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// The declaration order here fixes the numbers checked for the register table. gm_Matrices holds 5
// matrices of 4 registers each, so it fills registers 0 to 19, and offset, declared after it,
// lands on register 20. A uniform put before either one would shift those numbers.
const char* kVertex = R"(
struct VS_INPUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VS_OUTPUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4x4 gm_Matrices[5];
float2 offset;
VS_OUTPUT main(VS_INPUT IN)
{
    VS_OUTPUT o;
    o.pos = mul(float4(IN.pos.xyz + float3(offset, 0), 1), gm_Matrices[4]);
    o.col = IN.col;
    o.uv = IN.uv;
    return o;
}
)";

// The samplers name their registers themselves and leave out s1, so a translator that merely
// counted samplers would give detail 1 instead of 2. The two plain constants name none and are
// numbered in the order they are declared: tint gets 0 and amount gets 1.
const char* kPixel = R"(
sampler2D gm_BaseTexture : register(s0);
sampler2D detail : register(s2);
float4 tint;
float amount;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(gm_BaseTexture, uv) * col * tint + tex2D(detail, uv) * amount;
}
)";

// This text makes glslang's HLSL front end crash.
const char* kCrashing = "sampler2D gm_BaseTexture : register(s0);\n"
                        "sampler2D detail : register(s2);\n"
                        "float4 tint;\nfloat amount;\n"
                        "float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0)pler2D detail : register(s2); : COLOR0\n"
                        "{\n    return tex2D(gm_BaseTexture, uv) * col * tint + tex2D(detail, uv) * amount;\n}\n";

// Gives the first constant whose name matches, or null when there is none. The pointer leads into
// the shader's own constants vector, so it is good only while that shader lives and is not
// translated into again.
const GfxShaderConstant* Find(const GLTranslatedShader& s, const char* name)
{
    for (const GfxShaderConstant& c : s.constants)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

TEST(ShaderTranslator, VertexProgramGetsRegistersAndSemanticInputs)
{
    GLTranslatedShader out;
    std::string errors;
    // A failed translation must end the test here, since the lines below read the register table
    // and the GLSL that this call fills in.
    ASSERT_TRUE(GL_TranslateHlsl(GfxShaderStage::Vertex, kVertex, out, errors)) << errors;
    const GfxShaderConstant* m = Find(out, "gm_Matrices");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->registerSet, GfxRegisterSet::Float4);
    EXPECT_EQ(m->registerIndex, 0u);
    // 5 elements times 4 registers make 20. registerCount counts whole float4 registers, while
    // elements counts array entries, so the two differ for a matrix array.
    EXPECT_EQ(m->registerCount, 20u);
    EXPECT_EQ(m->elements, 5u);
    EXPECT_EQ(m->rows, 4u);
    EXPECT_EQ(m->columns, 4u);
    const GfxShaderConstant* o = Find(out, "offset");
    ASSERT_NE(o, nullptr);
    // The first register after the matrices' 0 to 19. The float2 still takes up one whole register
    // although it fills only two of its four components.
    EXPECT_EQ(o->registerIndex, 20u);
    EXPECT_EQ(o->registerCount, 1u);
    // The program has three inputs, so locations handed out by counting from 0 would stop at 2.
    // Finding location 4 shows that an input's place does not follow from its position in the
    // struct.
    EXPECT_NE(out.glsl.find("layout(location = 4) in"), std::string::npos) << out.glsl;
    EXPECT_NE(out.glsl.find("gfx_v_TEXCOORD0"), std::string::npos) << out.glsl;
    EXPECT_NE(out.glsl.find("void gfx_main()"), std::string::npos);
}

TEST(ShaderTranslator, PixelProgramKeepsSamplerRegisters)
{
    GLTranslatedShader out;
    std::string errors;
    ASSERT_TRUE(GL_TranslateHlsl(GfxShaderStage::Pixel, kPixel, out, errors)) << errors;
    const GfxShaderConstant* base = Find(out, "gm_BaseTexture");
    const GfxShaderConstant* detail = Find(out, "detail");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(base->registerSet, GfxRegisterSet::Sampler);
    // Sampler registers and float registers are numbered apart from each other: gm_BaseTexture and
    // tint both sit at index 0, and registerSet tells them apart.
    EXPECT_EQ(base->registerIndex, 0u);
    EXPECT_EQ(detail->registerIndex, 2u);
    ASSERT_NE(Find(out, "tint"), nullptr);
    EXPECT_EQ(Find(out, "tint")->registerIndex, 0u);
    EXPECT_EQ(Find(out, "amount")->registerIndex, 1u);
    // The name is the prefix gfx_v_ followed by the HLSL semantic, the same pattern the vertex
    // program shows for TEXCOORD0.
    EXPECT_NE(out.glsl.find("gfx_v_COLOR0"), std::string::npos) << out.glsl;
}

TEST(ShaderTranslator, ErrorsComeBackAsText)
{
    struct Case { GfxShaderStage stage; const char* source; };
    // Three ways to be refused: an undeclared name in otherwise sound code, text that is no HLSL
    // at all, and a well-formed program with two constant buffers.
    const Case cases[] = {
        {GfxShaderStage::Pixel, "float4 main() : COLOR0 { return undefinedThing; }"},
        {GfxShaderStage::Vertex, "this is not a program"},
        {GfxShaderStage::Pixel, "cbuffer A { float4 x; }; cbuffer B { float4 y; };\n"
                                "float4 main() : COLOR0 { return x + y; }"},
    };
    // Each turn has its own result and error string, so a message left by one case cannot satisfy
    // the check of the next.
    for (const Case& c : cases) {
        GLTranslatedShader out;
        std::string errors;
        EXPECT_FALSE(GL_TranslateHlsl(c.stage, c.source, out, errors)) << c.source;
        EXPECT_FALSE(errors.empty()) << c.source;
    }
}

TEST(ShaderTranslator, AProgramThatCrashesTheCompilerOnlyFails)
{
    // This text makes glslang's HLSL front end crash; the game must go on.
    const char* crashing = "sampler2D gm_BaseTexture : register(s0);\n"
                           "sampler2D detail : register(s2);\n"
                           "float4 tint;\nfloat amount;\n"
                           "float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0)pler2D detail : register(s2); : COLOR0\n"
                           "{\n    return tex2D(gm_BaseTexture, uv) * col * tint + tex2D(detail, uv) * amount;\n}\n";
    GLTranslatedShader out;
    std::string errors;
    // Reaching the next line at all is half of the check: a crash inside this process would end
    // the whole test run instead of returning false.
    EXPECT_FALSE(GL_TranslateHlsl(GfxShaderStage::Pixel, crashing, out, errors));
    EXPECT_FALSE(errors.empty());
    // And the next program compiles as usual.
    EXPECT_TRUE(GL_TranslateHlsl(GfxShaderStage::Pixel, "float4 main() : COLOR0 { return 1; }", out, errors)) << errors;
}

TEST(ShaderTranslator, TranslationsMadeAheadEqualThoseMadeOneByOne)
{
    // Children translate several programs each; a text that crashes the
    // compiler costs only itself: the programs of its child that it kept
    // from an answer are translated on their own when asked for.
    const std::string crashing = "sampler2D gm_BaseTexture : register(s0);\n"
                                 "sampler2D detail : register(s2);\n"
                                 "float4 tint;\nfloat amount;\n"
                                 "float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0)pler2D detail : register(s2); : COLOR0\n"
                                 "{\n    return tex2D(gm_BaseTexture, uv) * col * tint + tex2D(detail, uv) * amount;\n}\n";
    std::vector<std::pair<GfxShaderStage, std::string>> programs;
    // Even numbers give vertex programs and odd ones pixel programs, except 17, which crashes the
    // compiler, and 23, which has an ordinary compile error. The number added as a closing comment
    // makes each text different without changing what it computes, so k = 4 is the vertex program
    // with "// 4" after it. That leaves 38 programs that must succeed.
    for (int k = 0; k < 40; ++k) {
        if (k == 17) programs.push_back({GfxShaderStage::Pixel, crashing});
        else if (k == 23) programs.push_back({GfxShaderStage::Pixel, "float4 main() : COLOR0 { return nothing; }"});
        else if (k % 2) programs.push_back({GfxShaderStage::Pixel, std::string(kPixel) + "// " + std::to_string(k)});
        else programs.push_back({GfxShaderStage::Vertex, std::string(kVertex) + "// " + std::to_string(k)});
    }
    // This has to come before the loop that asks for each program, as that loop is meant to
    // collect answers prepared here.
    GL_TranslateHlslAhead(programs);
    std::vector<GLTranslatedShader> ahead(programs.size());
    std::vector<std::string> aheadErrors(programs.size());
    std::vector<bool> aheadOk(programs.size());
    for (size_t i = 0; i < programs.size(); ++i)
        aheadOk[i] = GL_TranslateHlsl(programs[i].first, programs[i].second, ahead[i], aheadErrors[i]);
    // Dropping the prepared answers before the second round matters: otherwise that round could be
    // handed the same stored results, and the comparison would prove nothing.
    GL_ForgetTranslationsAhead();
    for (size_t i = 0; i < programs.size(); ++i) {
        GLTranslatedShader alone;
        std::string errors;
        const bool ok = GL_TranslateHlsl(programs[i].first, programs[i].second, alone, errors);
        EXPECT_EQ(aheadOk[i], ok) << i;
        // Two rounds that fail alike would pass the check before this one, so the expected outcome
        // is also pinned by index: only 17 and 23 may fail.
        EXPECT_EQ(aheadOk[i], i != 17 && i != 23) << i;
        EXPECT_EQ(ahead[i].glsl, alone.glsl) << i;
        // Only the presence of a message is compared, not its wording.
        EXPECT_EQ(aheadErrors[i].empty(), errors.empty()) << i;
        // The inner loop walks the lone result's constants and uses the same index on the prepared
        // one, so unequal sizes must stop the test before it reads past the end.
        ASSERT_EQ(ahead[i].constants.size(), alone.constants.size()) << i;
        for (size_t c = 0; c < alone.constants.size(); ++c) {
            EXPECT_EQ(ahead[i].constants[c].name, alone.constants[c].name) << i;
            EXPECT_EQ(ahead[i].constants[c].registerIndex, alone.constants[c].registerIndex) << i;
        }
        EXPECT_EQ(ahead[i].uniforms.size(), alone.uniforms.size()) << i;
        EXPECT_EQ(ahead[i].samplers.size(), alone.samplers.size()) << i;
    }
}

namespace {

// Thirty macros, each twice the one before: used in an expression the
// compiler expands 2^30 terms; in an #if its preprocessor only counts, for
// minutes.
std::string DoublingMacros()
{
    // Each macro names the one before it twice: X1 becomes (X0+X0), two ones, X2 four and X3
    // eight. The text stays at 31 short lines while X30 stands for 1,073,741,824 ones.
    std::string text = "#define X0 1\n";
    for (int i = 1; i <= 30; ++i)
        text += "#define X" + std::to_string(i) + " (X" + std::to_string(i - 1) + "+X" + std::to_string(i - 1) + ")\n";
    return text;
}

// Limits made small for a test, put back afterwards, with a fresh budget.
class TranslatorLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = GL_TranslatorLimits();
        GL_StartTranslationBudget();
    }
    // GoogleTest runs this even when an ASSERT leaves the test body early, so small limits do not
    // leak into later tests.
    void TearDown() override
    {
        GL_SetTranslatorLimits(m_saved);
        GL_StartTranslationBudget();
    }
    // The limits as they stood before the test body. A body may also put them back itself halfway
    // through, as the budget test does.
    GLTranslatorLimits m_saved;
};

}  // namespace

TEST_F(TranslatorLimits, ATextThatFloodsOrHangsTheCompilerFailsOnceAndIsNotTriedAgain)
{
    struct Case {
        const char* what;
        std::string text;
        uint64_t memoryBytes;
        int cpuSeconds;
        const char* error;
    };
    const std::string macros = DoublingMacros();
    // Each row makes one limit tight and the other wide, so it is clear which one ended the child:
    // 128 MB with 600 s, then 4096 MB with 1 s. The cast to uint64_t is needed because 4096
    // shifted left by 20 is 2^32, more than a 32-bit int can hold.
    const Case cases[] = {
        {"memory", macros + "float4 main() : COLOR0 { return X30; }", uint64_t(128) << 20, 600,
         "the shader compiler ran out of memory with this program (limit 128 MB)"},
        {"cpu", macros + "#if X30 > 0\n#endif\nfloat4 main() : COLOR0 { return 1; }", uint64_t(4096) << 20, 1,
         "the shader compiler took too long with this program (limit 1 s)"},
    };
    for (const Case& c : cases) {
        // Starting from the limits in force keeps the value of fields that the lines below do not
        // set.
        GLTranslatorLimits limits = GL_TranslatorLimits();
        limits.memoryBytes = c.memoryBytes;
        limits.cpuSecondsPerText = c.cpuSeconds;
        limits.wallSecondsPerChild = 600;   // the child's own limit ends it
        limits.budgetSeconds = 600;
        limits.expandedTokens = 0;   // the flood reaches the child
        GL_SetTranslatorLimits(limits);
        // Started anew for each row, so that the time spent on the memory case is not charged to
        // the cpu case.
        GL_StartTranslationBudget();
        GLTranslatedShader out;
        std::string errors;
        // The count runs on through the whole process and earlier tests add to it, so only the
        // difference from this point says anything.
        const uint64_t before = GL_TranslatorChildrenStarted();
        EXPECT_FALSE(GL_TranslateHlsl(GfxShaderStage::Pixel, c.text, out, errors)) << c.what;
        EXPECT_EQ(errors, c.error) << c.what;
        // Exactly one child: the text went to a compiler once and was not sent to a second one
        // after the first gave up.
        EXPECT_EQ(GL_TranslatorChildrenStarted(), before + 1) << c.what;
        // Asked again (alone, or among others translated ahead): the same
        // error, and no child tries it.
        errors.clear();
        EXPECT_FALSE(GL_TranslateHlsl(GfxShaderStage::Pixel, c.text, out, errors)) << c.what;
        EXPECT_EQ(errors, c.error) << c.what;
        EXPECT_EQ(GL_TranslatorChildrenStarted(), before + 1) << c.what;
        // The next program compiles as usual.
        EXPECT_TRUE(GL_TranslateHlsl(GfxShaderStage::Pixel, "float4 main() : COLOR0 { return 0.5; }", out, errors))
            << c.what << ": " << errors;
    }
}

TEST_F(TranslatorLimits, AFloodingTextAmongOthersCostsOnlyItself)
{
    GLTranslatorLimits limits = GL_TranslatorLimits();
    limits.memoryBytes = uint64_t(128) << 20;
    limits.expandedTokens = 0;   // the flood reaches the child
    GL_SetTranslatorLimits(limits);
    GL_StartTranslationBudget();
    const std::string flood = DoublingMacros() + "float4 main() : COLOR0 { return X30; }";
    std::vector<std::pair<GfxShaderStage, std::string>> programs;
    // Eleven ordinary programs surround the flooding one at index 5, so some stand before it and
    // some after. The numbered comment again keeps the texts distinct.
    for (int k = 0; k < 12; ++k) {
        if (k == 5) programs.push_back({GfxShaderStage::Pixel, flood});
        else programs.push_back({GfxShaderStage::Pixel, std::string(kPixel) + "// " + std::to_string(k)});
    }
    GL_TranslateHlslAhead(programs);
    const uint64_t afterAhead = GL_TranslatorChildrenStarted();
    int alone = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        GLTranslatedShader out;
        std::string errors;
        const uint64_t before = GL_TranslatorChildrenStarted();
        const bool ok = GL_TranslateHlsl(programs[i].first, programs[i].second, out, errors);
        // A program answered from the prepared results adds 0 here, and one that needs a child of
        // its own adds that child. The sum is the number of children started after the work done
        // ahead.
        alone += int(GL_TranslatorChildrenStarted() - before);
        EXPECT_EQ(ok, i != 5) << i << ": " << errors;
        if (i == 5) {
            EXPECT_EQ(errors, "the shader compiler ran out of memory with this program (limit 128 MB)");
        }
    }
    GL_ForgetTranslationsAhead();
    // Only programs that shared the flooding text's child and came after it
    // are translated on their own; the text itself never again.
    EXPECT_LT(alone, 12);
    EXPECT_GT(afterAhead, 0u);
}

TEST_F(TranslatorLimits, TranslationsStopWhenTheStartUpsBudgetIsSpent)
{
    GLTranslatorLimits limits = GL_TranslatorLimits();
    // With no seconds at all the budget counts as spent from the start, so the refusal can be
    // checked without waiting for real compile time to pass.
    limits.budgetSeconds = 0;
    GL_SetTranslatorLimits(limits);
    GL_StartTranslationBudget();
    const uint64_t before = GL_TranslatorChildrenStarted();
    GLTranslatedShader out;
    std::string errors;
    EXPECT_FALSE(GL_TranslateHlsl(GfxShaderStage::Pixel, kPixel, out, errors));
    EXPECT_EQ(errors, "the shader compiler's time for this start-up is used up");
    // Translating ahead obeys the budget as well. The count compared below was taken before the
    // single request, so it shows that neither call started a child.
    GL_TranslateHlslAhead({{GfxShaderStage::Pixel, kPixel}, {GfxShaderStage::Vertex, kVertex}, {GfxShaderStage::Pixel, "x"}});
    EXPECT_EQ(GL_TranslatorChildrenStarted(), before);
    // The next start-up has its budget again.
    GL_SetTranslatorLimits(m_saved);
    GL_StartTranslationBudget();
    // This very text was refused above, yet it compiles now: a refusal for lack of budget is not
    // held against the text, unlike running out of memory or time.
    EXPECT_TRUE(GL_TranslateHlsl(GfxShaderStage::Pixel, kPixel, out, errors)) << errors;
}

TEST(ShaderTranslatorCrash, AChildsCrashIsTheProgramsFailureAndPrintsNothing)
{
    // In a headless run the runner's crash handler prints its line on
    // standard output; a compiling child that crashes must not reach it.
    const std::string out = ::testing::TempDir() + "translator_crash_" + std::to_string(getpid()) + ".txt";
    // In this style GoogleTest runs the test binary afresh for the exiting process instead of
    // carrying on in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a process of its own, so the redirected output and the installed handlers
    // do not touch the test runner. Its exit code carries the verdict: 0 when the translation
    // failed with exactly the expected message, 2 otherwise. Because _exit skips the usual
    // flushing of streams, fflush has to come before it.
    EXPECT_EXIT(
        {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
            Runner_InstallHeadlessHandlers(true);
            GL_StartTranslationBudget();
            GLTranslatedShader t;
            std::string errors;
            const bool ok = GL_TranslateHlsl(GfxShaderStage::Pixel, kCrashing, t, errors);
            std::fflush(nullptr);
            _exit(!ok && errors == "the shader compiler failed on this program" ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream f(out);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named printed instead of building a string.
    const std::string printed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(printed, "");
    std::remove(out.c_str());
}
