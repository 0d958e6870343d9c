// The action builtins' shared rules: the relative flag, alarms, the
// comparison of action_if_variable, action_move's nine-character text, the
// dice, destroy once, lives and health reaching 0, the effect and sound
// actions through the action host, rooms and the game's end.
#include "ActionsFixture.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "runtime/Room.h"

using acttest::ActionsTest;
using acttest::Val;

namespace {

// Calls the action builtins on a small world of two object types and checks the instance, the game
// globals, the log and the calls made to outside services. SetUp wires counting handlers to the
// objects' events and creates m_self at (100, 50), the origin for the relative cases. Call runs an
// action, Test runs one that answers a question, and Reports counts log lines. Services are
// function pointers in g_ActionHost: tests install recorders there, or leave them out to see the
// action log its own name. The relative flag stays on until cleared, so tests switch it off after
// use.
enum { kThing, kOther };

// Event handlers are plain functions without a context to write to, so their runs are counted in
// globals, which SetUp sets back to 0.
int g_Destroys = 0;
int g_NoLives = 0;
int g_NoHealth = 0;
void H_Destroy(CInstance*, CInstance*) { ++g_Destroys; }
void H_NoLives(CInstance*, CInstance*) { ++g_NoLives; }
void H_NoHealth(CInstance*, CInstance*) { ++g_NoHealth; }

// The destroy handler destroys the instance again: the event runs once.
void H_DestroyAgain(CInstance* self, CInstance*)
{
    // Counted before the nested kill, so a destroy event that ran again from inside itself would
    // raise the count past one.
    ++g_Destroys;
    Action_KillObject(self);
}

struct EffectCall {
    bool below;
    int kind;
    float x, y;
    int size, colour;
};
std::vector<EffectCall> g_Effects;
void RecordEffect(bool below, int kind, float x, float y, int size, int colour)
{
    g_Effects.push_back({below, kind, x, y, size, colour});
}

struct SoundCall {
    int sound;
    double priority;
    int loop;
};
std::vector<SoundCall> g_Sounds;
int RecordSound(int sound, double priority, int loop)
{
    g_Sounds.push_back({sound, priority, loop});
    return 1;
}

class ActionRules : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        g_Destroys = g_NoLives = g_NoHealth = 0;
        g_Effects.clear();
        g_Sounds.clear();
        // The order matters: the second number in the event entries below is an index into this
        // list, so 0 is H_Destroy and 3 is H_DestroyAgain.
        UseHandlers({H_Destroy, H_NoLives, H_NoHealth, H_DestroyAgain});
        std::vector<pkgw::ObjectInfo> o{objtest::MakeObj("thing"), objtest::MakeObj("other")};
        o[kThing].events[kEventDestroy].push_back({0, 0});
        // The entries pair an event's sub-number with a handler index: 6 runs H_NoLives and 9 runs
        // H_NoHealth. The other object has neither, so its instances do not count these events.
        o[kThing].events[kEventOther].push_back({6, 1});
        o[kThing].events[kEventOther].push_back({9, 2});
        o[kOther].events[kEventDestroy].push_back({0, 3});
        ASSERT_TRUE(Load(o)) << Log();
        // Comes after Load, whose objects the lists are about, and before the first instance is
        // created.
        ObjectLists_Build();
        // Relative results in the tests are sums with this place: an offset of (10, 5) is expected
        // at (110, 55).
        m_self = Instance_Create(100, 50, 100001, kThing);
        objtest::g_Room.Add(m_self);
    }
    CInstance* m_self = nullptr;
};

} // namespace

TEST_F(ActionRules, RelativeFlagFromTheBuiltinAndTheDirectForm)
{
    // The two values bracket the threshold: 0.6 switches the flag on, while exactly 0.5 counts as
    // off.
    Call("action_set_relative", m_self, {Val(0.6)});
    EXPECT_TRUE(g_ActionRelative);
    Call("action_set_relative", m_self, {Val(0.5)});
    EXPECT_FALSE(g_ActionRelative);
    Action_SetRelative(1);
    EXPECT_TRUE(g_ActionRelative);
    Action_SetRelative(0);
    EXPECT_FALSE(g_ActionRelative);
}

TEST_F(ActionRules, AlarmsSetAddOnlyToARunningAlarmAndIgnoreOtherNumbers)
{
    struct Case {
        bool relative;
        int before, steps, alarm, after;
    };
    // -1 stands for a stopped alarm. With the flag, 60 steps on an alarm at 30 give 90, but on a
    // stopped one give 60 and not 59. An alarm at 0 is still added to: 0 + 5 = 5.
    const Case cases[] = {
        {false, -1, 60, 0, 60},  {false, 30, 60, 0, 60},  {true, -1, 60, 0, 60},  // stopped: set
        {true, 30, 60, 0, 90},   {true, 0, 5, 11, 5},     {false, 7, 60, 12, 7},  // 12 ignored
        {true, 7, 60, -1, 7},
    };
    for (const Case& c : cases) {
        // For the numbers 12 and -1 there is no slot to look at, so slot 3 is watched instead and
        // must keep its 7.
        const int slot = c.alarm >= 0 && c.alarm < 12 ? c.alarm : 3;
        m_self->SetAlarm(slot, c.before);
        Action_SetRelative(c.relative);
        Call("action_set_alarm", m_self, {Val(double(c.steps)), Val(double(c.alarm))});
        EXPECT_EQ(m_self->GetAlarm(slot), c.after) << c.relative << " " << c.before << " " << c.alarm;
        // The builtin has already changed the slot, so it is set back before the direct form;
        // otherwise the relative case would go from 90 on to 150.
        m_self->SetAlarm(slot, c.before);
        Action_SetAlarm(m_self, c.steps, c.alarm);
        EXPECT_EQ(m_self->GetAlarm(slot), c.after) << "direct " << c.relative << " " << c.before;
    }
    Action_SetRelative(0);
}

// Arguments that are not plain reals in range go through the converters, as
// with every builtin: texts as numbers, bools, 32- and 64-bit integers, reals
// past the 32-bit range as the lowest integer.
TEST_F(ActionRules, AlarmAndCompareConvertOtherKinds)
{
    // Puts a ready RValue into a Val, for kinds such as bools and 64-bit integers that a plain
    // number or text would not give.
    auto of = [](RValue v) {
        Val out;
        out.v = v;
        return out;
    };
    struct AlarmCase {
        Val steps, alarm;
        int slot, after;
    };
    // 3.9 steps are cut to 3, not rounded to 4, and the text " 7 " is read in spite of its blanks.
    // 3e9 does not fit 32 bits and becomes the lowest integer, not the highest; -2147483648.5
    // reaches the same value by cutting its fraction.
    const AlarmCase alarms[] = {
        {Val("25"), Val(2.0), 2, 25},
        {Val(3.9), of(RValue_MakeBool(true)), 1, 3},
        {Val(3e9), Val(4.0), 4, INT32_MIN},
        {of(RValue_MakeInt32(7)), of(RValue_MakeInt64(5)), 5, 7},
        {Val(-2147483648.5), Val(6.0), 6, INT32_MIN},
        {Val(12.0), Val(" 7 "), 7, 12},
    };
    for (const AlarmCase& c : alarms) {
        // Stopped first, so a value of -1 afterwards would mean that the converted alarm number
        // missed this slot.
        m_self->SetAlarm(c.slot, -1);
        Call("action_set_alarm", m_self, {c.steps, c.alarm});
        EXPECT_EQ(m_self->GetAlarm(c.slot), c.after) << c.slot;
    }
    struct CompareCase {
        double a, b;
        Val operation;
        bool expect;
    };
    // The operation is converted like any other argument. 1e10 is out of range and becomes the
    // lowest integer, which is no known operation and therefore compares for equality.
    const CompareCase compares[] = {
        {1.0, 2.0, Val("1"), true},
        {2.0, 1.0, of(RValue_MakeBool(true)), false},
        {1.0, 1.0, Val(1e10), true},  // the lowest integer: equal
        {1.0, 2.0, of(RValue_MakeInt32(1)), true},
        {3.0, 2.0, of(RValue_MakeInt64(2)), true},
        {2.0, 2.0, Val("4"), true},
    };
    for (const CompareCase& c : compares)
        EXPECT_EQ(Test("action_if_variable", m_self, {Val(c.a), Val(c.b), c.operation}), c.expect)
            << c.a << " " << c.b << " " << RValue_ToText(c.operation.v);
}

TEST_F(ActionRules, CompareValuesTable)
{
    struct Case {
        Val a, b;
        int operation;
        bool expect;
        bool reports;
    };
    const Val same("same");
    // The operations are 0 equal, 1 smaller, 2 greater, 3 smaller or equal and 4 greater or equal;
    // another number such as 7 acts as 0. 0.1 + 0.2 is slightly more than 0.3 as a double, so
    // equality fails. Texts compare by their characters. A real against a text is false and the
    // one case here that logs a report, even though "1" could be read as a number.
    const Case cases[] = {
        {Val(1.0), Val("1"), 0, false, true},          // real against string
        {Val(0.1 + 0.2), Val(0.3), 0, false, false},   // no epsilon
        {Val(0.3), Val(0.3), 7, true, false},          // 7 as 0
        {Val(1.0), Val(2.0), 1, true, false},  {Val(2.0), Val(1.0), 1, false, false},
        {Val(2.0), Val(1.0), 2, true, false},  {Val(2.0), Val(2.0), 3, true, false},
        {Val(3.0), Val(2.0), 3, false, false}, {Val(2.0), Val(2.0), 4, true, false},
        {Val(1.0), Val(2.0), 4, false, false}, {Val("abc"), Val("abd"), 1, true, false},
        {Val("abc"), Val("abc"), 0, true, false}, {same, same, 0, true, false},
        {Val("b"), Val("a"), 2, true, false},
    };
    for (const Case& c : cases) {
        // The log grows through the loop, so each case is judged by the difference and not by the
        // total.
        const int before = Reports("Cannot compare arguments.");
        EXPECT_EQ(Test("action_if_variable", m_self, {c.a, c.b, Val(double(c.operation))}), c.expect)
            << RValue_ToText(c.a.v) << " op " << c.operation << " " << RValue_ToText(c.b.v);
        EXPECT_EQ(Reports("Cannot compare arguments.") - before, c.reports ? 1 : 0) << RValue_ToText(c.a.v);
    }
}

TEST_F(ActionRules, MoveTakesNineCharactersAndPicksOnlyMarkedDirections)
{
    // A speed that none of the calls below asks for, so a rejected or empty move shows by leaving
    // it at 3.
    m_self->SetSpeed(3.0f);
    Call("action_move", m_self, {Val("1"), Val(5.0)});
    EXPECT_EQ(Reports("Wrong argument to action_move()."), 1);
    EXPECT_FLOAT_EQ(m_self->speed, 3.0f);
    // A real is not turned into text and measured: it gets the same report as a text that is too
    // short.
    Call("action_move", m_self, {Val(4.0), Val(5.0)});
    EXPECT_EQ(Reports("Wrong argument to action_move()."), 2);

    Call("action_move", m_self, {Val("000000000"), Val(5.0)});  // no "1": nothing
    EXPECT_FLOAT_EQ(m_self->speed, 3.0f);

    Call("action_move", m_self, {Val("000010000"), Val(5.0)});  // the middle: stop
    EXPECT_FLOAT_EQ(m_self->speed, 0.0f);
    EXPECT_FLOAT_EQ(m_self->direction, 0.0f);

    // The nine characters are a direction pad read from the bottom left, row by row: index 0 is
    // 225 degrees, index 4 is the stop in the middle and index 8 is 45 degrees.
    Call("action_move", m_self, {Val("000000001"), Val(4.0)});
    EXPECT_FLOAT_EQ(m_self->speed, 4.0f);
    EXPECT_FLOAT_EQ(m_self->direction, 45.0f);
    // The flag adds to the speed, 4 + 2 = 6, but the direction is replaced: 225, not 45 + 225.
    Action_SetRelative(1);
    Call("action_move", m_self, {Val("100000000"), Val(2.0)});
    Action_SetRelative(0);
    EXPECT_FLOAT_EQ(m_self->speed, 6.0f);
    EXPECT_FLOAT_EQ(m_self->direction, 225.0f);

    // Nine "1": every choice, stop included, about equally often.
    Random_SetSeed(1234);
    int counts[10] = {};
    // Indexed by character position. The -1 fills the middle, which has no direction.
    const float kDirs[9] = {225, 270, 315, 180, -1, 0, 135, 90, 45};
    for (int i = 0; i < 9000; ++i) {
        Call("action_move", m_self, {Val("111111111"), Val(1.0)});
        int which = -1;
        // A stop is known by its speed, because its direction of 0 is also that of index 5.
        if (m_self->speed == 0.0f) which = 4;
        else
            for (int d = 0; d < 9; ++d)
                if (d != 4 && std::fabs(m_self->direction - kDirs[d]) < 0.01f) which = d;
        ASSERT_GE(which, 0);
        ++counts[which];
    }
    // 9000 draws over nine choices give 1000 on average with a standard deviation near 30, so 150
    // leaves room for chance but would show a choice that is favoured or left out.
    for (int d = 0; d < 9; ++d) EXPECT_NEAR(counts[d], 1000, 150) << d;
}

// Texts that are not nine characters are reported and change nothing,
// however the characters fall: a terminator inside the nine, a tenth
// character, fewer; a "1" that only the ninth character holds still counts.
TEST_F(ActionRules, MoveReportsEveryTextThatIsNotNineCharacters)
{
    struct Case {
        const char* bytes;
        size_t length;
        bool reports;
        float direction;  // after a report or no "1": the instance's own
    };
    // The lengths are given because some texts hold a terminator that strlen would stop at. The
    // literals are split after \0 so that the digits behind it are not taken into the octal
    // escape.
    const Case cases[] = {
        {"11110\0" "111", 9, true, 10.0f},    // a terminator among the nine
        {"\0" "11111111", 9, true, 10.0f},    // ... the first
        {"11111111\0", 9, true, 10.0f},       // ... the ninth
        {"1111111111", 10, true, 10.0f},     // ten
        {"11111111", 8, true, 10.0f},        // eight
        {"", 0, true, 10.0f},
        {"000000001", 9, false, 45.0f},      // the ninth alone
        {"010000000", 9, false, 270.0f},     // within the first eight
        {"000000000", 9, false, 10.0f},      // no "1": nothing
        {"22222222Z", 9, false, 10.0f},
    };
    for (const Case& c : cases) {
        m_self->SetSpeed(3.0f);
        // 10 degrees is none of the nine choices, so finding it afterwards proves that the
        // direction was left alone; the speed check below relies on this.
        m_self->SetDirection(10.0);
        Val text;
        // Stores the bytes by length, so terminators inside the text and at its end reach the
        // action.
        RValue_SetStringLength(text.v, c.bytes, c.length);
        const int before = Reports("Wrong argument to action_move().");
        Call("action_move", m_self, {text, Val(2.0)});
        EXPECT_EQ(Reports("Wrong argument to action_move().") - before, c.reports ? 1 : 0) << c.length << " " << c.bytes;
        EXPECT_EQ(m_self->direction, c.direction) << c.length << " " << c.bytes;
        // The expected speed follows from the direction: 3 where nothing moved, and the requested
        // 2 where a direction was picked.
        EXPECT_EQ(m_self->speed, c.direction == 10.0f ? 3.0f : 2.0f) << c.length << " " << c.bytes;
    }
}

// The direction is the generator's: Random_Int(9) drawn until its character
// is "1", so replaying the same draws gives every choice, and the speeds are
// those SetDirection gives for that direction.
TEST_F(ActionRules, MoveFollowsTheGeneratorDrawByDraw)
{
    const float kDirs[9] = {225, 270, 315, 180, -1, 0, 135, 90, 45};
    // The texts leave the middle unmarked, so a stop is not possible and every pick has a
    // direction.
    for (const char* text : {"111101111", "100000001", "010000000", "000101000", "101000101"}) {
        Random_SetSeed(2024);
        std::vector<float> direction, hspeed, vspeed;
        for (int i = 0; i < 300; ++i) {
            Call("action_move", m_self, {Val(text), Val(2.5)});
            direction.push_back(m_self->direction);
            hspeed.push_back(m_self->hspeed);
            vspeed.push_back(m_self->vspeed);
        }
        // Seeding again replays the same numbers. This works only if the action takes exactly the
        // draws of the loop below; one draw more or fewer would shift what follows.
        Random_SetSeed(2024);
        // Stands in for the instance: it gets the same speed and the same row of directions, so
        // its speed components can be compared for exact equality instead of within a tolerance.
        CInstance model(0, 0, 100001, 0, false);
        model.SetSpeed(2.5f);
        for (int i = 0; i < 300; ++i) {
            int64_t pick;
            do {
                // An unmarked character costs a draw and is tried again. For "010000000" this goes
                // on until 1 comes up, about nine draws on average.
                pick = Random_Int(9);
            } while (text[pick] != '1');
            ASSERT_NE(pick, 4);
            model.SetDirection(kDirs[pick]);
            ASSERT_EQ(direction[size_t(i)], kDirs[pick]) << text << " #" << i;
            ASSERT_EQ(hspeed[size_t(i)], model.hspeed) << text << " #" << i;
            ASSERT_EQ(vspeed[size_t(i)], model.vspeed) << text << " #" << i;
        }
    }
    // Leaves the generator at a fixed seed, not wherever this test's draws ended.
    Random_SetSeed(0);
}

TEST_F(ActionRules, DiceIsTrueForOneDrawInSides)
{
    // One side gives a draw below 1000, which is true whatever comes up. A negative number of
    // sides is true as well.
    EXPECT_TRUE(Test("action_if_dice", m_self, {Val(1.0)}));
    EXPECT_TRUE(Test("action_if_dice", m_self, {Val(-3.0)}));
    // Each test takes one draw below round(sides * 1000) and is true below 1000.
    for (double sides : {2.0, 3.0, 6.5}) {
        Random_SetSeed(99);
        std::vector<bool> got;
        for (int i = 0; i < 3000; ++i) got.push_back(Test("action_if_dice", m_self, {Val(sides)}));
        Random_SetSeed(99);
        int trues = 0;
        for (int i = 0; i < 3000; ++i) {
            // Scaling by 1000 lets fractions of a side count: 6.5 sides draw below 6500, so the
            // chance is 1000 / 6500, about 0.154.
            const bool want = Random_Int(int64_t(std::llround(sides * 1000))) < 1000;
            EXPECT_EQ(got[size_t(i)], want) << sides << " draw " << i;
            trues += want;
        }
        EXPECT_NEAR(trues / 3000.0, 1.0 / sides, 0.03) << sides;
    }
}

// The kill marks the instance as destroyed, and an instance already marked is passed over. The
// builtin and the direct form share this rule, so three kills give one event.
TEST_F(ActionRules, KillObjectTwiceRunsTheDestroyEventOnce)
{
    Call("action_kill_object", m_self, {});
    Call("action_kill_object", m_self, {});
    Action_KillObject(m_self);
    EXPECT_EQ(g_Destroys, 1);
    EXPECT_TRUE(m_self->destroyed);

    CInstance* again = Instance_Create(0, 0, 100002, kOther);
    // The mark has to be set before the event runs, or the handler's own kill would start the
    // event again without end. The count goes from 1 to 2: one run for m_self and one here.
    Action_KillObject(again);  // its destroy event destroys it again
    EXPECT_EQ(g_Destroys, 2);
    EXPECT_TRUE(again->destroyed);
}

TEST_F(ActionRules, LivesAndHealthReachingZeroRaiseTheirEventOnce)
{
    g_Lives = 1;
    Call("action_set_life", m_self, {Val(0.0)});
    EXPECT_EQ(g_Lives, 0);
    // The lives are already 0. The event belongs to the step from above 0 down to it, so setting 0
    // again must not raise it.
    Call("action_set_life", m_self, {Val(0.0)});
    EXPECT_EQ(g_NoLives, 1);
    Action_SetRelative(1);
    Call("action_set_life", m_self, {Val(3.0)});
    Call("action_set_life", m_self, {Val(-1.0)});
    EXPECT_EQ(g_Lives, 2);
    Action_SetRelative(0);
    // The current value is the left side of the comparison: 2 equals 2, 2 is smaller than 3, and 2
    // is not greater than 3.
    EXPECT_TRUE(Test("action_if_life", m_self, {Val(2.0), Val(0.0)}));
    EXPECT_TRUE(Test("action_if_life", m_self, {Val(3.0), Val(1.0)}));
    EXPECT_FALSE(Test("action_if_life", m_self, {Val(3.0), Val(2.0)}));

    g_Health = 10.0;
    Action_SetRelative(1);
    // 10 - 10.5 = -0.5: health is not held at 0, and crossing it raises the event. The next call
    // goes from -0.5 to -1, already below, so the count stays at one.
    Call("action_set_health", m_self, {Val(-10.5)});
    Action_SetRelative(0);
    EXPECT_DOUBLE_EQ(g_Health, -0.5);
    Call("action_set_health", m_self, {Val(-1.0)});
    EXPECT_EQ(g_NoHealth, 1);
    EXPECT_EQ(g_NoLives, 1);

    Call("action_set_score", m_self, {Val(40.0)});
    Action_SetRelative(1);
    Call("action_set_score", m_self, {Val(2.0)});
    Action_SetRelative(0);
    EXPECT_EQ(g_Score, 42);
    EXPECT_TRUE(Test("action_if_score", m_self, {Val(42.0), Val(0.0)}));
    // 1.4 rounds to operation 1, smaller, and 42 is smaller than 50.
    EXPECT_TRUE(Test("action_if_score", m_self, {Val(50.0), Val(1.4)}));  // operation rounded
}

TEST_F(ActionRules, CreateObjectRandomWithFourMissingObjectsIsSilent)
{
    // The first four arguments are objects and the last two the place. Only objects 0 and 1 exist,
    // so whichever of 7, 8, -1 and 99 is drawn is missing, and the random form does not report it.
    // The plain form and the one with motion below do.
    Call("action_create_object_random", m_self, {Val(7.0), Val(8.0), Val(-1.0), Val(99.0), Val(0.0), Val(0.0)});
    EXPECT_EQ(Reports("non-existing object"), 0);
    Call("action_create_object", m_self, {Val(7.0), Val(0.0), Val(0.0)});
    EXPECT_EQ(Reports("Creating instance for non-existing object: 7"), 1);
    Action_CreateObjectMotion(m_self, 9, 0, 0, 1, 2);
    EXPECT_EQ(Reports("Creating instance for non-existing object: 9"), 1);
}

TEST_F(ActionRules, EffectIsPlacedRelativeToTheInstanceWithTheFlag)
{
    g_ActionHost.effectCreate = RecordEffect;
    Action_SetRelative(1);
    // The arguments are kind, x, y, size, colour and whether it lies below. With the flag the
    // place is added to the instance's: (100 + 0, 50 + 120) gives (100, 170).
    Call("action_effect", m_self, {Val(3.0), Val(0.0), Val(120.0), Val(2.0), Val(double(0x800080)), Val(1.0)});
    Action_SetRelative(0);
    Call("action_effect", m_self, {Val(5.0), Val(10.0), Val(20.0), Val(1.0), Val(255.0), Val(0.0)});
    ASSERT_EQ(g_Effects.size(), 2u);
    EXPECT_TRUE(g_Effects[0].below);
    EXPECT_EQ(g_Effects[0].kind, 3);
    EXPECT_FLOAT_EQ(g_Effects[0].x, 100.0f);
    EXPECT_FLOAT_EQ(g_Effects[0].y, 170.0f);
    EXPECT_EQ(g_Effects[0].size, 2);
    EXPECT_EQ(g_Effects[0].colour, 0x800080);
    EXPECT_FALSE(g_Effects[1].below);
    EXPECT_FLOAT_EQ(g_Effects[1].x, 10.0f);
    EXPECT_FLOAT_EQ(g_Effects[1].y, 20.0f);
}

TEST_F(ActionRules, UnconnectedServicesLogOneLineNamingTheAction)
{
    // Chooses the newer sound path, so the missing service is looked for there and not in the
    // legacy hooks.
    g_GameOptions.newAudio = true;
    Call("action_effect", m_self, {Val(3.0), Val(0.0), Val(0.0), Val(2.0), Val(0.0), Val(1.0)});
    Action_Sound(2, false);
    // With no dialog to ask, the question counts as answered with no.
    EXPECT_FALSE(Test("action_if_question", m_self, {Val("sure?")}));
    EXPECT_EQ(Reports("action_effect: the effect system is not available"), 1);
    EXPECT_EQ(Reports("action_sound: the sound system is not available"), 1);
    EXPECT_EQ(Reports("action_if_question: the question dialog is not available"), 1);
}

TEST_F(ActionRules, SoundPlaysThroughTheNewSystemWithPriorityOne)
{
    g_GameOptions.newAudio = true;
    g_ActionHost.playSimpleSound = RecordSound;
    Action_Sound(2, false);
    // The second argument asks for looping and arrives as 1. The priority is not an argument: both
    // forms pass 1.0.
    Call("action_sound", m_self, {Val(1.0), Val(1.0)});
    ASSERT_EQ(g_Sounds.size(), 2u);
    EXPECT_EQ(g_Sounds[0].sound, 2);
    EXPECT_DOUBLE_EQ(g_Sounds[0].priority, 1.0);
    EXPECT_EQ(g_Sounds[0].loop, 0);
    EXPECT_EQ(g_Sounds[1].sound, 1);
    EXPECT_EQ(g_Sounds[1].loop, 1);
}

TEST_F(ActionRules, RoomAndGameRequests)
{
    Action_EndGame();
    EXPECT_EQ(g_NewRoom, kRoomEndGame);
    // Cleared between the two forms, so the builtin's request cannot be mistaken for the one left
    // by the direct call.
    g_NewRoom = kRoomNoChange;
    Call("action_end_game", m_self, {});
    EXPECT_EQ(g_NewRoom, kRoomEndGame);
    // Made while the request to end is still pending: the later request replaces the earlier one.
    Call("action_restart_game", m_self, {});
    EXPECT_EQ(g_NewRoom, kRoomRestartGame);
    g_NewRoom = kRoomNoChange;
}

TEST_F(ActionRules, MotionAndSpriteActionsWithAndWithoutTheFlag)
{
    Call("action_move_to", m_self, {Val(10.0), Val(20.0)});
    EXPECT_FLOAT_EQ(m_self->x, 10.0f);
    Action_SetRelative(1);
    // From (10, 20) the offset (5, -5) leads to (15, 15). The horizontal speed below likewise adds
    // up over its two calls, 0 + 2 + 2 = 4.
    Call("action_move_to", m_self, {Val(5.0), Val(-5.0)});
    Call("action_set_hspeed", m_self, {Val(2.0)});
    Call("action_set_hspeed", m_self, {Val(2.0)});
    Call("action_set_friction", m_self, {Val(0.25)});
    Action_SetRelative(0);
    EXPECT_FLOAT_EQ(m_self->x, 15.0f);
    EXPECT_FLOAT_EQ(m_self->y, 15.0f);
    EXPECT_FLOAT_EQ(m_self->hspeed, 4.0f);
    EXPECT_FLOAT_EQ(m_self->friction, 0.25f);
    Call("action_reverse_xdir", m_self, {});
    EXPECT_FLOAT_EQ(m_self->hspeed, -4.0f);
    // Goes back to the place where the instance was created, whatever the moves before it.
    Call("action_move_start", m_self, {});
    EXPECT_FLOAT_EQ(m_self->x, 100.0f);
    EXPECT_FLOAT_EQ(m_self->y, 50.0f);

    m_self->image_index = 3;
    Call("action_sprite_set", m_self, {Val(-1.0), Val(-1.0), Val(0.5)});  // subimage -1 keeps the frame
    EXPECT_FLOAT_EQ(m_self->image_index, 3.0f);
    EXPECT_FLOAT_EQ(m_self->image_speed, 0.5f);
    // The last argument picks the mirroring: 3 turns both axes, so scales of 2 and 3 become -2 and
    // -3.
    Call("action_sprite_transform", m_self, {Val(2.0), Val(3.0), Val(45.0), Val(3.0)});
    EXPECT_FLOAT_EQ(m_self->image_xscale, -2.0f);
    EXPECT_FLOAT_EQ(m_self->image_yscale, -3.0f);
    EXPECT_FLOAT_EQ(m_self->image_angle, 45.0f);
    Call("action_sprite_colour", m_self, {Val(double(0x00FF00)), Val(0.5)});
    EXPECT_EQ(m_self->image_blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(m_self->image_alpha, 0.5f);

    Call("action_timeline_set", m_self, {Val(2.0), Val(5.0), Val(1.0), Val(2.0)});
    EXPECT_EQ(m_self->timeline_index, 2);
    EXPECT_FALSE(m_self->timeline_running);  // start mode 1: stopped
    EXPECT_FALSE(m_self->timeline_loop);     // loop mode 2: no loop
    Call("action_timeline_start", m_self, {});
    EXPECT_TRUE(m_self->timeline_running);
    // Stopping also rewinds: the position was set to 5 above and must be 0 afterwards.
    Call("action_timeline_stop", m_self, {});
    EXPECT_FALSE(m_self->timeline_running);
    EXPECT_FLOAT_EQ(m_self->timeline_position, 0.0f);
}

TEST_F(ActionRules, AlignedWithinAThousandthOfTheNearestMultiple)
{
    struct Case {
        float x, y;
        double hsnap, vsnap;
        bool expect;
    };
    // A snap of 0 or less leaves its axis out, so 33 passes with a horizontal snap of 0. For the
    // last case 10 / 4 = 2.5 goes to the even 2, whose multiple 8 is 2 away from 10, far over the
    // thousandth.
    const Case cases[] = {
        {32, 64, 32, 32, true},   {32.0005f, 64, 32, 32, true}, {33, 64, 32, 32, false},
        {33, 64, 0, 32, true},    {33, 65, -1, 0, true},        {48, 64, 32, 32, false},  // 1.5: to even 64
        {64, 48, 32, 16, true},   {10, 10, 4, 4, false},
    };
    for (const Case& c : cases) {
        m_self->SetPosition(c.x, c.y);
        EXPECT_EQ(Test("action_if_aligned", m_self, {Val(c.hsnap), Val(c.vsnap)}), c.expect) << c.x << "," << c.y;
    }
}

TEST_F(ActionRules, PathPositionClampsAndNumberCountsInstances)
{
    Call("action_path_position", m_self, {Val(0.75)});
    EXPECT_FLOAT_EQ(m_self->path_position, 0.75f);
    Action_SetRelative(1);
    // 0.75 + 0.5 = 1.25 is held at 1, and the -3 set below is held at 0. The path speed has no
    // such limit here and adds up to 4.
    Call("action_path_position", m_self, {Val(0.5)});
    Call("action_path_speed", m_self, {Val(2.0)});
    Call("action_path_speed", m_self, {Val(2.0)});
    Action_SetRelative(0);
    EXPECT_FLOAT_EQ(m_self->path_position, 1.0f);
    EXPECT_FLOAT_EQ(m_self->path_speed, 4.0f);
    Call("action_path_position", m_self, {Val(-3.0)});
    EXPECT_FLOAT_EQ(m_self->path_position, 0.0f);

    Instance_InstallHooks();  // the with-statement's walks over objects
    // With m_self there are now two instances of kThing and one of kOther, the counts compared
    // below: 2 equals 2, 2 is smaller than 3, and 1 is not greater than 1.
    objtest::g_Room.Add(Instance_Create(0, 0, 100002, kThing));
    objtest::g_Room.Add(Instance_Create(0, 0, 100003, kOther));
    EXPECT_TRUE(Test("action_if_number", m_self, {Val(double(kThing)), Val(2.0), Val(0.0)}));
    EXPECT_TRUE(Test("action_if_number", m_self, {Val(double(kThing)), Val(3.0), Val(1.0)}));
    EXPECT_FALSE(Test("action_if_number", m_self, {Val(double(kOther)), Val(1.0), Val(2.0)}));
    EXPECT_TRUE(Test("action_if_number", m_self, {Val(99.0), Val(0.0), Val(0.0)}));  // no such object: 0
}

TEST_F(ActionRules, CaptionAndMessage)
{
    // The arguments come in pairs of a switch and its text, for score, lives and health; the
    // score's switch is off here.
    Call("action_set_caption", m_self, {Val(0.0), Val("Points: "), Val(1.0), Val("Lives: "), Val(1.0), Val("HP: ")});
    EXPECT_FALSE(g_ShowScore);
    EXPECT_TRUE(g_ShowLives);
    EXPECT_TRUE(g_ShowHealth);
    EXPECT_TRUE(g_ScoreCaptionSet);
    ASSERT_NE(g_CaptionLives, nullptr);
    EXPECT_STREQ(g_CaptionLives->text, "Lives: ");
    EXPECT_STREQ(g_CaptionHealth->text, "HP: ");
    // The captions are globals and outlast the test, so they are cleared once they have been read.
    Run_SetCaption(g_CaptionScore, nullptr);
    Run_SetCaption(g_CaptionLives, nullptr);
    Run_SetCaption(g_CaptionHealth, nullptr);

    // Static because the replacement is a plain function pointer: its lambda cannot capture, but
    // it can use a static local.
    static std::string s_text;
    auto saved = g_pfnMessageBox;
    g_pfnMessageBox = [](const char*, const char* text, MessageBoxKind) {
        s_text = text;
        return true;
    };
    Call("action_message", m_self, {Val("one#two")});
    // The real message box function goes back before the check, so later code does not end up in
    // this lambda.
    g_pfnMessageBox = saved;
    EXPECT_EQ(s_text, "one\ntwo");
}

namespace {

// A particle system stand-in that numbers what it makes and notes calls.
std::vector<std::string> g_Particles;
int g_NextId = 0;
void NoteCall(const std::string& what) { g_Particles.push_back(what); }

// Fills the particle hooks with lambdas that write down each call. The ids they hand out, 7 for
// the system, 20 upwards for types and 3 for an emitter, differ from the slots used by the test,
// so an action that passed on a slot number in place of an id would show in the notes.
void ConnectParticleRecorder()
{
    g_Particles.clear();
    g_NextId = 0;
    g_ActionHost.systemCreate = [] {
        NoteCall("system");
        return 7;
    };
    g_ActionHost.systemClear = [](int s) { NoteCall("clear " + std::to_string(s)); };
    g_ActionHost.systemDepth = [](int s, double d) { NoteCall("depth " + std::to_string(s) + " " + std::to_string(int(d))); };
    g_ActionHost.systemDestroy = [](int s) { NoteCall("destroy " + std::to_string(s)); };
    g_ActionHost.typeCreate = [] {
        NoteCall("type");
        return 20 + g_NextId++;
    };
    g_ActionHost.typeShape = [](int t, double shape) { NoteCall("shape " + std::to_string(t) + " " + std::to_string(int(shape))); };
    g_ActionHost.typeColour2 = [](int t, int, int) { NoteCall("colour2 " + std::to_string(t)); };
    g_ActionHost.typeColourMix = [](int t, int, int) { NoteCall("mix " + std::to_string(t)); };
    g_ActionHost.typeSpeed = [](int t, double, double, double incr, double) {
        // The step in speed is a fraction, so it is noted in tenths: -0.5 becomes -5 instead of a
        // cut 0.
        NoteCall("speed " + std::to_string(t) + " " + std::to_string(int(incr * 10)));
    };
    g_ActionHost.typeStep = [](int t, int n, int spawned) {
        NoteCall("step " + std::to_string(t) + " " + std::to_string(n) + " " + std::to_string(spawned));
    };
    g_ActionHost.emitterCreate = [](int s) {
        NoteCall("emitter " + std::to_string(s));
        return 3;
    };
    g_ActionHost.emitterRegion = [](int s, int e, double, double, double, double, int shape, int) {
        NoteCall("region " + std::to_string(s) + " " + std::to_string(e) + " " + std::to_string(shape));
    };
    g_ActionHost.emitterBurst = [](int s, int e, int t, int n) {
        NoteCall("burst " + std::to_string(s) + " " + std::to_string(e) + " " + std::to_string(t) + " " +
                 std::to_string(n));
    };
}

} // namespace

TEST_F(ActionRules, ParticleActionsWorkOnlyOnWhatTheyMade)
{
    ConnectParticleRecorder();
    // No emitter was ever made: a burst reports and emits nothing.
    Call("action_partemit_burst", m_self, {Val(0.0), Val(0.0), Val(10.0)});
    EXPECT_EQ(Reports("The particle emitter must first be created."), 1);
    // The particle system is made on first need, before the emitter is looked up, so it appears
    // even though the burst itself fails.
    EXPECT_EQ(g_Particles, std::vector<std::string>{"system"});

    g_Particles.clear();
    // The system made by the burst above is used again: it is cleared and given its depth, and no
    // second "system" is noted.
    Call("action_partsyst_create", m_self, {Val(-5.0)});
    // The first use of slot 2 makes its type, id 20, and the calls after it find that type again.
    // The second argument chooses the colouring: 1 goes to the two-colour form and 0 to the mix.
    Call("action_parttype_colour", m_self, {Val(2.0), Val(1.0), Val(255.0), Val(0.0), Val(1.0), Val(0.0)});
    Call("action_parttype_colour", m_self, {Val(2.0), Val(0.0), Val(255.0), Val(0.0), Val(1.0), Val(0.0)});
    // The friction of 0.5 reaches the system as a change in speed of -0.5 per step, so its sign is
    // turned round.
    Call("action_parttype_speed", m_self, {Val(2.0), Val(1.0), Val(2.0), Val(0.0), Val(90.0), Val(0.5)});
    Call("action_parttype_secondary", m_self, {Val(2.0), Val(5.0), Val(3.0), Val(2.0), Val(1.0)});
    Call("action_partemit_create", m_self, {Val(4.0), Val(1.0), Val(0.0), Val(10.0), Val(0.0), Val(10.0)});
    Call("action_partemit_burst", m_self, {Val(4.0), Val(2.0), Val(250.0)});
    Call("action_partemit_burst", m_self, {Val(5.0), Val(2.0), Val(1.0)});  // slot 5: never made
    Call("action_partemit_burst", m_self, {Val(16.0), Val(2.0), Val(1.0)}); // outside the slots
    const std::vector<std::string> expect = {
        "clear 7", "depth 7 -5", "type", "colour2 20", "mix 20", "speed 20 -5",
        "step 20 3 -1",  // slot 5 holds no type: taken as it stands
        "emitter 7", "region 7 3 1", "burst 7 3 20 250"};
    EXPECT_EQ(g_Particles, expect);
    // The burst before any emitter was made, the one on slot 5 and the one on slot 16 outside the
    // table.
    EXPECT_EQ(Reports("The particle emitter must first be created."), 3);
    EXPECT_EQ(g_ActionParticleTypes[2], 20);
    EXPECT_EQ(g_ActionParticleEmitters[4], 3);

    g_Particles.clear();
    Call("action_partsyst_destroy", m_self, {});
    EXPECT_EQ(g_ActionParticleSystem, -1);
    EXPECT_EQ(g_Particles, std::vector<std::string>{"destroy 7"});
}

TEST_F(ActionRules, ParticleActionsWithoutAParticleSystemLogTheirName)
{
    Call("action_partsyst_create", m_self, {Val(0.0)});
    Call("action_parttype_life", m_self, {Val(0.0), Val(10.0), Val(20.0)});
    EXPECT_EQ(Reports("action_partsyst_create: the particle system is not available"), 1);
    EXPECT_EQ(Reports("action_parttype_life: the particle system is not available"), 1);
    // Adds to the two checks above that no further line of this kind was logged, so neither action
    // reports twice.
    EXPECT_EQ(Reports("the particle system is not available"), 2);
}

namespace {

// A place test that refuses the first g_Refusals places it is asked about.
int g_Refusals = 0;
std::vector<std::pair<float, float>> g_Asked;
bool RefuseSome(CInstance*, float x, float y)
{
    g_Asked.push_back({x, y});
    // The test comes before the decrement: starting from 3 it refuses at 3, 2 and 1 and agrees at
    // 0, which is the fourth question.
    return g_Refusals-- <= 0;
}

} // namespace

TEST_F(ActionRules, MoveRandomTriesFreePlacesInTheRoom)
{
    CRoom room;
    room.width = 96;
    room.height = 64;
    CRoom* saved = g_RunRoom;
    // Points at a local room, so the old pointer has to be put back before the test ends.
    g_RunRoom = &room;
    g_ActionHost.placeFree = RefuseSome;

    g_Asked.clear();
    g_Refusals = 3;
    Call("action_move_random", m_self, {Val(32.0), Val(16.0)});
    ASSERT_EQ(g_Asked.size(), 4u);
    for (auto [x, y] : g_Asked) {
        // With a snap of 32 in a room 96 wide, x can be 0, 32 or 64: inside the room and on the
        // grid.
        EXPECT_TRUE(x >= 0 && x < 96 && std::fmod(x, 32.0f) == 0.0f) << x;
        EXPECT_TRUE(y >= 0 && y < 64 && std::fmod(y, 16.0f) == 0.0f) << y;
    }
    EXPECT_FLOAT_EQ(m_self->x, g_Asked.back().first);
    EXPECT_FLOAT_EQ(m_self->y, g_Asked.back().second);

    // 99 refusals: the instance stays.
    g_Asked.clear();
    // More refusals than the action has tries, so it is the limit of 99 that ends the search.
    g_Refusals = 1000;
    m_self->SetPosition(5, 7);
    Call("action_move_random", m_self, {Val(0.0), Val(0.0)});
    EXPECT_EQ(g_Asked.size(), 99u);
    EXPECT_FLOAT_EQ(m_self->x, 5.0f);
    EXPECT_FLOAT_EQ(m_self->y, 7.0f);

    // A room without width or height: the lower bounds.
    room.width = 0;
    room.height = -10;
    g_Asked.clear();
    g_Refusals = 0;
    Call("action_move_random", m_self, {Val(0.0), Val(0.0)});
    // One question is enough: with no room to choose from, the place is (0, 0) at once, and it is
    // still tested before the move.
    ASSERT_EQ(g_Asked.size(), 1u);
    EXPECT_FLOAT_EQ(m_self->x, 0.0f);
    EXPECT_FLOAT_EQ(m_self->y, 0.0f);
    g_RunRoom = saved;
}

TEST_F(ActionRules, PlaceTestsAreRelativeAndOpposite)
{
    static std::vector<std::string> s_calls;
    s_calls.clear();
    g_ActionHost.placeFree = [](CInstance*, float x, float y) {
        s_calls.push_back("free " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return x < 200;
    };
    g_ActionHost.placeEmpty = [](CInstance*, float x, float y) {
        s_calls.push_back("empty " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return false;
    };
    g_ActionHost.placeMeeting = [](CInstance*, float, float, int object) { return object == 1; };
    // The third argument picks the test: 0 asks placeFree, which agrees below x = 200, and 1 asks
    // placeEmpty, which refuses here. Both actions must ask the same one, so their answers are
    // opposite in all four cases.
    for (double all : {0.0, 1.0}) {
        for (double x : {10.0, 300.0}) {
            const bool empty = Test("action_if_empty", m_self, {Val(x), Val(0.0), Val(all)});
            const bool collision = Test("action_if_collision", m_self, {Val(x), Val(0.0), Val(all)});
            EXPECT_NE(empty, collision) << x << " " << all;
        }
    }
    Action_SetRelative(1);
    Test("action_if_empty", m_self, {Val(10.0), Val(5.0), Val(0.0)});
    Action_SetRelative(0);
    // The flag adds the instance's place, (100 + 10, 50 + 5), before the question is asked.
    EXPECT_EQ(s_calls.back(), "free 110,55");
    EXPECT_TRUE(Test("action_if_object", m_self, {Val(1.0), Val(0.0), Val(0.0)}));
    EXPECT_FALSE(Test("action_if_object", m_self, {Val(0.0), Val(0.0), Val(0.0)}));
}

TEST_F(ActionRules, TextActionsBreakLinesAtHashesAndFollowTheFlag)
{
    static std::vector<std::string> s_texts;
    s_texts.clear();
    g_ActionHost.textDraw = [](float x, float y, const char* text) {
        s_texts.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + text);
    };
    g_ActionHost.textDrawTransformed = [](float x, float y, const char* text, float xs, float ys, float angle) {
        s_texts.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + text + " " +
                          std::to_string(int(xs)) + " " + std::to_string(int(ys)) + " " + std::to_string(int(angle)));
    };
    g_Score = 42;
    g_Lives = 3;
    Call("action_draw_text", m_self, {Val("one#two"), Val(5.0), Val(6.0)});
    Action_SetRelative(1);
    // The place becomes (100 + 1, 50 + 2), the hash in the caption breaks the line, and the score
    // is put directly after it.
    Call("action_draw_score", m_self, {Val(1.0), Val(2.0), Val("Score:#")});
    Action_SetRelative(0);
    Call("action_draw_life", m_self, {Val(0.0), Val(0.0), Val("Lives ")});
    // A real with a fraction is written with two decimals, so 2.5 is drawn as 2.50.
    Call("action_draw_variable", m_self, {Val(2.5), Val(7.0), Val(8.0)});
    Call("action_draw_text_transformed", m_self, {Val("a#b"), Val(1.0), Val(2.0), Val(2.0), Val(3.0), Val(90.0)});
    const std::vector<std::string> expect = {"5,6 one\ntwo", "101,52 Score:\n42", "0,0 Lives 3", "7,8 2.50",
                                             "1,2 a\nb 2 3 90"};
    EXPECT_EQ(s_texts, expect);
    // Score and lives are globals that other tests read, so they do not keep this test's values.
    g_Score = 0;
    g_Lives = -1;
}

TEST_F(ActionRules, CdSavesAndTheWebPageWithoutTheirServices)
{
    EXPECT_FALSE(Test("action_cd_present", m_self, {}));
    EXPECT_FALSE(Test("action_cd_playing", m_self, {}));
    Call("action_cd_play", m_self, {Val(1.0), Val(3.0)});
    EXPECT_EQ(Reports("action_cd_present: CD audio is not available"), 1);
    EXPECT_EQ(Reports("action_cd_play: CD audio is not available"), 1);
    Call("action_save_game", m_self, {Val("slot1")});
    EXPECT_EQ(Reports("action_save_game: saving and loading the game is not available"), 1);
    Call("action_webpage", m_self, {Val("https://example.org")});
    // An argument that is no text fails with the same message as an address that could not be
    // opened, hence two reports.
    Call("action_webpage", m_self, {Val(3.0)});
    EXPECT_EQ(Reports("Failed to open the webpage."), 2);

    static std::string s_saved;
    g_ActionHost.gameSave = [](const char* name) {
        s_saved = name;
        return true;
    };
    // Once the service is connected, the same action passes the file name on unchanged.
    Call("action_save_game", m_self, {Val("slot2")});
    EXPECT_EQ(s_saved, "slot2");
}

TEST_F(ActionRules, PathsStepsAndHighScoresGoToTheirServices)
{
    static std::vector<std::string> s_calls;
    s_calls.clear();
    g_ActionHost.startPath = [](CInstance*, int path, float speed, float scale, float orientation, bool relative,
                                int end) {
        s_calls.push_back("path " + std::to_string(path) + " " + std::to_string(int(speed)) + " " +
                          std::to_string(int(scale)) + " " + std::to_string(int(orientation)) + " " +
                          std::to_string(relative) + " " + std::to_string(end));
    };
    g_ActionHost.linearStep = [](CInstance*, float x, float y, float, int object, bool all) {
        s_calls.push_back("linear " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                          std::to_string(object) + " " + std::to_string(all));
    };
    g_ActionHost.potentialStep = [](CInstance*, float x, float y, float, int object, bool all) {
        s_calls.push_back("potential " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                          std::to_string(object) + " " + std::to_string(all));
    };
    // The arguments are path, speed, what to do at the end, and whether the path is absolute. The
    // last one is turned round for the service: 0 arrives as relative 1. Scale and orientation are
    // filled in as 1 and 0.
    Call("action_path", m_self, {Val(2.0), Val(4.0), Val(3.0), Val(0.0)});
    Call("action_path", m_self, {Val(2.0), Val(4.0), Val(1.0), Val(1.0)});  // absolute
    // Ending a path goes through the same service as starting one, with path -1 and a speed of 0.
    Call("action_path_end", m_self, {});
    Action_SetRelative(1);
    // The target is relative, (100 + 10, 50 + 20). The last argument arrives as the flag for
    // checking against all, with -3 as the object in either case.
    Call("action_linear_step", m_self, {Val(10.0), Val(20.0), Val(2.0), Val(1.0)});
    Action_SetRelative(0);
    Call("action_potential_step", m_self, {Val(10.0), Val(20.0), Val(2.0), Val(0.0)});
    const std::vector<std::string> expect = {"path 2 4 1 0 1 3", "path 2 4 1 0 0 1", "path -1 0 1 0 0 0",
                                             "linear 110,70 -3 1", "potential 10,20 -3 0"};
    EXPECT_EQ(s_calls, expect);

    Call("action_highscore_clear", m_self, {});
    EXPECT_EQ(Reports("action_highscore_clear: the high-score table is not available"), 1);
    Call("action_draw_background", m_self, {Val(5.0), Val(0.0), Val(0.0), Val(1.0)});
    EXPECT_EQ(Reports("Trying to draw a non-existing background."), 1);
}

TEST_F(ActionRules, ReplacingABackgroundNeedsItsFile)
{
    static std::vector<std::string> s_asked;
    s_asked.clear();
    g_ActionHost.fileExists = [](const char* name) {
        s_asked.push_back(name);
        return false;
    };
    // Sound 1 exists, so the replace action passes its first check and goes on to the file.
    g_ActionHost.legacySoundExists = [](int sound) { return sound == 1; };
    Call("action_replace_sound", m_self, {Val(1.0), Val("new.wav")});
    // A name that is not a text counts as a missing file without the file service being asked, so
    // s_asked holds one entry for two reports.
    Call("action_replace_sound", m_self, {Val(1.0), Val(5.0)});  // no name
    EXPECT_EQ(Reports("File does not exist."), 2);
    EXPECT_EQ(Reports("Trying to replace non-existing resource."), 0);
    EXPECT_EQ(s_asked, std::vector<std::string>{"new.wav"});
}

TEST_F(ActionRules, TheLegacySoundSystemPlaysOnlySoundsItHas)
{
    // Sends the sound actions to the legacy hooks instead of playSimpleSound.
    g_GameOptions.newAudio = false;
    static std::vector<std::string> s_calls;
    s_calls.clear();
    g_ActionHost.legacySoundExists = [](int sound) { return sound == 4; };
    g_ActionHost.legacySoundPlay = [](int sound, bool loop) {
        s_calls.push_back("play " + std::to_string(sound) + " " + std::to_string(loop));
    };
    g_ActionHost.legacySoundStop = [](int sound) { s_calls.push_back("stop " + std::to_string(sound)); };
    // Says yes for whatever sound it is asked about, so the false answer for sound 5 below must
    // come from the check that the sound exists.
    g_ActionHost.legacySoundPlaying = [](int) { return true; };
    Action_Sound(3, false);
    Call("action_sound", m_self, {Val(4.0), Val(1.0)});
    Call("action_end_sound", m_self, {Val(9.0)});
    Call("action_end_sound", m_self, {Val(4.0)});
    EXPECT_TRUE(Test("action_if_sound", m_self, {Val(4.0)}));
    EXPECT_FALSE(Test("action_if_sound", m_self, {Val(5.0)}));
    EXPECT_EQ(Reports("Trying to play non-existing sound."), 1);
    EXPECT_EQ(Reports("Trying to stop non-existing sound."), 1);
    // Sounds 3 and 9 were reported and did not reach the play or stop hooks; both calls recorded
    // here are for sound 4.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"play 4 1", "stop 4"}));
}
