// Instances: everything that acts in a room is an instance (CInstance) of an
// object. An instance carries its own copy of the object's flags, its sprite
// and image state, position and motion, bounding box, twelve alarms, path and
// timeline state, depth and its variables (the NXObjectBase slots and list).
//
// This module keeps the instance-id table g_InstanceHash (core/ObjectLookup.h),
// construction and destruction, the change of object (at once, or queued until
// the end of the running phase), the coupling of speed and direction with
// hspeed and vspeed, friction and gravity, and the pending lists that the step
// applies after each phase. The room owns the active and deactivated lists
// (linked through next and prev); it is reached through g_EventHost.
#pragma once
#include "core/Hash.h"
#include "core/List.h"
#include "core/NXObjectBase.h"

#include <cstdint>
#include <type_traits>

class CCode;
class CInstanceList;
struct CLayerElement;
class CObject;
class CSkeletonInstance;
class CInstance;
// Tells the collision walks' packed copy of an instance's box (Collision.h).
void Collision_BoxWritten(CInstance* instance);
class ValueWriter;
struct GameSaveInstance;

constexpr int kAlarmCount = 12;
constexpr int kInstanceIdBase = 100000;
constexpr int32_t kNotInIdTable = INT32_MIN;

// Without sprite resources no sprite exists, none is skeletal, and skeletal
// frame counts use 30 steps a second.
inline int Instance_NoSprites(int) { return -1; }
inline bool Instance_NoSkeletons(int, double*) { return false; }
inline int Instance_ThirtyStepsASecond() { return 30; }
inline bool Instance_NoSpriteGeometry(int, int*, int*, int*, int*) { return false; }
inline CSkeletonInstance* Instance_NoSkeletonState(int) { return nullptr; }
inline CSkeletonInstance* Instance_NoSkeletonCopy(const CSkeletonInstance*) { return nullptr; }
inline void Instance_NoSkeletonFree(CSkeletonInstance*) {}
inline double Instance_NoStateDuration(const CSkeletonInstance*) { return 0.0; }

// What instances need of the sprite resources.
struct InstanceSpriteHost {
    // The frame count of the sprite, or -1 when it does not exist.
    int (*frameCount)(int sprite) = Instance_NoSprites;
    // True for a skeletal sprite; duration receives its current animation's
    // length in seconds.
    bool (*skeletonDuration)(int sprite, double* duration) = Instance_NoSkeletons;
    // The sprite's frame size and origin; false when it does not exist.
    bool (*spriteGeometry)(int sprite, int* width, int* height, int* originX, int* originY) =
        Instance_NoSpriteGeometry;
    // The room speed for skeletal frame counts (30 without a room).
    int (*roomSpeed)() = Instance_ThirtyStepsASecond;
    // Skeleton states: made for a skeletal sprite (null for any other),
    // copied, freed; the length of a state's current animation in seconds.
    CSkeletonInstance* (*skeletonCreate)(int sprite) = Instance_NoSkeletonState;
    CSkeletonInstance* (*skeletonCopy)(const CSkeletonInstance* state) = Instance_NoSkeletonCopy;
    void (*skeletonFree)(CSkeletonInstance* state) = Instance_NoSkeletonFree;
    double (*skeletonStateDuration)(const CSkeletonInstance* state) = Instance_NoStateDuration;
};
extern InstanceSpriteHost g_InstanceSpriteHost;

// Without the physics subsystem no instance has a body.
inline void Instance_NoPhysicsBody(CInstance*) {}

// What instances need of the physics subsystem: their body (physicsBody) is
// freed with them, and freed and built again from the new object's settings
// when instance_change gives them another object.
struct InstancePhysicsHost {
    void (*freeBody)(CInstance* instance) = Instance_NoPhysicsBody;
    void (*rebuildBody)(CInstance* instance) = Instance_NoPhysicsBody;
};
extern InstancePhysicsHost g_InstancePhysicsHost;

// Without the object runtime an instance gets no properties at construction.
inline void Instance_NoObjectProperties(CInstance*) {}

// What instances need of the object runtime: in object mode a new instance
// gets its builtin variables as accessor properties (created runs last in
// the constructor).
struct InstanceObjectHost {
    void (*created)(CInstance* instance) = Instance_NoObjectProperties;
};
extern InstanceObjectHost g_InstanceObjectHost;

// A field of the instance that the collision walks keep a packed copy of
// (its box, whether the box is stale, its skeleton state). It reads like the
// plain value; only CInstance's box setters write it, and they keep the copy
// current, so a write elsewhere does not compile.
template <class T>
class BoxInput {
public:
    constexpr BoxInput(T v) : m_value(v) {}
    BoxInput(const BoxInput&) = default;
    operator T() const { return m_value; }
    T operator->() const
        requires std::is_pointer_v<T>
    {
        return m_value;
    }

private:
    friend class CInstance;
    BoxInput& operator=(const BoxInput&) = default;
    BoxInput& operator=(T v)
    {
        m_value = v;
        return *this;
    }
    T m_value;
};

// Counts the times an instance was marked destroyed. A room that swept
// its active list at one count holds no destroyed instance while the count
// stays (an instance joining the list already destroyed counts again), so
// the sweep at the end of a step can be skipped when nothing was destroyed.
extern uint64_t g_DestroyMarks;

// The destroyed flag of an instance: reads like a bool; setting it counts in
// g_DestroyMarks.
class DestroyedFlag {
public:
    DestroyedFlag() = default;
    DestroyedFlag(const DestroyedFlag&) = default;
    DestroyedFlag& operator=(const DestroyedFlag& other) { return *this = bool(other); }
    DestroyedFlag& operator=(bool v)
    {
        if (v) ++g_DestroyMarks;
        m_value = v;
        return *this;
    }
    operator bool() const { return m_value; }

private:
    bool m_value = false;
};

// The slots an instance holds in object instance lists (CInstanceList,
// Object_Class.h): its object lists it, and so does every ancestor in its
// list with descendants, so an instance usually holds a few. A list finds the
// instance's slot here when it removes the instance, and moves it here when
// it closes up its gaps; only CInstanceList changes these records.
struct InstanceListPlace {
    CInstanceList* list;
    int32_t slot;
};

class InstanceListPlaces {
public:
    InstanceListPlaces() = default;
    ~InstanceListPlaces();
    InstanceListPlaces(const InstanceListPlaces&) = delete;
    InstanceListPlaces& operator=(const InstanceListPlaces&) = delete;

    int Count() const { return m_count; }
    const InstanceListPlace& operator[](int i) const { return Data()[i]; }
    void Add(CInstanceList* list, int32_t slot);
    // The record of list with the lowest slot (an instance listed twice
    // leaves its first slot first); -1 when the list does not hold it.
    int Find(const CInstanceList* list) const;
    // The record of that slot of list; -1 when there is none.
    int FindSlot(const CInstanceList* list, int32_t slot) const;
    void SetSlot(int i, int32_t slot) { Data()[i].slot = slot; }
    // Drops record i (the order of the records is not kept).
    void EraseAt(int i);

private:
    static constexpr int kInline = 3;
    InstanceListPlace* Data() { return m_more ? m_more : m_inline; }
    const InstanceListPlace* Data() const { return m_more ? m_more : m_inline; }
    InstanceListPlace m_inline[kInline];
    InstanceListPlace* m_more = nullptr;   // memory-manager block once more than kInline
    int32_t m_count = 0;
    int32_t m_capacity = kInline;
};

class alignas(64) CInstance : public NXObjectBase {
public:
    // Makes an instance of objectIndex at (x, y) with that id, joining the
    // object's instance lists when join is set. It is not put into the id
    // table (Instance_Create does both).
    CInstance(float x, float y, int id, int objectIndex, bool join);
    ~CInstance() override;

    void CopyFrom(const CInstance& source, bool join);

    void SetPosition(float newX, float newY);
    void SetImageXScale(float v);
    void SetImageYScale(float v);
    void SetImageAngle(float v);
    void SetMaskIndex(int v);
    void SetSpriteIndex(int sprite);
    void SetHSpeed(float v);
    void SetVSpeed(float v);
    void SetSpeed(float v);
    void SetDirection(double degrees);
    // The same as SetDirection(45 * k) for k 0..7, for callers that already
    // hold a compass point: the cosine and sine come straight from the table.
    void SetCompassDirection(int k);
    void AddMotion(float degrees, float length);
    void SetDepth(float v);
    int GetAlarm(int index) const { return index >= 0 && index < kAlarmCount ? alarm[index] : -1; }
    void SetAlarm(int index, int value)
    {
        if (index >= 0 && index < kAlarmCount) alarm[index] = value;
    }
    void SetPathPosition(float v);
    void SetPathPositionPrevious(float v);
    // Starts following path (Path_Main.h) at speed pixels a step: scale and
    // orientation (degrees) apply to the path; relative starts it from the
    // instance's position, absolute moves the instance onto the path's start.
    // A negative path, a missing or empty path or a negative scale stops
    // following (path_index -1). End actions: 0 stop, 1 restart, 2 continue
    // from the end point, 3 reverse.
    void StartPath(int path, float speed, float scale, float orientation, bool relative, int endAction);
    // One step along the path; true when an end was passed while moving.
    bool AdvancePath();
    void ApplyFrictionGravity();
    int GetImageNumber() const;
    // The instance's skeleton state, made on first use when its sprite is
    // skeletal; null otherwise.
    CSkeletonInstance* GetSkeletonInstance();
    // Gives up the skeleton state without freeing it (the caller does) and
    // marks the box stale.
    CSkeletonInstance* TakeSkeleton();

    // The only writers of the box, its stale flag and the skeleton state
    // (each tells the collision walks' packed copy, Collision_BoxWritten):
    // the box goes stale; a freshly computed box; a box and flag put back
    // as they were (a test that moved the instance, a copy, a saved game).
    void MarkBoxStale();
    void SetBox(int32_t left, int32_t top, int32_t right, int32_t bottom) { RestoreBox(left, top, right, bottom, false); }
    void RestoreBox(int32_t left, int32_t top, int32_t right, int32_t bottom, bool dirty)
    {
        bbox_left = left;
        bbox_top = top;
        bbox_right = right;
        bbox_bottom = bottom;
        bboxDirty = dirty;
        Collision_BoxWritten(this);
    }

    // Sets the object at once: leaves the old object's lists, takes the new
    // object's mask, depth, flags and sprite, and joins its lists when join
    // is set. An index of -1 becomes 0.
    void SetObjectIndex(int objectIndex, bool join);
    // The queued change of instance_change: the instance takes the new
    // object's settings now, and moves between the objects' lists when the
    // running phase ends (ApplyObjectChange).
    void ChangeObject(int objectIndex);
    void ApplyObjectChange();

    // The instance record of a game save (GameSave.h); a stale bounding box
    // is recomputed first. Loading fills the instance from a record that the
    // save's reading pass decoded and checked (its values are moved out).
    void SaveToBuffer(ValueWriter& out);
    void LoadFromBuffer(GameSaveInstance& record);

    // Recomputation of the motion pair from the other pair.
    void ComputeSpeedDirection();
    void ComputeHVSpeed();

    // The fields are grouped by the walks that read them, so that a walk
    // over many instances touches few cache lines of each (the class is
    // aligned to lines for that). The first line after the base holds what
    // every list walk reads (the links, pass stamp, flags) and what the
    // step's update and movement change in every instance (previous
    // position, speeds, friction and gravity, the path in use); the second
    // the object, image, depth, position and path position (event dispatch,
    // animation, the default drawing). A step of instances that move and are
    // drawn by default thus reads two lines of each. The box with its stale
    // flag, read by the walks by box through a packed copy
    // (Collision_BoxWritten) and by the collision phase, and the rest
    // follow: working out a box reads the second line and the box's.
    CInstance* next = nullptr;      // the room's active or deactivated list
    CInstance* prev = nullptr;
    int64_t passStamp = 0;
    float xprevious = 0.0f;
    float yprevious = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float friction = 0.0f;
    float gravity = 0.0f;
    int32_t path_index = -1;
    bool visible = true;
    bool solid = false;
    bool persistent = false;
    DestroyedFlag destroyed;
    bool deactivated = false;
    bool carriedIn = false;
    bool beingDestroyed = false;    // its destroy event has been started
    bool created = false;
    bool timeline_running = false;

    alignas(64) int32_t object_index = 0;
    int32_t sprite_index = -1;
    CObject* object = nullptr;
    float image_index = 0.0f;
    float image_speed = 1.0f;
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_angle = 0.0f;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xFFFFFF;
    float depth = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float path_position = 0.0f;
    float path_positionprevious = 0.0f;

    alignas(64) int32_t id = 0;
    int32_t mask_index = -1;
    BoxInput<CSkeletonInstance*> skeleton = nullptr;   // owned; dropped when the sprite changes
    BoxInput<int32_t> bbox_left = 0;
    BoxInput<int32_t> bbox_top = 0;
    BoxInput<int32_t> bbox_right = 0;
    BoxInput<int32_t> bbox_bottom = 0;
    // The instance's place in the collision walks' packed copy of the
    // active list's boxes (checked against the copy before use; -1 none),
    // beside the box that every write of it goes with.
    int32_t boxSlot = -1;
    BoxInput<bool> bboxDirty = true;
    float direction = 0.0f;
    float speed = 0.0f;
    float gravity_direction = 270.0f;
    float xstart = 0.0f;
    float ystart = 0.0f;
    uint8_t precise = 0;

    int32_t alarm[kAlarmCount];
    float path_speed = 0.0f;
    float path_scale = 1.0f;
    float path_orientation = 0.0f;
    int32_t path_endaction = 0;
    float path_xstart = 0.0f;
    float path_ystart = 0.0f;
    int32_t timeline_index = -1;
    float timeline_prevposition = 0.0f;
    float timeline_position = 0.0f;
    float timeline_speed = 1.0f;
    bool timeline_loop = false;
    bool outsideRoom = false;
    void* physicsBody = nullptr;
    CCode* creationCode = nullptr;  // not owned
    CObject* previousObject = nullptr;
    int32_t mouseOver = 2;
    int32_t layerId = -1;
    bool onLayer = false;
    // In its room's deactivated list (kept by the room's list operations),
    // so that deleting it need not search the list.
    bool inDeactivatedList = false;
    float sortedDepth = 0.0f;
    // The key under which the id table holds the instance, kept apart from
    // id, which a copy may change; meaningful while inIdTable. (A flag of its
    // own: every int32 is a possible id, INT32_MIN included.)
    int32_t hashKey = kNotInIdTable;
    bool inIdTable = false;
    // The id table's node that holds the instance while inIdTable, so that
    // leaving the table does not search the node's bucket.
    CHash<CInstance>::Node* idNode = nullptr;
    // Its element on its layer while onLayer (Layer_AddInstance), so that
    // leaving the layer does not search the layer's elements.
    CLayerElement* layerElement = nullptr;
    // Where the object instance lists hold the instance (kept by them).
    InstanceListPlaces listPlaces;

private:
    void LeaveObjectLists();
    void FreeSkeleton();
};

// The pass counter of the step phases: a new instance takes its value as its
// pass stamp; a phase skips instances stamped later than its start.
extern int64_t g_PassCounter;

// Changes queued during a phase, applied after it (no duplicates in a list).
extern CPointerList<CInstance> g_PendingObjectChanges;
extern CPointerList<CInstance> g_PendingDepthChanges;
extern CPointerList<CInstance> g_PendingActivations;

// Counts deleted instances: a list of instance pointers made when this
// reading was n holds only live instances while it still reads n.
extern uint64_t g_InstancesDeleted;

// The instance-id table. Instance_Create makes an instance and enters it;
// Instance_Delete removes it from the table and deletes it.
void InstanceIdHash_Init();
// Enters the instance under its id (leaving any earlier entry of it), and
// takes it out again; deleting an instance takes it out as well.
void InstanceIdHash_Add(CInstance* instance);
void InstanceIdHash_Remove(CInstance* instance);
CInstance* Instance_Create(float x, float y, int id, int objectIndex, bool join = true);
void Instance_Delete(CInstance* instance);
// Empties the table: 1 deletes every instance, 2 only frees the table's
// nodes, 3 the same as 1 (instances are C++ objects: destructing is deleting).
void InstanceIdHash_Clear(int mode);
void InstanceIdHash_FreeAll();
// Also forgets every pending list entry (the instances may be gone).
void Instance_ClearPending();

// The snap of the motion coupling: a value within this distance of an
// integer becomes that integer.
constexpr float kMotionSnap = 0.0001f;
// Pi as the motion coupling and the bounding box use it (single precision).
constexpr float kPiSingle = 3.1415927f;

// Connects the variable access by target and the with-statement (instance
// ids, object indices, all) to the instance table, the objects' lists, the
// pending changes and the room.
void Instance_InstallHooks();
