// Counting, finding, existence, creation and copies, and activation by
// object and by region, within one phase and after the phase's update of
// the room's lists.
#include "InstancesFixture.h"

using namespace insttest;

namespace {

// The tests call the instance builtins by name through Num and Call and compare counts, ids and
// the deactivated flag. Activation and destruction set flags at once, but an instance changes
// between the room's active and deactivated lists only when Room_UpdateActiveLists runs. Several
// tests therefore ask the same question before and after that call, and moving it would change
// what they check.
class InstanceActivation : public InstancesTest {};

TEST_F(InstanceActivation, CountingAndFinding)
{
    Enter();
    CInstance* a = Make(kMover, 0, 0);
    CInstance* b = Make(kMover, 50, 0);
    CInstance* w = Make(kWallChild, 200, 0);
    EXPECT_EQ(Num("instance_number", {kMover}), 2);
    EXPECT_EQ(Num("instance_number", {kWall}), 1) << "the child counts for its parent";
    EXPECT_EQ(Num("instance_number", {-3}), 3);
    EXPECT_EQ(Num("instance_number", {-1}, a), 1);
    // Other is null here, so -2 names nobody and the count is 0.
    EXPECT_EQ(Num("instance_number", {-2}, a, nullptr), 0);
    EXPECT_EQ(Num("instance_number", {double(b->id)}), 1);
    EXPECT_EQ(Num("instance_number", {-4}), 0);
    EXPECT_EQ(Num("instance_find", {kMover, 0}), a->id);
    EXPECT_EQ(Num("instance_find", {kMover, 1}), b->id);
    EXPECT_EQ(Num("instance_find", {kMover, 2}), -4);
    // An id behaves like a list of one: index 0 gives the instance and index 1 is already past the
    // end.
    EXPECT_EQ(Num("instance_find", {double(w->id), 0}), w->id);
    EXPECT_EQ(Num("instance_find", {double(w->id), 1}), -4);
    a->destroyed = true;
    // The flagged instance no longer takes up an index, so b moves from 1 to 0 without a list
    // update.
    EXPECT_EQ(Num("instance_find", {kMover, 0}), b->id);
    EXPECT_EQ(Num("instance_number", {kMover}), 1);
    EXPECT_EQ(Num("instance_exists", {double(a->id)}), 0);
}

TEST_F(InstanceActivation, AChangeOfThisPhaseCountsForTheNewObjectOnce)
{
    Enter();
    Make(kMover, 0, 0);
    Make(kMover, 20, 0);
    CInstance* o = Make(kOther, 40, 0);
    CInstance* child = Make(kWallChild, 80, 0);
    Command_InstanceChange(o, kMover, false);
    // The two movers made above and the changed instance make 3, before the lists have been
    // updated.
    EXPECT_EQ(Num("instance_number", {kMover}), 3);
    // Changed from a child into its parent: it is in the parent's list
    // already and counts once.
    Command_InstanceChange(child, kWall, false);
    // Adding changed instances on top of the parent's list without checking for this one would
    // give 2.
    EXPECT_EQ(Num("instance_number", {kWall}), 1);
    // The update must not alter the totals: the same 3 and 1 are expected again, and the old
    // object is left with none.
    Room_UpdateActiveLists();
    EXPECT_EQ(Num("instance_number", {kMover}), 3);
    EXPECT_EQ(Num("instance_number", {kOther}), 0);
    EXPECT_EQ(Num("instance_number", {kWall}), 1);
}

TEST_F(InstanceActivation, ExistenceFollowsActivationWithinThePhase)
{
    Enter();
    CInstance* m = Make(kMover, 0, 0);
    EXPECT_EQ(Num("instance_exists", {kMover}), 1);
    Call("instance_deactivate_object", {kMover});
    EXPECT_EQ(Num("instance_exists", {kMover}), 0) << "inactive at once";
    EXPECT_EQ(Num("instance_exists", {double(m->id)}), 0);
    Room_UpdateActiveLists();
    // Only now has the instance moved to the deactivated list, so the activation below has to find
    // it there.
    EXPECT_EQ(g_RunRoom->deactivatedHead, m);
    EXPECT_EQ(Num("instance_exists", {kMover}), 0);
    Call("instance_activate_object", {kMover});
    EXPECT_EQ(Num("instance_exists", {kMover}), 1) << "activated earlier in the phase";
    // By object the cleared flag is enough, but -3 goes by the active list, which the instance
    // rejoins at the next update.
    EXPECT_EQ(Num("instance_exists", {-3}), 0) << "not in the active list yet";
    Room_UpdateActiveLists();
    EXPECT_EQ(Num("instance_exists", {kMover}), 1);
    EXPECT_EQ(Num("instance_exists", {-3}), 1);
    EXPECT_TRUE(Instance_Exists(m->id));
    EXPECT_FALSE(Instance_Exists(kInstanceNoone));
    EXPECT_FALSE(Instance_Exists(-7));
    EXPECT_TRUE(Instance_Exists(kInstanceSelf, m));
    EXPECT_FALSE(Instance_Exists(kInstanceOther, m, nullptr));
}

TEST_F(InstanceActivation, DeactivatingAllButSelfAndActivatingAll)
{
    Enter();
    CInstance* a = Make(kMover, 0, 0);
    CInstance* b = Make(kWall, 100, 0);
    // The argument 1 keeps the caller active, so a stays and b goes.
    Call("instance_deactivate_all", {1}, a);
    EXPECT_FALSE(a->deactivated);
    EXPECT_TRUE(b->deactivated);
    Room_UpdateActiveLists();
    Call("instance_activate_all");
    EXPECT_FALSE(b->deactivated);
    Room_UpdateActiveLists();
    // Clearing the flag alone does not empty the deactivated list; the update just before brings b
    // back.
    EXPECT_EQ(g_RunRoom->deactivatedCount, 0);
    // By id: only an instance that exists, is not destroyed and is active.
    Call("instance_deactivate_object", {double(b->id)});
    EXPECT_TRUE(b->deactivated);
    Call("instance_activate_object", {double(b->id)});
    EXPECT_FALSE(b->deactivated);
    b->destroyed = true;
    Call("instance_activate_object", {-1}, b);
    Call("instance_deactivate_object", {double(b->id)});
    // b was active when it was flagged destroyed, so a deactivation that ignored the destroyed
    // flag would show here as true.
    EXPECT_FALSE(b->deactivated);
}

TEST_F(InstanceActivation, RegionsIncludeTheirEdges)
{
    Enter();
    CInstance* wall = Make(kWall, 100, 100);   // box 100..131
    CInstance* ghost = Make(kGhost, 200, 200); // no sprite: its position
    struct Case {
        const char* what;
        double left, top, width, height;
        bool inside;
        bool wallOff, ghostOff;
    };
    // With left 131 and width 50 the region spans 131..181: the wall's right edge at 131 touches
    // it and the ghost at 200 is outside. With the outside setting an instance is switched off
    // only if it lies wholly beyond the region, as the wall from 100 does for a region that ends
    // at 99.
    const Case cases[] = {
        {"inside: the box touches the left edge", 131, 0, 50, 150, true, true, false},
        {"inside: the box one short of it", 132, 0, 50, 150, true, false, false},
        {"inside: the position on the corner", 0, 0, 200, 200, true, true, true},
        {"outside: the box touching stays", 131, 0, 500, 500, false, false, false},
        {"outside: all beyond the region", 0, 0, 99, 99, false, true, true},
    };
    for (const Case& c : cases) {
        Call("instance_deactivate_region", {c.left, c.top, c.width, c.height, c.inside ? 1.0 : 0.0, 0});
        EXPECT_EQ(wall->deactivated, c.wallOff) << c.what;
        EXPECT_EQ(ghost->deactivated, c.ghostOff) << c.what;
        // The activation comes before any list update, so it must reach instances switched off
        // within the same phase.
        Call("instance_activate_region", {c.left, c.top, c.width, c.height, c.inside ? 1.0 : 0.0});
        EXPECT_FALSE(wall->deactivated) << c.what << ": activated again by the same region";
        EXPECT_FALSE(ghost->deactivated) << c.what;
        // Settles the lists so that the next case starts with both instances active.
        Room_UpdateActiveLists();
    }
    // notme keeps the caller active.
    Call("instance_deactivate_region", {0, 0, 640, 480, 1, 1}, wall);
    // The region 0..640 by 0..480 holds both instances, so only notme can account for the wall
    // staying active.
    EXPECT_FALSE(wall->deactivated);
    EXPECT_TRUE(ghost->deactivated);
}

TEST_F(InstanceActivation, CreateAndCopyTakeTheNextIds)
{
    Enter();
    EXPECT_EQ(Num("instance_create", {10, 20, kMover}), 100001);
    CInstance* first = Instance_FindById(100001);
    ASSERT_NE(first, nullptr);
    first->speed = 3;
    // The temporary vector lives until the end of the full statement, so the pointer from data()
    // is valid during the call but must not be kept after it.
    Variable_SetValue(first, 100000, kArrayNoIndex, std::vector<RValue>{RValue_MakeReal(42)}.data());
    EXPECT_EQ(Num("instance_copy", {0}, first), 100002);
    CInstance* copy = Instance_FindById(100002);
    ASSERT_NE(copy, nullptr);
    // The copy takes over position, speed and variables but has an id of its own.
    EXPECT_EQ(copy->id, 100002);
    EXPECT_EQ(copy->x, 10.0f);
    EXPECT_EQ(copy->speed, 3.0f);
    Value v;
    EXPECT_TRUE(Variable_GetValue(copy, 100000, kArrayNoIndex, &v.v));
    EXPECT_EQ(v.v.val, 42);
    EXPECT_EQ(Num("instance_number", {kMover}), 2);
    g_ShowErrors = false;
    // A failed create answers -1, not the -4 that the finding queries give for nobody.
    EXPECT_EQ(Num("instance_create", {0, 0, 99}), -1) << "no such object";
    Call("instance_destroy", {}, copy);
    // The copy stops existing as soon as it is destroyed, with no list update in between.
    EXPECT_EQ(Num("instance_exists", {100002}), 0);
}

}  // namespace
