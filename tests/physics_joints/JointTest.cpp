// Joints: the registry and its ids, value ids read back, the nine creators'
// errors, gears over deleted joints, joints of destroyed instances and
// freed worlds, the guarded inputs, and a few closed forms (a pendulum's
// period, a motor's turn, a rope's length).
#include "physics_world/PhysicsWorldFixture.h"

#include "physics/PhysicsJoint.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using physicspkg::At;
using physicspkg::Box;

// Positions in the object list that EnterJoints passes to EnterRoom; At() picks an instance's
// object by this number, so the two orders must agree.
enum { kAnchor = 0, kBob, kPlain };

// Each test first calls EnterJoints, then makes joints through the script builtins and holds them
// by the numeric id they return. Positions given to the builtins are pixels, those on a body are
// metres: with the room's scale of 0.1, pixel 100 is metre 10.
class JointTest : public PhysicsWorldTest {
protected:
    // A static anchor at (100, 100), dynamic bobs at (200, 100) and
    // (300, 100), a plain instance without a body.
    void EnterJoints(float gravity = 0.0f)
    {
        pkgw::ObjectInfo anchor = Box("oAnchor", 0.0f);
        // A 4 px square, 0.4 m at this scale: small against the 100 px between the bodies, so they
        // don't touch at the start.
        anchor.points = {{-2.0f, -2.0f}, {2.0f, -2.0f}, {2.0f, 2.0f}, {-2.0f, 2.0f}};
        pkgw::ObjectInfo bob = Box("oBob", 1.0f);
        bob.points = anchor.points;
        // Damping would slow the swinging and turning bodies, and the closed forms for period,
        // angle and speed below leave it out.
        bob.linearDamping = bob.angularDamping = 0.0f;
        pkgw::ObjectInfo plain = Box("oPlain");
        // Without physics the instance exists but has no body, which is what the creators' error
        // messages need.
        plain.physics = false;
        EnterRoom({anchor, bob, plain},
                  {At(kAnchor, 100001, 100, 100), At(kBob, 100002, 200, 100), At(kBob, 100003, 300, 100),
                   At(kPlain, 100004, 10, 10)},
                  60, 0.1f, gravity);
    }
    // The calling instance is the first bob. The result is the new joint's id, or -1 when the
    // creator refuses.
    double Create(const char* name, std::initializer_list<Value> args) { return Num(name, args, Inst(100002)); }
    // The pivot is the anchor's centre and the limits are in degrees. The trailing zeros leave the
    // motor off with no torque or speed.
    double Revolute(double inst1, double inst2, double lo = -45, double hi = 45, double limit = 1)
    {
        return Create("physics_joint_revolute_create",
                      {inst1, inst2, 100.0, 100.0, lo, hi, limit, 0.0, 0.0, 0.0, 0.0});
    }
    // For ids of living joints. A deleted joint gives undefined instead of a number, so tests of
    // that case use Call directly.
    double Get(double j, int id) { return Num("physics_joint_get_value", {j, double(id)}); }
};

// A script may keep an id after its joint is deleted. Because the second joint gets 2 and not 1
// again, the old id finds nothing rather than a stranger's joint. Expecting 1 first also requires
// the count to start afresh for this test.
TEST_F(JointTest, IdsCountFromOneAndAreNeverReused)
{
    EnterJoints();
    const double a = Revolute(100001, 100002);
    EXPECT_EQ(a, 1.0);
    Call("physics_joint_delete", {a});
    EXPECT_EQ(Physics_FindJoint(1), nullptr);
    EXPECT_EQ(Revolute(100001, 100002), 2.0);
    // Emptied so that the message searched for can only come from the next call.
    m_out.Clear();
    EXPECT_TRUE(Call("physics_joint_get_value", {1.0, 0.0}).IsUndefined());
    EXPECT_NE(Out().find("A joint does not exist"), std::string::npos);
}

// Value ids 19 and 20 are the lower and upper limit in degrees, and 21 tells whether the limit is
// on.
TEST_F(JointTest, RevoluteLimitsReadBackAndAreGuarded)
{
    EnterJoints();
    const double j = Revolute(100001, 100002);
    EXPECT_NEAR(Get(j, 19), -45.0, 1e-4);
    EXPECT_NEAR(Get(j, 20), 45.0, 1e-4);
    EXPECT_EQ(Get(j, 21), 1.0);
    // Only the difference is compared, so refusals counted earlier don't matter.
    const int before = PhysicsGuard_RefusalCount();
    Call("physics_joint_set_value", {j, 19.0, 60.0});   // above the upper limit
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1);
    EXPECT_NEAR(Get(j, 19), -45.0, 1e-4);
    // Raising the upper limit keeps the order, -45 below 90, so this one is accepted.
    Call("physics_joint_set_value", {j, 20.0, 90.0});
    EXPECT_NEAR(Get(j, 20), 90.0, 1e-4);
    Call("physics_joint_set_value", {j, 21.0, 0.0});
    EXPECT_EQ(Get(j, 21), 0.0);
    // Ids 0 and 1 are the position of the first anchor, in pixels: the pivot that Revolute passed
    // in.
    EXPECT_NEAR(Get(j, 0), 100.0, 1e-3);
    EXPECT_NEAR(Get(j, 1), 100.0, 1e-3);
}

// Id 15 is the length, which comes from the two anchor points at creation: 200 - 100 = 100 px. Id
// 7, the motor speed, means nothing for this kind, so it reads 0 and setting it is ignored.
TEST_F(JointTest, DistanceJointLengthInPixelsAndNoMotor)
{
    EnterJoints();
    const double j = Create("physics_joint_distance_create", {100001.0, 100002.0, 100.0, 100.0, 200.0, 100.0, 0.0});
    ASSERT_GT(j, 0);
    EXPECT_NEAR(Get(j, 15), 100.0, 1e-3);
    // No step runs in this test, so the bodies stay 100 px apart; the value read next is the
    // joint's set length, not the measured distance.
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

// A gear joint in Box2D keeps pointers to the two joints it couples. Deleting either must
// therefore delete the gear as well, or the solver would follow a dangling pointer.
TEST_F(JointTest, GearsNeedRevoluteOrPrismaticJointsAndGoWithThem)
{
    EnterJoints();
    const double r1 = Revolute(100001, 100002);
    const double r2 = Revolute(100001, 100003);
    const double d = Create("physics_joint_distance_create", {100002.0, 100003.0, 200.0, 100.0, 300.0, 100.0, 0.0});
    // One revolute and one distance joint: the second has no angle or translation to couple, so
    // the creator returns -1.
    EXPECT_EQ(Create("physics_joint_gear_create", {100002.0, 100003.0, r1, d, 1.0}), -1.0);
    const double g = Create("physics_joint_gear_create", {100002.0, 100003.0, r1, r2, 2.0});
    ASSERT_GT(g, 0);
    const int count = World()->world->GetJointCount();
    Call("physics_joint_delete", {r1});
    // Two fewer: the revolute joint and the gear that used it. The other revolute and the distance
    // joint stay.
    EXPECT_EQ(World()->world->GetJointCount(), count - 2);
    EXPECT_EQ(Physics_FindJoint(int(g)), nullptr);
    m_out.Clear();
    Call("physics_joint_get_value", {g, 0.0});
    EXPECT_NE(Out().find("A joint does not exist"), std::string::npos);
    // Runs the solver over the remaining joints, where a gear left behind would be used.
    Steps(100);
}

// Every creator must tell apart an instance without a body and an id that belongs to no instance,
// each with its own message.
TEST_F(JointTest, MissingInstancesAndBodiesAreReportedByEachCreator)
{
    EnterJoints();
    struct Case {
        const char* name;
        int argc;
        const char* missing;
    };
    // The third column is the name expected in the message. It equals the builtin's name except
    // for the rope, whose message says physics_rope_distance_create.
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
        // The other arguments only have to be numbers. For the gear this makes both joint ids 1,
        // which no joint has here, and the message about the instance is still expected.
        std::vector<Value> args(size_t(c.argc), Value(1.0));
        args[0].v = RValue_MakeReal(100004.0);   // the plain instance: no body
        args[1].v = RValue_MakeReal(100002.0);
        m_out.Clear();
        const int id = BuiltinId(c.name);
        std::vector<RValue*> ptrs;
        // The pointers refer to elements of args, which must not grow while they are in use.
        for (Value& a : args) ptrs.push_back(&a.v);
        Value r;
        // Called directly, since the argument count differs by row and Create takes a fixed list.
        Builtin_Call(Inst(100002), Inst(100002), &r.v, int(ptrs.size()), id, ptrs.data());
        EXPECT_EQ(r.v.val, -1.0) << c.name;
        EXPECT_NE(Out().find(std::string(c.missing) +
                             ": An instance does not have an associated physics representation"),
                  std::string::npos)
            << c.name << Out();
        // No instance in the room has this id, so the lookup itself fails before a body is asked
        // for.
        args[0].v = RValue_MakeReal(100999.0);
        ptrs.clear();
        for (Value& a : args) ptrs.push_back(&a.v);
        m_out.Clear();
        Builtin_Call(Inst(100002), Inst(100002), &r.v, int(ptrs.size()), id, ptrs.data());
        EXPECT_NE(Out().find("Unable to find instance: 100999"), std::string::npos) << c.name;
    }
}

// Input that the physics library can't work with is turned away by the creators and setters, and
// each refusal at creation returns -1 and counts once.
TEST_F(JointTest, GuardedJointInputsAreRefused)
{
    EnterJoints();
    const int before = PhysicsGuard_RefusalCount();
    EXPECT_EQ(Revolute(100002, 100002), -1.0);   // a body with itself
    // The ratio, the last argument but one, is 0.
    EXPECT_EQ(Create("physics_joint_pulley_create",
                     {100002.0, 100003.0, 200.0, 50.0, 300.0, 50.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}),
              -1.0);
    // The lower translation limit, 10, lies above the upper one, -10.
    EXPECT_EQ(Create("physics_joint_prismatic_create",
                     {100001.0, 100002.0, 100.0, 100.0, 1.0, 0.0, 10.0, -10.0, 1.0, 0.0, 0.0, 0.0, 0.0}),
              -1.0);
    // The maximum force is negative.
    EXPECT_EQ(Create("physics_joint_friction_create", {100001.0, 100002.0, 100.0, 100.0, -1.0, 1.0, 0.0}), -1.0);
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 4);
    // Force 2 and torque 3 are read back below as ids 24 and 23. The negative values set in
    // between must leave both as they were.
    const double f = Create("physics_joint_friction_create", {100001.0, 100002.0, 100.0, 100.0, 2.0, 3.0, 0.0});
    ASSERT_GT(f, 0);
    Call("physics_joint_set_value", {f, 24.0, -5.0});
    Call("physics_joint_set_value", {f, 23.0, -5.0});
    EXPECT_EQ(Get(f, 24), 2.0);
    EXPECT_EQ(Get(f, 23), 3.0);
    Steps(5);
}

// Joint a hangs on the deleted bob and goes with it, while b joins the anchor to the other bob and
// lives on until its world is freed. The registry has to drop both, or an id would lead to freed
// memory.
TEST_F(JointTest, ADestroyedInstancesJointsAndAFreedWorldsJointsAreGone)
{
    EnterJoints();
    const double a = Revolute(100001, 100002);
    const double b = Revolute(100001, 100003);
    g_RunRoom->DeleteInstance(Inst(100002));
    EXPECT_EQ(Physics_FindJoint(int(a)), nullptr);
    ASSERT_NE(Physics_FindJoint(int(b)), nullptr);
    delete World();
    // Cleared right after the delete, so that the room doesn't keep a pointer to the freed world.
    g_RunRoom->physicsWorld = nullptr;
    EXPECT_EQ(Physics_FindJoint(int(b)), nullptr);
    EXPECT_EQ(Physics_JointCount(), 0);
}

// For small swings the period is 2 pi sqrt(L / g): with 2 m and 10 m/s² about 2.81 s. The rod ends
// at the bob's centre, so the bob's own inertia plays no part.
TEST_F(JointTest, PendulumSwingsWithItsPeriod)
{
    EnterJoints(10.0f);
    // A 2 m rigid rod from the anchor to a bob 20 px below... made sideways
    // at a small angle: the bob starts 2 m away at 3 degrees from vertical.
    CInstance* bob = Inst(100002);
    const float L = 2.0f;
    const float a0 = 3.0f * 3.14159265f / 180.0f;
    // SetPosition takes metres. The bob is moved before the joint is made, so that the second
    // anchor point, given in pixels, lies on its centre.
    Physics_ObjectOf(bob)->SetPosition(10.0f + L * std::sin(a0), 10.0f + L * std::cos(a0));
    const double j = Create("physics_joint_distance_create",
                            {100001.0, 100002.0, 100.0, 100.0, double(100.0f + 10 * L * std::sin(a0)),
                             double(100.0f + 10 * L * std::cos(a0)), 0.0});
    ASSERT_GT(j, 0);
    // Count the steps between sign changes of x - 100 (two per period).
    int crossings = 0, first = -1, last = -1;
    // The offset from the vertical through the anchor, in metres; its sign tells the side.
    float prev = Physics_ObjectOf(bob)->body->GetPosition().x - 10.0f;
    for (int s = 0; s < 600; ++s) {
        Steps(1);
        const float x = Physics_ObjectOf(bob)->body->GetPosition().x - 10.0f;
        if ((x < 0) != (prev < 0)) {
            // Only the first and last crossing are kept. The swing starts at its widest point, so
            // the first comes after a quarter period, about step 42, and the rest about 84 steps
            // apart.
            if (first < 0) first = s;
            last = s;
            ++crossings;
        }
        prev = x;
    }
    // Three crossings span one full period and keep the divisor below from being zero.
    ASSERT_GE(crossings, 3);
    // Crossings are half a period apart. In 600 steps there are about 7, so 6 halves over some 506
    // steps give 2 x 506 / 6 / 60 = 2.81 s.
    const double period = 2.0 * (last - first) / double(crossings - 1) / 60.0;
    EXPECT_NEAR(period, 2 * 3.14159265 * std::sqrt(L / 10.0), 0.02 * 2 * 3.14159265 * std::sqrt(L / 10.0));
}

// The pivot is the bob's own centre and there is no gravity, so it spins in place. The limit is
// off, hence the equal limits of 0 don't hold it. At speed 1 rad/s, 60 steps of 1/60 s turn it by
// 1 rad, or 57.2958 degrees.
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

// A rope only sets a greatest distance: nothing happens while it is slack, and at 100 px below the
// anchor, y = 200, it holds. The free fall of 50 px, 5 m, takes 1 s, so the 125 steps leave time
// to settle.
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

// With equal masses side A sinks at 4 m/s² and B rises at 2. After 60 steps that is about 20 px
// down and 10 px up: lengths 100 + 2 x 70 = 240, the same as 80 + 2 x 80 at the start.
TEST_F(JointTest, PulleyOfRatioTwoMovesOneSideTwiceAsFar)
{
    EnterJoints(10.0f);
    // Both bobs hang 80 px below their ground anchors; side A carries the
    // ratio: length A + 2 x length B stays the same.
    const double j = Create("physics_joint_pulley_create", {100002.0, 100003.0, 200.0, 20.0, 300.0, 20.0, 0.0, 0.0,
                                                            0.0, 0.0, 2.0, 0.0});
    ASSERT_GT(j, 0);
    EXPECT_NEAR(Get(j, 15), 80.0, 1e-3);
    EXPECT_NEAR(Get(j, 16), 80.0, 1e-3);
    const float ya = Inst(100002)->y, yb = Inst(100003)->y;
    Steps(60);
    const float da = Inst(100002)->y - ya, db = Inst(100003)->y - yb;
    // Stops here if the bodies hardly moved, because the ratio below would then divide by almost
    // nothing.
    ASSERT_GT(std::fabs(db), 5.0f) << "the pulley turned";
    EXPECT_NEAR(da / db, -2.0, 0.04);
}

// Without the limit the bob would travel 100 px in the 120 steps. After 30 it is about 25 px
// along, still free; by the end it must rest at 200 + 50. Id 11 is the translation in pixels.
TEST_F(JointTest, PrismaticJointStopsAtItsUpperTranslation)
{
    EnterJoints();
    // Along x from the bob's place, 0 to 50 px, limit on, no motor.
    const double j = Create("physics_joint_prismatic_create", {100001.0, 100002.0, 200.0, 100.0, 1.0, 0.0, 0.0,
                                                               50.0, 1.0, 0.0, 0.0, 0.0, 0.0});
    ASSERT_GT(j, 0);
    Physics_ObjectOf(Inst(100002))->SetLinearVelocity(5.0f, 0.0f);   // 50 px a second
    Steps(30);
    EXPECT_GT(Inst(100002)->x, 220.0f);
    Steps(90);
    EXPECT_NEAR(Get(j, 11), 50.0, 0.5);
    EXPECT_NEAR(Inst(100002)->x, 250.0f, 0.5f);
    EXPECT_NEAR(Inst(100002)->y, 100.0f, 0.5f);
}

TEST_F(JointTest, WeldKeepsTheReferenceAngleUnderGravity)
{
    EnterJoints(10.0f);
    // The bob turned to image_angle 30 (body angle -30 degrees), welded with
    // ref_angle 30 at a point between it and the anchor: it hangs there
    // without turning.
    b2Body* b = Physics_ObjectOf(Inst(100002))->body;
    // Image angles and body angles turn in opposite directions, hence the minus sign.
    const float want = float(-30.0 * 3.14159265 / 180.0);
    // Must precede the weld: the bob already stands at the reference angle, so the joint has
    // nothing to correct and any later turning is an error.
    b->SetTransform(b->GetPosition(), want);
    const double j = Create("physics_joint_weld_create", {100001.0, 100002.0, 150.0, 100.0, 30.0, 0.0, 0.0, 0.0});
    ASSERT_GT(j, 0);
    // Given in degrees as an image angle, but read back in radians as a body angle.
    EXPECT_NEAR(Get(j, 8), want, 1e-5);
    for (int s = 0; s < 4; ++s) {
        Steps(30);
        EXPECT_NEAR(b->GetAngle() * 180.0 / 3.14159265, -30.0, 0.5) << s;
    }
}

// Every value id of every kind: 0 where the kind lacks the value, the
// creation's values where it has one, and every settable id reads back what
// was set while setting any other id changes nothing at all.
TEST_F(JointTest, ValueIdsByKind)
{
    // No step runs in this test, so translations, speeds and motor forces that the solver would
    // produce still read 0.
    EnterJoints();
    // Kinds in the order made below.
    enum { kRev, kPri, kDis, kPul, kGea, kWhe, kWel, kFri, kRop, kKinds };
    // The row order of kRead, kSettable and kNames follows this enum. The gear is made from the
    // revolute and prismatic joints, so those two must exist first.
    std::vector<double> joints(kKinds);
    joints[kRev] = Revolute(100001, 100002, -30, 60, 1);
    // The Revolute helper leaves the motor at zero; these two give ids 10 and 7 values that differ
    // from "does not apply".
    Call("physics_joint_set_value", {joints[kRev], 10.0, 5.0});
    Call("physics_joint_set_value", {joints[kRev], 7.0, 2.0});
    joints[kPri] = Create("physics_joint_prismatic_create",
                          {100001.0, 100003.0, 300.0, 100.0, 0.0, 1.0, -10.0, 10.0, 1.0, 7.0, 1.5, 0.0, 0.0});
    joints[kDis] = Create("physics_joint_distance_create", {100002.0, 100003.0, 200.0, 100.0, 300.0, 100.0, 0.0});
    // The ground anchors are at y 0 and 50 and both bobs at y 100, so the lengths for ids 15 and
    // 16 are 100 and 50.
    joints[kPul] = Create("physics_joint_pulley_create",
                          {100002.0, 100003.0, 200.0, 0.0, 300.0, 50.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0});
    joints[kGea] = Create("physics_joint_gear_create", {100002.0, 100003.0, joints[kRev], joints[kPri], 2.0});
    joints[kWhe] = Create("physics_joint_wheel_create",
                          {100001.0, 100002.0, 200.0, 100.0, 0.0, 1.0, 0.0, 4.0, 3.0, 2.0, 0.3, 0.0});
    joints[kWel] = Create("physics_joint_weld_create", {100001.0, 100003.0, 300.0, 100.0, 30.0, 3.0, 0.4, 0.0});
    joints[kFri] = Create("physics_joint_friction_create", {100002.0, 100003.0, 250.0, 100.0, 6.0, 8.0, 0.0});
    joints[kRop] = Create("physics_joint_rope_create",
                          {100001.0, 100002.0, 100.0, 100.0, 200.0, 100.0, 150.0, 0.0});
    for (int k = 0; k < kKinds; ++k) ASSERT_GT(joints[size_t(k)], 0.0) << k;

    // Kept apart from a plain 0 in the table, which marks a value the kind has and that happens to
    // be zero.
    constexpr double kNo = -12345;   // "does not apply": reads 0
    const double rad30 = -30.0 * 3.14159265 / 180.0;
    // What ids 7..24 read after creation (ids 0..6 apply to every kind).
    // Cells that the kind has but whose value this test does not fix are NAN.
    const double kRead[kKinds][18] = {
        // 7     8      9    10   11   12   13   14   15   16   17   18   19   20   21   22   23   24
        {2,    0,     0,   5,   kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, -30, 60,  1,   kNo, kNo, kNo},   // revolute
        {1.5,  kNo,   kNo, kNo, 0,   0,   0,   7,   kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo},   // prismatic
        {kNo,  kNo,   kNo, kNo, kNo, kNo, kNo, kNo, 100, kNo, 0,   0,   kNo, kNo, kNo, kNo, kNo, kNo},   // distance
        {kNo,  kNo,   kNo, kNo, kNo, kNo, kNo, kNo, 100, 50,  kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo},   // pulley
        {kNo,  kNo,   kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo},   // gear
        {3,    kNo,   0,   4,   0,   0,   kNo, kNo, kNo, kNo, 0.3, 2,   kNo, kNo, kNo, kNo, kNo, kNo},   // wheel
        {kNo,  rad30, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, 0.4, 3,   kNo, kNo, kNo, kNo, kNo, kNo},   // weld
        {kNo,  kNo,   kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, 8,   6},     // friction
        {kNo,  kNo,   kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, 150, kNo, kNo},   // rope
    };
    // The ids each kind takes, and the value set for each id.
    const std::vector<int> kSettable[kKinds] = {
        {7, 10, 19, 20, 21}, {7, 14}, {15, 17, 18}, {}, {}, {7, 10, 17, 18}, {17, 18}, {23, 24}, {22}};
    // The default gives each id its own number, such as 9.5 for id 7, so a value written to the
    // wrong slot shows up. Ids 19 and 20 need values that keep the lower limit below the upper one
    // at every moment: -20 under 60, then 70 over -20.
    auto setValue = [](int id) {
        switch (id) {
        case 19: return -20.0;   // below the upper limit
        case 20: return 70.0;
        case 21: return 0.0;     // the limit was on
        case 15: return 120.0;
        case 22: return 130.0;
        case 17: return 0.7;
        default: return 2.5 + id;
        }
    };
    auto readAll = [&](double j) {
        std::vector<double> v;
        for (int id = 0; id < 25; ++id) v.push_back(Get(j, id));
        return v;
    };
    const char* kNames[kKinds] = {"revolute", "prismatic", "distance", "pulley", "gear",
                                  "wheel", "weld", "friction", "rope"};
    for (int k = 0; k < kKinds; ++k) {
        const double j = joints[size_t(k)];
        // Read before the first set, since the sets below change the joint for good.
        const std::vector<double> start = readAll(j);
        for (int id = 7; id < 25; ++id) {
            // The table's first column is id 7.
            const double want = kRead[k][id - 7];
            EXPECT_NEAR(start[size_t(id)], want == kNo ? 0.0 : want, 1e-3) << kNames[k] << " id " << id;
        }
        // Anchors are where the creation put them (pixels), any kind.
        EXPECT_TRUE(start[0] != 0.0 || start[1] != 0.0) << kNames[k];
        // Set every id in turn: a settable one reads back, nothing else moves.
        for (int id = 0; id < 25; ++id) {
            // Read anew for each id, because earlier turns of the loop have already changed the
            // joint.
            const std::vector<double> before = readAll(j);
            const bool settable = std::find(kSettable[k].begin(), kSettable[k].end(), id) != kSettable[k].end();
            const double value = setValue(id);
            Call("physics_joint_set_value", {j, double(id), value});
            std::vector<double> after = readAll(j);
            if (settable) {
                EXPECT_NEAR(after[size_t(id)], value, 1e-3 * std::max(1.0, std::fabs(value)))
                    << kNames[k] << " sets id " << id;
                // Its own change is wanted, so the old value is put back and the loop below
                // compares only the others. An id that can't be set is compared too, and must not
                // have moved.
                after[size_t(id)] = before[size_t(id)];
            }
            for (int other = 0; other < 25; ++other)
                EXPECT_NEAR(after[size_t(other)], before[size_t(other)], 1e-4)
                    << kNames[k] << " set id " << id << " moved id " << other;
        }
    }
}

}  // namespace
