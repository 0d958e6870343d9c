/*
 * Applies changes to a library body for its instance and keeps the table of fixtures bound to it.
 * Setters put their values through the guards first, and a refusal returns with the body
 * unchanged. Calls that alter place, type, mass or fixtures also need the library world unlocked,
 * as the library does not allow them during a step. Material calls go from a bound id through the
 * sorted table to the fixture, then to a chain's twin, so both halves stay alike.
 */
#include "physics/PhysicsObject.h"

#include "physics/PhysicsGuard.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld_Class.h"

#include <algorithm>
#include <vector>

// The previous position starts as the current one, so a body not yet stepped shows no motion
// between the two. The body is read here and must not be null.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, int slot, float ox, float oy)
    : world(w), body(b), offsetX(ox), offsetY(oy), previousX(b->GetPosition().x), previousY(b->GetPosition().y),
      categorySlot(slot)
{
}

CPhysicsObject::~CPhysicsObject()
{
    // The body's joints go through the registry first (a gear over one of
    // them with it), then the body in its own world.
    if (body && world) {
        Physics_DeleteBodyJoints(body);
        world->DestroyBody(this);
    }
    m_fixtures.clear();
}

// The id is used up whatever happens next. Walking the body's own list means a fixture of another
// body gets a number but no entry, and FindFixture then gives null for that number.
int CPhysicsObject::RegisterFixture(b2Fixture* fixture)
{
    const int id = nextBoundId++;
    if (!fixture) return id;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (f == fixture) {
            // Appending keeps the table sorted, since the new id is larger than those already
            // stored; BoundAt depends on that order.
            m_fixtures.emplace_back(id, fixture);
            break;
        }
    return id;
}

namespace {

template <class List>
auto BoundAt(List& fixtures, int boundId)
{
    // Gives the first entry whose id is not below boundId, possibly the end. With ids 0 and 2
    // stored, asking for 1 lands on 2, so FindFixture compares the id afterwards. List is deduced
    // const or not, which gives RemoveFixture an iterator it can erase.
    return std::lower_bound(fixtures.begin(), fixtures.end(), boundId,
                            [](const std::pair<int32_t, b2Fixture*>& e, int id) { return e.first < id; });
}

}  // namespace

b2Fixture* CPhysicsObject::FindFixture(int boundId) const
{
    auto it = BoundAt(m_fixtures, boundId);
    return it != m_fixtures.end() && it->first == boundId ? it->second : nullptr;
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!body || !PhysicsGuard_Finite("position.IsValid()", x, y)) return;
    if (!PhysicsGuard_Unlocked(body->GetWorld())) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

namespace {

constexpr double kPi = 3.1415927410125732;

bool Dynamic(const b2Body* b) { return b && b->GetType() == b2_dynamicBody; }

// The fixtures of a bound id: the fixture and a chain's twin.
template <class F>
void ForBound(b2Fixture* f, F&& fn)
{
    if (!f) return;
    fn(f);
    if (const PhysicsFixtureData* d = PhysicsFixture_Data(f))
        if (d->twin) fn(d->twin);
}

}  // namespace

void CPhysicsObject::SetAngle(float degrees)
{
    const float a = float(double(degrees) * kPi / 180.0);
    if (!body || !PhysicsGuard_Finite("b2IsValid(angle)", a) || !PhysicsGuard_Unlocked(body->GetWorld())) return;
    body->SetTransform(body->GetPosition(), a);
    body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!body || !PhysicsGuard_Finite("v.IsValid()", vx, vy)) return;
    // Zero velocity leaves a static body static. The type change rebuilds mass and contacts, so it
    // alone needs the world unlocked; a velocity can be set during a step.
    if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody) {
        if (!PhysicsGuard_Unlocked(body->GetWorld())) return;
        body->SetType(b2_kinematicBody);
    }
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(vx, vy));
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degrees)
{
    const float w = float(double(degrees) * kPi / 180.0);
    if (!body || !PhysicsGuard_Finite("b2IsValid(w)", w)) return;
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(w);
    body->SetAwake(true);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    if (!Dynamic(body) || !PhysicsGuard_Finite("force.IsValid() && point.IsValid()", px, py, fx, fy)) return;
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!Dynamic(body) || !PhysicsGuard_Finite("impulse.IsValid() && point.IsValid()", px, py, ix, iy)) return;
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float lx, float ly, float fx, float fy)
{
    if (!Dynamic(body) || !PhysicsGuard_Finite("force.IsValid() && point.IsValid()", lx, ly, fx, fy)) return;
    // The force is only turned, the point is turned and moved. For a body at (5, 0) turned 90
    // degrees, local force (1, 0) acts as (0, 1) and local point (1, 0) is (5, 1).
    body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(lx, ly)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float lx, float ly, float ix, float iy)
{
    if (!Dynamic(body) || !PhysicsGuard_Finite("impulse.IsValid() && point.IsValid()", lx, ly, ix, iy)) return;
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(lx, ly)), true);
}

void CPhysicsObject::ApplyTorque(float t)
{
    if (!Dynamic(body) || !PhysicsGuard_Finite("b2IsValid(torque)", t)) return;
    body->ApplyTorque(t, true);
}

void CPhysicsObject::ApplyAngularImpulse(float i)
{
    if (!Dynamic(body) || !PhysicsGuard_Finite("b2IsValid(impulse)", i)) return;
    body->ApplyAngularImpulse(i, true);
}

void CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia)
{
    if (!body) return;
    b2MassData md;
    md.mass = mass;
    md.center.Set(cx, cy);
    md.I = inertia;
    // The library takes inertia about the body origin and subtracts mass times the squared centre
    // distance itself. With mass 2 and the centre 3 away, an inertia must exceed 18 to leave
    // anything for a body that turns.
    if (!PhysicsGuard_MassData(md, body->IsFixedRotation()) || !PhysicsGuard_Unlocked(body->GetWorld())) return;
    body->SetMassData(&md);
}

float CPhysicsObject::GetFriction(int id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetFriction() : 0.0f;
}
float CPhysicsObject::GetDensity(int id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetDensity() : 0.0f;
}
float CPhysicsObject::GetRestitution(int id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFriction(int id, float v)
{
    b2Fixture* f = FindFixture(id);
    if (!f || !PhysicsGuard_Finite("b2IsValid(friction)", v)) return;
    // Contacts that already exist keep the friction they were mixed with; the library uses the new
    // value for later ones.
    ForBound(f, [v](b2Fixture* x) { x->SetFriction(v); });
}

void CPhysicsObject::SetRestitution(int id, float v)
{
    b2Fixture* f = FindFixture(id);
    if (!f || !PhysicsGuard_Finite("b2IsValid(restitution)", v)) return;
    ForBound(f, [v](b2Fixture* x) { x->SetRestitution(v); });
}

void CPhysicsObject::SetDensity(int id, float v)
{
    b2Fixture* f = FindFixture(id);
    if (!f || !PhysicsGuard_NotNegative("b2IsValid(density) && density >= 0.0f", v)) return;
    // The mass the body would come to, both halves of a chain at the new
    // density.
    const b2Fixture* twin = PhysicsFixture_Data(f) ? PhysicsFixture_Data(f)->twin : nullptr;
    std::vector<PhysicsMassPart> parts;
    for (const b2Fixture* x = body->GetFixtureList(); x; x = x->GetNext())
        parts.push_back({x->GetShape(), x == f || x == twin ? v : x->GetDensity()});
    // Checked on a list of parts before anything is written, so a refused density leaves the
    // fixtures as they were.
    if (!PhysicsGuard_CentralInertia(body->GetType(), body->IsFixedRotation(), parts)) return;
    if (!PhysicsGuard_Unlocked(body->GetWorld())) return;
    ForBound(f, [v](b2Fixture* x) { x->SetDensity(v); });
    // Changing a library fixture's density leaves the body's mass alone until this call. It
    // derives the mass from the fixtures, so figures given earlier through SetMassData are lost.
    body->ResetMassData();
}

bool CPhysicsObject::RemoveFixture(int id)
{
    b2Fixture* f = FindFixture(id);
    if (!f || !world) return false;
    const b2Fixture* twin = PhysicsFixture_Data(f) ? PhysicsFixture_Data(f)->twin : nullptr;
    std::vector<PhysicsMassPart> parts;
    for (const b2Fixture* x = body->GetFixtureList(); x; x = x->GetNext())
        if (x != f && x != twin) parts.push_back({x->GetShape(), x->GetDensity()});
    if (!PhysicsGuard_CentralInertia(body->GetType(), body->IsFixedRotation(), parts)) return false;
    if (!PhysicsGuard_Unlocked(body->GetWorld())) return false;
    world->DestroyFixture(f);
    // The entry is found again by id, so the destroyed fixture's pointer is not read. The counter
    // does not go back, and the id is not given out again.
    m_fixtures.erase(BoundAt(m_fixtures, id));
    return true;
}

void CPhysicsObject::SetFixedRotation(bool on)
{
    if (!body || on == body->IsFixedRotation()) return;
    if (!PhysicsGuard_CentralInertia(body->GetType(), on, PhysicsGuard_BodyParts(body))) return;
    if (!PhysicsGuard_Unlocked(body->GetWorld())) return;
    body->SetFixedRotation(on);
    body->SetAwake(true);
}

void CPhysicsObject::SetActive(bool on)
{
    if (!body || !PhysicsGuard_Unlocked(body->GetWorld())) return;
    body->SetEnabled(on);
    body->SetAwake(true);
}

void CPhysicsObject::SetLinearDamping(float d)
{
    if (!body || !PhysicsGuard_NotNegative("b2IsValid(linearDamping) && linearDamping >= 0.0f", d)) return;
    body->SetLinearDamping(d);
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularDamping(float d)
{
    if (!body || !PhysicsGuard_NotNegative("b2IsValid(angularDamping) && angularDamping >= 0.0f", d)) return;
    body->SetAngularDamping(d);
    body->SetAwake(true);
}
