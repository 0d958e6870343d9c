// Run commands: instance commands and room change requests.
#include "RoomsFixture.h"

using namespace roomtest;

namespace {

// Names are numbered from 0, so Rooms(2) gives "room0" and "room1"; the other fields keep the
// defaults of RoomInfo. An n of 0 gives an empty table.
std::vector<pkgw::RoomInfo> Rooms(int n)
{
    std::vector<pkgw::RoomInfo> out;
    for (int i = 0; i < n; ++i) {
        pkgw::RoomInfo r;
        r.name = "room" + std::to_string(i);
        out.push_back(r);
    }
    return out;
}

} // namespace

TEST_F(RoomsTest, MessageAppendsTheNumber)
{
    // The number follows the text directly, so a caller that wants a space has to end its text
    // with one.
    EXPECT_EQ(Command_Message("Unexisting room number: ", 7), "Unexisting room number: 7");
    EXPECT_EQ(Command_Message("x", -12), "x-12");
}

TEST_F(RoomsTest, RoomRequests)
{
    std::vector<pkgw::RoomInfo> rooms = Rooms(4);
    // Slot 2 stays in the table but counts as absent, and the room order passed to Load skips it.
    // That is why "next" from room 1 expects 3 and "previous" from room 3 expects 1.
    rooms[2].present = false;
    ASSERT_TRUE(Load({}, rooms, {0, 1, 3})) << Log();
    Room_StartGame();

    struct Case {
        const char* what;
        int current;
        void (*command)();
        int expectRoom;
        const char* error; // null: none
    };
    // A static local can be used in a lambda without a capture, and only lambdas without captures
    // convert to the plain function pointer in Case.
    static int s_target;
    // A request that cannot be met still changes g_NewRoom: it expects kRoomSwitchGame together
    // with the error text, not kRoomNoChange. An absent slot (2) and an index past the table (9)
    // give the same message.
    const Case cases[] = {
        {"goto", 0, [] { Command_RoomGoto(s_target = 3); }, 3, nullptr},
        {"goto an empty slot", 0, [] { Command_RoomGoto(s_target = 2); }, kRoomSwitchGame, "Unexisting room number: 2"},
        {"goto past the table", 0, [] { Command_RoomGoto(s_target = 9); }, kRoomSwitchGame, "Unexisting room number: 9"},
        {"next", 1, Command_RoomGotoNext, 3, nullptr},
        {"next after the last", 3, Command_RoomGotoNext, kRoomSwitchGame, "Moving to next room after the last room."},
        {"previous", 3, Command_RoomGotoPrevious, 1, nullptr},
        {"previous before the first", 0, Command_RoomGotoPrevious, kRoomSwitchGame,
         "Moving to previous room before the first room."},
        {"restart", 1, Command_RoomRestart, 1, nullptr},
        {"game end", 1, Command_GameEnd, kRoomEndGame, nullptr},
        {"game restart", 1, Command_GameRestart, kRoomRestartGame, nullptr},
        {"compiled next", 0, Compiled_RoomGotoNext, 1, nullptr},
        {"compiled game end", 0, Run_GameEnd, kRoomEndGame, nullptr},
    };
    for (const Case& c : cases) {
        // Every row needs a clear error state. The "previous" row, for example, follows one that
        // raises an error, yet expects g_ErrorOccurred to be false.
        Error_ResetForRestart();
        // Only the index is set and no room is switched, because the commands are judged by the
        // request they leave in g_NewRoom.
        g_RoomIndex = c.current;
        g_NewRoom = kRoomNoChange;
        g_TransitionKind = 5;
        c.command();
        EXPECT_EQ(g_NewRoom, c.expectRoom) << c.what;
        if (c.error) {
            EXPECT_NE(LastError().find(c.error), std::string::npos) << c.what << ": " << LastError();
            EXPECT_TRUE(g_ErrorAbort) << c.what;
        } else {
            EXPECT_FALSE(g_ErrorOccurred) << c.what;
        }
    }
}

TEST_F(RoomsTest, RoomAddedAtRunTimeHasNoNeighbours)
{
    ASSERT_TRUE(Load({}, Rooms(2))) << Log();
    Room_StartGame();
    int added = Room_Add();
    // No frame loop runs in this test, so the request is written by hand and SwitchRoom is called
    // directly.
    g_NewRoom = added;
    SwitchRoom(added);
    EXPECT_EQ(g_RoomIndex, added);
    // The added room is the current one but was not part of the loaded room order, so its next
    // room is -1. The error therefore names room -1 instead of saying that the last room was
    // passed.
    Command_RoomGotoNext();
    EXPECT_EQ(g_NewRoom, kRoomSwitchGame);
    EXPECT_NE(LastError().find("Unexisting room number: -1"), std::string::npos) << LastError();
}

TEST_F(RoomsTest, InstanceCreateAndDestroy)
{
    ASSERT_TRUE(Load({LoggingObject("o")}, Rooms(1))) << Log();
    Room_StartGame();
    // The whole log is compared below, so anything logged while the room started has to go first.
    g_Log.clear();

    CInstance* inst = Command_InstanceCreate(0, 12, 34);
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(inst->created);
    EXPECT_FLOAT_EQ(inst->x, 12.0f);
    EXPECT_EQ(Instance_FindById(inst->id), inst);
    Command_InstanceDestroy(inst);
    Command_InstanceDestroy(inst); // the destroy event runs once
    EXPECT_TRUE(inst->destroyed);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"create:" + std::to_string(inst->id), "destroy:" + std::to_string(inst->id)}));

    // The compiled form takes the position first and the object last, the reverse of
    // Command_InstanceCreate. It returns an id instead of a pointer, and -1 when the object does
    // not exist; that error is reported without setting g_ErrorAbort.
    int id = Compiled_InstanceCreate(1, 2, 0);
    EXPECT_EQ(id, inst->id + 1);
    EXPECT_EQ(Compiled_InstanceCreate(1, 2, 55), -1);
    EXPECT_NE(LastError().find("Creating instance for non-existing object: 55"), std::string::npos) << LastError();
    EXPECT_FALSE(g_ErrorAbort);
    // A destroyed instance can still be read until RemoveDestroyed sweeps it, as the checks above
    // do. The id is copied first so that inst is not touched after the sweep.
    int destroyedId = inst->id;
    g_RunRoom->RemoveDestroyed();
    EXPECT_EQ(Instance_FindById(destroyedId), nullptr);
}

TEST_F(RoomsTest, InstanceChange)
{
    // The last argument is the depth: b's 7 is what the instance must take over when it changes
    // from a to b.
    std::vector<pkgw::ObjectInfo> objs = {LoggingObject("a", false, 0), LoggingObject("b", false, 7)};
    ASSERT_TRUE(Load(objs, Rooms(1))) << Log();
    Room_StartGame();
    CInstance* inst = Command_InstanceCreate(0, 0, 0);
    g_Log.clear();
    Command_InstanceChange(inst, 0, true); // its own object: nothing
    EXPECT_TRUE(g_Log.empty());
    Command_InstanceChange(inst, 9, true);
    EXPECT_NE(LastError().find("Asking to change into non-existing object: 9"), std::string::npos);
    EXPECT_EQ(inst->object_index, 0);
    Command_InstanceChange(inst, 1, true);
    EXPECT_EQ(g_Log.size(), 2u); // destroy of the old object, create of the new
    EXPECT_EQ(inst->object_index, 1);
    EXPECT_FLOAT_EQ(inst->depth, 7.0f);
    // The new object_index and depth are visible straight after the change, but the instance lists
    // of the two objects are only checked once this update has run.
    Room_UpdateActiveLists();
    EXPECT_TRUE(Object_GetByIndex(1)->instances.Contains(inst));
    EXPECT_FALSE(Object_GetByIndex(0)->instances.Contains(inst));
}

TEST_F(RoomsTest, SnapRoundsHalvesToEven)
{
    struct Case {
        float x, y, h, v, ex, ey;
    };
    // Each coordinate is divided by the step, rounded and multiplied back: -47 / 32 is about
    // -1.47, which rounds to -1 and gives -32. The halves 0.5 and 1.5 go to 0 and 2, which tells
    // rounding to even from rounding up. A step of zero or less leaves its axis alone.
    const Case cases[] = {
        {47, 16, 32, 32, 32, 0},  // 1.47 -> 1; 0.5 -> 0
        {48, 48, 32, 32, 64, 64}, // 1.5 -> 2
        {47, 17, 32, 0, 32, 17},  // vertical size 0 leaves y
        {-47, 5, 32, -1, -32, 5},
    };
    CInstance inst(0, 0, 100001, 0, false);
    for (const Case& c : cases) {
        inst.x = c.x;
        inst.y = c.y;
        Command_Snap(&inst, c.h, c.v);
        EXPECT_FLOAT_EQ(inst.x, c.ex) << c.x;
        EXPECT_FLOAT_EQ(inst.y, c.ey) << c.y;
    }
}

TEST_F(RoomsTest, WrapAroundTheRoom)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.width = 100;
    r.height = 50;
    ASSERT_TRUE(Load({LoggingObject("o")}, {r})) << Log();
    Room_StartGame();
    // The stub reports 10 by 4 for whatever sprite is asked, which fixes w and h in the formulas
    // below.
    g_CommandHost.spriteSize = [](int, int* w, int* h) {
        *w = 10;
        *h = 4;
        return true;
    };
    struct Case {
        float x, y, hs, vs;
        bool h, v;
        float ex, ey;
    };
    // With a 100 by 50 room, the first row gives 100 - 5 + 10 = 105 and the fourth 60 - 50 - 4 =
    // 6. Being outside is not enough: the speed must also point outwards, so the last row stays at
    // -5 because it moves right.
    const Case cases[] = {
        {-5, 10, -1, 0, true, true, 105, 10},   // W + x + w
        {100, 10, 1, 0, true, false, -10, 10},  // x - W - w
        {50, -2, 0, -1, true, true, 50, 52},    // H + y + h
        {50, 60, 0, 1, false, true, 50, 6},     // y - H - h
        {-5, 10, -1, 0, false, true, -5, 10},   // horizontal not asked
        {-5, 10, 1, 0, true, true, -5, 10},     // moving away from the edge
    };
    CInstance* inst = g_RunRoom->AddInstance(0, 0, 0);
    inst->sprite_index = 0;
    for (const Case& c : cases) {
        inst->x = c.x;
        inst->y = c.y;
        inst->hspeed = c.hs;
        inst->vspeed = c.vs;
        Command_Wrap(inst, c.h, c.v);
        EXPECT_FLOAT_EQ(inst->x, c.ex) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(inst->y, c.ey) << c.x << "," << c.y;
    }
    // The host is a global, so the stub is dropped here to keep it out of later tests.
    g_CommandHost = CommandHost{};
}

TEST_F(RoomsTest, DestroyAndChangeAtPosition)
{
    std::vector<pkgw::ObjectInfo> objs = {LoggingObject("a"), LoggingObject("b")};
    ASSERT_TRUE(Load(objs, Rooms(1))) << Log();
    Room_StartGame();
    // Stands in for the hit test with a 10 by 10 box from the instance's position, whose right and
    // bottom edges lie outside.
    g_CommandHost.pointInInstance = [](CInstance* i, float x, float y) {
        return x >= i->x && x < i->x + 10 && y >= i->y && y < i->y + 10;
    };
    CInstance* a = Command_InstanceCreate(0, 0, 0);
    CInstance* b = Command_InstanceCreate(0, 5, 5);
    CInstance* c = Command_InstanceCreate(0, 50, 50);
    // The point (7, 7) lies in the boxes of both a and b, but object 5 does not exist, so the call
    // only reports an error.
    Command_ChangeAtPosition(7, 7, 5, false);
    EXPECT_NE(LastError().find("Asking to change into non-existing object: 5"), std::string::npos);
    // The point (1, 1) is inside a's box, which starts at 0, and outside b's, which starts at 5,
    // so only a changes.
    Command_ChangeAtPosition(1, 1, 1, false);
    EXPECT_EQ(a->object_index, 1);
    EXPECT_EQ(b->object_index, 0);
    // Now both overlapping instances are hit, whatever their object; c at (50, 50) is out of
    // reach.
    Command_DestroyAtPosition(7, 7);
    EXPECT_TRUE(a->destroyed);
    EXPECT_TRUE(b->destroyed);
    EXPECT_FALSE(c->destroyed);
    g_CommandHost = CommandHost{};
}

TEST_F(RoomsTest, MoveTowardsPointAndSprite)
{
    CInstance inst(0, 0, 100001, 0, false);
    inst.x = 10;
    inst.y = 10;
    // The offset from (10, 10) to (13, 14) is (3, 4), of length 5. Scaled to speed 10 it becomes
    // (6, 8).
    Command_MoveTowardsPoint(&inst, 13, 14, 10);
    EXPECT_FLOAT_EQ(inst.speed, 10.0f);
    EXPECT_NEAR(inst.hspeed, 6.0f, 1e-4);
    EXPECT_NEAR(inst.vspeed, 8.0f, 1e-4);

    Command_InstanceSprite(&inst, 3);
    EXPECT_NE(LastError().find("Setting instance to non-existing sprite: 3"), std::string::npos);
    EXPECT_EQ(inst.sprite_index, -1);
    Command_ScreenSave("");
    EXPECT_NE(LastError().find("Trying to save screen to empty image file name."), std::string::npos);
    // Neither the bad sprite nor the empty file name sets the abort flag, unlike the refused room
    // requests above.
    EXPECT_FALSE(g_ErrorAbort);
}
