// A save of a game with two live rooms, loaded back into a game that has
// moved on: everything the save holds comes back, and nothing runs.
#include "GameSaveFixture.h"

using namespace savetest;

TEST_F(GameSaveTest, RoundTripRestoresEveryFieldWithoutEvents)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const int32_t savedTiles = g_LastTileId;
    const int32_t savedLastInstance = g_LastInstanceId;
    const std::vector<uint8_t> saved = Snapshot();
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(FindS32s(saved, {851}), 0u);

    ChangeEverything();
    ASSERT_EQ(g_RoomIndex, 2);
    ASSERT_NE(Snapshot(), saved);
    const int fitsBefore = s_windowFits;

    ASSERT_TRUE(LoadSave(saved)) << Log();

    // The same game: every field of every part is as it was saved.
    EXPECT_EQ(Snapshot(), saved);
    EXPECT_TRUE(g_Log.empty()) << "events ran: " << g_Log.front();
    EXPECT_EQ(g_RoomIndex, 1);
    EXPECT_EQ(g_Score, 1234);
    EXPECT_EQ(g_Lives, 3);
    EXPECT_EQ(g_Health, 87.5);
    ASSERT_NE(g_CaptionScore, nullptr);
    EXPECT_STREQ(g_CaptionScore->text, "Points: ");
    // An absent caption stays absent (not the one-character text 0x04).
    EXPECT_EQ(g_CaptionLives, nullptr);
    EXPECT_EQ(g_StepCount, 321);
    EXPECT_STREQ(RValue_GetString(g_GlobalObject->slots[0]), "hello save");
    const RValue& arr = g_GlobalObject->slots[1];
    ASSERT_EQ(arr.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(arr.pArr->rowCount, 2);
    EXPECT_EQ(arr.pArr->rows[0].length, 2);
    EXPECT_EQ(arr.pArr->rows[1].items[0].val, 3.0);
    EXPECT_EQ(arr.pArr->owner, &g_GlobalObject->slots[1]);
    EXPECT_EQ(g_GlobalVarFlags[1], 1);

    // Views come back truncated; tiles keep their ids and the counter is the
    // saved one.
    ASSERT_NE(g_RunRoom, nullptr);
    EXPECT_EQ(g_RunRoom->views[0].x, 10.0f);
    EXPECT_EQ(g_RunRoom->views[0].y, -3.0f);
    EXPECT_STREQ(g_RunRoom->caption, "Playing");
    ASSERT_EQ(g_RunRoom->tileCount, 3);
    EXPECT_EQ(g_RunRoom->tiles[0].id, 10000001);
    EXPECT_EQ(g_RunRoom->tiles[1].id, 10000002);
    EXPECT_EQ(g_RunRoom->tiles[2].id, savedTiles);
    EXPECT_EQ(g_LastTileId, savedTiles);
    EXPECT_EQ(g_LastInstanceId, savedLastInstance);
    EXPECT_EQ(s_windowFits, fitsBefore + 1);

    // The current room's instances are in the id table and their objects'
    // lists; the kept room's are in neither.
    CInstance* c = Instance_FindById(100004);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->x, 123.25f);
    EXPECT_EQ(c->image_blend, 0x123456u);
    EXPECT_TRUE(c->outsideRoom);
    EXPECT_STREQ(RValue_GetString(c->slots[1]), "second slot");
    VariableNode* bonus = c->vars->FindById(m_bonusId);
    ASSERT_NE(bonus, nullptr);
    EXPECT_EQ(bonus->value.val, -1.0);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    EXPECT_EQ(ObjectInstanceCount(0), 1);   // 100004
    EXPECT_EQ(ObjectInstanceCount(1), 1);   // 100005
    EXPECT_EQ(g_VirtualKeys[0].flags, kVirtualKeyInUse | kVirtualKeyDrawn);
    EXPECT_EQ(g_VirtualKeys[0].key, 65);

    // The persistent room holds its instances as saved: going back finds
    // them, with the deactivated one still deactivated, and no create event.
    CRoom* keep = g_RoomStates[0];
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->activeCount, 2);
    EXPECT_EQ(keep->deactivatedCount, 1);
    g_NewRoom = 0;
    SwitchRoom(0);
    for (const std::string& line : g_Log) EXPECT_EQ(line.rfind("create", 0), std::string::npos) << line;
    CInstance* a = Instance_FindById(100001);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(RValue_GetString(a->slots[0]), "kept text");
    EXPECT_EQ(a->GetAlarm(3), 9);
    CInstance* b = Instance_FindById(100002);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->deactivated);
    EXPECT_TRUE(g_RunRoom->InDeactivatedList(b));
}

TEST_F(GameSaveTest, UnknownNamesAndOtherVariableCountsWarnAndKeepTheSlots)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    CInstance* c = Instance_FindById(100004);
    ASSERT_NE(c, nullptr);
    c->vars->Set(m_lostId, kArrayNoIndex, RValue_MakeReal(5.0));
    // This instance has grown a third slot: its record carries three values.
    c->EnsureSlots(3);
    RValue_SetString(c->slots[2], "surplus");
    const std::vector<uint8_t> saved = Snapshot();
    // The loading game no longer knows "lost_name".
    Code_Variable_Reset();
    Code_Variable_AllocNameTables(kGlobals, kInstanceVariables);
    const int bonus = Code_Variable_FindOrAddName("bonus");
    ChangeEverything();

    ASSERT_TRUE(LoadSave(saved)) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("WARNING: Load game failed to find variable \"lost_name\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING! game_load variable mismatch - unpredictable results!"), std::string::npos) << log;
    c = Instance_FindById(100004);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->slotCount, kInstanceVariables);
    EXPECT_STREQ(RValue_GetString(c->slots[1]), "second slot");
    ASSERT_NE(c->vars->FindById(bonus), nullptr);
    EXPECT_EQ(c->vars->Count(), 1);
}

TEST_F(GameSaveTest, PendingChangesOfDeletedInstancesAreForgotten)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> saved = Snapshot();
    ChangeEverything();
    // Instances of the running room wait on every pending list when the
    // load deletes them.
    CInstance* extra = g_RunRoom->AddInstance(3.0f, 4.0f, 1);
    extra->ChangeObject(0);
    extra->SetDepth(40.0f);
    extra->deactivated = true;
    g_PendingActivations.Add(extra);
    ASSERT_GT(g_PendingObjectChanges.count, 0);
    ASSERT_TRUE(LoadSave(saved)) << Log();
    EXPECT_EQ(g_PendingObjectChanges.count, 0);
    EXPECT_EQ(g_PendingDepthChanges.count, 0);
    EXPECT_EQ(g_PendingActivations.count, 0);
    Room_UpdateActiveLists();
    EXPECT_EQ(Snapshot(), saved);
}

TEST_F(GameSaveTest, StatesBeyondTheRoomTableAreDroppedWithALine)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    // A save of a game whose state array reached past this game's table of
    // three rooms (a room added at run time).
    MemoryManager_SetLengthT(g_RoomStates, 4, __FILE__, __LINE__);
    g_RoomStateCount = 4;
    g_RoomStates[3] = new CRoom();
    g_RoomStates[3]->persistent = true;
    const std::vector<uint8_t> saved = Snapshot();
    delete g_RoomStates[3];
    g_RoomStates[3] = nullptr;
    ChangeEverything();

    ASSERT_TRUE(LoadSave(saved)) << Log();
    EXPECT_NE(Log().find("WARNING: Load game dropped the state of room 3, which is not in the room table\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(g_RoomStateCount, 3);
    EXPECT_EQ(g_RoomIndex, 1);
    EXPECT_NE(Instance_FindById(100004), nullptr);
}
