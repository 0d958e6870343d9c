// Joints between instance bodies, kept in one registry by id for the whole
// run (ids from 1, never reused). Every joint lives and dies through the
// registry: deleting a joint first deletes the gears over it, a body's
// joints go before the body, and a world's before the world, so no entry
// outlives its library joint and the library never destroys a registered
// joint by itself.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

// Kinds as the value ids test them (the library reports a rope as a
// distance joint; our record keeps what the script made).
enum PhysicsJointKind : int32_t {
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointDistance = 3,
    kJointPulley = 4,
    kJointGear = 6,
    kJointWheel = 7,
    kJointWeld = 8,
    kJointFriction = 9,
    kJointRope = 10,
};

class CPhysicsJoint {
public:
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    // Soft joints: what the script gave (the library takes stiffness and
    // damping, converted from these and the bodies' masses).
    float frequency = 0.0f;
    float dampingRatio = 0.0f;

    void EnableMotor(bool on);
    // Value ids 0 to 24 (0 for kinds a value does not apply to).
    float GetValue(int valueId) const;
    void SetValue(int valueId, float value);
};

// Creates the joint in the world's library world and registers it; null when
// a check refused the definition.
CPhysicsJoint* Physics_RegisterJoint(CPhysicsWorld* world, const b2JointDef& def, int kind, float frequency = 0.0f,
                                     float dampingRatio = 0.0f);
CPhysicsJoint* Physics_FindJoint(int id);
// Deletes the gears over the joint, then the joint, with their entries;
// false when the id is not registered.
bool Physics_DeleteJoint(CPhysicsWorld* world, int id);
CPhysicsJoint* Physics_FindJointByLibraryJoint(const b2Joint* joint);
// Every registered joint attached to the body, deleted.
void Physics_DeleteBodyJoints(b2Body* body);
// Every registered joint of the world, deleted.
void Physics_DeleteWorldJoints(CPhysicsWorld* world);
int Physics_JointCount();
void PhysicsJoint_ResetRunState();
