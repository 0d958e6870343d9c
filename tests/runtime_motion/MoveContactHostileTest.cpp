// move_contact_solid, move_contact_all and move_outside_solid with step
// counts and directions at the limits. The walk ends where the plain walk of
// one-pixel steps ends, but its work is bounded: a step that no longer moves
// the float position ends it, and once nothing is left to meet the rest of
// the steps need no collision test.
#include "MotionFixture.h"

#include <cmath>
#include <string>

using namespace motiontest;

namespace {

class MoveContactHostile : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        g_ErrorHost.exitProcess = [](int) {};
    }
    // The position after the plain walk of `steps` one-pixel steps: that
    // many calls of one step each (a walk of one step takes no short cut).
    static std::pair<float, float> StepByStep(const char* name, CInstance* m, float dir, int steps)
    {
        for (int i = 0; i < steps; ++i) Call(name, {dir, 1}, m);
        return {m->x, m->y};
    }
};

TEST_F(MoveContactHostile, LongWalksEndWhereThePlainWalkEnds)
{
    Enter();
    Make(kWall, 300, 100);
    Make(kBlock, 100, 300);
    Make(kTri, 400, 300);
    Make(kWall, -200, -150);
    const float kDirections[] = {0, 45, 90, 135, 180, 225, 270, 315, 33.3f, 200.5f, 301.7f};
    const float kStarts[][2] = {{100, 100}, {250, 310}, {380, 280}};
    CInstance* m = Make(kMover, 0, 0);
    for (const char* name : {"move_contact_solid", "move_contact_all"}) {
        for (const auto& start : kStarts) {
            for (const float dir : kDirections) {
                m->SetPosition(start[0], start[1]);
                Call(name, {dir, 2500}, m);
                const std::pair<float, float> walked{m->x, m->y};
                m->SetPosition(start[0], start[1]);
                const std::pair<float, float> plain = StepByStep(name, m, dir, 2500);
                EXPECT_EQ(walked, plain) << name << " from " << start[0] << "," << start[1] << " at " << dir;
            }
        }
    }
}

TEST_F(MoveContactHostile, CountsAtTheLimitEndAtTheFloatsFixedPoint)
{
    Enter();
    // Alone in the room: the walk goes on until a step no longer moves the
    // position, where the plain walk of 2^31 - 1 steps would stay too.
    CInstance* m = Make(kMover, 0, 0);
    for (const char* name : {"move_contact_solid", "move_contact_all"}) {
        for (const double dir : {0.0, 2147483647.0, 1e18, -2147483648.0, 45.0, 100.0}) {
            m->SetPosition(0, 0);
            Call(name, {dir, 1}, m);
            const float dx = m->x, dy = m->y;   // one step from (0, 0): the step itself
            float x = dx, y = dy;
            for (int64_t i = 1; i < 2147483647; ++i) {
                const float nx = x + dx, ny = y + dy;
                if (nx == x && ny == y) break;
                x = nx;
                y = ny;
            }
            m->SetPosition(0, 0);
            Call(name, {dir, 2147483647.0}, m);
            EXPECT_EQ(m->x, x) << name << " at " << dir;
            EXPECT_EQ(m->y, y) << name << " at " << dir;
        }
    }
    m->SetPosition(0, 0);
    Call("move_contact_solid", {0, 2147483647.0}, m);
    EXPECT_EQ(m->x, 16777216.0f);   // 2^24: adding 1 no longer changes it
    EXPECT_EQ(m->y, 0.0f);
}

TEST_F(MoveContactHostile, CountsAtTheLimitStillStopAtWalls)
{
    Enter();
    Make(kWall, 600, 0);
    Make(kWall, 584, 400);
    CInstance* m = Make(kMover, 0, 0);
    Call("move_contact_solid", {0, 2147483647.0}, m);
    EXPECT_EQ(m->x, 584.0f);   // against the wall's left side
    EXPECT_EQ(m->y, 0.0f);
    Call("move_contact_all", {270, 2147483647.0}, m);
    EXPECT_EQ(m->y, 384.0f);
    // Nothing below or to the left: out to the fixed point.
    Call("move_contact_solid", {180, 2147483647.0}, m);
    EXPECT_EQ(m->x, -16777216.0f);
}

TEST_F(MoveContactHostile, MovingOutsideWhereAStepNoLongerMovesEndsAtOnce)
{
    Enter();
    // At 2^25 a float's step is 4: one pixel leaves the place as it is, so
    // the walk out of the wall can never end by moving (it ran 2^31 steps).
    const float far = 33554432.0f;
    Make(kWall, far, 0);
    CInstance* m = Make(kMover, far, 0);
    EXPECT_EQ(Num("place_free", {double(far), 0}, m), 0);
    Call("move_outside_solid", {0, 2147483647.0}, m);
    EXPECT_EQ(m->x, far);
    EXPECT_EQ(m->y, 0.0f);
    Call("move_contact_solid", {0, 2147483647.0}, m);   // not free where it stands: no step
    EXPECT_EQ(m->x, far);
    // Near the origin the walk out ends at the wall's side as before.
    Make(kWall, 200, 200);
    CInstance* n = Make(kMover, 210, 210);
    Call("move_outside_solid", {0, 2147483647.0}, n);
    EXPECT_EQ(n->x, 232.0f);
    EXPECT_EQ(n->y, 210.0f);
}

} // namespace
