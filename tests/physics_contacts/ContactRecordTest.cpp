// The contact records themselves: a pair's later reports find its record in
// whatever order they come, no record of an earlier round answers for a
// pair, growth keeps what the records hold, and the world points a report
// keeps are the library's own for the contact, whichever way round the
// record names the pair.
#include "physics/PhysicsContactStack.h"
#include "physics/PhysicsWorld_Class.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <vector>

namespace {

// Fixtures enough for the pairs below, on one body of a world of their own.
struct Fixtures {
    b2World world{b2Vec2(0.0f, 0.0f)};
    std::vector<b2Fixture*> f;
    explicit Fixtures(int n)
    {
        b2BodyDef bd;
        b2Body* body = world.CreateBody(&bd);
        b2CircleShape c;
        c.m_radius = 1.0f;
        for (int i = 0; i < n; ++i) f.push_back(body->CreateFixture(&c, 0.0f));
    }
};

constexpr int kPairs = 60;

PhysicsWorldManifold Marked(int n)
{
    PhysicsWorldManifold wm{};
    wm.normal.Set(0.0f, float(n));
    wm.points[0].Set(float(n), 1.0f);
    wm.points[1].Set(float(n), 2.0f);
    return wm;
}

TEST(ContactRecords, LaterReportsFindTheirPairInAnyOrder)
{
    // Pair i is fixtures (i, i + 1); each order lists the pairs of one later
    // sub-step, and whether its reports name the fixtures the other way.
    struct Order {
        const char* name;
        int (*pair)(int k);
        bool swapped;
    };
    static const Order kOrders[] = {
        {"as pushed", [](int k) { return k; }, false},
        {"reversed", [](int k) { return kPairs - 1 - k; }, false},
        {"strided", [](int k) { return (k * 7) % kPairs; }, false},
        {"as pushed, fixtures swapped", [](int k) { return k; }, true},
    };
    for (const Order& o : kOrders) {
        Fixtures fx(kPairs + 2);
        CPhysicsContactStack s;
        bool fresh = false;
        for (int i = 0; i < kPairs; ++i) {
            PhysicsContactRecord* r = s.Take(fx.f[size_t(i)], fx.f[size_t(i) + 1], &fresh);
            ASSERT_TRUE(fresh) << o.name << " " << i;
            CPhysicsContactStack::SetFirst(r, 1, Marked(i));
        }
        for (int k = 0; k < kPairs; ++k) {
            const int i = o.pair(k);
            b2Fixture* a = fx.f[size_t(i)];
            b2Fixture* b = fx.f[size_t(i) + 1];
            PhysicsContactRecord* r = o.swapped ? s.Take(b, a, &fresh) : s.Take(a, b, &fresh);
            ASSERT_FALSE(fresh) << o.name << " " << k;
            EXPECT_EQ(r, s.At(i)) << o.name << " " << k;
            EXPECT_TRUE(s.AddReport(r, 2, Marked(100 + i)));
            // A pair met for the first time between known ones gets a new
            // record after all of them, and the next known pair is still found.
            if (k == kPairs / 2) {
                PhysicsContactRecord* n = s.Take(fx.f[0], fx.f[size_t(kPairs) + 1], &fresh);
                EXPECT_TRUE(fresh) << o.name;
                EXPECT_EQ(n, s.At(kPairs)) << o.name;
                CPhysicsContactStack::SetFirst(n, 1, Marked(kPairs));
            }
        }
        ASSERT_EQ(s.Count(), kPairs + 1) << o.name;
        for (int i = 0; i < kPairs; ++i) {
            const PhysicsContactRecord* r = s.At(i);
            EXPECT_EQ(r->manifoldCount, 2) << o.name << " " << i;
            EXPECT_EQ(r->fixtureA, fx.f[size_t(i)]) << o.name << " " << i;
            EXPECT_EQ(r->reports[0].world.points[0].x, float(i)) << o.name << " " << i;
            EXPECT_EQ(r->reports[1].pointCount, 2) << o.name << " " << i;
            EXPECT_EQ(r->reports[1].world.points[0].x, float(100 + i)) << o.name << " " << i;
        }
        // The next round starts from nothing: the records left in storage
        // answer for no pair.
        while (s.Pop()) {
        }
        EXPECT_EQ(s.Find(fx.f[0], fx.f[1]), nullptr) << o.name;
        PhysicsContactRecord* r = s.Take(fx.f[1], fx.f[2], &fresh);
        EXPECT_TRUE(fresh) << o.name;
        EXPECT_EQ(r, s.At(0)) << o.name;
        EXPECT_EQ(s.Count(), 1) << o.name;
    }
}

TEST(ContactRecords, GrowthKeepsEveryRecordAndItsReports)
{
    Fixtures fx(26);
    CPhysicsContactStack s;
    b2Manifold m{};
    for (int i = 0; i < 25; ++i) {
        m.pointCount = 1 + i % 2;
        s.Push(fx.f[size_t(i)], fx.f[size_t(i) + 1], m, Marked(i));
        EXPECT_EQ(s.Capacity(), 10 * (i / 10 + 1)) << i;
    }
    for (int i = 0; i < 25; ++i) {
        const PhysicsContactRecord* r = s.Find(fx.f[size_t(i) + 1], fx.f[size_t(i)]);
        ASSERT_EQ(r, s.At(i)) << i;
        EXPECT_EQ(r->manifoldCount, 1) << i;
        EXPECT_EQ(r->fixtureB, fx.f[size_t(i) + 1]) << i;
        EXPECT_EQ(r->reports[0].pointCount, 1 + i % 2) << i;
        EXPECT_EQ(r->reports[0].world.normal.y, float(i)) << i;
        EXPECT_EQ(r->reports[0].world.points[1].y, 2.0f) << i;
    }
}

// Two boxes of a world of ours pressed into each other: each solved report
// keeps the library's world manifold of the contact at that moment (the
// same computation from the same transforms, so the same floats).
TEST(ContactRecords, ReportsKeepTheLibrarysWorldPoints)
{
    // Whether the pair already has a record before the step (pushed by an
    // earlier report), and which way round that record names it.
    enum Before { kNone, kSameWay, kOtherWay };
    for (Before before : {kNone, kSameWay, kOtherWay}) {
        CPhysicsWorld w(0.1f, 60);
        w.world->SetGravity(b2Vec2(0.0f, 0.0f));
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(0.0f, 0.0f);
        b2Fixture* fa = w.world->CreateBody(&bd)->CreateFixture(&box, 1.0f);
        bd.position.Set(0.9f, 0.2f);
        bd.angle = 0.3f;
        b2Fixture* fb = w.world->CreateBody(&bd)->CreateFixture(&box, 1.0f);
        w.world->Step(1.0f / 60.0f, 10, 10);   // makes the contact
        ASSERT_NE(w.world->GetContactList(), nullptr);
        // Only the records of the steps below count.
        while (w.Contacts().Pop()) {
        }
        b2Contact* c = w.world->GetContactList();
        b2Manifold m{};
        if (before == kSameWay) w.Contacts().Push(c->GetFixtureA(), c->GetFixtureB(), m, Marked(0));
        if (before == kOtherWay) w.Contacts().Push(c->GetFixtureB(), c->GetFixtureA(), m, Marked(0));
        for (int step = 0; step < 3; ++step) {
            w.world->Step(1.0f / 60.0f, 10, 10);
            ASSERT_EQ(w.Contacts().Count(), 1) << before << " " << step;
            const PhysicsContactRecord* r = w.Contacts().At(0);
            const int n = (before == kNone ? 0 : 1) + step;
            ASSERT_EQ(r->manifoldCount, n + 1) << before << " " << step;
            ASSERT_TRUE(c->IsTouching());
            b2WorldManifold expect;
            c->GetWorldManifold(&expect);
            const PhysicsContactReport& got = r->reports[n];
            EXPECT_EQ(got.pointCount, c->GetManifold()->pointCount) << before << " " << step;
            EXPECT_EQ(got.world.normal.x, expect.normal.x) << before << " " << step;
            EXPECT_EQ(got.world.normal.y, expect.normal.y) << before << " " << step;
            for (int p = 0; p < got.pointCount; ++p) {
                EXPECT_EQ(got.world.points[p].x, expect.points[p].x) << before << " " << step << " " << p;
                EXPECT_EQ(got.world.points[p].y, expect.points[p].y) << before << " " << step << " " << p;
            }
        }
        const PhysicsContactRecord* r = w.Contacts().At(0);
        EXPECT_TRUE((r->fixtureA == fa && r->fixtureB == fb) || (r->fixtureA == fb && r->fixtureB == fa)) << before;
        while (w.Contacts().Pop()) {
        }
    }
}

}  // namespace
