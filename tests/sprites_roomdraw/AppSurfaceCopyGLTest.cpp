// The application surface reaching the back buffer on the OpenGL device,
// headless. Where drawing it would put each texel unchanged on its own pixel
// the room drawing copies it instead of drawing it; the copy must give the
// very pixels the draw gives. Each case draws the same frame twice: as the
// room draws it, and with a scissor rectangle over the whole back buffer,
// which changes no pixel but makes the drawing refuse the copy. The two
// frames must be equal, and the path taken the expected one (a copy makes no
// draw call). The surface holds noise of every channel, alpha included.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GLWindowFixture.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"
#include "sprites/RoomDraw.h"

namespace {

struct CopyCase {
    const char* name;
    int width, height;                 // the back buffer
    int surfaceWidth, surfaceHeight;   // the application surface (0: the back buffer's)
    int renderWidth, renderHeight;     // a render size other than the back buffer's (0: none)
    bool interpolate;                  // bilinear sampling
    float worldX;                      // a world translation left by the game (0: none)
    bool keepAspect;
    bool secondTarget;                 // a surface left bound as the second target
    bool copied;                       // the copy is taken
    bool exact;                        // the back buffer then equals the surface
};

const CopyCase kCases[] = {
    {"same size", 64, 48, 0, 0, 0, 0, false, 0, false, false, true, true},
    {"same size, interpolated", 64, 48, 0, 0, 0, 0, true, 0, false, false, true, true},
    {"odd size, interpolated", 61, 45, 0, 0, 0, 0, true, 0, false, false, true, true},
    {"odd size, kept aspect", 61, 45, 0, 0, 0, 0, true, 0, true, false, true, true},
    // A resized window: the surface keeps its size and is stretched.
    {"window larger than the surface", 64, 48, 40, 30, 0, 0, true, 0, false, false, false, false},
    {"window smaller, kept aspect", 64, 48, 100, 50, 0, 0, false, 0, true, false, false, false},
    // Surface and back buffer agree, but the half-pixel shift is the render
    // size's: bilinear sampling then mixes neighbours, which a copy would not.
    {"render size not the back buffer's", 64, 48, 0, 0, 80, 60, true, 0, false, false, false, false},
    {"world transform", 64, 48, 0, 0, 0, 0, false, 3.0f, false, false, false, false},
    // The draw would write into both targets.
    {"second target bound", 64, 48, 0, 0, 0, 0, false, 0, false, true, false, true},
};

struct AppSurfaceCopyGL : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedOutput = nullptr;
    std::unique_ptr<CRoom> room;
    int width = 0, height = 0;

    void SetUp() override
    {
        savedDebug = g_DebugConsole;
        savedOutput = g_OutputConsole;
        g_DebugConsole = g_OutputConsole = &log;
    }
    void TearDown() override
    {
        Close();
        g_DebugConsole = savedDebug;
        g_OutputConsole = savedOutput;
    }
    bool Open(int w, int h)
    {
        width = w;
        height = h;
        TestSupport_ResetRunState();
        Runner_Connect();
        g_DebugConsole = g_OutputConsole = &log;
        g_ShowErrors = false;
        g_bWindowOffscreen = true;
        GR_Window_Create(w, h);
        if (!g_hMainWindow || !GR_D3D_Init(g_hMainWindow, w, h, 0)) return false;
        if (std::string(log.Text(), log.Length()).find("recording device") != std::string::npos) return false;
        room = std::make_unique<CRoom>();
        room->width = w;
        room->height = h;
        room->showColour = false;   // the room leaves the surface's pixels as they are
        g_RunRoom = room.get();
        GR_RoomDraw_ResetRunState();
        return true;
    }
    void Close()
    {
        g_RunRoom = nullptr;
        room.reset();
        g_bKeepAspectRatio = false;
        GR_RoomDraw_ResetRunState();
        GLWindow_CloseForTest();
        g_ShowErrors = true;
        TestSupport_ResetRunState();
    }
    // One frame of the room; the back buffer read back before the present,
    // with the draw calls the frame made.
    std::vector<uint32_t> Frame(bool forceDraw, uint64_t& draws)
    {
        EXPECT_TRUE(Start_Frame());
        GR_Draw_Clear(0x000000);
        if (forceDraw) {
            g_pD3DDevice->SetScissorRect(GfxRect{0, 0, width, height});
            g_pD3DDevice->SetRenderState(GfxRS::ScissorTestEnable, 1);
        }
        GraphicsFlush();
        const uint64_t before = g_BatchStats.drawCalls;
        DrawRoom();
        GraphicsFlush();
        draws = g_BatchStats.drawCalls - before;
        g_pD3DDevice->SetRenderState(GfxRS::ScissorTestEnable, 0);
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        GR_Screen_ReadRect(0, 0, width, height, px, w, h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_TRUE(End_Frame(true));
        return px;
    }
};

// Noise over every channel: the surface's pixels, written whole.
std::vector<uint32_t> Noise(int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    uint32_t seed = 2463534242u;
    for (uint32_t& p : px) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        p = seed;
    }
    return px;
}

TEST_F(AppSurfaceCopyGL, CopyGivesTheDrawnPixels)
{
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(c.width, c.height));
        g_bKeepAspectRatio = c.keepAspect;
        if (c.surfaceWidth > 0) {
            g_ApplicationSurfaceResizePending = true;
            g_ApplicationSurfaceResizeWidth = c.surfaceWidth;
            g_ApplicationSurfaceResizeHeight = c.surfaceHeight;
        }
        uint64_t draws = 0;
        Frame(false, draws);   // makes the application surface
        const int sw = g_ApplicationSurfaceWidth, sh = g_ApplicationSurfaceHeight;
        ASSERT_EQ(sw, c.surfaceWidth > 0 ? c.surfaceWidth : c.width);
        CTexture* t = GR_Texture_Get(GR_Surface_GetTexture(int(g_ApplicationSurface)));
        ASSERT_NE(t, nullptr);
        const std::vector<uint32_t> noise = Noise(sw, sh);
        ASSERT_TRUE(GR_D3D_WriteTexture(noise.data(), t, 0, 0, sw, sh));
        uint32_t* read = GR_D3D_ReadTexture(t, 0, 0, sw, sh);
        ASSERT_NE(read, nullptr);
        const std::vector<uint32_t> surface(read, read + size_t(sw) * size_t(sh));
        MEM_FREE(read);
        ASSERT_EQ(surface, noise);

        if (c.renderWidth > 0) GR_D3D_SetScreenSize(c.renderWidth, c.renderHeight);
        GR_Texture_SetInterpolation(c.interpolate);
        if (c.worldX != 0) GR_D3D_TransformSetTranslation(c.worldX, 0, 0);
        const int second = c.secondTarget ? GR_Surface_Create(c.width, c.height) : -1;
        if (c.secondTarget) {
            ASSERT_GE(second, 0);
            ASSERT_TRUE(GR_Surface_SetTarget(1, second));
        }

        uint64_t roomDraws = 0, forcedDraws = 0;
        const std::vector<uint32_t> asDrawn = Frame(true, forcedDraws);
        const std::vector<uint32_t> asRoom = Frame(false, roomDraws);
        EXPECT_EQ(forcedDraws, 1u);
        EXPECT_EQ(roomDraws, c.copied ? 0u : 1u);
        ASSERT_EQ(asRoom.size(), asDrawn.size());
        size_t differ = 0;
        for (size_t i = 0; i < asRoom.size(); ++i) differ += asRoom[i] != asDrawn[i];
        EXPECT_EQ(differ, 0u) << "pixels that differ from the drawn frame";
        size_t cleared = 0;
        for (uint32_t p : asDrawn) cleared += p == 0;
        EXPECT_LT(cleared, asDrawn.size() / 2) << "the surface was not drawn";
        if (c.exact) EXPECT_EQ(asRoom, surface);
        else EXPECT_NE(asRoom, surface);
        if (second >= 0) GR_Surface_Free(second, true);
        Close();
    }
}

// With the application surface off the room is drawn straight onto the back
// buffer: nothing is copied or drawn after it, and the room's colour is the
// frame.
TEST_F(AppSurfaceCopyGL, OffDrawsTheRoomStraightOntoTheBackBuffer)
{
    ASSERT_TRUE(Open(64, 48));
    g_ApplicationSurfaceEnabled = false;
    room->showColour = true;
    room->colour = 0x336699;
    uint64_t draws = 0;
    for (bool forced : {false, true}) {
        const std::vector<uint32_t> px = Frame(forced, draws);
        EXPECT_EQ(draws, 0u);
        EXPECT_EQ(g_ApplicationSurface, kNoApplicationSurface);
        ASSERT_EQ(px.size(), size_t(64 * 48));
        for (uint32_t p : px) ASSERT_EQ(p, 0xFF996633u);
    }
    g_ApplicationSurfaceEnabled = true;
}

}  // namespace
