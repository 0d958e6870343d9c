// Joints: the registry and its ids, value ids read back, the nine creators'
// errors, gears over deleted joints, joints of destroyed instances and
// freed worlds, the guarded inputs, and a few closed forms (a pendulum's
// period, a motor's turn, a rope's length).
#include "physics_world/PhysicsWorldFixture.h"

#include "physics/PhysicsJoint.h"

#include <cmath>

namespace {

using physicspkg::At;
using physicspkg::Box;

enum { kAnchor = 0, kBob, kPlain };

class JointTest : public PhysicsWorldTest {
protected:
    // A static anchor at (100, 100), dynamic bobs at (200, 100) and
    // (300, 100), a plain instance without a body.
    void EnterJoints(float gravity = 0.0f)
    {
        pkgw::ObjectInfo anchor = Box("oAnchor", 0.0f);
        anchor.points = {{-2.0f, -2.0f}, {2.0f, -2.0f}, {2.0f, 2.0f}, {-2.0f, 2.0f}};
        pkgw::ObjectInfo bob = Box("oBob", 1.0f);
        bob.points = anchor.points;
        bob.linearDamping = bob.angularDamping = 0.0f;
        pkgw::ObjectInfo plain = Box("oPlain");
        plain.physics = false;
        EnterRoom({anchor, bob, plain},
                  {At(kAnchor, 100001, 100, 100), At(kBob, 100002, 200, 100), At(kBob, 100003, 300, 100),
                   At(kPlain, 100004, 10, 10)},
                  60, 0.1f, gravity);
    }
    double Create(const char* name, std::initializer_list<Value> args) { return Num(name, args, Inst(100002)); }
    double Revolute(double inst1, double inst2, double lo = -45, double hi = 45, double limit = 1)
    {
        return Create("physics_joint_revolute_create",
                      {inst1, inst2, 100.0, 100.0, lo, hi, limit, 0.0, 0.0, 0.0, 0.0});
    }
    double Get(double j, int id) { return Num("physics_joint_get_value", {j, double(id)}); }
};

TEST_F(JointTest, IdsCountFromOneAndAreNeverReused)
{
    EnterJoints();
    const double a = Revolute(100001, 100002);
    EXPECT_EQ(a, 1.0);
    Call("physics_joint_delete", {a});
    EXPECT_EQ(Physics_FindJoint(1), nullptr);
    EXPECT_EQ(Revolute(100001, 100002), 2.0);
    m_out.Clear();
    EXPECT_TRUE(Call("physics_joint_get_value", {1.0, 0.0}).IsUndefined());
    EXPECT_NE(Out().find("A joint does not exist"), std::string::npos);
}

TEST_F(JointTest, RevoluteLimitsReadBackAndAreGuarded)
{
    EnterJoints();
    const double j = Revolute(100001, 100002);
    EXPECT_NEAR(Get(j, 19), -45.0, 1e-4);
    EXPECT_NEAR(Get(j, 20), 45.0, 1e-4);
    EXPECT_EQ(Get(j, 21), 1.0);
    const int before = PhysicsGuard_RefusalCount();
    Call("physics_joint_set_value", {j, 19.0, 60.0});   // above the upper limit
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1);
    EXPECT_NEAR(Get(j, 19), -45.0, 1e-4);
    Call("physics_joint_set_value", {j, 20.0, 90.0});
    EXPECT_NEAR(Get(j, 20), 90.0, 1e-4);
    Call("physics_joint_set_value", {j, 21.0, 0.0});
    EXPECT_EQ(Get(j, 21), 0.0);
    EXPECT_NEAR(Get(j, 0), 100.0, 1e-3);
    EXPECT_NEAR(Get(j, 1), 100.0, 1e-3);
}

TEST_F(JointTest, DistanceJointLengthInPixelsAndNoMotor)
{
    EnterJoints();
    const double j = Create("physics_joint_distance_create", {100001.0, 100002.0, 100.0, 100.0, 200.0, 100.0, 0.0});
    ASSERT_GT(j, 0);
    EXPECT_NEAR(Get(j, 15), 100.0, 1e-3);
    Call("physics_joint_set_value", {j, 15.0, 50.0});
    EXPECT_NEAR(Get(j, 15), 50.0, 1e-3);
    EXPECT_EQ(Get(j, 7), 0.0);
    Call("physics_joint_set_value", {j, 7.0, 3.0});
    EXPECT_EQ(Get(j, 7), 0.0);
    // Frequency and damping ratio read back; 0 for ids outside 0..24.
    Call("physics_joint_set_value", {j, 18.0, 4.0});
    Call("physics_joint_set_value", {j, 17.0, 0.5});
    EXPECT_FLOAT_EQ(Get(j, 18), 4.0f);
    EXPECT_FLOAT_EQ(Get(j, 17), 0.5f);
    EXPECT_EQ(Get(j, 25), 0.0);
    EXPECT_EQ(Get(j, -1), 0.0);
}

TEST_F(JointTest, GearsNeedRevoluteOrPrismaticJointsAndGoWithThem)
{
    EnterJoints();
    const double r1 = Revolute(100001, 100002);
    const double r2 = Revolute(100001, 100003);
    const double d = Create("physics_joint_distance_create", {100002.0, 100003.0, 200.0, 100.0, 300.0, 100.0, 0.0});
    EXPECT_EQ(Create("physics_joint_gear_create", {100002.0, 100003.0, r1, d, 1.0}), -1.0);
    const double g = Create("physics_joint_gear_create", {100002.0, 100003.0, r1, r2, 2.0});
    ASSERT_GT(g, 0);
    const int count = World()->world->GetJointCount();
    Call("physics_joint_delete", {r1});
    EXPECT_EQ(World()->world->GetJointCount(), count - 2);
    EXPECT_EQ(Physics_FindJoint(int(g)), nullptr);
    m_out.Clear();
    Call("physics_joint_get_value", {g, 0.0});
    EXPECT_NE(Out().find("A joint does not exist"), std::string::npos);
    Steps(100);
}

TEST_F(JointTest, MissingInstancesAndBodiesAreReportedByEachCreator)
{
    EnterJoints();
    struct Case {
        const char* name;
        int argc;
        const char* missing;
    };
    const Case cases[] = {
        {"physics_joint_distance_create", 7, "physics_joint_distance_create"},
        {"physics_joint_rope_create", 8, "physics_rope_distance_create"},
        {"physics_joint_revolute_create", 11, "physics_joint_revolute_create"},
        {"physics_joint_prismatic_create", 13, "physics_joint_prismatic_create"},
        {"physics_joint_pulley_create", 12, "physics_joint_pulley_create"},
        {"physics_joint_wheel_create", 12, "physics_joint_wheel_create"},
        {"physics_joint_gear_create", 5, "physics_joint_gear_create"},
        {"physics_joint_weld_create", 8, "physics_joint_weld_create"},
        {"physics_joint_friction_create", 7, "physics_joint_friction_create"},
    };
    for (const Case& c : cases) {
        std::vector<Value> args(size_t(c.argc), Value(1.0));
        args[0].v = RValue_MakeReal(100004.0);   // the plain instance: no body
        args[1].v = RValue_MakeReal(100002.0);
        m_out.Clear();
        const int id = BuiltinId(c.name);
        std::vector<RValue*> ptrs;
        for (Value& a : args) ptrs.push_back(&a.v);
        Value r;
        Builtin_Call(Inst(100002), Inst(100002), &r.v, int(ptrs.size()), id, ptrs.data());
        EXPECT_EQ(r.v.val, -1.0) << c.name;
        EXPECT_NE(Out().find(std::string(c.missing) +
                             ": An instance does not have an associated physics representation"),
                  std::string::npos)
            << c.name << Out();
        args[0].v = RValue_MakeReal(100999.0);
        ptrs.clear();
        for (Value& a : args) ptrs.push_back(&a.v);
        m_out.Clear();
        Builtin_Call(Inst(100002), Inst(100002), &r.v, int(ptrs.size()), id, ptrs.data());
        EXPECT_NE(Out().find("Unable to find instance: 100999"), std::string::npos) << c.name;
    }
}

TEST_F(JointTest, GuardedJointInputsAreRefused)
{
    EnterJoints();
    const int before = PhysicsGuard_RefusalCount();
    EXPECT_EQ(Revolute(100002, 100002), -1.0);   // a body with itself
    EXPECT_EQ(Create("physics_joint_pulley_create",
                     {100002.0, 100003.0, 200.0, 50.0, 300.0, 50.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}),
              -1.0);
    EXPECT_EQ(Create("physics_joint_prismatic_create",
                     {100001.0, 100002.0, 100.0, 100.0, 1.0, 0.0, 10.0, -10.0, 1.0, 0.0, 0.0, 0.0, 0.0}),
              -1.0);
    EXPECT_EQ(Create("physics_joint_friction_create", {100001.0, 100002.0, 100.0, 100.0, -1.0, 1.0, 0.0}), -1.0);
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 4);
    const double f = Create("physics_joint_friction_create", {100001.0, 100002.0, 100.0, 100.0, 2.0, 3.0, 0.0});
    ASSERT_GT(f, 0);
    Call("physics_joint_set_value", {f, 24.0, -5.0});
    Call("physics_joint_set_value", {f, 23.0, -5.0});
    EXPECT_EQ(Get(f, 24), 2.0);
    EXPECT_EQ(Get(f, 23), 3.0);
    Steps(5);
}

TEST_F(JointTest, ADestroyedInstancesJointsAndAFreedWorldsJointsAreGone)
{
    EnterJoints();
    const double a = Revolute(100001, 100002);
    const double b = Revolute(100001, 100003);
    g_RunRoom->DeleteInstance(Inst(100002));
    EXPECT_EQ(Physics_FindJoint(int(a)), nullptr);
    ASSERT_NE(Physics_FindJoint(int(b)), nullptr);
    delete World();
    g_RunRoom->physicsWorld = nullptr;
    EXPECT_EQ(Physics_FindJoint(int(b)), nullptr);
    EXPECT_EQ(Physics_JointCount(), 0);
}

TEST_F(JointTest, PendulumSwingsWithItsPeriod)
{
    EnterJoints(10.0f);
    // A 2 m rigid rod from the anchor to a bob 20 px below... made sideways
    // at a small angle: the bob starts 2 m away at 3 degrees from vertical.
    CInstance* bob = Inst(100002);
    const float L = 2.0f;
    const float a0 = 3.0f * 3.14159265f / 180.0f;
    Physics_ObjectOf(bob)->SetPosition(10.0f + L * std::sin(a0), 10.0f + L * std::cos(a0));
    const double j = Create("physics_joint_distance_create",
                            {100001.0, 100002.0, 100.0, 100.0, double(100.0f + 10 * L * std::sin(a0)),
                             double(100.0f + 10 * L * std::cos(a0)), 0.0});
    ASSERT_GT(j, 0);
    // Count the steps between sign changes of x - 100 (two per period).
    int crossings = 0, first = -1, last = -1;
    float prev = Physics_ObjectOf(bob)->body->GetPosition().x - 10.0f;
    for (int s = 0; s < 600; ++s) {
        Steps(1);
        const float x = Physics_ObjectOf(bob)->body->GetPosition().x - 10.0f;
        if ((x < 0) != (prev < 0)) {
            if (first < 0) first = s;
            last = s;
            ++crossings;
        }
        prev = x;
    }
    ASSERT_GE(crossings, 3);
    const double period = 2.0 * (last - first) / double(crossings - 1) / 60.0;
    EXPECT_NEAR(period, 2 * 3.14159265 * std::sqrt(L / 10.0), 0.02 * 2 * 3.14159265 * std::sqrt(L / 10.0));
}

TEST_F(JointTest, RevoluteMotorTurnsAFreeWheel)
{
    EnterJoints();
    const double j = Create("physics_joint_revolute_create",
                            {100001.0, 100002.0, 200.0, 100.0, 0.0, 0.0, 0.0, 1000.0, 1.0, 1.0, 0.0});
    ASSERT_GT(j, 0);
    Steps(60);
    const float angle = Physics_ObjectOf(Inst(100002))->body->GetAngle();
    EXPECT_NEAR(angle * 180.0 / 3.14159265, 57.2958, 0.573);
}

TEST_F(JointTest, RopeStopsAFallingBodyAtItsLength)
{
    EnterJoints(10.0f);
    // The bob straight below the anchor, 50 px; the rope 100 px long.
    Physics_ObjectOf(Inst(100002))->SetPosition(10.0f, 15.0f);
    const double j = Create("physics_joint_rope_create",
                            {100001.0, 100002.0, 100.0, 100.0, 100.0, 150.0, 100.0, 0.0});
    ASSERT_GT(j, 0);
    EXPECT_NEAR(Get(j, 22), 100.0, 1e-3);
    Steps(5);
    EXPECT_GT(Inst(100002)->y, 150.0f);   // slack: it falls
    Steps(120);
    EXPECT_NEAR(Inst(100002)->y, 200.0f, 1.0f);
}

}  // namespace
