/*
 * Pairs each registered Box2D joint with a record that holds its id, its kind and the script's
 * spring settings. Record and joint point at each other, the joint through its user data, so
 * neither may be freed while the other still refers to it. Physics_RegisterJoint makes the pair,
 * and Physics_DeleteJoint takes it apart along with any gear built on the joint; the body and
 * world deletions go through it. GetValue and SetValue reach a joint's properties by number, with
 * the record's kind deciding which joint class the pointer is cast to.
 */
#include "physics/PhysicsJoint.h"

#include "core/Hash.h"
#include "physics/PhysicsGuard.h"
#include "physics/PhysicsWorld_Class.h"

#include <cmath>
#include <vector>

namespace {

CHash<CPhysicsJoint>* s_Joints = nullptr;   // 512 buckets by id
int32_t s_LastJointId = 0;

// Made on first use. Physics_FindJoint and Physics_JointCount test the pointer instead, so asking
// about joints doesn't create the table.
CHash<CPhysicsJoint>& Registry()
{
    if (!s_Joints) s_Joints = new CHash<CPhysicsJoint>(512);
    return *s_Joints;
}

constexpr double kDegrees = 180.0 / 3.1415927;
// The library's largest length (its own b2_huge, not in its headers).
constexpr float kLengthHuge = 100000.0f * b2_lengthUnitsPerMeter;

// Null for a null joint and for one whose user data is 0, as after PhysicsJoint_ResetRunState.
CPhysicsJoint* RecordOf(const b2Joint* j)
{
    return j ? reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(j)->GetUserData().pointer) : nullptr;
}

// The record's world's update speed as the reaction and motor queries take
// it; 0 (and those values 0) when the world does not step.
float InverseStep(const CPhysicsJoint& j)
{
    const int speed = j.world ? j.world->updateSpeed : 0;
    return speed > 0 ? 1.0f / float(speed) : 0.0f;
}

// Sleeping bodies are left out of the solver, so both ends are woken before a motor is changed.
void WakeBodies(b2Joint* j)
{
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

// The soft joints' stiffness and damping from the script's frequency and
// damping ratio.
void ApplySoftness(CPhysicsJoint& r)
{
    // These stay 0 when the frequency is 0 or less, which turns the spring off.
    float stiffness = 0.0f, damping = 0.0f;
    b2Joint* j = r.joint;
    if (r.kind == kJointDistance || r.kind == kJointWheel) {
        // The stiffness is worked out from the masses the two bodies have now; a later change of
        // mass has no effect on it until this runs again.
        if (r.frequency > 0.0f)
            b2LinearStiffness(stiffness, damping, r.frequency, r.dampingRatio, j->GetBodyA(), j->GetBodyB());
        if (r.kind == kJointWheel) {
            auto* w = static_cast<b2WheelJoint*>(j);
            w->SetStiffness(stiffness);
            w->SetDamping(damping);
            // A wheel joint is done here; the length limits below belong to distance joints.
            return;
        }
        auto* d = static_cast<b2DistanceJoint*>(j);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        // Rigid at frequency 0: the length is both limits; a spring swings
        // between the library's minimum and its huge maximum.
        const float length = d->GetLength();
        // The order of the setters matters, because the library keeps the minimum no greater than
        // the maximum by clamping whichever is being set.
        if (r.frequency > 0.0f) {
            d->SetMaxLength(kLengthHuge);
            d->SetMinLength(0.0f);
        } else if (length > d->GetMaxLength()) {
            // From limits 1 to 2 and a new length of 3, setting the minimum first would clamp it
            // to 2, so the maximum goes up first.
            d->SetMaxLength(length);
            d->SetMinLength(length);
        } else {
            // From limits 1 to 2 and a new length of 0.5, setting the maximum first would hold it
            // at 1, so the minimum goes down first.
            d->SetMinLength(length);
            d->SetMaxLength(length);
        }
    } else if (r.kind == kJointWeld) {
        // A weld's spring resists turning, so its stiffness comes from the bodies' rotational
        // inertia instead of their mass.
        if (r.frequency > 0.0f)
            b2AngularStiffness(stiffness, damping, r.frequency, r.dampingRatio, j->GetBodyA(), j->GetBodyB());
        auto* w = static_cast<b2WeldJoint*>(j);
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
    }
}

bool FiniteValue(float v) { return PhysicsGuard_Finite("b2IsValid(value)", v); }

}  // namespace

CPhysicsJoint* Physics_RegisterJoint(CPhysicsWorld* w, const b2JointDef& def, int kind, float frequency,
                                     float dampingRatio)
{
    // Box2D needs two different bodies; this also catches a definition whose body was never filled
    // in.
    if (!def.bodyA || !def.bodyB || def.bodyA == def.bodyB) {
        PhysicsGuard_Refuse("def->bodyA != def->bodyB");
        return nullptr;
    }
    if (!PhysicsGuard_Unlocked(w->world)) return nullptr;
    // Checked before the joint is created, so a refusal leaves nothing to undo.
    if (!PhysicsGuard_Finite("b2IsValid(frequency) && b2IsValid(dampingRatio)", frequency, dampingRatio))
        return nullptr;
    b2Joint* j = w->world->CreateJoint(&def);
    if (!j) return nullptr;
    CPhysicsJoint* r = new CPhysicsJoint();
    r->world = w;
    r->joint = j;
    r->id = ++s_LastJointId;
    r->kind = kind;
    r->frequency = frequency;
    r->dampingRatio = dampingRatio;
    // The way back from library joint to record, which the body and world deletions rely on.
    j->GetUserData().pointer = reinterpret_cast<uintptr_t>(r);
    // Reads the record's joint, kind, frequency and damping ratio, so it has to come after they
    // are set.
    ApplySoftness(*r);
    Registry().Insert(r->id, r);
    return r;
}

CPhysicsJoint* Physics_FindJoint(int id) { return s_Joints ? s_Joints->Find(id) : nullptr; }

CPhysicsJoint* Physics_FindJointByLibraryJoint(const b2Joint* j) { return RecordOf(j); }

bool Physics_DeleteJoint(CPhysicsWorld* w, int id)
{
    CPhysicsJoint* r = Physics_FindJoint(id);
    if (!r) return false;
    // The record's own world takes precedence; the argument is a fallback for a record without
    // one.
    b2World* lib = r->world ? r->world->world : (w ? w->world : nullptr);
    if (!lib || !PhysicsGuard_Unlocked(lib)) return false;
    // A gear keeps bare pointers to its two joints: the gears over this
    // joint go first.
    for (bool again = true; again;) {
        // Destroying a gear frees the list node being visited, so the search starts again from the
        // head until a pass finds no gear on this joint.
        again = false;
        for (b2Joint* g = lib->GetJointList(); g; g = g->GetNext()) {
            if (g->GetType() != e_gearJoint) continue;
            auto* gear = static_cast<b2GearJoint*>(g);
            if (gear->GetJoint1() != r->joint && gear->GetJoint2() != r->joint) continue;
            CPhysicsJoint* gr = RecordOf(g);
            // A gear without a record is destroyed all the same.
            if (gr) {
                Registry().Delete(gr->id);
                delete gr;
            }
            lib->DestroyJoint(g);
            again = true;
            break;
        }
    }
    // The record is deleted last because its joint pointer is still needed for DestroyJoint.
    Registry().Delete(id);
    lib->DestroyJoint(r->joint);
    delete r;
    return true;
}

void Physics_DeleteBodyJoints(b2Body* body)
{
    // One deletion can also remove gears from this body's list, so a saved next edge might already
    // be freed; each round starts from the head.
    for (bool again = true; again;) {
        again = false;
        for (b2JointEdge* e = body->GetJointList(); e; e = e->next) {
            CPhysicsJoint* r = RecordOf(e->joint);
            // Joints without a record are passed over and stay on the body.
            if (!r) continue;
            Physics_DeleteJoint(r->world, r->id);
            again = true;
            break;
        }
    }
}

void Physics_DeleteWorldJoints(CPhysicsWorld* w)
{
    for (bool again = true; again;) {
        again = false;
        // Restarts after each deletion for the same reason as the body version: a gear may vanish
        // together with the joint beneath it.
        for (b2Joint* j = w->world->GetJointList(); j; j = j->GetNext()) {
            CPhysicsJoint* r = RecordOf(j);
            if (!r) continue;
            Physics_DeleteJoint(w, r->id);
            again = true;
            break;
        }
    }
}

int Physics_JointCount() { return s_Joints ? s_Joints->Count() : 0; }

void PhysicsJoint_ResetRunState()
{
    // Every entry's library joint still exists (worlds remove their
    // entries as they go): the joints forget their records first.
    if (s_Joints) {
        HashIterator<CPhysicsJoint> it;
        for (CPhysicsJoint* r = HashIterator_Begin(s_Joints, &it)->Value(); r; r = HashIterator_Next(&it))
            r->joint->GetUserData().pointer = 0;
        // This deletes the records but not the library joints, which stay in their worlds; with
        // their user data at 0, RecordOf returns null for them instead of a freed record.
        s_Joints->Clear(kHashDeleteValue);
        delete s_Joints;
        s_Joints = nullptr;
    }
    s_LastJointId = 0;
}

// The cast is valid only while kind agrees with the joint's real class, so kind must not change
// after registration. Kinds without a motor are ignored and their bodies not woken.
void CPhysicsJoint::EnableMotor(bool on)
{
    switch (kind) {
    case kJointRevolute: WakeBodies(joint); static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on); break;
    case kJointPrismatic: WakeBodies(joint); static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on); break;
    case kJointWheel: WakeBodies(joint); static_cast<b2WheelJoint*>(joint)->EnableMotor(on); break;
    default: break;
    }
}

// A property that this kind of joint lacks reads as 0, as does an unknown id, so the result alone
// can't tell a missing property from a zero one.
float CPhysicsJoint::GetValue(int id) const
{
    // Turns metres into pixels: with an inverse scale of 10, an anchor at 2.5 reads as 25. Without
    // a world, lengths stay in metres.
    const float inv = world ? world->InverseScale() : 1.0f;
    const float invDt = InverseStep(*this);
    switch (id) {
    case 0: return joint->GetAnchorA().x * inv;
    case 1: return joint->GetAnchorA().y * inv;
    case 2: return joint->GetAnchorB().x * inv;
    case 3: return joint->GetAnchorB().y * inv;
    case 4: return invDt > 0.0f ? joint->GetReactionForce(invDt).x : 0.0f;
    case 5: return invDt > 0.0f ? joint->GetReactionForce(invDt).y : 0.0f;
    case 6: return invDt > 0.0f ? joint->GetReactionTorque(invDt) : 0.0f;
    // Speeds are not scaled here or in SetValue, so a value written comes back unchanged.
    case 7:
        if (kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(joint)->GetMotorSpeed();
        if (kind == kJointPrismatic) return static_cast<b2PrismaticJoint*>(joint)->GetMotorSpeed();
        if (kind == kJointWheel) return static_cast<b2WheelJoint*>(joint)->GetMotorSpeed();
        return 0.0f;
    // In radians, unlike the limits in cases 19 and 20. For a weld it is the reference angle the
    // joint holds, not the current angle between the bodies.
    case 8:
        if (kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(joint)->GetJointAngle();
        if (kind == kJointWeld) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
        return 0.0f;
    case 9:
        if (invDt <= 0.0f) return 0.0f;
        if (kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(joint)->GetMotorTorque(invDt);
        if (kind == kJointWheel) return static_cast<b2WheelJoint*>(joint)->GetMotorTorque(invDt);
        return 0.0f;
    case 10:
        if (kind == kJointRevolute) return static_cast<b2RevoluteJoint*>(joint)->GetMaxMotorTorque();
        if (kind == kJointWheel) return static_cast<b2WheelJoint*>(joint)->GetMaxMotorTorque();
        return 0.0f;
    case 11:
        if (kind == kJointPrismatic) return static_cast<b2PrismaticJoint*>(joint)->GetJointTranslation() * inv;
        if (kind == kJointWheel) return static_cast<b2WheelJoint*>(joint)->GetJointTranslation() * inv;
        return 0.0f;
    // Speeds stay in metres per second, although the translation in case 11 is in pixels.
    case 12:
        if (kind == kJointPrismatic) return static_cast<b2PrismaticJoint*>(joint)->GetJointSpeed();
        if (kind == kJointWheel) return static_cast<b2WheelJoint*>(joint)->GetJointLinearSpeed();
        return 0.0f;
    case 13: return kind == kJointPrismatic && invDt > 0.0f ? static_cast<b2PrismaticJoint*>(joint)->GetMotorForce(invDt) : 0.0f;
    case 14: return kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint)->GetMaxMotorForce() : 0.0f;
    // For a distance joint this is the set length, not the current distance between the anchors.
    // For a pulley it is side A; case 16 gives side B.
    case 15:
        if (kind == kJointDistance) return static_cast<b2DistanceJoint*>(joint)->GetLength() * inv;
        if (kind == kJointPulley) return static_cast<b2PulleyJoint*>(joint)->GetLengthA() * inv;
        return 0.0f;
    case 16: return kind == kJointPulley ? static_cast<b2PulleyJoint*>(joint)->GetLengthB() * inv : 0.0f;
    // Read from the record, because the library joint holds just the stiffness and damping derived
    // from these two.
    case 17: return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? dampingRatio : 0.0f;
    case 18: return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? frequency : 0.0f;
    case 19: return kind == kJointRevolute ? float(static_cast<b2RevoluteJoint*>(joint)->GetLowerLimit() * kDegrees) : 0.0f;
    case 20: return kind == kJointRevolute ? float(static_cast<b2RevoluteJoint*>(joint)->GetUpperLimit() * kDegrees) : 0.0f;
    case 21: return kind == kJointRevolute && static_cast<b2RevoluteJoint*>(joint)->IsLimitEnabled() ? 1.0f : 0.0f;
    // A rope is a distance joint underneath, and kind is what tells the two apart.
    case 22: return kind == kJointRope ? static_cast<b2DistanceJoint*>(joint)->GetMaxLength() * inv : 0.0f;
    case 23: return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0f;
    case 24: return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0.0f;
    default: return 0.0f;
    }
}

void CPhysicsJoint::SetValue(int id, float value)
{
    // Tested before the id is looked at, so a NaN or infinity is reported even for an id that
    // can't be set.
    if (!FiniteValue(value)) return;
    const float scale = world ? world->scale : 1.0f;
    // Used by the angle limits alone: 180 becomes about 3.14159.
    const float radians = float(double(value) * 3.1415927410125732 / 180.0);
    switch (id) {
    case 7:
        if (kind == kJointRevolute) { WakeBodies(joint); static_cast<b2RevoluteJoint*>(joint)->SetMotorSpeed(value); }
        else if (kind == kJointPrismatic) { WakeBodies(joint); static_cast<b2PrismaticJoint*>(joint)->SetMotorSpeed(value); }
        else if (kind == kJointWheel) { WakeBodies(joint); static_cast<b2WheelJoint*>(joint)->SetMotorSpeed(value); }
        break;
    case 10:
        if (kind == kJointRevolute) static_cast<b2RevoluteJoint*>(joint)->SetMaxMotorTorque(value);
        else if (kind == kJointWheel) static_cast<b2WheelJoint*>(joint)->SetMaxMotorTorque(value);
        break;
    case 14:
        if (kind == kJointPrismatic) static_cast<b2PrismaticJoint*>(joint)->SetMaxMotorForce(value);
        break;
    case 15:
        if (kind == kJointDistance) {
            // With a scale of 0.1, 50 pixels become 5 metres. ApplySoftness must follow, since a
            // rigid joint is held by its two limits and would otherwise keep the old length.
            static_cast<b2DistanceJoint*>(joint)->SetLength(value * scale);
            ApplySoftness(*this);
        }
        break;
    case 17:
        if (kind == kJointDistance || kind == kJointWheel || kind == kJointWeld) {
            // Stored first, because ApplySoftness works from the record.
            dampingRatio = value;
            ApplySoftness(*this);
        }
        break;
    case 18:
        if (kind == kJointDistance || kind == kJointWheel || kind == kJointWeld) {
            // Going from above 0 to 0 or less makes a distance joint rigid at its set length.
            frequency = value;
            ApplySoftness(*this);
        }
        break;
    case 19:
    case 20:
        if (kind == kJointRevolute) {
            // Just one limit changes, and the other is read back from the joint. With limits of 0
            // to 45 degrees, a lower limit of 60 is refused, so to move both up the upper one has
            // to be set first.
            const float lower = id == 19 ? radians : static_cast<b2RevoluteJoint*>(joint)->GetLowerLimit();
            const float upper = id == 20 ? radians : static_cast<b2RevoluteJoint*>(joint)->GetUpperLimit();
            if (!(lower <= upper)) {
                PhysicsGuard_Refuse("lower <= upper");
                return;
            }
            static_cast<b2RevoluteJoint*>(joint)->SetLimits(lower, upper);
        }
        break;
    case 21:
        // A number serves as the switch: 1 turns the limit on, while 0.5 and below turn it off.
        if (kind == kJointRevolute) static_cast<b2RevoluteJoint*>(joint)->EnableLimit(value > 0.5f);
        break;
    case 22:
        if (kind == kJointRope) {
            const float max = value * scale;
            // A zero, negative or tiny length is raised to the linear slop, without a report.
            static_cast<b2DistanceJoint*>(joint)->SetMaxLength(max < b2_linearSlop ? b2_linearSlop : max);
        }
        break;
    case 23:
    case 24:
        if (kind == kJointFriction) {
            // Box2D asserts that neither value is negative; 0 is allowed and leaves no friction.
            if (!(value >= 0.0f)) {
                PhysicsGuard_Refuse(id == 23 ? "b2IsValid(torque) && torque >= 0.0f" : "b2IsValid(force) && force >= 0.0f");
                return;
            }
            if (id == 23) static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(value);
            else static_cast<b2FrictionJoint*>(joint)->SetMaxForce(value);
        }
        break;
    // Ids that can only be read, such as the anchors (0 to 3) and the reactions (4 to 6), end here
    // without a report.
    default: break;
    }
}
