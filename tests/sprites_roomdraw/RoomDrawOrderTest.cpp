// The room drawing on the recording device: the order of the draw events, the
// depth merge of tiles, instances and particle systems, the views that draw
// nothing, the pre-draw clear, and a surface stack left unbalanced by a draw
// event. Objects come from a writer-made package whose handlers are native
// functions (the step tests' fixture); the room is a CRoom of the test's own.
#include "runtime_mainloop/StepFixture.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "core/Error.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "runtime/IO.h"
#include "runtime/Room.h"
#include "sprites/Background.h"
#include "core/MemoryManager.h"
#include "sprites/RoomDraw.h"
#include "sprites/Sprite.h"

using namespace steptest;

namespace {

GfxRecordingDevice* g_Rec = nullptr;

// What the probes saw, with the draw calls the device had made by then.
std::vector<std::string> g_Seen;

size_t CountIn(const std::vector<std::string>& log, const char* prefix)
{
    size_t n = 0;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

uint32_t DrawsSoFar()
{
    GraphicsFlush();
    return g_Rec->Stats().drawCalls;
}
uint32_t ClearsSoFar()
{
    GraphicsFlush();
    return g_Rec->Stats().clears;
}

void NoteWithDraws(CInstance* self, CInstance*)
{
    g_Seen.push_back("instance " + std::to_string(self->id) + " after " + std::to_string(DrawsSoFar()) + " draws");
}
void NoteWithClears(CInstance* self, CInstance* other)
{
    Note(self, other);
    g_Seen.push_back("clears " + std::to_string(ClearsSoFar()));
}
int g_SurfaceForHandler = -1;
void SetTargetAndLeave(CInstance* self, CInstance* other)
{
    Note(self, other);
    GR_Surface_SetTarget(0, g_SurfaceForHandler);
}

// Nests targets as deep as it can, then resets them all.
void NestTargets(CInstance*, CInstance*)
{
    int nested = 0;
    while (nested < 20 && GR_Surface_SetTarget(0, g_SurfaceForHandler)) ++nested;
    g_Seen.push_back("nested " + std::to_string(nested));
    g_Seen.push_back(g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : "");
    for (int i = 0; i < nested; ++i) GR_Surface_ResetTarget();
}

constexpr int32_t kWithDraws = 1, kWithClears = 2, kLeaveTarget = 3, kNestTargets = 4;

class RoomDrawOrder : public StepTest {
protected:
    std::unique_ptr<GfxRecordingDevice> device;
    std::unique_ptr<CRoom> room;

    void SetUp() override
    {
        StepTest::SetUp();
        UseHandlers({NoteWithDraws, NoteWithClears, SetTargetAndLeave, NestTargets});
        GfxPresentParams pp;
        pp.backBufferWidth = 320;
        pp.backBufferHeight = 240;
        std::unique_ptr<GfxSystem> sys = Gfx_CreateRecordingSystem();
        GfxCaps caps;
        sys->GetDeviceCaps(0, caps);
        device = std::make_unique<GfxRecordingDevice>(caps, pp, GfxRules{});
        ASSERT_EQ(device->Initialise(), GfxResult::Ok);
        g_Rec = device.get();
        g_pD3DDevice = device.get();
        g_RenderWidth = g_DeviceWidth = 320;
        g_RenderHeight = g_DeviceHeight = 240;
        GR_Transform_ResetAll();
        g_RenderStateCache.Reset();
        g_RenderStateCache.Flush();
        GR_RoomDraw_ResetRunState();
        g_RoomDrawHooks = RoomDrawHooks{};
        g_ShowErrors = false;
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        g_SceneDepth = 1;
        g_Seen.clear();
        room = std::make_unique<CRoom>();
        room->width = 320;
        room->height = 240;
        room->showColour = false;
        g_RunRoom = room.get();
    }
    void TearDown() override
    {
        g_RunRoom = nullptr;
        room.reset();
        GraphicsFlush();
        GR_Surface_ResetRunState();
        for (int i = 0; i < g_Sprites.count; ++i)
            if (g_Sprites.sprites[i]) g_Sprites.sprites[i]->entries.clear();   // the fixture's frames
        Sprite_Init();
        Background_Init();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GR_D3D_PopAllRenderTargets();
        g_SceneDepth = 0;
        device->EndScene();
        g_pD3DDevice = nullptr;
        g_Rec = nullptr;
        device.reset();
        g_RenderWidth = g_RenderHeight = g_DeviceWidth = g_DeviceHeight = 0;
        GR_Transform_ResetAll();
        g_RenderStateCache.Reset();
        GR_RoomDraw_ResetRunState();
        g_RoomDrawHooks = RoomDrawHooks{};
        g_ShowErrors = true;
        g_SurfaceForHandler = -1;
        StepTest::TearDown();
    }
    // Sprite 0 of the table: two 32 x 32 frames side by side on one page.
    TPageEntry frames[2] = {};
    CSprite* InstallSprite()
    {
        const int page = GR_Texture_Create(64, 64, false);
        frames[0] = {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
        frames[1] = {32, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
        auto* sprite = new CSprite;
        sprite->width = sprite->height = 32;
        sprite->frameCount = 2;
        sprite->hasFrames = true;
        sprite->entries = {&frames[0], &frames[1]};
        sprite->boundingRadius = CSprite::ComputeRadius(32, 32, 0, 0);
        g_Sprites.sprites = static_cast<CSprite**>(MEM_ALLOC(sizeof(CSprite*)));
        g_Sprites.sprites[0] = sprite;
        g_Sprites.count = 1;
        return sprite;
    }
    CInstance* Place(int object, float depth)
    {
        CInstance* inst = Instance_Create(10, 10, ++m_nextId, object);
        inst->depth = depth;
        room->InsertByDepth(inst);
        return inst;
    }
    std::vector<std::string> Events(int number) const
    {
        std::vector<std::string> out;
        const std::string tag = "event8_" + std::to_string(number) + ":";
        for (const std::string& s : g_Log)
            if (s.rfind(tag, 0) == 0) out.push_back(s);
        return out;
    }
};

const std::vector<std::pair<int, int>> kAllDrawEvents = {{kEventDraw, 0},  {kEventDraw, 64}, {kEventDraw, 72},
                                                         {kEventDraw, 73}, {kEventDraw, 74}, {kEventDraw, 75},
                                                         {kEventDraw, 76}, {kEventDraw, 77}};

TEST_F(RoomDrawOrder, EventsRunInFrameOrderEachByFallingDepth)
{
    Load({Obj("oAll", kAllDrawEvents), Obj("oHidden", kAllDrawEvents)});
    CInstance* mid = Place(0, 3);
    CInstance* low = Place(0, -5);
    CInstance* high = Place(0, 10);
    Place(1, 50)->visible = false;   // invisible instances run no draw event at all
    DrawRoom();
    std::vector<std::string> want;
    for (int number : {76, 72, 0, 73, 77, 74, 64, 75})
        for (CInstance* i : {high, mid, low})
            want.push_back("event8_" + std::to_string(number) + ":" + std::to_string(i->id));
    EXPECT_EQ(g_Log, want);
    EXPECT_TRUE(g_SurfaceStack.empty());
    EXPECT_EQ(g_ViewCurrent, 0);
}

TEST_F(RoomDrawOrder, ViewsOnWithNoneVisibleDrawNothingOfTheRoom)
{
    Load({Obj("oAll", kAllDrawEvents)});
    Place(0, 0);
    room->viewsEnabled = true;
    room->showColour = true;
    DrawRoom();
    EXPECT_TRUE(Events(72).empty());
    EXPECT_TRUE(Events(0).empty());
    EXPECT_TRUE(Events(73).empty());
    EXPECT_EQ(Events(77).size(), 1u);   // the post-draw and GUI still run
    EXPECT_EQ(Events(64).size(), 1u);
    EXPECT_EQ(CountIn(device->Log(), "Clear 7 ff"), 0u) << "no room clear";

    // With views off the whole room is drawn once.
    g_Log.clear();
    room->viewsEnabled = false;
    DrawRoom();
    EXPECT_EQ(Events(72).size(), 1u);
    EXPECT_EQ(Events(0).size(), 1u);
}

// A tile, an instance and a particle system at one depth: the instance, the
// particles, then the tile; the cut-off depth leaves particles undrawn.
TEST_F(RoomDrawOrder, TieAtOneDepthGoesInstanceParticlesTile)
{
    Load({Obj("oDraw", {{kEventDraw, 0}}, kWithDraws)});
    const int bg = Background_AddEmpty();
    const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    Background_Data(bg)->CreateFromPixels(px, 2, 2, false, false, false, true);
    room->AddTileRecord(RoomTile{.x = 4, .y = 4, .background = bg, .width = 2, .height = 2, .depth = 7});
    CInstance* inst = Place(0, 7);
    g_RoomDrawHooks.particlesMaxDepth = [] { return 7.0f; };
    g_RoomDrawHooks.particlesNextDepth = [](float d) { return d > -2e8f ? -2e8f : -1e9f; };
    g_RoomDrawHooks.particlesDrawAtDepth = [](float d) {
        g_Seen.push_back("particles at " + std::to_string(int(d)) + " after " + std::to_string(DrawsSoFar()) +
                         " draws");
    };
    const uint32_t before = DrawsSoFar();
    DrawRoom();
    ASSERT_EQ(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0], "instance " + std::to_string(inst->id) + " after " + std::to_string(before) + " draws");
    EXPECT_EQ(g_Seen[1], "particles at 7 after " + std::to_string(before) + " draws");
    // The tile came after both: one draw for it before the copy of the
    // application surface.
    EXPECT_GE(DrawsSoFar(), before + 1);
}

// The three variants of the depth pass draw the same instances in the same
// order; only particle systems and tiles join the merge.
TEST_F(RoomDrawOrder, InstancesOnlyAndMergedPassesAgree)
{
    Load({Obj("oDraw", {{kEventDraw, 0}}, kWithDraws)});
    CInstance* a = Place(0, 1);
    CInstance* b = Place(0, 9);
    CInstance* c = Place(0, -4);
    c->deactivated = true;
    DrawRoom();
    const std::vector<std::string> alone = g_Seen;
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[0].substr(0, alone[0].find(" after")), "instance " + std::to_string(b->id));
    EXPECT_EQ(alone[1].substr(0, alone[1].find(" after")), "instance " + std::to_string(a->id));

    g_Seen.clear();
    g_RoomDrawHooks.particlesMaxDepth = [] { return 5.0f; };
    g_RoomDrawHooks.particlesDrawAtDepth = [](float) { g_Seen.push_back("particles"); };
    DrawRoom();
    ASSERT_EQ(g_Seen.size(), 3u);
    EXPECT_EQ(g_Seen[0].substr(0, g_Seen[0].find(" after")), "instance " + std::to_string(b->id));
    EXPECT_EQ(g_Seen[1], "particles");
    EXPECT_EQ(g_Seen[2].substr(0, g_Seen[2].find(" after")), "instance " + std::to_string(a->id));
}

// The clear-display flag: once just before the first pre-draw handler, or,
// without any, once after the views.
TEST_F(RoomDrawOrder, PreDrawClearsOnce)
{
    Load({Obj("oPre", {{kEventDraw, 76}, {kEventDraw, 0}}, kWithClears), Obj("oPlain", {{kEventDraw, 0}}, kWithClears)});
    room->clearDisplay = true;
    Place(0, 2);
    Place(0, 1);
    const uint32_t before = ClearsSoFar();
    DrawRoom();
    ASSERT_GE(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0], "clears " + std::to_string(before + 1)) << "cleared just before the first handler";
    EXPECT_EQ(g_Seen[1], "clears " + std::to_string(before + 1)) << "and only once";
    EXPECT_EQ(ClearsSoFar(), before + 1);

    // Without a pre-draw handler: after the room (the draw event saw none).
    room.reset(new CRoom);
    room->showColour = false;
    room->clearDisplay = true;
    g_RunRoom = room.get();
    Place(1, 0);
    g_Seen.clear();
    const uint32_t before2 = ClearsSoFar();
    DrawRoom();
    ASSERT_EQ(g_Seen.size(), 1u);
    EXPECT_EQ(g_Seen[0], "clears " + std::to_string(before2));
    EXPECT_EQ(ClearsSoFar(), before2 + 1);
}

TEST_F(RoomDrawOrder, UnbalancedStackReportsAndSkipsCopyAndGUI)
{
    Load({Obj("oLeave", {{kEventDraw, 0}}, kLeaveTarget), Obj("oGui", {{kEventDraw, 64}})});
    g_SurfaceForHandler = GR_Surface_Create(16, 16);
    ASSERT_GE(g_SurfaceForHandler, 0);
    Place(0, 0);
    Place(1, 0);
    DrawRoom();   // makes the application surface first
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::string(g_ErrorLast->text).find(kUnbalancedSurfaceStackMessage), std::string::npos);
    EXPECT_TRUE(Events(64).empty()) << "no GUI layer";
    EXPECT_TRUE(g_SurfaceStack.empty()) << "the targets left set are unwound";
    EXPECT_EQ(GR_D3D_RenderTargetStackLevels(), 0);
    EXPECT_EQ(g_SurfaceBound[0], -1);

    // No copy of the application surface: its texture was never drawn from.
    device->ClearLog();
    g_Log.clear();
    DrawRoom();
    EXPECT_EQ(CountIn(device->Log(), "DrawPrimitive"), 0u) << "nothing drawn: no sprites, and the copy is skipped";
}

// While the room is drawn the application surface holds one of the device's
// eight levels: a draw event gets seven more, the eighth is refused.
TEST_F(RoomDrawOrder, DrawEventNestsSevenTargets)
{
    Load({Obj("oNest", {{kEventDraw, 0}}, kNestTargets)});
    g_SurfaceForHandler = GR_Surface_Create(16, 16);
    Place(0, 0);
    DrawRoom();
    ASSERT_EQ(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0], "nested 7");
    EXPECT_NE(g_Seen[1].find(kSurfaceStackFullMessage), std::string::npos) << g_Seen[1];
    EXPECT_TRUE(g_SurfaceStack.empty());
    EXPECT_EQ(GR_D3D_RenderTargetStackLevels(), 0);
}

// The balanced frame copies the application surface once: of the back
// buffer's size, drawn plainly over all of it, as a copy of its pixels with
// no draw.
TEST_F(RoomDrawOrder, BalancedFrameCopiesTheApplicationSurfaceOnce)
{
    device->ClearLog();
    DrawRoom();
    EXPECT_EQ(g_ApplicationSurfaceWidth, 320);
    EXPECT_EQ(g_ApplicationSurfaceHeight, 240);
    EXPECT_TRUE(GR_Surface_Exists(int(g_ApplicationSurface)));
    EXPECT_EQ(CountIn(device->Log(), "DrawPrimitive"), 0u);
    EXPECT_EQ(CountIn(device->Log(), "StretchRect"), 1u);
    // A world transform left by the game moves it: then it is drawn.
    GR_D3D_TransformSetTranslation(2.0f, 0.0f, 0.0f);
    device->ClearLog();
    DrawRoom();
    EXPECT_EQ(CountIn(device->Log(), "DrawPrimitive"), 1u);
    EXPECT_EQ(CountIn(device->Log(), "StretchRect"), 0u);
    GR_D3D_TransformSetIdentity();
    // Disabled: freed at the next draw, nothing copied.
    g_ApplicationSurfaceEnabled = false;
    const int old = int(g_ApplicationSurface);
    device->ClearLog();
    DrawRoom();
    EXPECT_FALSE(GR_Surface_Exists(old));
    EXPECT_EQ(g_ApplicationSurface, kNoApplicationSurface);
    EXPECT_EQ(CountIn(device->Log(), "DrawPrimitive"), 0u);
    g_ApplicationSurfaceEnabled = true;
}

// A pending resize of the application surface takes effect at the next
// draw; disabling frees it and re-enabling makes it again at the kept size.
TEST_F(RoomDrawOrder, ApplicationSurfaceFollowsItsSettings)
{
    DrawRoom();
    const int first = int(g_ApplicationSurface);
    ASSERT_TRUE(GR_Surface_Exists(first));
    g_ApplicationSurfaceResizePending = true;
    g_ApplicationSurfaceResizeWidth = 100;
    g_ApplicationSurfaceResizeHeight = 50;
    DrawRoom();
    EXPECT_FALSE(g_ApplicationSurfaceResizePending);
    EXPECT_EQ(int(g_ApplicationSurface), first);
    EXPECT_EQ(GR_Surface_GetWidth(first), 100);
    EXPECT_EQ(g_ApplicationSurfaceHeight, 50);

    g_ApplicationSurfaceKeptWidth = 100;
    g_ApplicationSurfaceKeptHeight = 50;
    g_ApplicationSurfaceEnabled = false;
    DrawRoom();
    EXPECT_EQ(g_ApplicationSurfaceWidth, 320);   // the back buffer's while off
    g_ApplicationSurfaceEnabled = true;
    DrawRoom();
    EXPECT_TRUE(GR_Surface_Exists(int(g_ApplicationSurface)));
    EXPECT_GT(int(g_ApplicationSurface), first);
    EXPECT_EQ(g_ApplicationSurfaceWidth, 100);
    EXPECT_EQ(g_ApplicationSurfaceHeight, 50);
    EXPECT_EQ(g_WindowBaseWidth, 100);
}

struct FitCase {
    const char* what;
    bool views;
    std::vector<std::array<int, 4>> ports;   // visible views: x, y, width, height
    int width, height;
};

TEST_F(RoomDrawOrder, RenderSizeFitsTheRoom)
{
    room->width = 300;
    room->height = 200;
    const FitCase cases[] = {
        {"views off: the room", false, {}, 300, 200},
        {"the ports' far edges", true, {{0, 0, 100, 50}, {120, 40, 80, 100}}, 200, 140},
        {"no visible view: at least 8", true, {}, 8, 8},
    };
    for (const FitCase& c : cases) {
        for (RoomView& v : room->views) v.enabled = false;
        room->viewsEnabled = c.views;
        for (size_t i = 0; i < c.ports.size(); ++i) {
            RoomView& v = room->views[i];
            v.enabled = true;
            v.portX = c.ports[i][0], v.portY = c.ports[i][1], v.portWidth = c.ports[i][2], v.portHeight = c.ports[i][3];
        }
        GR_Window_FitToRoom();
        EXPECT_EQ(g_RenderWidth, c.width) << c.what;
        EXPECT_EQ(g_RenderHeight, c.height) << c.what;
        EXPECT_EQ(g_WindowBaseWidth, c.width) << c.what;
    }
}

// Default drawing takes the frame from image_index through the shared
// conversion, which defines NaN, infinite and huge indices: every instance,
// simple or transformed, draws a quad, and none is left marked as drawn.
TEST_F(RoomDrawOrder, AnyImageIndexDrawsByDefault)
{
    Load({Obj("oPlain", {}), Obj("oScaled", {})});
    CSprite* sprite = InstallSprite();
    const float indices[] = {std::nanf(""), 1e30f, -1e30f, 2.7f, -0.5f, std::numeric_limits<float>::infinity()};
    for (int object : {0, 1})
        for (float index : indices) {
            CInstance* inst = Place(object, 0);
            inst->sprite_index = 0;
            inst->image_index = index;
            if (object == 1) inst->image_xscale = 2;   // through SpriteDraw, not the simple draw
        }
    device->ClearLog();
    device->ResetStats();
    DrawRoom();
    GraphicsFlush();
    EXPECT_GE(device->Stats().primitives, 2u * 2 * 6) << "every instance's quad, and the copy";
    EXPECT_EQ(g_DrawingInstance, nullptr);
    sprite->entries.clear();
    Sprite_Init();
}

GR_IntRect g_SeenBounds;
void NoteBounds(CInstance*, CInstance*) { g_SeenBounds = g_ViewBounds; }

struct GuiCase {
    const char* what;
    int guiWidth, guiHeight;
    bool maximise;
    float xOffset, yOffset, xScale, yScale;
    GR_IntRect bounds;
};

// The GUI layer's bounds as its handlers see them: the GUI size scaled to the
// window, or the maximised transform with its offsets and scales.
TEST_F(RoomDrawOrder, GuiBoundsFollowTheGuiSettings)
{
    UseHandlers({NoteWithDraws, NoteWithClears, SetTargetAndLeave, NestTargets, NoteBounds});
    Load({Obj("oGui", {{kEventDraw, 64}}, 5)});
    Place(0, 0);
    const GuiCase cases[] = {
        {"unset: the window", -1, -1, false, kGUINoOffset, kGUINoOffset, 1, 1, {0, 0, 320, 240}},
        {"half size: scale 2", 160, 120, false, kGUINoOffset, kGUINoOffset, 1, 1, {0, 0, 160, 120}},
        {"maximised, scale 2", -1, -1, true, kGUINoOffset, kGUINoOffset, 2, 2, {0, 0, 160, 120}},
        {"maximised with offsets", -1, -1, true, 20, 10, 1, 1, {-20, -10, 300, 230}},
    };
    for (const GuiCase& c : cases) {
        g_GUIWidth = c.guiWidth;
        g_GUIHeight = c.guiHeight;
        g_GUIMaximise = c.maximise;
        g_GUIMaximiseXOffset = c.xOffset;
        g_GUIMaximiseYOffset = c.yOffset;
        g_GUIMaximiseXScale = c.xScale;
        g_GUIMaximiseYScale = c.yScale;
        g_SeenBounds = {};
        DrawRoom();
        EXPECT_EQ(g_SeenBounds, c.bounds) << c.what;
        EXPECT_FALSE(g_bDrawingGUI) << c.what;
        // A GUI point maps back to itself through the stored inverse.
        GfxMatrix view;
        GR_D3D_GetMatrix(kMatrixView, view);
        float x = 10, y = 20, z = 0;
        Matrix_TransformPoint(view, x, y, z);
        Matrix_TransformPoint(g_GUIInverse, x, y, z);
        EXPECT_NEAR(x, 10.0f, 1e-4f) << c.what;
        EXPECT_NEAR(y, 20.0f, 1e-4f) << c.what;
    }
}

// The cursor sprite is drawn last, at the window's mouse position, without
// culling; the projection flag is put back after it.
TEST_F(RoomDrawOrder, CursorSpriteDrawnLast)
{
    CSprite* sprite = InstallSprite();
    device->ResetStats();
    DrawRoom();
    GraphicsFlush();
    const uint64_t without = device->Stats().primitives;
    g_CursorSprite = 0;
    g_MouseDeviceX[0] = -1000;   // far outside: drawn all the same
    g_MouseDeviceY[0] = 7;
    g_bProjectionIsOrtho = false;
    device->ResetStats();
    DrawRoom();
    GraphicsFlush();
    EXPECT_EQ(device->Stats().primitives, without + 2);
    EXPECT_FALSE(g_bProjectionIsOrtho);
    g_CursorSprite = -1;
    g_MouseDeviceX[0] = g_MouseDeviceY[0] = 0;
    sprite->entries.clear();
    Sprite_Init();
}

}  // namespace
