// The final state of two whole scenes, to the last bit, against values taken
// from the runner before its physics layer was made faster: 1,000 boxes
// piling on a floor with a collision event on every box-box and box-floor
// pair, and water poured into a box. A digest of every body's (particle's)
// place and speed, with the event and contact counts; any change in what the
// layer records, dispatches or writes back would show here.
#include "ContactFixture.h"

#include "physics/PhysicsParticleSolver.h"
#include "physics/PhysicsParticles.h"

#include <cstdint>
#include <cstring>

namespace {

using physicspkg::At;
using physicspkg::Box;

// FNV-1a over the bits of the values.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    void Add(b2Vec2 v)
    {
        Add(v.x);
        Add(v.y);
    }
};

class FinalStateTest : public ContactTest {};

TEST_F(FinalStateTest, AThousandBoxesWithCollisionEventsEndAsBefore)
{
    enum { kFloor = 0, kBox };
    pkgw::ObjectInfo floor = Box("oFloor", 0.0f);
    floor.points = {{0.0f, 0.0f}, {800.0f, 0.0f}, {800.0f, 20.0f}, {0.0f, 20.0f}};
    pkgw::ObjectInfo box = Box("oBox", 1.0f);
    box.points = {{0.0f, 0.0f}, {8.0f, 0.0f}, {8.0f, 8.0f}, {0.0f, 8.0f}};
    m_game.objects = {floor, box};
    m_game.On(kBox, kEventCollision, kFloor, 0);
    m_game.On(kBox, kEventCollision, kBox, 0);
    m_game.On(kFloor, kEventCollision, kBox, 0);
    pkgw::RoomInfo r = physicspkg::Room("room0", 60, 0.1f, 0.0f, 10.0f);
    r.instances.push_back(At(kFloor, 100001, 0, 600));
    // 40 columns of 25, 10 px apart, each row shifted by 3 px.
    for (int i = 0; i < 1000; ++i) r.instances.push_back(At(kBox, 100002 + i, 100 + 10 * (i % 40) + 3 * ((i / 40) % 3), 580 - 10 * (i / 40)));
    m_game.rooms = {r};
    Enter(m_game);
    size_t events = 0;
    for (int s = 0; s < 240; ++s) {
        Steps(1);
        events += g_ProbeReads.size();
        g_ProbeReads.clear();
    }
    Digest d;
    for (int i = 0; i < 1000; ++i) {
        const b2Body* b = Body(100002 + i)->body;
        d.Add(b->GetPosition());
        d.Add(b->GetAngle());
        d.Add(b->GetLinearVelocity());
        const CInstance* inst = Inst(100002 + i);
        d.Add(inst->x);
        d.Add(inst->y);
    }
    EXPECT_EQ(events, 668770u) << "events";
    EXPECT_EQ(World()->world->GetContactCount(), 2852) << "contacts";
    EXPECT_EQ(d.h, 7769974050719923196u) << std::hex << d.h;
}

TEST_F(FinalStateTest, WaterPouredIntoABoxEndsAsBefore)
{
    pkgw::ObjectInfo wall = Box("oWall", 0.0f);
    wall.points = {{0.0f, 0.0f}, {32.0f, 0.0f}, {32.0f, 480.0f}, {0.0f, 480.0f}};
    pkgw::ObjectInfo floor = Box("oFloor", 0.0f);
    floor.points = {{0.0f, 0.0f}, {704.0f, 0.0f}, {704.0f, 32.0f}, {0.0f, 32.0f}};
    m_game.objects = {wall, floor};
    pkgw::RoomInfo r = physicspkg::Room("room0", 60, 0.03125f, 0.0f, 10.0f);
    r.instances = {At(0, 100001, -32, 0), At(0, 100002, 640, 0), At(1, 100003, -32, 480)};
    m_game.rooms = {r};
    Enter(m_game);
    Call("physics_particle_set_radius", {8});
    // A block of water 10 m by 6 m standing at the left wall, flowing out.
    Call("physics_particle_group_begin", {0, 0, 160, 280, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
    Call("physics_particle_group_box", {160, 190});
    Call("physics_particle_group_end");
    CPhysicsParticleSystem& ps = World()->particles;
    ASSERT_GT(ps.Count(), 800);
    for (int s = 0; s < 240; ++s) Steps(1);
    Digest d;
    for (int32_t i = 0; i < ps.Count(); ++i) {
        d.Add(ps.position[size_t(i)]);
        d.Add(ps.velocity[size_t(i)]);
    }
    EXPECT_EQ(ps.Count(), 837) << "count";
    EXPECT_EQ(ps.Solver().Contacts().size(), 2521u) << "contacts";
    EXPECT_EQ(ps.Solver().BodyContacts().size(), 143u) << "body contacts";
    EXPECT_EQ(d.h, 11442035650546796590u) << std::hex << d.h;
}

}  // namespace
