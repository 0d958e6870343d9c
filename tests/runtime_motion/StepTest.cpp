// The step planners and their routes through the builtins: the direction
// between two points, linear steps (free, blocked, onto the goal, against
// all, solid or one object), potential steps (straight ahead, turning at most
// the maximum rotation, turning on the spot), the settings, linear and
// potential paths (restored position and motion, points kept), a way round a
// solid block, and the step actions.
#include "MotionFixture.h"

#include <cmath>
#include <limits>

namespace motiontest {
namespace {

using Steps = MotionTest;

TEST(PointDirection, Table)
{
    struct Case {
        float x1, y1, x2, y2, expect;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 0},     {0, 0, 0, 10, 270},    {0, 0, 0, -10, 90},   {5, 5, 5, 5, 0},
        {0, 0, -10, 0, 180},  {0, 0, 10, -10, 45},   {0, 0, 10, 10, 315},  {0, 0, -10, 10, 225},
        {0, 0, -10, -10, 135}, {100, 100, 101, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Command_PointDirection(c.x1, c.y1, c.x2, c.y2), c.expect, 1e-4)
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
}

TEST_F(Steps, LinearStepsMoveStraightWhenFree)
{
    Enter();
    CInstance* m = Make(kMover, 100, 100);
    EXPECT_EQ(Num("mp_linear_step", {200, 100, 4, 0}, m), 0);
    EXPECT_FLOAT_EQ(m->x, 104);
    EXPECT_FLOAT_EQ(m->y, 100);
    EXPECT_FLOAT_EQ(m->direction, 0);
    // A diagonal step of 5 along a 3-4-5 triangle.
    EXPECT_EQ(Num("mp_linear_step", {104 + 30, 100 - 40, 5, 0}, m), 0);
    EXPECT_FLOAT_EQ(m->x, 107);
    EXPECT_FLOAT_EQ(m->y, 96);
    EXPECT_NEAR(m->direction, 53.1301f, 1e-3);
    // Within one step: onto the goal, true.
    EXPECT_EQ(Num("mp_linear_step", {109, 96, 5, 0}, m), 1);
    EXPECT_FLOAT_EQ(m->x, 109);
    EXPECT_FLOAT_EQ(m->direction, 0);
    // At the goal: true, nothing changes.
    m->SetDirection(77);
    EXPECT_EQ(Num("mp_linear_step", {109, 96, 5, 0}, m), 1);
    EXPECT_FLOAT_EQ(m->direction, 77);
    // Without an instance: false.
    EXPECT_EQ(Num("mp_linear_step", {0, 0, 5, 0}), 0);
}

TEST_F(Steps, LinearStepsStopAtWhatTheyAvoid)
{
    Enter();
    Make(kWall, 120, 90);      // solid, box 120..151
    Make(kBlock, 120, 200);    // not solid, box 120..151
    struct Case {
        const char* what;
        const char* name;
        float y;
        double last;           // checkall or the object
        bool moves;
    };
    const Case cases[] = {
        {"a solid wall blocks", "mp_linear_step", 100, 0, false},
        {"a solid wall blocks check all too", "mp_linear_step", 100, 1, false},
        {"a block is not solid", "mp_linear_step", 210, 0, true},
        {"check all sees the block", "mp_linear_step", 210, 1, false},
        {"the block's object", "mp_linear_step_object", 210, kBlock, false},
        {"another object", "mp_linear_step_object", 100, kBlock, true},
        {"the wall's object", "mp_linear_step_object", 100, kWall, false},
    };
    for (const Case& c : cases) {
        CInstance* m = Make(kMover, 100, c.y);   // box 100..115; a step of 6 reaches 121
        m->SetDirection(90);
        EXPECT_EQ(Num(c.name, {300, c.y, 6, c.last}, m), 0) << c.what;
        EXPECT_FLOAT_EQ(m->x, c.moves ? 106.0f : 100.0f) << c.what;
        EXPECT_FLOAT_EQ(m->direction, c.moves ? 0.0f : 90.0f) << c.what;
        m->destroyed = true;
        Room_UpdateActiveLists();
        g_RunRoom->RemoveDestroyed();
    }
    // A blocked goal within one step still answers true.
    CInstance* m = Make(kMover, 100, 100);
    EXPECT_EQ(Num("mp_linear_step", {106, 100, 10, 0}, m), 1);
    EXPECT_FLOAT_EQ(m->x, 100);
    // Other stands for the other instance's id.
    CInstance* n = Make(kMover, 100, 300);
    CInstance* block = Make(kBlock, 120, 300);
    EXPECT_EQ(Num("mp_linear_step_object", {300, 300, 6, -2}, n, block), 0);
    EXPECT_FLOAT_EQ(n->x, 100);
}

TEST_F(Steps, PotentialStepsGoStraightAheadWhenFree)
{
    Enter();
    CInstance* m = Make(kMover, 100, 100);
    EXPECT_EQ(Num("mp_potential_step", {200, 100, 4, 0}, m), 0);
    EXPECT_FLOAT_EQ(m->x, 104);
    EXPECT_FLOAT_EQ(m->y, 100);
    EXPECT_FLOAT_EQ(m->direction, 0);
    EXPECT_EQ(Num("mp_potential_step", {106, 100, 4, 0}, m), 1);
    EXPECT_FLOAT_EQ(m->x, 106);
    EXPECT_EQ(Num("mp_potential_step", {106, 100, 4, 0}, m), 1);
}

TEST_F(Steps, PotentialStepsTurnAtMostTheMaximumRotation)
{
    Enter();
    // Facing 0 with the goal behind (180): each step turns 30 at most, and
    // the first takes the first direction within reach (180 - 150).
    CInstance* m = Make(kMover, 300, 300);
    m->SetDirection(0);
    EXPECT_EQ(Num("mp_potential_step", {100, 300, 4, 0}, m), 0);
    EXPECT_NEAR(m->direction, 30.0f, 1e-3);
    auto turn = [](float a, float b) {
        const float t = std::fabs(a - b);
        return t > 180 ? 360 - t : t;
    };
    for (int i = 0; i < 15; ++i) {
        const float before = m->direction;
        EXPECT_EQ(Num("mp_potential_step", {100, 300, 4, 0}, m), 0);
        EXPECT_LE(turn(m->direction, before), 30.0f + 1e-3f) << "step " << i;
    }
    EXPECT_LE(turn(m->direction, Command_PointDirection(m->x, m->y, 100, 300)), 10.0f) << "it faces the goal";
    // A maximum rotation of 90 turns up to 90 in one step.
    Call("mp_potential_settings", {90, 10, 3, 1});
    CInstance* n = Make(kMover, 300, 400);
    n->SetDirection(0);
    Num("mp_potential_step", {100, 400, 4, 0}, n);
    EXPECT_NEAR(n->direction, 90.0f, 1e-3);
    // Then the goal's own direction is one turn too far (a little over 90):
    // the next one tried, one rotation step nearer, is taken.
    const float goal = Command_PointDirection(n->x, n->y, 100, 400);
    Num("mp_potential_step", {100, 400, 4, 0}, n);
    EXPECT_NEAR(n->direction, goal - 10, 1e-3);
}

TEST_F(Steps, BlockedPotentialStepsTurnOnTheSpot)
{
    Enter();
    // A wall just right of the mover blocks every direction within 30 of 0.
    Make(kWall, 316, 300);
    CInstance* m = Make(kMover, 300, 300);
    m->SetDirection(0);
    EXPECT_EQ(Num("mp_potential_step", {100, 300, 4, 0}, m), 0);
    EXPECT_FLOAT_EQ(m->x, 300);
    EXPECT_FLOAT_EQ(m->y, 300);
    EXPECT_FLOAT_EQ(m->direction, 30);
    // Without rotation on the spot nothing changes.
    Call("mp_potential_settings", {30, 10, 3, 0});
    m->SetDirection(0);
    EXPECT_EQ(Num("mp_potential_step", {100, 300, 4, 0}, m), 0);
    EXPECT_FLOAT_EQ(m->direction, 0);
    EXPECT_FLOAT_EQ(m->x, 300);
}

TEST_F(Steps, PotentialSettingsBelowOneBecomeOne)
{
    struct Case {
        double maxRotation, rotationStep, ahead, onSpot;
        float expectMax, expectStep, expectAhead;
        bool expectOnSpot;
    };
    const Case cases[] = {
        {45, 5, 2, 0, 45, 5, 2, false},
        {0.5, -2, 0, 1, 1, 1, 1, true},
        {1, 1, 1, 0.6, 1, 1, 1, true},
        {std::numeric_limits<double>::quiet_NaN(), 3, 4, 0, 1, 3, 4, false},
    };
    for (const Case& c : cases) {
        Call("mp_potential_settings", {c.maxRotation, c.rotationStep, c.ahead, c.onSpot});
        EXPECT_EQ(g_PotentialSettings.maxRotation, c.expectMax);
        EXPECT_EQ(g_PotentialSettings.rotationStep, c.expectStep);
        EXPECT_EQ(g_PotentialSettings.aheadFactor, c.expectAhead);
        EXPECT_EQ(g_PotentialSettings.onSpot, c.expectOnSpot);
    }
    // Each run starts from the defaults.
    Motion_ResetState();
    EXPECT_EQ(g_PotentialSettings.maxRotation, 30.0f);
    EXPECT_EQ(g_PotentialSettings.rotationStep, 10.0f);
    EXPECT_EQ(g_PotentialSettings.aheadFactor, 3.0f);
    EXPECT_TRUE(g_PotentialSettings.onSpot);
}

TEST_F(Steps, AnglesAreTakenByWholeTurns)
{
    Enter();
    CInstance* m = Make(kMover, 300, 300);
    struct Case {
        float degrees, facing;
        bool moves;
        float expect;
    };
    const Case cases[] = {
        {360, 0, true, 0},         {-360, 0, true, 0},   {720 + 20, 0, true, 20}, {-340, 0, true, 20},
        {0, 350, true, 0},         {200, 0, false, 0},   {1e30f, 0, false, 0},    {-1e30f, 0, false, 0},
        {330, -1e30f, false, 0},
    };
    for (const Case& c : cases) {
        m->SetPosition(300, 300);
        m->direction = c.facing;
        const bool moved = Command_PotentialTryDirection(m, c.degrees, 4, -3, false);
        EXPECT_EQ(moved, c.moves) << c.degrees << " facing " << c.facing;
        if (moved) {
            EXPECT_NEAR(m->direction, c.expect, 1e-3) << c.degrees;
        }
    }
    // A rotation step below 1 written past the settings still ends.
    g_PotentialSettings.rotationStep = 0;
    m->SetPosition(300, 300);
    m->SetDirection(0);
    EXPECT_FALSE(Command_PotentialStep(m, 100, 300, 4, -3, false));
}

TEST_F(Steps, LinearPathsRecordTheStepsAndPutTheInstanceBack)
{
    Enter();
    CInstance* m = Make(kMover, 100, 100);
    m->SetDirection(45);
    m->SetSpeed(2);
    const float hs = m->hspeed, vs = m->vspeed;
    const int p = Path_Add();
    EXPECT_EQ(Num("mp_linear_path", {double(p), 120, 100, 4, 0}, m), 1);
    EXPECT_EQ(Points(p), (std::vector<float>{100, 100, 104, 100, 108, 100, 112, 100, 116, 100, 120, 100}));
    EXPECT_FALSE(Path_Data(p)->GetClosed());
    EXPECT_EQ(Path_Data(p)->GetKind(), kPathStraight);
    EXPECT_EQ(Path_Data(p)->GetPoint(2).speed, 100.0f);
    EXPECT_EQ(m->x, 100.0f);
    EXPECT_EQ(m->y, 100.0f);
    EXPECT_EQ(m->direction, 45.0f);
    EXPECT_EQ(m->speed, 2.0f);
    EXPECT_EQ(m->hspeed, hs);
    EXPECT_EQ(m->vspeed, vs);

    // Blocked: false, the points up to the wall stay.
    Make(kWall, 125, 90);    // the mover's box may reach x 124
    EXPECT_EQ(Num("mp_linear_path", {double(p), 200, 100, 4, 0}, m), 0);
    EXPECT_EQ(Points(p), (std::vector<float>{100, 100, 104, 100, 108, 100}));
    EXPECT_EQ(m->x, 100.0f);
    EXPECT_EQ(m->direction, 45.0f);

    // Refused before anything changes: a step of 0 or less; a goal that is
    // not a number (the builtins read such arguments as 0, the cores refuse
    // them, as steps towards it would never end).
    for (double step : {0.0, -4.0})
        EXPECT_EQ(Num("mp_linear_path", {double(p), 200, 100, step, 0}, m), 0) << step;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(Command_LinearPath(m, p, nan, 100, 4, -3, false));
    EXPECT_FALSE(Command_LinearPath(m, p, 100, -inf, 4, -3, false));
    EXPECT_EQ(Path_Data(p)->GetNumber(), 3);
    // A goal so far that a step overflows: the route ends instead of
    // stepping on from a position that is not a number.
    EXPECT_FALSE(Command_LinearPath(m, p, 3e38f, 100, 4, -3, false));
    EXPECT_EQ(m->x, 100.0f);
}

TEST_F(Steps, PotentialPathsGoRoundAndPutTheInstanceBack)
{
    Enter();
    // A solid block two walls wide and four high between start and goal.
    for (float y : {168.0f, 200.0f, 232.0f, 264.0f})
        for (float x : {200.0f, 232.0f}) Make(kWall, x, y);
    CInstance* m = Make(kMover, 100, 232);
    m->SetDirection(0);
    const int p = Path_Add();
    ASSERT_EQ(Num("mp_potential_path", {double(p), 400, 240, 4, 4, 0}, m), 1);
    const CPath* path = Path_Data(p);
    ASSERT_GE(path->GetNumber(), 3);
    EXPECT_EQ(path->GetPoint(0).x, 100.0f);
    EXPECT_EQ(path->GetPoint(0).y, 232.0f);
    EXPECT_EQ(path->GetPoint(path->GetNumber() - 1).x, 400.0f);
    EXPECT_EQ(path->GetPoint(path->GetNumber() - 1).y, 240.0f);
    EXPECT_LE(path->GetLength(), 4 * std::hypot(300.0f, 8.0f));
    EXPECT_EQ(m->x, 100.0f);
    EXPECT_EQ(m->y, 232.0f);
    EXPECT_EQ(m->direction, 0.0f);
    // Every point of the route is free of the walls.
    for (int i = 0; i < path->GetNumber(); ++i)
        EXPECT_EQ(Num("place_free", {path->GetPoint(i).x, path->GetPoint(i).y}, m), 1) << i;

    // A factor of 1 leaves no room for the way round: false, and the points
    // so far stay.
    EXPECT_EQ(Num("mp_potential_path", {double(p), 400, 240, 4, 1, 0}, m), 0);
    EXPECT_GE(Path_Data(p)->GetNumber(), 2);
    EXPECT_EQ(m->x, 100.0f);
    // Refused: a factor below 1, a step of 0.
    EXPECT_EQ(Num("mp_potential_path", {double(p), 400, 240, 4, 0.5, 0}, m), 0);
    EXPECT_EQ(Num("mp_potential_path", {double(p), 400, 240, 0, 4, 0}, m), 0);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(Command_PotentialPath(m, p, inf, 240, 4, 4, -3, false));
    EXPECT_FALSE(Command_PotentialPath(m, p, 3e38f, 240, 4, 4, -3, false)) << "a length limit beyond any float";
}

TEST_F(Steps, AnEnclosedInstanceStallsAndThePotentialPathFails)
{
    Enter();
    // Walls on every side, touching the mover's box.
    for (auto [x, y] : {std::pair{68.0f, 100.0f}, {116.0f, 100.0f}, {100.0f, 68.0f}, {100.0f, 116.0f},
                        {68.0f, 68.0f}, {116.0f, 68.0f}, {68.0f, 116.0f}, {116.0f, 116.0f}})
        Make(kWall, x, y);
    CInstance* m = Make(kMover, 100, 100);
    const int p = Path_Add();
    EXPECT_EQ(Num("mp_potential_path", {double(p), 400, 100, 2, 10, 0}, m), 0);
    // The start and one point per stalled step: more than 100 repeats.
    EXPECT_EQ(Path_Data(p)->GetNumber(), 1 + 101);
    EXPECT_EQ(m->x, 100.0f);
    EXPECT_EQ(m->direction, 0.0f);
}

TEST_F(Steps, AnInstanceGetsRoundASolidBlockStepByStep)
{
    Enter();
    for (float y : {168.0f, 200.0f, 232.0f, 264.0f})
        for (float x : {200.0f, 232.0f}) Make(kWall, x, y);
    CInstance* m = Make(kMover, 100, 232);
    int steps = 0;
    bool arrived = false;
    while (!arrived && steps < 400) {
        arrived = Num("mp_potential_step", {400, 240, 4, 0}, m) != 0;
        ++steps;
        ASSERT_EQ(Num("place_free", {m->x, m->y}, m), 1) << "step " << steps;
    }
    EXPECT_TRUE(arrived);
    EXPECT_LT(steps, 150) << "a route of about 300 pixels at 4 a step";
    EXPECT_EQ(m->x, 400.0f);
    EXPECT_EQ(m->y, 240.0f);
}

TEST_F(Steps, TheStepActionsTakeThePlannersSteps)
{
    Enter();
    CInstance* m = Make(kMover, 100, 100);
    Call("action_linear_step", {200, 100, 4, 0}, m);
    EXPECT_FLOAT_EQ(m->x, 104);
    // Facing 0 with the goal at 270: the nearest direction within one turn
    // of 30 is 330.
    Call("action_potential_step", {104, 300, 5, 0}, m);
    EXPECT_NEAR(m->direction, 330, 1e-3);
    EXPECT_NEAR(m->x, 104 + 5 * std::cos(330 * M_PI / 180), 1e-4);
    EXPECT_NEAR(m->y, 100 + 2.5, 1e-4);
}

} // namespace
} // namespace motiontest
