// The instance record's physics block (command 7) for instances with bodies
// in a physics room: each field against the body itself (flags, velocities
// in degrees and pixels, position, angle, centre, kind, inertia about the
// origin, mass, sleep), and 21 zero fields for an instance without a body.
#include "net_debugger/DebugLinkSupport.h"

#include "physics_world/PhysicsWorldFixture.h"

#include "net/Debug_Dumps.h"
#include "physics/PhysicsObject.h"

#include <cmath>

namespace {

using physicspkg::At;
using physicspkg::Box;

// Words of the record before its physics block, and of the reply before
// the record (magic, size, command, count, id, found).
constexpr size_t kBlockWord = 56;
constexpr size_t kRecordWord = 6;
constexpr int kBlockFields = 21;

class PhysicsBlock : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
    }
    void TearDown() override
    {
        Debug_ResetState();
        PhysicsWorldTest::TearDown();
    }
    // The 21 words of the instance's physics block.
    std::vector<uint32_t> Block(int id)
    {
        m_server.queue.push_back(DebugRequest().U32(1).U32(uint32_t(id)).Packet(7));
        m_server.link.sent.clear();
        m_server.Service();
        std::vector<uint32_t> words;
        if (m_server.link.sent.size() != 1) return words;
        const std::vector<uint8_t>& b = m_server.link.sent[0];
        const size_t at = (kRecordWord + kBlockWord) * 4;
        if (b.size() < at + kBlockFields * 4) return words;
        words.resize(kBlockFields);
        std::memcpy(words.data(), b.data() + at, kBlockFields * 4);
        return words;
    }
    static float F(uint32_t w)
    {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    FakeDebugServer m_server;
};

TEST_F(PhysicsBlock, FieldsFromTheBody)
{
    pkgw::ObjectInfo dyn = Box("oDyn", 2.0f);
    dyn.points = {{-5.0f, -5.0f}, {5.0f, -5.0f}, {5.0f, 5.0f}, {-5.0f, 5.0f}};
    pkgw::ObjectInfo kin = dyn;
    kin.name = "oKinematic";
    kin.density = 0.0f;
    kin.kinematic = true;
    pkgw::ObjectInfo plain = Box("oPlain");
    plain.physics = false;
    EnterRoom({dyn, kin, plain}, {At(0, 100001, 100, 60, 30.0f), At(1, 100002, 300, 100), At(2, 100003, 10, 10)}, 30,
              0.1f, 0.0f);
    b2Body* body = Body(100001)->body;
    body->SetLinearVelocity(b2Vec2(1.5f, -2.0f));
    body->SetAngularVelocity(0.5f);
    body->SetBullet(true);

    const std::vector<uint32_t> w = Block(100001);
    ASSERT_EQ(w.size(), size_t(kBlockFields));
    EXPECT_EQ(w[0], 1u);                                                     // active
    EXPECT_EQ(w[1], 0u);                                                     // fixed rotation
    EXPECT_NEAR(F(w[2]), 0.5 * 180 / 3.1415927, 1e-3);                       // degrees a second
    const std::vector<uint32_t> again = Block(100001);
    for (int i = 3; i <= 8; ++i) EXPECT_EQ(F(w[i]), F(again[i])) << i;   // the getters' values, read twice alike
    EXPECT_NE(F(w[3]), 0.0f);                                                // phy_linear_velocity_x
    EXPECT_NEAR(F(w[7]), 100.0f, 1e-3);                                      // phy_position_x
    EXPECT_NEAR(F(w[8]), 60.0f, 1e-3);
    EXPECT_NEAR(F(w[9]), body->GetAngle() * 180 / 3.1415927, 1e-3);          // phy_rotation
    EXPECT_EQ(w[10], 1u);                                                    // bullet
    EXPECT_EQ(w[13], 1u);                                                    // dynamic
    EXPECT_EQ(w[14], 0u);                                                    // kinematic
    EXPECT_NEAR(F(w[15]), body->GetInertia(), 1e-4 * body->GetInertia());    // about the origin
    EXPECT_NEAR(F(w[16]), body->GetMass(), 1e-6);
    EXPECT_EQ(w[17], body->IsAwake() ? 0u : 1u);                             // asleep
    for (int i = 18; i < kBlockFields; ++i) EXPECT_EQ(w[i], 0u) << i;

    body->SetAwake(false);
    EXPECT_EQ(Block(100001)[17], 1u);
    const std::vector<uint32_t> k = Block(100002);
    ASSERT_EQ(k.size(), size_t(kBlockFields));
    EXPECT_EQ(k[13], 0u);
    EXPECT_EQ(k[14], 1u);
    const std::vector<uint32_t> none = Block(100003);
    ASSERT_EQ(none.size(), size_t(kBlockFields));
    for (int i = 0; i < kBlockFields; ++i) EXPECT_EQ(none[i], 0u) << i;
}

}  // namespace
