/*
 * Gives scripts the phy_ variables, which read and write the physics body of an instance. An
 * accessor first resolves the instance's physics object, and for lengths the current world as
 * well; if either is absent it returns false and writes nothing. Positions and linear velocities
 * are multiplied by InverseScale() on the way out and by scale on the way in, and angles are read
 * out in degrees. Physics_RegisterVariables ties each name to its getter and, where there is one,
 * its setter.
 */
#include "physics/PhysicsVariables.h"

#include "core/RValue.h"
#include "core/Variable.h"
#include "physics/PhysicsWorld_Class.h"
#include "runtime/Instance.h"
#include "runtime/Room.h"
#include "runtime/Variable_Instance.h"

#include <cmath>

namespace {

// Pi rounded to single precision but held in a double. A more exact value could change the last
// digits of the angles scripts read.
constexpr double kPi = 3.1415927410125732;

// static_cast checks nothing itself, so the kind tag has to be tested first. Null and objects of
// another kind both give null.
CInstance* AsInstance(NXObjectBase* self)
{
    return self && self->objectKind == kObjectInstance ? static_cast<CInstance*>(self) : nullptr;
}
b2Body* BodyOf(NXObjectBase* self)
{
    CPhysicsObject* o = Physics_ObjectOf(AsInstance(self));
    return o ? o->body : nullptr;
}
// An object without a body counts as no object, so callers can use o->body without a further test.
CPhysicsObject* ObjectOf(NXObjectBase* self)
{
    CPhysicsObject* o = Physics_ObjectOf(AsInstance(self));
    return o && o->body ? o : nullptr;
}
// The body and the current room's world (for its scale).
bool BodyAndWorld(NXObjectBase* self, CPhysicsObject*& o, CPhysicsWorld*& w)
{
    // Both outputs are written even when the result is false, and either may then be null, so
    // callers use them only after true.
    o = ObjectOf(self);
    w = Physics_CurrentWorld();
    return o && w;
}
int RoomSpeed() { return g_RunRoom ? g_RunRoom->speed : 0; }

double NumberOf(const RValue* v) { return Variable_SetterNumber(v); }
float Single(const RValue* v) { return float(NumberOf(v)); }
// Returns true so that a getter can end in "condition && Out(...)": the value is written only when
// the condition holds, and the result says whether it was.
bool Out(RValue* out, double d)
{
    *out = RValue_MakeReal(d);
    return true;
}
bool Truth(RValue* out, bool b)
{
    *out = RValue_MakeBool(b);
    return true;
}
// The lowest int32 value stands for element 0. Other indices pass unchanged, negative ones
// included, so no range check happens here.
int Element(int32_t index) { return index == int32_t(0x80000000u) ? 0 : index; }

// These fix the signatures that Variable_BuiltIn_Add is given. UNUSED_INDEX marks the variables
// that are not arrays and keeps the compiler quiet about the parameter.
#define GETTER(name) bool name(NXObjectBase* self, int32_t index, RValue* out)
#define SETTER(name) bool name(NXObjectBase* self, int32_t index, const RValue* v)
#define UNUSED_INDEX (void)index

// Worked out in double and then rounded to float, so scripts see a single-precision result: half
// of pi reads as 90.
GETTER(GV_Rotation)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, float(double(b->GetAngle()) * 180.0 / kPi));
}
SETTER(SV_Rotation)
{
    UNUSED_INDEX;
    CPhysicsObject* o = ObjectOf(self);
    if (!o) return false;
    // No conversion to radians is made here; SetAngle receives the script's number as it stands.
    o->SetAngle(Single(v));
    return true;
}

// With an InverseScale() of 10, a body at x = 2 metres reads as 20.
GETTER(GV_PositionX)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    return BodyAndWorld(self, o, w) && Out(out, o->body->GetPosition().x * w->InverseScale());
}
GETTER(GV_PositionY)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    return BodyAndWorld(self, o, w) && Out(out, o->body->GetPosition().y * w->InverseScale());
}
// SetPosition takes both coordinates, so the other one is passed back from the body. It is already
// in metres, and scaling it too would move the body along that axis.
SETTER(SV_PositionX)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, o, w)) return false;
    o->SetPosition(Single(v) * w->scale, o->body->GetPosition().y);
    return true;
}
SETTER(SV_PositionY)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, o, w)) return false;
    o->SetPosition(o->body->GetPosition().x, Single(v) * w->scale);
    return true;
}

GETTER(GV_AngularVelocity)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, float(double(b->GetAngularVelocity()) * 180.0 / kPi));
}
SETTER(SV_AngularVelocity)
{
    UNUSED_INDEX;
    CPhysicsObject* o = ObjectOf(self);
    if (!o) return false;
    // Handed over unconverted, as in SV_Rotation, although the getter converts to degrees.
    o->SetAngularVelocity(Single(v));
    return true;
}

// Linear velocity in pixels a second (divisor 1) or a step (the room speed).
bool Velocity(NXObjectBase* self, RValue* out, bool y, bool perStep)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, o, w)) return false;
    const b2Vec2 lv = o->body->GetLinearVelocity();
    float value = (y ? lv.y : lv.x) * w->InverseScale();
    // With an InverseScale() of 10 and a room speed of 60, 6 metres a second is 60 pixels a
    // second, or 1 pixel a step.
    if (perStep) value = value / float(RoomSpeed());
    return Out(out, value);
}
// The reverse of Velocity: 1 pixel a step at scale 0.1 and room speed 60 becomes 1 * 0.1 * 60 = 6
// metres a second. The body's current velocity supplies the component that is not being assigned,
// so setting x leaves y as it was.
bool SetVelocity(NXObjectBase* self, const RValue* v, bool y, bool perStep)
{
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, o, w)) return false;
    float value = Single(v) * w->scale;
    if (perStep) value = value * float(RoomSpeed());
    const b2Vec2 lv = o->body->GetLinearVelocity();
    o->SetLinearVelocity(y ? lv.x : value, y ? value : lv.y);
    return true;
}
// The first flag picks the axis (true for y), the second the unit (true for pixels a step).
GETTER(GV_LinearVelocityX) { UNUSED_INDEX; return Velocity(self, out, false, false); }
GETTER(GV_LinearVelocityY) { UNUSED_INDEX; return Velocity(self, out, true, false); }
GETTER(GV_SpeedX) { UNUSED_INDEX; return Velocity(self, out, false, true); }
GETTER(GV_SpeedY) { UNUSED_INDEX; return Velocity(self, out, true, true); }
SETTER(SV_LinearVelocityX) { UNUSED_INDEX; return SetVelocity(self, v, false, false); }
SETTER(SV_LinearVelocityY) { UNUSED_INDEX; return SetVelocity(self, v, true, false); }
SETTER(SV_SpeedX) { UNUSED_INDEX; return SetVelocity(self, v, false, true); }
SETTER(SV_SpeedY) { UNUSED_INDEX; return SetVelocity(self, v, true, true); }

// Damping is a rate per unit of time with no length in it, so neither damping variable uses the
// world's scale.
GETTER(GV_AngularDamping)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, b->GetAngularDamping());
}
SETTER(SV_AngularDamping)
{
    UNUSED_INDEX;
    CPhysicsObject* o = ObjectOf(self);
    if (!o) return false;
    o->SetAngularDamping(Single(v));
    return true;
}
GETTER(GV_LinearDamping)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, b->GetLinearDamping());
}
SETTER(SV_LinearDamping)
{
    UNUSED_INDEX;
    CPhysicsObject* o = ObjectOf(self);
    if (!o) return false;
    o->SetLinearDamping(Single(v));
    return true;
}

GETTER(GV_Bullet)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Truth(out, b->IsBullet());
}
SETTER(SV_Bullet)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    if (!b) return false;
    // Only values above 0.5 count as true; 0.5 itself is false. SetBullet just sets a flag in
    // Box2D, so waking the body takes the separate call below.
    b->SetBullet(NumberOf(v) > 0.5);
    b->SetAwake(true);
    return true;
}
GETTER(GV_FixedRotation)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Truth(out, b->IsFixedRotation());
}
SETTER(SV_FixedRotation)
{
    UNUSED_INDEX;
    CPhysicsObject* o = ObjectOf(self);
    if (!o) return false;
    o->SetFixedRotation(NumberOf(v) > 0.5);
    return true;
}
GETTER(GV_Active)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    // Enabled is not the same as awake: a sleeping body still reads as active here, and
    // GV_Sleeping reports the sleep.
    return b && Truth(out, b->IsEnabled());
}
SETTER(SV_Active)
{
    UNUSED_INDEX;
    CPhysicsObject* o = ObjectOf(self);
    if (!o) return false;
    o->SetActive(NumberOf(v) > 0.5);
    return true;
}

// Stays in the library's unit, with no scale applied. Box2D gives static and kinematic bodies a
// mass of 0.
GETTER(GV_Mass)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, b->GetMass());
}
// The library's inertia is already the one about the body origin.
GETTER(GV_Inertia)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, b->GetInertia());
}
// The centre of mass, which differs from phy_position_x when the body's mass is not centred on its
// origin.
GETTER(GV_ComX)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    return BodyAndWorld(self, o, w) && Out(out, o->body->GetWorldCenter().x * w->InverseScale());
}
GETTER(GV_ComY)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    return BodyAndWorld(self, o, w) && Out(out, o->body->GetWorldCenter().y * w->InverseScale());
}
// Combines the two per-step components, so 3 and 4 pixels a step give 5. They are read into
// locals, which leaves out untouched if either read fails.
GETTER(GV_Speed)
{
    UNUSED_INDEX;
    RValue sx, sy;
    if (!Velocity(self, &sx, false, true) || !Velocity(self, &sy, true, true)) return false;
    const float x = float(sx.val), y = float(sy.val);
    return Out(out, std::sqrt(x * x + y * y));
}
// This getter, GV_Kinematic and GV_Sleeping give the real numbers 1 and 0, while the bullet, fixed
// rotation and active getters give booleans through Truth.
GETTER(GV_Dynamic)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, b->GetType() == b2_dynamicBody ? 1.0 : 0.0);
}
GETTER(GV_Kinematic)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, b->GetType() == b2_kinematicBody ? 1.0 : 0.0);
}
GETTER(GV_Sleeping)
{
    UNUSED_INDEX;
    b2Body* b = BodyOf(self);
    return b && Out(out, b->IsAwake() ? 0.0 : 1.0);
}
// previousX is scaled like the current position, so the object has to keep it in metres. It is
// only read here.
GETTER(GV_PositionXPrevious)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    return BodyAndWorld(self, o, w) && Out(out, o->previousX * w->InverseScale());
}
GETTER(GV_PositionYPrevious)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    return BodyAndWorld(self, o, w) && Out(out, o->previousY * w->InverseScale());
}

GETTER(GV_CollisionPoints)
{
    UNUSED_INDEX;
    CPhysicsObject* o;
    CPhysicsWorld* w;
    return BodyAndWorld(self, o, w) && Out(out, w->GetCollisionPointCount(AsInstance(self)));
}
// Contact point or normal element i, x or y.
bool Collision(NXObjectBase* self, int32_t index, RValue* out, bool normal, bool y)
{
    // The lookup fills both coordinates and y picks the one returned. When it finds nothing, the
    // getter fails rather than returning the initial 0.
    CPhysicsObject* o;
    CPhysicsWorld* w;
    if (!BodyAndWorld(self, o, w)) return false;
    float px = 0.0f, py = 0.0f;
    const CInstance* inst = AsInstance(self);
    const bool found = normal ? w->GetCollisionNormal(inst, Element(index), &px, &py)
                              : w->GetCollisionPoint(inst, Element(index), &px, &py);
    return found && Out(out, y ? py : px);
}
// Unlike the other getters, these four use index, to choose the collision point.
GETTER(GV_CollisionX) { return Collision(self, index, out, false, false); }
GETTER(GV_CollisionY) { return Collision(self, index, out, false, true); }
GETTER(GV_NormalX) { return Collision(self, index, out, true, false); }
GETTER(GV_NormalY) { return Collision(self, index, out, true, true); }

}  // namespace

// The accessors have internal linkage, so this function is how the rest of the program reaches
// them. The strings are the names scripts write, and changing one breaks scripts that use it.
void Physics_RegisterVariables()
{
    Variable_BuiltIn_Add("phy_rotation", GV_Rotation, SV_Rotation);
    Variable_BuiltIn_Add("phy_position_x", GV_PositionX, SV_PositionX);
    Variable_BuiltIn_Add("phy_position_y", GV_PositionY, SV_PositionY);
    Variable_BuiltIn_Add("phy_angular_velocity", GV_AngularVelocity, SV_AngularVelocity);
    Variable_BuiltIn_Add("phy_linear_velocity_x", GV_LinearVelocityX, SV_LinearVelocityX);
    Variable_BuiltIn_Add("phy_linear_velocity_y", GV_LinearVelocityY, SV_LinearVelocityY);
    Variable_BuiltIn_Add("phy_speed_x", GV_SpeedX, SV_SpeedX);
    Variable_BuiltIn_Add("phy_speed_y", GV_SpeedY, SV_SpeedY);
    Variable_BuiltIn_Add("phy_angular_damping", GV_AngularDamping, SV_AngularDamping);
    Variable_BuiltIn_Add("phy_linear_damping", GV_LinearDamping, SV_LinearDamping);
    Variable_BuiltIn_Add("phy_bullet", GV_Bullet, SV_Bullet);
    Variable_BuiltIn_Add("phy_fixed_rotation", GV_FixedRotation, SV_FixedRotation);
    Variable_BuiltIn_Add("phy_active", GV_Active, SV_Active);
    // From here on the setter is null: these variables have a getter only.
    Variable_BuiltIn_Add("phy_mass", GV_Mass, nullptr);
    Variable_BuiltIn_Add("phy_inertia", GV_Inertia, nullptr);
    Variable_BuiltIn_Add("phy_com_x", GV_ComX, nullptr);
    Variable_BuiltIn_Add("phy_com_y", GV_ComY, nullptr);
    Variable_BuiltIn_Add("phy_speed", GV_Speed, nullptr);
    Variable_BuiltIn_Add("phy_dynamic", GV_Dynamic, nullptr);
    Variable_BuiltIn_Add("phy_kinematic", GV_Kinematic, nullptr);
    Variable_BuiltIn_Add("phy_sleeping", GV_Sleeping, nullptr);
    Variable_BuiltIn_Add("phy_position_xprevious", GV_PositionXPrevious, nullptr);
    Variable_BuiltIn_Add("phy_position_yprevious", GV_PositionYPrevious, nullptr);
    Variable_BuiltIn_Add("phy_collision_points", GV_CollisionPoints, nullptr);
    Variable_BuiltIn_Add("phy_collision_x", GV_CollisionX, nullptr);
    Variable_BuiltIn_Add("phy_collision_y", GV_CollisionY, nullptr);
    Variable_BuiltIn_Add("phy_col_normal_x", GV_NormalX, nullptr);
    Variable_BuiltIn_Add("phy_col_normal_y", GV_NormalY, nullptr);
}
