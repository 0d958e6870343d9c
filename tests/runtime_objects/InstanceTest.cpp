// Instances: defaults, the id table, object changes at once and queued,
// sprite changes and image number, depth queueing, copies, and the motion
// coupling against a single-precision model (tests/data/objects/motion.txt).
#include "ObjectsFixture.h"

#include "core/NXObjectBase.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace objtest {
namespace {

// The three objects differ in every setting a test reads after an object change: depth 40 and
// sprite 2 on index 1, depth -3 and sprite 1 on index 2, while index 0 keeps what MakeObj gives.
std::vector<pkgw::ObjectInfo> Objects()
{
    std::vector<pkgw::ObjectInfo> o{MakeObj("plain"), MakeObj("styled"), MakeObj("other")};
    o[1].sprite = 2;
    o[1].mask = 4;
    o[1].depth = 40;
    o[1].solid = true;
    o[1].visible = false;
    o[1].persistent = true;
    o[2].sprite = 1;
    o[2].depth = -3;
    return o;
}

// Sprites 0..3 exist with 1, 4, 2 and 0 frames; sprite 5 is skeletal.
int FakeFrames(int sprite)
{
    // Entry 3 is a sprite that exists with no frames, entry 4 a missing one. An index outside 0..5
    // gives -1 just like entry 4, so 44, 55 and 77 can stand for missing sprites.
    static const int kFrames[] = {1, 4, 2, 0, -1, 1};
    return sprite >= 0 && sprite < 6 ? kFrames[sprite] : -1;
}

class InstanceTest : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        ASSERT_TRUE(Load(Objects())) << Log();
        g_InstanceSpriteHost.frameCount = FakeFrames;
    }
    void TearDown() override
    {
        // Replacing the whole host also drops the skeletonDuration and roomSpeed hooks that
        // ImageNumber installs, which would otherwise change the frame counts of later tests.
        g_InstanceSpriteHost = InstanceSpriteHost{};
        ObjectsTest::TearDown();
    }
};

TEST_F(InstanceTest, NewInstanceHasTheDefaults)
{
    // Set before the create, because a new instance copies the counter into passStamp; 41 is a
    // value that a field left at zero could not match by chance.
    g_PassCounter = 41;
    CInstance* i = Instance_Create(12.5f, -3, 100007, 0);
    EXPECT_EQ(i->id, 100007);
    EXPECT_EQ(i->objectKind, kObjectInstance);
    EXPECT_GE(i->registryIndex, 0);
    // The registry and the instance must point at each other: registryIndex is the slot in which
    // the registry holds this instance.
    EXPECT_EQ(g_ObjectRegistry.slots[i->registryIndex], i);
    EXPECT_EQ(i->passStamp, 41);
    for (int a = 0; a < kAlarmCount; ++a) EXPECT_EQ(i->alarm[a], -1) << a;
    EXPECT_EQ(i->gravity_direction, 270.0f);
    EXPECT_EQ(i->image_blend, 0xFFFFFFu);
    EXPECT_EQ(i->image_alpha, 1.0f);
    EXPECT_EQ(i->image_speed, 1.0f);
    EXPECT_EQ(i->image_xscale, 1.0f);
    EXPECT_EQ(i->path_index, -1);
    EXPECT_EQ(i->path_scale, 1.0f);
    EXPECT_EQ(i->timeline_index, -1);
    EXPECT_EQ(i->timeline_speed, 1.0f);
    EXPECT_EQ(i->mouseOver, 2);
    EXPECT_EQ(i->layerId, -1);
    EXPECT_TRUE(i->bboxDirty);
    EXPECT_FALSE(i->destroyed);
    EXPECT_EQ(i->x, 12.5f);
    // The start and previous positions are taken from the creation coordinates, so a new instance
    // does not seem to have moved from 0,0.
    EXPECT_EQ(i->xstart, 12.5f);
    EXPECT_EQ(i->xprevious, 12.5f);
    EXPECT_EQ(i->ystart, -3.0f);
    EXPECT_EQ(i->direction, 0.0f);
    EXPECT_EQ(i->speed, 0.0f);
    // From the object.
    CInstance* s = Instance_Create(0, 0, 100008, 1);
    EXPECT_EQ(s->sprite_index, 2);
    EXPECT_EQ(s->mask_index, 4);
    EXPECT_EQ(s->depth, 40.0f);
    EXPECT_TRUE(s->solid);
    EXPECT_FALSE(s->visible);
    EXPECT_TRUE(s->persistent);
    EXPECT_EQ(s->object, Object_GetByIndex(1));
    // Creating the instance also enters it in its object's list, with no separate call.
    EXPECT_EQ(Object_GetByIndex(1)->instances.Count(), 1);
    // Instance variables start unset.
    for (int k = 0; k < s->slotCount; ++k) EXPECT_EQ(s->slots[k].Kind(), VALUE_UNSET);
}

TEST_F(InstanceTest, IdTableFindsAndForgets)
{
    CInstance* a = Instance_Create(0, 0, 100001, 0);
    CInstance* b = Instance_Create(0, 0, 100001 + kIndexHashBuckets, 0); // same bucket
    EXPECT_EQ(Instance_FindById(100001), a);
    EXPECT_EQ(Instance_FindById(100001 + kIndexHashBuckets), b);
    // A negative id must give null instead of reaching a bucket outside the table.
    EXPECT_EQ(Instance_FindById(-4), nullptr);
    // Both nodes hang in one bucket, so this removal has to relink the chain: b must stay
    // reachable whichever of the two nodes comes first.
    Instance_Delete(a);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Instance_FindById(100001 + kIndexHashBuckets), b);
    EXPECT_EQ(Object_GetByIndex(0)->instances.Count(), 1);
    // Mode 1 empties the table and takes the remaining instance off its object's list as well.
    // Neither a nor b is used after this call.
    InstanceIdHash_Clear(1);
    EXPECT_EQ(g_InstanceHash->Count(), 0);
    EXPECT_EQ(Object_GetByIndex(0)->instances.Count(), 0);
}

TEST_F(InstanceTest, MissingObjectAndMinusOne)
{
    // Object -1 falls back to object 0, index and pointer alike. Index 55, past the three loaded
    // objects, is kept as given but has a null object, so code that uses object must allow for
    // null even when object_index is not negative.
    CInstance* i = Instance_Create(0, 0, 100001, -1);
    EXPECT_EQ(i->object_index, 0);
    EXPECT_EQ(i->object, Object_GetByIndex(0));
    CInstance* m = Instance_Create(0, 0, 100002, 55);
    EXPECT_EQ(m->object_index, 55);
    EXPECT_EQ(m->object, nullptr);
    EXPECT_EQ(m->sprite_index, -1);
}

TEST_F(InstanceTest, SetObjectIndexMovesBetweenLists)
{
    CInstance* i = Instance_Create(0, 0, 100001, 0);
    // This form moves the instance between the two objects' lists at once and also takes over
    // depth and sprite, unlike ChangeObject, which leaves the lists for later.
    i->SetObjectIndex(1, true);
    EXPECT_EQ(Object_GetByIndex(0)->instances.Count(), 0);
    EXPECT_EQ(Object_GetByIndex(1)->instances.Count(), 1);
    EXPECT_EQ(i->depth, 40.0f);
    EXPECT_EQ(i->sprite_index, 2);
}

TEST_F(InstanceTest, QueuedObjectChangeCompletesAfterThePhase)
{
    CInstance* i = Instance_Create(0, 0, 100001, 0);
    // Chosen just below the 4 frames of sprite 1, the sprite of object 2, so the change must keep
    // it.
    i->image_index = 3.5f;
    i->ChangeObject(2);
    // Settings now, lists later.
    EXPECT_EQ(i->object_index, 2);
    EXPECT_EQ(i->sprite_index, 1);
    EXPECT_EQ(i->image_index, 3.5f); // sprite 1 has 4 frames
    EXPECT_EQ(i->depth, -3.0f);
    // The lists stay as they were until ApplyObjectChange, so code walking object 0's instances
    // during a phase does not lose its place.
    EXPECT_EQ(Object_GetByIndex(0)->instances.Count(), 1);
    EXPECT_EQ(Object_GetByIndex(2)->instances.Count(), 0);
    EXPECT_EQ(g_PendingObjectChanges.count, 1);
    EXPECT_EQ(g_PendingDepthChanges.count, 1);
    // A second change remembers the first previous object.
    i->ChangeObject(1);
    // The instance is already queued, so the second change adds no entry and only replaces the
    // target.
    EXPECT_EQ(g_PendingObjectChanges.count, 1);
    EXPECT_EQ(i->previousObject, Object_GetByIndex(0));
    i->ApplyObjectChange();
    EXPECT_EQ(i->previousObject, nullptr);
    EXPECT_EQ(Object_GetByIndex(0)->instances.Count(), 0);
    // Object 2 was a passing target: the lists move straight from the remembered object 0 to
    // object 1, so the instance must not turn up here.
    EXPECT_EQ(Object_GetByIndex(2)->instances.Count(), 0);
    EXPECT_EQ(Object_GetByIndex(1)->instances.Count(), 1);
    // Deleting a queued instance takes it off the pending lists.
    Instance_Delete(i);
    EXPECT_EQ(g_PendingObjectChanges.count, 0);
    EXPECT_EQ(g_PendingDepthChanges.count, 0);
}

TEST_F(InstanceTest, SpriteChangeResetsImageIndexPastTheFrames)
{
    struct Case {
        float imageIndex;
        int sprite;
        float expect;
    };
    // The index goes back to 0 once it reaches the frame count: with 2 frames 2.0 resets and 1.9
    // stays. A missing sprite counts as 0 frames, not -1: 0.5 on sprite 77 resets, but -1.0 is
    // below 0 and stays, where a limit of -1 would have reset it.
    const Case cases[] = {
        {6.5f, 1, 0.0f}, {3.9f, 1, 3.9f}, {5.0f, 2, 0.0f}, {2.0f, 2, 0.0f}, {1.9f, 2, 1.9f},
        {0.0f, 3, 0.0f}, {0.5f, 77, 0.0f}, {-1.0f, 77, -1.0f}, {0.99f, 0, 0.99f},
    };
    CInstance* i = Instance_Create(0, 0, 100001, 0);
    for (const Case& c : cases) {
        i->image_index = c.imageIndex;
        // Storing the box again with its own values clears bboxDirty, so the check below proves
        // that SetSpriteIndex set it.
        i->SetBox(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
        i->SetSpriteIndex(c.sprite);
        EXPECT_EQ(i->image_index, c.expect) << c.imageIndex << " -> sprite " << c.sprite;
        EXPECT_EQ(i->sprite_index, c.sprite);
        // Several cases repeat the sprite before them, such as 1 after 1, so the box is marked
        // even when the sprite number stays the same.
        EXPECT_TRUE(i->bboxDirty);
    }
}

TEST_F(InstanceTest, ImageNumber)
{
    CInstance* i = Instance_Create(0, 0, 100001, 0);
    // Written to the field directly, so GetImageNumber is tested without the side effects of
    // SetSpriteIndex.
    i->sprite_index = 1;
    EXPECT_EQ(i->GetImageNumber(), 4);
    i->sprite_index = 44;
    EXPECT_EQ(i->GetImageNumber(), 0);
    // For a skeletal sprite the number comes from its duration and not from frameCount, which
    // would give 1 for sprite 5. Returning false for other sprites leaves them to the frame count.
    g_InstanceSpriteHost.skeletonDuration = [](int sprite, double* d) {
        *d = 1.26;
        return sprite == 5;
    };
    i->sprite_index = 5;
    EXPECT_EQ(i->GetImageNumber(), 38); // 1.26 s x 30 + 0.5
    // Until this hook is set the speed counts as 30. With 60 the sum is 1.26 x 60 + 0.5 = 76.1,
    // cut to 76.
    g_InstanceSpriteHost.roomSpeed = [] { return 60; };
    EXPECT_EQ(i->GetImageNumber(), 76);
}

TEST_F(InstanceTest, DepthQueuesOnlyWhenItChanges)
{
    CInstance* i = Instance_Create(0, 0, 100001, 1);
    // Object 1 already gave the instance depth 40, so this write changes nothing and must not
    // queue.
    i->SetDepth(40.0f);
    EXPECT_EQ(g_PendingDepthChanges.count, 0);
    i->SetDepth(-7.0f);
    i->SetDepth(3.0f);
    // Two changes share one queue entry, while the field holds the last value at once.
    EXPECT_EQ(g_PendingDepthChanges.count, 1);
    EXPECT_EQ(i->depth, 3.0f);
}

TEST_F(InstanceTest, CopyTakesStateAndVariables)
{
    CInstance* src = Instance_Create(5, 6, 100001, 1);
    src->SetHSpeed(3);
    src->alarm[4] = 9;
    src->timeline_running = true;
    // Slots have to be reserved before one is written; a new instance need not have room for index
    // 1.
    src->EnsureSlots(2);
    src->slots[1] = RValue_MakeReal(42);
    src->vars->Set(100050, kArrayNoIndex, RValue_MakeReal(7));
    CInstance* dst = Instance_Create(0, 0, 100002, 0);
    // The copy replaces the id and the object too, so dst must leave object 0's list and join
    // object 1's; the two counts at the end check that.
    dst->CopyFrom(*src, true);
    EXPECT_EQ(dst->id, 100001);
    EXPECT_EQ(dst->x, 5.0f);
    EXPECT_EQ(dst->hspeed, 3.0f);
    EXPECT_EQ(dst->speed, 3.0f);
    EXPECT_EQ(dst->alarm[4], 9);
    EXPECT_TRUE(dst->timeline_running);
    EXPECT_EQ(dst->object_index, 1);
    // An ASSERT, because the next line indexes slots[1] and must not run on a shorter array.
    ASSERT_GE(dst->slotCount, 2);
    EXPECT_EQ(dst->slots[1].val, 42.0);
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(dst->vars->Get(100050, kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 7.0);
    EXPECT_EQ(Object_GetByIndex(0)->instances.Count(), 0);
    EXPECT_EQ(Object_GetByIndex(1)->instances.Count(), 2);
}

TEST_F(InstanceTest, IdTableSurvivesACopyThatChangesTheId)
{
    CInstance* src = Instance_Create(0, 0, 100001, 0);
    CInstance* dst = Instance_Create(0, 0, 100002, 0);
    // From here two instances carry id 100001, while the table has one node for each under
    // different keys.
    dst->CopyFrom(*src, false);
    EXPECT_EQ(dst->id, 100001);
    // The table still lists dst under the key it was entered with, until it
    // is entered again; deleting it leaves no node behind.
    EXPECT_EQ(Instance_FindById(100002), dst);
    // Entering dst again first removes its node under the old key, so the count stays at 2 instead
    // of growing to 3.
    InstanceIdHash_Add(dst);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    EXPECT_EQ(g_InstanceHash->Count(), 2);
    Instance_Delete(dst);
    EXPECT_EQ(g_InstanceHash->Count(), 1);
    // src and dst share both id and key here, so the delete has to pick the node by instance;
    // going by id alone could have removed src.
    EXPECT_EQ(Instance_FindById(100001), src);
    // Mode 2 forgets the table's nodes but keeps the instances.
    InstanceIdHash_Clear(2);
    EXPECT_EQ(g_InstanceHash->Count(), 0);
    EXPECT_EQ(src->x, 0.0f);
    // After mode 2 the table no longer knows src, so the test has to delete it by pointer, and the
    // delete must cope with an instance that has no node.
    Instance_Delete(src);
}

TEST_F(InstanceTest, AlarmsOutsideTheRange)
{
    CInstance* i = Instance_Create(0, 0, 100001, 0);
    // 11 is the last alarm. Writes to 12 and -1 are dropped, and reading them gives -1, the same
    // value as an alarm that is not set. The script variable differs: there an index out of range
    // means alarm 0.
    i->SetAlarm(11, 5);
    i->SetAlarm(12, 6);
    i->SetAlarm(-1, 7);
    EXPECT_EQ(i->GetAlarm(11), 5);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
}

TEST_F(InstanceTest, PositionAndScalesMarkTheBoxOnlyWhenTheyChange)
{
    CInstance* i = Instance_Create(1, 2, 100001, 0);
    // A new instance starts with its box dirty, so the mark is cleared first; otherwise the check
    // for false could not pass.
    i->SetBox(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
    // Each of these four values equals what the instance already has: its creation position, scale
    // 1, angle 0 and no mask.
    i->SetPosition(1, 2);
    i->SetImageXScale(1);
    i->SetImageAngle(0);
    i->SetMaskIndex(-1);
    EXPECT_FALSE(i->bboxDirty);
    i->SetPosition(1, 3);
    EXPECT_TRUE(i->bboxDirty);
    // Cleared again so that the scale change is tested by itself and not hidden by the mark
    // SetPosition left.
    i->SetBox(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
    i->SetImageYScale(2);
    EXPECT_TRUE(i->bboxDirty);
}

// ---------------------------------------------------------------------------
// Motion coupling against the single-precision model.

float Parse(const std::string& s)
{
    // Reads a double and then narrows it, so an expected value lands on the same float as the
    // field and EXPECT_EQ can compare without a tolerance.
    return float(std::stod(s));
}

// Each line of the file is an operation, its inputs and four results: hspeed, vspeed, direction,
// speed. "hv" gives the two components, "ds" a direction and a speed, "fr" adds a friction, "gr" a
// gravity and its direction. Except for "hv" and "ds", one friction and gravity step runs before
// the comparison.
TEST_F(InstanceTest, MotionMatchesTheSinglePrecisionModel)
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/objects/motion.txt");
    ASSERT_TRUE(f) << "motion.txt";
    std::string line;
    int cases = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        std::vector<std::string> w;
        for (std::string t; in >> t;) w.push_back(t);
        // The line count goes into the id, so instances from earlier lines, which stay alive,
        // never share one.
        CInstance* i = Instance_Create(0, 0, 200000 + cases, 0);
        size_t n = 0;
        if (op == "hv") {
            i->SetHSpeed(Parse(w[0]));
            i->SetVSpeed(Parse(w[1]));
            n = 2;
        } else {
            // Passed as a double, since SetDirection takes one; Parse would round it to a float
            // before the setter could.
            i->SetDirection(std::stod(w[0]));
            i->SetSpeed(Parse(w[1]));
            n = 2;
            if (op == "fr") {
                i->friction = Parse(w[2]);
                n = 3;
            } else if (op == "gr") {
                i->gravity = Parse(w[2]);
                i->gravity_direction = Parse(w[3]);
                n = 4;
            }
            if (op != "ds") i->ApplyFrictionGravity();
        }
        // n is the number of inputs used, so the results start at w[n]. A line of the wrong length
        // ends the test here, before w[n + 3] is read.
        ASSERT_EQ(w.size(), n + 4) << line;
        EXPECT_EQ(i->hspeed, Parse(w[n])) << line;
        EXPECT_EQ(i->vspeed, Parse(w[n + 1])) << line;
        EXPECT_EQ(i->direction, Parse(w[n + 2])) << line;
        EXPECT_EQ(i->speed, Parse(w[n + 3])) << line;
        ++cases;
    }
    // A file that is empty or cut short would otherwise pass without comparing anything.
    EXPECT_GE(cases, 40);
}

// The eight compass directions take their cosine and sine from a table: the
// speeds they give must be the bits the single-precision formula gives, for
// speeds that snap and speeds that do not; a direction near a compass point
// (45 plus one step of a float) is not taken for it.
TEST_F(InstanceTest, CompassDirectionsGiveTheFormulasBits)
{
    // The angle is rounded to a float in radians, but cosine, sine and the product are done in
    // double and rounded once at the end. A result within kMotionSnap of a whole number becomes
    // that number. For direction 0 and speed 1, v is -1 x 0 = -0.0, and the snap keeps the sign.
    auto formula = [](float direction, float speed, float* h, float* v) {
        const float a = direction * kPiSingle / 180.0f;
        auto snap = [](float x) {
            const float r = std::nearbyint(x);
            return std::fabs(x - r) < kMotionSnap ? r : x;
        };
        *h = snap(float(double(speed) * std::cos(double(a))));
        *v = snap(float(-double(speed) * std::sin(double(a))));
    };
    CInstance* i = Instance_Create(0, 0, 100001, 0);
    const float near45 = std::nextafter(45.0f, 90.0f);
    for (float direction : {0.0f, 45.0f, 90.0f, 135.0f, 180.0f, 225.0f, 270.0f, 315.0f, near45, 359.5f}) {
        for (float speed : {1.0f, 2.7f, -3.3f, 1e6f, 1e-7f, 0.0f}) {
            // The speed goes first because SetDirection recomputes the components even for an
            // unchanged direction, while SetSpeed does nothing for an unchanged speed. In this
            // order the last call works from both new values.
            i->SetSpeed(speed);
            i->SetDirection(direction);
            float h = 0, v = 0;
            formula(direction, speed, &h, &v);
            // Bytes are compared because == takes 0.0 and -0.0 as equal, and a table entry with
            // the wrong sign of zero would slip through.
            EXPECT_EQ(std::memcmp(&i->hspeed, &h, sizeof h), 0) << direction << " " << speed << " " << i->hspeed << " " << h;
            EXPECT_EQ(std::memcmp(&i->vspeed, &v, sizeof v), 0) << direction << " " << speed << " " << i->vspeed << " " << v;
        }
    }
}

TEST_F(InstanceTest, MotionEdgeCases)
{
    CInstance* i = Instance_Create(0, 0, 100001, 0);
    // Speed 4 upwards: the tiny cosine snaps to 0.
    i->SetDirection(90);
    i->SetSpeed(4);
    EXPECT_EQ(i->hspeed, 0.0f);
    EXPECT_EQ(i->vspeed, -4.0f);
    // Same speed again: no recomputation; same direction: recomputed.
    i->hspeed = 99;
    i->SetSpeed(4);
    EXPECT_EQ(i->hspeed, 99.0f);
    i->SetDirection(90);
    EXPECT_EQ(i->hspeed, 0.0f);
    // Friction 1 on speed 0.5 stops rather than reversing.
    i->SetSpeed(0.5f);
    i->friction = 1;
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->speed, 0.0f);
    EXPECT_EQ(i->vspeed, 0.0f);
    // Huge and infinite directions finish at once.
    for (double d : {1e308, -1e308, double(INFINITY), -double(INFINITY), double(NAN)}) {
        i->SetDirection(d);
        EXPECT_GE(i->direction, 0.0f) << d;
        EXPECT_LT(i->direction, 360.0f) << d;
    }
    i->SetDirection(-360);
    // A plain remainder of -360 by 360 is -0.0; the setter must give positive zero.
    EXPECT_FALSE(std::signbit(i->direction));
}

} // namespace
} // namespace objtest

namespace objtest {
namespace {

TEST_F(InstanceTest, InstancesOutlivingTheObjectsKeepNoPointer)
{
    CInstance* i = Instance_Create(0, 0, 100001, 1);
    // The queued change makes both pointers live, object to index 2 and previousObject to index 1,
    // so freeing the objects has two pointers to clear. The number in object_index stays.
    i->ChangeObject(2);
    Object_FreeAll();
    EXPECT_EQ(i->object, nullptr);
    EXPECT_EQ(i->previousObject, nullptr);
    EXPECT_EQ(i->object_index, 2);
    Instance_Delete(i); // leaves no list it cannot reach
}

} // namespace
} // namespace objtest
