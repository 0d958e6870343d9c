// The room variables, the room and game control builtins, transitions and
// sleep on a fake clock.
#include "InstancesFixture.h"

#include "core/Timing.h"

using namespace insttest;

namespace {

// Room variables are driven through the same get and set calls by name, and control builtins
// through Call, then the effect is read from g_RunRoom or g_NewRoom. Room changes are checked as
// pending requests in g_NewRoom, which each case resets first. The sleep test enters no room and
// replaces the time source and the message pump, so it finishes without real waiting.
class RoomControl : public InstancesTest {
protected:
    static Value Get(const char* name)
    {
        Value v;
        const int id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        EXPECT_TRUE(Variable_GetValue(nullptr, id, kArrayNoIndex, &v.v)) << name;
        return v;
    }
    // The result is returned unchecked, unlike in Get, because some tests expect the write to be
    // refused.
    static bool Set(const char* name, const Value& value)
    {
        const int id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return Variable_SetValue(nullptr, id, kArrayNoIndex, &value.v);
    }
    static Value Text(const char* text)
    {
        Value v;
        RValue_SetString(v.v, text);
        return v;
    }
};

TEST_F(RoomControl, RoomVariablesReadAndWriteTheCurrentRoom)
{
    Enter(3);
    struct Case {
        const char* name;
        double initial;
        double written;
        double readBack;
    };
    // The order of the rows matters. Both spellings reach the same room field, so each "colour"
    // row expects as its initial value what the "color" row before it wrote. Numbers are rounded,
    // 800.4 to 800 and 601.5 to 602, while a flag becomes true at 0.6 but not at 0.5.
    const Case cases[] = {
        {"room_width", 640, 800.4, 800},
        {"room_height", 480, 601.5, 602},
        {"room_speed", 30, 60, 60},
        {"room_persistent", 0, 0.6, 1},
        {"background_color", 0xC0C0C0, 0xFF00FF, 0xFF00FF},
        {"background_colour", 0xFF00FF, 0x123456, 0x123456},
        {"background_showcolor", 1, 0.5, 0},
        {"background_showcolour", 0, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get(c.name).v.val, c.initial) << c.name;
        EXPECT_TRUE(Set(c.name, Value(c.written))) << c.name;
        EXPECT_EQ(Get(c.name).v.val, c.readBack) << c.name;
    }
    EXPECT_EQ(g_RunRoom->speed, 60);
    EXPECT_EQ(g_RunRoom->colour, 0x123456u);
    EXPECT_EQ(Get("room").v.val, 0);
    EXPECT_EQ(Get("room_first").v.val, 0);
    EXPECT_EQ(Get("room_last").v.val, 2);
    // Read-only rows refuse writes.
    EXPECT_FALSE(Set("room_first", Value(1)));
}

TEST_F(RoomControl, RoomSpeedRefusesValuesBelowOne)
{
    Enter();
    // The limit applies after rounding: 0.4 becomes 0 and is refused, while 0.6 below becomes 1
    // and is accepted. A refused write leaves the speed at 30.
    for (double bad : {0.0, -5.0, 0.4}) {
        EXPECT_FALSE(Set("room_speed", Value(bad))) << bad;
        EXPECT_EQ(g_RunRoom->speed, 30) << bad;
    }
    EXPECT_NE(Out().find("Trying to set the room speed to a value <= 0."), std::string::npos) << Out();
    EXPECT_TRUE(Set("room_speed", Value(0.6))) << "rounds to 1";
    EXPECT_EQ(g_RunRoom->speed, 1);
}

TEST_F(RoomControl, RoomCaptionTakesStringsOnly)
{
    Enter();
    EXPECT_TRUE(Set("room_caption", Text("Fennick")));
    Value v = Get("room_caption");
    ASSERT_EQ(v.v.kind, VALUE_STRING);
    EXPECT_STREQ(RValue_GetString(v.v), "Fennick");
    // Writing a number still reports success, but the caption becomes an empty string instead of
    // the number's text.
    EXPECT_TRUE(Set("room_caption", Value(3)));
    Value w = Get("room_caption");
    ASSERT_EQ(w.v.kind, VALUE_STRING);
    EXPECT_STREQ(RValue_GetString(w.v), "");
}

TEST_F(RoomControl, RoomChangesAreRequests)
{
    Enter(3);
    struct Case {
        const char* what;
        void (*ask)();
        int pending;
    };
    // None of these calls leaves room 0; they only record a request. That is why room_goto_next
    // gives 1 and room_restart gives 0 whatever the rows before them asked for. A room that does
    // not exist and a step before the first room both leave kRoomSwitchGame pending.
    const Case cases[] = {
        {"room = 2", [] { Set("room", Value(2)); }, 2},
        {"room_goto(1)", [] { Call("room_goto", {1}); }, 1},
        {"room_goto_next", [] { Call("room_goto_next"); }, 1},
        {"room_restart", [] { Call("room_restart"); }, 0},
        {"game_end", [] { Call("game_end"); }, kRoomEndGame},
        {"game_restart", [] { Call("game_restart"); }, kRoomRestartGame},
        {"room = 7 does not exist", [] { Set("room", Value(7)); }, kRoomSwitchGame},
        {"room_goto_previous from the first room", [] { Call("room_goto_previous"); }, kRoomSwitchGame},
    };
    for (const Case& c : cases) {
        g_NewRoom = kRoomNoChange;
        c.ask();
        EXPECT_EQ(g_NewRoom, c.pending) << c.what;
    }
    EXPECT_NE(Out().find("Unexisting room number: 7"), std::string::npos) << Out();
    g_NewRoom = kRoomNoChange;
    // StartRoom switches at once, so the previous room is now counted from 2.
    StartRoom(2, false);
    Call("room_goto_previous");
    EXPECT_EQ(g_NewRoom, 1);
    EXPECT_EQ(Num("room_previous", {2}), 1);
    EXPECT_EQ(Num("room_previous", {0}), -1);
    EXPECT_EQ(Num("room_next", {1}), 2);
    EXPECT_EQ(Num("room_next", {2}), -1);
    // Room 9 is not in the room order, and gives the same -1 as running off either end.
    EXPECT_EQ(Num("room_next", {9}), -1);
    EXPECT_EQ(Num("transition_define", {1, 2}), -1);
    EXPECT_EQ(Num("transition_exists", {1}), -1);
}

// Time moves only when something sleeps or pumps, which makes the waited time exact.
class FakeClock : public ITimeSource {
public:
    int64_t now = 0;
    int64_t NowMicros() override { return now; }
    void SleepMicros(int64_t micros) override { now += micros; }
};
// The pump hook is a plain function pointer, so its lambda cannot capture the local clock and
// reaches it through these globals.
FakeClock* g_Clock = nullptr;
int g_Pumps = 0;

TEST_F(RoomControl, SleepWaitsAtMostThreeSecondsPumpingMessages)
{
    FakeClock clock;
    g_Clock = &clock;
    void (*pump)() = g_pTimingPump;
    // Each pump of the window takes a millisecond of the fake clock.
    g_pTimingPump = [] {
        ++g_Pumps;
        g_Clock->now += 1000;
    };
    Timing_SetSource(&clock);
    Timing_Init();
    struct Case {
        double ms;
        int64_t waited;
    };
    // Milliseconds go in and microseconds come out: 5000 ms is cut to 3000000, 20 ms gives 20000.
    // Zero and negative times return without pumping at all.
    const Case cases[] = {{5000, 3000000}, {20, 20000}, {0, 0}, {-4, 0}};
    for (const Case& c : cases) {
        g_Pumps = 0;
        const int64_t start = Timing_Time();
        Call("sleep", {c.ms});
        EXPECT_EQ(Timing_Time() - start, c.waited) << c.ms;
        if (c.waited > 0) EXPECT_GT(g_Pumps, 0) << c.ms;
        else EXPECT_EQ(g_Pumps, 0) << c.ms;
    }
    // The source and pump are put back before the local clock goes out of scope, or later tests
    // would use a dead object.
    Timing_SetSource(nullptr);
    Timing_Init();
    g_pTimingPump = pump;
    g_Clock = nullptr;
}

}  // namespace
