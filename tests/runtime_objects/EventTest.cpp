// Event dispatch through native handlers of a compiled game: inherited
// handlers with the holder as the current object, the nesting limit, the
// room-change rule, PerformEvent_All, and the event names.
#include "ObjectsFixture.h"

#include <cstring>

namespace objtest {
namespace {

// Runs events through a small family of three objects whose native handlers write down what they
// were called with, then compares that record with what the dispatch rules should give. SetUp
// registers the handlers and loads the family; each fixture test makes instances, performs events
// and reads g_Seen. The record, the depth counters and the runtime's current-event and new-room
// variables are globals, so the order of steps within a test matters. The enum values double as
// positions in the vector Family builds, so the two must stay in step.
enum Index { P = 0, C = 1, A = 2 };

// One handler call. self and other hold instance ids, or -1 for a null pointer; the last three
// fields are the current-event globals as they stood while the handler ran.
struct Seen {
    std::string what;
    int self;
    int other;
    int object;
    int type;
    int number;
};
std::vector<Seen> g_Seen;

void Log(const char* what, CInstance* self, CInstance* other)
{
    g_Seen.push_back({what, self ? self->id : -1, other ? other->id : -1, g_CurrentEventObject, g_CurrentEventType,
                      g_CurrentEventNumber});
}

void H_PStep(CInstance* s, CInstance* o) { Log("P step", s, o); }
void H_PCreate(CInstance* s, CInstance* o) { Log("P create", s, o); }
void H_CUser0(CInstance* s, CInstance* o) { Log("C user0", s, o); }
void H_ACollide(CInstance* s, CInstance* o) { Log("A hits P", s, o); }

int g_Depth = 0;
int g_MaxDepth = 0;
// Performs the very event it handles, so only the runtime's nesting limit ends it. The depth is
// counted before the nested call, and a refused call never gets here, so g_MaxDepth ends as the
// number of handlers that really ran.
void H_Recurse(CInstance* s, CInstance* o)
{
    ++g_Depth;
    if (g_Depth > g_MaxDepth) g_MaxDepth = g_Depth;
    PerformEvent(s, o, s->object_index, kEventOther, 11);
    --g_Depth;
}

// A step handler that requests a room change, then performs a user event
// and a step event on itself.
void H_RequestRoom(CInstance* s, CInstance* o)
{
    // Set before both calls, so each is judged with a room change already pending.
    g_NewRoom = 3;
    PerformEvent_Self(s, o, kEventOther, 10);
    PerformEvent_Self(s, o, kEventStep, 1);
}

// Returned by value, so a test can add handlers to its own copy before loading it.
std::vector<pkgw::ObjectInfo> Family()
{
    std::vector<pkgw::ObjectInfo> o{MakeObj("P"), MakeObj("C", P), MakeObj("A")};
    // Each pair is an event number and a handler's position in the list SetUp gives to
    // UseHandlers: {0, 0} here means step number 0 runs H_PStep.
    o[P].events[kEventStep].push_back({0, 0});
    o[P].events[kEventCreate].push_back({0, 1});
    o[P].events[kEventOther].push_back({11, 4});  // recursion
    o[C].events[kEventOther].push_back({10, 2});  // user event 0
    o[C].events[kEventStep].push_back({1, 0});    // begin step: P's step handler
    // For collisions the event number is the index of the object collided with.
    o[A].events[kEventCollision].push_back({P, 3});
    o[A].events[kEventStep].push_back({0, 5});
    return o;
}

class EventTest : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        // The record and counters outlive a test, so what an earlier one left must go first.
        g_Seen.clear();
        g_Depth = g_MaxDepth = 0;
        UseHandlers({H_PStep, H_PCreate, H_CUser0, H_ACollide, H_Recurse, H_RequestRoom});
        ASSERT_TRUE(Load(Family())) << ObjectsTest::Log();
        ObjectLists_Build();
    }
};

TEST_F(EventTest, ChildRunsParentHandlerWithParentAsEventObject)
{
    CInstance* c = Instance_Create(10, 20, 100005, C);
    // Values unlike those the event will set, so that a missed restore shows up below.
    g_CurrentEventObject = 77;
    g_CurrentEventType = 5;
    g_CurrentEventNumber = 6;
    EXPECT_TRUE(PerformEvent(c, c, C, kEventStep, 0));
    ASSERT_EQ(g_Seen.size(), 1u);
    EXPECT_EQ(g_Seen[0].what, "P step");
    EXPECT_EQ(g_Seen[0].self, 100005);
    // The call passed C, but the handler belongs to its parent P, and that owner is what the
    // handler sees.
    EXPECT_EQ(g_Seen[0].object, P);
    EXPECT_EQ(g_Seen[0].type, kEventStep);
    EXPECT_EQ(g_Seen[0].number, 0);
    // The running event is restored afterwards.
    EXPECT_EQ(g_CurrentEventObject, 77);
    EXPECT_EQ(g_CurrentEventType, 5);
    EXPECT_EQ(g_CurrentEventNumber, 6);
    EXPECT_EQ(g_EventDepth, 0);
    // No handler anywhere: false and nothing runs.
    EXPECT_FALSE(PerformEvent(c, c, C, kEventDestroy, 0));
    // Only indices 0 to 2 are loaded, so 99 names no object.
    EXPECT_FALSE(PerformEvent(c, c, 99, kEventStep, 0));
    EXPECT_EQ(g_Seen.size(), 1u);
}

TEST_F(EventTest, CollisionHandlerForParentRunsForChildInstances)
{
    CInstance* a = Instance_Create(0, 0, 100001, A);
    CInstance* c = Instance_Create(0, 0, 100002, C);
    // A has a collision handler for P only; it is found because C's parent is P.
    EXPECT_TRUE(PerformEvent(a, c, A, kEventCollision, C));
    ASSERT_EQ(g_Seen.size(), 1u);
    EXPECT_EQ(g_Seen[0].what, "A hits P");
    EXPECT_EQ(g_Seen[0].other, 100002);
    // The number stays the one asked for, C, not the P under which the handler was found.
    EXPECT_EQ(g_Seen[0].number, C);
}

TEST_F(EventTest, ThirtyThirdNestedEventIsRefused)
{
    CInstance* p = Instance_Create(0, 0, 100001, P);
    EXPECT_FALSE(g_ErrorOccurred);
    PerformEvent(p, p, P, kEventOther, 11);
    // Equal to the limit because the call beyond it was refused before reaching the handler.
    EXPECT_EQ(g_MaxDepth, kEventMaxDepth);
    EXPECT_EQ(g_EventDepth, 0);
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::strstr(g_ErrorLast->text, "PerformEvent recursion depth failure - check for infinite loops, "
                                             "check objects for parenting"),
              nullptr);
    EXPECT_TRUE(g_ErrorAbort);
}

TEST_F(EventTest, PendingRoomChangeLetsOnlySomeEventsRun)
{
    CInstance* c = Instance_Create(0, 0, 100001, C);
    struct Case {
        bool instancePersistent;
        bool roomPersistent;
        int type;
        int number;
        bool runs;
    };
    // Persistence of either the instance or the room lets the user event through; a persistent
    // instance also gets its create event, but not its step.
    const Case cases[] = {
        {false, false, kEventOther, 10, false}, {true, false, kEventOther, 10, true},
        {false, true, kEventOther, 10, true},   {true, false, kEventStep, 0, false},
        {true, false, kEventCreate, 0, true},   {false, false, kEventCreate, 0, false},
    };
    for (const Case& k : cases) {
        g_Seen.clear();
        // Any value other than the -1 used below would do as a pending room.
        g_NewRoom = 5;
        c->persistent = k.instancePersistent;
        g_Room.persistent = k.roomPersistent;
        PerformEvent_Self(c, c, k.type, k.number);
        EXPECT_EQ(!g_Seen.empty(), k.runs) << k.instancePersistent << k.roomPersistent << " " << k.type;
    }
    // With no change pending everything runs; a null self does nothing.
    g_NewRoom = -1;
    g_Seen.clear();
    PerformEvent_Self(c, c, kEventStep, 0);
    PerformEvent_Self(nullptr, c, kEventStep, 0);
    // The one entry is from c; the null self added none.
    EXPECT_EQ(g_Seen.size(), 1u);
}

TEST_F(EventTest, RoomChangeRequestedInsideAStepEvent)
{
    // A's step requests the change, then performs its user event 0 (logged
    // as "C user0") and its begin step (P's step handler) on itself.
    std::vector<pkgw::ObjectInfo> o = Family();
    // A has no parent to inherit from, so both handlers are given to it directly.
    o[A].events[kEventOther].push_back({10, 2});
    o[A].events[kEventStep].push_back({1, 0});
    ASSERT_TRUE(Load(o));
    CInstance* a = Instance_Create(0, 0, 100001, A);
    // Without this the pending change would hold back the user event too.
    a->persistent = true;
    PerformEvent_Self(a, a, kEventStep, 0);
    // The user event still ran for the persistent instance; the step did not.
    ASSERT_EQ(g_Seen.size(), 1u);
    EXPECT_EQ(g_Seen[0].what, "C user0");
}

TEST_F(EventTest, PerformEventAllWalksActiveInstances)
{
    CInstance* p = Instance_Create(0, 0, 100001, P);
    CInstance* c = Instance_Create(0, 0, 100002, C);
    CInstance* a = Instance_Create(0, 0, 100003, A);
    CInstance* gone = Instance_Create(0, 0, 100004, P);
    CInstance* off = Instance_Create(0, 0, 100005, C);
    gone->destroyed = true;
    off->deactivated = true;
    // A goes last because its step handler sets g_NewRoom, which would hold back the steps of
    // instances after it.
    for (CInstance* i : {p, gone, c, off, a}) g_Room.Add(i);
    PerformEvent_All(kEventStep, 0);
    std::vector<int> ids;
    for (const Seen& s : g_Seen) {
        ids.push_back(s.self);
        EXPECT_EQ(s.self, s.other);
    }
    // 100003 is missing because H_RequestRoom logs nothing; 100004 and 100005 are missing because
    // they are destroyed and deactivated.
    EXPECT_EQ(ids, (std::vector<int>{100001, 100002}));
    // A pending room change stops the walk before it starts.
    g_Seen.clear();
    g_NewRoom = 2;
    // PerformEvent_Self would let a persistent instance have its create event here, so an empty
    // record shows that the walk itself refuses.
    p->persistent = true;
    PerformEvent_All(kEventCreate, 0);
    EXPECT_TRUE(g_Seen.empty());
}

TEST(EventNames, Table)
{
    struct Case {
        int type;
        int number;
        const char* name;
    };
    // Names are matched exactly, the leading space of the step name included. Some numbers carry
    // an offset: Other 25 is user event 15 (25 - 10), and 47 is view 7 (47 - 40).
    const Case cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 2, " Step Event2"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 48, "Keyboard Event for 0-key Key"},
        {5, 13, "Keyboard Event for <Enter> Key"},
        {5, 99, "Keyboard Event for Keypad-3 Key"},
        {5, 123, "Keyboard Event for F12 Key"},
        {5, 200, "Keyboard Event for <unknown> Key"},
        {9, 111, "Key Press Event for Keypad / Key"},
        {10, 1, "Key Release Event for <any key> Key"},
        {6, 4, "Mouse Event for Left Pressed"},
        {6, 19, "Mouse Event for Joystick 1 Down"},
        {6, 28, "Mouse Event for Joystick 1 Button 8"},
        {6, 36, "Mouse Event for Joystick 2 Button 1"},
        {6, 58, "Mouse Event for Glob Middle Released"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {6, 20, "Mouse Event for <unknown>"},
        {7, 0, "Other Event: Outside Room"},
        {7, 25, "Other Event: User Defined 15"},
        {7, 47, "Other Event: Outside View 7"},
        {7, 50, "Other Event: Boundary View 0"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 75, "Async Event: System Event"},
        {7, 64, "Async Event: <unknown>"},
        {8, 0, "Draw Event"},
        {11, 0, "<Unknown Event>"},
        {4, 12345, "Collision Event with <undefined>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Event_GetName(c.type, c.number), c.name) << c.type << "/" << c.number;
    // Each name is its own string: a second call does not change the first.
    std::string first = Event_GetName(2, 1);
    std::string second = Event_GetName(2, 2);
    EXPECT_EQ(first, "Alarm Event for alarm 1");
    EXPECT_EQ(second, "Alarm Event for alarm 2");
}

TEST_F(EventTest, ErrorsNameTheRunningEventAndObject)
{
    Event_InstallErrorLocation();
    // The running event is set by hand; the report only reads these globals, so nothing has to be
    // performed.
    g_CurrentEventObject = C;
    g_CurrentEventType = kEventOther;
    g_CurrentEventNumber = 10;
    std::string text = Error_FormatReport("boom", false);
    // Put back at once, since the hook is global and would otherwise stay set for later tests.
    g_pfnErrorLocation = Error_NoLocation;
    EXPECT_NE(text.find("Other Event: User Defined 0"), std::string::npos) << text;
    EXPECT_NE(text.find("for object C"), std::string::npos) << text;
}

} // namespace
} // namespace objtest
