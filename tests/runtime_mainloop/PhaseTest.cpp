// The phases one by one: alarm countdown, movement, the other-event passes.
#include "StepFixture.h"

namespace steptest {
namespace {

TEST_F(StepTest, AlarmRunsAfterItsCountOfSteps)
{
    Load({Obj("a", {{kEventAlarm, 0}, {kEventAlarm, 11}})});
    CInstance* a = Make(0);
    a->alarm[0] = 3;
    a->alarm[11] = 1;
    a->alarm[5] = 2;   // no handler for alarm 5: not counted down
    HandleAlarm();
    EXPECT_EQ(g_Log, Logged({"alarm11:100001"}));
    HandleAlarm();
    EXPECT_EQ(g_Log.size(), 1u);
    HandleAlarm();
    EXPECT_EQ(g_Log, Logged({"alarm11:100001", "alarm0:100001"}));
    EXPECT_EQ(a->alarm[0], 0);
    EXPECT_EQ(a->alarm[11], -1);
    EXPECT_EQ(a->alarm[5], 2);
    HandleAlarm();   // an alarm at 0 goes to -1 without an event
    EXPECT_EQ(a->alarm[0], -1);
    EXPECT_EQ(g_Log.size(), 2u);
}

TEST_F(StepTest, AlarmHandlerInheritedFromParent)
{
    pkgw::ObjectInfo child = Obj("child", {});
    child.parent = 0;
    Load({Obj("parent", {{kEventAlarm, 2}}), child});
    CInstance* c = Make(1);
    c->alarm[2] = 1;
    HandleAlarm();
    EXPECT_EQ(g_Log, Logged({"alarm2:100001"}));
}

// An alarm handler that sets its own alarm again: it waits for the next step.
void Rearm(CInstance* self, CInstance* other)
{
    Note(self, other);
    self->alarm[0] = 1;
}

TEST_F(StepTest, AlarmSetAgainInItsHandlerWaitsForTheNextStep)
{
    UseHandlers({Rearm});
    Load({Obj("a", {{kEventAlarm, 0}}, 1)});
    Make(0)->alarm[0] = 1;
    HandleAlarm();
    HandleAlarm();
    EXPECT_EQ(g_Log, Logged({"alarm0:100001", "alarm0:100001"}));
}

TEST_F(StepTest, MovementAppliesFrictionAndGravity)
{
    Load({});
    CInstance* a = Make(-1, 0, 0);
    a->SetHSpeed(4);
    a->friction = 1;
    CInstance* b = Make(-1, 0, 0);
    b->gravity = 2;   // downwards
    EXPECT_FALSE(HandleInstanceMovement(false));
    EXPECT_FLOAT_EQ(a->x, 3.0f);
    EXPECT_FLOAT_EQ(a->speed, 3.0f);
    EXPECT_FLOAT_EQ(b->y, 2.0f);
    HandleInstanceMovement(false);
    EXPECT_FLOAT_EQ(a->x, 5.0f);
    EXPECT_FLOAT_EQ(b->y, 6.0f);
}

TEST_F(StepTest, MovementWithPhysicsWorldMovesNothing)
{
    Load({});
    CInstance* a = Make(-1, 0, 0);
    a->SetHSpeed(4);
    g_StepHooks.physicsStep = [](bool) { return true; };
    EXPECT_TRUE(HandleInstanceMovement(false));
    EXPECT_EQ(a->x, 0.0f);
}

TEST_F(StepTest, EndOfPathWhenThePathEndIsPassed)
{
    Load({Obj("a", {{kEventOther, kOtherEndOfPath}})});
    CInstance* a = Make(0);
    a->path_index = 0;
    CInstance* b = Make(0);   // no path
    (void)b;
    g_StepHooks.advancePath = [](CInstance* inst) { return inst->id == 100001; };
    HandleInstanceMovement(true);
    EXPECT_EQ(g_Log, Logged({"other8:100001"}));
}

// Outside Room and Intersect Boundary, without sprites (position tests) and
// with a sprite (the bounding box).
TEST_F(StepTest, OutsideRoomRunsOnceEachTimeTheInstanceLeaves)
{
    Load({Obj("a", {{kEventOther, 0}})});
    CInstance* a = Make(0, 100, 100);
    HandleOther();
    EXPECT_TRUE(g_Log.empty());
    a->SetPosition(-1, 100);
    HandleOther();
    HandleOther();
    EXPECT_EQ(g_Log, Logged({"other0:100001"}));
    a->SetPosition(640, 480);   // the edge counts as inside
    HandleOther();
    a->SetPosition(100, 481);
    HandleOther();
    EXPECT_EQ(g_Log, Logged({"other0:100001", "other0:100001"}));
}

TEST_F(StepTest, BoundingBoxDecidesForInstancesWithSprites)
{
    g_InstanceSpriteHost.frameCount = [](int sprite) { return sprite == 0 ? 1 : -1; };
    static int s_boxes;
    s_boxes = 0;
    // A 20 x 20 box centred on the position.
    g_StepHooks.computeBoundingBox = [](CInstance* inst) {
        ++s_boxes;
        inst->SetBox(int(inst->x) - 10, int(inst->y) - 10, int(inst->x) + 10, int(inst->y) + 10);
    };
    Load({Obj("a", {{kEventOther, 0}, {kEventOther, 1}})});
    CInstance* a = Make(0, -5, 100);   // straddles the left edge
    a->SetSpriteIndex(0);
    HandleOther();
    HandleOther();
    EXPECT_EQ(g_Log, Logged({"other1:100001", "other1:100001"}));
    EXPECT_EQ(s_boxes, 1);   // recomputed only when dirty
    g_Log.clear();
    a->SetPosition(-11, 100);   // wholly outside
    HandleOther();
    EXPECT_EQ(g_Log, Logged({"other0:100001", "other1:100001"}));
}

TEST_F(StepTest, ViewEventsOnlyForVisibleViews)
{
    Load({Obj("a", {{kEventOther, 40}, {kEventOther, 41}, {kEventOther, 51}})});
    Make(0, 150, 50);
    // View 1 covers 100..200 x 0..100; view 0 is off.
    g_StepHooks.viewRect = [](int view, int* l, int* t, int* r, int* b) {
        if (view != 1) return false;
        *l = 100, *t = 0, *r = 200, *b = 100;
        return true;
    };
    HandleOther();
    EXPECT_TRUE(g_Log.empty());
    g_Room.head->SetPosition(250, 50);
    HandleOther();
    EXPECT_EQ(g_Log, Logged({"other41:100001", "other51:100001"}));
}

TEST_F(StepTest, NoRoomNoOtherEvents)
{
    Load({Obj("a", {{kEventOther, 0}, {kEventOther, 1}})});
    Make(0, -50, -50);
    g_StepHooks.roomSize = Step_NoRoom;
    HandleOther();
    EXPECT_TRUE(g_Log.empty());
}

} // namespace
} // namespace steptest
