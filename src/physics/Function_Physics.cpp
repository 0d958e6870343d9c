/*
 * Lets scripts drive Box2D physics through worlds, fixture definitions, instance bodies and
 * joints. A handler looks up what it acts on, and where something needed is missing it usually
 * reports that and returns. Positions and shape sizes from scripts are multiplied by the world's
 * scale on the way in, so a world has to exist before sized shapes, binding or joints. The usual
 * order is to create a world, define a fixture and its shape, bind it to instances, and then apply
 * forces or join the bodies. Joint builders check their numbers before they reach the library, and
 * a table at the end registers everything.
 */
#include "physics/Function_Physics.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "physics/Function_PhysicsParticles.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsGuard.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld_Class.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Unlike the particle handlers, these name both instances: body builtins act on self, and joint
// builtins can also name other.
#define PHY_ARGS RValue& result, CInstance* self, CInstance* other, int argc, RValue* a
// One comma expression, so it stays a single statement. It only silences warnings, and the
// parameters can still be used after it.
#define PHY_UNUSED (void)result, (void)self, (void)other, (void)argc, (void)a

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";

// Arguments are read as reals; "rounded" is to the nearest integer, halves
// to even; a flag is on above 0.5.
double Num(const RValue* a, int n) { return Arg_GetReal(a, n); }
float Flt(const RValue* a, int n) { return float(Arg_GetReal(a, n)); }
// 2.5 gives 2 and 3.5 gives 4, so fractional ids land on the nearest even one at a half.
int Int(const RValue* a, int n) { return Real_RoundToInt32(Arg_GetReal(a, n)); }
// Exactly 0.5 is off here, whereas the particle builtins treat 0.5 as on.
bool Flag(const RValue* a, int n) { return Arg_GetReal(a, n) > 0.5; }

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }
// Handlers return by themselves after this call and do not count on it to stop them.
void Report(const char* text) { Error_Show_Action(text, false); }

// Null when the room has no world, and nothing is reported here, so each caller picks its own
// message.
CPhysicsWorld* World() { return Physics_CurrentWorld(); }

// The fixture definition of argument 0, reporting a missing one.
CPhysicsFixture* FixtureArg(const RValue* a)
{
    // Argument 0 is rounded before the lookup, so 3.2 finds fixture 3. Callers must test the
    // result for null.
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
    // Without a caller there is nothing to visit, but that still counts as success.
    if (target == -1) {
        if (self) fn(self);
        return true;
    }
    if (target == -3) {
        if (!g_RunRoom) return true;
        for (CInstance* i = g_RunRoom->activeHead; i;) {
            // The next link is read before fn runs, so fn may unlink or destroy the instance it is
            // given.
            CInstance* next = i->next;
            if (!i->destroyed && !i->deactivated) fn(i);
            i = next;
        }
        return true;
    }
    // An instance named by its id is passed on without the destroyed and deactivated tests used
    // for the lists.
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
    // Other negative numbers, such as -4, also end up in this lookup. An unknown object returns
    // true without calling fn, so callers need a default result of their own.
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
        // NaN ends here because it fails the > test. So do 1e-50, which is positive as a double
        // but 0 as a float, and 1e39, which becomes infinity as a float.
        Report("physics_world_create: the scale must be a positive number");
        return;
    }
    CPhysicsWorld* w = World();
    // A second call does not make a second world. It changes the scale and speed of the one in
    // place, and nothing here rescales the bodies already in it.
    if (w) {
        w->scale = float(scale);
        w->updateSpeed = g_RunRoom->speed;
        return;
    }
    w = new CPhysicsWorld(float(scale), g_RunRoom->speed);
    // Marks a world that a script made; a world that was already there when this builtin ran is
    // not marked.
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
    // Gravity goes through unscaled, unlike positions and shape sizes.
    if (CPhysicsWorld* w = RoomWorld()) w->SetGravity(Flt(a, 0), Flt(a, 1));
}

void F_WorldUpdateSpeed(PHY_ARGS)
{
    PHY_UNUSED;
    // Replaces the room speed that F_WorldCreate stored. Calling F_WorldCreate again puts the room
    // speed back.
    if (CPhysicsWorld* w = RoomWorld()) w->updateSpeed = Int(a, 0);
}

void F_WorldUpdateIterations(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = RoomWorld();
    if (!w) return;
    // Held on the real, so a count beyond the integers is many, not a wrap.
    const double n = Num(a, 0);
    // The cap itself is allowed; only counts above it are lowered. A script's 1e12 is compared as
    // a double and ends at kPhysicsMaxIterations.
    if (n > double(kPhysicsMaxIterations)) {
        g_DebugConsole->Output("physics_world_update_iterations: %.0f iterations lowered to %d\n", n,
                               int(kPhysicsMaxIterations));
        w->iterations = kPhysicsMaxIterations;
        return;
    }
    w->iterations = Int(a, 0);
}

void F_WorldDrawDebug(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = World();
    if (!w) {
        Report(kNoWorld);
        return;
    }
    w->DrawDebug(Real_ToInt32(Num(a, 0)));
}

void F_PauseEnable(PHY_ARGS)
{
    PHY_UNUSED;
    // The missing-world text carries the builtin's name, so the test is made here instead of
    // through RoomWorld.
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
    // The id is what scripts pass back as argument 0 of the other fixture builtins, where
    // FixtureArg turns it into the definition again.
    SetReal(result, Physics_CreateFixture()->id);
}

void F_FixtureSetKinematic(PHY_ARGS)
{
    PHY_UNUSED;
    // Takes no value, and no builtin here turns it off again; a script that wants a fixture
    // without it creates another definition.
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
    // Changes the definition. To change a fixture that is already on an instance's body, scripts
    // use F_SetDensity, and likewise for friction and restitution.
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
    // Keeps the low 16 bits, since the library's group index is a signed 16-bit number: 65535
    // becomes -1 and 40000 becomes -25536. In Box2D, fixtures sharing a positive group always
    // collide and those sharing a negative group never do.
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
    // Returns before w is set, so callers may use the two pointers only after a true result.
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
    // The size is converted with the scale of this moment: a radius of 32 at scale 0.1 is passed
    // on as 3.2. A later change of scale does not reach the number already stored.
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
    // Needs no world because it involves no lengths. The corners follow through F_FixtureAddPoint,
    // which does need one.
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
    // Each point is scaled as it is added, so keep the world's scale unchanged until the shape is
    // complete. A refused point is reported, but the definition stays in use.
    if (!f->AddPoint(Flt(a, 1) * w->scale, Flt(a, 2) * w->scale))
        Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// Shared by both bind builtins. It attaches the definition to every instance the target names, and
// the offsets are handed to AddFixture as they are.
void Bind(RValue& result, CInstance* self, RValue* a, float ox, float oy)
{
    // Set first, so that a missing fixture or world answers -1.
    SetReal(result, -1.0);
    CPhysicsFixture* f = FixtureArg(a);
    if (!f) return;
    CPhysicsWorld* w = World();
    if (!w) {
        Report(kNoBindWorld);
        return;
    }
    int bound = -1;
    // Each instance overwrites bound, so with several targets the script gets only the value for
    // the last one. If no instance is visited it stays -1.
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
    // The offsets are not multiplied by the scale here, unlike the sizes given to the shape
    // builtins.
    Bind(result, self, a, Flt(a, 2), Flt(a, 3));
}
void F_FixtureDelete(PHY_ARGS)
{
    PHY_UNUSED;
    // Does not go through FixtureArg, so this handler reports nothing itself for an unknown id.
    PhysicsFixture_Delete(Int(a, 0));
}

// ---------------------------------------------------------------------------
// Instance bodies

constexpr const char* kNoBody = "The instance does not have an associated physics representation";

// The caller's body, reporting a missing one; then the world where the
// builtin needs its scale.
CPhysicsObject* BodyArg(CInstance* self)
{
    CPhysicsObject* o = Physics_ObjectOf(self);
    // A physics object can be without a body, so both are tested before anything is applied.
    if (!o || !o->body) {
        Report(kNoBody);
        return nullptr;
    }
    return o;
}
bool BodyAndWorld(CInstance* self, CPhysicsObject*& o, CPhysicsWorld*& w)
{
    o = BodyArg(self);
    // Returns with w unset when the body is missing. The body is checked first, so its message
    // wins when both are absent.
    if (!o) return false;
    w = World();
    if (!w) Report(kNoWorld);
    return w != nullptr;
}

void F_ApplyForce(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    // Only the point of application is scaled; the force goes through as given. At scale 0.1 the
    // point (100, 50) becomes (10, 5).
    if (BodyAndWorld(self, o, w)) o->ApplyForce(Flt(a, 0) * w->scale, Flt(a, 1) * w->scale, Flt(a, 2), Flt(a, 3));
}
void F_ApplyImpulse(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, o, w)) o->ApplyImpulse(Flt(a, 0) * w->scale, Flt(a, 1) * w->scale, Flt(a, 2), Flt(a, 3));
}
void F_ApplyAngularImpulse(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    // There is no length to scale here, so the world is needed only for its error report.
    // F_ApplyTorque asks for the body alone.
    if (BodyAndWorld(self, o, w)) o->ApplyAngularImpulse(Flt(a, 0));
}
void F_ApplyLocalForce(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, o, w))
        o->ApplyLocalForce(Flt(a, 0) * w->scale, Flt(a, 1) * w->scale, Flt(a, 2), Flt(a, 3));
}
void F_ApplyLocalImpulse(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, o, w))
        o->ApplyLocalImpulse(Flt(a, 0) * w->scale, Flt(a, 1) * w->scale, Flt(a, 2), Flt(a, 3));
}
void F_ApplyTorque(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsObject* o = BodyArg(self)) o->ApplyTorque(Flt(a, 0));
}
void F_MassProperties(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    // Arguments 1 and 2 form a position and take the scale. The first and last values are passed
    // on unscaled.
    if (BodyAndWorld(self, o, w)) o->SetMassData(Flt(a, 0), Flt(a, 1) * w->scale, Flt(a, 2) * w->scale, Flt(a, 3));
}

void F_DrawDebug(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = World();
    if (!w) {
        Report(kNoWorld);
        return;
    }
    CPhysicsObject* o = Physics_ObjectOf(self);
    // The inverse scale takes the body's units back to room units: 0.1 gives 10. An instance
    // without a body draws nothing and is not reported, unlike in the force builtins.
    if (o && o->body) CPhysicsObject_DebugDraw(*o, float(1.0 / double(w->scale)));
}

void F_TestOverlap(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, 0.0);
    if (!BodyArg(self)) return;
    int target = Int(a, 3);
    // The caller's own id stands in for -1, so ForTargets finds it through its id lookup.
    if (target == -1 && self) target = self->id;
    CPhysicsWorld* w = World();
    if (!w) {
        Report(kNoWorld);
        return;
    }
    const float x = Flt(a, 0) * w->scale, y = Flt(a, 1) * w->scale;
    // Converted from degrees in double and narrowed last: 90 becomes about 1.5708.
    const float angle = float(Num(a, 2) * kPhysicsPi / 180.0);
    bool hit = false;
    ForTargets(target, self, "physics_test_overlap: ", [&](CInstance* other) {
        // ForTargets cannot be stopped early, so after the first hit the remaining instances are
        // still visited but no longer tested.
        if (!hit && w->TestOverlap(self, other, x, y, angle)) hit = true;
    });
    SetReal(result, hit ? 1.0 : 0.0);
}

void F_RemoveFixture(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    if (!g_RunRoom || !World()) {
        Report(kNoBindWorld);
        return;
    }
    const int id = Int(a, 1);
    double r = -1.0;
    ForTargets(Int(a, 0), self, "", [&](CInstance* inst) {
        CPhysicsObject* o = Physics_ObjectOf(inst);
        // Instances without a body leave r alone, so -1 means no body was found. Otherwise the
        // last instance with a body decides between 1 for removed and 0 for not removed.
        if (o && o->body) r = o->RemoveFixture(id) ? 1.0 : 0.0;
    });
    SetReal(result, r);
}

void F_GetFriction(PHY_ARGS)
{
    PHY_UNUSED;
    // Stands when the body is missing, so a script can tell that from a usual reading. The density
    // and restitution getters do the same.
    SetReal(result, -1.0);
    if (CPhysicsObject* o = BodyArg(self)) SetReal(result, o->GetFriction(Int(a, 0)));
}
void F_GetDensity(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    if (CPhysicsObject* o = BodyArg(self)) SetReal(result, o->GetDensity(Int(a, 0)));
}
void F_GetRestitution(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    if (CPhysicsObject* o = BodyArg(self)) SetReal(result, o->GetRestitution(Int(a, 0)));
}
void F_SetFriction(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsObject* o = BodyArg(self)) {
        o->SetFriction(Int(a, 0), Flt(a, 1));
        // Written only after the value was set; without a body the result is left as it came in.
        // The other two setters follow the same pattern.
        SetReal(result, 0.0);
    }
}
void F_SetDensity(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsObject* o = BodyArg(self)) {
        o->SetDensity(Int(a, 0), Flt(a, 1));
        SetReal(result, 0.0);
    }
}
void F_SetRestitution(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsObject* o = BodyArg(self)) {
        o->SetRestitution(Int(a, 0), Flt(a, 1));
        SetReal(result, 0.0);
    }
}

// ---------------------------------------------------------------------------
// Joints

constexpr const char* kNoJoint = "A joint does not exist";

// A joint's instance argument: -1 the caller, -2 the other instance, below
// 100000 the first instance of that object, else an instance id.
CInstance* JointInstance(double arg, CInstance* self, CInstance* other)
{
    // Returns null for anything it cannot find and leaves the report to JointBodies.
    const int n = Real_RoundToInt32(arg);
    if (n == -1) return self;
    if (n == -2) return other;
    // -3 has no special meaning here, unlike in ForTargets: it goes to the object lookup. An
    // object stands for its first instance only, since a joint needs exactly one body on each
    // side.
    if (n < kInstanceIdBase) {
        CObject* o = Object_GetByIndex(n);
        return o ? o->instances.First() : nullptr;
    }
    return Instance_FindById(n);
}

// Both instances' bodies and the world, with the builtin's own missing-body
// text; false after the report.
bool JointBodies(const char* missingBody, CInstance* self, CInstance* other, RValue* a, CPhysicsObject*& pa,
                 CPhysicsObject*& pb, CPhysicsWorld*& w)
{
    CInstance* ia = nullptr;
    CInstance* ib = nullptr;
    // Arguments 0 and 1 name the two sides in every joint builtin, so the builders read their own
    // arguments from index 2 on.
    for (int i = 0; i < 2; ++i) {
        CInstance* inst = JointInstance(Num(a, i), self, other);
        if (!inst) {
            char text[256];
            std::snprintf(text, sizeof text, "Unable to find instance: %d", Int(a, i));
            Report(text);
            return false;
        }
        (i == 0 ? ia : ib) = inst;
    }
    pa = Physics_ObjectOf(ia);
    pb = Physics_ObjectOf(ib);
    w = World();
    if (!pa || !pa->body || !pb || !pb->body) {
        // When the world is missing as well, that is reported instead of the builtin's own text.
        Report(w ? missingBody : kNoWorld);
        return false;
    }
    if (!w) {
        Report(kNoWorld);
        return false;
    }
    // The library does not wake bodies when a joint is made, so a sleeping pair would ignore the
    // new joint until something disturbed it. This runs before the builder checks its numbers, so
    // a refused joint still leaves both awake.
    pa->body->SetAwake(true);
    pb->body->SetAwake(true);
    return true;
}

// Reads arguments n and n + 1 as x and y. A scale of 1 passes them through unchanged, which the
// pulley uses for its local anchors.
b2Vec2 Point(RValue* a, int n, float scale) { return b2Vec2(Flt(a, n) * scale, Flt(a, n + 1) * scale); }
// Refuses infinity and NaN before they reach the library. Builders with a single anchor pass it
// twice, and those with an axis pass that as the second point.
bool PointsOk(const b2Vec2& p, const b2Vec2& q)
{
    return PhysicsGuard_Finite("anchor.IsValid()", p.x, p.y, q.x, q.y);
}
float Radians(RValue* a, int n) { return float(Num(a, n) * kPhysicsPi / 180.0); }

// A joint that could not be registered gives -1, the same answer as the early returns of the
// builders.
void Registered(RValue& result, CPhysicsJoint* j) { SetReal(result, j ? j->id : -1); }

void F_JointDistanceCreate(PHY_ARGS)
{
    PHY_UNUSED;
    // Every joint builder starts with this, so any refusal further down leaves the script with -1
    // instead of an id.
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_distance_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 p = Point(a, 2, w->scale), q = Point(a, 4, w->scale);
    if (!PointsOk(p, q)) return;
    b2DistanceJointDef d;
    // Works out the local anchors and takes the present distance between the points as the rest
    // length: (0, 0) and (100, 0) at scale 0.1 give 10.
    d.Initialize(pa->body, pb->body, p, q);
    d.collideConnected = Flag(a, 6);
    Registered(result, Physics_RegisterJoint(w, d, kJointDistance));
}

void F_JointRopeCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_rope_distance_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 p = Point(a, 2, w->scale), q = Point(a, 4, w->scale);
    const float max = Flt(a, 6) * w->scale;
    // The length is tested here because the comparison below would let NaN through as the maximum.
    if (!PointsOk(p, q) || !PhysicsGuard_Finite("b2IsValid(maxLength)", max)) return;
    // 2.4.1 has no rope class: a distance joint free between the library's
    // minimum and the rope's length, without a spring.
    b2DistanceJointDef d;
    d.bodyA = pa->body;
    d.bodyB = pb->body;
    // The anchors are converted by hand because Initialize would also fix both length limits at
    // the present distance, making a rigid rod.
    d.localAnchorA = pa->body->GetLocalPoint(p);
    d.localAnchorB = pb->body->GetLocalPoint(q);
    // Keeps the maximum from falling below the minimum: a zero or negative rope length is raised
    // to the library's slop.
    d.maxLength = max < b2_linearSlop ? b2_linearSlop : max;
    d.minLength = b2_linearSlop;
    d.length = d.maxLength;
    d.stiffness = 0.0f;
    d.damping = 0.0f;
    d.collideConnected = Flag(a, 7);
    Registered(result, Physics_RegisterJoint(w, d, kJointRope));
}

void F_JointRevoluteCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_revolute_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 p = Point(a, 2, w->scale);
    if (!PointsOk(p, p)) return;
    b2RevoluteJointDef d;
    // Also records the present angle between the bodies as the reference, so the limits below
    // count from the pose at creation. Limits of -45 and 45 allow 45 degrees either way from
    // there.
    d.Initialize(pa->body, pb->body, p);
    d.lowerAngle = Radians(a, 4);
    d.upperAngle = Radians(a, 5);
    d.enableLimit = Flag(a, 6);
    d.maxMotorTorque = Flt(a, 7);
    // Passed on in the library's radians per second, while the two limits above are given in
    // degrees.
    d.motorSpeed = Flt(a, 8);
    d.enableMotor = Flag(a, 9);
    d.collideConnected = Flag(a, 10);
    Registered(result, Physics_RegisterJoint(w, d, kJointRevolute));
}

void F_JointPrismaticCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_prismatic_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 p = Point(a, 2, w->scale);
    // A direction, not a position, so it takes no scale.
    const b2Vec2 axis(Flt(a, 4), Flt(a, 5));
    if (!PointsOk(p, axis)) return;
    b2PrismaticJointDef d;
    d.Initialize(pa->body, pb->body, p, axis);
    d.lowerTranslation = Flt(a, 6) * w->scale;
    d.upperTranslation = Flt(a, 7) * w->scale;
    // Written as a negation so that NaN is refused too. Equal limits pass, and the test applies
    // even when the limit flag is off.
    if (!(d.lowerTranslation <= d.upperTranslation)) {
        PhysicsGuard_Refuse("m_lowerTranslation <= m_upperTranslation");
        return;
    }
    d.enableLimit = Flag(a, 8);
    d.maxMotorForce = Flt(a, 9);
    d.motorSpeed = Flt(a, 10);
    d.enableMotor = Flag(a, 11);
    d.collideConnected = Flag(a, 12);
    Registered(result, Physics_RegisterJoint(w, d, kJointPrismatic));
}

void F_JointPulleyCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_pulley_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 ga = Point(a, 2, w->scale), gb = Point(a, 4, w->scale);
    // The body anchors are local points in metres, not scaled.
    const b2Vec2 la = Point(a, 6, 1.0f), lb = Point(a, 8, 1.0f);
    const float ratio = Flt(a, 10);
    if (!PointsOk(ga, gb) || !PointsOk(la, lb)) return;
    // NaN fails the first test, but infinity passes it, so finiteness is checked as well.
    if (!(ratio > b2_epsilon) || !std::isfinite(ratio)) {
        PhysicsGuard_Refuse("ratio > b2_epsilon");
        return;
    }
    b2PulleyJointDef d;
    // Initialize expects world points, so the local body anchors are converted first. It then
    // takes each rope length from the present distance between a body anchor and its ground
    // anchor.
    d.Initialize(pa->body, pb->body, ga, gb, pa->body->GetWorldPoint(la), pb->body->GetWorldPoint(lb), ratio);
    d.collideConnected = Flag(a, 11);
    Registered(result, Physics_RegisterJoint(w, d, kJointPulley));
}

void F_JointWheelCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_wheel_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 p = Point(a, 2, w->scale);
    const b2Vec2 axis(Flt(a, 4), Flt(a, 5));
    if (!PointsOk(p, axis)) return;
    b2WheelJointDef d;
    d.Initialize(pa->body, pb->body, p, axis);
    d.enableMotor = Flag(a, 6);
    d.maxMotorTorque = Flt(a, 7);
    d.motorSpeed = Flt(a, 8);
    d.collideConnected = Flag(a, 11);
    // Arguments 9 and 10 are not put in the definition; they are handed on together with the
    // joint's kind.
    Registered(result, Physics_RegisterJoint(w, d, kJointWheel, Flt(a, 9), Flt(a, 10)));
}

void F_JointGearCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_gear_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    // Arguments 2 and 3 are ids that earlier joint builtins returned, so those joints have to be
    // made before the gear.
    CPhysicsJoint* j1 = Physics_FindJoint(Int(a, 2));
    CPhysicsJoint* j2 = Physics_FindJoint(Int(a, 3));
    if (!j1 || !j2) {
        Report(kNoJoint);
        return;
    }
    auto turns = [](const CPhysicsJoint* j) { return j->kind == kJointRevolute || j->kind == kJointPrismatic; };
    // The library builds gears only from revolute and prismatic joints. Any other kind leaves -1
    // without a report.
    if (!turns(j1) || !turns(j2)) return;
    const float ratio = Flt(a, 4);
    if (!PhysicsGuard_Finite("b2IsValid(ratio)", ratio)) return;
    b2GearJointDef d;
    d.bodyA = pa->body;
    d.bodyB = pb->body;
    // The gear keeps pointers to both joints, so they must outlive it.
    d.joint1 = j1->joint;
    d.joint2 = j2->joint;
    d.ratio = ratio;
    d.collideConnected = false;
    Registered(result, Physics_RegisterJoint(w, d, kJointGear));
}

void F_JointWeldCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_weld_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 p = Point(a, 2, w->scale);
    if (!PointsOk(p, p)) return;
    b2WeldJointDef d;
    d.Initialize(pa->body, pb->body, p);
    // Must follow Initialize, which sets this to the bodies' present relative angle. The script's
    // angle replaces it, negated and in radians: 90 becomes about -1.5708.
    d.referenceAngle = -Radians(a, 4);
    d.collideConnected = Flag(a, 7);
    Registered(result, Physics_RegisterJoint(w, d, kJointWeld, Flt(a, 5), Flt(a, 6)));
}

void F_JointFrictionCreate(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsObject *pa, *pb;
    CPhysicsWorld* w;
    if (!JointBodies("physics_joint_friction_create: An instance does not have an associated physics representation",
                     self, other, a, pa, pb, w))
        return;
    const b2Vec2 p = Point(a, 2, w->scale);
    if (!PointsOk(p, p)) return;
    b2FrictionJointDef d;
    d.Initialize(pa->body, pb->body, p);
    d.maxForce = Flt(a, 4);
    d.maxTorque = Flt(a, 5);
    // Either limit being negative or not finite stops the build before a joint exists, so the
    // result stays -1. Zero is accepted.
    if (!PhysicsGuard_NotNegative("b2IsValid(force) && force >= 0.0f", d.maxForce) ||
        !PhysicsGuard_NotNegative("b2IsValid(torque) && torque >= 0.0f", d.maxTorque))
        return;
    d.collideConnected = Flag(a, 6);
    Registered(result, Physics_RegisterJoint(w, d, kJointFriction));
}

CPhysicsJoint* JointArg(RValue* a)
{
    CPhysicsJoint* j = Physics_FindJoint(Int(a, 0));
    if (!j) Report(kNoJoint);
    return j;
}

void F_JointEnableMotor(PHY_ARGS)
{
    PHY_UNUSED;
    // Rounding before the comparison gives the same answer as Flag: 0.5 rounds to 0 and is off,
    // 0.6 rounds to 1 and is on.
    if (CPhysicsJoint* j = JointArg(a)) j->EnableMotor(Int(a, 1) > 0.5);
}
void F_JointGetValue(PHY_ARGS)
{
    PHY_UNUSED;
    // Argument 1 is a number that selects which value to read. For a missing joint the result is
    // left as it came in.
    if (CPhysicsJoint* j = JointArg(a)) SetReal(result, j->GetValue(Int(a, 1)));
}
void F_JointSetValue(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsJoint* j = JointArg(a)) j->SetValue(Int(a, 1), Flt(a, 2));
}
void F_JointDelete(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = World();
    if (!w) {
        Report(kNoWorld);
        return;
    }
    // Goes straight to the deletion by id, so no missing-joint report comes from this handler.
    Physics_DeleteJoint(w, Int(a, 0));
}

// In registration order; the rows of the other physics families go in
// their places as they are built.
const PhysicsBuiltinRow kRows[] = {
    {"physics_world_create", F_WorldCreate, 1, true},
    {"physics_world_gravity", F_WorldGravity, 2, true},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1, true},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1, true},
    {"physics_world_draw_debug", F_WorldDrawDebug, 1, true},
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
    {"physics_apply_force", F_ApplyForce, 4, true},
    {"physics_apply_impulse", F_ApplyImpulse, 4, true},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1, true},
    {"physics_apply_local_force", F_ApplyLocalForce, 4, true},
    {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4, true},
    {"physics_apply_torque", F_ApplyTorque, 1, true},
    {"physics_mass_properties", F_MassProperties, 4, true},
    {"physics_draw_debug", F_DrawDebug, 0, true},
    {"physics_test_overlap", F_TestOverlap, 4, true},
    {"physics_remove_fixture", F_RemoveFixture, 2, true},
    {"physics_get_friction", F_GetFriction, 1, true},
    {"physics_get_density", F_GetDensity, 1, true},
    {"physics_get_restitution", F_GetRestitution, 1, true},
    {"physics_set_friction", F_SetFriction, 2, true},
    {"physics_set_density", F_SetDensity, 2, true},
    {"physics_set_restitution", F_SetRestitution, 2, true},
    {"physics_joint_distance_create", F_JointDistanceCreate, 7, true},
    {"physics_joint_rope_create", F_JointRopeCreate, 8, true},
    {"physics_joint_revolute_create", F_JointRevoluteCreate, 11, true},
    {"physics_joint_prismatic_create", F_JointPrismaticCreate, 13, true},
    {"physics_joint_pulley_create", F_JointPulleyCreate, 12, true},
    {"physics_joint_wheel_create", F_JointWheelCreate, 12, true},
    {"physics_joint_gear_create", F_JointGearCreate, 5, true},
    {"physics_joint_weld_create", F_JointWeldCreate, 8, true},
    {"physics_joint_friction_create", F_JointFrictionCreate, 7, false},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2, true},
    {"physics_joint_get_value", F_JointGetValue, 2, true},
    {"physics_joint_set_value", F_JointSetValue, 3, true},
    {"physics_joint_delete", F_JointDelete, 1, true},
};

}  // namespace

// Registers any table of rows, not just the one above. The names are passed on as pointers, so
// they should be literals or otherwise outlive the registry.
void PhysicsBuiltins_Add(const PhysicsBuiltinRow* rows, size_t count)
{
    // The flag comes from each row because it differs: physics_joint_friction_create carries
    // false, and the other rows of kRows carry true.
    for (size_t i = 0; i < count; ++i) Code_Function_Add(rows[i].name, rows[i].handler, rows[i].argc, rows[i].flag);
}

void InitPhysicsFunctions()
{
    // The count is worked out from the array, so a new row needs no other change. These rows go in
    // before the physics particle builtins, which keeps the registration order fixed.
    PhysicsBuiltins_Add(kRows, sizeof kRows / sizeof kRows[0]);
    InitPhysicsParticleFunctions();
}
