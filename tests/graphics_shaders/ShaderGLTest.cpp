// Shaders on the OpenGL device, headless, through the builtins and the 2D
// batch: a tint shader over a textured quad against hand values, a moved
// view moving it, a second sampler reading texture_set_stage's texture, and
// the shader drawing on after a forced device reset.
//
// With RUNNER_SHADER_SNAPSHOT set to a file name, each test writes what it
// drew there (suffixed) as a binary PPM, for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "GLWindowFixture.h"
#include "ConsoleText.h"
#include "PackageWriter.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Package.h"
#include "core/RValue.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Shader.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"

namespace {

constexpr int W = 128, H = 96;
// All three channels differ, so a swap of red, green or blue shows up in the pixel checks.
constexpr uint32_t kTexel = 0xFF80C040;    // ARGB: red 0x80, green 0xC0, blue 0x40
constexpr uint32_t kSecond = 0xFF2060E0;
constexpr uint32_t kClear = 0x000000;

// Passes colour and texture coordinates through unchanged and places vertices with matrix 4 alone,
// so a moved view reaches the screen only if that constant is kept up to date.
constexpr const char* kVS = R"(
float4x4 tq_Matrices[5];
struct VSIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VSOut main(VSIn i)
{
    VSOut o;
    o.pos = mul(tq_Matrices[4], float4(i.pos.xyz, 1));
    o.col = i.col;
    o.uv = i.uv;
    return o;
}
)";
constexpr const char* kTintPS = R"(
sampler2D tq_BaseTexture;
float4 u_tint;
struct PSIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PSIn i) : COLOR0 { return tex2D(tq_BaseTexture, i.uv) * i.col * u_tint; }
)";
// The base texture is multiplied by zero so that its sampler stays in use without adding to the
// colour. What is drawn is then purely the texture at register 2.
constexpr const char* kSecondPS = R"(
sampler2D tq_BaseTexture : register(s0);
sampler2D u_other : register(s2);
struct PSIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PSIn i) : COLOR0 { return tex2D(u_other, i.uv) + tex2D(tq_BaseTexture, i.uv) * 0.0; }
)";

struct ShaderGL : ::testing::Test {
    TErrStreamConsole log;
    std::vector<uint8_t> package;
    int texture = -1, second = -1;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &log;
        g_OutputConsole = &log;
        g_bHeadless = true;
        CommandLine_ResetAll();
        GR_Window_ResetAll();
        GR_Transform_ResetAll();
        g_bWindowOffscreen = true;
        g_bDwmAvailable = false;
        g_bPlainD3D9 = true;
        g_GameHeader = GameHeader{};
        g_GameHeader.displayName = "Shaders";
        g_GameHeader.windowWidth = W;
        g_GameHeader.windowHeight = H;
        // The builtin table outlives a single test, so the shader functions are registered only if
        // an earlier test has not done so.
        int id;
        if (!Code_Function_Find("shader_set", &id)) InitShadersFunctions();
        // Has to be in place before any view is set, since this hook is how the shader code hears
        // of matrix changes. TearDown puts the ignoring handler back.
        g_pfnMatricesChanged = GR_Shader_MatricesChanged;
        GR_Window_Create(W, H);
        ASSERT_NE(g_hMainWindow, nullptr);
        ASSERT_TRUE(GR_D3D_Init(g_hMainWindow, W, H, 0));
        // If the console text names the recording device, OpenGL was not used and the pixel checks
        // below would mean nothing, so the setup stops here.
        ASSERT_EQ(TestSupport_ConsoleText(log).find("recording device"), std::string::npos)
            << "the OpenGL device did not start";
        GR_Draw_Init();
        texture = Solid(kTexel);
        second = Solid(kSecond);

        // SHDR is written first, which is why its data is looked up below as chunk 0. The bytes go
        // into a fixture member so that they live as long as the loaded shaders.
        pkgw::PackageWriter w;
        pkgw::ShaderRecord tint, other;
        tint.name = "sh_tint";
        tint.sources[4] = kVS;
        tint.sources[5] = kTintPS;
        other.name = "sh_second";
        other.sources[4] = kVS;
        other.sources[5] = kSecondPS;
        pkgw::WriteSHDR(w, {tint, other});
        w.AddStrings();
        package = w.Build();
        PackageChunk chunk;
        chunk.offset = w.ChunkDataOffset(0);
        chunk.size = uint32_t(w.FindChunk("SHDR")->Size());
        ASSERT_TRUE(Shader_Load(chunk, package.data(), uint32_t(package.size())));
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(Shader_Get(i)->errorText, nullptr) << Shader_Get(i)->errorText;
    }
    void TearDown() override
    {
        // Shaders, batches and textures are let go while the window and its device still exist.
        // The window is closed only after them.
        Shader_FreeAll();
        g_pfnMatricesChanged = GR_IgnoreMatrixChange;
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GLWindow_CloseForTest();
        g_GameHeader = GameHeader{};
        TestSupport_ResetRunState();
    }

    // One colour over all 32 x 32 texels means that the sampling position and the filter cannot
    // change the value read back.
    static int Solid(uint32_t argb)
    {
        std::vector<uint32_t> px(32 * 32, argb);
        return GR_Texture_CreateFromData(32, 32, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
    }
    // Runs a builtin by name with real arguments. Missing ones are filled with undefined up to the
    // declared count, but argc stays the number really passed. An unknown name or a result that is
    // not a real gives NAN.
    double Call(const char* name, std::initializer_list<double> args)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        if (id < 0) return NAN;
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
        std::vector<RValue> argv;
        for (double a : args) argv.push_back(RValue_MakeReal(a));
        const int argc = int(argv.size());
        while (int(argv.size()) < e.argumentCount) argv.push_back(RValue_MakeUndefined());
        RValue result = RValue_MakeUndefined();
        e.handler(result, nullptr, nullptr, argc, argv.data());
        const double r = result.Kind() == VALUE_REAL ? result.val : NAN;
        RValue_Release(result);
        return r;
    }
    // Looks up a uniform by default, or a sampler when given the other builtin's name. The string
    // argument is released here after the call, as the handler's caller owns it.
    double Handle(int shader, const char* name, const char* builtin = "shader_get_uniform")
    {
        int id = -1;
        Code_Function_Find(builtin, &id);
        RValue args[2] = {RValue_MakeReal(shader), RValue_MakeUndefined()};
        RValue_SetString(args[1], name);
        RValue result = RValue_MakeUndefined();
        g_BuiltinFunctions[id].handler(result, nullptr, nullptr, 2, args);
        RValue_Release(args[1]);
        return result.val;
    }
    void Begin()
    {
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(kClear, 1.0f, 0, GfxClear_Target);
        // A view at the origin with the window's own size makes one room unit one pixel, so the
        // tests can work out pixel positions directly from quad positions.
        GR_D3D_SetView(0, 0, W, H, 0);
    }
    std::vector<uint32_t> Pixels(const char* suffix)
    {
        // Drawing is batched, so without this flush the quads might not have reached the target
        // when it is read. Tests call this before End_Frame.
        GraphicsFlush();
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        GR_Screen_ReadRect(0, 0, W, H, px, w, h);
        EXPECT_EQ(w, W);
        if (const char* path = std::getenv("RUNNER_SHADER_SNAPSHOT"); path && *path)
            if (std::FILE* f = std::fopen((std::string(path) + suffix + ".ppm").c_str(), "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", W, H);
                // PPM wants red, green, blue bytes in that order, so each ARGB pixel is taken
                // apart and its alpha dropped.
                for (uint32_t p : px) {
                    const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        return px;
    }
    // Alpha is masked off, so expected colours have to be given without it, as in kTexel &
    // 0xFFFFFF.
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * W + size_t(x)] & 0xFFFFFF; }
    static int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
    // The tinted texel: texel × vertex colour (white) × tint, per channel.
    static void ExpectTinted(uint32_t p, double r, double g, double b)
    {
        // With the tint 0.5, 1, 0.25 the expected channels are 128 x 0.5 = 64, 192 and 64 x 0.25 =
        // 16. One step either way is allowed for rounding.
        EXPECT_NEAR(Channel(p, 16), std::lround(0x80 * r), 1) << std::hex << p;
        EXPECT_NEAR(Channel(p, 8), std::lround(0xC0 * g), 1) << std::hex << p;
        EXPECT_NEAR(Channel(p, 0), std::lround(0x40 * b), 1) << std::hex << p;
    }
    // The tint shader on, its tint set, the texture drawn as a 32 x 32 quad at (x, y).
    void DrawTinted(float x, float y)
    {
        // The shader is set before its uniform and stays on after the draw, so a test that wants
        // plain drawing has to call shader_reset itself.
        Call("shader_set", {0});
        Call("shader_set_uniform_f", {Handle(0, "u_tint"), 0.5, 1.0, 0.25, 1.0});
        GR_Texture_DrawExt(texture, 0, 0, x, y, 1, 1, 0, 0xFFFFFF, 1.0);
    }
};

TEST_F(ShaderGL, TintShaderOnATexturedQuadGivesTheHandValues)
{
    Begin();
    DrawTinted(40, 30);
    Call("shader_reset", {});
    // Without the shader the same texture is drawn as it is.
    GR_Texture_DrawExt(texture, 0, 0, 80, 30, 1, 1, 0, 0xFFFFFF, 1.0);
    auto px = Pixels("_tint");
    // The quad covers x 40 to 72 and y 30 to 62. The samples are its centre, a point just inside
    // its top left corner, and then one on each side of it. The plain quad starts at x 80, so its
    // centre is 96, 46.
    ExpectTinted(At(px, 56, 46), 0.5, 1.0, 0.25);
    ExpectTinted(At(px, 41, 31), 0.5, 1.0, 0.25);
    EXPECT_EQ(At(px, 38, 46), kClear) << "left of the quad";
    EXPECT_EQ(At(px, 73, 46), kClear) << "right of the quad";
    EXPECT_EQ(At(px, 96, 46), kTexel & 0xFFFFFF) << "the fixed-function quad";
    End_Frame(false);
}

TEST_F(ShaderGL, MovingTheViewMovesTheShadedQuad)
{
    Begin();
    // Moving the view by 16, 8 shifts the quad to x 24 to 56 and y 22 to 54. The first two samples
    // lie just inside opposite corners. The last two would be covered if the view had not moved,
    // so they must now be clear.
    GR_D3D_SetView(16, 8, W, H, 0);   // tq_Matrices follows the new view
    DrawTinted(40, 30);
    auto px = Pixels("_view");
    ExpectTinted(At(px, 25, 23), 0.5, 1.0, 0.25);
    ExpectTinted(At(px, 55, 53), 0.5, 1.0, 0.25);
    EXPECT_EQ(At(px, 58, 38), kClear);
    EXPECT_EQ(At(px, 60, 46), kClear);
    End_Frame(false);
}

TEST_F(ShaderGL, ASamplerAtRegisterTwoReadsTheStageTexture)
{
    EXPECT_EQ(Handle(1, "u_other", "shader_get_sampler_index"), 2);
    Begin();
    Call("shader_set", {1});
    // The stage number matches the sampler index checked above. The quad is still drawn with the
    // first texture, so seeing kSecond proves that the shader read stage 2.
    Call("texture_set_stage", {2, double(second)});
    GR_Texture_DrawExt(texture, 0, 0, 40, 30, 1, 1, 0, 0xFFFFFF, 1.0);
    auto px = Pixels("_stage");
    EXPECT_EQ(At(px, 56, 46), kSecond & 0xFFFFFF);
    EXPECT_EQ(At(px, 20, 46), kClear);
    Call("shader_reset", {});
    End_Frame(false);
}

TEST_F(ShaderGL, TheShaderStillDrawsAfterAForcedReset)
{
    Begin();
    DrawTinted(40, 30);
    End_Frame(false);
    ASSERT_TRUE(GR_D3D_Reset());
    // The selected shader must survive the reset as the same object, not just be loadable again.
    EXPECT_EQ(g_pCurrentShader, Shader_Get(0));
    Begin();
    // The same tint again: a reset clears the constant registers.
    DrawTinted(40, 30);
    auto px = Pixels("_reset");
    ExpectTinted(At(px, 56, 46), 0.5, 1.0, 0.25);
    EXPECT_EQ(At(px, 20, 46), kClear);
    End_Frame(false);
}

} // namespace
