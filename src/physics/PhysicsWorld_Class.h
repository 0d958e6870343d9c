// A room's physics world: the library world with the conversion between room
// pixels and metres (pixels × scale = metres), the sub-steps that advance it
// by one room step per game step, the copy of body positions and angles back
// into the instances, and the 32 collision categories that let physics
// objects touch only the objects they have a collision event with.
//
// Angles: the library turns in radians, image_angle in degrees the other way
// round: image_angle = -angle × 180 / pi, with pi the single-precision value.
#pragma once
#include "physics/PhysicsContactStack.h"
#include "physics/PhysicsDebugRender.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsParticles.h"

#include <box2d/box2d.h>

#include <cstdint>

class CInstance;
class CRoom;

constexpr double kPhysicsPi = 3.1415927410125732;
constexpr int kPhysicsCategoryCount = 32;
// The most library steps one game step takes (an update speed far above the
// room speed would otherwise stall the game inside one step).
constexpr int64_t kPhysicsMaxSubSteps = 1 << 16;
// The most solver iterations a world takes per library step. Each one walks
// every contact and joint of every island, so a script's count of millions
// would stall one step for minutes; ordinary counts (the default 10, a few
// hundred for stiff stacks) are far below it.
constexpr int32_t kPhysicsMaxIterations = 1000;
// The most solver iterations of all sub-steps of one game step together:
// the default 10 iterations at the most sub-steps. Above it a game step's
// sub-steps share it, at least one iteration each.
constexpr int64_t kPhysicsMaxStepIterations = kPhysicsMaxSubSteps * 10;

struct PhysicsCategory {
    int32_t object = -1;            // -1: a free slot
    uint32_t bit = 0;
    uint32_t mask = 0;
};

// Applies our 32-bit filters: a shared non-zero group decides by its sign,
// otherwise each fixture's category must be in the other's mask.
class CPhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int updateSpeed);
    // A world with the other's iterations, update speed, scale and gravity,
    // and nothing else.
    static CPhysicsWorld* CopyConstruct(const CPhysicsWorld& other);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Gravity in metres per second squared; a non-zero one wakes every
    // sleeping dynamic body. Non-finite values are refused.
    void SetGravity(float x, float y);

    // One game step (see PhysicsWorldUpdate).
    void Update(int roomSpeed, bool paths);
    void UpdatePathInstances();
    void SavePreviousPositions();
    void UpdateInstances();

    // Binds a library fixture made from def to the instance, making its body
    // first when it has none; the bound id, or -1.
    int AddFixture(CPhysicsFixture* def, CInstance* instance, float offsetX, float offsetY);
    // Library fixtures from def on body with the filter of slot: one, or
    // for a chain two (the second reversed, its twin). Null when a check
    // refused the shape or the body's mass.
    b2Fixture* CreateLibraryFixture(b2Body* body, const CPhysicsFixture& def, int slot);
    int AssignCategories(int object);
    int FindCategoryOwner(int object, int partnerCount);
    int AssignCollisionCategory(int owner);
    // Refilters the fixtures whose slot's category or mask changed since
    // they were last filtered.
    void UpdateFilters();
    // Destroys the library body of a physics object (its fixture records
    // with it).
    void DestroyBody(CPhysicsObject* object);
    // Destroys a library fixture of a body with its record (and a chain's
    // twin), forgetting it in the contacts first.
    void DestroyFixture(b2Fixture* fixture);

    // Contacts (PhysicsContactStack.h): the listener's reports merged by
    // fixture pair; after the sub-steps each record's two instances perform
    // their collision events with each other, the record being the current
    // contact that the collision variables read.
    void RecordContact(b2Contact* contact);
    void DispatchContacts();
    // Clears every pointer to the fixture in the recorded contacts and the
    // current one (called before any fixture is destroyed).
    void ForgetFixture(const b2Fixture* fixture);
    int GetCollisionPointCount(const CInstance* instance) const;
    bool GetCollisionPoint(const CInstance* instance, int n, float* x, float* y) const;
    bool GetCollisionNormal(const CInstance* instance, int n, float* x, float* y) const;
    // Whether any fixture of the instance's body placed at (x, y, angle in
    // radians) overlaps any fixture of the other's body where it is.
    bool TestOverlap(const CInstance* instance, const CInstance* other, float x, float y, float angle) const;
    CPhysicsContactStack& Contacts() { return m_contacts; }
    // The library draws the world with the flags of physics_world_draw_debug
    // (low byte: 1 shapes, 2 joints, 4 centres of mass, 8 boxes, 64 contact
    // pairs; 16 and 32 draw nothing).
    void DrawDebug(int flags);
    const PhysicsContactRecord* CurrentContact() const { return m_current; }

    float Scale() const { return scale; }
    // 1 / scale as the way back from metres uses it.
    float InverseScale() const { return float(1.0 / double(scale)); }

    b2World* world = nullptr;
    int32_t updateSpeed = 30;
    int32_t iterations = 10;
    // Set once the console has said that a step's sub-steps shared fewer
    // iterations than asked for.
    bool iterationsShared = false;
    float scale = 0.1f;
    bool paused = false;
    PhysicsCategory categories[kPhysicsCategoryCount];
    // Set by physics_world_create: the world was not made from the room's
    // physics settings.
    bool madeByScript = false;
    // The world's particles and their group table, and the group definition
    // the particle group builtins build up (it persists between groups).
    CPhysicsParticleSystem particles;
    PhysicsParticleGroupDef groupDef;

private:
    CPhysicsContactStack m_contacts;
    PhysicsContactRecord* m_current = nullptr;
    CRunnerContactListener m_listener{this};
    CPhysicsDebugRender m_debugRender{10.0f};
    CPhysicsContactFilter m_filter;
    bool m_filtersDirty = false;
    void LinkSlots(int a, int b);
    // The manifold holding collision point n of the current contact for the
    // instance, and the point's number in it; null when there is none.
    const PhysicsWorldManifold* PointOf(const CInstance* instance, int n, int* k) const;
};

// The current room's world, or null.
CPhysicsWorld* Physics_CurrentWorld();
// One game step of the current room's world for the room speed; false (and
// nothing done) when the room has no world.
bool Physics_Step(bool anyPath);
// One game step of a world: nothing at room speed 0 or below; path
// followers advance; unless paused, sub-steps of at most 1 / update speed
// until 1 / room speed seconds have passed, forces cleared, instances moved
// to their bodies.
void PhysicsWorldUpdate(CPhysicsWorld* world, int roomSpeed, bool paths);

// The instance's body from its object's physics settings, when the object
// uses physics, the sprite exists and the room has a world; an existing
// body is destroyed first.
void Physics_RebuildBody(CInstance* instance);
// Destroys the instance's body, if any.
void Physics_FreeBody(CInstance* instance);

// The hosts of the room module: worlds made from ROOM records, copied with a
// room, freed with it.
void* Physics_RoomWorldCreate(float scale, int speed);
void Physics_RoomWorldSetGravity(void* world, float x, float y);
void* Physics_RoomWorldCopy(void* world);
void Physics_RoomWorldFree(void* world);

// Back to the run's start: fixture definitions and refusal counts.
void Physics_ResetRunState();
