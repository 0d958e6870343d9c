// Entering and leaving rooms, persistence, the active and deactivated lists.
#include "RoomsFixture.h"

#include <algorithm>

using namespace roomtest;

namespace {

using Strings = std::vector<std::string>;

constexpr int kObjA = 0;       // an ordinary object
constexpr int kObjP = 1;       // a persistent object

std::vector<pkgw::ObjectInfo> TwoObjects()
{
    return {LoggingObject("oA"), LoggingObject("oP", true)};
}

// Three rooms: r0 (with a room creation code), r1 persistent, r2 which
// places the persistent instance's id again.
std::vector<pkgw::RoomInfo> ThreeRooms()
{
    pkgw::RoomInfo r0;
    r0.name = "r0";
    r0.code = kRoomCode;
    r0.instances = {Inst(100001, kObjA, 10, 20, kCreation), Inst(100002, kObjP, 30, 40)};
    pkgw::RoomInfo r1;
    r1.name = "r1";
    r1.persistent = 1;
    r1.instances = {Inst(100003, kObjA, 1, 2), Inst(100004, kObjA, 3, 4, kCreation)};
    pkgw::RoomInfo r2;
    r2.name = "r2";
    r2.instances = {Inst(100005, kObjA, 5, 6), Inst(100002, kObjP, 7, 8)};
    return {r0, r1, r2};
}

// What the frame loop does at the end of a frame with a room request.
void EndOfFrame()
{
    if (g_NewRoom >= 0) SwitchRoom(g_NewRoom);
}

Strings TakeLog()
{
    Strings out;
    out.swap(g_Log);
    return out;
}

} // namespace

TEST_F(RoomsTest, ThreeRoomsEventOrderAndPersistence)
{
    ASSERT_TRUE(Load(TwoObjects(), ThreeRooms())) << Log();

    Room_StartGame();
    EXPECT_EQ(g_RoomIndex, 0);
    EXPECT_EQ(TakeLog(), (Strings{"create:100001", "cc:100001", "create:100002", "gamestart:100001",
                                  "gamestart:100002", "roomcode:0", "roomstart:100001", "roomstart:100002"}));
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100001, 100002}));
    CInstance* a = Instance_FindById(100001);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->x, 10.0f);
    EXPECT_FLOAT_EQ(a->y, 20.0f);
    EXPECT_TRUE(a->created);
    EXPECT_EQ(g_NewRoom, kRoomNoChange);

    // To the persistent room: the persistent instance comes along without a
    // create event there.
    Instance_FindById(100002)->x = 300.0f;
    g_NewRoom = 1;
    EndOfFrame();
    EXPECT_EQ(g_RoomIndex, 1);
    EXPECT_EQ(TakeLog(), (Strings{"roomend:100001", "roomend:100002", "create:100003", "create:100004", "cc:100004",
                                  "roomstart:100003", "roomstart:100004", "roomstart:100002"}));
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    ASSERT_NE(Instance_FindById(100002), nullptr);
    EXPECT_FLOAT_EQ(Instance_FindById(100002)->x, 300.0f);
    EXPECT_FALSE(Instance_FindById(100002)->carriedIn);
    EXPECT_EQ(g_RoomStates[0], nullptr); // not persistent: its state is gone

    // Leave the persistent room with one instance moved.
    Instance_FindById(100003)->x = 77.0f;
    g_NewRoom = 2;
    EndOfFrame();
    EXPECT_EQ(TakeLog(), (Strings{"roomend:100003", "roomend:100004", "roomend:100002", "create:100005",
                                  "roomstart:100005", "roomstart:100002"}));
    // The entry with the carried id took the carried state and ran no create.
    ASSERT_NE(Instance_FindById(100002), nullptr);
    EXPECT_FLOAT_EQ(Instance_FindById(100002)->x, 300.0f);
    EXPECT_EQ(Instance_FindById(100003), nullptr); // kept with its room, out of the table
    ASSERT_NE(g_RoomStates[1], nullptr);
    EXPECT_EQ(g_RoomStates[1]->activeCount, 2);

    // Re-entering the persistent room: only Room Start, states as left.
    g_NewRoom = 1;
    EndOfFrame();
    EXPECT_EQ(TakeLog(), (Strings{"roomend:100005", "roomend:100002", "roomstart:100003", "roomstart:100004",
                                  "roomstart:100002"}));
    ASSERT_NE(Instance_FindById(100003), nullptr);
    EXPECT_FLOAT_EQ(Instance_FindById(100003)->x, 77.0f);
    EXPECT_EQ(Instance_FindById(100005), nullptr);
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100003, 100004, 100002}));

    Room_EndGame();
    EXPECT_EQ(TakeLog(), (Strings{"roomend:100003", "roomend:100004", "roomend:100002", "gameend:100003",
                                  "gameend:100004", "gameend:100002"}));
    EXPECT_EQ(g_RunRoom, nullptr);
    EXPECT_EQ(g_RoomStates, nullptr);
    EXPECT_EQ(Instance_FindById(100003), nullptr);
}

TEST_F(RoomsTest, StartEventAskingForAnotherRoomIsFollowedAtOnce)
{
    std::vector<pkgw::ObjectInfo> objs = TwoObjects();
    objs[kObjA].events[kEventCreate][0].codeIndex = kGotoRoom2;
    ASSERT_TRUE(Load(objs, ThreeRooms())) << Log();
    Room_StartGame();
    EXPECT_EQ(g_RoomIndex, 2);
    // The request held back the remaining events of the first room.
    Strings log = TakeLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "create:100001");
    EXPECT_EQ(g_NewRoom, kRoomNoChange);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_NE(Instance_FindById(100005), nullptr);
}

TEST_F(RoomsTest, InstanceDestroyedInItsCreateEventIsRemoved)
{
    std::vector<pkgw::ObjectInfo> objs = TwoObjects();
    objs[kObjA].events[kEventCreate][0].codeIndex = kSelfDestroy;
    ASSERT_TRUE(Load(objs, ThreeRooms())) << Log();
    Room_StartGame();
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100002}));
    Strings log = TakeLog();
    EXPECT_EQ(log[0], "create:100001");
    EXPECT_EQ(log[1], "cc:100001"); // its creation code still runs
}

TEST_F(RoomsTest, HeadlessEndsAfterTheRoomCreationCode)
{
    ASSERT_TRUE(Load(TwoObjects(), ThreeRooms())) << Log();
    g_Settings.headless = true;
    Room_StartGame();
    EXPECT_EQ(s_roomExitCode, 0);
    g_Settings.headless = false;

    // A room without creation code does not end the run.
    Room_EndGame();
    s_roomExitCode = -999;
    g_Settings.headless = true;
    StartRoom(1, false);
    EXPECT_EQ(s_roomExitCode, -999);
}

TEST_F(RoomsTest, RoomShapedLikeTheGameBoard)
{
    // 25 instances with ids from 100000, creation codes on twelve (the cards).
    pkgw::RoomInfo rm;
    rm.name = "rmGame";
    rm.width = 1024;
    rm.height = 768;
    rm.speed = 60;
    for (int i = 0; i < 25; ++i) {
        bool card = i >= 1 && i <= 12;
        rm.instances.push_back(Inst(100000 + i, card ? 1 : 0, 64 + (i % 5) * 128, 32 + (i / 5) * 96,
                                    card ? kCreation : -1));
    }
    std::vector<pkgw::ObjectInfo> objs = {LoggingObject("oControl"), LoggingObject("oKarte")};
    ASSERT_TRUE(Load(objs, {rm}, {}, 15, 100024)) << Log();
    Room_StartGame();
    ASSERT_EQ(g_RunRoom->activeCount, 25);
    int creationCodes = 0;
    for (const std::string& s : g_Log) creationCodes += s.rfind("cc:", 0) == 0;
    EXPECT_EQ(creationCodes, 12);
    for (int i = 0; i < 25; ++i) {
        CInstance* inst = Instance_FindById(100000 + i);
        ASSERT_NE(inst, nullptr) << i;
        EXPECT_EQ(inst->object_index, i >= 1 && i <= 12 ? 1 : 0);
        EXPECT_FLOAT_EQ(inst->x, float(64 + (i % 5) * 128)) << i;
        EXPECT_FLOAT_EQ(inst->y, float(32 + (i / 5) * 96)) << i;
    }
    // Entry order is kept for equal depths, and creation follows it.
    std::vector<int> expect;
    for (int i = 0; i < 25; ++i) expect.push_back(100000 + i);
    EXPECT_EQ(ActiveIds(), expect);
    EXPECT_EQ(g_Log[0], "create:100000");
    EXPECT_EQ(g_Log[1], "create:100001");
    EXPECT_EQ(g_Log[2], "cc:100001");
    // A new instance continues after the package's last id.
    CInstance* made = g_RunRoom->AddInstance(0, 0, 0);
    EXPECT_EQ(made->id, 100025);
}

TEST_F(RoomsTest, EntryFieldsReachTheInstances)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.instances = {Inst(100001, kObjA, 1, 2), Inst(100002, -1, 0, 0)};
    r.instances[0].xscale = 2.0f;
    r.instances[0].yscale = -1.0f;
    r.instances[0].colour = 0x80123456u;
    r.instances[0].angle = 45.0f;
    ASSERT_TRUE(Load(TwoObjects(), {r})) << Log();
    Room_StartGame();
    CInstance* inst = Instance_FindById(100001);
    ASSERT_NE(inst, nullptr);
    EXPECT_FLOAT_EQ(inst->image_xscale, 2.0f);
    EXPECT_FLOAT_EQ(inst->image_yscale, -1.0f);
    EXPECT_EQ(inst->image_blend, 0x123456u);
    EXPECT_NEAR(inst->image_alpha, 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(inst->image_angle, 45.0f);
    EXPECT_EQ(Instance_FindById(100002), nullptr); // negative object: skipped
}

// ---------------------------------------------------------------------------
// The active list

TEST_F(RoomsTest, DepthOrderAndReinsertion)
{
    std::vector<pkgw::ObjectInfo> objs = {LoggingObject("deep", false, 10), LoggingObject("high", false, -5),
                                          LoggingObject("mid", false, 0)};
    pkgw::RoomInfo r;
    r.name = "r";
    ASSERT_TRUE(Load(objs, {r})) << Log();
    Room_StartGame();
    CInstance* d1 = g_RunRoom->AddInstance(0, 0, 0);
    CInstance* h1 = g_RunRoom->AddInstance(0, 0, 1);
    CInstance* m1 = g_RunRoom->AddInstance(0, 0, 2);
    CInstance* d2 = g_RunRoom->AddInstance(0, 0, 0);
    EXPECT_EQ(ActiveIds(), (std::vector<int>{h1->id, m1->id, d1->id, d2->id}));
    // A depth change takes effect at the end of the phase, after the others
    // of the new depth.
    d1->SetDepth(-5.0f);
    EXPECT_EQ(ActiveIds(), (std::vector<int>{h1->id, m1->id, d1->id, d2->id}));
    Room_UpdateActiveLists();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{h1->id, d1->id, m1->id, d2->id}));
    EXPECT_EQ(g_PendingDepthChanges.count, 0);
}

TEST_F(RoomsTest, ActivationWaitsForTheEndOfThePhase)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.instances = {Inst(100001, kObjA, 0, 0), Inst(100002, kObjA, 0, 0), Inst(100003, kObjA, 0, 0)};
    ASSERT_TRUE(Load(TwoObjects(), {r})) << Log();
    Room_StartGame();
    CInstance* a = Instance_FindById(100001);
    CInstance* b = Instance_FindById(100002);
    CObject* obj = Object_GetByIndex(kObjA);

    a->deactivated = true;
    List_AddUnique(&g_PendingActivations, a);
    b->deactivated = true;
    List_AddUnique(&g_PendingActivations, b);
    b->deactivated = false; // and back within the same phase
    EXPECT_EQ(g_RunRoom->activeCount, 3);
    Room_UpdateActiveLists();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100002, 100003}));
    EXPECT_EQ(g_RunRoom->deactivatedHead, a);
    EXPECT_FALSE(obj->instances.Contains(a));
    EXPECT_TRUE(obj->instances.Contains(b));
    EXPECT_EQ(Instance_FindById(100001), a); // still in the id table

    a->deactivated = false;
    List_AddUnique(&g_PendingActivations, a);
    Room_UpdateActiveLists();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100002, 100003, 100001}));
    EXPECT_EQ(g_RunRoom->deactivatedCount, 0);
    EXPECT_TRUE(obj->instances.Contains(a));
}

TEST_F(RoomsTest, DeletingUsesTheListThatHoldsTheInstance)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.instances = {Inst(100001, kObjA, 0, 0), Inst(100002, kObjA, 0, 0)};
    ASSERT_TRUE(Load(TwoObjects(), {r})) << Log();
    Room_StartGame();
    CInstance* a = Instance_FindById(100001);
    // Deactivated and destroyed in the same phase: still in the active list.
    a->deactivated = true;
    a->destroyed = true;
    g_RunRoom->RemoveDestroyed();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100002}));
    EXPECT_EQ(g_RunRoom->deactivatedCount, 0);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
}

// The sweep at the end of a step finds every destroyed instance of the
// active list, also one destroyed while deactivated and active again, and
// one marked after an earlier sweep found nothing.
TEST_F(RoomsTest, SweepFindsEveryDestroyedInstance)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.instances = {Inst(100001, kObjA, 0, 0), Inst(100002, kObjA, 0, 0), Inst(100003, kObjA, 0, 0)};
    ASSERT_TRUE(Load(TwoObjects(), {r})) << Log();
    Room_StartGame();
    CRoom* room = g_RunRoom;
    CInstance* b = Instance_FindById(100002);
    room->RemoveDestroyed();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100001, 100002, 100003}));

    b->deactivated = true;
    List_AddUnique(&g_PendingActivations, b);
    Room_UpdateActiveLists();
    b->destroyed = true;   // destroyed while in the deactivated list
    room->RemoveDestroyed();
    EXPECT_EQ(room->deactivatedHead, b);
    b->deactivated = false;
    List_AddUnique(&g_PendingActivations, b);
    Room_UpdateActiveLists();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100001, 100003, 100002}));
    room->RemoveDestroyed();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100001, 100003}));
    EXPECT_EQ(Instance_FindById(100002), nullptr);

    Instance_FindById(100003)->destroyed = true;
    room->RemoveDestroyed();
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100001}));
}

// A destroyed instance on the pending object-change and depth-change lists
// must leave them when it is freed (the update after the phase would use it).
TEST_F(RoomsTest, DestroyedInstanceLeavesThePendingLists)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.instances = {Inst(100001, kObjA, 0, 0), Inst(100002, kObjA, 0, 0)};
    ASSERT_TRUE(Load(TwoObjects(), {r})) << Log();
    Room_StartGame();
    CInstance* a = Instance_FindById(100001);
    a->SetDepth(50.0f);
    a->ChangeObject(kObjP);
    a->deactivated = true;
    List_AddUnique(&g_PendingActivations, a);
    a->destroyed = true;
    g_RunRoom->RemoveDestroyed();
    EXPECT_EQ(g_PendingDepthChanges.IndexOf(a), -1);
    EXPECT_EQ(g_PendingObjectChanges.IndexOf(a), -1);
    EXPECT_EQ(g_PendingActivations.IndexOf(a), -1);
    Room_UpdateActiveLists(); // must not touch the freed instance
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100002}));
    EXPECT_FALSE(Object_GetByIndex(kObjP)->instances.Contains(a));
}

// Deactivated instances of a persistent room leave the id table with the
// room and come back with it; game end and the table's clean-up then delete
// each instance once.
TEST_F(RoomsTest, DeactivatedInstancesOfAKeptRoom)
{
    ASSERT_TRUE(Load(TwoObjects(), ThreeRooms())) << Log();
    Room_StartGame();
    g_NewRoom = 1;
    EndOfFrame();
    CInstance* d = Instance_FindById(100004);
    ASSERT_NE(d, nullptr);
    d->deactivated = true;
    List_AddUnique(&g_PendingActivations, d);
    Room_UpdateActiveLists();
    ASSERT_EQ(g_RunRoom->deactivatedHead, d);

    g_NewRoom = 2;
    EndOfFrame();
    EXPECT_EQ(Instance_FindById(100004), nullptr);
    EXPECT_EQ(g_RoomStates[1]->deactivatedHead, d);

    g_NewRoom = 1;
    EndOfFrame();
    EXPECT_EQ(Instance_FindById(100004), d);
    EXPECT_TRUE(d->deactivated);
    EXPECT_FALSE(Object_GetByIndex(kObjA)->instances.Contains(d));

    // Away again, then the game ends with the room kept.
    g_NewRoom = 0;
    EndOfFrame();
    Room_EndGame();
    InstanceIdHash_FreeAll(); // shut-down: nothing deleted twice
    EXPECT_EQ(g_InstanceHash->Count(), 0);
}

TEST_F(RoomsTest, CarriedPersistentInstancesAtGameRestart)
{
    ASSERT_TRUE(Load(TwoObjects(), ThreeRooms())) << Log();
    Room_StartGame();
    Room_EndGame();
    // The persistent instance waits in the carry list for the next start.
    ASSERT_EQ(g_CarryList.size(), 1u);
    EXPECT_EQ(g_CarryList[0]->id, 100002);
    g_Log.clear();
    Room_StartGame();
    // The entry with the same id takes the carried state: one create event
    // for 100001 only.
    EXPECT_EQ(g_Log[0], "create:100001");
    EXPECT_EQ(g_Log[1], "cc:100001");
    EXPECT_EQ(g_Log[2], "gamestart:100001");
    EXPECT_TRUE(g_CarryList.empty());
}

TEST_F(RoomsTest, RoomSpeedForTheFrameLoop)
{
    pkgw::RoomInfo r;
    r.name = "r";
    r.speed = 0;
    ASSERT_TRUE(Load({}, {r})) << Log();
    int speed = -1;
    EXPECT_FALSE(Room_CurrentSpeed(&speed));
    Room_StartGame();
    ASSERT_TRUE(Room_CurrentSpeed(&speed));
    EXPECT_EQ(speed, 1);
}

TEST_F(RoomsTest, EmptyOrderStartsNoRoom)
{
    ASSERT_TRUE(Load({}, {}, {}, 15)) << Log();
    Room_StartGame();
    EXPECT_EQ(g_RunRoom, nullptr);
    Room_EndGame();
}

// Changes queued in the last phase or in the Room End events of a persistent
// room are applied before the room is put away: the kept instances are then
// in neither the next room's lists nor its id table.
TEST_F(RoomsTest, QueuedChangesDoNotLeaveWithAKeptRoom)
{
    ASSERT_TRUE(Load(TwoObjects(), ThreeRooms())) << Log();
    Room_StartGame();
    g_NewRoom = 1;
    EndOfFrame();
    CInstance* a = Instance_FindById(100003);
    CInstance* b = Instance_FindById(100004);
    a->ChangeObject(kObjA); // queued (the same object keeps it from being carried)
    b->deactivated = true;
    List_AddUnique(&g_PendingActivations, b);
    a->SetDepth(-100.0f);
    g_NewRoom = 2;
    EndOfFrame();
    EXPECT_EQ(g_PendingObjectChanges.count, 0);
    EXPECT_EQ(g_PendingDepthChanges.count, 0);
    EXPECT_EQ(g_PendingActivations.count, 0);
    EXPECT_EQ(Instance_FindById(100003), nullptr);
    EXPECT_EQ(Instance_FindById(100004), nullptr);
    EXPECT_FALSE(Object_GetByIndex(kObjA)->instances.Contains(a));
    EXPECT_EQ(g_RoomStates[1]->deactivatedHead, b);
    EXPECT_EQ(g_RoomStates[1]->activeHead, a); // sorted by its new depth
    Room_UpdateActiveLists();                   // nothing of the kept room is touched
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100005, 100002}));

    g_NewRoom = 1;
    EndOfFrame();
    EXPECT_EQ(Instance_FindById(100003), a);
    EXPECT_EQ(Instance_FindById(100004), b);
    EXPECT_TRUE(Object_GetByIndex(kObjA)->instances.Contains(a));
    EXPECT_FALSE(Object_GetByIndex(kObjA)->instances.Contains(b));
    Room_EndGame();
}

// A room's creation code outlives a room_assign over the room it came from.
TEST_F(RoomsTest, CreationCodeSurvivesAssignOverItsRoom)
{
    ASSERT_TRUE(Load(TwoObjects(), ThreeRooms())) << Log();
    int dup = Room_Duplicate(0);
    ASSERT_TRUE(Room_Assign(0, 1)); // the original of the duplicate goes
    Room_StartGame();
    g_Log.clear();
    g_NewRoom = dup;
    EndOfFrame();
    EXPECT_NE(std::find(g_Log.begin(), g_Log.end(), "roomcode:0"), g_Log.end());
}

TEST_F(RoomsTest, EnteringAnIndexOutsideTheTableEntersNothing)
{
    ASSERT_TRUE(Load(TwoObjects(), ThreeRooms())) << Log();
    Room_StartGame();
    for (int bad : {3, 1 << 30, 0x7FFFFFFF}) {
        SwitchRoom(bad);
        EXPECT_EQ(g_RunRoom, nullptr) << bad;
        EXPECT_EQ(g_RoomStateCount, 3) << bad;
        EXPECT_NE(Log().find("is not in the room table"), std::string::npos);
    }
    SwitchRoom(1); // and the game can go on
    EXPECT_NE(g_RunRoom, nullptr);
    EXPECT_NE(Instance_FindById(100003), nullptr);
}
