// Views that follow an instance, against the model of
// tests/data/roomdraw/make_follow_cases.py; the choice of the followed
// instance; the view records and port scale left for the mouse mapping; the
// letterbox of the application surface.
#include "runtime_mainloop/StepFixture.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_WindowState.h"
#include "runtime/Room.h"

using namespace steptest;

namespace {

// Each case line of the file holds seven fields in the order the loop reads them: position, view
// size, border, speed, the followed coordinate, the room size and the expected position.
// GR_FollowAxis handles one axis, so the same cases stand for both horizontal and vertical
// following.
TEST(ViewFollow, AxisAgreesWithTheModel)
{
    std::ifstream f(RUNNER_TEST_DATA "/roomdraw/follow_cases.txt");
    ASSERT_TRUE(f) << "missing follow_cases.txt";
    std::string line;
    int n = 0;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        float v, w, X, want;
        int b, s, room;
        // A line with too few or unreadable fields ends the test at once, so stale values from a
        // half-read line are not compared.
        ASSERT_TRUE(in >> v >> w >> b >> s >> X >> room >> want) << line;
        EXPECT_EQ(GR_FollowAxis(v, w, b, s, X, room), want) << line;
        ++n;
    }
    // Guards against a cut or comment-only file, with which the loop would pass without checking
    // anything.
    EXPECT_GT(n, 200);
}

struct RectCase { float sw, sh, W, H; bool keep; GR_FloatRect want; };
// The letterbox fits the surface by the smaller scale and centres it. For 960x540 in 1000x1000 the
// scale is 1000/960, the height 540 * 1000 / 960 = 562.5, and half of the remaining 437.5 gives y
// = 218.75. These values are exact in a float, which is why the test can compare with EXPECT_EQ.
const RectCase kRectCases[] = {
    {960, 540, 1000, 1000, true, {0, 218.75f, 1000, 562.5f}},   // letterboxed top and bottom
    {540, 960, 1000, 1000, true, {218.75f, 0, 562.5f, 1000}},   // pillarboxed
    {960, 540, 1920, 1080, true, {0, 0, 1920, 1080}},           // equal ratios: whole
    {960, 540, 1000, 1000, false, {0, 0, 1000, 1000}},          // stretched
    {0, 540, 1000, 1000, true, {0, 0, 1000, 1000}},             // no size: whole
};

TEST(ApplicationSurfaceRect, Table)
{
    for (const RectCase& c : kRectCases) {
        const GR_FloatRect r = GR_ApplicationSurfaceRect(c.sw, c.sh, c.W, c.H, c.keep);
        EXPECT_EQ(r.x, c.want.x) << c.sw << "x" << c.sh << " in " << c.W << "x" << c.H;
        EXPECT_EQ(r.y, c.want.y) << c.sw << "x" << c.sh << " in " << c.W << "x" << c.H;
        EXPECT_EQ(r.w, c.want.w) << c.sw << "x" << c.sh << " in " << c.W << "x" << c.H;
        EXPECT_EQ(r.h, c.want.h) << c.sw << "x" << c.sh << " in " << c.W << "x" << c.H;
    }
}

class ViewUpdate : public StepTest {
protected:
    std::unique_ptr<CRoom> room;
    void SetUp() override
    {
        StepTest::SetUp();
        GR_RoomDraw_ResetRunState();
        GR_WindowState_Reset();
        room = std::make_unique<CRoom>();
        room->width = 1000;
        room->height = 800;
        room->viewsEnabled = true;
        // The global only borrows the room; the fixture's unique_ptr owns it.
        g_RunRoom = room.get();
        g_ApplicationSurfaceWidth = 640;
        g_ApplicationSurfaceHeight = 480;
        // The load order gives the object indices the tests pass to Place and View: 0 is oA, 1 is
        // oB.
        Load({Obj("oA", {}), Obj("oB", {})});
    }
    void TearDown() override
    {
        // Cleared before the room is destroyed, so the global does not point at a freed room while
        // the resets and the base TearDown run.
        g_RunRoom = nullptr;
        room.reset();
        GR_RoomDraw_ResetRunState();
        GR_WindowState_Reset();
        StepTest::TearDown();
    }
    // Ids come from the running counter, so each placed instance has its own and a view can name
    // it by id.
    CInstance* Place(int object, float x, float y)
    {
        CInstance* inst = Instance_Create(x, y, ++m_nextId, object);
        room->InsertByDepth(inst);
        return inst;
    }
    // Sets up view i as 320x240 at (100, 100) with borders of 32. The object argument may be an
    // object index, an instance id, or -1 to follow nobody.
    RoomView& View(int i, int32_t object)
    {
        RoomView& v = room->views[i];
        v.enabled = true;
        v.x = 100, v.y = 100, v.width = 320, v.height = 240;
        v.hborder = v.vborder = 32;
        v.object = object;
        return v;
    }
};

TEST_F(ViewUpdate, FollowsTheFirstLiveInstanceOfAnObjectOrAnId)
{
    CInstance* off = Place(0, 700.9f, 150);
    // Placed further right than the live one, so a wrong choice shows: following it would give 700
    // + 32 - 320 = 412 instead of 312.
    off->deactivated = true;
    Place(0, 600.7f, 150);              // the first live one of oA
    CInstance* b = Place(1, 20, 700);
    RoomView& byObject = View(0, 0);
    RoomView& byId = View(1, b->id);
    RoomView& nobody = View(2, 5);      // no such object: stays
    GR_UpdateViews();
    EXPECT_EQ(byObject.x, 600.0f + 32 - 320);   // floor(x) + border - width
    // 150 lies between the borders, 100 + 32 and 340 - 32, so y does not move.
    EXPECT_EQ(byObject.y, 100.0f);
    EXPECT_EQ(byId.x, 0.0f);                    // 20 - 32, clamped at 0
    EXPECT_EQ(byId.y, 700.0f + 32 - 240);
    EXPECT_EQ(nobody.x, 100.0f);

    // All of them deactivated: the views stay where they are.
    for (CInstance* i = room->activeHead; i; i = i->next) i->deactivated = true;
    // Neither the start value nor the followed 312, so any further following would show as a
    // change.
    byObject.x = 123;
    GR_UpdateViews();
    EXPECT_EQ(byObject.x, 123.0f);
}

TEST_F(ViewUpdate, WideViewEndsAtMinusAThousand)
{
    Place(0, 500, 100);
    RoomView& v = View(0, 0);
    v.width = 2000;
    GR_UpdateViews();
    // The room's far edge gives 1000 - 2000 = -1000 and the near edge gives 0. The far edge has
    // the last word when the view is wider than the room.
    EXPECT_EQ(v.x, -1000.0f);
}

TEST_F(ViewUpdate, RecordsAndPortScaleForTheMouseMapping)
{
    RoomView& a = View(0, -1);
    a.portX = 0, a.portY = 0, a.portWidth = 160, a.portHeight = 120;
    // Views 1 and 2 stay off, so the records must be indexed by view number and not packed
    // together.
    RoomView& c = View(3, -1);
    c.portX = 160, c.portY = 120, c.portWidth = 160, c.portHeight = 120;
    c.surface = 7;
    GR_UpdateViews();
    EXPECT_EQ(g_PortScaleX, 2.0f);   // 640 over the ports' extent of 320
    EXPECT_EQ(g_PortScaleY, 2.0f);
    EXPECT_TRUE(g_ViewMappings[0].active);
    EXPECT_FALSE(g_ViewMappings[1].active);
    EXPECT_TRUE(g_ViewMappings[3].active);
    EXPECT_EQ(g_ViewMappings[3].portX, 160.0f);
    EXPECT_EQ(g_ViewMappings[3].viewWidth, 320.0f);
    EXPECT_EQ(g_ViewMappings[3].surface, 7);

    // Views off: every record is cleared.
    room->viewsEnabled = false;
    // The views' own enabled flags are still set here, so the clearing has to come from the room's
    // flag.
    GR_UpdateViews();
    for (int i = 0; i < kRoomViewCount; ++i) EXPECT_FALSE(g_ViewMappings[i].active) << i;
}

}  // namespace
