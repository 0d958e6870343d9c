// The background_* and view_* builtin variables read and write the running
// room's records: element i addresses record i (outside 0..7, or without an
// index, record 0), flags set as flags, integers rounded, singles stored.
#include <gtest/gtest.h>

#include <memory>

#include "RunnerReset.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Variable_Global.h"

namespace {

// Runs the background and view variables against a bare room installed as the running one, with no
// package loaded. Tables of rows are written and read back by name through the builtin variable
// calls, and then the room's fields are checked directly, which catches a getter and setter that
// agree on the wrong record. Background sizes come from a host hook instead of the record.
class RoomViewVariables : public ::testing::Test {
protected:
    std::unique_ptr<CRoom> room;
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Run_InitGlobals();
        Variable_BuiltIn_Init();
        room = std::make_unique<CRoom>();
        // The global only borrows the room; the fixture's unique_ptr owns it.
        g_RunRoom = room.get();
    }
    void TearDown() override
    {
        // Cleared before the room is freed, so the global never points at a dead room during the
        // rest of the teardown.
        g_RunRoom = nullptr;
        room.reset();
        Variable_BuiltIn_Free();
        Run_ResetGlobals();
        TestSupport_ResetRunState();
    }
    static int Id(const char* name)
    {
        const int id = Variable_BuiltIn_Find(name);
        // A misspelt name fails here with its text, but the test carries on with the negative id.
        EXPECT_GE(id, 0) << name;
        return id;
    }
    static double Get(const char* name, int32_t index)
    {
        RValue out = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(nullptr, Id(name), index, &out)) << name << "[" << index << "]";
        return out.val;
    }
    static bool Set(const char* name, int32_t index, double v)
    {
        const RValue value = RValue_MakeReal(v);
        // The result is handed back instead of checked here, so a test can also expect a write to
        // be refused.
        return Variable_SetValue(nullptr, Id(name), index, &value);
    }
};

struct Row {
    const char* name;
    int32_t index;      // element of the access
    int record;         // the record it reaches
    double written, readBack;
};
// All rows run in order on one room and their values stay there for the checks after the loop. A
// further row for the same variable and record would change what those checks see.
const Row kBackgroundRows[] = {
    {"background_visible", 3, 3, 0.6, 1},
    {"background_visible", 2, 2, 0.5, 0},        // 0.5 rounds to 0: false
    {"background_foreground", 9, 0, 1.5, 1},     // outside 0..7: record 0
    {"background_index", 7, 7, 4.5, 4},          // halves to even
    {"background_x", 1, 1, 12.25, 12.25},
    {"background_y", -1, 0, 0.1, double(0.1f)},  // stored single
    {"background_htiled", 4, 4, 0, 0},
    {"background_vtiled", 5, 5, -2, 0},
    {"background_xscale", 6, 6, 2.5, 2.5},
    {"background_yscale", 6, 6, -1, -1},
    {"background_hspeed", 2, 2, 3, 3},
    {"background_vspeed", 2, 2, -0.5, -0.5},
    {"background_blend", 1, 1, -1, -1},         // read as signed
    {"background_blend", 3, 3, 16711680.4, 16711680},
    {"background_alpha", 0, 0, 0.25, 0.25},
};
// Positions, sizes and angles keep their fraction, while port values are rounded with halves going
// to even: 2.5 gives 2 and 3.5 gives 4.
const Row kViewRows[] = {
    {"view_visible", 2, 2, 1, 1},
    {"view_xview", 5, 5, 10.5, 10.5},
    {"view_yview", 5, 5, -3, -3},
    {"view_wview", 7, 7, 2000, 2000},
    {"view_hview", 8, 0, 99, 99},
    {"view_xport", 1, 1, 2.5, 2},
    {"view_yport", 1, 1, 3.5, 4},
    {"view_wport", 1, 1, 640.4, 640},
    {"view_hport", 1, 1, 480.6, 481},
    {"view_angle", 3, 3, 45.5, 45.5},
    {"view_hborder", 4, 4, 16, 16},
    {"view_vborder", 4, 4, 8, 8},
    {"view_hspeed", 4, 4, -1, -1},
    {"view_vspeed", 4, 4, 2, 2},
    {"view_object", 6, 6, 100001, 100001},
    {"view_surface_id", 6, 6, 3, 3},
};

TEST_F(RoomViewVariables, BackgroundRowsReachTheirRecord)
{
    for (const Row& r : kBackgroundRows) {
        EXPECT_TRUE(Set(r.name, r.index, r.written)) << r.name;
        // Exact comparison works because the fractional values kept here fit a single exactly,
        // apart from 0.1, whose row expects the widened single.
        EXPECT_EQ(Get(r.name, r.index), r.readBack) << r.name << "[" << r.index << "]";
    }
    EXPECT_TRUE(room->backgrounds[3].visible);
    EXPECT_FALSE(room->backgrounds[2].visible);
    EXPECT_TRUE(room->backgrounds[0].foreground);
    EXPECT_EQ(room->backgrounds[7].index, 4);
    EXPECT_EQ(room->backgrounds[1].x, 12.25f);
    // The written -1 is held as all 32 bits set, which the signed read turns back into -1.
    EXPECT_EQ(room->backgrounds[1].blend, 0xFFFFFFFFu);
    EXPECT_EQ(room->backgrounds[6].xscale, 2.5f);
}

TEST_F(RoomViewVariables, ViewRowsReachTheirRecord)
{
    for (const Row& r : kViewRows) {
        EXPECT_TRUE(Set(r.name, r.index, r.written)) << r.name;
        EXPECT_EQ(Get(r.name, r.index), r.readBack) << r.name << "[" << r.index << "]";
    }
    EXPECT_TRUE(room->views[2].enabled);
    EXPECT_EQ(room->views[5].x, 10.5f);
    // Written through index 8, which is out of range and so lands in record 0.
    EXPECT_EQ(room->views[0].height, 99.0f);
    EXPECT_EQ(room->views[1].portHeight, 481);
    EXPECT_EQ(room->views[6].object, 100001);

    // This flag belongs to the room and not to a view record, so writing at index 5 and reading
    // without an index reach the same value.
    EXPECT_TRUE(Set("view_enabled", 5, 1));
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_EQ(Get("view_enabled", kArrayNoIndex), 1.0);
}

// The size of the background a record names, through the room's host.
TEST_F(RoomViewVariables, BackgroundSizeFromTheResource)
{
    g_RoomHost.backgroundSize = [](int index, int* w, int* h) {
        if (index != 2) return false;
        *w = 64;
        *h = 32;
        return true;
    };
    // The size is looked up by the record's background index, not its slot: slot 1 names
    // background 2, and the hook answers 64 by 32.
    room->backgrounds[1].index = 2;
    EXPECT_EQ(Get("background_width", 1), 64.0);
    EXPECT_EQ(Get("background_height", 1), 32.0);
    EXPECT_EQ(Get("background_width", 0), 0.0);   // names none
    EXPECT_FALSE(Set("background_width", 1, 5));  // read-only
}

}  // namespace
