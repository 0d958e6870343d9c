/*
 * Lets scripts create, change, read and draw the particles of the current room's physics world. A
 * script call reaches a handler through kRows; the handler converts its arguments, fetches the
 * world with WorldFor, scales room units to world units and acts on the world's particle system.
 * Building a group takes several calls that share the world's groupDef: begin, then a shape, then
 * end. Drawing and buffer export go through the PhysicsParticles_ functions, which take the world
 * as a parameter and convert positions back to room units.
 */
#include "physics/Function_PhysicsParticles.h"

#include "physics/Function_Physics.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "files/Buffer_Pool.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "physics/PhysicsGuard.h"
#include "physics/PhysicsWorld_Class.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <string>

// Used here for readList, with which F_DeleteRegionPoly turns a script's list index into numbers;
// a false return is reported as a missing list.
PhysicsParticleHost g_PhysicsParticleHost;

namespace {

// Handlers read a[] by position and do not look at argc, so they rely on the argument counts given
// in kRows.
#define PHY_ARGS RValue& result, CInstance* self, CInstance* other, int argc, RValue* a
#define PHY_UNUSED (void)result, (void)self, (void)other, (void)argc, (void)a

// Type codes passed to IBuffer::Write. Values of these three types take 4 bytes each, which the
// block copy in PhysicsParticles_WriteData depends on.
constexpr int kBufferU32 = 5, kBufferS32 = 6, kBufferF32 = 8;
// Particles written into the batch per reservation (a draw of very many
// particles takes several).
constexpr int kDrawChunk = 8192;

double Num(const RValue* a, int n) { return Arg_GetReal(a, n); }
float Flt(const RValue* a, int n) { return float(Arg_GetReal(a, n)); }
// Rounds, where Trunc below drops the fraction: 2.7 gives 3 here and 2 there. Mostly indices,
// counts and colours come through here, while flag words come through Trunc. Changing one for the
// other changes which particle, group or bit a fractional argument selects.
int Int(const RValue* a, int n) { return Real_RoundToInt32(Arg_GetReal(a, n)); }
int Trunc(const RValue* a, int n) { return Real_ToInt32(Arg_GetReal(a, n)); }
void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// The current room's world; without one the prefixed report.
CPhysicsWorld* WorldFor(const char* prefix)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    // Callers test for null and return at once, so the script receives whatever the handler had
    // put into result beforehand, such as the -1 of the creating and counting handlers.
    if (!w) {
        const std::string text = std::string(prefix) + "() The current room does not have a physics world representation";
        Error_Show_Action(text.c_str(), false);
    }
    return w;
}

// A byte of alpha × 255: clamped to 0..255, then truncated.
uint8_t AlphaByte(double alpha)
{
    const double v = alpha * 255.0;
    // Written as a negated comparison so that NaN also lands on 0; converting NaN to an integer
    // would be undefined. An alpha of 0.5 gives 127.5 and so the byte 127.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(v);
}

PhysicsParticleColour ColourOf(int colour, double alpha)
{
    // Red sits in the low byte, then green, then blue: 0xFF8040 splits into r 0x40, g 0x80, b
    // 0xFF. Bits above the low 24 are ignored, since alpha comes as its own argument.
    const uint32_t c = uint32_t(colour);
    return {uint8_t(c & 0xFF), uint8_t(c >> 8 & 0xFF), uint8_t(c >> 16 & 0xFF), AlphaByte(alpha)};
}

// ---------------------------------------------------------------------------
// Particles

void F_Create(PHY_ARGS)
{
    PHY_UNUSED;
    // Set first so that the early returns below, for no world or for refused values, hand -1 to
    // the script; only a finished creation replaces it.
    SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor("physics_particle_create");
    if (!w) return;
    // The scale turns room units into world units. Position and velocity both need it, and
    // InverseScale undoes it wherever they are read back.
    const float s = w->scale;
    const b2Vec2 p(Flt(a, 1) * s, Flt(a, 2) * s), v(Flt(a, 3) * s, Flt(a, 4) * s);
    // Checks the values after scaling, because those are what the particle system would store.
    if (!PhysicsGuard_Finite("p.IsValid() && v.IsValid()", p.x, p.y, v.x, v.y)) return;
    const int32_t i = w->particles.CreateParticle(uint32_t(Trunc(a, 0)), p, v, ColourOf(Int(a, 5), Num(a, 6)),
                                                  Int(a, 7));
    SetReal(result, i);
}

void F_Delete(PHY_ARGS)
{
    PHY_UNUSED;
    // Any index may come in: out of range nothing happens.
    if (CPhysicsWorld* w = WorldFor("physics_particle_delete")) w->particles.DestroyParticle(Int(a, 0));
}

void F_DeleteRegionCircle(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_delete_region_circle");
    if (!w) return;
    b2CircleShape c;
    c.m_radius = Flt(a, 2) * w->scale;
    // The circle is centred on its own origin and the transform moves it to the requested place,
    // so only the transform carries the x and y arguments.
    w->particles.DestroyInShape(c, b2Transform(b2Vec2(Flt(a, 0) * w->scale, Flt(a, 1) * w->scale), b2Rot(0.0f)));
}

void F_DeleteRegionBox(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_delete_region_box");
    if (!w) return;
    b2PolygonShape box;
    // SetAsBox takes half extents, so arguments 2 and 3 are half the width and half the height: 10
    // and 5 clear an area 20 by 10 room units around the centre.
    box.SetAsBox(Flt(a, 2) * w->scale, Flt(a, 3) * w->scale);
    w->particles.DestroyInShape(box, b2Transform(b2Vec2(Flt(a, 0) * w->scale, Flt(a, 1) * w->scale), b2Rot(0.0f)));
}

// A polygon set from points as b2PolygonShape::Set would, behind the check
// that keeps the library's assertions from stopping us.
bool SetPolygon(b2PolygonShape& poly, const b2Vec2* points, int count)
{
    // On false poly has not been set, so callers must return without using it.
    if (!PhysicsGuard_Polygon(points, count)) return false;
    poly.Set(points, count);
    return true;
}

void F_DeleteRegionPoly(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_delete_region_poly");
    if (!w) return;
    // A flat run of x, y, x, y and so on, in room units.
    std::vector<double> numbers;
    if (!g_PhysicsParticleHost.readList(Int(a, 0), &numbers)) {
        Error_Show_Action("Data structure with index does not exist.", false);
        return;
    }
    const int n = int(numbers.size());
    // An empty list ends the call quietly, before the polygon check could refuse it.
    if (n <= 0) return;
    b2Vec2 points[8];
    // An odd last number is dropped and points past the eighth are ignored, which also keeps the
    // loop inside points[8]. Seven numbers give 3 points; twenty give 10 pairs, cut to 8.
    const int count = std::min(n / 2, 8);
    for (int i = 0; i < count; ++i)
        points[i].Set(float(numbers[size_t(2 * i)]) * w->scale, float(numbers[size_t(2 * i + 1)]) * w->scale);
    b2PolygonShape poly;
    if (!SetPolygon(poly, points, count)) return;
    // The points were already scaled to world coordinates, so the transform neither moves nor
    // turns them.
    w->particles.DestroyInShape(poly, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

void F_SetFlags(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_flags");
    if (!w) return;
    const int i = Int(a, 0);
    // The index comes straight from the script, so the range test guards the array write. An index
    // outside the particles changes nothing and reports nothing.
    if (i >= 0 && i < w->particles.Count()) w->particles.flags[size_t(i)] = uint32_t(Trunc(a, 1));
}

void F_SetCategoryFlags(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_category_flags");
    if (!w) return;
    const int category = Int(a, 0);
    const uint32_t flags = uint32_t(Trunc(a, 1));
    CPhysicsParticleSystem& ps = w->particles;
    // Category 0 matches each particle whatever its own category. The flags are replaced, not
    // merged, so bits set earlier are lost unless the script passes them again.
    for (int32_t i = 0; i < ps.Count(); ++i)
        if (category == 0 || ps.category[size_t(i)] == category) ps.flags[size_t(i)] = flags;
}

void F_Draw(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = WorldFor("physics_particles_draw")) PhysicsParticles_Draw(*w, Trunc(a, 0), Int(a, 1), Int(a, 2), Int(a, 3));
}

void F_DrawExt(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = WorldFor("physics_particles_draw"))
        PhysicsParticles_DrawExt(*w, Trunc(a, 0), Int(a, 1), Int(a, 2), Int(a, 3), Flt(a, 4), Flt(a, 5), Flt(a, 6),
                                 Int(a, 7), Num(a, 8));
}

void F_Count(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    if (CPhysicsWorld* w = WorldFor("physics_particle_count")) SetReal(result, w->particles.Count());
}

// The buffer of argument n, reporting a missing one.
IBuffer* BufferArg(const RValue* a, int n)
{
    // A null return has already been reported, so callers only need to skip their work.
    IBuffer* b = Buffer_Lookup(Int(a, n));
    if (!b) Error_Show_Action("Illegal Buffer Index", false);
    return b;
}

void F_GetData(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor("physics_particle_data");
    if (!w) return;
    // The particles go into the buffer; result stays -1 whether or not anything was written. With
    // no particles the range 0 to 0 is turned away by the check in PhysicsParticles_WriteData.
    if (IBuffer* b = BufferArg(a, 0)) PhysicsParticles_WriteData(*w, b, Trunc(a, 1), 0, w->particles.Count());
}

void F_GetDataParticle(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor("physics_particle_get_data_particle");
    if (!w) return;
    const int i = Int(a, 0);
    // The range is half open, so i to i + 1 is one particle. A negative index, or one equal to the
    // particle count, writes nothing.
    if (IBuffer* b = BufferArg(a, 1)) PhysicsParticles_WriteData(*w, b, Trunc(a, 2), i, i + 1);
}

// ---------------------------------------------------------------------------
// Group definition and groups

void F_GroupBegin(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_group_begin");
    if (!w) return;
    // The definition lives in the world and is filled across several script calls until F_GroupEnd
    // reads it. The shape is not touched here: it comes from the circle, box or polygon handler,
    // and one left from an earlier group stays until one of those replaces it.
    PhysicsParticleGroupDef& d = w->groupDef;
    const float s = w->scale;
    d.flags = uint32_t(Trunc(a, 0));
    d.groupFlags = uint32_t(Trunc(a, 1));
    d.position.Set(Flt(a, 2) * s, Flt(a, 3) * s);
    // Degrees become radians with the sign turned round: 90 is stored as about -1.5708.
    d.angle = float(-Num(a, 4) * kPhysicsPi / 180.0);
    d.linearVelocity.Set(Flt(a, 5) * s, Flt(a, 6) * s);
    d.angularVelocity = float(Num(a, 7) * kPhysicsPi / 180.0);
    d.colour = ColourOf(Int(a, 8), Num(a, 9));
    d.strength = Flt(a, 10);
    d.destroyAutomatically = true;
    d.category = Int(a, 11);
}

void F_GroupCircle(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_group_circle");
    if (!w) return;
    PhysicsParticleShape& sh = w->groupDef.shape;
    // Starting from a fresh shape drops the kind and points left by an earlier definition. The box
    // and polygon handlers do the same.
    sh = PhysicsParticleShape{};
    sh.kind = kParticleShapeCircle;
    // A negative radius counts as its positive value.
    sh.radius = std::fabs(Flt(a, 0) * w->scale);
}

void F_GroupBox(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_group_box");
    if (!w) return;
    float hw = Flt(a, 0), hh = Flt(a, 1);
    // A zero half extent would flatten the box into a line, so it becomes 1. This happens before
    // scaling, so the 1 means one room unit rather than one world unit.
    if (hw == 0.0f) hw = 1.0f;
    if (hh == 0.0f) hh = 1.0f;
    hw *= w->scale;
    hh *= w->scale;
    PhysicsParticleShape& sh = w->groupDef.shape;
    sh = PhysicsParticleShape{};
    sh.kind = kParticleShapePolygon;
    // Corners lie at plus and minus the half extents around the origin, so arguments of 8 and 4
    // give a box 16 by 8 room units. The definition's position and angle are kept apart from the
    // shape.
    sh.points[0].Set(-hw, -hh);
    sh.points[1].Set(hw, -hh);
    sh.points[2].Set(hw, hh);
    sh.points[3].Set(-hw, hh);
    sh.count = 4;
}

void F_GroupPolygon(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_group_polygon");
    if (!w) return;
    w->groupDef.shape = PhysicsParticleShape{};
    // Only opens the polygon; its corners come from later calls to F_GroupAddPoint.
    w->groupDef.shape.kind = kParticleShapePolygon;
}

void F_GroupAddPoint(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_group_add_point");
    if (!w) return;
    PhysicsParticleShape& sh = w->groupDef.shape;
    // Points are dropped silently unless the shape is a polygon with room left, which keeps the
    // write inside its eight points. A box is stored as a polygon with 4 points, so calls after
    // F_GroupBox add to it, up to 4 more.
    if (sh.kind != kParticleShapePolygon || sh.count >= 8) return;
    sh.points[sh.count++].Set(Flt(a, 0) * w->scale, Flt(a, 1) * w->scale);
}

void F_GroupEnd(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor("physics_particle_group_end");
    if (!w) return;
    const PhysicsParticleGroupDef& d = w->groupDef;
    // The definition is checked here and not as it is filled, because the separate calls only
    // store values. Any refusal returns with result still -1 and no group made.
    if (!PhysicsGuard_Finite("def.position.IsValid() && b2IsValid(def.angle)", d.position.x, d.position.y, d.angle,
                             d.strength) ||
        !PhysicsGuard_Finite("def.linearVelocity.IsValid() && b2IsValid(def.angularVelocity)", d.linearVelocity.x,
                             d.linearVelocity.y, d.angularVelocity, 0.0f))
        return;
    // Both shapes are declared outside the branches so that the pointer set in a branch is still
    // valid when CreateGroup reads it.
    b2CircleShape circle;
    b2PolygonShape poly;
    const b2Shape* shape = nullptr;
    if (d.shape.kind == kParticleShapeCircle) {
        if (!PhysicsGuard_Finite("b2IsValid(radius)", d.shape.radius)) return;
        circle.m_radius = d.shape.radius;
        shape = &circle;
    } else if (d.shape.kind == kParticleShapePolygon) {
        if (!SetPolygon(poly, d.shape.points, d.shape.count)) return;
        shape = &poly;
    } else {
        // Reached when the definition holds neither a circle nor a polygon, so there is nothing to
        // fill with particles.
        PhysicsGuard_Refuse("def.shape");
        return;
    }
    CPhysicsParticleGroup* g = w->particles.CreateGroup(d, *shape);
    if (!g) {
        PhysicsGuard_Refuse("the shape holds too many particles");
        return;
    }
    // The slot is the number scripts pass back to the other group builtins, which look it up again
    // with Group().
    SetReal(result, g->slot);
}

void F_GroupJoin(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = WorldFor("physics_particle_group_join")) w->particles.JoinGroups(Int(a, 0), Int(a, 1));
}

void F_GroupDelete(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = WorldFor("physics_particle_group_delete")) w->particles.DestroyGroup(Int(a, 0));
}

void F_GroupCount(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor("physics_particle_group_count");
    if (!w) return;
    const CPhysicsParticleGroup* g = w->particles.Group(Int(a, 0));
    // An unknown group counts 0 particles, while -1 is left for a room without a world.
    SetReal(result, g ? g->count : 0);
}

void F_GroupGetData(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor("physics_particle_group_get_data");
    if (!w) return;
    const CPhysicsParticleGroup* g = w->particles.Group(Int(a, 0));
    // Looked up before the group is tested, so a bad buffer index is reported even when the group
    // does not exist.
    IBuffer* b = BufferArg(a, 1);
    // A group's particles sit next to each other in the system's arrays, so its first index and
    // count describe the whole group as one range.
    if (g && b) PhysicsParticles_WriteData(*w, b, Trunc(a, 2), g->first, g->first + g->count);
}

// The ten group getters: the slot truncated, 0 for an empty or invalid one.
enum GroupValue { kMass, kInertia, kCentreX, kCentreY, kVelX, kVelY, kAngVel, kPosX, kPosY, kAngle };

void GroupGet(RValue& result, const RValue* a, const char* prefix, GroupValue what)
{
    // Only the mass getter presets -1 for a room without a world; the other getters leave result
    // as it came in.
    if (what == kMass) SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor(prefix);
    if (!w) return;
    const CPhysicsParticleGroup* g = w->particles.Group(Trunc(a, 0));
    if (!g) {
        SetReal(result, 0.0);
        return;
    }
    // Centre, velocity and position are lengths and go back to room units. Mass and inertia are
    // returned as the particle system computes them, without scaling.
    const float inv = w->InverseScale();
    const PhysicsParticleGroupStats s = w->particles.GroupStats(*g);
    double v = 0.0;
    switch (what) {
    case kMass: v = s.mass; break;
    case kInertia: v = s.inertia; break;
    case kCentreX: v = s.centre.x * inv; break;
    case kCentreY: v = s.centre.y * inv; break;
    case kVelX: v = s.velocity.x * inv; break;
    case kVelY: v = s.velocity.y * inv; break;
    // Radians to degrees, widened to double first: 1.5707964 gives about 90.
    case kAngVel: v = double(s.angularVelocity) * 180.0 / 3.1415927; break;
    case kPosX: v = g->position.x * inv; break;
    case kPosY: v = g->position.y * inv; break;
    case kAngle: v = double(g->angle) * 180.0 / 3.1415927; break;
    }
    SetReal(result, v);
}

// A handler is not told which builtin called it, so each getter needs its own function; they
// differ only in the name used for reports and the value picked in GroupGet.
#define GROUP_GETTER(fn, prefix, what) \
    void fn(PHY_ARGS)                  \
    {                                  \
        PHY_UNUSED;                    \
        GroupGet(result, a, prefix, what); \
    }
GROUP_GETTER(F_GroupGetMass, "physics_particle_group_get_mass", kMass)
GROUP_GETTER(F_GroupGetInertia, "physics_particle_group_get_inertia", kInertia)
GROUP_GETTER(F_GroupGetCentreX, "physics_particle_group_get_centre_x", kCentreX)
GROUP_GETTER(F_GroupGetCentreY, "physics_particle_group_get_centre_y", kCentreY)
GROUP_GETTER(F_GroupGetVelX, "physics_particle_group_get_vel_x", kVelX)
GROUP_GETTER(F_GroupGetVelY, "physics_particle_group_get_vel_y", kVelY)
GROUP_GETTER(F_GroupGetAngVel, "physics_particle_group_get_ang_vel", kAngVel)
GROUP_GETTER(F_GroupGetX, "physics_particle_group_get_x", kPosX)
GROUP_GETTER(F_GroupGetY, "physics_particle_group_get_y", kPosY)
GROUP_GETTER(F_GroupGetAngle, "physics_particle_group_get_angle", kAngle)
#undef GROUP_GETTER

void F_SetGroupFlags(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_group_flags");
    if (!w) return;
    if (CPhysicsParticleGroup* g = w->particles.Group(Int(a, 0))) g->groupFlags = uint32_t(Trunc(a, 1));
}

void F_GetGroupFlags(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    CPhysicsWorld* w = WorldFor("physics_particle_get_group_flags");
    if (!w) return;
    const CPhysicsParticleGroup* g = w->particles.Group(Int(a, 0));
    // An unknown group reads as 0, the same as a group with no flags set, so a script cannot tell
    // the two apart from this value.
    SetReal(result, g ? double(g->groupFlags) : 0.0);
}

// ---------------------------------------------------------------------------
// System settings

void F_GetMaxCount(PHY_ARGS)
{
    PHY_UNUSED;
    SetReal(result, -1.0);
    if (CPhysicsWorld* w = WorldFor("physics_particle_max_count")) SetReal(result, w->particles.maxCount);
}
void F_GetRadius(PHY_ARGS)
{
    PHY_UNUSED;
    // The radius is kept in world units, so this undoes the scaling done in F_SetRadius. Density,
    // damping and gravity scale are passed both ways unscaled.
    if (CPhysicsWorld* w = WorldFor("physics_particle_radius")) SetReal(result, w->particles.radius * w->InverseScale());
}
void F_GetDensity(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = WorldFor("physics_particle_density")) SetReal(result, w->particles.density);
}
void F_GetDamping(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = WorldFor("physics_particle_damping")) SetReal(result, w->particles.damping);
}
void F_GetGravityScale(PHY_ARGS)
{
    PHY_UNUSED;
    if (CPhysicsWorld* w = WorldFor("physics_particle_gravity_scale")) SetReal(result, w->particles.gravityScale);
}

void F_SetMaxCount(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_max_count");
    if (!w) return;
    // A count that is no number or negative is refused; one above the
    // particles a system can hold is clamped to that. Either way nothing is
    // allocated here: the fields grow as particles come.
    // (Read as given: argument conversion would make NaN and the
    // infinities 0, no limit, without a word.)
    const double count = a[0].kind == VALUE_REAL ? a[0].val : Num(a, 0);
    // The negated form also catches NaN, for which each ordered comparison is false.
    if (!(count >= 0.0)) {
        PhysicsGuard_Refuse("count >= 0");
        return;
    }
    // Stays in force when the count reaches the limit, infinity included, so only smaller values
    // go through Int. There they are rounded: 100.6 becomes 101, and 0.3 becomes 0, which means no
    // limit.
    int n = kParticleHardLimit;
    if (count >= double(kParticleHardLimit))
        g_DebugConsole->Output("physics_particle_set_max_count: %.17g is more than the %d particles a system holds; "
                               "the maximum count is %d\n",
                               count, kParticleHardLimit, kParticleHardLimit);
    else
        n = Int(a, 0);
    // A maximum below the particles already there cannot hold them.
    if (n != 0 && n < w->particles.Count()) {
        PhysicsGuard_Refuse("count == 0 || count >= particle count");
        return;
    }
    w->particles.maxCount = std::max(n, 0);
}
void F_SetRadius(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_radius");
    if (!w) return;
    const float r = Flt(a, 0) * w->scale;
    // Tested after scaling, since a tiny radius can become 0 and a huge one infinite on the way.
    // The negated comparison refuses NaN as well.
    if (!(r > 0.0f) || !std::isfinite(r)) {
        PhysicsGuard_Refuse("b2IsValid(radius) && radius > 0.0f");
        return;
    }
    w->particles.radius = r;
}
void F_SetDensity(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_density");
    if (!w) return;
    const float d = Flt(a, 0);
    if (!(d > 0.0f) || !std::isfinite(d)) {
        PhysicsGuard_Refuse("b2IsValid(density) && density > 0.0f");
        return;
    }
    w->particles.density = d;
}
void F_SetDamping(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_damping");
    // Unlike radius and density, damping need only be finite: zero and negative values are
    // accepted. The gravity scale below follows the same rule.
    if (w && PhysicsGuard_Finite("b2IsValid(damping)", Flt(a, 0))) w->particles.damping = Flt(a, 0);
}
void F_SetGravityScale(PHY_ARGS)
{
    PHY_UNUSED;
    CPhysicsWorld* w = WorldFor("physics_particle_set_gravity_scale");
    if (w && PhysicsGuard_Finite("b2IsValid(gravityScale)", Flt(a, 0))) w->particles.gravityScale = Flt(a, 0);
}

// Rows are registered in this order, so inserting one shifts those after it. The count must cover
// the highest argument the handler reads: F_DrawExt reads a[8] and so needs 9. Some handlers take
// more arguments than they read.
const PhysicsBuiltinRow kRows[] = {
    {"physics_particle_create", F_Create, 8, true},
    {"physics_particle_delete", F_Delete, 1, true},
    {"physics_particle_delete_region_circle", F_DeleteRegionCircle, 3, false},
    {"physics_particle_delete_region_box", F_DeleteRegionBox, 4, false},
    {"physics_particle_delete_region_poly", F_DeleteRegionPoly, 1, false},
    {"physics_particle_set_flags", F_SetFlags, 2, false},
    {"physics_particle_set_category_flags", F_SetCategoryFlags, 2, false},
    {"physics_particle_draw", F_Draw, 4, true},
    {"physics_particle_draw_ext", F_DrawExt, 9, true},
    {"physics_particle_count", F_Count, 0, true},
    {"physics_particle_get_data", F_GetData, 2, true},
    {"physics_particle_get_data_particle", F_GetDataParticle, 3, true},
    {"physics_particle_group_begin", F_GroupBegin, 12, true},
    {"physics_particle_group_circle", F_GroupCircle, 2, true},
    {"physics_particle_group_box", F_GroupBox, 3, true},
    {"physics_particle_group_polygon", F_GroupPolygon, 1, true},
    {"physics_particle_group_add_point", F_GroupAddPoint, 3, true},
    {"physics_particle_group_end", F_GroupEnd, 0, true},
    {"physics_particle_group_join", F_GroupJoin, 2, true},
    {"physics_particle_group_delete", F_GroupDelete, 1, true},
    {"physics_particle_group_count", F_GroupCount, 1, true},
    {"physics_particle_group_get_data", F_GroupGetData, 3, true},
    {"physics_particle_group_get_mass", F_GroupGetMass, 1, false},
    {"physics_particle_group_get_inertia", F_GroupGetInertia, 1, false},
    {"physics_particle_group_get_centre_x", F_GroupGetCentreX, 1, false},
    {"physics_particle_group_get_centre_y", F_GroupGetCentreY, 1, false},
    {"physics_particle_group_get_vel_x", F_GroupGetVelX, 1, false},
    {"physics_particle_group_get_vel_y", F_GroupGetVelY, 1, false},
    {"physics_particle_group_get_ang_vel", F_GroupGetAngVel, 1, false},
    {"physics_particle_group_get_x", F_GroupGetX, 1, false},
    {"physics_particle_group_get_y", F_GroupGetY, 1, false},
    {"physics_particle_group_get_angle", F_GroupGetAngle, 1, false},
    {"physics_particle_set_group_flags", F_SetGroupFlags, 2, false},
    {"physics_particle_get_group_flags", F_GetGroupFlags, 1, false},
    {"physics_particle_get_max_count", F_GetMaxCount, 0, false},
    {"physics_particle_get_radius", F_GetRadius, 0, false},
    {"physics_particle_get_density", F_GetDensity, 0, false},
    {"physics_particle_get_damping", F_GetDamping, 0, false},
    {"physics_particle_get_gravity_scale", F_GetGravityScale, 0, false},
    {"physics_particle_set_max_count", F_SetMaxCount, 1, false},
    {"physics_particle_set_radius", F_SetRadius, 1, false},
    {"physics_particle_set_density", F_SetDensity, 1, false},
    {"physics_particle_set_damping", F_SetDamping, 1, false},
    {"physics_particle_set_gravity_scale", F_SetGravityScale, 1, false},
};
// Stops the build when a row is added or lost without this number being changed to match.
static_assert(sizeof kRows / sizeof kRows[0] == 44);

// ---------------------------------------------------------------------------
// Drawing

struct FrameQuad {
    // Borrowed from the texture page's entry for the length of one draw; nothing here frees it.
    CTexture* texture;
    float left, top, width, height;   // corner offsets from the particle's centre, unscaled
    float u0, v0, u1, v1;
};

// The quad of the sprite's frame; false when the sprite, the frame or its
// texture does not exist.
bool FrameOf(int sprite, int subimg, FrameQuad& q)
{
    CSprite* s = Sprite_Data(sprite);
    if (!s || s->frameCount <= 0 || !s->hasFrames) return false;
    // Should the wrapped frame ever be negative, the cast makes it huge and the bounds test on the
    // next line refuses it.
    const size_t f = size_t(s->WrapFrame(subimg));
    if (f >= s->entries.size() || !s->entries[f]) return false;
    const TPageEntry* e = s->entries[f];
    if (!GR_Texture_Exists(e->tp)) return false;
    const TextureEntry* page = GR_Texture_Entry(e->tp);
    if (!page) return false;
    q.texture = page->texture;
    // Measured from the sprite's origin, so the origin lands on the particle's centre: an xOffset
    // of 2 with an originX of 16 starts the quad 14 units to the left.
    q.left = float(e->xOffset - s->originX);
    q.top = float(e->yOffset - s->originY);
    // An empty target counts as one pixel for this draw (the shared entry
    // stays as it is).
    q.width = float(e->cropWidth == 0 ? 1 : e->cropWidth);
    q.height = float(e->cropHeight == 0 ? 1 : e->cropHeight);
    q.u0 = float(e->x) * page->uScale;
    q.v0 = float(e->y) * page->vScale;
    // Texture coordinates span the source size w by h, while the quad spans the crop size. Where
    // the two differ, the image is stretched or shrunk to the quad.
    q.u1 = float(e->x + e->w) * page->uScale;
    q.v1 = float(e->y + e->h) * page->vScale;
    return true;
}

bool Drawn(const CPhysicsParticleSystem& ps, int32_t i, uint32_t typemask, int category)
{
    // Particles without flags pass whatever the mask; others need a bit in common with it. With
    // mask 2, flags 0 and 6 are drawn and flags 4 are not. A mask of 0 leaves only the flagless
    // ones. Category 0 again matches each particle.
    const uint32_t f = ps.flags[size_t(i)];
    return (f == 0 || (f & typemask) != 0) && (category == 0 || ps.category[size_t(i)] == category);
}

// Emits one quad per drawn particle, corners from corner(i, px, py, out[4])
// and colour from colourOf(i).
template <typename Corners, typename ColourOf>
void EmitParticles(const CPhysicsWorld& w, uint32_t typemask, int category, const FrameQuad& q, Corners corners,
                   ColourOf colourOf)
{
    const CPhysicsParticleSystem& ps = w.particles;
    // Drawn particles are collected first because each batch reservation needs its exact vertex
    // count up front.
    std::vector<int32_t> drawn;
    for (int32_t i = 0; i < ps.Count(); ++i)
        if (Drawn(ps, i, typemask, category)) drawn.push_back(i);
    if (drawn.empty()) return;
    const float inv = w.InverseScale();
    const float z = g_DrawingDepth;
    // 20000 drawn particles take three reservations, of 8192, 8192 and 3616.
    for (size_t start = 0; start < drawn.size(); start += kDrawChunk) {
        const size_t n = std::min(drawn.size() - start, size_t(kDrawChunk));
        // Six vertices per particle, as two separate triangles. The 24 must stay equal to the size
        // of QuadVertex: x, y, z, colour, u and v at 4 bytes each.
        auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangles, q.texture, 24, int(6 * n)));
        // Ends the draw here; chunks filled before this one stay in the batch.
        if (!v) return;
        for (size_t k = 0; k < n; ++k, v += 6) {
            const int32_t i = drawn[start + k];
            const float px = ps.position[size_t(i)].x * inv, py = ps.position[size_t(i)].y * inv;
            float x[4], y[4];
            corners(px, py, x, y);
            const uint32_t c = colourOf(i);
            // Corners run top left, top right, bottom right, bottom left. The triangles are 0-1-2
            // and 2-3-0, so v[3] and v[5] repeat corners already computed. A corners function must
            // keep this order or the texture coordinates no longer match.
            v[0] = {x[0], y[0], z, c, q.u0, q.v0};
            v[1] = {x[1], y[1], z, c, q.u1, q.v0};
            v[2] = {x[2], y[2], z, c, q.u1, q.v1};
            v[3] = v[2];
            v[4] = {x[3], y[3], z, c, q.u0, q.v1};
            v[5] = v[0];
        }
    }
}

}  // namespace

// Draws the frame upright at its own size, in each particle's own colour and alpha. The lambdas
// capture locals by reference, which holds because EmitParticles finishes with them before it
// returns.
void PhysicsParticles_Draw(const CPhysicsWorld& w, int typemask, int category, int sprite, int subimg)
{
    FrameQuad q;
    if (!FrameOf(sprite, subimg, q)) return;
    const CPhysicsParticleSystem& ps = w.particles;
    EmitParticles(
        w, uint32_t(typemask), category, q,
        [&](float px, float py, float* x, float* y) {
            const float left = px + q.left, top = py + q.top, right = left + q.width, bottom = top + q.height;
            x[0] = left, y[0] = top, x[1] = right, y[1] = top, x[2] = right, y[2] = bottom, x[3] = left, y[3] = bottom;
        },
        [&](int32_t i) {
            const PhysicsParticleColour& c = ps.colour[size_t(i)];
            // Packed with alpha in the top byte, then red, green and blue in the low byte.
            return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
        });
}

void PhysicsParticles_DrawExt(const CPhysicsWorld& w, int typemask, int category, int sprite, int subimg, float xs,
                              float ys, float angle, int colour, double alpha)
{
    FrameQuad q;
    if (!FrameOf(sprite, subimg, q)) return;
    const uint32_t c = uint32_t(colour);
    // The script colour has red in the low byte and the vertex wants it in the third, so red and
    // blue change places: 0x0000FF at alpha 1 becomes 0xFFFF0000. This one colour serves the whole
    // draw, and the particles' own colours and alpha are not used.
    const uint32_t argb = uint32_t(AlphaByte(alpha)) << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    // Scaling the offsets rather than the finished corners makes the quad grow around the sprite's
    // origin; a negative scale mirrors it.
    const float left = q.left * xs, right = left + q.width * xs, top = q.top * ys, bottom = top + q.height * ys;
    const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    const float theta = float(double(angle) * kPhysicsPi / 180.0);
    // Angles under 0.001 radians, about 0.057 degrees, skip the rotation and are drawn exactly
    // upright.
    const bool turned = !(std::fabs(theta) < 0.001f);
    const float cs = std::cos(theta), sn = std::sin(theta);
    EmitParticles(
        w, uint32_t(typemask), category, q,
        [&](float px, float py, float* x, float* y) {
            for (int k = 0; k < 4; ++k) {
                if (turned) {
                    // Turns the offset counterclockwise on a screen where y grows downward: at 90
                    // degrees the offset (10, 0) becomes (0, -10).
                    x[k] = px + dx[k] * cs + dy[k] * sn;
                    y[k] = py - dx[k] * sn + dy[k] * cs;
                } else {
                    x[k] = px + dx[k];
                    y[k] = py + dy[k];
                }
            }
        },
        [&](int32_t) { return argb; });
}

namespace {

// The words of one particle's record for the flags, in the order the
// writer puts them; their count.
int RecordWords(const CPhysicsParticleSystem& ps, size_t k, int flags, float inv, uint32_t* out)
{
    // The length depends only on the flags, not on the particle, so one record's count holds for a
    // whole export. With the five known bits set it is 1 + 2 + 2 + 1 + 1 = 7 words, the size out
    // must have room for.
    int n = 0;
    // Copies the float's bits unchanged into the word; assigning it would convert the number to an
    // integer.
    auto real = [&](float v) { std::memcpy(&out[n++], &v, 4); };
    if (flags & 1) out[n++] = ps.flags[k];
    if (flags & 2) {
        real(ps.position[k].x * inv);
        real(ps.position[k].y * inv);
    }
    if (flags & 4) {
        real(ps.velocity[k].x * inv);
        real(ps.velocity[k].y * inv);
    }
    if (flags & 8) {
        const PhysicsParticleColour& c = ps.colour[k];
        out[n++] = uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    }
    if (flags & 16) out[n++] = uint32_t(ps.category[k]);
    return n;
}

// The buffer type of word w of a record for the flags.
int WordType(int flags, int w)
{
    // One entry per word in RecordWords' order, with position and velocity listed twice for x and
    // y. A change to the record there must be made here too.
    const int kinds[7] = {kBufferU32, kBufferF32, kBufferF32, kBufferF32, kBufferF32, kBufferU32, kBufferS32};
    const int bits[7] = {1, 2, 2, 4, 4, 8, 16};
    for (int k = 0; k < 7; ++k)
        if ((flags & bits[k]) && w-- == 0) return kinds[k];
    // Reached only when w lies beyond the record; the callers here stay below its word count.
    return kBufferU32;
}

// The value word w stands for, as the typed write takes it.
RValue WordValue(int type, uint32_t word)
{
    if (type == kBufferF32) {
        float f;
        std::memcpy(&f, &word, 4);
        return RValue_MakeReal(f);
    }
    // A double holds any 32-bit integer exactly, so nothing is lost. The same bits 0xFFFFFFFF read
    // as -1 when signed and 4294967295 when unsigned.
    return RValue_MakeReal(type == kBufferS32 ? double(int32_t(word)) : double(word));
}

}  // namespace

// Writes the records of particles first up to but not including end at the buffer's current
// position, then puts the position back, so a second call overwrites the first unless the script
// moves on.
void PhysicsParticles_WriteData(const CPhysicsWorld& w, IBuffer* b, int flags, int first, int end)
{
    const CPhysicsParticleSystem& ps = w.particles;
    const int count = ps.Count();
    // A range that reaches outside the particles is dropped whole rather than cut to fit, since
    // the arrays below are indexed without further checks.
    if (!b || first < 0 || first >= count || end < first || end > count) return;
    const int at = b->Position();
    const float inv = w.InverseScale();
    uint32_t record[7];
    // Run here for the word count; the record itself is filled again later. Flags with none of the
    // five bits give 0 words, and then nothing is written.
    const int words = RecordWords(ps, size_t(first), flags, inv, record);
    // Widened before multiplying, so that a large export cannot overflow an int before the size
    // check below.
    const int64_t total = int64_t(words) * 4 * (end - first);
    // Every value is a 4-byte word: from a position the buffer's alignment
    // already meets (an alignment of at most 4), typed writes add no
    // padding, so a fixed or growing buffer takes the words as they are.
    // It is sized and its used size noted by a typed write of the last
    // word that fits, as the writes one by one would leave them.
    const int align = b->Alignment();
    // Besides ruling out empty records, words > 0 keeps the divisions by words below from dividing
    // by zero.
    const bool direct = words > 0 && (b->Kind() == buffer_grow || b->Kind() == buffer_fixed) && align <= 4 && at >= 0 &&
                        (int64_t(at) + b->LapOffset()) % align == 0 && int64_t(at) + total <= kBufferMaxSize;
    if (direct) {
        int64_t fit = total;
        // A fixed buffer takes only the whole words left in it: size 50 at position 8 leaves 42
        // bytes, so 40 are written. A position at or past the end leaves nothing to write.
        if (b->Kind() == buffer_fixed) fit = at >= b->Size() ? 0 : std::min<int64_t>(total, (b->Size() - at) / 4 * 4);
        if (fit > 0) {
            // Finds which particle and which word end the data. With flags 3 a record is 3 words,
            // so 40 bytes are 10 words; the last has index 9, which is word 0 of the particle at
            // first + 3.
            const int64_t lastWord = fit / 4 - 1;
            const int lastParticle = first + int(lastWord / words), lastInRecord = int(lastWord % words);
            RecordWords(ps, size_t(lastParticle), flags, inv, record);
            const int type = WordType(flags, lastInRecord);
            b->Seek(0, int(at + fit - 4));
            b->Write(type, WordValue(type, record[lastInRecord]));
            // Fetched only after the typed write, because that write may enlarge a growing buffer
            // and move its storage.
            uint8_t* out = b->GetData() + at;
            // Complete records that fit: 40 bytes at 12 per record give 3.
            const int whole = int(fit / (4 * words));
            const bool withFlags = flags & 1, withPosition = flags & 2, withVelocity = flags & 4,
                       withColour = flags & 8, withCategory = flags & 16;
            // Lays the words out in the order RecordWords uses. The two must change together, or a
            // buffer's contents would depend on which path wrote them.
            for (int i = first; i < first + whole; ++i) {
                const size_t k = size_t(i);
                if (withFlags) {
                    std::memcpy(out, &ps.flags[k], 4);
                    out += 4;
                }
                if (withPosition) {
                    const float xy[2] = {ps.position[k].x * inv, ps.position[k].y * inv};
                    std::memcpy(out, xy, 8);
                    out += 8;
                }
                if (withVelocity) {
                    const float xy[2] = {ps.velocity[k].x * inv, ps.velocity[k].y * inv};
                    std::memcpy(out, xy, 8);
                    out += 8;
                }
                if (withColour) {
                    const PhysicsParticleColour& c = ps.colour[k];
                    const uint32_t argb =
                        uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
                    std::memcpy(out, &argb, 4);
                    out += 4;
                }
                if (withCategory) {
                    std::memcpy(out, &ps.category[k], 4);
                    out += 4;
                }
            }
            // A last record the end of a fixed buffer cuts.
            const int64_t rest = fit - int64_t(whole) * 4 * words;
            if (rest > 0) {
                RecordWords(ps, size_t(first + whole), flags, inv, record);
                std::memcpy(out, record, size_t(rest));
            }
        }
        b->Seek(0, at);
        return;
    }
    // Otherwise value by value, each written as its type.
    for (int i = first; i < end; ++i) {
        // Typed writes may insert padding to meet the buffer's alignment, which is why these
        // buffers cannot take the records as one block.
        RecordWords(ps, size_t(i), flags, inv, record);
        for (int k = 0; k < words; ++k) {
            const int type = WordType(flags, k);
            b->Write(type, WordValue(type, record[k]));
        }
    }
    b->Seek(0, at);
}

void InitPhysicsParticleFunctions() { PhysicsBuiltins_Add(kRows, sizeof kRows / sizeof kRows[0]); }
