// One game step: the order of the event phases, the early end when a room
// change is pending, the queued-list updates after each phase, and the work
// before the phases (previous positions, image animation).
#include "StepFixture.h"

#include <algorithm>

namespace steptest {
namespace {

// Every phase this runner raises itself, in one object.
pkgw::ObjectInfo AllPhases(const std::string& name)
{
    // The entries carry no code index, so each one runs the default noting handler and leaves one
    // line in g_Log. The step event holds three numbers (begin, normal, end), which the stop cases
    // below tell apart by number.
    return Obj(name, {{kEventStep, kStepBegin}, {kEventAlarm, 0}, {kEventStep, kStepNormal},
                      {kEventOther, kAsyncEventHttp}, {kEventStep, kStepEnd}});
}

// The alarm starts at 1, so this step's countdown brings it to 0 and raises the event. The async
// event is posted before the step and has to wait for its own phase, which is why it is logged
// between step and end.
TEST_F(StepTest, OneStepRunsThePhasesInOrder)
{
    Load({AllPhases("a")});
    CInstance* a = Make(0);
    a->alarm[0] = 1;
    Async_PostMapEvent(-1, kAsyncEventHttp);
    int draws = 0;
    // A lambda without captures cannot reach the local counter, but it can use a static, so the
    // count goes through this pointer.
    static int* s_draws;
    s_draws = &draws;
    g_StepHooks.drawRoom = [] { ++*s_draws; };
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"begin:100001", "alarm0:100001", "step:100001", "other62:100001", "end:100001"}));
    EXPECT_EQ(g_StepCount, 1);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(a->alarm[0], 0);
}

TEST_F(StepTest, InstancesAreTakenInObjectOrderThenListOrder)
{
    // Ids follow the order of the Make calls, so the log separates the two orders: object 0 comes
    // first although its instance was made second, and within object 1 the older 100001 comes
    // before 100003.
    Load({Obj("a", {{kEventStep, kStepNormal}}), Obj("b", {{kEventStep, kStepNormal}})});
    Make(1);   // 100001
    Make(0);   // 100002
    Make(1);   // 100003
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"step:100002", "step:100001", "step:100003"}));
}

// The handler that asks for a room change, at a given phase.
int g_Code = kRoomNoChange;
// The event is noted before the change is asked for, so the phase that ends the step still shows
// in the log. The code comes from a global because a handler receives only self and other.
void AskForChange(CInstance* self, CInstance* other)
{
    Note(self, other);
    g_NewRoom = g_Code;
}

// The expected log includes the event that asks for the change, since its phase is completed
// before the step ends.
struct StopCase {
    const char* name;
    int type, number;   // the event whose handler asks for the change
    int code;
    std::vector<std::string> log;
};

// Room 0 is a valid target, so a pending change has to be recognised by comparing with
// kRoomNoChange and not by testing for a nonzero code; the async case covers this.
TEST_F(StepTest, PendingRoomCodeEndsTheStepAfterThePhase)
{
    const StopCase kCases[] = {
        {"end the game in begin step", kEventStep, kStepBegin, kRoomEndGame, {"begin:100001"}},
        {"goto from the alarm", kEventAlarm, 0, 3, {"begin:100001", "alarm0:100001"}},
        {"restart from step", kEventStep, kStepNormal, kRoomRestartGame,
         {"begin:100001", "alarm0:100001", "step:100001"}},
        {"goto room 0 from async", kEventOther, kAsyncEventHttp, 0,
         {"begin:100001", "alarm0:100001", "step:100001", "other62:100001"}},
        {"switch game from end step", kEventStep, kStepEnd, kRoomSwitchGame,
         {"begin:100001", "alarm0:100001", "step:100001", "other62:100001", "end:100001"}},
    };
    for (const StopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Reset();
        g_Log.clear();
        g_NewRoom = kRoomNoChange;
        g_StepCount = 0;
        // The expected logs name 100001 in every case, so the id counter has to go back before the
        // next instance is made.
        m_nextId = kInstanceIdBase;
        UseHandlers({AskForChange});
        g_Code = c.code;
        pkgw::ObjectInfo o = AllPhases("a");
        // Handlers given to UseHandlers are numbered from 1, while 0 stays the noting one. Only
        // the event with the case's number is switched: for type step and number end, begin and
        // normal keep index 0. This has to happen before Load receives the object.
        for (pkgw::ObjectEvent& e : o.events[c.type])
            if (e.number == c.number) e.codeIndex = 1;
        Load({o});
        Make(0)->alarm[0] = 1;
        Async_PostMapEvent(-1, kAsyncEventHttp);
        static int s_draws, s_scrolls, s_particles;
        // Statics are initialised only once, so the counts of the previous case must be cleared by
        // hand.
        s_draws = s_scrolls = s_particles = 0;
        g_StepHooks.drawRoom = [] { ++s_draws; };
        g_StepHooks.scrollBackgrounds = [] { ++s_scrolls; };
        g_StepHooks.particles = [] { ++s_particles; };
        DoAStep();
        EXPECT_EQ(g_Log, c.log);
        EXPECT_EQ(g_NewRoom, c.code);
        // The counters only go up, so a sum of 0 proves that each of the three is 0. The step
        // count stays 0 as well, even when the request comes from end step, the last event phase.
        EXPECT_EQ(s_draws + s_scrolls + s_particles, 0);
        EXPECT_EQ(g_StepCount, 0);
    }
}

// Each hook appends a mark to one shared list, and "U" stands for a list update. Comparing the
// whole sequence therefore checks both the order of the phases and the places of the updates
// between them.
TEST_F(StepTest, ListsAreUpdatedAfterEveryPhaseAndAtTheEnd)
{
    // Two objects with a collision event between them, one instance each.
    pkgw::ObjectInfo a = Obj("a", {});
    // A collision event's number is the index of the other object, here 1 for b.
    a.events[kEventCollision].push_back({1, kNote});
    Load({a, Obj("b", {})});
    Make(0);
    Make(1);
    static std::vector<std::string> s_calls;
    s_calls.clear();
    g_StepHooks.updateActiveLists = [] { s_calls.push_back("U"); };
    g_StepHooks.networkTick = [] { s_calls.push_back("net"); };
    g_StepTimelines.hasMoments = [](int) {
        s_calls.push_back("timelines");
        return false;
    };
    g_StepTimelines.runMoments = [](CInstance*, int, float, float) {};
    // The phase asks about many keys; recording just one of them leaves a single mark for the
    // whole phase.
    g_StepInput.keyHeld = [](int key) {
        if (key == 8) s_calls.push_back("keyboard");
        return false;
    };
    // Joystick presence is tested only while this flag is set, so without it the "joystick" mark
    // would be missing.
    g_JoystickRecheck = true;
    g_StepInput.joystickPresent = [](int j) {
        if (j == 0) s_calls.push_back("joystick");
        return false;
    };
    // A hidden window ends the mouse phase here, so one mark is enough and no other mouse hook is
    // needed.
    g_StepInput.windowVisible = [] {
        s_calls.push_back("mouse");
        return false;
    };
    g_StepHooks.instancesCollide = [](CInstance*, CInstance*) {
        s_calls.push_back("collision");
        return false;
    };
    g_StepHooks.particles = [] { s_calls.push_back("particles"); };
    g_StepHooks.removeDestroyed = [] { s_calls.push_back("remove"); };
    g_StepHooks.drawRoom = [] { s_calls.push_back("draw"); };
    g_StepHooks.scrollBackgrounds = [] { s_calls.push_back("scroll"); };
    DoAStep();
    // No instance runs a timeline: that phase is left out, its update is not.
    const std::vector<std::string> expected = {
        "U",                       // begin step
        "net",       "U",          // network and Steam
        "U",                       // timelines (none running)
        "U",                       // alarms
        "keyboard",  "U", "joystick", "U", "mouse", "U",
        "U",                       // step
        "U",                       // movement
        "U",                       // other
        "U",                       // async
        "collision", "U",
        "U",                       // end step
        "particles", "remove", "draw", "U", "scroll", "U"};
    EXPECT_EQ(s_calls, expected);

    // With a running timeline and the physics world stepped: timelines run,
    // collisions do not; with drawing off the room is not drawn.
    s_calls.clear();
    // An instance without an object is enough here, because the timeline phase depends on the
    // instance's own timeline fields.
    CInstance* t = Make(-1);
    t->timeline_running = true;
    t->timeline_index = 0;
    g_StepHooks.physicsStep = [](bool) { return true; };
    g_DrawEnabled = false;
    DoAStep();
    EXPECT_NE(std::find(s_calls.begin(), s_calls.end(), "timelines"), s_calls.end());
    EXPECT_EQ(std::find(s_calls.begin(), s_calls.end(), "collision"), s_calls.end());
    EXPECT_EQ(std::find(s_calls.begin(), s_calls.end(), "draw"), s_calls.end());
    // A step that does not draw is still counted.
    EXPECT_EQ(g_StepCount, 2);
}

// The four housekeeping hooks come before the frozen test and still run. Everything after it is
// skipped: no events, no drawing, no step count, and x stays at the fixture's 10 instead of moving
// by hspeed to 13.
TEST_F(StepTest, FrozenStepStopsAfterTheInput)
{
    Load({AllPhases("a")});
    CInstance* a = Make(0);
    a->hspeed = 3;
    static std::vector<std::string> s_calls;
    s_calls.clear();
    g_StepHooks.collectGarbage = [] { s_calls.push_back("gc"); };
    g_StepHooks.applyQueuedLoad = [] { s_calls.push_back("load"); };
    g_StepHooks.ioUpdate = [] { s_calls.push_back("io"); };
    g_StepHooks.platformTick = [] { s_calls.push_back("tick"); };
    g_StepHooks.frozen = [] { return true; };
    g_StepHooks.drawRoom = [] { s_calls.push_back("draw"); };
    DoAStep();
    EXPECT_EQ(s_calls, Logged({"gc", "load", "io", "tick"}));
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(a->x, 10.0f);
    EXPECT_EQ(g_StepCount, 0);
}

// Instances made during a phase: not in that phase, but in the later ones.
int g_MadeObject = 0;
// Zero also means that nothing has been made yet, so the test must clear it before the first step.
int g_MadeId = 0;
void MakeOne(CInstance* self, CInstance* other)
{
    Note(self, other);
    // The new instance has the same step handler and the first one runs it again in the next step;
    // without this guard both would create id 200000 again.
    if (g_MadeId != 0) return;
    CInstance* inst = Instance_Create(0, 0, 200000, g_MadeObject);
    g_Room.Add(inst);
    g_MadeId = inst->id;
}

TEST_F(StepTest, InstanceMadeInStepGetsEndStepOnly)
{
    UseHandlers({MakeOne});
    pkgw::ObjectInfo o = Obj("a", {{kEventStep, kStepBegin}, {kEventStep, kStepNormal}, {kEventStep, kStepEnd}});
    // Position 1 in the list is the normal step, the second entry given to Obj above. Begin and
    // end keep the noting handler.
    o.events[kEventStep][1].codeIndex = 1;
    g_MadeObject = 0;
    g_MadeId = 0;
    Load({o});
    Make(0);
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"begin:100001", "step:100001", "end:100001", "end:200000"}));
    g_Log.clear();
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"begin:100001", "begin:200000", "step:100001", "step:200000", "end:100001",
                             "end:200000"}));
}

// All three instances use up an id, so the only one left to act is 100003.
TEST_F(StepTest, DestroyedAndDeactivatedInstancesTakeNoPart)
{
    Load({Obj("a", {{kEventStep, kStepNormal}})});
    Make(0)->destroyed = true;
    Make(0)->deactivated = true;
    Make(0);
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"step:100003"}));
}

// The previous values are stored before movement: x goes from 5 to 7 while xprevious keeps 5, and
// the second step stores 7 before moving on to 9.
TEST_F(StepTest, PreviousPositionsAndDeltaTime)
{
    Load({});
    CInstance* a = Make(-1, 5, 7);
    a->hspeed = 2;
    a->vspeed = -1;
    a->path_position = 0.25f;
    DoAStep();
    EXPECT_EQ(a->xprevious, 5.0f);
    EXPECT_EQ(a->yprevious, 7.0f);
    EXPECT_EQ(a->path_positionprevious, 0.25f);
    EXPECT_EQ(a->x, 7.0f);
    EXPECT_EQ(a->y, 6.0f);
    DoAStep();
    EXPECT_EQ(a->xprevious, 7.0f);
    EXPECT_EQ(a->x, 9.0f);
}

// Image animation against a sprite of four frames (sprite 0) or none.
struct AnimCase {
    const char* name;
    // Minus 1 stands for no sprite, for which the frame count hook also answers -1.
    int sprite;
    float index, speed;
    float expectIndex;
    bool expectEvent;
};

// The speed is added first, then the frame count is added or taken away when the index leaves the
// range from 0 to below 4. So 3.5 + 0.75 = 4.25 wraps to 0.25, and 0 - 1 = -1 wraps to 3. Without
// a sprite there is no count to wrap by: the index stays and the event comes in every step.
TEST_F(StepTest, ImageAnimationWrapsAndRaisesAnimationEnd)
{
    const AnimCase kCases[] = {
        {"forward past the last frame", 0, 3.0f, 1.0f, 0.0f, true},
        {"forward inside", 0, 1.0f, 1.0f, 2.0f, false},
        {"fractional stays below the count", 0, 2.5f, 0.75f, 3.25f, false},
        {"fractional past the count", 0, 3.5f, 0.75f, 0.25f, true},
        {"backward below 0", 0, 0.0f, -1.0f, 3.0f, true},
        {"no sprite: every step", -1, 0.0f, 0.0f, 0.0f, true},
        {"no sprite, negative index", -1, -2.0f, 0.0f, -2.0f, true},
    };
    g_InstanceSpriteHost.frameCount = [](int sprite) { return sprite == 0 ? 4 : -1; };
    Load({Obj("a", {{kEventOther, kOtherAnimationEnd}})});
    for (const AnimCase& c : kCases) {
        SCOPED_TRACE(c.name);
        g_Log.clear();
        // An empty room for each case keeps the instances of earlier cases from animating again
        // and adding their events to the count.
        g_Room = FakeRoom{};
        CInstance* a = Make(0);
        a->SetSpriteIndex(c.sprite);
        a->image_index = c.index;
        a->image_speed = c.speed;
        DoAStep();
        EXPECT_FLOAT_EQ(a->image_index, c.expectIndex);
        // Ids keep rising from case to case, so the number of events is compared and not their
        // text.
        EXPECT_EQ(g_Log.size(), c.expectEvent ? 1u : 0u);
    }
}

} // namespace
} // namespace steptest
