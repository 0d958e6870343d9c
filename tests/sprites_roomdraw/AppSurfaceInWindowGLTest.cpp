// The application surface drawn straight into the window on the OpenGL
// device, headless. Where the surface has the window's size and the frame
// copies it over the whole back buffer, the device keeps the surface's
// pixels in the window and the next frame's room draws there; everything
// that looks at the surface otherwise must see what it sees when the surface
// keeps storage of its own. Each case plays the same frames on two devices,
// one that keeps the surface in the window (the default) and one that never
// does, and every read the case makes (the screen before and after each
// present, the surface's pixels, copies and draws of it, buffers filled from
// it) must be identical between the two. The room draws translucent
// gradients and a moving box each frame, so that every channel, alpha
// included, changes from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BuiltinCalls.h"
#include "GLWindowFixture.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Window.h"
#include "platform/gfx/gl/GLDevice.h"
#include "core/Code_Function.h"
#include "runtime/CommandLine.h"
#include "runtime/InitFunctions.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"
#include "sprites/RoomDraw.h"

namespace {

constexpr int kFrames = 5;
constexpr uint32_t kGuiColour = 0x10E0F0;   // 0xBBGGRR, a colour the room never draws

int g_frame = 0;                    // the frame being played
std::vector<std::vector<uint32_t>>* g_reads = nullptr;
void (*g_inRoom)(int frame) = nullptr;   // the case's own work inside the room's drawing

void Read(std::vector<uint32_t> px) { g_reads->push_back(std::move(px)); }

int AppSurface() { return int32_t(g_ApplicationSurface); }

// The pixels of a whole surface, as surface_save takes them.
std::vector<uint32_t> SurfacePixels(int id)
{
    CBitmap32* b = GR_Surface_ToBitmap(id, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
    if (!b) return {0xDEAD};
    std::vector<uint32_t> px(b->GetData(), b->GetData() + size_t(b->GetWidth()) * size_t(b->GetHeight()));
    delete b;
    return px;
}

// The bound target (the screen outside the room's drawing) as the screen
// reads take it.
std::vector<uint32_t> Screen()
{
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    GR_Screen_ReadRect(0, 0, g_DeviceWidth, g_DeviceHeight, px, w, h);
    px.push_back(uint32_t(w));
    px.push_back(uint32_t(h));
    return px;
}

void Box(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, double alpha)
{
    CallBuiltin("draw_set_alpha", {alpha});
    CallBuiltin("draw_rectangle_colour", {x1, y1, x2, y2, double(c1), double(c2), double(c2), double(c1), 0});
    CallBuiltin("draw_set_alpha", {1.0});
    GraphicsFlush();
}

// The room's own drawing, merged into the depth order as a particle system.
float RoomDepth() { return 0.0f; }
float NoNextDepth(float) { return -1e9f; }
void DrawRoomContent(float)
{
    const float f = float(g_frame);
    Box(0, 0, float(g_DeviceWidth), 20, 0x2040F0, 0xF08020, 0.55);
    Box(3 + 4 * f, 6 + 2 * f, 25 + 4 * f, 30 + 2 * f, 0x30C060 + uint32_t(g_frame) * 0x10, 0x602090, 0.8);
    Box(float(g_DeviceWidth) - 20 - 3 * f, 10, float(g_DeviceWidth) - 2 - 3 * f, 40, 0xFFFFFF, 0x000000, 0.3);
    if (g_inRoom) g_inRoom(g_frame);
}

struct WindowCase {
    const char* name;
    int width, height;
    bool roomClears;               // the room's colour clears the surface
    bool clearDisplay;             // the window colour's clear of the display
    void (*before)(int frame);     // after the frame starts, before the room
    void (*gui)(int frame);        // after the room and its copy, on the back buffer
    void (*between)(int frame);    // after the present
    void (*inRoom)(int frame);     // inside the room's drawing, after its content
    bool inWindow;                 // the later frames are drawn straight into the window
    int frames = kFrames;
};

void GetPixels(int)
{
    std::vector<uint32_t> px;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {5, 9}, {30, 20}, {63, 47}, {40, 3}, {12, 33}})
        px.push_back(uint32_t(CallBuiltinNumber("surface_getpixel_ext", {AppSurface(), x, y})));
    px.push_back(uint32_t(CallBuiltinNumber("surface_getpixel", {AppSurface(), 30, 20})));
    Read(px);
}
void SaveSurface(int) { Read(SurfacePixels(AppSurface())); }

int g_other = -1;   // a surface of the case's own
int Other()
{
    if (g_other < 0 || !GR_Surface_Exists(g_other)) g_other = int(CallBuiltinNumber("surface_create", {50, 40}));
    return g_other;
}
void CopyFrom(int frame)
{
    CallBuiltin("surface_copy", {Other(), frame, 1, AppSurface()});
    Read(SurfacePixels(Other()));
}
void DrawOntoOther(int)
{
    CallBuiltin("surface_set_target", {Other()});
    CallBuiltin("draw_clear_alpha", {0x404040, 0.5});
    CallBuiltin("draw_surface_ext", {AppSurface(), 3, 2, 0.5, 0.75, 10, 0xFFFFFF, 0.8});
    CallBuiltin("draw_surface_part", {AppSurface(), 10, 5, 20, 12, 25, 20});
    CallBuiltin("surface_reset_target");
    Read(SurfacePixels(Other()));
}
void DrawOverWindow(int)
{
    CallBuiltin("draw_surface_stretched", {AppSurface(), 5, 5, 20, 15});
    GraphicsFlush();
    Read(Screen());
}
void GetBuffer(int)
{
    const int bytes = GR_Surface_GetWidth(AppSurface()) * GR_Surface_GetHeight(AppSurface()) * 4;
    const double buffer = CallBuiltinNumber("buffer_create", {bytes, 0, 1});
    CallBuiltin("buffer_get_surface", {buffer, AppSurface(), 0, 0, 0});
    const std::string text = CallBuiltin("buffer_base64_encode", {buffer, 0, bytes}).Text();
    CallBuiltin("buffer_delete", {buffer});
    Read(std::vector<uint32_t>(text.begin(), text.end()));
}
// The GUI layer draws over the window; the surface must not take its pixels.
void GuiBox(int)
{
    const double c = kGuiColour;
    CallBuiltin("draw_rectangle_colour", {8, 8, 40, 30, c, c, c, c, 0});
    GraphicsFlush();
}
void SurfaceHasNoGui(int)
{
    const std::vector<uint32_t> px = SurfacePixels(AppSurface());
    for (uint32_t p : px) EXPECT_NE(p & 0xFFFFFF, 0xF0E010u) << "the surface holds the GUI's pixels";
    Read(px);
}
void DrawIntoBetween(int frame)
{
    CallBuiltin("surface_set_target", {AppSurface()});
    Box(20, 20, 30 + float(frame), 35, 0x0000FF, 0x00FF00, 0.7);
    CallBuiltin("surface_reset_target");
}
void WriteTexture(int frame)
{
    if (frame != 1) return;
    CTexture* t = GR_Texture_Get(GR_Surface_GetTexture(AppSurface()));
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> px(10 * 8);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(0x80000000u | (i * 0x030507u));
    EXPECT_TRUE(GR_D3D_WriteTexture(px.data(), t, 7, 9, 10, 8));
}
void ResizeSurface(int frame)
{
    if (frame == 2) CallBuiltin("surface_resize", {AppSurface(), 40, 30});
    if (frame == 4) CallBuiltin("surface_resize", {AppSurface(), 64, 48});
}
void SurfaceOffAndOn(int frame)
{
    if (frame == 1) CallBuiltin("application_surface_enable", {0});
    if (frame == 3) CallBuiltin("application_surface_enable", {1});
}
void DrawOffAndOn(int frame)
{
    if (frame == 1) CallBuiltin("application_surface_draw_enable", {0});
    if (frame == 3) CallBuiltin("application_surface_draw_enable", {1});
}
void DrawItYourself(int frame)
{
    if (frame >= 1 && frame < 3) {
        CallBuiltin("draw_surface", {AppSurface(), 0, 0});
        GraphicsFlush();
    }
    Read(Screen());
}
void ReadInRoom(int)
{
    GetPixels(0);
    Read(Screen());   // the bound target: the surface
}
void CopyInRoom(int frame) { CopyFrom(frame); }
void DepthInRoom(int frame)
{
    if (frame != 2) return;
    g_RenderStateCache.SetRenderState(kRS_ZEnable, 1);
    Box(30, 30, 50, 44, 0x00FFFF, 0xFF00FF, 1.0);
    g_RenderStateCache.SetRenderState(kRS_ZEnable, 0);
}

// The window takes another size, then its own again: the main loop's reset
// countdown runs before every frame, and the device is reset ten frames on.
constexpr int kResizeFrames = 26;
void ResizeWindow(int frame)
{
    if (frame == 1) CallBuiltin("window_set_size", {80, 60});
    if (frame == 13) CallBuiltin("window_set_size", {64, 48});
    if (frame == 12 || frame == kResizeFrames - 1) SaveSurface(frame);
}

const WindowCase kCases[] = {
    {"frames and nothing else", 64, 48, true, true, nullptr, nullptr, nullptr, nullptr, true},
    {"room without its colour", 64, 48, false, true, nullptr, nullptr, nullptr, nullptr, true},
    {"no clear of the display", 64, 48, true, false, nullptr, nullptr, nullptr, nullptr, false},
    {"surface_getpixel between frames", 64, 48, true, true, nullptr, nullptr, GetPixels, nullptr, false},
    {"surface saved", 64, 48, false, true, nullptr, nullptr, SaveSurface, nullptr, false},
    {"surface_copy from it", 64, 48, true, true, nullptr, nullptr, CopyFrom, nullptr, false},
    {"drawn onto another surface", 64, 48, false, true, nullptr, nullptr, DrawOntoOther, nullptr, false},
    {"drawn over the window by the GUI", 64, 48, true, true, nullptr, DrawOverWindow, nullptr, nullptr, false},
    {"buffer_get_surface", 64, 48, false, true, nullptr, nullptr, GetBuffer, nullptr, false},
    {"GUI over a room that does not clear", 64, 48, false, true, nullptr, GuiBox, SurfaceHasNoGui, nullptr, false},
    {"drawn into between frames", 64, 48, false, true, nullptr, nullptr, DrawIntoBetween, nullptr, false},
    {"its texture written", 64, 48, false, true, nullptr, nullptr, WriteTexture, nullptr, false},
    {"surface_resize", 64, 48, false, true, ResizeSurface, nullptr, SaveSurface, nullptr, false},
    {"application_surface_enable", 64, 48, false, true, SurfaceOffAndOn, nullptr, nullptr, nullptr, false},
    {"application_surface_draw_enable", 64, 48, false, true, DrawOffAndOn, DrawItYourself, nullptr, nullptr, false},
    {"read inside the room's drawing", 64, 48, false, true, nullptr, nullptr, nullptr, ReadInRoom, false},
    {"copied inside the room's drawing", 64, 48, false, true, nullptr, nullptr, nullptr, CopyInRoom, false},
    {"a draw that tests depth", 64, 48, false, true, nullptr, nullptr, SaveSurface, DepthInRoom, false},
    {"a window of another size", 64, 48, false, true, nullptr, nullptr, ResizeWindow, nullptr, false, kResizeFrames},
    {"odd size", 61, 45, false, true, nullptr, nullptr, nullptr, nullptr, true},
};

std::unique_ptr<GfxSystem> SystemInWindow()
{
    GfxGLOptions options;
    options.headless = true;
    return Gfx_CreateGLSystem(options);
}
std::unique_ptr<GfxSystem> SystemOwnStorage()
{
    GfxGLOptions options;
    options.headless = true;
    options.textureInWindow = false;
    return Gfx_CreateGLSystem(options);
}

struct AppSurfaceInWindowGL : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedOutput = nullptr;
    std::unique_ptr<CRoom> room;

    void SetUp() override
    {
        savedDebug = g_DebugConsole;
        savedOutput = g_OutputConsole;
    }
    void TearDown() override
    {
        Close();
        g_DebugConsole = savedDebug;
        g_OutputConsole = savedOutput;
    }
    bool Open(const WindowCase& c, bool inWindow)
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        g_DebugConsole = g_OutputConsole = &log;
        Code_Function_Free();
        InitTQLFunctions();
        g_ShowErrors = false;
        g_bWindowOffscreen = true;
        g_pfnCreateGfxSystem = inWindow ? SystemInWindow : SystemOwnStorage;
        GR_Window_Create(c.width, c.height);
        if (!g_hMainWindow || !GR_D3D_Init(g_hMainWindow, c.width, c.height, 0)) return false;
        if (std::string(log.Text(), log.Length()).find("recording device") != std::string::npos) return false;
        room = std::make_unique<CRoom>();
        room->width = c.width;
        room->height = c.height;
        room->showColour = c.roomClears;
        room->colour = 0x203040;
        room->clearDisplay = c.clearDisplay;
        g_RunRoom = room.get();
        GR_RoomDraw_ResetRunState();
        g_RoomDrawHooks.particlesMaxDepth = RoomDepth;
        g_RoomDrawHooks.particlesNextDepth = NoNextDepth;
        g_RoomDrawHooks.particlesDrawAtDepth = DrawRoomContent;
        g_other = -1;
        return true;
    }
    void Close()
    {
        g_RoomDrawHooks = RoomDrawHooks{};
        g_inRoom = nullptr;
        g_reads = nullptr;
        g_RunRoom = nullptr;
        room.reset();
        GR_RoomDraw_ResetRunState();
        GLWindow_CloseForTest();
        Code_Function_Free();
        g_pfnCreateGfxSystem = GR_CreateGLOrRecordingSystem;
        g_ShowErrors = true;
        TestSupport_ResetRunState();
    }
    // The case's frames on one device: every read in order, and the copies
    // between the window and textures that each frame made.
    void Play(const WindowCase& c, bool inWindow, std::vector<std::vector<uint32_t>>& reads,
              std::vector<uint64_t>& copies, std::vector<int>& sizes)
    {
        ASSERT_TRUE(Open(c, inWindow));
        g_reads = &reads;
        g_inRoom = c.inRoom;
        for (g_frame = 0; g_frame < c.frames; ++g_frame) {
            const uint64_t before = Gfx_GLWindowCopies();
            GR_Frame_HandleResetCountdown();
            ASSERT_TRUE(Start_Frame());
            if (c.before) c.before(g_frame);
            DrawRoom();
            GraphicsFlush();
            if (c.gui) c.gui(g_frame);
            Read(Screen());
            ASSERT_TRUE(End_Frame(true));
            Read(Screen());
            if (c.between) c.between(g_frame);
            copies.push_back(Gfx_GLWindowCopies() - before);
            sizes.push_back(g_DeviceWidth);
        }
        EXPECT_EQ(std::string(log.Text(), log.Length()).find("GL:"), std::string::npos) << log.Text();
        Close();
    }
};

TEST_F(AppSurfaceInWindowGL, EveryReadSeesWhatTheSurfaceOfItsOwnShows)
{
    for (const WindowCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint32_t>> inWindow, ownStorage;
        std::vector<uint64_t> inWindowCopies, ownCopies;
        std::vector<int> sizes, ownSizes;
        Play(c, true, inWindow, inWindowCopies, sizes);
        if (HasFatalFailure()) return;
        Play(c, false, ownStorage, ownCopies, ownSizes);
        if (HasFatalFailure()) return;
        EXPECT_EQ(sizes, ownSizes);
        if (c.between == ResizeWindow) EXPECT_NE(std::find(sizes.begin(), sizes.end(), 80), sizes.end());
        ASSERT_EQ(inWindow.size(), ownStorage.size());
        for (size_t i = 0; i < inWindow.size(); ++i) {
            ASSERT_EQ(inWindow[i].size(), ownStorage[i].size()) << "read " << i;
            size_t differ = 0;
            for (size_t k = 0; k < inWindow[i].size(); ++k) differ += inWindow[i][k] != ownStorage[i][k];
            EXPECT_EQ(differ, 0u) << "values of read " << i << " that differ";
        }
        // The frames drawn and read are not all the same picture.
        EXPECT_NE(inWindow.front(), inWindow.back());
        // The device that never keeps the surface in the window copies it
        // onto the window every frame; the other, once it is there, not at
        // all where nothing else needs it.
        for (int f = 1; f < c.frames && c.inWindow; ++f) EXPECT_EQ(inWindowCopies[size_t(f)], 0u) << "frame " << f;
        EXPECT_GE(ownCopies.back(), c.inWindow ? 1u : 0u);
    }
}

}  // namespace
