// The step's walks look handlers and frame counts up once for many
// instances: what a handler changes must reach the instances after it in the
// same walk.
#include "StepFixture.h"

namespace steptest {
namespace {

// Step handler of oFirst: notes itself and makes oSecond the child's parent.
void FirstMovesTheChild(CInstance* self, CInstance*)
{
    g_Log.push_back("first:" + std::to_string(self->id));
    Object_SetParent(2, 1);
}

void Second(CInstance* self, CInstance*)
{
    g_Log.push_back("second:" + std::to_string(self->id));
}

TEST_F(StepTest, ParentSetByAHandlerHoldsForTheNextInstanceOfTheWalk)
{
    UseHandlers({FirstMovesTheChild, Second});
    pkgw::ObjectInfo child = Obj("oChild", {});
    child.parent = 0;
    Load({Obj("oFirst", {{kEventStep, kStepNormal}}, 1), Obj("oSecond", {{kEventStep, kStepNormal}}, 2), child});
    Make(2);
    Make(2);
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"first:100001", "second:100002"}));
}

// Sprite 0's frame count, which the Animation End handler changes.
int g_Frames = 4;

void Shrink(CInstance* self, CInstance* other)
{
    Note(self, other);
    g_Frames = 2;
}

TEST_F(StepTest, FrameCountChangedByAnimationEndHoldsForTheNextInstance)
{
    UseHandlers({Shrink});
    g_Frames = 4;
    g_InstanceSpriteHost.frameCount = [](int sprite) { return sprite == 0 ? g_Frames : -1; };
    Load({Obj("a", {{kEventOther, kOtherAnimationEnd}}, 1)});
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    a->SetSpriteIndex(0);
    b->SetSpriteIndex(0);
    a->image_index = 3.0f;   // wraps: the handler leaves two frames
    b->image_index = 2.0f;   // 3 is inside four frames, past two
    DoAStep();
    EXPECT_FLOAT_EQ(a->image_index, 0.0f);
    EXPECT_FLOAT_EQ(b->image_index, 1.0f);
    EXPECT_EQ(g_Log, Logged({"other7:100001", "other7:100002"}));
}

TEST_F(StepTest, AnimationEndWithoutHandlerLeavesOtherObjectsHandlers)
{
    // Instances of an object without the handler between two with it: the
    // one without wraps silently, the others raise the event.
    g_InstanceSpriteHost.frameCount = [](int sprite) { return sprite == 0 ? 1 : -1; };
    Load({Obj("with", {{kEventOther, kOtherAnimationEnd}}), Obj("without", {})});
    CInstance* made[3] = {Make(0), Make(1), Make(0)};
    for (CInstance* inst : made) inst->SetSpriteIndex(0);
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"other7:100001", "other7:100003"}));
    for (CInstance* inst : made) EXPECT_FLOAT_EQ(inst->image_index, 0.0f);
}

} // namespace
} // namespace steptest
