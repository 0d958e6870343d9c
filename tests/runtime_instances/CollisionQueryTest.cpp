// The collision and position queries and the place tests through the
// builtin table, on box instances: a 32 x 32 wall at 100, 100 covers
// 100..131 on both axes (right and bottom inclusive).
#include "InstancesFixture.h"

#include <limits>

#include "sprites/InstanceShape.h"

using namespace insttest;

namespace {

// Each test enters a room, places instances with Make and asks queries by name, either from tables
// of cases that go to Builtin_Call or through the Num helper; the rectangle comparison calls the
// C++ functions directly. An answer is an instance id, -4 for nobody, 0 or 1 for the yes/no
// queries, or a distance. The later tests set flags on instances or update the room's lists
// between queries, so the order of their statements is part of what they check.
class CollisionQuery : public InstancesTest {};

TEST_F(CollisionQuery, ReferencesThatNameNothing)
{
    Enter();
    CInstance* wall = Make(kWall, 100, 100);
    CInstance* mover = Make(kMover, 0, 0);
    const double w = wall->id;
    struct Case {
        const char* what;
        const char* name;
        std::vector<double> args;
        CInstance* self;
        CInstance* other;
        double expect;
    };
    // The mover's box is 16 wide, so at x = 84 it covers 84..99 and stops one pixel short of the
    // wall, while at 85 it reaches 100 and meets it. In the collision_point rows the last argument
    // is notme: with 1 the wall is left out of its own query, with 0 it finds itself.
    const Case cases[] = {
        {"self is not an object index", "collision_point", {110, 110, -1, 0, 0}, wall, nullptr, -4},
        {"other neither", "collision_point", {110, 110, -2, 0, 0}, mover, wall, -4},
        {"all", "collision_point", {110, 110, -3, 0, 0}, mover, nullptr, w},
        {"the object", "collision_point", {110, 110, kWall, 0, 0}, mover, nullptr, w},
        {"the id", "collision_point", {110, 110, w, 0, 0}, mover, nullptr, w},
        {"the id, not me, asked by itself", "collision_point", {110, 110, w, 0, 1}, wall, nullptr, -4},
        {"all, not me, asked by itself", "collision_point", {110, 110, -3, 0, 1}, wall, nullptr, -4},
        {"all, me included", "collision_point", {110, 110, -3, 0, 0}, wall, nullptr, w},
        {"noone", "collision_point", {110, 110, -4, 0, 0}, mover, nullptr, -4},
        {"no instance of the parent's child", "collision_point", {110, 110, kWallChild, 0, 0}, mover, nullptr, -4},
        {"self never meets itself", "place_meeting", {100, 100, -1}, wall, nullptr, 0},
        {"meeting the wall by object", "place_meeting", {90, 90, kWall}, mover, nullptr, 1},
        {"meeting the wall as other", "place_meeting", {90, 90, -2}, mover, wall, 1},
        {"meeting the wall by id", "place_meeting", {90, 90, w}, mover, nullptr, 1},
        {"just left of the wall", "place_meeting", {84, 100, kWall}, mover, nullptr, 0},
        {"one pixel into the wall", "place_meeting", {85, 100, kWall}, mover, nullptr, 1},
        {"instance_place with -1", "instance_place", {90, 90, -1}, mover, nullptr, -4},
        {"instance_place with all", "instance_place", {90, 90, -3}, mover, nullptr, w},
        {"the wall is solid", "place_free", {90, 90}, mover, nullptr, 0},
        {"free beside it", "place_free", {200, 200}, mover, nullptr, 1},
        {"place_empty at the wall", "place_empty", {90, 90}, mover, nullptr, 0},
        {"instance_position", "instance_position", {131, 131, kWall}, nullptr, nullptr, w},
        {"instance_position past the corner", "instance_position", {132, 131, kWall}, nullptr, nullptr, -4},
        {"position_empty on the wall", "position_empty", {120, 120}, nullptr, nullptr, 0},
        {"position_empty off it", "position_empty", {20, 20}, nullptr, nullptr, 1},
        {"position_meeting self", "position_meeting", {120, 120, -1}, wall, nullptr, 1},
        {"position_meeting other", "position_meeting", {120, 120, -2}, nullptr, wall, 1},
    };
    for (const Case& c : cases) {
        std::vector<RValue> values;
        for (double a : c.args) values.push_back(RValue_MakeReal(a));
        std::vector<RValue*> ptrs;
        // The pointers are taken in a second loop, once values has its final size; a push_back
        // after taking them could reallocate the vector and leave them dangling.
        for (RValue& v : values) ptrs.push_back(&v);
        Value r;
        Builtin_Call(c.self, c.other, &r.v, int(ptrs.size()), Id(c.name), ptrs.data());
        // Ids and flags are whole numbers that a double holds exactly, so a plain equality is
        // enough.
        EXPECT_EQ(r.v.val, c.expect) << c.what;
    }
    // The place tests leave self where it was, box included.
    EXPECT_EQ(mover->x, 0.0f);
    // The last place queries put the mover at 90 and 200; a box not worked out again after the
    // return would still show the right edge of one of those places.
    EXPECT_EQ(mover->bbox_right, 15);
}

TEST_F(CollisionQuery, ShapesMeetTheBox)
{
    Enter();
    CInstance* wall = Make(kWall, 100, 100);
    const double w = wall->id;
    struct Case {
        const char* what;
        const char* name;
        std::vector<double> args;
        double expect;
    };
    // The rows sit on both sides of an edge: a line at x = 131 meets the box and one at 132 does
    // not, and a line that ends at y = 99 stops one short of the top. The circle at x = 90 with
    // radius 10 just reaches 100, while the one at 80 gets only to 90.
    const Case cases[] = {
        {"vertical line through the box", "collision_line", {110, 90, 110, 140, kWall, 0, 0}, w},
        {"vertical line inside the box", "collision_line", {110, 105, 110, 120, kWall, 1, 0}, w},
        {"vertical line above the box", "collision_line", {110, 50, 110, 99, kWall, 0, 0}, -4},
        {"vertical line on the right edge", "collision_line", {131, 50, 131, 200, kWall, 0, 0}, w},
        {"vertical line past the right edge", "collision_line", {132, 50, 132, 200, kWall, 0, 0}, -4},
        {"rectangle over a corner", "collision_rectangle", {120, 120, 150, 150, -3, 0, 0}, w},
        {"rectangle given backwards", "collision_rectangle", {150, 150, 120, 120, -3, 0, 0}, w},
        {"rectangle beside", "collision_rectangle", {132, 100, 150, 120, -3, 0, 0}, -4},
        {"circle reaching the left edge", "collision_circle", {90, 115, 10, -3, 0, 0}, w},
        {"circle short of it", "collision_circle", {80, 115, 10, -3, 0, 0}, -4},
        {"ellipse over the box", "collision_ellipse", {90, 90, 140, 140, kWall, 0, 0}, w},
    };
    for (const Case& c : cases) {
        std::vector<RValue> values;
        for (double a : c.args) values.push_back(RValue_MakeReal(a));
        std::vector<RValue*> ptrs;
        for (RValue& v : values) ptrs.push_back(&v);
        Value r;
        // No self or other is passed: these cases name their target by object or by -3, so the
        // queries must work without a caller.
        Builtin_Call(nullptr, nullptr, &r.v, int(ptrs.size()), Id(c.name), ptrs.data());
        EXPECT_EQ(r.v.val, c.expect) << c.what;
    }
}

TEST_F(CollisionQuery, RectangleQueriesTurnAwayWhatTheInstanceTestTurnsAway)
{
    // The query rejects boxes with whole-number edges before asking the
    // instance's own test; at fractional, edge, NaN and infinite corners the
    // two answer alike (box 100..131, covering 100 up to 132).
    Enter();
    CInstance* wall = Make(kWall, 100, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The finite values lie on, just before and just after both ends of the covered range, such as
    // 99.99 and 100 or 132 and 132.01, because rounding to whole edges would go wrong there first.
    const float edges[] = {98.5f, 99.0f, 99.99f, 100.0f, 100.5f, 131.0f, 131.5f, 132.0f, 132.01f, 133.0f,
                           -1e30f, 1e30f, nan, inf, -inf};
    int checked = 0, met = 0;
    for (float lo : edges)
        for (float hi : edges)
            for (float other : {115.0f, nan}) {
                // Across: x from lo to hi at y = other (as a thin band), and
                // down: y from lo to hi at x = other.
                const float across[4] = {lo, other, hi, other};
                const float down[4] = {other, lo, other, hi};
                for (const float* r : {across, down}) {
                    // The instance's own test is the reference; the query over all instances has
                    // to name the wall exactly when this says yes.
                    const bool expect = Instance_CollisionRectangle(wall, r[0], r[1], r[2], r[3], false);
                    const int got = Command_CollisionRectangle(nullptr, r[0], r[1], r[2], r[3], kInstanceAll, false,
                                                               false);
                    EXPECT_EQ(got, expect ? wall->id : kInstanceNoone)
                        << r[0] << "," << r[1] << " .. " << r[2] << "," << r[3];
                    ++checked;
                    met += expect;
                }
            }
    // 15 edges for lo, 15 for hi, two values of other and two directions make 900 checks. The 15
    // must follow the length of edges.
    EXPECT_EQ(checked, 15 * 15 * 2 * 2);
    // This bound and the next ask for at least 51 hits and 51 misses, so that two tests agreeing
    // on one constant answer cannot pass.
    EXPECT_GT(met, 50);
    EXPECT_LT(met, checked - 50);
}

TEST_F(CollisionQuery, DestroyedAndDeactivatedInstancesAreNotFound)
{
    Enter();
    CInstance* a = Make(kWall, 100, 100);
    // Both walls lie on the same spot, so the first query settles the order: a answers until it is
    // flagged, and then b shows through.
    CInstance* b = Make(kWall, 100, 100);
    EXPECT_EQ(Num("collision_point", {110, 110, kWall, 0, 0}), a->id);
    // Only the flag is set and the lists are not updated, so the query has to skip a by its flag.
    a->destroyed = true;
    EXPECT_EQ(Num("collision_point", {110, 110, kWall, 0, 0}), b->id);
    Instance_Deactivate(b);
    EXPECT_EQ(Num("collision_point", {110, 110, kWall, 0, 0}), -4);
    EXPECT_EQ(Num("collision_point", {110, 110, double(b->id), 0, 0}), -4);
    // The place tests walk the whole active list: a flagged instance that
    // has not left it yet still blocks.
    CInstance* mover = Make(kMover, 0, 0);
    // At 110, 110 the mover covers 110..125, inside both walls. Neither wall can be found by
    // collision_point any more, yet the place is not free until the update below takes them off
    // the active list.
    EXPECT_EQ(Num("place_free", {110, 110}, mover), 0);
    Room_UpdateActiveLists();
    EXPECT_EQ(Num("place_free", {110, 110}, mover), 1);
}

TEST_F(CollisionQuery, ChildrenCountForTheirParent)
{
    Enter();
    CInstance* child = Make(kWallChild, 100, 100);
    EXPECT_EQ(Num("collision_point", {110, 110, kWall, 0, 0}), child->id);
    EXPECT_EQ(Num("instance_position", {110, 110, kWall}), child->id);
    CInstance* mover = Make(kMover, 0, 0);
    // From 95 the mover's box runs to 110 and so overlaps the child, which starts at 100.
    EXPECT_EQ(Num("place_meeting", {95, 95, kWall}, mover), 1);
    EXPECT_EQ(Num("place_free", {95, 95}, mover), 0) << "the child is solid";
}

TEST_F(CollisionQuery, NearestAndFurthestTakeTheFirstOfEqualCandidates)
{
    Enter();
    CInstance* a = Make(kMover, 50, 50);
    CInstance* b = Make(kMover, 70, 50);
    CInstance* c = Make(kOther, 60, 40);
    // a and b are both 10 away from 60, 50, and c at 60, 40 is as well, so a wins each of these
    // three queries only by coming first.
    EXPECT_EQ(Num("instance_nearest", {60, 50, kMover}), a->id);
    EXPECT_EQ(Num("instance_furthest", {60, 50, kMover}), a->id);
    EXPECT_EQ(Num("instance_nearest", {60, 50, -3}), a->id);
    // The distance goes to the position, not the box: x = 61 lies within a's box 50..65, but a's
    // position is 11 away and b's only 9.
    EXPECT_EQ(Num("instance_nearest", {61, 50, kMover}), b->id);
    EXPECT_EQ(Num("instance_nearest", {60, 41, -3}), c->id);
    // From the origin the squared distances are 5000 for a, 7400 for b and 5200 for c.
    EXPECT_EQ(Num("instance_furthest", {0, 0, -3}), b->id);
    // Ids, self and other name nothing here.
    EXPECT_EQ(Num("instance_nearest", {60, 50, double(a->id)}), -4);
    EXPECT_EQ(Num("instance_nearest", {60, 50, -1}, a), -4);
    a->destroyed = true;
    EXPECT_EQ(Num("instance_nearest", {60, 50, kMover}), b->id);
}

TEST_F(CollisionQuery, DistancesToPointAndObject)
{
    Enter();
    CInstance* mover = Make(kMover, 0, 0);   // box 0..15
    CInstance* wall = Make(kWall, 100, 0);   // box 100..131
    EXPECT_EQ(Num("distance_to_point", {10, 10}, mover), 0);
    // The gaps to the box's right and bottom edges at 15 are 3 and 4, which gives 5.
    EXPECT_EQ(Num("distance_to_point", {18, 19}, mover), 5);
    // The boxes overlap vertically, so only the gap from 15 to 100 counts.
    EXPECT_EQ(Num("distance_to_object", {kWall}, mover), 85);
    EXPECT_EQ(Num("distance_to_object", {-2}, mover, wall), 85);
    // With self left out no candidate remains, and the answer is 1000000 rather than -4 or 0.
    EXPECT_EQ(Num("distance_to_object", {-1}, mover), 1000000);
    EXPECT_EQ(Num("distance_to_object", {kMover}, mover), 1000000) << "self does not count";
    EXPECT_EQ(Num("distance_to_object", {-3}, mover), 85);
}

}  // namespace
