// The instance builtin variables through the variable access by id: reads,
// the setters' rounding and flag rules, the couplings, and access by target.
#include "ObjectsFixture.h"

#include "core/Variable.h"
#include "core/WithIterator.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Run.h"
#include "runtime/Variable_Instance.h"

#include <cmath>

namespace objtest {
namespace {

// The shared instance belongs to object 1, "b", which is also the parent of "kid"; so a test can
// address it by id, by its object or as part of a family.
class InstanceVariables : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        // The table is emptied first so that the instance variables get the ids from 0 on, which
        // the order test relies on.
        Variable_BuiltIn_Free();
        Variable_BuiltIn_RegisterInstance();
        std::vector<pkgw::ObjectInfo> o{MakeObj("a"), MakeObj("b"), MakeObj("kid", 1)};
        o[1].depth = 10;
        ASSERT_TRUE(Load(o)) << ObjectsTest::Log();
        inst = Instance_Create(10, 20, 100001, 1);
    }
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        // Instance_InstallHooks, called by some tests, fills these global hooks. They are put back
        // before the base fixture tears down the objects they look into.
        g_VariableTargets = Variable_NoTargets();
        g_WithHost = WithHost{};
        ObjectsTest::TearDown();
    }

    int Id(const char* name)
    {
        int id = Variable_BuiltIn_Find(name);
        // Reports an unknown name but goes on, since a function that returns a value cannot use
        // ASSERT.
        EXPECT_GE(id, 0) << name;
        return id;
    }
    double Get(const char* name, int32_t index = kArrayNoIndex)
    {
        RValue out = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(inst, Id(name), index, &out)) << name;
        // Integers and flags are expected as reals too: object_index reads as 1.0 and solid as
        // 0.0.
        EXPECT_EQ(out.Kind(), VALUE_REAL) << name;
        return out.val;
    }
    // Hands back the result without checking it, because some tests expect the write to be
    // refused.
    bool Set(const char* name, double v, int32_t index = kArrayNoIndex)
    {
        RValue value = RValue_MakeReal(v);
        return Variable_SetValue(inst, Id(name), index, &value);
    }

    CInstance* inst = nullptr;
};

TEST_F(InstanceVariables, RegisteredInTableOrderFirst)
{
    // Ids are given out in the order of registration, so moving a row changes the id of every row
    // after it.
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("y"), 1);
    EXPECT_LT(Variable_BuiltIn_Find("speed"), Variable_BuiltIn_Find("object_index"));
    EXPECT_LT(Variable_BuiltIn_Find("depth"), Variable_BuiltIn_Find("sprite_index"));
    EXPECT_LT(Variable_BuiltIn_Find("mask_index"), Variable_BuiltIn_Find("path_index"));
    // The rows that read global state follow directly after the last instance row; webgl_enabled
    // closes the table.
    EXPECT_EQ(Variable_BuiltIn_Find("timeline_loop") + 1, Variable_BuiltIn_Find("async_load"));
    EXPECT_EQ(Variable_BuiltIn_Find("webgl_enabled"), g_BuiltinVariableCount - 1);
}

TEST_F(InstanceVariables, ReadsTheFields)
{
    EXPECT_EQ(Get("x"), 10.0);
    EXPECT_EQ(Get("ystart"), 20.0);
    EXPECT_EQ(Get("id"), 100001.0);
    EXPECT_EQ(Get("object_index"), 1.0);
    EXPECT_EQ(Get("depth"), 10.0);
    EXPECT_EQ(Get("gravity_direction"), 270.0);
    // 0xFFFFFF, the default blend, as a decimal number.
    EXPECT_EQ(Get("image_blend"), 16777215.0);
    EXPECT_EQ(Get("image_alpha"), 1.0);
    EXPECT_EQ(Get("alarm", 3), -1.0);
    EXPECT_EQ(Get("visible"), 1.0);
    EXPECT_EQ(Get("solid"), 0.0);
    EXPECT_EQ(Get("image_number"), 0.0);
    EXPECT_EQ(Get("path_index"), -1.0);
    EXPECT_EQ(Get("timeline_speed"), 1.0);
    // These two come from globals and not from the instance, so they are set here and put back
    // below for the tests that follow.
    g_AsyncLoad = 4;
    g_DeltaTime = 16667;
    EXPECT_EQ(Get("async_load"), 4.0);
    EXPECT_EQ(Get("delta_time"), 16667.0);
    EXPECT_EQ(Get("webgl_enabled"), 1.0);
    g_AsyncLoad = -1;
    g_DeltaTime = 0;
    EXPECT_FALSE(Set("delta_time", 5));
    // Read-only rows refuse writes.
    EXPECT_FALSE(Set("id", 5));
    EXPECT_FALSE(Set("object_index", 0));
    EXPECT_EQ(inst->id, 100001);
}

TEST_F(InstanceVariables, SetterRules)
{
    // read is what the variable gives back through the same name and index after value was
    // written.
    struct Case {
        const char* name;
        double value;
        double read;
        int32_t index;
    };
    // Whole-number variables round halves to the even neighbour: 2.5 gives 2, 3.5 gives 4, 7.5
    // gives 8. solid takes any rounded value but 0 as true, so -1 sets it, while timeline_running
    // needs one above 0, so -1 and 0.5 both clear it. path_position is held to 0..1 and direction
    // wraps, 450 - 360 = 90. The float fields lose digits: 0.1 reads back as double(0.1f), and
    // 1e-50 is too small for a float and becomes 0.
    const Case cases[] = {
        {"direction", 450, 90, kArrayNoIndex},
        {"direction", -30, 330, kArrayNoIndex},
        {"direction", 360, 0, kArrayNoIndex},
        {"solid", -1, 1, kArrayNoIndex},
        {"solid", 0.4, 0, kArrayNoIndex},
        {"visible", 0.6, 1, kArrayNoIndex},
        {"timeline_running", -1, 0, kArrayNoIndex},
        {"timeline_running", 0.5, 0, kArrayNoIndex},
        {"timeline_running", 1.5, 1, kArrayNoIndex},
        {"timeline_loop", 0.6, 1, kArrayNoIndex},
        {"path_position", 1.5, 1, kArrayNoIndex},
        {"path_position", -2, 0, kArrayNoIndex},
        {"path_positionprevious", 0.25, 0.25, kArrayNoIndex},
        {"alarm", 7.5, 8, 2},
        {"alarm", 2.5, 2, 5},
        {"alarm", 4, 4, 12},          // outside 0..11: alarm 0
        {"alarm", 3, 3, kArrayNoIndex},
        {"image_blend", 255.4, 255, kArrayNoIndex},
        {"sprite_index", 2.5, 2, kArrayNoIndex},
        {"mask_index", 3.5, 4, kArrayNoIndex},
        {"path_endaction", 9, 9, kArrayNoIndex},
        {"timeline_index", 1.5, 2, kArrayNoIndex},
        {"image_alpha", 0.1, double(0.1f), kArrayNoIndex},
        {"friction", 1e-50, 0, kArrayNoIndex},
        {"x", 3.3, double(3.3f), kArrayNoIndex},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Set(c.name, c.value, c.index)) << c.name;
        EXPECT_EQ(Get(c.name, c.index), c.read) << c.name << " = " << c.value;
    }
    // The cases run in order on one instance: index 12 put 4 into alarm 0, then the write without
    // an index replaced it with 3. Reading index 12 lands on alarm 0 as well and gives 3.
    EXPECT_EQ(inst->alarm[0], 3);
    EXPECT_EQ(Get("alarm", 12), 3.0);
}

TEST_F(InstanceVariables, MotionCouplings)
{
    ASSERT_TRUE(Set("hspeed", 3));
    ASSERT_TRUE(Set("vspeed", 4));
    EXPECT_EQ(Get("speed"), 5.0);
    // y grows downwards, so 3 right and 4 down points below the axis: 360 - 53.13 = 306.87. With
    // vspeed -4 the same triangle points up and gives 53.13.
    EXPECT_NEAR(Get("direction"), 306.87, 0.01);
    ASSERT_TRUE(Set("hspeed", 3));
    ASSERT_TRUE(Set("vspeed", -4));
    EXPECT_NEAR(Get("direction"), 53.13, 0.01);
    ASSERT_TRUE(Set("direction", 90));
    ASSERT_TRUE(Set("speed", 2));
    EXPECT_EQ(Get("hspeed"), 0.0);
    EXPECT_EQ(Get("vspeed"), -2.0);
    ASSERT_TRUE(Set("hspeed", 0));
    ASSERT_TRUE(Set("vspeed", 0));
    // With both components at 0 there is no angle to work out; the direction becomes 0 and does
    // not stay at the earlier 90.
    EXPECT_EQ(Get("direction"), 0.0);
    EXPECT_EQ(Get("speed"), 0.0);
}

TEST_F(InstanceVariables, ImageSingle)
{
    inst->image_index = 1.5f;
    // While image_speed is not 0 the variable reads -1, whatever the image index. Writing 2 fixes
    // the index and stops the animation, so 2 reads back; writing -1 sets the speed to 1 again and
    // leaves the index where it was.
    EXPECT_EQ(Get("image_single"), -1.0);
    ASSERT_TRUE(Set("image_single", 2));
    EXPECT_EQ(inst->image_index, 2.0f);
    EXPECT_EQ(inst->image_speed, 0.0f);
    EXPECT_EQ(Get("image_single"), 2.0);
    ASSERT_TRUE(Set("image_single", -1));
    EXPECT_EQ(inst->image_index, 2.0f);
    EXPECT_EQ(inst->image_speed, 1.0f);
}

TEST_F(InstanceVariables, DepthQueuesOnlyANewValue)
{
    // 10 is the depth the instance took from its object, so the write succeeds but queues nothing.
    ASSERT_TRUE(Set("depth", 10));
    EXPECT_EQ(g_PendingDepthChanges.count, 0);
    ASSERT_TRUE(Set("depth", 11));
    ASSERT_TRUE(Set("depth", 12));
    EXPECT_EQ(g_PendingDepthChanges.count, 1);
    EXPECT_EQ(g_PendingDepthChanges.items[0], inst);
    EXPECT_EQ(Get("depth"), 12.0);
}

TEST_F(InstanceVariables, OtherKindsAndNonInstances)
{
    RValue i32 = RValue_MakeInt32(7);
    EXPECT_TRUE(Variable_SetValue(inst, Id("x"), kArrayNoIndex, &i32));
    EXPECT_EQ(inst->x, 7.0f);
    RValue undef = RValue_MakeUndefined();
    // An undefined value is accepted and stored as 0, replacing the 20 from creation.
    EXPECT_TRUE(Variable_SetValue(inst, Id("y"), kArrayNoIndex, &undef));
    EXPECT_EQ(inst->y, 0.0f);
    // A plain object is no instance: the accessors refuse.
    NXObjectBase plain(0, VALUE_UNSET);
    RValue out = RValue_MakeUndefined();
    EXPECT_FALSE(Variable_GetValue(&plain, Id("x"), kArrayNoIndex, &out));
    EXPECT_FALSE(Variable_SetValue(&plain, Id("x"), kArrayNoIndex, &i32));
}

TEST_F(InstanceVariables, AccessByTarget)
{
    // The look-up by target goes through hooks, which have to be installed before the first
    // access.
    Instance_InstallHooks();
    CInstance* kid = Instance_Create(1, 2, 100002, 2);
    CInstance* other = Instance_Create(3, 4, 100003, 0);
    g_Room.Add(inst);
    g_Room.Add(kid);
    g_Room.Add(other);
    RValue out = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetValueByTarget(100002, Id("x"), kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 1.0);
    // Object 1 and its descendants.
    RValue five = RValue_MakeReal(5);
    // A small number means an object, a number such as 100002 an instance id, and -3 all
    // instances. kid is reached through its parent; other belongs to object 0 and keeps speed 0.
    ASSERT_TRUE(Variable_SetValueByTarget(1, Id("speed"), kArrayNoIndex, &five));
    EXPECT_EQ(inst->speed, 5.0f);
    EXPECT_EQ(kid->speed, 5.0f);
    EXPECT_EQ(other->speed, 0.0f);
    // All: every active instance; destroyed ones are skipped.
    other->destroyed = true;
    RValue seven = RValue_MakeReal(7);
    ASSERT_TRUE(Variable_SetValueByTarget(-3, Id("friction"), kArrayNoIndex, &seven));
    EXPECT_EQ(inst->friction, 7.0f);
    EXPECT_EQ(other->friction, 0.0f);
    // A destroyed instance cannot be reached by its own id either, even though it has not been
    // deleted yet.
    EXPECT_FALSE(Variable_GetValueByTarget(100003, Id("x"), kArrayNoIndex, &out));
    EXPECT_STREQ(Variable_TargetObjectName(100002), "kid");
    EXPECT_STREQ(Variable_TargetObjectName(0), "a");
    // An instance waiting for a change into object 0 answers for object 0.
    kid->ChangeObject(0);
    ASSERT_TRUE(Variable_GetValueByTarget(0, Id("id"), kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 100002.0);
}

} // namespace
} // namespace objtest

namespace objtest {
namespace {

TEST_F(InstanceVariables, WithStatementFindsObjectFamiliesAndTheRoom)
{
    Instance_InstallHooks();
    CInstance* kid = Instance_Create(1, 2, 100002, 2);
    CInstance* other = Instance_Create(3, 4, 100003, 0);
    CInstance* gone = Instance_Create(3, 4, 100004, 1);
    // Belongs to object 1, so it must be missing both from that family's run and from the look-up
    // by its own id.
    gone->destroyed = true;
    for (CInstance* i : {inst, kid, other, gone}) g_Room.Add(i);
    struct Case {
        int target;
        std::vector<int> ids; // in the order the bodies run
    };
    // The bodies run in the reverse of the order in which the instances were added to the room.
    // Object 9 does not exist and gives an empty run, not an error.
    const Case cases[] = {
        {1, {100002, 100001}},
        {2, {100002}},
        {-3, {100003, 100002, 100001}},
        {100003, {100003}},
        {100004, {}},
        {9, {}},
    };
    for (const Case& c : cases) {
        CInstance* self = inst;
        CInstance* oth = nullptr;
        std::vector<int> ran;
        WithIterator it;
        // Begin already sets self to the first match, so the body runs before Next is called;
        // entering the loop on 0 would run it with no match.
        if (WithIterator_Begin(&it, &self, &oth, c.target) > 0) {
            do {
                ran.push_back(self->id);
            } while (WithIterator_Next(&it, &self));
        }
        // Called even when nothing matched; it puts self back to the instance that was current
        // before the loop.
        WithIterator_End(&it, &self, &oth);
        EXPECT_EQ(ran, c.ids) << c.target;
        EXPECT_EQ(self, inst);
    }
}

} // namespace
} // namespace objtest
