// The surface builtins on the recording device (cleared targets hold their
// colour, so read-backs and saved files carry it): sizes and their limits,
// the application surface, the missing-surface reports, pixels and PNG files.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sprites_drawbuiltins/DrawBuiltinsFixture.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Surface.h"
#include "graphics/Image_PNG.h"
#include "runtime/Run.h"
#include "sprites/Function_Graphics.h"
#include "sprites/RoomDraw.h"

using namespace drawbuiltins;

namespace {

// Runs the surface builtins by name and checks their results, their reports, the recorded draws
// and the PNG files they write. Each test makes its surfaces with Make, fills them with Clear,
// then reads them back through other builtins or from disk. Saved files go to a folder whose path
// is held here at file scope, where both the save-path hook and the static Saved helper can read
// it. An empty LastReport at the end of a test shows that its quiet failures really were quiet.
std::string g_SurfaceSaveDir;

struct SurfaceBuiltins : DrawBuiltinsFixture {
    void SetUp() override
    {
        DrawBuiltinsFixture::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        g_SurfaceSaveDir = std::string(RUNNER_BINARY_DIR) + "/sprites_drawbuiltins_saves_" + std::to_string(getpid());
        // Clears what an earlier run with the same process id may have left; several tests assert
        // that a file does not exist.
        std::filesystem::remove_all(g_SurfaceSaveDir);
        // The lambda captures nothing, so it can convert to a plain function pointer; it reaches
        // the folder through the global.
        g_pfnSavePathResolve = [](const char* name) { return g_SurfaceSaveDir + "/" + name; };
    }
    void TearDown() override
    {
        // The hook outlives the fixture, so it is put back before the folder it points into is
        // removed.
        g_pfnSavePathResolve = Image_SavePathInWorkingFolder;
        std::filesystem::remove_all(g_SurfaceSaveDir);
        DrawBuiltinsFixture::TearDown();
    }
    static std::string Saved(const char* name) { return g_SurfaceSaveDir + "/" + name; }
    // What PIL reads in a saved file: mode, size, then each distinct pixel.
    static std::string ReadWithPIL(const char* name)
    {
        // Standard error is joined to the output, so a script failure shows up as text in the
        // failed comparison.
        const std::string command = "/usr/bin/python3 " + std::string(RUNNER_TEST_DATA) +
                                    "/graphics/read_png_pixels.py " + Saved(name) + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        if (!p) return "";
        std::string out;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
        return out;
    }
    int Make(int w, int h)
    {
        const int id = int(CallReal("surface_create", {w, h}));
        // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a
        // function returning int cannot do.
        EXPECT_GE(id, 0) << w << " x " << h;
        return id;
    }
    // Clears the surface to a colour and alpha through the target builtins.
    void Clear(int id, int colour, double alpha)
    {
        // Each set is paired with a reset, so the target that was current before the call is
        // current again after it.
        EXPECT_EQ(CallReal("surface_set_target", {id}), 1);
        CallBuiltin("draw_clear_alpha", {colour, alpha});
        EXPECT_EQ(CallReal("surface_reset_target"), 1);
    }
};

TEST_F(SurfaceBuiltins, ResizeRefusesSizesOutsideOneTo8192)
{
    const int s = Make(16, 16);
    struct Case { double w, h; bool resized; };
    const Case kCases[] = {
        {0, 10, false},      // a width of 0 is refused like a height of 0
        {10, 0, false},   {-1, 10, false},   {10, -5, false},   {8193, 10, false},
        {10, 8193, false}, {20, 30, true},   {1, 1, true},      {8192, 4, true},
    };
    for (const Case& c : kCases) {
        // Read before every call, so a refusal is compared with the size just before it. The
        // refused cases come first in the table, so that size is 16 x 16 for all six.
        const int w = GR_Surface_GetWidth(s), h = GR_Surface_GetHeight(s);
        RValue r = CallBuiltin("surface_resize", {s, c.w, c.h});
        if (c.resized) {
            EXPECT_EQ(r.Kind(), VALUE_REAL) << c.w << " x " << c.h;
            EXPECT_EQ(r.val, 1) << c.w << " x " << c.h;
            EXPECT_EQ(CallReal("surface_get_width", {s}), c.w);
            EXPECT_EQ(CallReal("surface_get_height", {s}), c.h);
            // The 20 x 30 case follows six refusals, so an empty report here also depends on
            // Reported having taken each earlier message away.
            EXPECT_EQ(LastReport(), "");
        } else {
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.w << " x " << c.h;
            EXPECT_TRUE(Reported("Invalid surface dimensions")) << c.w << " x " << c.h;
            EXPECT_EQ(GR_Surface_GetWidth(s), w);
            EXPECT_EQ(GR_Surface_GetHeight(s), h);
        }
    }
    EXPECT_EQ(CallBuiltin("surface_resize", {s + 50, 10, 10}).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Reported("Surface does not exist"));
}

TEST_F(SurfaceBuiltins, ApplicationSurfaceResizesAtItsNextUseAndIsNeverFreed)
{
    DrawRoom();
    const int app = int(g_ApplicationSurface);
    ASSERT_TRUE(GR_Surface_Exists(app));
    const int w = GR_Surface_GetWidth(app);
    // The call reports success at once, but only marks the resize as pending; the size changes in
    // the next DrawRoom, and the id stays the same.
    EXPECT_EQ(CallReal("surface_resize", {app, 100, 50}), 1);
    EXPECT_EQ(GR_Surface_GetWidth(app), w) << "not yet";
    EXPECT_TRUE(g_ApplicationSurfaceResizePending);
    DrawRoom();
    EXPECT_EQ(int(g_ApplicationSurface), app);
    EXPECT_EQ(CallReal("surface_get_width", {app}), 100);
    EXPECT_EQ(CallReal("surface_get_height", {app}), 50);

    CallBuiltin("surface_free", {app});
    // Freeing the application surface is ignored, so the id held in g_ApplicationSurface stays
    // valid.
    EXPECT_EQ(CallReal("surface_exists", {app}), 1);
    // Its limits are the same as any surface's.
    EXPECT_EQ(CallBuiltin("surface_resize", {app, 0, 50}).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Reported("Invalid surface dimensions"));
    // The second DrawRoom used up the earlier request, and a refused size must not queue a new
    // one.
    EXPECT_FALSE(g_ApplicationSurfaceResizePending);
}

TEST_F(SurfaceBuiltins, CreateFreeAndQueries)
{
    const int s = Make(30, 20);
    EXPECT_EQ(CallReal("surface_exists", {s}), 1);
    EXPECT_EQ(CallReal("surface_get_width", {s}), 30);
    EXPECT_EQ(CallReal("surface_get_height", {s}), 20);
    const int t = Make(4, 4);
    EXPECT_GT(t, s);
    CallBuiltin("surface_free", {s});
    EXPECT_EQ(CallReal("surface_exists", {s}), 0);
    EXPECT_EQ(CallReal("surface_get_width", {s}), -1);
    EXPECT_EQ(CallReal("surface_get_height", {s}), -1);
    // s is free by now, yet the new id is still above t, so a stale id held by a script cannot
    // come to name a newer surface.
    EXPECT_GT(Make(4, 4), t) << "ids are not reused";
    EXPECT_EQ(CallReal("surface_create", {0, 10}), -1);

    EXPECT_EQ(CallReal("surface_create_ext", {"name", 64, 64}), -1);
    EXPECT_TRUE(Reported("surface_create_ext() not supported"));

    EXPECT_EQ(CallReal("surface_set_target", {t}), 1);
    EXPECT_EQ(CallReal("surface_reset_target"), 1);
    // The one set above was already undone, so a second reset has nothing to pop and returns 0
    // without a report.
    EXPECT_EQ(CallReal("surface_reset_target"), 0) << "the stack is empty";
    EXPECT_EQ(CallReal("surface_set_target", {s}), 0) << "freed";
    // t still exists here, so the 0 does not come from a missing surface.
    EXPECT_EQ(CallReal("surface_set_target_ext", {4, t}), 0);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SurfaceBuiltins, MissingSurfacesAreReportedAndNothingIsDrawn)
{
    const int s = Make(8, 8);
    const int gone = Make(8, 8);
    CallBuiltin("surface_free", {gone});
    // The result is dropped on purpose: taking the quads out here lets the empty checks below
    // speak for each case alone.
    Quads();
    struct Case { const char* name; std::vector<Arg> args; };
    // The copy builtins take the destination first and the source later, so each appears twice,
    // with the missing surface in either role.
    const std::vector<Case> kCases = {
        {"draw_surface", {gone, 0, 0}},
        {"draw_surface_ext", {gone, 0, 0, 1, 1, 0, 0xFFFFFF, 1}},
        {"draw_surface_stretched", {gone, 0, 0, 10, 10}},
        {"draw_surface_stretched_ext", {gone, 0, 0, 10, 10, 0xFFFFFF, 1}},
        {"draw_surface_part", {gone, 0, 0, 4, 4, 0, 0}},
        {"draw_surface_part_ext", {gone, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1}},
        {"draw_surface_general", {gone, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1}},
        {"draw_surface_tiled", {gone, 0, 0}},
        {"draw_surface_tiled_ext", {gone, 0, 0, 1, 1, 0xFFFFFF, 1}},
        {"surface_save", {gone, "gone.png"}},
        {"surface_save_part", {gone, "gone.png", 0, 0, 4, 4}},
        {"surface_getpixel", {gone, 0, 0}},
        {"surface_getpixel_ext", {gone, 0, 0}},
        {"surface_copy", {gone, 0, 0, s}},
        {"surface_copy", {s, 0, 0, gone}},
        {"surface_copy_part", {gone, 0, 0, s, 0, 0, 4, 4}},
        {"surface_copy_part", {s, 0, 0, gone, 0, 0, 4, 4}},
    };
    // Green gives the last pixel check something to lose: a copy from the missing surface into s
    // would have changed it.
    Clear(s, 0x00FF00, 1);
    for (const Case& c : kCases) {
        RValue r = CallBuiltin(c.name, c.args);
        EXPECT_TRUE(Reported("Trying to use non-existing surface.")) << c.name;
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.name;
        EXPECT_TRUE(Quads().empty()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(Saved("gone.png")));
    EXPECT_EQ(CallReal("surface_getpixel", {s, 0, 0}), 0x00FF00) << "nothing was copied into it";
    // Kept out of the table because a missing surface gives the pointer value -1 here, not an
    // undefined result.
    EXPECT_EQ(PointerOf(CallBuiltin("surface_get_texture", {gone})), -1);
}

TEST_F(SurfaceBuiltins, DrawsHandTheSurfaceTextureOn)
{
    const int s = Make(16, 8);
    Clear(s, 0xFF, 1);
    struct Case { const char* name; std::vector<Arg> args; };
    const std::vector<Case> kCases = {
        {"draw_surface", {s, 2, 3}},
        {"draw_surface_ext", {s, 2, 3, 2, 2, 30, 0xFF00FF, 0.5}},
        {"draw_surface_stretched", {s, 0, 0, 32, 32}},
        {"draw_surface_stretched_ext", {s, 0, 0, 32, 32, 0xFF, 0.5}},
        {"draw_surface_part", {s, 1, 1, 4, 4, 0, 0}},
        {"draw_surface_part_ext", {s, 1, 1, 4, 4, 0, 0, 2, 2, 0xFF, 1}},
        {"draw_surface_general", {s, 1, 1, 4, 4, 0, 0, 1, 1, 0, 1, 2, 3, 4, 1}},
    };
    for (const Case& c : kCases) {
        CallBuiltin(c.name, c.args);
        // Draws are batched, so the device records nothing to count until the flush.
        GraphicsFlush();
        ASSERT_EQ(dev->draws.size(), 1u) << c.name;
        EXPECT_EQ(dev->draws[0].texture, GR_Texture_Get(GR_Surface_GetTexture(s))->texture) << c.name;
        // Emptied for the next case, which again expects exactly one draw.
        dev->draws.clear();
    }
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SurfaceBuiltins, PixelsReadBackAsBGRWithAlpha)
{
    const int s = Make(8, 8);
    Clear(s, 0x0000FF, 1);   // opaque red
    // 4278190335 is 0xFF0000FF: alpha 255 in the top byte, then blue 0, green 0, red 255. The
    // plain getpixel drops the alpha and leaves 255.
    EXPECT_EQ(CallReal("surface_getpixel_ext", {s, 1, 1}), 4278190335.0);
    EXPECT_EQ(CallReal("surface_getpixel", {s, 1, 1}), 255);
    Clear(s, 0xFF8000, 0.5);
    // Alpha 0.5 x 255 = 127.5 is cut to 127, or 0x7F, not rounded up to 0x80.
    EXPECT_EQ(CallReal("surface_getpixel_ext", {s, 7, 7}), double(0x7FFF8000u));
    EXPECT_EQ(CallReal("surface_getpixel", {s, 7, 7}), double(0xFF8000));
    // One step past each edge of the 8 x 8 surface. The clear colour is not 0, so a 0 shows the
    // position was refused, not wrapped: in a flat array (8, 0) would be pixel (0, 1).
    for (auto [x, y] : {std::pair{8, 0}, {0, 8}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(CallReal("surface_getpixel_ext", {s, x, y}), 0) << x << ", " << y;
        EXPECT_EQ(CallReal("surface_getpixel", {s, x, y}), 0) << x << ", " << y;
    }
    EXPECT_EQ(Graphics_SurfaceGetPixel(s + 50, 0, 0), 0u);

    // A copy puts the source's pixels at the place given.
    const int d = Make(8, 8);
    Clear(d, 0x00FF00, 1);
    Clear(s, 0x0000FF, 1);
    // The 2 x 2 copy covers 4 to 5 on both axes, so (5, 5) is its last pixel, while (3, 3) and (6,
    // 6) just outside stay green.
    CallBuiltin("surface_copy_part", {d, 4, 4, s, 0, 0, 2, 2});
    EXPECT_EQ(CallReal("surface_getpixel", {d, 4, 4}), 255);
    EXPECT_EQ(CallReal("surface_getpixel", {d, 5, 5}), 255);
    EXPECT_EQ(CallReal("surface_getpixel", {d, 6, 6}), 0x00FF00);
    EXPECT_EQ(CallReal("surface_getpixel", {d, 3, 3}), 0x00FF00);
    CallBuiltin("surface_copy", {d, 0, 0, s});
    EXPECT_EQ(CallReal("surface_getpixel", {d, 7, 7}), 255);
    EXPECT_EQ(LastReport(), "");
}

TEST_F(SurfaceBuiltins, SavedSurfacesKeepTheirAlphaWhereScreenSaveIsOpaque)
{
    const int s = Make(8, 8);
    Clear(s, 0xFF0000, 0);   // blue, fully transparent
    // No surface target is set, so this gives the screen the same colour and zero alpha as s; the
    // two files can then differ only by how they are saved.
    CallBuiltin("draw_clear_alpha", {0xFF0000, 0});
    CallBuiltin("surface_save", {s, "surface.png"});
    CallBuiltin("screen_save", {"screen.png"});
    EXPECT_EQ(ReadWithPIL("surface.png"), "RGBA 8 8\n0 0 255 0\n");
    EXPECT_EQ(ReadWithPIL("screen.png"), "RGBA 64 64\n0 0 255 255\n");

    // A part: zero where it leaves the surface; nothing for an empty size.
    Clear(s, 0x0000FF, 1);
    // The part spans x 4 to 11 and y 6 to 9, but the surface ends at 7, so only the left 4 columns
    // of the top 2 rows are red.
    CallBuiltin("surface_save_part", {s, "part.png", 4, 6, 8, 4});
    EXPECT_EQ(ReadWithPIL("part.png"), "RGBA 8 4\n255 0 0 255\n0 0 0 0\n");
    // Above and left of the surface: the surface lands at (4, 6) of the file.
    CallBuiltin("surface_save_part", {s, "before.png", -4, -6, 6, 7});
    const std::vector<uint8_t> file = [] {
        std::ifstream f(Saved("before.png"), std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(f), {}};
    }();
    PngImage img;
    // Decoded here instead of through PIL, whose script lists distinct pixels but not where they
    // are.
    ASSERT_TRUE(ReadPNG_Load(file.data(), file.size(), img));
    ASSERT_EQ(img.width, 6);
    ASSERT_EQ(img.height, 7);
    // Only columns 4 and 5 of the last row overlap the surface. The decoded pixels hold red as
    // 0xFFFF0000, while the builtins' colours keep red in the low byte.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(img.pixels[y * 6 + x], x >= 4 && y >= 6 ? 0xFFFF0000u : 0u) << x << ", " << y;
    ReadPNG_Free(img);
    // The cases share one file name, so a file written by any of them would also fail those after
    // it.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-3, 4}, {4, -1}}) {
        CallBuiltin("surface_save_part", {s, "empty.png", 0, 0, w, h});
        EXPECT_FALSE(std::filesystem::exists(Saved("empty.png"))) << w << " x " << h;
    }
    // Called directly to see the bool result; a width of 8193 is one over the limit and is refused
    // without a report.
    EXPECT_FALSE(Graphics_SurfaceSavePart(s, "huge.png", 0, 0, 8193, 1));
    EXPECT_FALSE(std::filesystem::exists(Saved("huge.png")));
    EXPECT_EQ(LastReport(), "");
}

}  // namespace
