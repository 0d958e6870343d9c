// The particle solver in physics rooms of scale 1/32 (particle radius 16 px,
// diameter 1 m): what each particle kind does to its neighbours and what
// bodies do to particles, checked by the invariants the rules keep (walls
// stay, nothing passes into a static box, rigid groups keep their shape,
// momentum is shared with a free body, colours mix to exact bytes) and by
// two runs that give the same bytes.
#include "physics_fluid/FluidFixture.h"

#include "files/Buffer_Pool.h"
#include "physics/PhysicsParticleSolver.h"

#include <box2d/b2_distance.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using physicspkg::At;
using physicspkg::Box;

class SolverTest : public ParticleStoreTest {
protected:
    void Radius16() { Call("physics_particle_set_radius", {16}); }
    // Sub-steps of 1/60 s (room speed 60, update speed 60).
    static void SubSteps(int n) { Steps(n); }
    double KineticEnergy()
    {
        double e = 0;
        for (const b2Vec2& v : PS().velocity) e += 0.5 * (double(v.x) * v.x + double(v.y) * v.y);
        return e;
    }
    // The surface of each 1 m column from x = 0: its third highest centre
    // (a drop or two may still fly above it); +inf for a column of fewer.
    std::vector<float> ColumnSurfaces(int count)
    {
        std::vector<std::vector<float>> columns(static_cast<size_t>(count));
        for (const b2Vec2& p : PS().position) columns[size_t(std::clamp(int(p.x), 0, count - 1))].push_back(p.y);
        std::vector<float> out;
        for (std::vector<float>& c : columns) {
            std::sort(c.begin(), c.end());
            out.push_back(c.size() >= 3 ? c[2] : INFINITY);
        }
        return out;
    }
    double MinPairDistance()
    {
        double best = 1e30;
        for (int32_t i = 0; i < PS().Count(); ++i)
            for (int32_t j = i + 1; j < PS().Count(); ++j)
                best = std::min(best, double((PS().position[size_t(i)] - PS().position[size_t(j)]).Length()));
        return best;
    }
};

TEST_F(SolverTest, ColourMixingMeetsHalfWayInExactBytes)
{
    EnterEmpty();
    Radius16();
    Num("physics_particle_create", {int(kParticleColourMixing), 100, 100, 0, 0, 0x0000FF, 1.0, 0});   // red
    Num("physics_particle_create", {int(kParticleColourMixing), 110, 100, 0, 0, 0xFF0000, 1.0, 0});   // blue
    Num("physics_particle_create", {0, 400, 100, 0, 0, 0x0000FF, 1.0, 0});                            // alone
    SubSteps(1);
    // D = (128 (cb - ca)) >> 8 per channel (an arithmetic shift): red 255
    // and 0 become 127 and 128 (D = -128), blue 0 and 255 become 127 and
    // 128 (D = 127).
    EXPECT_EQ(PS().colour[0], (PhysicsParticleColour{127, 0, 127, 255}));
    EXPECT_EQ(PS().colour[1], (PhysicsParticleColour{128, 0, 128, 255}));
    SubSteps(5);
    EXPECT_EQ(PS().colour[0], (PhysicsParticleColour{127, 0, 127, 255}));
    EXPECT_EQ(PS().colour[2], (PhysicsParticleColour{255, 0, 0, 255}));
    // Only one of the two flagged: nothing mixes.
    Restart();
    EnterEmpty();
    Radius16();
    Num("physics_particle_create", {int(kParticleColourMixing), 100, 100, 0, 0, 0x0000FF, 1.0, 0});
    Num("physics_particle_create", {0, 110, 100, 0, 0, 0xFF0000, 1.0, 0});
    SubSteps(3);
    EXPECT_EQ(PS().colour[0], (PhysicsParticleColour{255, 0, 0, 255}));
}

TEST_F(SolverTest, ContactsFollowTheGridOrderWithWeightsAndNormals)
{
    EnterEmpty();
    Radius16();
    // Diameter 1 m = 32 px. Coincident particles get the normal (1, 0).
    Create(64, 64);
    Create(80, 64);    // 0.5 m from 0
    Create(64, 64);    // on 0
    Create(64, 96);    // 1 m below 0: not a contact
    Create(200, 200);
    std::vector<PhysicsParticleContact> c;
    World()->particles.Solver().FindContacts(0, PS().Count(), c);
    ASSERT_EQ(c.size(), 3u);
    // Cell (2, 2) holds 0 and 2, (2, 2) and 1 at x 2.5 m lies in cell 2 too.
    EXPECT_EQ(c[0].a, 0);
    EXPECT_EQ(c[0].b, 1);
    EXPECT_FLOAT_EQ(c[0].weight, 0.5f);
    EXPECT_EQ(c[0].normal.x, 1.0f);
    EXPECT_EQ(c[1].a, 0);
    EXPECT_EQ(c[1].b, 2);
    EXPECT_EQ(c[1].weight, 1.0f);
    EXPECT_EQ(c[1].normal.x, 1.0f);
    EXPECT_EQ(c[1].normal.y, 0.0f);
    EXPECT_EQ(c[2].a, 1);
    EXPECT_EQ(c[2].b, 2);
    EXPECT_FLOAT_EQ(c[2].normal.x, -1.0f);
}

TEST_F(SolverTest, ACrowdedClusterSpreadsUnderPressureAndWallsHold)
{
    EnterEmpty();
    Radius16();
    // Nine particles on one spot's neighbourhood: weights far above 1.
    for (int k = 0; k < 9; ++k) Create(200 + 2 * (k % 3), 200 + 2 * (k / 3));
    // A wall under a column of five water particles, in gravity.
    const double before = MinPairDistance();
    SubSteps(30);
    EXPECT_GT(MinPairDistance(), before * 4);
    for (int32_t i = 0; i < PS().Count(); ++i) EXPECT_TRUE(std::isfinite(PS().position[size_t(i)].x));

    Restart();
    EnterEmpty(10.0f);
    Radius16();
    for (int i = 0; i < 7; ++i) Create(100 + 24 * i, 400, int(kParticleWall));
    for (int j = 0; j < 2; ++j) Create(160 + 24 * j, 300);
    SubSteps(300);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(PS().position[size_t(i)].x, float(100 + 24 * i) * kScale) << i;
        EXPECT_EQ(PS().position[size_t(i)].y, 400 * kScale) << i;
    }
    // The water rests on the walls' line.
    for (int j = 7; j < 9; ++j) {
        EXPECT_LT(PS().position[size_t(j)].y, 400 * kScale) << j;
        EXPECT_GT(PS().position[size_t(j)].y, 400 * kScale - 1.5f) << j;
    }
}

TEST_F(SolverTest, AParticleFallsOnAStaticBoxAndIntoACorner)
{
    // A static floor 12,800 px wide at y 400 and a wall at x 300 above it.
    EnterRoom({StaticBox("oFloor", 12800, 32), StaticBox("oWall", 32, 300)},
              {At(0, 100001, -6400, 400), At(1, 100002, 300, 100)}, 60, kScale, 10.0f);
    Radius16();
    Create(100, 100);                 // onto the floor
    Create(260, 100, 0, 0, 600, 0);   // thrown into the corner of wall and floor
    for (int s = 0; s < 600; ++s) {
        SubSteps(1);
        // Never inside the floor or the wall (frictionless, they may slide).
        for (int32_t i = 0; i < 2; ++i) {
            const b2Vec2 p = PS().position[size_t(i)];
            ASSERT_LT(p.y, 400 * kScale + 0.01f) << s << " " << i << " x " << p.x;
            if (p.y > 100 * kScale && p.y < 400 * kScale) ASSERT_FALSE(p.x > 300 * kScale + 0.01f && p.x < 332 * kScale - 0.01f) << s << " " << i;
        }
    }
    // Both lie on the floor, within a diameter and a half of its top.
    for (int32_t i = 0; i < 2; ++i) EXPECT_GT(PS().position[size_t(i)].y, 400 * kScale - 1.5f) << i;
}

TEST_F(SolverTest, ARigidGroupKeepsItsShapeAndTurnsAtItsSpin)
{
    EnterEmpty();
    Radius16();
    Call("physics_particle_group_begin",
         {0, int(kParticleGroupRigid), 320, 320, 0, 0, 0, 45, 0xFFFFFF, 1.0, 1.0, 0});
    Call("physics_particle_group_box", {24, 24});
    ASSERT_EQ(Num("physics_particle_group_end"), 0.0);
    ASSERT_EQ(PS().Count(), 9);
    auto distances = [&] {
        std::vector<float> d;
        for (int32_t i = 0; i < 9; ++i)
            for (int32_t j = i + 1; j < 9; ++j) d.push_back((PS().position[size_t(i)] - PS().position[size_t(j)]).Length());
        return d;
    };
    const std::vector<float> start = distances();
    SubSteps(300);
    const std::vector<float> end = distances();
    for (size_t k = 0; k < start.size(); ++k) EXPECT_NEAR(end[k], start[k], 1e-4) << k;
    // 45 degrees a second for 5 s (the group angle turns without the
    // change of sign of the builtins' input).
    EXPECT_NEAR(Num("physics_particle_group_get_angle", {0}), 225.0, 2.25);
    EXPECT_NEAR(Num("physics_particle_group_get_ang_vel", {0}), 45.0, 0.45);
}

TEST_F(SolverTest, SpringsPullBackAndElasticTriadsKeepTheirShape)
{
    EnterEmpty();
    Radius16();
    // A row of three spring particles 0.75 m apart (two springs), the
    // last one pulled 0.2 m further.
    Call("physics_particle_group_begin", {int(kParticleSpring), 0, 320, 320, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
    Call("physics_particle_group_box", {24, 1});
    ASSERT_EQ(Num("physics_particle_group_end"), 0.0);
    ASSERT_EQ(PS().Count(), 3);
    ASSERT_EQ(World()->particles.Solver().Springs().size(), 2u);
    const float rest = World()->particles.Solver().Springs()[0].restLength;
    EXPECT_FLOAT_EQ(rest, 0.75f);
    PS().position[2].x += 0.2f;
    SubSteps(120);
    EXPECT_NEAR((PS().position[2] - PS().position[1]).Length(), rest, 0.05f);
    EXPECT_NEAR((PS().position[1] - PS().position[0]).Length(), rest, 0.05f);

    // An elastic square of four, sheared, comes back square.
    Restart();
    EnterEmpty();
    Radius16();
    Call("physics_particle_group_begin", {int(kParticleElastic), 0, 320, 320, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
    Call("physics_particle_group_polygon");
    for (auto [x, y] : {std::pair{-1, -1}, std::pair{25, -1}, std::pair{25, 25}, std::pair{-1, 25}})
        Call("physics_particle_group_add_point", {x, y});
    ASSERT_EQ(Num("physics_particle_group_end"), 0.0);
    ASSERT_EQ(PS().Count(), 4);
    EXPECT_EQ(World()->particles.Solver().Triads().size(), 2u);
    PS().position[2].x += 0.2f;
    PS().position[3].x += 0.2f;
    SubSteps(120);
    const float side = (PS().position[1] - PS().position[0]).Length();
    const float diag1 = (PS().position[3] - PS().position[0]).Length();
    const float diag2 = (PS().position[2] - PS().position[1]).Length();
    EXPECT_NEAR(side, 0.75f, 0.05f);
    EXPECT_NEAR(diag1, diag2, 0.05f);
}

TEST_F(SolverTest, SolidGroupsEjectEachOtherAndPowderPushesApart)
{
    EnterEmpty();
    Radius16();
    Call("physics_particle_set_damping", {0});
    ASSERT_EQ(BoxGroup(320, 320, 40, 40, 0, int(kParticleGroupSolid)), 0);
    ASSERT_EQ(BoxGroup(350, 320, 40, 40, 0, int(kParticleGroupSolid)), 1);
    const double gap0 = Num("physics_particle_group_get_centre_x", {1}) - Num("physics_particle_group_get_centre_x", {0});
    bool deep = false;
    for (float d : World()->particles.Solver().Depths()) deep |= d > 0.0f;
    EXPECT_TRUE(deep);
    SubSteps(30);
    const double gap1 = Num("physics_particle_group_get_centre_x", {1}) - Num("physics_particle_group_get_centre_x", {0});
    EXPECT_GT(gap1, gap0 + 10);

    Restart();
    EnterEmpty();
    Radius16();
    Call("physics_particle_set_damping", {0});
    Create(100, 100, int(kParticlePowder));
    Create(108, 100, int(kParticlePowder));   // w = 0.75 > 0.25
    SubSteps(1);
    EXPECT_LT(PS().velocity[0].x, 0.0f);
    EXPECT_GT(PS().velocity[1].x, 0.0f);
    // Equal and opposite: momentum kept.
    EXPECT_FLOAT_EQ(PS().velocity[0].x + PS().velocity[1].x, 0.0f);
}

TEST_F(SolverTest, ViscousCloudsCalmFasterThanWater)
{
    auto spread = [&](uint32_t flags) {
        Restart();
        EnterEmpty();
        Radius16();
        Call("physics_particle_set_damping", {0});
        Call("physics_particle_group_begin", {int(flags), 0, 320, 320, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
        Call("physics_particle_group_box", {80, 80});
        Num("physics_particle_group_end");
        // Stirred: alternate rows move left and right.
        for (int32_t i = 0; i < PS().Count(); ++i)
            PS().velocity[size_t(i)].Set((int(std::lround(PS().position[size_t(i)].y / 0.75f)) % 2) ? 2.0f : -2.0f, 0.0f);
        SubSteps(20);
        double s = 0;
        for (const b2Vec2& v : PS().velocity) s += double(v.x) * v.x + double(v.y) * v.y;
        return s;
    };
    const double water = spread(0);
    const double viscous = spread(kParticleViscous);
    EXPECT_LT(viscous, 0.5 * water);
}

TEST_F(SolverTest, MomentumIsSharedWithAFreeBody)
{
    // Zero gravity; a dynamic box at rest and a jet of particles into it.
    pkgw::ObjectInfo box = Box("oBox", 1.0f);
    box.linearDamping = 0.0f;
    box.angularDamping = 0.0f;
    box.points = {{-32.0f, -32.0f}, {32.0f, -32.0f}, {32.0f, 32.0f}, {-32.0f, 32.0f}};
    EnterRoom({box}, {At(0, 100001, 400, 320)}, 60, kScale, 0.0f);
    Radius16();
    for (int k = 0; k < 10; ++k) Create(100 + 20 * k, 320, 0, 0, 320, 0);
    b2Body* body = Body(100001)->body;
    auto momentum = [&] {
        b2Vec2 p = body->GetMass() * body->GetLinearVelocity();
        for (const b2Vec2& v : PS().velocity) p += PS().ParticleMass() * v;
        return p;
    };
    const b2Vec2 start = momentum();
    SubSteps(120);
    const b2Vec2 end = momentum();
    EXPECT_GT(body->GetLinearVelocity().x, 0.01f);
    EXPECT_NEAR(end.x, start.x, 0.01 * std::fabs(start.x));
}

TEST_F(SolverTest, ABoxOfFourHoldsADamBreakAndTwoRunsAgree)
{
    auto run = [&](std::vector<uint8_t>& bytes) {
        Restart();
        // Floor, two sides and a lid around 0..1280 x 0..640 px (40 x 20 m).
        EnterRoom({StaticBox("oH", 1344, 32), StaticBox("oV", 32, 704)},
                  {At(0, 100001, -32, 640), At(0, 100002, -32, -32), At(1, 100003, -32, -32),
                   At(1, 100004, 1280, -32)},
                  60, kScale, 10.0f);
        Call("physics_particle_set_radius", {8});
        // 2,000 particles (diameter 0.5 m): a block in the left corner.
        Call("physics_particle_group_begin", {0, 0, 260, 330, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
        Call("physics_particle_group_box", {236, 300});
        Num("physics_particle_group_end");
        const int n = PS().Count();
        EXPECT_GT(n, 1500);
        double peak = 0;
        for (int k = 0; k < 600; ++k) {
            SubSteps(1);
            peak = std::max(peak, KineticEnergy());
        }
        EXPECT_EQ(PS().Count(), n);
        for (const b2Vec2& p : PS().position) {
            EXPECT_GT(p.x, 0.0f);
            EXPECT_LT(p.x, 40.0f);
            EXPECT_GT(p.y, 0.0f);
            EXPECT_LT(p.y, 20.0f);
        }
        const int buf = int(Num("buffer_create", {16, 1, 1}));
        Num("physics_particle_get_data", {buf, 31});
        IBuffer* b = Buffer_Lookup(buf);
        bytes.assign(b->GetData(), b->GetData() + b->Size());
        // Calming down, and lying in the lower half.
        double ke = 0, mean = 0;
        for (const b2Vec2& v : PS().velocity) ke += 0.5 * (double(v.x) * v.x + double(v.y) * v.y);
        for (const b2Vec2& p : PS().position) mean += p.y;
        EXPECT_LT(ke, 0.5 * peak);
        EXPECT_GT(mean / n, 10.0);
    };
    std::vector<uint8_t> a, b;
    run(a);
    run(b);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
}

}  // namespace

namespace {

// A dam break that settles within its 600 sub-steps: 1,989 particles of
// diameter 0.5 m from a block in the left corner of a 20 x 20 m box under a
// gravity of 20 m/s^2. (In the 40 m box above, under 10 m/s^2, the first
// sloshing mode has a period of about 8 s: after 10 s it still carries 8 %
// of the peak energy and tilts the surface by metres.)
TEST_F(SolverTest, ADamBreakSettlesLevelWithoutOverlaps)
{
    EnterRoom({StaticBox("oH", 704, 32), StaticBox("oV", 32, 704)},
              {At(0, 100001, -32, 640), At(0, 100002, -32, -32), At(1, 100003, -32, -32), At(1, 100004, 640, -32)},
              60, kScale, 20.0f);
    Call("physics_particle_set_radius", {8});
    Call("physics_particle_group_begin", {0, 0, 260, 330, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
    Call("physics_particle_group_box", {236, 300});
    Num("physics_particle_group_end");
    const int n = PS().Count();
    ASSERT_GT(n, 1900);
    const float d = PS().Diameter();
    double peak = 0, energy = 0;
    for (int k = 0; k < 600; ++k) {
        SubSteps(1);
        energy = KineticEnergy();
        peak = std::max(peak, energy);
    }
    EXPECT_EQ(PS().Count(), n);
    for (const b2Vec2& p : PS().position) {
        ASSERT_GT(p.x, 0.0f);
        ASSERT_LT(p.x, 20.0f);
        ASSERT_GT(p.y, 0.0f);
        ASSERT_LT(p.y, 20.0f);
    }
    EXPECT_LT(energy, 0.05 * peak);
    EXPECT_GT(MinPairDistance(), 0.3 * d);
    // The columns' surfaces all within one diameter.
    const std::vector<float> surface = ColumnSurfaces(20);
    const float high = *std::min_element(surface.begin(), surface.end());
    const float low = *std::max_element(surface.begin(), surface.end());
    ASSERT_TRUE(std::isfinite(low));
    EXPECT_LT(low - high, d) << "surface from " << high << " to " << low;
}

}  // namespace

namespace {

// A 2 x 2 m box of density 0.5 dropped on a pool of particles of density 1
// (diameter 0.5 m) comes to rest floating: its bottom under the pool's
// surface, its top above it, well clear of the floor.
TEST_F(SolverTest, ABoxOfHalfTheDensityFloatsOnAPool)
{
    pkgw::ObjectInfo box = Box("oFloat", 0.5f);
    box.points = {{-32.0f, -32.0f}, {32.0f, -32.0f}, {32.0f, 32.0f}, {-32.0f, 32.0f}};
    EnterRoom({StaticBox("oH", 704, 32), StaticBox("oV", 32, 544), box},
              {At(0, 100001, -32, 480), At(1, 100002, -32, -32), At(1, 100003, 640, -32), At(2, 100004, 320, 260)},
              60, kScale, 10.0f);
    Call("physics_particle_set_radius", {8});
    // A pool 20 m wide and 4 m deep on the floor at 15 m.
    Call("physics_particle_group_begin", {0, 0, 320, 416, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
    Call("physics_particle_group_box", {316, 62});
    Num("physics_particle_group_end");
    b2Body* body = Body(100004)->body;
    SubSteps(600);
    // The surface: the mean of the columns' surfaces away from the box.
    const std::vector<float> columns = ColumnSurfaces(20);
    double surface = 0;
    int counted = 0;
    for (int c = 0; c < 20; ++c) {
        if (c >= 7 && c <= 12) continue;
        ASSERT_TRUE(std::isfinite(columns[size_t(c)])) << c;
        surface += columns[size_t(c)];
        ++counted;
    }
    surface /= counted;
    const b2Vec2 at = body->GetPosition();
    EXPECT_LT(at.y - 1.0f, surface) << "the box's top lies under the surface " << surface;
    EXPECT_GT(at.y + 1.0f, surface) << "the box's bottom lies over the surface " << surface;
    EXPECT_LT(at.y + 1.0f, 15.0f - 1.0f) << "the box sank to the floor";
    EXPECT_LT(std::fabs(body->GetLinearVelocity().y), 0.5f);
}

// The body contacts of a step are those a walk over every particle and
// every fixture would find, in particle order and then fixture order: a
// floor millions of particle cells wide and tall beside a small box, the
// particles tiny and spread over few rows or over many.
TEST_F(SolverTest, BodyContactsOfAFixtureFarLargerThanAParticleAreEveryParticleNearIt)
{
    struct Case {
        double radius;       // px
        int spreadY;         // px between rows of particles
    } const cases[] = {{0.01, 1}, {0.01, 40000}, {16, 7}};
    for (const Case& c : cases) {
        Restart();
        EnterRoom({StaticBox("oHuge", 3.0e6f, 3.0e6f), StaticBox("oSmall", 64, 64)},
                  {At(0, 100001, -1500000, 0), At(1, 100002, 40, -200)}, 60, kScale, 0.0f);
        Call("physics_particle_set_radius", {c.radius});
        for (int k = 0; k < 60; ++k) Create(3 * (k % 20) + 30, (k / 20) * c.spreadY - 0.004 * (k % 7) - 150.0);
        SubSteps(1);
        const CPhysicsParticleSystem& ps = PS();
        const float d = ps.Diameter();
        std::vector<std::pair<int32_t, const b2Fixture*>> expected;
        for (int32_t i = 0; i < ps.Count(); ++i)
            for (const b2Body* b = World()->world->GetBodyList(); b; b = b->GetNext())
                for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
                    b2AABB box = f->GetAABB(0);
                    const b2Vec2 p = ps.position[size_t(i)];
                    if (p.x < box.lowerBound.x - d || p.x > box.upperBound.x + d || p.y < box.lowerBound.y - d ||
                        p.y > box.upperBound.y + d)
                        continue;
                    b2DistanceOutput out;
                    b2DistanceInput in;
                    in.proxyA.Set(f->GetShape(), 0);
                    b2CircleShape dot;
                    dot.m_p = p;
                    in.proxyB.Set(&dot, 0);
                    in.transformA = b->GetTransform();
                    in.transformB.SetIdentity();
                    in.useRadii = false;
                    b2SimplexCache cache;
                    cache.count = 0;
                    b2Distance(&out, &cache, &in);
                    // Inside a polygon the signed distance is below 0; outside it is the distance less the skin.
                    if (out.distance - f->GetShape()->m_radius < d) expected.push_back({i, f});
                }
        const auto& got = PS().Solver().BodyContacts();
        ASSERT_FALSE(got.empty()) << c.radius << " " << c.spreadY;
        // Each found contact is a particle near that fixture, in particle order.
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_NE(std::find(expected.begin(), expected.end(), std::make_pair(got[k].index, (const b2Fixture*)got[k].fixture)),
                      expected.end())
                << k;
            if (k > 0) EXPECT_LE(got[k - 1].index, got[k].index) << k;
        }
        EXPECT_EQ(got.size(), expected.size()) << c.radius << " " << c.spreadY;
    }
}

}  // namespace
