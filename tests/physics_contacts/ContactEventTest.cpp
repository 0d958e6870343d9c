// Contacts and collision events: the records of a box resting on a floor,
// what the collision variables read inside and outside the events, sensors,
// objects without events, the eight-manifold rule, and events that remove
// or rebuild fixtures of pairs still to come.
#include "ContactFixture.h"

#include "physics/PhysicsContactStack.h"

#include <cmath>

namespace {

using physicspkg::At;
using physicspkg::Box;

// These double as indices into m_game.objects, so they must keep the order in which EnterGame
// fills that list.
enum { kFloor = 0, kBox, kOther, kSensor };

// Each test enters the same four object kinds with its own instances and speeds, and the probe
// handlers note what each event reads.
class ContactEventTest : public ContactTest {
protected:
    // Floor 200 x 10 px at (0, 100); boxes 8 x 8; a static sensor 200 x 20.
    void EnterGame(int roomSpeed, int updateSpeed, std::vector<pkgw::RoomInstanceInfo> instances)
    {
        pkgw::ObjectInfo floor = Box("oFloor", 0.0f);
        floor.points = {{0.0f, 0.0f}, {200.0f, 0.0f}, {200.0f, 10.0f}, {0.0f, 10.0f}};
        pkgw::ObjectInfo box = Box("oBox", 1.0f);
        box.points = {{0.0f, 0.0f}, {8.0f, 0.0f}, {8.0f, 8.0f}, {0.0f, 8.0f}};
        pkgw::ObjectInfo other = box;
        other.name = "oOther";
        pkgw::ObjectInfo sensor = floor;
        sensor.name = "oSensor";
        sensor.sensor = true;
        sensor.points = {{0.0f, 0.0f}, {200.0f, 0.0f}, {200.0f, 20.0f}, {0.0f, 20.0f}};
        m_game.objects = {floor, box, other, sensor};
        // ProbeUnit gives handler 0, the probe, whatever the name. Both directions of a pair are
        // registered, so one contact yields two reads. kOther gets no handler at all, which the
        // pass-through test relies on.
        m_game.On(kBox, kEventCollision, kFloor, ProbeUnit("tql_Object_oBox_Collision_oFloor"));
        m_game.On(kFloor, kEventCollision, kBox, ProbeUnit("tql_Object_oFloor_Collision_oBox"));
        m_game.On(kBox, kEventCollision, kSensor, ProbeUnit("tql_Object_oBox_Collision_oSensor"));
        m_game.On(kSensor, kEventCollision, kBox, ProbeUnit("tql_Object_oSensor_Collision_oBox"));
        pkgw::RoomInfo r = physicspkg::Room("room0", roomSpeed, 0.1f, 0.0f, 10.0f);
        r.instances = std::move(instances);
        m_game.rooms = {r};
        Enter(m_game);
        // The ratio of updateSpeed to roomSpeed sets the sub-steps in one game step: 60 over 30
        // gives two, 300 over 30 gives ten.
        World()->updateSpeed = updateSpeed;
        // Has to follow Enter, since it only reaches bodies that already exist.
        KeepAwake();
    }
};

TEST_F(ContactEventTest, RestingBoxGetsOneEventEachWayWithItsPoints)
{
    // The box is 8 px high, so at y 92 its underside is at 100, the floor's top. The kOther
    // instance at x 400 is well past the floor's 200 px and touches nothing.
    EnterGame(30, 60, {At(kFloor, 100001, 0, 100), At(kBox, 100002, 50, 92), At(kOther, 100003, 400, 0)});
    Steps(30);
    for (int step = 0; step < 3; ++step) {
        g_ProbeReads.clear();
        // Outside the events: no contact.
        ProbeNow(Inst(100002), Inst(100002));
        Steps(1);
        ASSERT_EQ(g_ProbeReads.size(), 3u) << step;
        EXPECT_EQ(g_ProbeReads[0].points, 0);
        EXPECT_FALSE(g_ProbeReads[0].got[0]);
        int boxFirst = 0, floorFirst = 0;
        // Read 0 is the manual probe above. The two events may come in either order, so they are
        // told apart by self.
        for (size_t i = 1; i < 3; ++i) {
            const ProbeRead& r = g_ProbeReads[i];
            (r.self == 100002 ? boxFirst : floorFirst)++;
            EXPECT_EQ(r.other, r.self == 100002 ? 100001 : 100002);
            // Two sub-steps of two points each.
            EXPECT_EQ(r.points, 4) << step;
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(r.got[k]) << k;
                EXPECT_NEAR(r.y[k], 100.0, 0.5) << k;
                // Either sign is accepted; only a vertical unit normal is required.
                EXPECT_EQ(std::fabs(r.normalY[k]), 1.0) << k;
            }
            // Four points fill indices 0 to 3, so index 4 is the first that must fail.
            EXPECT_FALSE(r.got[4]);
        }
        EXPECT_EQ(boxFirst, 1);
        EXPECT_EQ(floorFirst, 1);
    }
}

// g_ProbeAction is a plain function pointer, so its lambdas can't capture and must share state
// through globals.
CInstance* g_Third = nullptr;
std::vector<double> g_ThirdPoints;

TEST_F(ContactEventTest, AThirdInstanceReadsNoContactInsideTheEvent)
{
    EnterGame(30, 60, {At(kFloor, 100001, 0, 100), At(kBox, 100002, 50, 92), At(kOther, 100003, 400, 0)});
    Steps(10);
    g_Third = Inst(100003);
    g_ThirdPoints.clear();
    g_ProbeAction = [](CInstance*, CInstance*) {
        // ReadVariable leaves the value alone when the name is unknown, so starting at -1 keeps
        // that case from passing as zero points.
        double p = -1, y = 0;
        ReadVariable(g_Third, "phy_collision_points", int32_t(0x80000000u), &p);
        g_ThirdPoints.push_back(p);
        g_ThirdPoints.push_back(ReadVariable(g_Third, "phy_collision_y", 0, &y) ? 1 : 0);
    };
    Steps(1);
    // The action runs in both events of the pair and pushes two values each time.
    ASSERT_EQ(g_ThirdPoints.size(), 4u);
    for (double v : g_ThirdPoints) EXPECT_EQ(v, 0.0);
}

TEST_F(ContactEventTest, SensorRaisesItsPairOncePerOverlap)
{
    EnterGame(30, 30, {At(kSensor, 100001, 0, 100), At(kBox, 100002, 50, 40)});
    Steps(90);
    // The box fell through the sensor once: one event each way.
    EXPECT_GT(Inst(100002)->y, 130.0f);
    // Nothing clears the reads during the 90 steps, so this is the total for the whole fall.
    ASSERT_EQ(g_ProbeReads.size(), 2u);
    // Sensor contacts carry no points.
    EXPECT_EQ(g_ProbeReads[0].points, 0);
    EXPECT_FALSE(g_ProbeReads[0].got[0]);
}

TEST_F(ContactEventTest, ObjectsWithoutEventsPassThroughSilently)
{
    EnterGame(30, 30, {At(kFloor, 100001, 0, 100), At(kOther, 100002, 50, 60)});
    Steps(60);
    // The floor spans y 100 to 110, so a box origin beyond 120 has passed right through it.
    EXPECT_GT(Inst(100002)->y, 120.0f);
    EXPECT_TRUE(g_ProbeReads.empty());
}

TEST_F(ContactEventTest, TenSubStepsKeepEightManifoldsAndWarnTwice)
{
    EnterGame(30, 300, {At(kFloor, 100001, 0, 100), At(kBox, 100002, 50, 92)});
    Steps(10);
    // Drops warnings logged while settling, leaving only those of the single step below.
    m_debug.Clear();
    g_ProbeReads.clear();
    Steps(1);
    const std::string debug = Debug();
    size_t n = 0;
    // The increment moves past the start of the last match, so the next search can't find it
    // again.
    for (size_t at = 0; (at = debug.find("WARNING: Too many manifolds in collision\n", at)) != std::string::npos; ++at)
        ++n;
    // Ten sub-steps against eight kept manifolds leave two over, one warning for each.
    EXPECT_EQ(n, 2u) << debug;
    ASSERT_EQ(g_ProbeReads.size(), 2u);
    // Eight manifolds of two points each.
    EXPECT_EQ(g_ProbeReads[0].points, 16);
}

TEST_F(ContactEventTest, ChangingTheOtherInstancesObjectEndsThePair)
{
    EnterGame(30, 60, {At(kFloor, 100001, 0, 100), At(kBox, 100002, 50, 92)});
    Steps(10);
    g_ProbeReads.clear();
    g_ProbeAction = [](CInstance* self, CInstance* other) {
        // Cleared first because ProbeNow calls the action again and would otherwise recurse
        // without end.
        g_ProbeAction = nullptr;
        other->ChangeObject(kOther);   // the other's body is rebuilt at once
        ProbeNow(self, other);         // later reads in the same event
    };
    Steps(1);
    // The event's own read and the nested one; the pair's event in the other direction no longer
    // runs.
    ASSERT_EQ(g_ProbeReads.size(), 2u);
    EXPECT_EQ(g_ProbeReads[1].points, 0);
    EXPECT_FALSE(g_ProbeReads[1].got[0]);
    // No checks follow: the further steps just have to run with the rebuilt body.
    UpdateActiveLists();
    Steps(3);
}

TEST_F(ContactEventTest, RemovingAFixtureDropsEveryRecordThatHeldIt)
{
    EnterGame(30, 60, {At(kFloor, 100001, 0, 100), At(kBox, 100002, 50, 92), At(kBox, 100003, 100, 92),
                       At(kBox, 100004, 150, 92)});
    Steps(10);
    // Confirms the premise that all three boxes touch the floor, so other records hold its fixture
    // when it goes.
    ASSERT_GE(World()->world->GetContactCount(), 3);
    g_ProbeReads.clear();
    g_ProbeAction = [](CInstance* self, CInstance*) {
        g_ProbeAction = nullptr;
        // Whichever runs first removes the floor's fixture.
        EXPECT_EQ(CallBuiltinNumber("physics_remove_fixture", {100001.0, 0.0}, self, self), 1.0);
        ProbeNow(self, self);
    };
    Steps(1);
    // The first event, the read after the removal, and nothing from the
    // other records that held the floor's fixture.
    ASSERT_EQ(g_ProbeReads.size(), 2u);
    EXPECT_EQ(g_ProbeReads[1].points, 0);
    EXPECT_FALSE(g_ProbeReads[1].got[0]);
    Steps(10);
    EXPECT_GT(Inst(100002)->y, 94.0f);   // no floor any more
}

TEST(ContactStack, GrowsByTenAndPopsLastFirst)
{
    CPhysicsContactStack s;
    EXPECT_EQ(s.Capacity(), 10);
    b2World w(b2Vec2(0, 0));
    b2BodyDef bd;
    b2Body* body = w.CreateBody(&bd);
    b2CircleShape c;
    c.m_radius = 1;
    std::vector<b2Fixture*> f;
    // Twelve fixtures make eleven neighbouring pairs, one more than the first capacity of ten.
    for (int i = 0; i < 12; ++i) f.push_back(body->CreateFixture(&c, 0.0f));
    b2Manifold m{};
    PhysicsWorldManifold wm{};
    for (int i = 0; i < 11; ++i) s.Push(f[size_t(i)], f[size_t(i) + 1], m, wm);
    EXPECT_EQ(s.Capacity(), 20);
    // The pair was pushed as (f[3], f[4]), so Find must match either order.
    EXPECT_EQ(s.Find(f[4], f[3]), s.At(3));
    // f[4] is fixtureB of record 3 and fixtureA of record 4, so both are affected.
    s.Forget(f[4]);
    EXPECT_EQ(s.Find(f[4], f[3]), nullptr);
    EXPECT_EQ(s.At(4)->fixtureA, nullptr);
    EXPECT_EQ(s.Pop()->fixtureA, f[10]);
    // Forgotten records keep their slots and still pop: eleven pushed less the one popped above
    // leaves ten.
    int left = 0;
    while (s.Pop()) ++left;
    EXPECT_EQ(left, 10);
    EXPECT_EQ(s.Capacity(), 20);
}

}  // namespace
