// Display, render-state, clearing, pixel and screen-save builtins on the
// recording device (cleared targets hold their colour, so read-backs and
// saved files carry it).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sprites_graphics/GraphicsFixture.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_WindowState.h"
#include "graphics/Image_PNG.h"
#include "runtime/Command.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Instance.h"
#include "core/Variable.h"
#include "sprites/Function_Graphics.h"

using namespace gfxbuiltins;

namespace {

// Calls builtins that clear, read back, save and configure the display, then checks their effect
// in pixels, PNG files, device draws and global settings. The fixture points the save hooks at a
// folder of its own, named by this global because the path hook is a lambda without captures.
// Tests that alter settings which outlive them mostly save the old values first and put them back
// at the end. The device batches drawing, so one test checks that pending shapes come out before a
// display change.
std::string g_SaveDir;

struct DisplayBuiltins : GraphicsBuiltinsFixture {
    void SetUp() override
    {
        // The base set-up connects the runner first, so the hooks assigned below are the ones in
        // force when the test body starts.
        GraphicsBuiltinsFixture::SetUp();
        // The process id keeps test processes running side by side out of each other's folder.
        g_SaveDir = std::string(RUNNER_BINARY_DIR) + "/sprites_graphics_saves_" + std::to_string(getpid());
        // Files left by an earlier process with the same id would satisfy the existence checks.
        // Nothing in this method creates the folder again; that is left to the save itself.
        std::filesystem::remove_all(g_SaveDir);
        g_pfnSavePathResolve = [](const char* name) { return g_SaveDir + "/" + name; };
        g_pfnSaveFileWrite = Image_WriteFileInPlace;
    }
    void TearDown() override
    {
        // The hooks are globals, so they are put back for later tests in the same process.
        g_pfnSavePathResolve = Image_SavePathInWorkingFolder;
        g_pfnSaveFileWrite = Image_WriteFileInPlace;
        std::filesystem::remove_all(g_SaveDir);
        GraphicsBuiltinsFixture::TearDown();
    }
    static std::string Saved(const char* name) { return g_SaveDir + "/" + name; }
    static std::vector<uint8_t> ReadFile(const std::string& path)
    {
        // A missing file gives an empty vector, which then fails in the PNG assertion of the
        // caller.
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

TEST_F(DisplayBuiltins, ClearThenReadPixels)
{
    CallBuiltin("draw_clear", {255});   // c_red
    EXPECT_EQ(CallReal("draw_getpixel", {5, 5}), 255);
    // The _ext form adds the alpha above the 24-bit colour and returns it unsigned, so opaque red
    // is 4278190335 and not a negative number.
    EXPECT_EQ(CallReal("draw_getpixel_ext", {5.4, 4.6}), double(0xFF0000FFu));
    CallBuiltin("draw_clear_alpha", {65280, 0.5});
    // Alpha 0.5 is stored as 127, hence 0x7F on top of green.
    EXPECT_EQ(CallReal("draw_getpixel_ext", {63, 63}), double(0x7F00FF00u));
    EXPECT_EQ(CallReal("draw_getpixel", {63, 63}), 65280);
    // Valid coordinates run from 0 to 63; a point outside reads as 0 instead of raising an error.
    EXPECT_EQ(CallReal("draw_getpixel", {64, 0}), 0) << "outside the target";
}

// A room point goes through the active record of the view being drawn:
// view (100, 100) 64 x 64 on port (0, 0) 64 x 64.
TEST_F(DisplayBuiltins, PixelsAreReadThroughTheViewBeingDrawn)
{
    CallBuiltin("draw_clear", {0x00FF00});
    EXPECT_EQ(CallReal("draw_getpixel", {110, 105}), 0) << "no view: the point is off the target";
    const int32_t view = g_ViewCurrent;
    g_ViewCurrent = 0;
    // With this mapping, room point (110, 105) lands on target pixel (10, 5), and x = 99 lands on
    // -1, left of the target.
    GR_Window_SetViewMapping(0, 0, 0, 64, 64, 100, 100, 64, 64, 0, -1);
    EXPECT_EQ(CallReal("draw_getpixel", {110, 105}), 0x00FF00);
    EXPECT_EQ(CallReal("draw_getpixel", {99, 105}), 0);
    // 163.4 - 100 = 63.4 rounds to 63, the last column and row.
    EXPECT_EQ(CallReal("draw_getpixel", {163.4, 163.4}), 0x00FF00);
    EXPECT_EQ(CallReal("draw_getpixel", {163.6, 100}), 0) << "rounds to 64, off the target";
    // The checks above are EXPECTs, which do not leave the test on failure, so the mapping and the
    // current view are put back either way.
    GR_Window_ClearViewMapping(0);
    g_ViewCurrent = view;
}

TEST_F(DisplayBuiltins, ScreenSaveWritesAnOpaquePng)
{
    CallBuiltin("draw_clear_alpha", {255, 0.25});   // the file is opaque whatever the target holds
    CallBuiltin("screen_save", {"shot.png"});
    std::vector<uint8_t> file = ReadFile(Saved("shot.png"));
    PngImage img;
    ASSERT_TRUE(ReadPNG_Load(file.data(), file.size(), img));
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 64);
    // Loaded pixels have alpha on top and red in bits 16 to 23. ASSERT stops at the first wrong
    // pixel instead of reporting up to 4096 of them.
    for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(img.pixels[i], 0xFFFF0000u) << i;
    ReadPNG_Free(img);

    // Another reader: PIL sees the same single opaque red.
    const std::string command = "/usr/bin/python3 " + std::string(RUNNER_TEST_DATA) +
                                "/graphics/read_png_pixels.py " + Saved("shot.png") + " 2>&1";
    // The command sends error output into the same pipe, so a script that fails shows its message
    // in the comparison below.
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    EXPECT_EQ(out, "RGBA 64 64\n255 0 0 255\n");
}

TEST_F(DisplayBuiltins, ScreenSavePartIsClippedToTheTarget)
{
    CallBuiltin("draw_clear", {0xFF0000});
    struct Case { const char* name; double x, y, w, h; int width, height; };
    // The rectangle is cut to 0..64 on both axes: x 60 to 80 leaves 4 columns, y 50 to 70 leaves
    // 14 rows. In the huge case 1 + 2147483647 exceeds a 32-bit int, so the far edge must not wrap
    // if 63 x 63 is to come out. Width 0 marks cases that must write no file.
    const Case kCases[] = {
        {"corner.png", -10, -10, 20, 20, 10, 10},
        {"edge.png", 60, 50, 20, 20, 4, 14},
        {"whole.png", 0, 0, 64, 64, 64, 64},
        {"empty.png", 0, 0, 0, 5, 0, 0},
        {"left.png", -30, 0, 20, 20, 0, 0},
        {"past.png", 64, 0, 5, 5, 0, 0},
        {"huge.png", 1, 1, 2147483647, 2147483647, 63, 63},
    };
    for (const Case& c : kCases) {
        CallBuiltin("screen_save_part", {c.name, c.x, c.y, c.w, c.h});
        if (c.width == 0) {
            EXPECT_FALSE(std::filesystem::exists(Saved(c.name))) << c.name;
            continue;
        }
        std::vector<uint8_t> file = ReadFile(Saved(c.name));
        int w = 0, h = 0;
        ASSERT_TRUE(ReadPNG_GetSize(file.data(), file.size(), w, h)) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

TEST_F(DisplayBuiltins, ScreenSaveCommandWritesThroughTheBuiltins)
{
    CallBuiltin("draw_clear", {0});
    Command_ScreenSave("command.png");
    EXPECT_TRUE(std::filesystem::exists(Saved("command.png")));
}

TEST_F(DisplayBuiltins, DisplaySettings)
{
    // These settings are globals that outlast the test; they are kept here and restored at the
    // end.
    const int method = g_VertexBufferMethod;
    const bool vsync = g_bVSync, alternate = g_bAlternateSync;
    const uint32_t samples = g_MultiSampleKind, swap = g_ResetSwapEffect;

    EXPECT_EQ(CallReal("display_set_windows_vertex_buffer_method", {2}), 0);
    EXPECT_EQ(CallReal("display_get_windows_vertex_buffer_method"), 2);
    EXPECT_EQ(CallReal("display_set_windows_vertex_buffer_method", {7}), 0);
    EXPECT_EQ(CallReal("display_get_windows_vertex_buffer_method"), 2) << "7 changes nothing";
    CallBuiltin("display_set_windows_vertex_buffer_method", {0});

    // Cleared so that the check after the call shows this reset raised it.
    g_PendingResize = 0;
    // 0x104 & 0xFF = 4, so the bit above the low byte must not disturb the sample count.
    CallBuiltin("display_reset", {0x104, 1});   // the low 8 bits: 4 samples
    EXPECT_EQ(g_MultiSampleKind, 4u);
    EXPECT_TRUE(g_bVSync);
    EXPECT_EQ(g_PendingResize, 1);
    // A count of 3 is not taken over: the kind becomes 0.
    CallBuiltin("display_reset", {3, 0});
    EXPECT_EQ(g_MultiSampleKind, 0u);
    EXPECT_FALSE(g_bVSync);

    // The resets above left the flag raised, so it is cleared again before testing the alternate
    // sync setter.
    g_PendingResize = 0;
    EXPECT_EQ(CallReal("display_set_windows_alternate_sync", {1}), 0);
    EXPECT_EQ(CallReal("display_get_windows_alternate_sync"), 1);
    EXPECT_EQ(g_PendingResize, 1);
    CallBuiltin("display_set_windows_alternate_sync", {0});
    EXPECT_EQ(CallReal("display_get_windows_alternate_sync"), 0);

    EXPECT_EQ(CallReal("display_get_orientation"), 0);
    CallBuiltin("draw_enable_drawevent", {0});
    EXPECT_FALSE(g_DrawEnabled);
    CallBuiltin("draw_enable_drawevent", {1});
    EXPECT_TRUE(g_DrawEnabled);

    EXPECT_EQ(CallReal("draw_get_swf_aa_level"), 1);
    struct Level { double set, get; };
    // The level is limited to 0..1 and NAN becomes 0. 0.25 is exact in binary, so it can be
    // compared for equality.
    for (Level l : {Level{0.25, 0.25}, Level{3, 1}, Level{-2, 0}, Level{NAN, 0}}) {
        CallBuiltin("draw_set_swf_aa_level", {l.set});
        EXPECT_EQ(CallReal("draw_get_swf_aa_level"), l.get) << l.set;
    }
    CallBuiltin("draw_enable_swf_aa", {1});
    EXPECT_EQ(g_SwfAntialias, 1);

    g_VertexBufferMethod = method;
    g_bVSync = vsync;
    g_bAlternateSync = alternate;
    g_MultiSampleKind = samples;
    g_ResetSwapEffect = swap;
    // Leaves no resize request behind for a later test.
    g_PendingResize = 0;
}

// The display-setting builtins reset the device at once: what was batched
// before is drawn first.
TEST_F(DisplayBuiltins, DisplayChangesDrawTheBatchBeforeTheReset)
{
    for (const char* name : {"display_set_size", "display_set_colordepth", "display_set_frequency", "display_set_all"}) {
        CallBuiltin("draw_rectangle", {1, 1, 5, 5, 0});
        // The rectangle is still waiting in the batch here; without this check, the single draw
        // below would not prove that the display call flushed it.
        EXPECT_TRUE(dev->draws.empty()) << name;
        RValue r = CallBuiltin(name, {-1, -1, -1, -1});
        EXPECT_EQ(r.Kind(), VALUE_REAL) << name;
        EXPECT_EQ(dev->draws.size(), 1u) << name;
        // Emptied so that the next name starts its count from zero.
        dev->draws.clear();
    }
}

TEST_F(DisplayBuiltins, VectorSpriteSettingsGoBackAfterTheRun)
{
    CallBuiltin("draw_enable_swf_aa", {1});
    CallBuiltin("draw_set_swf_aa_level", {0.5});
    // Running the registered resets directly shows that both settings are among them, without
    // ending a whole run.
    g_RunStateResets.Run();   // the run's resets, as at shut-down
    EXPECT_EQ(g_SwfAntialias, 0);
    EXPECT_EQ(g_SwfAntialiasLevel, 1.0f);
}

TEST_F(DisplayBuiltins, BlendMasksAndAlphaTest)
{
    struct Case { double mode; uint32_t src, dest; };
    // Mode 5 comes after mode 3, whose factors differ, so the normal pair must have been set by
    // the call and cannot be left over from the previous case.
    const Case kCases[] = {
        {1, GfxBlend_SrcAlpha, GfxBlend_One},
        {2, GfxBlend_SrcAlpha, GfxBlend_InvSrcColor},
        {3, GfxBlend_Zero, GfxBlend_InvSrcColor},
        {5, GfxBlend_SrcAlpha, GfxBlend_InvSrcAlpha},   // any other mode is the normal one
        {0, GfxBlend_SrcAlpha, GfxBlend_InvSrcAlpha},
    };
    for (const Case& c : kCases) {
        CallBuiltin("draw_set_blend_mode", {c.mode});
        EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_SrcBlend), c.src) << c.mode;
        EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_DestBlend), c.dest) << c.mode;
    }
    CallBuiltin("draw_set_blend_mode_ext", {2, 9});   // bm_one, bm_dest_colour
    // The two factors reach the render state as the numbers given, without translation.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_SrcBlend), 2u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_DestBlend), 9u);
    CallBuiltin("draw_set_colour_write_enable", {1, 0, 1, 0});
    // Each argument owns one bit, the first the lowest: 1, 0, 1, 0 gives 1 + 4 = 5, and the
    // opposite pattern gives 2 + 8 = 10.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ColourWriteEnable), 5u);
    CallBuiltin("draw_set_color_write_enable", {0, 1, 0, 1});
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ColourWriteEnable), 10u);
    CallBuiltin("draw_set_alpha_test", {1});
    EXPECT_EQ(CallReal("draw_get_alpha_test"), 1);
    CallBuiltin("draw_set_alpha_test_ref_value", {128});
    EXPECT_EQ(CallReal("draw_get_alpha_test_ref_value"), 128);
    CallBuiltin("draw_set_alpha_test", {0});
    EXPECT_EQ(CallReal("draw_get_alpha_test"), 0);
    EXPECT_EQ(CallReal("window_get_showborder"), 0);
    CallBuiltin("window_set_showborder", {1});
    // Setting the border changes nothing the getter reports: it stays 0.
    EXPECT_EQ(CallReal("window_get_showborder"), 0);
}

}  // namespace

namespace {

// display_aa reads the multisample counts the device supports, and sits just
// before delta_time among the instance variables.
TEST_F(DisplayBuiltins, DisplayAntialiasVariable)
{
    const uint32_t mask = g_MultiSampleMask;
    // Bit n stands for n samples: 4 + 16 + 256 = 276, the value the variable must return below.
    g_MultiSampleMask = 0x114;   // 2, 4 and 8 samples
    // Emptied first so that registration builds the table from the start and the positions
    // compared below are those of a single registration.
    Variable_BuiltIn_Free();
    Variable_BuiltIn_RegisterInstance();
    const int id = Variable_BuiltIn_Find("display_aa");
    ASSERT_GE(id, 0);
    // Ids follow registration order, so a variable inserted between these two breaks this check.
    EXPECT_EQ(id + 1, Variable_BuiltIn_Find("delta_time"));
    EXPECT_FALSE(g_BuiltinVariables[id].settable);
    RValue out = RValue_MakeUndefined();
    // The getter is called with a null instance, since the value comes from a global and not from
    // an instance.
    ASSERT_TRUE(g_BuiltinVariables[id].getter(nullptr, kArrayNoIndex, &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 276.0);
    Variable_BuiltIn_Free();
    g_MultiSampleMask = mask;
}

}  // namespace
