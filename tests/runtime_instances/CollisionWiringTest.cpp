// The queries' hooks: without the wiring an instance has no shape (its box
// is its position and no test meets it); the wiring gives them the sprite
// subsystem's boxes and shape tests, and the run-state reset takes them back.
#include "RunnerReset.h"
#include "runtime/Collision.h"
#include "runtime/Instance.h"
#include "runtime/Wiring.h"
#include "sprites/InstanceShape.h"

#include <gtest/gtest.h>

TEST(CollisionWiring, DefaultsThenTheSpriteShapes)
{
    TestSupport_ResetRunState();
    EXPECT_EQ(g_CollisionHost.computeBox, &Collision_BoxAtPosition);
    EXPECT_EQ(g_CollisionHost.point, &Collision_NoPoint);
    EXPECT_EQ(g_CollisionHost.rectangle, &Collision_NoArea);
    EXPECT_EQ(g_CollisionHost.ellipse, &Collision_NoArea);
    EXPECT_EQ(g_CollisionHost.line, &Collision_NoArea);
    EXPECT_EQ(g_CollisionHost.collide, &Collision_NoMeeting);
    {
        CInstance inst(10.7f, 20.2f, 100001, 0, false);
        Collision_FreshBox(&inst);
        EXPECT_EQ(inst.bbox_left, 10);
        EXPECT_EQ(inst.bbox_bottom, 20);
        EXPECT_FALSE(inst.bboxDirty);
    }

    Runner_Connect();
    EXPECT_EQ(g_CollisionHost.computeBox, &Compute_BoundingBox);
    EXPECT_EQ(g_CollisionHost.point, &Instance_CollisionPoint);
    EXPECT_EQ(g_CollisionHost.rectangle, &Instance_CollisionRectangle);
    EXPECT_EQ(g_CollisionHost.ellipse, &Instance_CollisionEllipse);
    EXPECT_EQ(g_CollisionHost.line, &Instance_CollisionLine);
    EXPECT_EQ(g_CollisionHost.collide, &Collision_Instance);

    TestSupport_ResetRunState();
    EXPECT_EQ(g_CollisionHost.collide, &Collision_NoMeeting);
}
