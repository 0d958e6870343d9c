// Shared set-up of the game-save tests: the room fixture's package and
// handlers (which log every create, room start and end event), a game of
// three rooms with globals, instance variables, named properties, tiles,
// views and a virtual key, and the buffer services of game save connected.
#pragma once
#include "runtime_rooms/RoomsFixture.h"

#include "core/Code_Variable.h"
#include "core/MemoryManager.h"
#include "core/Variable.h"
#include "files/Buffer_GameSave.h"
#include "files/Buffer_Pool.h"
#include "runtime/GameSave.h"
#include "runtime/InitFunctions.h"
#include "runtime/VirtualKeys.h"
#include "runtime/Wiring.h"

#include <cstring>

namespace savetest {

using namespace roomtest;

constexpr int kGlobals = 3;
constexpr int kInstanceVariables = 2;

// Objects: 0 oThing (depth 0), 1 oOther (depth -5).
// Rooms: 0 rmKeep (persistent: 100001 oThing, 100002 oOther, 100003 oThing),
// 1 rmPlay (100004 oThing, 100005 oOther, two tiles, views on), 2 rmEmpty.
class GameSaveTest : public RoomsTest {
protected:
    void SetUp() override
    {
        RegisterBuiltinsOnce();
        RoomsTest::SetUp();
        GameSaveBuffer_Connect();
        g_RoomHost.windowFitToRoom = [] { ++s_windowFits; };
        s_windowFits = 0;
    }

    // The builtin table is filled once per process; the wiring it needs is
    // undone by the reset that every test starts with.
    static void RegisterBuiltinsOnce()
    {
        int id = -1;
        if (Code_Function_Find("game_save_buffer", &id)) return;
        Runner_Connect();
        InitTQLFunctions();
        TestSupport_ResetRunState();
    }

    // The package, the variable tables and the first room entered.
    void StartGame()
    {
        std::vector<pkgw::ObjectInfo> objects = {LoggingObject("oThing"), LoggingObject("oOther", false, -5)};
        pkgw::RoomInfo keep;
        keep.name = "rmKeep";
        keep.persistent = 1;
        keep.instances = {Inst(100001, 0, 10, 20), Inst(100002, 1, 30, 40), Inst(100003, 0, 50, 60)};
        pkgw::RoomInfo play;
        play.name = "rmPlay";
        play.caption = "Playing";
        play.flags = 1;
        play.views[0].enabled = 1;
        play.instances = {Inst(100004, 0, 70, 80), Inst(100005, 1, 90, 100)};
        play.tiles.resize(2);
        play.tiles[0] = {8, 16, 2, 0, 0, 32, 32, 1000, 10000001, 1.0f, 1.0f, 0xFFFFFFFFu};
        play.tiles[1] = {40, 16, 2, 32, 0, 32, 32, -10, 10000002, 2.0f, 1.0f, 0x80FFFFFFu};
        pkgw::RoomInfo empty;
        empty.name = "rmEmpty";
        ASSERT_TRUE(Load(objects, {keep, play, empty})) << Log();

        Code_Variable_AllocNameTables(kGlobals, kInstanceVariables);
        delete g_GlobalObject;
        g_GlobalObject = new NXObjectBase(kGlobals, VALUE_REAL);
        for (int i = 0; i < kGlobals; ++i) g_GlobalObject->slots[i] = RValue_MakeReal(0.0);
        Variable_InitGlobalFlags();
        m_bonusId = Code_Variable_FindOrAddName("bonus");
        m_lostId = Code_Variable_FindOrAddName("lost_name");
        Room_SetLastTileId(10000002);
        Room_StartGame();
    }

    // The state the round trip saves: a kept persistent room with a
    // deactivated instance, the current room with changed fields, globals
    // with a string and a two-row array, named properties, a tile added at
    // run time, a view at 10.75 and a shown virtual key.
    void BuildSavedState()
    {
        StartGame();
        CInstance* a = Instance_FindById(100001);
        ASSERT_NE(a, nullptr);
        a->vars->Set(m_bonusId, kArrayNoIndex, RValue_MakeReal(77.5));
        RValue_SetString(a->slots[0], "kept text");
        a->SetAlarm(3, 9);
        CInstance* b = Instance_FindById(100002);
        ASSERT_NE(b, nullptr);
        b->deactivated = true;
        g_RunRoom->UpdateActivation();
        g_NewRoom = 1;
        SwitchRoom(1);
        ASSERT_EQ(g_RoomIndex, 1);

        CInstance* c = Instance_FindById(100004);
        ASSERT_NE(c, nullptr);
        c->SetPosition(123.25f, -4.5f);
        c->SetHSpeed(3.0f);
        c->SetVSpeed(-4.0f);
        c->image_blend = 0x123456;
        c->timeline_index = 2;
        c->timeline_running = true;
        c->outsideRoom = true;
        c->path_endaction = 3;
        RValue_SetString(c->slots[1], "second slot");
        c->vars->Set(m_bonusId, kArrayNoIndex, RValue_MakeReal(-1.0));

        RValue_SetString(g_GlobalObject->slots[0], "hello save");
        RValue arr = RValue_MakeUndefined();
        RValue_WriteIndexed(arr, RValue_MakeReal(1.0), 0);
        RValue_WriteIndexed(arr, RValue_MakeReal(2.0), 1);
        RValue_WriteIndexed(arr, RValue_MakeReal(3.0), 32000 + 0); // row 1, column 0
        RValue_Move(g_GlobalObject->slots[1], arr);
        g_GlobalObject->slots[2] = RValue_MakeReal(42.0);
        g_GlobalVarFlags[1] = 1;

        g_Score = 1234;
        g_Lives = 3;
        g_Health = 87.5;
        g_ShowScore = true;
        g_ScoreCaptionSet = true;
        CountedString* caption = CountedString_New("Points: ");
        Run_SetCaption(g_CaptionScore, caption);
        CountedString_Release(caption);
        caption = CountedString_New("Health: ");
        Run_SetCaption(g_CaptionHealth, caption);
        CountedString_Release(caption);
        g_CursorSprite = 4;
        g_StepCount = 321;

        g_RunRoom->views[0].x = 10.75f;
        g_RunRoom->views[0].y = -3.5f;
        RoomTile t;
        t.x = 5;
        t.depth = 7;
        g_RunRoom->AddTileRecord(t);

        SVirtualKey* k = IO_FindFreeVirtualKey();
        ASSERT_NE(k, nullptr);
        k->flags = kVirtualKeyInUse | kVirtualKeyDrawn;
        k->x = 10;
        k->y = 20;
        k->w = 30;
        k->h = 40;
        k->right = 40;
        k->bottom = 60;
        k->key = 65;
        g_Log.clear();
    }

    // Makes the game differ from the saved one in every part.
    void ChangeEverything()
    {
        g_Score = 0;
        g_Lives = 9;
        Run_SetCaption(g_CaptionScore, nullptr);
        RValue_SetString(g_GlobalObject->slots[0], "changed");
        g_GlobalVarFlags[1] = 0;
        g_RunRoom->AddInstance(1.0f, 2.0f, 0);
        g_RunRoom->views[0].x = 500.0f;
        g_LastTileId += 5;
        IO_ResetVirtualKeys();
        g_NewRoom = 2;
        SwitchRoom(2);
        g_Log.clear();
    }

    // Everything a save holds, as bytes: two states are the same game when
    // their saves are.
    static std::vector<uint8_t> Snapshot()
    {
        ByteValueWriter w;
        GameSave_Write(w);
        return w.bytes;
    }

    static bool LoadSave(const std::vector<uint8_t>& bytes, size_t size = SIZE_MAX)
    {
        return GameLoad_FromBytes(bytes.data(), size == SIZE_MAX ? bytes.size() : size, 0, 1, nullptr);
    }

    static int ObjectInstanceCount(int object)
    {
        CObject* o = Object_GetByIndex(object);
        int n = 0;
        if (o)
            for (int i = 0; i < o->instances.Slots(); ++i) n += o->instances.At(i) ? 1 : 0;
        return n;
    }

    static inline int s_windowFits = 0;
    int m_bonusId = -1;
    int m_lostId = -1;
};

// The offset of the first run of these s32 values in bytes, or SIZE_MAX.
inline size_t FindS32s(const std::vector<uint8_t>& bytes, std::initializer_list<int32_t> values, size_t from = 0)
{
    std::vector<uint8_t> pattern;
    for (int32_t v : values) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        pattern.insert(pattern.end(), b, b + 4);
    }
    if (bytes.size() < pattern.size()) return SIZE_MAX;
    for (size_t i = from; i + pattern.size() <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, pattern.data(), pattern.size()) == 0) return i;
    return SIZE_MAX;
}

inline void PutS32(std::vector<uint8_t>& bytes, size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

} // namespace savetest
