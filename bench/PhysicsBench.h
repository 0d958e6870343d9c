// What the physics benchmarks share: a physics package made by the package
// writer loaded as the runner loads one (the wiring, the builtins, both
// loading passes, the first room entered), with the consoles silenced, and
// piles of boxes laid out the same way for our world and for a raw library
// world.
#pragma once
#include "PhysicsPackage.h"

#include "core/Console.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld_Class.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace physbench {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Loads the game and enters its first room; the bytes stay alive with the
// game's data. Each call starts from a reset run state; beforeLoad, when
// given, runs once the builtins are in and before the package is read (to
// install native handlers, which the reset takes away).
inline void Load(physicspkg::Game& game, void (*beforeLoad)() = nullptr)
{
    static QuietConsole quiet;
    static pkgw::Bytes bytes;
    static bool connected = false;
    if (connected) {
        Room_EndGame();
        Runner_ResetState();
    }
    connected = true;
    Runner_Connect();
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    InitTQLFunctions();
    Variable_BuiltIn_Init();
    if (beforeLoad) beforeLoad();
    bytes = game.Build();
    LoadGameData_FirstPass(bytes.data(), uint32_t(bytes.size()));
    LoadGameData_ProcessChunks(bytes.data(), uint32_t(bytes.size()));
    Object_LinkParents();
    ObjectLists_Build();
    Room_StartGame();
}

// A physics object whose box spans -half..half pixels around its origin.
inline pkgw::ObjectInfo Square(const char* name, float density, float halfWidth, float halfHeight)
{
    pkgw::ObjectInfo o = physicspkg::Box(name, density);
    o.points = {{-halfWidth, -halfHeight}, {halfWidth, -halfHeight}, {halfWidth, halfHeight}, {-halfWidth, halfHeight}};
    return o;
}

// A static box of the raw world, in pixels, at the given scale.
inline b2Body* RawStatic(b2World& w, float scale, float x, float y, float hw, float hh)
{
    b2BodyDef bd;
    bd.position.Set(x * scale, y * scale);
    b2PolygonShape s;
    s.SetAsBox(hw * scale, hh * scale);
    b2Body* b = w.CreateBody(&bd);
    b->CreateFixture(&s, 0.0f);
    return b;
}

// A dynamic box of the raw world made as an object's polygon is made (its
// four points through b2PolygonShape::Set), with an object's default
// material and damping.
inline b2Body* RawBox(b2World& w, float scale, float x, float y, float half, float density)
{
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(x * scale, y * scale);
    bd.linearDamping = bd.angularDamping = 0.1f;
    const float h = half * scale;
    const b2Vec2 points[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    b2PolygonShape s;
    s.Set(points, 4);
    b2Body* b = w.CreateBody(&bd);
    b2FixtureDef fd;
    fd.shape = &s;
    fd.density = density;
    fd.friction = 0.2f;
    fd.restitution = 0.1f;
    b->CreateFixture(&fd);
    return b;
}

inline std::unique_ptr<b2World> RawWorld(float gx, float gy)
{
    auto w = std::make_unique<b2World>(b2Vec2(gx, gy));
    w->SetAutoClearForces(false);
    return w;
}

}  // namespace physbench
