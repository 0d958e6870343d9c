#include "physics/Function_Physics.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsWorld_Class.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"

#include <cmath>
#include <functional>

namespace {

#define PHY_ARGS RValue& result, CInstance* self, CInstance* other, int argc, RValue* a
#define PHY_UNUSED (void)result, (void)self, (void)other, (void)argc, (void)a

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";

// Arguments are read as reals; "rounded" is to the nearest integer, halves
// to even; a flag is on above 0.5.
double Num(const RValue* a, int n) { return Arg_GetReal(a, n); }
float Flt(const RValue* a, int n) { return float(Arg_GetReal(a, n)); }
int Int(const RValue* a, int n) { return Real_RoundToInt32(Arg_GetReal(a, n)); }
bool Flag(const RValue* a, int n) { return Arg_GetReal(a, n) > 0.5; }

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }
void Report(const char* text) { Error_Show_Action(text, false); }

CPhysicsWorld* World() { return Physics_CurrentWorld(); }

// The fixture definition of argument 0, reporting a missing one.
CPhysicsFixture* FixtureArg(const RValue* a)
{
    CPhysicsFixture* f = Physics_FindFixture(Int(a, 0));
    if (!f) Report(kNoFixture);
    return f;
}

// The instances a target argument names: -1 the caller, -3 every active
// instance, an id from 100000 that instance, anything else an object's
// instances; destroyed and deactivated instances are left out of the lists.
// False (with the " is not valid." report, prefixed) for a missing id.
bool ForTargets(int target, CInstance* self, const char* prefix, const std::function<void(CInstance*)>& fn)
{
    if (target == -1) {
        if (self) fn(self);
        return true;
    }
    if (target == -3) {
        if (!g_RunRoom) return true;
        for (CInstance* i = g_RunRoom->activeHead; i;) {
            CInstance* next = i->next;
            if (!i->destroyed && !i->deactivated) fn(i);
            i = next;
        }
        return true;
    }
    if (target >= kInstanceIdBase) {
        CInstance* inst = Instance_FindById(target);
        if (!inst) {
            std::string text = std::string(prefix) + "  is not valid.";
            Report(text.c_str());
            return false;
        }
        fn(inst);
        return true;
    }
    CObject* o = Object_GetByIndex(target);
    if (!o) return true;
    o->instances.ForEach([&](CInstance* i) {
        if (!i->destroyed && !i->deactivated) fn(i);
    });
    return true;
}

// ---------------------------------------------------------------------------
// World

void F_WorldCreate(PHY_ARGS)
{
    PHY_UNUSED;
    if (!g_RunRoom) {
        Report(kNoRoom);
        return;
    }
    const double scale = Num(a, 0);
    // A scale of 0, below 0 or beyond a float would turn every position into
    // infinity or NaN.
    if (!(scale > 0.0) || !std::isfinite(float(scale)) || float(scale) <= 0.0f) {
        Report("physics_world_create: the scale must be a positive number");
        return;
    }
    CPhysicsWorld* w = World();
    if (w) {
        w->scale = float(scale);
        w->updateSpeed = g_RunRoom->speed;
        return;
    }
    w = new CPhysicsWorld(float(scale), g_RunRoom->speed);
    w->madeByScript = true;
    g_RunRoom->physicsWorld = w;
}

// The current room's world, reporting no room or no world.
CPhysicsWorld* RoomWorld()
{
    if (!g_RunRoom) {
        Report(kNoRoom);
        return nullptr;
    }
    CPhysicsWorld* w = World();
    if (!w) Report(kNoWorld);
    return w;
}

void F_WorldGravity(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = RoomWorld()) w->SetGravity(Flt(a, 0), Flt(a, 1));
}

void F_WorldUpdateSpeed(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = RoomWorld()) w->updateSpeed = Int(a, 0);
}

void F_WorldUpdateIterations(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = RoomWorld()) w->iterations = Int(a, 0);
}

void F_PauseEnable(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = World();
    if (!w) {
        Report("physics_pause_enable() The current room does not have a physics world representation");
        return;
    }
    w->paused = Flag(a, 0);
}

// ---------------------------------------------------------------------------
// Fixture definitions

void F_FixtureCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, Physics_CreateFixture()->id);
}

void F_FixtureSetKinematic(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->kinematic = true;
}
void F_FixtureSetAwake(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->awake = Flag(a, 1);
}
void F_FixtureSetDensity(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->density = Flt(a, 1);
}
void F_FixtureSetRestitution(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->restitution = Flt(a, 1);
}
void F_FixtureSetFriction(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->friction = Flt(a, 1);
}
void F_FixtureSetCollisionGroup(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->filter.group = int16_t(uint16_t(uint32_t(Int(a, 1))));
}
void F_FixtureSetSensor(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->sensor = Flag(a, 1);
}
void F_FixtureSetLinearDamping(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->linearDamping = Flt(a, 1);
}
void F_FixtureSetAngularDamping(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->angularDamping = Flt(a, 1);
}

// The fixture, then the world (whose scale the shape needs).
bool FixtureAndWorld(const RValue* a, CPhysicsFixture*& f, CPhysicsWorld*& w)
{
    f = FixtureArg(a);
    if (!f) return false;
    w = World();
    if (!w) Report(kNoWorld);
    return w != nullptr;
}

void F_FixtureSetCircleShape(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (FixtureAndWorld(a, f, w)) f->SetCircleShape(Flt(a, 1) * w->scale);
}
void F_FixtureSetBoxShape(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (FixtureAndWorld(a, f, w)) f->SetBoxShape(Flt(a, 1) * w->scale, Flt(a, 2) * w->scale);
}
void F_FixtureSetEdgeShape(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (FixtureAndWorld(a, f, w))
        f->SetEdgeShape(Flt(a, 1) * w->scale, Flt(a, 2) * w->scale, Flt(a, 3) * w->scale, Flt(a, 4) * w->scale);
}
void F_FixtureSetPolygonShape(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->SetPolygonShape();
}
void F_FixtureSetChainShape(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsFixture* f = FixtureArg(a)) f->SetChainShape(Flag(a, 1));
}
void F_FixtureAddPoint(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsFixture* f;
    CPhysicsWorld* w;
    if (!FixtureAndWorld(a, f, w)) return;
    if (!f->AddPoint(Flt(a, 1) * w->scale, Flt(a, 2) * w->scale))
        Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

void Bind(RValue& result, CInstance* self, RValue* a, float ox, float oy)
{
    SetReal(result, -1.0);
    CPhysicsFixture* f = FixtureArg(a);
    if (!f) return;
    CPhysicsWorld* w = World();
    if (!w) {
        Report(kNoBindWorld);
        return;
    }
    int bound = -1;
    ForTargets(Int(a, 1), self, "", [&](CInstance* inst) { bound = w->AddFixture(f, inst, ox, oy); });
    SetReal(result, bound);
}

void F_FixtureBind(PHY_ARGS)
{
    PHY_UNUSED;
    Bind(result, self, a, 0.0f, 0.0f);
}
void F_FixtureBindExt(PHY_ARGS)
{
    PHY_UNUSED;
    Bind(result, self, a, Flt(a, 2), Flt(a, 3));
}
void F_FixtureDelete(PHY_ARGS)
{
    PHY_UNUSED;
    PhysicsFixture_Delete(Int(a, 0));
}

struct Row {
    const char* name;
    BuiltinHandler handler;
    int argc;
    bool flag;
};

// In registration order; the rows of the other physics families go in
// their places as they are built.
const Row kRows[] = {
    {"physics_world_create", F_WorldCreate, 1, true},
    {"physics_world_gravity", F_WorldGravity, 2, true},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1, true},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1, true},
    {"physics_pause_enable", F_PauseEnable, 1, true},
    {"physics_fixture_create", F_FixtureCreate, 0, true},
    {"physics_fixture_set_kinematic", F_FixtureSetKinematic, 1, true},
    {"physics_fixture_set_awake", F_FixtureSetAwake, 2, true},
    {"physics_fixture_set_density", F_FixtureSetDensity, 2, true},
    {"physics_fixture_set_restitution", F_FixtureSetRestitution, 2, true},
    {"physics_fixture_set_friction", F_FixtureSetFriction, 2, true},
    {"physics_fixture_set_collision_group", F_FixtureSetCollisionGroup, 2, true},
    {"physics_fixture_set_sensor", F_FixtureSetSensor, 2, true},
    {"physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2, true},
    {"physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2, true},
    {"physics_fixture_set_circle_shape", F_FixtureSetCircleShape, 2, true},
    {"physics_fixture_set_box_shape", F_FixtureSetBoxShape, 3, true},
    {"physics_fixture_set_edge_shape", F_FixtureSetEdgeShape, 5, true},
    {"physics_fixture_set_polygon_shape", F_FixtureSetPolygonShape, 1, true},
    {"physics_fixture_set_chain_shape", F_FixtureSetChainShape, 2, true},
    {"physics_fixture_add_point", F_FixtureAddPoint, 3, true},
    {"physics_fixture_bind", F_FixtureBind, 2, true},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4, true},
    {"physics_fixture_delete", F_FixtureDelete, 1, true},
};

}  // namespace

void InitPhysicsFunctions()
{
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, r.flag);
}
