// The physics body of an instance: its library body, the offset between the
// instance position and the body origin, the body position before the last
// step, its collision category and the fixtures bound to it by bound id.
// A physics object belongs to the world its body lives in and is destroyed
// there, whichever room is running at the time.
#pragma once
#include "core/Hash.h"
#include "runtime/Instance.h"

#include <box2d/box2d.h>

#include <cstdint>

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
    b2Fixture* FindFixture(int boundId) const { return m_fixtures.Find(boundId); }
    // Moves the body origin (metres), keeping its angle, and wakes it.
    void SetPosition(float x, float y);

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX, offsetY;         // pixels
    float previousX, previousY;     // metres
    int32_t categorySlot;
    int32_t nextBoundId = 0;

private:
    CHash<b2Fixture> m_fixtures{16};
};

// The instance's physics object, or null.
inline CPhysicsObject* Physics_ObjectOf(const CInstance* instance)
{
    return instance ? static_cast<CPhysicsObject*>(instance->physicsBody) : nullptr;
}
