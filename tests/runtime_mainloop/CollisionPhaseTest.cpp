// The collision phase: events on both sides, handlers found through parents,
// and solid instances put back around the events.
#include "StepFixture.h"

namespace steptest {
namespace {

// Instances collide when their x positions are less than 20 apart.
bool Near(CInstance* a, CInstance* b)
{
    float d = a->x - b->x;
    return (d < 0 ? -d : d) < 20.0f && a->y == b->y;
}

pkgw::ObjectInfo Hits(const std::string& name, std::vector<int> others, int32_t code = kNote)
{
    pkgw::ObjectInfo o = Obj(name, {});
    for (int other : others) o.events[kEventCollision].push_back({other, code});
    return o;
}

TEST_F(StepTest, CollisionEventsRunOnBothSidesThatHaveThem)
{
    Load({Hits("a", {1}), Hits("b", {0}), Hits("c", {})});
    g_StepHooks.instancesCollide = Near;
    Make(0, 0, 0);
    Make(1, 10, 0);
    Make(2, 5, 0);    // c: no handlers and no one has one for c
    Make(1, 100, 0);  // far away
    HandleCollision();
    EXPECT_EQ(g_Log, Logged({"hit1:100001", "hit0:100002"}));
}

TEST_F(StepTest, CollisionHandlerInheritedOnEitherSide)
{
    // "child" inherits a's handler for b; a's handler for its own parent
    // object "p" covers p's child "q".
    pkgw::ObjectInfo child = Hits("child", {});
    child.parent = 0;
    pkgw::ObjectInfo q = Hits("q", {});
    q.parent = 3;
    Load({Hits("a", {1, 3}), Hits("b", {}), child, Hits("p", {}), q});
    g_StepHooks.instancesCollide = Near;
    Make(2, 0, 0);    // child
    Make(1, 10, 0);   // b
    Make(4, 200, 0);  // q
    Make(0, 205, 0);  // a
    HandleCollision();
    // Pairs in the order of the pair list: (a, q) is found first.
    EXPECT_EQ(g_Log, Logged({"hit4:100004", "hit1:100001"}));
}

TEST_F(StepTest, SolidInstancesGoBackToTheirPreviousPositions)
{
    Load({Hits("a", {1}), Hits("b", {})});
    g_StepHooks.instancesCollide = Near;
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(1, 40, 0);
    a->solid = true;
    a->SetHSpeed(15);
    b->SetHSpeed(-15);
    DoAStep();   // moved to 15 and 25: they collide and go back
    EXPECT_EQ(g_Log, Logged({"hit1:100001"}));
    EXPECT_EQ(a->x, 0.0f);
    EXPECT_EQ(b->x, 40.0f);
}

// A handler that turns both instances away: moving again no longer collides.
void TurnAway(CInstance* self, CInstance* other)
{
    Note(self, other);
    self->SetHSpeed(-15);
    other->SetHSpeed(15);
}

TEST_F(StepTest, SolidInstancesThatTurnAwayMoveOn)
{
    UseHandlers({TurnAway});
    Load({Hits("a", {1}, 1), Hits("b", {})});
    g_StepHooks.instancesCollide = Near;
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(1, 40, 0);
    b->solid = true;
    a->SetHSpeed(15);
    b->SetHSpeed(-15);
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"hit1:100001"}));
    EXPECT_EQ(a->x, -15.0f);
    EXPECT_EQ(b->x, 55.0f);
}

TEST_F(StepTest, NoCollisionTestNoEvents)
{
    Load({Hits("a", {1}), Hits("b", {0})});
    Make(0, 0, 0);
    Make(1, 0, 0);
    HandleCollision();
    EXPECT_TRUE(g_Log.empty());
}

} // namespace
} // namespace steptest
