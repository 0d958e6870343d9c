// Motion and placement of the calling instance: moving to contact and out
// of it, bouncing, random placement, wrapping and the snap test. The mover
// is a 16 x 16 box, the walls 32 x 32 solid boxes (origins top left).
#include "InstancesFixture.h"

#include "core/Random.h"

#include <cmath>
#include <limits>

using namespace insttest;

namespace {

class MotionBuiltin : public InstancesTest {};

TEST_F(MotionBuiltin, PreciseBounceTurnsBackPastTheBlockedTries)
{
    Enter();
    // The mover at 100, 100 heading 0 at speed 20. A column of walls from
    // x 117 blocks every try from -80 to 80 degrees; straight up and down
    // (x stays 100, box 100..115) are free.
    CInstance* m = Make(kMover, 100, 100);
    for (float y : {60.0f, 92.0f, 124.0f}) Make(kWall, 117, y);
    m->SetDirection(0);
    m->SetSpeed(20);
    Call("move_bounce_solid", {1}, m);
    EXPECT_FLOAT_EQ(m->direction, 180.0f);
    EXPECT_FLOAT_EQ(m->x, 100.0f) << "the bounce changes only the motion";
}

TEST_F(MotionBuiltin, PreciseBounceWithNothingNearChangesNothing)
{
    Enter();
    CInstance* m = Make(kMover, 300, 300);
    m->SetDirection(30);
    m->SetSpeed(4);
    Call("move_bounce", {1}, m);
    EXPECT_FLOAT_EQ(m->direction, 30.0f);
    EXPECT_FLOAT_EQ(m->speed, 4.0f);
}

TEST_F(MotionBuiltin, PlainBounceNegatesTheBlockedAxis)
{
    Enter();
    struct Case {
        const char* what;
        float wallX, wallY;
        float hspeed, vspeed;
        float expectH, expectV;
    };
    // The mover at 100, 100 (box 100..115).
    const Case cases[] = {
        {"a wall to the right", 118, 90, 4, 1, -4, 1},
        {"a wall below", 90, 118, 1, 4, 1, -4},
        {"only the diagonal blocked", 118, 118, 4, 4, -4, -4},
        {"nothing in the way", 300, 300, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        CInstance* m = Make(kMover, 100, 100);
        CInstance* w = Make(kWall, c.wallX, c.wallY);
        m->SetHSpeed(c.hspeed);
        m->SetVSpeed(c.vspeed);
        Call("move_bounce_solid", {0}, m);
        EXPECT_FLOAT_EQ(m->hspeed, c.expectH) << c.what;
        EXPECT_FLOAT_EQ(m->vspeed, c.expectV) << c.what;
        m->destroyed = w->destroyed = true;
        Room_UpdateActiveLists();
        g_RunRoom->RemoveDestroyed();
    }
}

TEST_F(MotionBuiltin, BouncingOutOfAWallStepsBack)
{
    Enter();
    CInstance* m = Make(kMover, 50, 50);
    m->xprevious = 50;
    m->yprevious = 50;
    Make(kWall, 70, 40);      // box 70..101
    m->SetPosition(56, 50);   // moved into the wall this step
    m->SetHSpeed(6);
    Call("move_bounce_solid", {0}, m);
    EXPECT_FLOAT_EQ(m->x, 50.0f);
    EXPECT_FLOAT_EQ(m->hspeed, -6.0f);
}

TEST_F(MotionBuiltin, ContactAndOutside)
{
    Enter();
    CInstance* m = Make(kMover, 0, 100);
    Make(kWall, 100, 100);   // box 100..131
    Call("move_contact_solid", {0, 0}, m);
    EXPECT_FLOAT_EQ(m->x, 84.0f) << "stops with its right edge at 99";
    Call("move_contact_solid", {0, 10}, m);
    EXPECT_FLOAT_EQ(m->x, 84.0f) << "already in contact";
    // move_contact_all sees the non-solid instance too.
    CInstance* n = Make(kMover, 0, 200);
    Make(kOther, 50, 200);
    Call("move_contact_solid", {0, 20}, n);
    EXPECT_FLOAT_EQ(n->x, 20.0f) << "at most 20 steps";
    Call("move_contact_all", {0, 0}, n);
    EXPECT_FLOAT_EQ(n->x, 34.0f);
    // Out of the wall to the left, one unit step at a time.
    CInstance* o = Make(kMover, 110, 100);
    Call("move_outside_solid", {180, 5}, o);
    EXPECT_FLOAT_EQ(o->x, 105.0f) << "only 5 steps";
    Call("move_outside_solid", {180, 100}, o);
    EXPECT_FLOAT_EQ(o->x, 84.0f);
    // move_contact moves out when it starts inside.
    CInstance* p = Make(kMover, 120, 100);
    Call("move_contact", {0}, p);
    EXPECT_FLOAT_EQ(p->x, 132.0f);
}

TEST_F(MotionBuiltin, RandomPlacementWithARangeOfNoWidthUsesItsLowEnd)
{
    Enter();
    // A room 15 wide and high holds the 16 x 16 box only at 0, 0: the
    // ranges [0, 0) have nothing to draw from.
    g_RunRoom->width = 15;
    g_RunRoom->height = 15;
    CInstance* m = Make(kMover, 7, 9);
    Call("move_random", {0, 0}, m);
    EXPECT_EQ(m->x, 0.0f);
    EXPECT_EQ(m->y, 0.0f);
    // A position that is not a number gives box edges and ranges of the
    // smallest integer (no undefined conversion): the place is that number.
    m->SetPosition(std::numeric_limits<float>::quiet_NaN(), 5);
    Call("move_random", {0, 0}, m);
    EXPECT_EQ(m->x, -2147483648.0f);
}

TEST_F(MotionBuiltin, RandomPlacementSnapsAndAvoidsSolids)
{
    Enter();
    Random_SetSeed(7);
    for (int y = 0; y < kRoomHeight; y += 32) Make(kWall, 0, float(y));   // the left column is taken
    CInstance* m = Make(kMover, 300, 300);
    for (int i = 0; i < 20; ++i) {
        Call("move_random", {16, 8}, m);
        EXPECT_EQ(std::fmod(m->x, 16.0f), 0.0f);
        EXPECT_EQ(std::fmod(m->y, 8.0f), 0.0f);
        EXPECT_GE(m->x, 32.0f);
        EXPECT_LE(m->x, float(kRoomWidth - 16));
        EXPECT_LE(m->y, float(kRoomHeight - 16));
    }
}

TEST_F(MotionBuiltin, WrapSnapAndMotion)
{
    Enter();
    CInstance* m = Make(kMover, -15, 500);
    Call("move_wrap", {1, 1, 10}, m);
    EXPECT_FLOAT_EQ(m->x, 640 - 15 + 20);
    EXPECT_FLOAT_EQ(m->y, 500 - 480 - 20);
    m->SetPosition(32, 48);
    EXPECT_EQ(Num("place_snapped", {16, 16}, m), 1);
    EXPECT_EQ(Num("place_snapped", {32, 0}, m), 1);
    EXPECT_EQ(Num("place_snapped", {32, 32}, m), 0);
    Call("move_snap", {20, 20}, m);
    EXPECT_FLOAT_EQ(m->x, 40);
    EXPECT_FLOAT_EQ(m->y, 40);
    Call("motion_set", {90, 3}, m);
    EXPECT_FLOAT_EQ(m->vspeed, -3);
    EXPECT_NEAR(m->hspeed, 0, 1e-6);
    Call("motion_add", {0, 4}, m);
    EXPECT_FLOAT_EQ(m->speed, 5);
    Call("move_towards_point", {40, 100, 2}, m);
    EXPECT_FLOAT_EQ(m->vspeed, 2);
}

}  // namespace
