// Instances following paths: the start (relative, absolute, backwards), each
// step along the path with each end action, scale, orientation and the speed
// factor, and the cases that stop following or move nothing.
#include "PathFixture.h"

#include "runtime/StepPhases.h"

namespace pathtest {
namespace {

// A table path and an instance ready to follow it. SetUp makes an open straight path of length 100
// and an instance at (10, 10), so a step of n pixels moves path_position by n / 100. The tests
// start the path with StartPath, drive it with AdvancePath and read the result from the instance's
// path_ fields. They may edit or delete the path freely, since each test gets its own.
class FollowTest : public PathTest {
protected:
    void SetUp() override
    {
        // The base set-up empties the path table, so it has to run before the path is added.
        PathTest::SetUp();
        // An open straight path 100 pixels to the right.
        m_path = Path_Add();
        CPath* p = Path_Data(m_path);
        // A new path is closed. Left so, the way back to the first point would count too, and the
        // length would be 200 instead of 100.
        p->SetClosed(false);
        p->AddPoint(0, 0, 100);
        p->AddPoint(100, 0, 100);
        // (10, 10) is off the path's own first point (0, 0), so a relative and an absolute start
        // put the instance in different places.
        m_inst = Instance_Create(10, 10, 100001, 0, false);
    }
    void TearDown() override
    {
        // The instance goes first, while the path table it may refer to still stands. The base
        // tear-down then frees the table.
        Instance_Delete(m_inst);
        PathTest::TearDown();
    }
    int m_path = -1;
    CInstance* m_inst = nullptr;
};

TEST_F(FollowTest, EachEndActionAtTheEnd)
{
    struct Case {
        const char* what;
        float speed;
        int endAction;
        int steps;               // steps taken; the last passes the end
        float position, x, y;    // afterwards
        int index;               // path_index afterwards (0: still following)
        float pathSpeed;
    };
    // The overshoot is kept, except by stop. At 1.2, restart goes on from the old origin (10 + 20
    // = 30), continue moves the origin to the end (110 + 20 = 130), and reverse folds back to 0.8
    // (10 + 80 = 90) and negates the speed. Backwards, continue moves the origin by -100, which
    // gives -90 + 80 = -10. Stop sets the position to 1 in both directions.
    const Case kCases[] = {
        // 30 pixels a step: 0.3, 0.6, 0.9, then 1.2 passes the end.
        {"stop", 30, 0, 4, 1.0f, 110, 10, -1, 30},
        {"restart", 30, 1, 4, 0.2f, 30, 10, 0, 30},
        {"continue", 30, 2, 4, 0.2f, 130, 10, 0, 30},
        {"reverse", 30, 3, 4, 0.8f, 90, 10, 0, -30},
        {"an action not listed stops", 30, 7, 4, 1.0f, 110, 10, -1, 30},
        // Backwards from 1: 0.7, 0.4, 0.1, then -0.2 passes the start.
        {"stop backwards", -30, 0, 4, 1.0f, 110, 10, -1, -30},
        {"restart backwards", -30, 1, 4, 0.8f, 90, 10, 0, -30},
        {"continue backwards", -30, 2, 4, 0.8f, -10, 10, 0, -30},
        {"reverse backwards", -30, 3, 4, 0.2f, 30, 10, 0, 30},
    };
    for (const Case& c : kCases) {
        // A relative start takes its origin from where the instance stands, and the case before
        // has moved it.
        m_inst->SetPosition(10, 10);
        m_inst->StartPath(m_path, c.speed, 1.0f, 0.0f, true, c.endAction);
        ASSERT_EQ(m_inst->path_index, m_path) << c.what;
        EXPECT_EQ(m_inst->path_position, c.speed >= 0 ? 0.0f : 1.0f) << c.what;
        bool ended = false;
        for (int s = 0; s < c.steps; ++s) {
            ended = m_inst->AdvancePath();
            // Passing the end is reported by the one step that does it, so the steps before must
            // return false.
            if (s + 1 < c.steps) {
                EXPECT_FALSE(ended) << c.what << " step " << s;
            }
        }
        EXPECT_TRUE(ended) << c.what;
        EXPECT_NEAR(m_inst->path_position, c.position, 1e-5) << c.what;
        EXPECT_NEAR(m_inst->x, c.x, 1e-3) << c.what;
        EXPECT_NEAR(m_inst->y, c.y, 1e-3) << c.what;
        // The index column is a flag: -1 means following has stopped, and 0 stands for m_path,
        // whatever its id.
        EXPECT_EQ(m_inst->path_index, c.index == -1 ? -1 : m_path) << c.what;
        EXPECT_EQ(m_inst->path_speed, c.pathSpeed) << c.what;
    }
}

TEST_F(FollowTest, RestartJustBeforeTheEndCarriesTheRemainder)
{
    // 5 pixels are 0.05 of the path. From 0.98 the step reaches 1.03, and restart keeps the 0.03.
    // The previous position stays at 0.98 and is not wrapped along with it.
    m_inst->StartPath(m_path, 5, 1.0f, 0.0f, true, 1);
    m_inst->path_position = 0.98f;
    EXPECT_TRUE(m_inst->AdvancePath());
    EXPECT_NEAR(m_inst->path_position, 0.03f, 1e-5);
    EXPECT_NEAR(m_inst->path_positionprevious, 0.98f, 1e-6);
}

TEST_F(FollowTest, BackwardsWithStopEndsAtTheEndPoint)
{
    // Absolute: the instance starts on the path's point at 1.
    m_inst->StartPath(m_path, -25, 1.0f, 0.0f, false, 0);
    EXPECT_EQ(m_inst->x, 100.0f);
    EXPECT_EQ(m_inst->y, 0.0f);
    int steps = 0;
    while (m_inst->path_index >= 0 && steps < 10) {
        m_inst->AdvancePath();
        ++steps;
    }
    // The positions are 0.75, 0.5, 0.25 and 0. Landing exactly on 0 already counts as the end, or
    // a fifth step would be needed. Stop then sets the position to 1, which puts the instance back
    // where it started.
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(m_inst->path_position, 1.0f);
    EXPECT_EQ(m_inst->x, 100.0f);
    EXPECT_EQ(m_inst->y, 0.0f);
}

TEST_F(FollowTest, ScaleOrientationAndSpeedFactor)
{
    struct Case {
        const char* what;
        float scale, orientation, factor;
        float position, x, y;   // after one step at speed 10 from (10, 10)
    };
    // At scale 2 the path is 200 pixels long, so 10 pixels are 0.05 of it and the instance still
    // moves 10. A factor of 50 halves the step to 5 pixels. A scale of 0 gives a length of 0,
    // which must not be divided by.
    const Case kCases[] = {
        {"plain", 1, 0, 100, 0.1f, 20, 10},
        {"twice the size: half the position, the same distance", 2, 0, 100, 0.05f, 20, 10},
        {"a scale of 0: the position stays, the path shrinks to its origin", 0, 0, 100, 0.0f, 10, 10},
        // Turned a quarter (counter-clockwise on screen): right becomes up.
        {"turned 90", 1, 90, 100, 0.1f, 10, 0},
        {"turned 180", 1, 180, 100, 0.1f, 0, 10},
        {"half the speed factor", 1, 0, 50, 0.05f, 15, 10},
        {"a speed factor of 0: nothing moves, no end is passed", 1, 0, 0, 0.0f, 10, 10},
    };
    for (const Case& c : kCases) {
        CPath* p = Path_Data(m_path);
        // The speed factor is the speed stored in the points. Giving both the same value keeps it
        // constant along the path.
        p->ChangePoint(0, 0, 0, c.factor);
        p->ChangePoint(1, 100, 0, c.factor);
        m_inst->SetPosition(10, 10);
        m_inst->StartPath(m_path, 10, c.scale, c.orientation, true, 0);
        EXPECT_FALSE(m_inst->AdvancePath()) << c.what;
        EXPECT_NEAR(m_inst->path_position, c.position, 1e-6) << c.what;
        EXPECT_NEAR(m_inst->x, c.x, 1e-4) << c.what;
        EXPECT_NEAR(m_inst->y, c.y, 1e-4) << c.what;
        // The step is a move, not a motion: speed 0, the direction kept.
        EXPECT_EQ(m_inst->speed, 0.0f) << c.what;
        EXPECT_EQ(m_inst->hspeed, 0.0f) << c.what;
        EXPECT_EQ(m_inst->vspeed, 0.0f) << c.what;
    }
    // Moving up the screen leaves direction 90.
    Path_Data(m_path)->ChangePoint(0, 0, 0, 100);
    // The last case left both points at factor 0, with which the instance would not move and would
    // get no direction.
    Path_Data(m_path)->ChangePoint(1, 100, 0, 100);
    m_inst->SetPosition(10, 10);
    m_inst->StartPath(m_path, 10, 1, 90, true, 0);
    m_inst->AdvancePath();
    EXPECT_NEAR(m_inst->direction, 90.0f, 1e-3);
}

TEST_F(FollowTest, StartsThatStopFollowing)
{
    // An added path has no points until some are put in, so this id is valid but there is nothing
    // to follow.
    const int empty = Path_Add();
    struct Case {
        const char* what;
        int path;
        float scale;
    };
    const Case kCases[] = {
        {"path_end", -1, 1}, {"missing path", 99, 1}, {"empty path", empty, 1}, {"negative scale", m_path, -1},
    };
    for (const Case& c : kCases) {
        m_inst->SetPosition(10, 10);
        // A good path is followed first, so that the start under test has something to stop.
        m_inst->StartPath(m_path, 10, 1, 0, true, 0);
        m_inst->StartPath(c.path, 10, c.scale, 0, false, 0);
        EXPECT_EQ(m_inst->path_index, -1) << c.what;
        // The second start is absolute and would put the instance at x = 0 on m_path. Still being
        // at 10 shows that a refused start does not move it.
        EXPECT_EQ(m_inst->x, 10.0f) << c.what;
    }
    // Speed 0: following goes on but no end is ever passed.
    m_inst->StartPath(m_path, 0, 1, 0, true, 1);
    // The position rests on 0, the start of the path, but without movement that is not an end
    // passed, even with the restart action.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(m_inst->AdvancePath());
    EXPECT_EQ(m_inst->path_position, 0.0f);
    EXPECT_EQ(m_inst->path_index, m_path);
}

TEST_F(FollowTest, APathDeletedWhileFollowedMovesNothing)
{
    m_inst->StartPath(m_path, 10, 1, 0, true, 0);
    m_inst->AdvancePath();
    EXPECT_EQ(m_inst->x, 20.0f);
    // The path leaves the table while the instance still follows it. From here on a step must
    // report no end and leave both the place and the position as the last good step left them.
    ASSERT_TRUE(Path_Delete(m_path));
    EXPECT_FALSE(m_inst->AdvancePath());
    EXPECT_EQ(m_inst->x, 20.0f);
    EXPECT_NEAR(m_inst->path_position, 0.1f, 1e-6);
    EXPECT_FALSE(Path_AdvanceInstance(m_inst));
}

TEST_F(FollowTest, AbsoluteStartsOnThePathWithItsOriginAsTheOrigin)
{
    CPath* p = Path_Data(m_path);
    // The points are now (50, 60) and (150, 60), and the length is still 100. An absolute start
    // takes the first point as its origin, so one step of 10 leads to x = 60.
    p->Shift(50, 60);
    m_inst->StartPath(m_path, 10, 1, 0, false, 0);
    EXPECT_EQ(m_inst->x, 50.0f);
    EXPECT_EQ(m_inst->y, 60.0f);
    EXPECT_EQ(m_inst->path_xstart, 50.0f);
    EXPECT_EQ(m_inst->path_ystart, 60.0f);
    m_inst->AdvancePath();
    EXPECT_FLOAT_EQ(m_inst->x, 60.0f);
    EXPECT_FLOAT_EQ(m_inst->y, 60.0f);
}

} // namespace
} // namespace pathtest
