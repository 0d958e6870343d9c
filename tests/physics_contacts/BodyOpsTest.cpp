// Operations on instance bodies through the builtins and the phy_* variables:
// forces, impulses, velocities, mass, materials, fixture removal, overlap
// tests, their error texts, and the guard on every value.
#include "ContactFixture.h"

#include <cmath>

namespace {

using physicspkg::At;
using physicspkg::Box;

enum { kDyn = 0, kStatic, kKinematic, kPlain };

class BodyOpsTest : public ContactTest {
protected:
    void EnterBodies(float gravity = 0.0f)
    {
        pkgw::ObjectInfo dyn = Box("oDyn", 2.0f);
        dyn.points = {{-5.0f, -5.0f}, {5.0f, -5.0f}, {5.0f, 5.0f}, {-5.0f, 5.0f}};
        dyn.linearDamping = dyn.angularDamping = 0.0f;
        pkgw::ObjectInfo st = dyn;
        st.name = "oStatic";
        st.density = 0.0f;
        pkgw::ObjectInfo kin = st;
        kin.name = "oKinematic";
        kin.kinematic = true;
        pkgw::ObjectInfo plain = Box("oPlain");
        plain.physics = false;
        EnterRoom({dyn, st, kin, plain},
                  {At(kDyn, 100001, 100, 100), At(kStatic, 100002, 300, 100), At(kKinematic, 100003, 500, 100),
                   At(kPlain, 100004, 10, 10)},
                  30, 0.1f, gravity);
    }
    b2Body* B(int id) { return Body(id)->body; }
    double Var(int id, const char* name, int index = int32_t(0x80000000u))
    {
        double v = NAN;
        EXPECT_TRUE(ReadVariable(Inst(id), name, index, &v)) << name;
        return v;
    }
};

TEST_F(BodyOpsTest, ForcesAndImpulsesMoveOnlyDynamicBodies)
{
    EnterBodies();
    for (int id : {100002, 100003}) {
        Call("physics_apply_force", {0.0, 0.0, 50.0, 0.0}, Inst(id));
        Call("physics_apply_impulse", {0.0, 0.0, 50.0, 0.0}, Inst(id));
        Call("physics_apply_torque", {5.0}, Inst(id));
        Call("physics_apply_angular_impulse", {5.0}, Inst(id));
        Steps(1);
        EXPECT_EQ(B(id)->GetLinearVelocity().x, 0.0f) << id;
        EXPECT_EQ(B(id)->GetAngularVelocity(), 0.0f) << id;
    }
    // A zero force wakes a sleeping body.
    B(100001)->SetAwake(false);
    Call("physics_apply_force", {100.0, 100.0, 0.0, 0.0}, Inst(100001));
    EXPECT_TRUE(B(100001)->IsAwake());
    // An impulse J at the centre adds J/m; a local one turned by the angle.
    const float m = B(100001)->GetMass();
    Call("physics_apply_impulse", {100.0, 100.0, 3.0, 0.0}, Inst(100001));
    EXPECT_NEAR(B(100001)->GetLinearVelocity().x, 3.0f / m, 1e-5);
    B(100001)->SetLinearVelocity(b2Vec2(0, 0));
    B(100001)->SetTransform(B(100001)->GetPosition(), float(kPhysicsPi / 2));
    Call("physics_apply_local_impulse", {0.0, 0.0, 3.0, 0.0}, Inst(100001));
    EXPECT_NEAR(B(100001)->GetLinearVelocity().x, 0.0f, 1e-5);
    EXPECT_NEAR(B(100001)->GetLinearVelocity().y, 3.0f / m, 1e-5);
    // An angular impulse i adds i/I (about the centre).
    const float w0 = B(100001)->GetAngularVelocity();
    const float I = B(100001)->GetInertia() - m * b2Dot(B(100001)->GetLocalCenter(), B(100001)->GetLocalCenter());
    Call("physics_apply_angular_impulse", {0.5}, Inst(100001));
    EXPECT_NEAR(B(100001)->GetAngularVelocity() - w0, 0.5f / I, 1e-4);
}

TEST_F(BodyOpsTest, AForceLastsOneGameStep)
{
    EnterBodies();
    World()->updateSpeed = 60;
    Call("physics_apply_force", {100.0, 100.0, 1.0, 0.0}, Inst(100001));
    Steps(1);
    const float v1 = B(100001)->GetLinearVelocity().x;
    const float m = B(100001)->GetMass();
    // Both sub-steps of 1/60 s felt it.
    EXPECT_NEAR(v1, 1.0f / m * (2.0f / 60.0f), 1e-5);
    Steps(1);
    EXPECT_FLOAT_EQ(B(100001)->GetLinearVelocity().x, v1);
}

TEST_F(BodyOpsTest, VelocityTurnsAStaticBodyKinematicAndItKeepsMoving)
{
    EnterBodies();
    EXPECT_TRUE(WriteVariable(Inst(100002), "phy_linear_velocity_x", 0.0));
    EXPECT_EQ(B(100002)->GetType(), b2_staticBody);
    EXPECT_TRUE(WriteVariable(Inst(100002), "phy_linear_velocity_x", 30.0));
    EXPECT_EQ(B(100002)->GetType(), b2_kinematicBody);
    Steps(30);
    EXPECT_NEAR(Inst(100002)->x, 330.0, 1e-2);
    EXPECT_NEAR(Var(100002, "phy_speed_x"), 1.0, 1e-5);   // 30 px/s at room speed 30
}

TEST_F(BodyOpsTest, RotationVariableTurnsTheBodyAndTheImageAngle)
{
    EnterBodies();
    EXPECT_TRUE(WriteVariable(Inst(100001), "phy_rotation", 90.0));
    EXPECT_NEAR(Var(100001, "phy_rotation"), 90.0, 1e-4);
    Steps(1);
    EXPECT_NEAR(Inst(100001)->image_angle, -90.0, 1e-4);
}

TEST_F(BodyOpsTest, MaterialsByBoundIdAndRemoval)
{
    EnterBodies();
    CInstance* d = Inst(100001);
    EXPECT_NEAR(Num("physics_get_density", {0.0}, d), 2.0, 1e-6);
    EXPECT_NEAR(Num("physics_get_friction", {0.0}, d), 0.2, 1e-6);
    EXPECT_NEAR(Num("physics_get_restitution", {0.0}, d), 0.1, 1e-6);
    EXPECT_EQ(Num("physics_set_friction", {0.0, 0.7}, d), 0.0);
    EXPECT_NEAR(Num("physics_get_friction", {0.0}, d), 0.7, 1e-6);
    EXPECT_EQ(Num("physics_set_restitution", {0.0, 0.4}, d), 0.0);
    EXPECT_NEAR(Num("physics_get_restitution", {0.0}, d), 0.4, 1e-6);
    const float m = B(100001)->GetMass();
    EXPECT_EQ(Num("physics_set_density", {0.0, 4.0}, d), 0.0);
    EXPECT_NEAR(B(100001)->GetMass(), 2 * m, 1e-5);
    EXPECT_EQ(Num("physics_get_density", {7.0}, d), 0.0);
    EXPECT_EQ(Num("physics_remove_fixture", {-1.0, 0.0}, d), 1.0);
    EXPECT_EQ(Num("physics_get_density", {0.0}, d), 0.0);
    EXPECT_EQ(Num("physics_remove_fixture", {-1.0, 0.0}, d), 0.0);
    // Over instances without bodies the result stays -1.
    EXPECT_EQ(Num("physics_remove_fixture", {double(kPlain), 0.0}, d), -1.0);
}

TEST_F(BodyOpsTest, MassPropertiesReadBackThroughTheVariables)
{
    EnterBodies();
    CInstance* d = Inst(100001);
    Call("physics_mass_properties", {3.0, 10.0, 0.0, 5.0}, d);
    EXPECT_NEAR(Var(100001, "phy_mass"), 3.0, 1e-6);
    EXPECT_NEAR(Var(100001, "phy_inertia"), 5.0, 1e-5);
    EXPECT_NEAR(Var(100001, "phy_com_x"), 110.0, 1e-3);
    EXPECT_NEAR(Var(100001, "phy_com_y"), 100.0, 1e-3);
    // An inertia that leaves nothing about the centre is refused.
    const int before = PhysicsGuard_RefusalCount();
    Call("physics_mass_properties", {3.0, 10.0, 0.0, 0.02}, d);
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1);
    EXPECT_NEAR(Var(100001, "phy_mass"), 3.0, 1e-6);
    EXPECT_NEAR(Var(100001, "phy_inertia"), 5.0, 1e-5);
}

TEST_F(BodyOpsTest, OverlapTests)
{
    EnterBodies();
    CInstance* d = Inst(100001);
    const double x = Var(100001, "phy_position_x"), y = Var(100001, "phy_position_y");
    EXPECT_EQ(Num("physics_test_overlap", {x, y, Var(100001, "phy_rotation"), -1.0}, d), 1.0);
    EXPECT_EQ(Num("physics_test_overlap", {300.0, 100.0, 0.0, double(kStatic)}, d), 1.0);
    EXPECT_EQ(Num("physics_test_overlap", {200.0, 100.0, 0.0, -3.0}, d), 0.0);
    EXPECT_EQ(Num("physics_test_overlap", {500.0, 105.0, 45.0, -3.0}, d), 1.0);
    m_out.Clear();
    EXPECT_EQ(Num("physics_test_overlap", {0.0, 0.0, 0.0, 100999.0}, d), 0.0);
    EXPECT_NE(Out().find("physics_test_overlap:   is not valid."), std::string::npos) << Out();
}

TEST_F(BodyOpsTest, AChainOverlapsAtItsThirdSegment)
{
    EnterBodies();
    CInstance* plain = Inst(100004);
    const int f = int(Num("physics_fixture_create"));
    Call("physics_fixture_set_chain_shape", {f, 0.0});
    for (auto [px, py] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {200.0, 0.0}, {300.0, 0.0}})
        Call("physics_fixture_add_point", {f, px, py});
    ASSERT_EQ(Num("physics_fixture_bind", {f, -1.0}, plain), 0.0);
    // The dynamic box placed over the chain's third segment (x 200..300 of
    // the chain, which starts at the instance's place).
    EXPECT_EQ(Num("physics_test_overlap", {10.0 + 250.0, 10.0, 0.0, double(plain->id)}, Inst(100001)), 1.0);
    EXPECT_EQ(Num("physics_test_overlap", {10.0 + 250.0, 40.0, 0.0, double(plain->id)}, Inst(100001)), 0.0);
}

TEST_F(BodyOpsTest, ErrorTextsOfTheBodyBuiltins)
{
    EnterBodies();
    CInstance* plain = Inst(100004);
    struct Case {
        const char* name;
        std::initializer_list<Value> args;
        double result;          // NAN: no result set
    };
    const Case cases[] = {
        {"physics_apply_force", {0.0, 0.0, 1.0, 1.0}, NAN},
        {"physics_apply_impulse", {0.0, 0.0, 1.0, 1.0}, NAN},
        {"physics_apply_local_force", {0.0, 0.0, 1.0, 1.0}, NAN},
        {"physics_apply_local_impulse", {0.0, 0.0, 1.0, 1.0}, NAN},
        {"physics_apply_angular_impulse", {1.0}, NAN},
        {"physics_apply_torque", {1.0}, NAN},
        {"physics_mass_properties", {1.0, 0.0, 0.0, 1.0}, NAN},
        {"physics_get_friction", {0.0}, -1.0},
        {"physics_get_density", {0.0}, -1.0},
        {"physics_get_restitution", {0.0}, -1.0},
        {"physics_set_friction", {0.0, 1.0}, NAN},
        {"physics_set_density", {0.0, 1.0}, NAN},
        {"physics_set_restitution", {0.0, 1.0}, NAN},
        {"physics_test_overlap", {0.0, 0.0, 0.0, -1.0}, 0.0},
    };
    for (const Case& c : cases) {
        m_out.Clear();
        Value r = CallBuiltin(c.name, c.args, plain, plain);
        EXPECT_NE(Out().find("The instance does not have an associated physics representation"), std::string::npos)
            << c.name;
        if (std::isnan(c.result)) EXPECT_TRUE(r.IsUndefined()) << c.name;
        else EXPECT_EQ(r.v.val, c.result) << c.name;
    }
    delete World();
    g_RunRoom->physicsWorld = nullptr;
    m_out.Clear();
    Call("physics_remove_fixture", {-3.0, 0.0}, plain);
    EXPECT_NE(Out().find("Cannot bind a fixture if no physics world exists for the current room"), std::string::npos);
}

TEST_F(BodyOpsTest, TorqueNeedsOnlyTheBodyAndAngularImpulseAlsoTheWorld)
{
    EnterBodies();
    CInstance* d = Inst(100001);
    // The room's world goes; the instance keeps a body in a world of its own.
    CPhysicsWorld* own = World();
    g_RunRoom->physicsWorld = nullptr;
    m_out.Clear();
    Call("physics_apply_torque", {1.0}, d);
    EXPECT_EQ(Out().find("physics world"), std::string::npos) << Out();
    Call("physics_apply_angular_impulse", {1.0}, d);
    EXPECT_NE(Out().find("The current room does not have a physics world representation"), std::string::npos);
    g_RunRoom->physicsWorld = own;
}

TEST_F(BodyOpsTest, VariablesFailWithoutABodyOrAWorld)
{
    EnterBodies();
    CInstance* plain = Inst(100004);
    const char* rows[] = {"phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
                          "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
                          "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation",
                          "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed",
                          "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
                          "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y",
                          "phy_col_normal_x", "phy_col_normal_y"};
    double v;
    for (const char* name : rows) {
        EXPECT_GE(Variable_BuiltIn_Find(name), 0) << name;
        EXPECT_FALSE(ReadVariable(plain, name, 0, &v)) << name;
        EXPECT_FALSE(WriteVariable(plain, name, 1.0)) << name;
    }
    // The registration order: phy_rotation first, right after async_load,
    // and display_aa after the last row.
    EXPECT_EQ(Variable_BuiltIn_Find("phy_rotation"), Variable_BuiltIn_Find("async_load") + 1);
    EXPECT_EQ(Variable_BuiltIn_Find("display_aa"), Variable_BuiltIn_Find("phy_col_normal_y") + 1);
    // Those using the scale or the contacts fail without the room's world.
    CPhysicsWorld* own = World();
    g_RunRoom->physicsWorld = nullptr;
    EXPECT_FALSE(ReadVariable(Inst(100001), "phy_position_x", 0, &v));
    EXPECT_FALSE(ReadVariable(Inst(100001), "phy_speed", 0, &v));
    EXPECT_TRUE(ReadVariable(Inst(100001), "phy_mass", 0, &v));
    EXPECT_TRUE(ReadVariable(Inst(100001), "phy_rotation", 0, &v));
    g_RunRoom->physicsWorld = own;
}

TEST_F(BodyOpsTest, VariablesRoundTripAndWake)
{
    EnterBodies(10.0f);
    const int id = 100001;
    struct Case {
        const char* name;
        double value;
    };
    const Case cases[] = {
        {"phy_bullet", 1},          {"phy_fixed_rotation", 1}, {"phy_active", 1},
        {"phy_linear_damping", 0.25}, {"phy_angular_damping", 0.5}, {"phy_position_x", 120},
        {"phy_position_y", 80},     {"phy_angular_velocity", 45}, {"phy_linear_velocity_x", 15},
        {"phy_linear_velocity_y", -6}, {"phy_speed_y", 2},
    };
    for (const Case& c : cases) {
        B(id)->SetAwake(false);
        EXPECT_TRUE(WriteVariable(Inst(id), c.name, c.value)) << c.name;
        EXPECT_NEAR(Var(id, c.name), c.value, 1e-4) << c.name;
        EXPECT_TRUE(B(id)->IsAwake()) << c.name;
    }
    EXPECT_NEAR(Var(id, "phy_linear_velocity_y"), 60.0, 1e-3);   // phy_speed_y 2 at room speed 30
    EXPECT_EQ(Var(id, "phy_dynamic"), 1.0);
    EXPECT_EQ(Var(100003, "phy_kinematic"), 1.0);
    // The position before the last step.
    const double before = Var(id, "phy_position_y");
    Steps(1);
    EXPECT_NEAR(Var(id, "phy_position_yprevious"), before, 1e-4);
    EXPECT_GT(Var(id, "phy_position_y"), before);
    WriteVariable(Inst(id), "phy_active", 0.0);
    EXPECT_EQ(Var(id, "phy_active"), 0.0);
    B(id)->SetAwake(false);
    EXPECT_EQ(Var(id, "phy_sleeping"), 1.0);
}

TEST_F(BodyOpsTest, GuardedValuesAreReportedAndNotApplied)
{
    EnterBodies();
    CInstance* d = Inst(100001);
    const b2Vec2 p = B(100001)->GetPosition();
    const float mass = B(100001)->GetMass();
    const int before = PhysicsGuard_RefusalCount();
    WriteVariable(d, "phy_position_x", NAN);
    WriteVariable(d, "phy_rotation", INFINITY);
    WriteVariable(d, "phy_linear_velocity_x", NAN);
    WriteVariable(d, "phy_linear_damping", -1.0);
    WriteVariable(d, "phy_angular_damping", NAN);
    Call("physics_set_density", {0.0, -2.0}, d);
    Call("physics_apply_impulse", {1e39, 0.0, 1.0, 1.0}, d);
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 7);
    EXPECT_EQ(B(100001)->GetPosition().x, p.x);
    EXPECT_EQ(B(100001)->GetAngle(), 0.0f);
    EXPECT_EQ(B(100001)->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(B(100001)->GetLinearDamping(), 0.0f);
    EXPECT_EQ(B(100001)->GetMass(), mass);
    Steps(3);
}

}  // namespace
