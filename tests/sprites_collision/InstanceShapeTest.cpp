// Instance boxes from the collision sprite and the instance tests that use
// them, over a small sprite table made by the fixture.
#include "core/MemoryManager.h"
#include "core/Variable.h"
#include "runtime/Command.h"
#include "runtime/Instance.h"
#include "runtime/StepPhases.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"
#include "sprites/InstanceShape.h"
#include "sprites/Sprite.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Checks instance boxes and the point, rectangle, ellipse, line and instance-against-instance
// tests on two hand-made sprites. The fixture rebuilds the sprite table for each test, and the
// tests pick a sprite by its index: 0 is answered by its box, 1 by its mask when a precise answer
// is asked for. Most of the tests place instances on the stack, set their sprite and scale, and
// query them directly. The last ones go through the built-in variables, a skeleton hook and the
// runtime's hook tables, which Runner_Connect fills.
class InstanceShapeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // Must come before the table is filled, since the lines below install their own count and
        // array.
        Sprite_Init();
        g_Sprites.count = 2;
        g_Sprites.sprites = static_cast<CSprite**>(MEM_ALLOC(sizeof(CSprite*) * 2));
        // 0: a 32 x 32 box sprite with origin 16, 16, not precise.
        CSprite* box = new CSprite;
        box->width = box->height = 32;
        box->originX = box->originY = 16;
        // Box edges are inclusive, so a 32 pixel sprite ends at 31.
        box->bboxRight = box->bboxBottom = 31;
        box->frameCount = 1;
        box->precise = false;
        g_Sprites.sprites[0] = box;
        // 1: a precise 4 x 4 sprite solid only on its inner 2 x 2 square.
        CSprite* dot = new CSprite;
        dot->width = dot->height = 4;
        dot->bboxRight = dot->bboxBottom = 3;
        dot->frameCount = 1;
        CollisionMask m;
        m.size = 16;
        // Four pixels a row: the ones at indexes 5, 6, 9 and 10 are columns 1 and 2 of rows 1 and
        // 2.
        m.pixels = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
        dot->masks.push_back(m);
        // Set by hand because this sprite has no bitmaps to build masks from.
        dot->masksBuilt = true;
        g_Sprites.sprites[1] = dot;
    }
    void TearDown() override
    {
        Sprite_Init();
        TestSupport_ResetRunState();
    }
    // Puts the edges in the order left, top, right, bottom, so that one comparison covers all four
    // and a failure prints them together.
    static std::vector<int> Box(const CInstance& i)
    {
        return {i.bbox_left, i.bbox_top, i.bbox_right, i.bbox_bottom};
    }
};

}  // namespace

TEST_F(InstanceShapeTest, BoxesFromTheCollisionSprite)
{
    struct Case {
        const char* what;
        // An index of -1 means none; a mask sprite, when given, supplies the box.
        int sprite, mask;
        float x, y, xscale, yscale, angle;
        std::vector<int> box;
    };
    // Plain case: left is 100 - 16 = 84 and right is 84 + 32 - 1 = 115. Scale 2 doubles the origin
    // offset too: 100 - 32 = 68, and 68 + 64 - 1 = 131. At 45 degrees the half diagonal is 16 *
    // 1.414 = 22.6, so the corners reach 77.4 and 122.6. Mirroring and a quarter turn change
    // nothing because the origin is the centre. Scale 0 leaves right one below left, 99 against
    // 100, which marks an empty box.
    const Case cases[] = {
        {"32 x 32, origin 16, 16 at 100, 100", 0, -1, 100, 100, 1, 1, 0, {84, 84, 115, 115}},
        {"the mask sprite first", -1, 0, 100, 100, 1, 1, 0, {84, 84, 115, 115}},
        {"negative xscale swaps left and right", 0, -1, 100, 100, -1, 1, 0, {84, 84, 115, 115}},
        {"scale 2", 0, -1, 100, 100, 2, 2, 0, {68, 68, 131, 131}},
        {"rotated 90", 0, -1, 100, 100, 1, 1, 90, {84, 84, 115, 115}},
        {"rotated 45", 0, -1, 100, 100, 1, 1, 45, {77, 77, 122, 122}},
        {"no sprite: the position", -1, -1, 10.7f, 20.2f, 1, 1, 0, {10, 20, 10, 20}},
        {"scale 0: an empty box", 0, -1, 100, 100, 0, 0, 0, {100, 100, 99, 99}},
    };
    for (const Case& c : cases) {
        CInstance inst(c.x, c.y, 100001, 0, false);
        inst.sprite_index = c.sprite;
        inst.mask_index = c.mask;
        inst.image_xscale = c.xscale;
        inst.image_yscale = c.yscale;
        inst.image_angle = c.angle;
        Compute_BoundingBox(&inst);
        EXPECT_EQ(Box(inst), c.box) << c.what;
        EXPECT_FALSE(inst.bboxDirty) << c.what;
    }
}

TEST_F(InstanceShapeTest, PointTests)
{
    CInstance box(100, 100, 100001, 0, false);
    box.sprite_index = 0;
    CInstance dot(10, 10, 100002, 0, false);
    dot.sprite_index = 1;
    // Zero in one direction is enough to empty the shape, although yscale stays 1.
    CInstance flat(100, 100, 100003, 0, false);
    flat.sprite_index = 0;
    flat.image_xscale = 0;
    CInstance nan(100, 100, 100004, 0, false);
    nan.sprite_index = 0;
    // Comparisons with NaN are false, so a NaN scale must come out as a miss and not slip past a
    // range check.
    nan.image_xscale = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        CInstance* inst;
        float x, y;
        bool precise, hit;
    };
    // For the precise cases subtract the position 10, 10: point 11, 12 is column 1, row 2, index 2
    // * 4 + 1 = 9, which is set. Point 10, 10 is index 0, which is clear.
    const Case cases[] = {
        {"right edge inside", &box, 115, 100, true, true},
        {"one past the right edge", &box, 116, 100, true, false},
        {"left edge", &box, 84, 84, true, true},
        {"not precise: the box corner", &dot, 10, 10, false, true},
        {"precise: a transparent corner", &dot, 10, 10, true, false},
        {"precise: an opaque pixel", &dot, 11, 12, true, true},
        {"scale 0 holds nothing", &flat, 100, 100, true, false},
        {"NaN scale holds nothing", &nan, 100, 100, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Instance_CollisionPoint(c.inst, c.x, c.y, c.precise), c.hit) << c.what;
    // Done after the loop because the cases share this instance. The point 100, 100 is well inside
    // 84..115, so only the flag can explain the miss.
    box.destroyed = true;
    EXPECT_FALSE(Instance_CollisionPoint(&box, 100, 100, true));
}

TEST_F(InstanceShapeTest, InstanceAgainstInstance)
{
    CInstance a(10, 10, 100001, 0, false);
    a.sprite_index = 1;
    CInstance b(13, 13, 100002, 0, false);   // only transparent corners meet
    b.sprite_index = 1;
    CInstance c(11, 11, 100003, 0, false);   // the opaque squares meet at 12, 12
    c.sprite_index = 1;
    CInstance big(100, 100, 100004, 0, false);
    big.sprite_index = 0;
    CInstance flat(100, 100, 100005, 0, false);
    flat.sprite_index = 0;
    flat.image_yscale = 0;
    // The boxes 10..13 and 13..16 share the single pixel 13, 13, which is the last mask pixel of a
    // and the first of b, both clear.
    EXPECT_FALSE(Collision_Instance(&a, &b, true));
    EXPECT_TRUE(Collision_Instance(&a, &b, false)) << "the boxes overlap";
    EXPECT_TRUE(Collision_Instance(&a, &c, true));
    EXPECT_FALSE(Collision_Instance(&a, &a, true)) << "never itself";
    EXPECT_FALSE(Collision_Instance(&a, &big, false)) << "apart";
    // The position of flat lies inside big, so the miss comes from the empty box and not from
    // distance.
    EXPECT_FALSE(Collision_Instance(&big, &flat, true)) << "scale 0";
    EXPECT_FALSE(Collision_Instance(&flat, &big, false)) << "scale 0, either order";
    c.destroyed = true;
    EXPECT_FALSE(Collision_Instance(&a, &c, true));
}

TEST_F(InstanceShapeTest, RectanglesAgainstTheMask)
{
    CInstance dot(10, 10, 100001, 0, false);
    dot.sprite_index = 1;
    // This rectangle is one pixel wide and covers only column 10, the clear first column of the
    // mask; the box test on the next line still hits.
    EXPECT_FALSE(Instance_CollisionRectangle(&dot, 10, 10, 10, 13, true));
    EXPECT_TRUE(Instance_CollisionRectangle(&dot, 10, 10, 10, 13, false));
    EXPECT_TRUE(Instance_CollisionRectangle(&dot, 13, 13, 11, 11, true)) << "corners in either order";
    // The box ends at 13 inclusive, so a rectangle starting at 14 just misses.
    EXPECT_FALSE(Instance_CollisionRectangle(&dot, 14, 10, 20, 20, false));
}

TEST_F(InstanceShapeTest, EllipsesAndLines)
{
    // The dot sprite at 10, 10: box 10..13, solid on 11..12.
    CInstance dot(10, 10, 100001, 0, false);
    dot.sprite_index = 1;
    CInstance box(100, 100, 100002, 0, false);   // box 84..115, not precise
    box.sprite_index = 0;
    struct Case {
        const char* what;
        // The hit is computed while the table is being built; the loop below only compares.
        bool hit, expect;
    };
    // Corner outside: 84 - 70 = 14 each way, and 14 * 14 * 2 = 392 is more than 15 * 15 = 225.
    // Corner inside: centre 80, radius 10, offset 4 each way, and 32 is less than 100. The line
    // from 0, 0 to 200, 50 is only at y 21 to 29 between x 84 and 115, above the box top of 84;
    // the one from 0, 50 to 200, 150 is at 92 to 107 there and hits.
    const Case cases[] = {
        {"ellipse over the opaque square", Instance_CollisionEllipse(&dot, 8, 8, 16, 16, true), true},
        {"ellipse missing the box", Instance_CollisionEllipse(&dot, 20, 20, 30, 30, true), false},
        // Box corner 84, 84 against an ellipse centred at 70, 70 with radius
        // 15: the corner lies outside although the rectangles overlap.
        {"ellipse off both centre lines, corner outside", Instance_CollisionEllipse(&box, 55, 55, 85, 85, false),
         false},
        {"ellipse off both centre lines, corner inside", Instance_CollisionEllipse(&box, 70, 70, 90, 90, false),
         true},
        {"ellipse across the centre line", Instance_CollisionEllipse(&box, 90, 60, 110, 85, false), true},
        {"one-point-high ellipse is a rectangle", Instance_CollisionEllipse(&dot, 0, 11, 30, 11, true), true},
        {"one-point-high ellipse on the clear row", Instance_CollisionEllipse(&dot, 0, 10, 30, 10, true), false},
        {"line through the opaque square", Instance_CollisionLine(&dot, 0, 0, 30, 30, true), true},
        {"line along the clear top row", Instance_CollisionLine(&dot, 0, 10, 30, 10, true), false},
        {"line along the clear top row, not precise", Instance_CollisionLine(&dot, 0, 10, 30, 10, false), true},
        {"line clipped above the box", Instance_CollisionLine(&box, 0, 0, 200, 50, false), false},
        {"line clipped through the box", Instance_CollisionLine(&box, 0, 50, 200, 150, false), true},
        {"line right to left", Instance_CollisionLine(&dot, 30, 30, 0, 0, true), true},
        {"line outside the box", Instance_CollisionLine(&dot, 14, 0, 20, 30, false), false},
        {"vertical line on the clear column", Instance_CollisionLine(&dot, 13, 0, 13, 30, true), false},
        {"vertical line on an opaque column", Instance_CollisionLine(&dot, 12, 0, 12, 30, true), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hit, c.expect) << c.what;
}

TEST_F(InstanceShapeTest, BoxVariablesRecomputeADirtyBox)
{
    Runner_Connect();
    Variable_BuiltIn_Init();
    CInstance inst(100, 100, 100001, 0, false);
    inst.sprite_index = 0;
    // Marked once before the loop, so the read of bbox_left is the one that meets the stale box.
    inst.MarkBoxStale();
    const char* names[] = {"bbox_left", "bbox_top", "bbox_right", "bbox_bottom"};
    const double expect[] = {84, 84, 115, 115};
    for (int k = 0; k < 4; ++k) {
        RValue out = RValue_MakeUndefined();
        ASSERT_TRUE(Variable_GetValue(&inst, Variable_BuiltIn_Find(names[k]), kArrayNoIndex, &out)) << names[k];
        EXPECT_EQ(out.val, expect[k]) << names[k];
        RValue v = RValue_MakeReal(3);
        // The four names are read-only: a write has to be refused.
        EXPECT_FALSE(Variable_SetValue(&inst, Variable_BuiltIn_Find(names[k]), kArrayNoIndex, &v)) << names[k];
    }
    EXPECT_FALSE(inst.bboxDirty);
}

TEST_F(InstanceShapeTest, SkeletonInstancesHaveNoShapeYet)
{
    // Static, so that the lambda can name it with an empty capture list.
    static int pose = 0;
    CInstance skel(100, 100, 100001, 0, false);
    skel.sprite_index = 0;
    // A stand-in for a skeleton state, never read.
    g_InstanceSpriteHost.skeletonCreate = [](int) { return reinterpret_cast<CSkeletonInstance*>(&pose); };
    // Asking for the skeleton goes through the hook above and attaches the result to skel, so it
    // has to come before the box is computed.
    ASSERT_NE(skel.GetSkeletonInstance(), nullptr);
    CInstance box(100, 100, 100002, 0, false);
    box.sprite_index = 0;
    Compute_BoundingBox(&skel);
    // With a skeleton the box shrinks to the position; sprite 0 alone would have given 84..115.
    EXPECT_EQ(Box(skel), (std::vector<int>{100, 100, 100, 100}));
    EXPECT_EQ(skel.precise, 1);
    EXPECT_FALSE(Instance_CollisionPoint(&skel, 100, 100, false));
    EXPECT_FALSE(Instance_CollisionRectangle(&skel, 0, 0, 200, 200, false));
    EXPECT_FALSE(Instance_CollisionEllipse(&skel, 0, 0, 200, 200, false));
    EXPECT_FALSE(Instance_CollisionLine(&skel, 0, 0, 200, 200, false));
    // Tried in both orders, since either argument may be the one without a shape.
    EXPECT_FALSE(Collision_Instance(&skel, &box, false));
    EXPECT_FALSE(Collision_Instance(&box, &skel, false));
    // Detaches the pointer before skel goes out of scope; it is the address of a static int, not
    // an allocated skeleton.
    skel.TakeSkeleton();
}

TEST_F(InstanceShapeTest, TheRuntimeAsksTheseTests)
{
    Runner_Connect();
    EXPECT_EQ(g_StepHooks.computeBoundingBox, &Compute_BoundingBox);
    EXPECT_EQ(g_StepHooks.instancesCollide, &InstanceShape_Collide);
    EXPECT_EQ(g_StepInput.pointInInstance, &InstanceShape_PointPrecise);
    EXPECT_EQ(g_CommandHost.pointInInstance, &InstanceShape_PointPrecise);
    // The precise point test through the hook: a transparent corner misses.
    CInstance dot(10, 10, 100001, 0, false);
    dot.sprite_index = 1;
    // The hook takes no precise flag, so a miss at 10, 10, inside the box, shows that the mask was
    // asked.
    EXPECT_FALSE(g_StepInput.pointInInstance(&dot, 10, 10));
    EXPECT_TRUE(g_CommandHost.pointInInstance(&dot, 11, 11));
}
