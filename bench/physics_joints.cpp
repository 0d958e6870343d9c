// Joints and debug drawing beside the library and the primitives they stand on:
// - BM_ChainUpdate: a 500-link chain of revolute joints (made by
//   physics_joint_revolute_create) swinging from a static anchor, one
//   PhysicsWorldUpdate per iteration; BM_RawChain: the same chain built
//   straight on the library, b2World::Step and ClearForces. Goal: at most
//   1.10 x.
// - BM_WorldDrawDebug: physics_world_draw_debug(3) of 1,000 boxes on the
//   OpenGL device without a display; BM_TrianglesDirect: the same fans (two
//   triangles a box, the library's colour set once a box) drawn with
//   GR_Draw_Triangle. Each frame draws the world ten times, flushing after
//   each. Goal: at most 1.3 x.
// Run with --benchmark_enable_random_interleaving=true and repetitions, so
// that ours and the yardstick alternate under the same load.
#include "PhysicsBench.h"
#include "QuadTargetGL.h"

#include "core/Code_Function.h"
#include "graphics/GR_Primitives.h"
#include "physics/PhysicsDebugRender.h"

#include <benchmark/benchmark.h>

namespace {

constexpr float kScale = 0.1f;
constexpr int kLinks = 500;
constexpr float kLinkHalf = 4.0f;      // pixels along the chain
constexpr float kLinkThick = 1.0f;
constexpr float kAnchorX = 100.0f, kAnchorY = 100.0f;
constexpr int kWarmUp = 30;

float LinkX(int i) { return kAnchorX + kLinkHalf + float(i) * 2.0f * kLinkHalf; }

double CallNumber(const char* name, const std::vector<double>& args)
{
    int id = -1;
    if (!Code_Function_Find(name, &id)) return -1;
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_MakeReal(d));
    std::vector<RValue*> ptrs;
    for (RValue& v : values) ptrs.push_back(&v);
    RValue result = RValue_MakeUndefined();
    Builtin_Call(nullptr, nullptr, &result, int(ptrs.size()), id, ptrs.data());
    return result.kind == VALUE_REAL ? result.val : -1;
}

// The chain's room: the anchor (id 100001) and the links (100002 on), each
// link joined to the one before at their shared end.
CPhysicsWorld* LoadChain()
{
    physicspkg::Game g;
    g.objects = {physbench::Square("oAnchor", 0.0f, 2.0f, 2.0f),
                 physbench::Square("oLink", 1.0f, kLinkHalf, kLinkThick)};
    pkgw::RoomInfo r = physicspkg::Room("rChain", 60, kScale, 0.0f, 10.0f);
    r.width = r.height = 5000;
    r.instances.push_back(physicspkg::At(0, 100001, int(kAnchorX), int(kAnchorY)));
    for (int i = 0; i < kLinks; ++i) r.instances.push_back(physicspkg::At(1, 100002 + i, int(LinkX(i)), int(kAnchorY)));
    g.rooms = {r};
    physbench::Load(g);
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) return nullptr;
    w->updateSpeed = 60;
    for (int i = 0; i < kLinks; ++i) {
        const double x = kAnchorX + 2.0 * kLinkHalf * i;
        if (CallNumber("physics_joint_revolute_create", {100001.0 + i, 100002.0 + i, x, kAnchorY, 0, 0, 0, 0, 0, 0, 0}) < 0)
            return nullptr;
    }
    return w;
}

void BM_ChainUpdate(benchmark::State& state)
{
    CPhysicsWorld* w = LoadChain();
    if (!w || w->world->GetJointCount() != kLinks) {
        state.SkipWithError("the chain was not made");
        return;
    }
    for (int i = 0; i < kWarmUp; ++i) PhysicsWorldUpdate(w, 60, false);
    for (auto _ : state) PhysicsWorldUpdate(w, 60, false);
}
BENCHMARK(BM_ChainUpdate)->Unit(benchmark::kMillisecond);

void BM_RawChain(benchmark::State& state)
{
    std::unique_ptr<b2World> w = physbench::RawWorld(0.0f, 10.0f);
    b2Body* prev = physbench::RawStatic(*w, kScale, kAnchorX, kAnchorY, 2.0f, 2.0f);
    for (int i = 0; i < kLinks; ++i) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(LinkX(i) * kScale, kAnchorY * kScale);
        bd.linearDamping = bd.angularDamping = 0.1f;
        b2Body* link = w->CreateBody(&bd);
        const float hx = kLinkHalf * kScale, hy = kLinkThick * kScale;
        const b2Vec2 points[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
        b2PolygonShape s;
        s.Set(points, 4);
        b2FixtureDef fd;
        fd.shape = &s;
        fd.density = 1.0f;
        fd.friction = 0.2f;
        fd.restitution = 0.1f;
        fd.filter.groupIndex = -1;   // links without collision events pass through each other
        link->CreateFixture(&fd);
        b2RevoluteJointDef jd;
        jd.Initialize(prev, link, b2Vec2((kAnchorX + 2.0f * kLinkHalf * float(i)) * kScale, kAnchorY * kScale));
        w->CreateJoint(&jd);
        prev = link;
    }
    auto step = [&] {
        w->Step(1.0f / 60.0f, 10, 10);
        w->ClearForces();
    };
    for (int i = 0; i < kWarmUp; ++i) step();
    for (auto _ : state) step();
}
BENCHMARK(BM_RawChain)->Unit(benchmark::kMillisecond);

// 1,000 static boxes of 8 pixels in 40 columns of 25, drawn without a step.
constexpr int kDrawBoxes = 1000;

CPhysicsWorld* LoadBoxes()
{
    physicspkg::Game g;
    g.objects = {physbench::Square("oBox", 0.0f, 4.0f, 4.0f)};
    pkgw::RoomInfo r = physicspkg::Room("rBoxes", 60, kScale, 0.0f, 10.0f);
    r.width = int(kWidth);
    r.height = int(kHeight);
    for (int i = 0; i < kDrawBoxes; ++i)
        r.instances.push_back(physicspkg::At(0, 100001 + i, 20 + (i % 40) * 20, 20 + (i / 40) * 20));
    g.rooms = {r};
    physbench::Load(g);
    return Physics_CurrentWorld();
}

void BM_WorldDrawDebug(benchmark::State& state)
{
    CPhysicsWorld* w = LoadBoxes();
    if (!w) {
        state.SkipWithError("no physics world");
        return;
    }
    QuadTargetGL gl;
    if (!gl.Open(state)) return;
    gl.RunFrames(state, "box", [&] { w->DrawDebug(3); });
}
BENCHMARK(BM_WorldDrawDebug)->Unit(benchmark::kMillisecond);

void BM_TrianglesDirect(benchmark::State& state)
{
    CPhysicsWorld* w = LoadBoxes();
    if (!w) {
        state.SkipWithError("no physics world");
        return;
    }
    // The corners the library hands its renderer, in pixels, worked out once.
    struct Fan { b2Vec2 v[4]; };
    std::vector<Fan> fans;
    const float inv = 1.0f / kScale;
    for (b2Body* b = w->world->GetBodyList(); b; b = b->GetNext())
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            const auto* poly = static_cast<const b2PolygonShape*>(f->GetShape());
            Fan fan;
            for (int k = 0; k < 4; ++k) fan.v[k] = inv * b2Mul(b->GetTransform(), poly->m_vertices[k]);
            fans.push_back(fan);
        }
    const uint32_t colour = PhysicsDebug_Colour(b2Color(0.5f, 0.9f, 0.5f));
    QuadTargetGL gl;
    if (!gl.Open(state)) return;
    gl.RunFrames(state, "box", [&] {
        for (const Fan& f : fans) {
            GR_Draw_SetColour(colour);
            GR_Draw_Triangle(f.v[0].x, f.v[0].y, f.v[1].x, f.v[1].y, f.v[2].x, f.v[2].y, false);
            GR_Draw_Triangle(f.v[0].x, f.v[0].y, f.v[2].x, f.v[2].y, f.v[3].x, f.v[3].y, false);
        }
    });
}
BENCHMARK(BM_TrianglesDirect)->Unit(benchmark::kMillisecond);

}  // namespace
