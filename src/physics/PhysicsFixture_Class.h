// Fixture definitions: a shape (circle, box, polygon, edge or chain, in
// metres) and the material, filter and body settings that binding a fixture
// to an instance uses (PhysicsWorld_Class.h). Definitions are made and edited
// by the physics_fixture_* builtins and kept in a registry by id; an object
// whose settings use physics makes a temporary one for its instances' bodies.
#pragma once
#include "core/Hash.h"

#include <box2d/box2d.h>

#include <cstdint>

class CInstance;

enum PhysicsShapeKind : int32_t {
    kPhysicsShapeNone = 0,
    kPhysicsShapeCircle,
    kPhysicsShapeBox,
    kPhysicsShapePolygon,
    kPhysicsShapeEdge,
    kPhysicsShapeChain,
};

// The collision filter of a definition: 32-bit category and mask, a 16-bit
// group (the library's own filter is 16 bits wide; ours is applied by the
// world's contact filter).
struct PhysicsFilter {
    uint32_t category = 1;
    uint32_t mask = 0xFFFF;
    int16_t group = 0;
};

class CPhysicsFixture {
public:
    CPhysicsFixture();
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // Appends a polygon or chain point; false for other shapes and for a
    // ninth polygon point, and for a polygon that stops being convex and
    // clockwise (reported).
    bool AddPoint(float x, float y);
    bool IsConvexClockwise() const;
    // Turns a polygon's collected points into its shape at binding; false
    // after the fatal report of too few points.
    bool FinaliseShape(CInstance* instance);

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    int32_t pointCount = 0;
    int32_t pointCapacity = 0;
    b2Vec2* points = nullptr;       // metres: m_inlinePoints, or a chain's memory-manager block
    bool kinematic = false;
    bool chainLoop = false;
    int32_t id = 0;

    // The definition proper.
    PhysicsShapeKind shape = kPhysicsShapeNone;
    float radius = 0.0f;            // circle
    float halfWidth = 0.0f, halfHeight = 0.0f;  // box
    bool polygonReady = false;      // polygon points turned into a shape
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool sensor = false;
    PhysicsFilter filter;

private:
    void ClearShape();
    // Polygon and edge points live here (at most 8); only a chain's grow in
    // a memory-manager block.
    b2Vec2 m_inlinePoints[8];
};

// The registry: ids from 1, never reused.
CPhysicsFixture* Physics_CreateFixture();
CPhysicsFixture* Physics_FindFixture(int id);
bool PhysicsFixture_Delete(int id);
// A definition outside the registry (an object's body set-up), deleted by
// the caller.
CPhysicsFixture* PhysicsFixture_NewTemporary();
// Every definition deleted and the counter back to 0.
void PhysicsFixture_ResetRunState();
int PhysicsFixture_Count();
