// 3D drawing on the OpenGL device, headless, through the builtins: a lit
// block face against the hand N·L colour, hidden surfaces, fog at a known
// depth, a model drawn beside the immediate shapes, and lights, material and
// ambient surviving a forced device reset.
//
// With RUNNER_3D_SNAPSHOT set to a file name, the scene test also writes
// what it drew there as a binary PPM (for a person to look at).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "GLWindowFixture.h"
#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "graphics/Function_3D.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"

namespace {

constexpr int W = 128, H = 96;

struct Scene3D : ::testing::Test {
    TErrStreamConsole log;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Function3D_ResetRunState();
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
        g_GameHeader.displayName = "Scene";
        g_GameHeader.windowWidth = W;
        g_GameHeader.windowHeight = H;
        int id;
        if (!Code_Function_Find("d3d_start", &id)) Init3DFunctions();
        GR_Window_Create(W, H);
        ASSERT_NE(g_hMainWindow, nullptr);
        ASSERT_TRUE(GR_D3D_Init(g_hMainWindow, W, H, 0));
        ASSERT_EQ(TestSupport_ConsoleText(log).find("recording device"), std::string::npos)
            << "the OpenGL device did not start";
        GR_Draw_Init();
    }
    void TearDown() override
    {
        Function3D_ResetRunState();
        // The batch's buffers belong to this device: the next test's device makes its own.
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GLWindow_CloseForTest();
        g_GameHeader = GameHeader{};
        TestSupport_ResetRunState();
    }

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

    // A frame in 3D: cleared to dark grey with depth, the camera at (0, -100,
    // 0) looking along +y with z up, a 90-degree view.
    void Begin()
    {
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(0x202020, 1.0f, 0, GfxClear_Target | GfxClear_ZBuffer);
        Call("d3d_start", {});
        Call("d3d_set_projection_ext", {0, -100, 0, 0, 0, 0, 0, 0, 1, 90, double(W) / H, 1, 1000});
    }
    std::vector<uint32_t> Pixels()
    {
        GraphicsFlush();
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        GR_Screen_ReadRect(0, 0, W, H, px, w, h);
        EXPECT_EQ(w, W);
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * W + size_t(x)] & 0xFFFFFF; }
    static int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
    void Snapshot(const std::vector<uint32_t>& px, const char* suffix)
    {
        const char* path = std::getenv("RUNNER_3D_SNAPSHOT");
        if (!path || !*path) return;
        std::FILE* f = std::fopen((std::string(path) + suffix + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", W, H);
        for (uint32_t p : px) {
            const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
};

// The face of a block towards the camera (normal (0, -1, 0)) under a white
// light shining along (0, 1, -1), with black ambient: 255 · N·L = 255 / √2.
TEST_F(Scene3D, LitBlockFaceIsTheHandColour)
{
    Begin();
    Call("d3d_light_define_ambient", {0});
    Call("d3d_light_define_direction", {0, 0, 1, -1, double(0xFFFFFF)});
    Call("d3d_light_enable", {0, 1});
    Call("d3d_set_lighting", {1});
    GR_Draw_SetColour(0xFFFFFF);
    Call("d3d_draw_block", {-20, -20, -20, 20, 20, 20, -1, 1, 1});
    auto px = Pixels();
    const int want = int(std::lround(255.0 / std::sqrt(2.0)));
    const uint32_t centre = At(px, W / 2, H / 2);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(centre, shift), want, 1) << std::hex << centre;
    EXPECT_EQ(At(px, 2, 2), 0x202020u);

    // An ambient colour (red 0x70, green 0x40, blue 0x10) adds to every
    // face, and a forced reset keeps it with the lights, the material and
    // the lighting switch.
    Call("d3d_light_define_ambient", {double(0x104070)});
    End_Frame(false);
    ASSERT_TRUE(GR_D3D_ResetDevice());
    EXPECT_EQ(g_pD3DDevice->GetRenderState(GfxRS::Ambient), 0x704010u);
    EXPECT_TRUE(g_pD3DDevice->GetLightEnable(0));
    EXPECT_EQ(g_pD3DDevice->GetMaterial().diffuse, (GfxColorF{1, 1, 1, 1}));
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_Lighting), 1u);
    Begin();
    GR_Draw_SetColour(0xFFFFFF);
    Call("d3d_draw_block", {-20, -20, -20, 20, 20, 20, -1, 1, 1});
    auto again = Pixels();
    const uint32_t lit = At(again, W / 2, H / 2);
    EXPECT_EQ(Channel(lit, 16), 255) << std::hex << lit;   // 181 + 0x70 saturates
    EXPECT_NEAR(Channel(lit, 8), want + 0x40, 1) << std::hex << lit;
    EXPECT_NEAR(Channel(lit, 0), want + 0x10, 1) << std::hex << lit;
    End_Frame(false);
}

TEST_F(Scene3D, HiddenSurfacesShowTheNearerBlock)
{
    for (bool hidden : {true, false}) {
        Begin();
        Call("d3d_set_hidden", {hidden ? 1.0 : 0.0});
        GR_Draw_SetColour(0x0000FF);   // red, nearer
        Call("d3d_draw_block", {-10, -30, -10, 10, -10, 10, -1, 1, 1});
        GR_Draw_SetColour(0x00FF00);   // green, further, drawn later
        Call("d3d_draw_block", {-30, 10, -30, 30, 30, 30, -1, 1, 1});
        auto px = Pixels();
        EXPECT_EQ(At(px, W / 2, H / 2), hidden ? 0xFF0000u : 0x00FF00u) << hidden;
        EXPECT_EQ(At(px, W / 2 + 10, H / 2), 0x00FF00u);
        End_Frame(false);
    }
}

// A wall across the view at a distance of 100 from the eye, fog from 0 to
// 200: half the wall's white, half the fog's blue.
TEST_F(Scene3D, FogAtAKnownDepth)
{
    Begin();
    Call("d3d_set_fog", {1, double(0xFF0000), 0, 200});
    GR_Draw_SetColour(0xFFFFFF);
    Call("d3d_draw_wall", {-200, 0, -200, 200, 0, 200, -1, 1, 1});
    auto px = Pixels();
    const uint32_t p = At(px, W / 2, H / 2);
    EXPECT_NEAR(Channel(p, 16), 128, 1) << std::hex << p;
    EXPECT_NEAR(Channel(p, 8), 128, 1) << std::hex << p;
    EXPECT_NEAR(Channel(p, 0), 255, 1) << std::hex << p;
    Call("d3d_set_fog", {0, 0, 0, 0});
    End_Frame(false);
}

// A scene of every shape and a model, lit by a directional and a point
// light (the picture RUNNER_3D_SNAPSHOT keeps); then a model drawn at an
// offset covers the same pixels as the same block drawn there directly.
TEST_F(Scene3D, ShapesAndAModel)
{
    auto lights = [&] {
        Call("d3d_light_define_ambient", {double(0x303030)});
        Call("d3d_light_define_direction", {0, 1, 2, -1, double(0xFFFFFF)});
        Call("d3d_light_define_point", {1, 0, -60, 40, 200, double(0x00FFFF)});
        Call("d3d_light_enable", {0, 1});
        Call("d3d_light_enable", {1, 1});
        Call("d3d_set_lighting", {1});
    };
    Begin();
    lights();
    GR_Draw_SetColour(0x4080FF);
    Call("d3d_draw_ellipsoid", {-70, 0, 10, -40, 30, 40, -1, 1, 1, 24});
    Call("d3d_draw_cylinder", {-30, 0, 10, -5, 25, 45, -1, 1, 1, 1, 24});
    Call("d3d_draw_cone", {5, 0, 10, 30, 25, 45, -1, 1, 1, 1, 24});
    Call("d3d_draw_floor", {-80, -40, -35, 80, 60, -35, -1, 1, 1});
    const double m = Call("d3d_model_create", {});
    Call("d3d_model_block", {m, -12, -12, -12, 12, 12, 12, 1, 1});
    Call("d3d_model_ellipsoid", {m, -8, -8, 12, 8, 8, 28, 1, 1, 16});
    GR_Draw_SetColour(0xFFC040);
    Call("d3d_model_draw", {m, 55, 10, 5, -1});
    auto px = Pixels();
    Snapshot(px, "");
    int lit = 0;
    for (uint32_t p : px) lit += (p & 0xFFFFFF) != 0x202020;
    EXPECT_GT(lit, W * H / 6);
    EXPECT_NE(At(px, W / 2, 68), 0x202020u) << "the floor";
    EXPECT_NE(At(px, 57, 40), 0x202020u) << "the cone";
    End_Frame(false);

    const double box = Call("d3d_model_create", {});
    Call("d3d_model_block", {box, -12, -12, -12, 12, 12, 12, 1, 1});
    Begin();
    GR_Draw_SetColour(0xFFC040);
    Call("d3d_model_draw", {box, 40, 10, 5, -1});
    auto model = Pixels();
    End_Frame(false);
    Begin();
    GR_Draw_SetColour(0xFFC040);
    Call("d3d_draw_block", {28, -2, -7, 52, 22, 17, -1, 1, 1});
    auto direct = Pixels();
    End_Frame(false);
    int differ = 0, covered = 0;
    for (size_t i = 0; i < model.size(); ++i) {
        covered += (model[i] & 0xFFFFFF) != 0x202020;
        for (int shift : {0, 8, 16}) differ += std::abs(Channel(model[i], shift) - Channel(direct[i], shift)) > 1;
    }
    EXPECT_GT(covered, 100);
    EXPECT_EQ(differ, 0);
}

}  // namespace
