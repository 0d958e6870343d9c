// The physics body of an instance: its library body, the offset between the
// instance position and the body origin, the body position before the last
// step, its collision category and the fixtures bound to it by bound id.
// A physics object belongs to the world its body lives in and is destroyed
// there, whichever room is running at the time.
#pragma once
#include "runtime/Instance.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <utility>
#include <vector>

class CPhysicsWorld;

// Our record of a library fixture, kept in its user data: the 32-bit filter
// the world's contact filter applies, the bound id, and for a chain the
// reversed library chain bound with it (the library's chains collide on one
// side only).
struct PhysicsFixtureData {
    uint32_t category = 0;
    uint32_t mask = 0;
    int16_t group = 0;
    int32_t boundId = -1;
    b2Fixture* twin = nullptr;
    bool isTwin = false;
};
PhysicsFixtureData* PhysicsFixture_Data(const b2Fixture* fixture);

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int categorySlot, float offsetX, float offsetY);
    // Destroys the body (and its joints) in its own world.
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // Takes the next bound id for the fixture (the counter advances also
    // for a null fixture, which is not stored).
    int RegisterFixture(b2Fixture* fixture);
    b2Fixture* FindFixture(int boundId) const;
    // Moves the body origin (metres), keeping its angle, and wakes it.
    void SetPosition(float x, float y);
    // Turns the body to degrees × pi / 180 at its position (phy_rotation is
    // the body angle, image_angle its negative) and wakes it.
    void SetAngle(float degrees);
    // A non-zero velocity makes a static body kinematic first; a body that
    // is not static takes it; the body ends awake.
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    // Forces and impulses act on dynamic bodies only, which they wake first;
    // a local point or vector is in the body's own axes.
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float lx, float ly, float fx, float fy);
    void ApplyLocalImpulse(float lx, float ly, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // Mass, centre (body coordinates) and inertia about the origin.
    void SetMassData(float mass, float cx, float cy, float inertia);
    // A bound fixture's material; 0 for a bound id that has no fixture.
    float GetFriction(int boundId) const;
    float GetDensity(int boundId) const;
    float GetRestitution(int boundId) const;
    void SetFriction(int boundId, float value);
    void SetRestitution(int boundId, float value);
    // Also recomputes the body's mass from its fixtures.
    void SetDensity(int boundId, float value);
    bool RemoveFixture(int boundId);
    // Flags and damping of the phy_* variables (each checked first).
    void SetFixedRotation(bool on);
    void SetActive(bool on);
    void SetLinearDamping(float d);
    void SetAngularDamping(float d);

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX, offsetY;         // pixels
    float previousX, previousY;     // metres
    int32_t categorySlot;
    int32_t nextBoundId = 0;

private:
    // Bound ids and their fixtures in the order bound, which is the order of
    // the ids (they only grow), so a lookup is a binary search.
    std::vector<std::pair<int32_t, b2Fixture*>> m_fixtures;
};

// The instance's physics object, or null.
inline CPhysicsObject* Physics_ObjectOf(const CInstance* instance)
{
    return instance ? static_cast<CPhysicsObject*>(instance->physicsBody) : nullptr;
}
