/*
 * Implements the instances of a room: their motion, sprite state, object membership, id table and
 * the lookups that variable access and with-loops use. Instance_Create constructs an instance,
 * which joins its object's lists, and then enters it in the id table; the destructor takes it out
 * of both. Object and depth changes are queued in shared pending lists, so list membership lags
 * behind the fields until ApplyObjectChange runs. The pairs hspeed/vspeed and speed/direction
 * describe one motion, and a setter of either pair recomputes the other. Setters that affect the
 * bounding box mark it stale.
 */
#include "runtime/Instance.h"

#include "core/Code_Variable.h"
#include "core/ObjectLookup.h"
#include "core/RealConvert.h"
#include "core/Variable.h"
#include "core/WithIterator.h"
#include "runtime/Collision.h"
#include "runtime/Event.h"
#include "runtime/Object_Class.h"

#include <cmath>

InstanceSpriteHost g_InstanceSpriteHost;
InstancePhysicsHost g_InstancePhysicsHost;
InstanceObjectHost g_InstanceObjectHost;
int64_t g_PassCounter = 0;
uint64_t g_InstancesDeleted = 0;
uint64_t g_DestroyMarks = 0;
// The three queues hold plain pointers, so the destructor has to take a dying instance out of each
// of them.
CPointerList<CInstance> g_PendingObjectChanges;
CPointerList<CInstance> g_PendingDepthChanges;
CPointerList<CInstance> g_PendingActivations;

namespace {

// A value within the snap distance of an integer becomes that integer.
float Snap(float v)
{
    float r = Real_NearbyInt(v);
    // A NaN fails the comparison and comes back unchanged.
    return std::fabs(v - r) < kMotionSnap ? r : v;
}

double SnapD(double v)
{
    double r = Real_NearbyInt(v);
    return std::fabs(v - r) < double(kMotionSnap) ? r : v;
}

int SpriteFrames(int sprite)
{
    return g_InstanceSpriteHost.frameCount(sprite);
}

// Compacts the list in place: the order of the others is kept and every occurrence of inst goes.
void RemoveFrom(CPointerList<CInstance>& list, CInstance* inst)
{
    int w = 0;
    for (int i = 0; i < list.count; ++i)
        if (list.items[i] != inst) list.items[w++] = list.items[i];
    list.count = w;
}

} // namespace

CInstance::CInstance(float px, float py, int newId, int objectIndex, bool join)
    : NXObjectBase(Code_Variable_InstanceCount(), VALUE_UNSET)
{
    objectKind = kObjectInstance;
    for (int32_t& a : alarm) a = -1;
    passStamp = g_PassCounter;
    SetObjectIndex(objectIndex, join);
    x = xstart = xprevious = px;
    y = ystart = yprevious = py;
    id = newId;
    registryIndex = ObjectRegistry_Add(this);
    // Called last, so the hook sees the position, id and registry index filled in. The id table is
    // not joined yet; Instance_Create does that after construction.
    g_InstanceObjectHost.created(this);
}

// Leaves every structure while the members are still intact. The loop over listPlaces relies on
// each Remove also dropping that place from listPlaces, otherwise it would not end.
CInstance::~CInstance()
{
    ++g_InstancesDeleted;
    if (physicsBody) g_InstancePhysicsHost.freeBody(this);
    FreeSkeleton();
    LeaveObjectLists();
    // An ancestor's list with descendants still holds the instance when the
    // parent links changed since it joined: it leaves those lists too.
    while (listPlaces.Count() > 0) listPlaces[0].list->Remove(this);
    // Nothing may keep pointing at a deleted instance.
    RemoveFrom(g_PendingObjectChanges, this);
    RemoveFrom(g_PendingDepthChanges, this);
    RemoveFrom(g_PendingActivations, this);
    InstanceIdHash_Remove(this);
}

void CInstance::FreeSkeleton()
{
    if (!skeleton) return;
    g_InstanceSpriteHost.skeletonFree(skeleton);
    skeleton = nullptr;
    Collision_BoxWritten(this);
}

// Creates the skeleton for the current sprite on first request. The instance keeps ownership of
// the returned pointer, and if the host gives null the next call tries again.
CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    if (!skeleton) {
        skeleton = g_InstanceSpriteHost.skeletonCreate(sprite_index);
        Collision_BoxWritten(this);
    }
    return skeleton;
}

// Ownership passes to the caller, as the pointer is cleared without being freed. The box is marked
// directly rather than through MarkBoxStale, which would skip the collision notice when the box
// was already stale.
CSkeletonInstance* CInstance::TakeSkeleton()
{
    CSkeletonInstance* taken = skeleton;
    skeleton = nullptr;
    bboxDirty = true;
    Collision_BoxWritten(this);
    return taken;
}

void CInstance::MarkBoxStale()
{
    // A stale box is already marked in the packed copy.
    if (bboxDirty) return;
    bboxDirty = true;
    Collision_BoxWritten(this);
}

// Between ChangeObject and ApplyObjectChange the instance is listed under previousObject while
// object already names the new one, so both are asked to remove it. RemoveInstance must therefore
// accept an instance it does not hold.
void CInstance::LeaveObjectLists()
{
    if (object) object->RemoveInstance(this);
    if (previousObject) previousObject->RemoveInstance(this);
}

// Switches object at once, lists included, unlike ChangeObject, which defers the lists. With join
// false the instance takes the object's properties but stays out of its lists.
void CInstance::SetObjectIndex(int objectIndex, bool join)
{
    LeaveObjectLists();
    previousObject = nullptr;
    // An index of -1 selects object 0. Another index without an object keeps its number, leaves
    // object null and leaves the properties below as they were.
    object_index = objectIndex == -1 ? 0 : objectIndex;
    object = Object_GetByIndex(object_index);
    if (!object) return;
    if (join) object->AddInstance(this);
    mask_index = object->maskIndex;
    // Written directly rather than through SetDepth, so nothing is queued for a depth re-sort.
    depth = float(object->depth);
    solid = object->Solid();
    visible = object->Visible();
    persistent = object->Persistent();
    SetSpriteIndex(object->spriteIndex);
    MarkBoxStale();
}

// The fields change at once, but the object lists wait for ApplyObjectChange, so a loop walking an
// object's instances does not have its list altered by this call.
void CInstance::ChangeObject(int objectIndex)
{
    List_AddUnique(&g_PendingObjectChanges, this);
    // Only the first change is remembered: going from object 3 to 5 to 7 before the change is
    // applied keeps 3, the object whose lists still hold the instance.
    if (!previousObject) previousObject = object;
    object_index = objectIndex;
    object = Object_GetByIndex(objectIndex);
    if (!object) return;
    mask_index = object->maskIndex;
    depth = float(object->depth);
    solid = object->Solid();
    visible = object->Visible();
    persistent = object->Persistent();
    SetSpriteIndex(object->spriteIndex);
    List_AddUnique(&g_PendingDepthChanges, this);
    // Needed when either side has physics: an existing body belongs to the old object, and a new
    // object that uses physics needs one.
    if (physicsBody || object->usesPhysics) g_InstancePhysicsHost.rebuildBody(this);
    MarkBoxStale();
}

void CInstance::ApplyObjectChange()
{
    if (previousObject) previousObject->RemoveInstance(this);
    previousObject = nullptr;
    // If the object has changed back to the original, the removal above took the instance out and
    // this adds it again. The entry in g_PendingObjectChanges is left for the caller to clear.
    if (object && !object->instances.Holds(this)) object->AddInstance(this);
    // The room re-sorts the instance by its new depth through the pending
    // depth list, which ChangeObject filled.
}

// Copies the id without touching the id table, so this instance stays filed under its old key
// until InstanceIdHash_Add runs again. The source must be a different instance, since this one's
// skeleton is freed before the source's is read. The physics body is not copied.
void CInstance::CopyFrom(const CInstance& s, bool join)
{
    LeaveObjectLists();
    previousObject = nullptr;
    id = s.id;
    sprite_index = s.sprite_index;
    FreeSkeleton();
    if (s.skeleton) {
        // A copy rather than a shared pointer, because each instance frees its own skeleton.
        skeleton = g_InstanceSpriteHost.skeletonCopy(s.skeleton);
        Collision_BoxWritten(this);
    }
    image_index = s.image_index;
    image_speed = s.image_speed;
    image_xscale = s.image_xscale;
    image_yscale = s.image_yscale;
    image_angle = s.image_angle;
    image_alpha = s.image_alpha;
    image_blend = s.image_blend;
    mask_index = s.mask_index;
    depth = s.depth;
    precise = s.precise;
    x = s.x;
    y = s.y;
    xstart = s.xstart;
    ystart = s.ystart;
    xprevious = s.xprevious;
    yprevious = s.yprevious;
    direction = s.direction;
    speed = s.speed;
    friction = s.friction;
    gravity_direction = s.gravity_direction;
    gravity = s.gravity;
    hspeed = s.hspeed;
    vspeed = s.vspeed;
    // The fields above are assigned without their setters, so the box and its stale flag are taken
    // over from the source as a pair.
    RestoreBox(s.bbox_left, s.bbox_top, s.bbox_right, s.bbox_bottom, s.bboxDirty);
    visible = s.visible;
    solid = s.solid;
    persistent = s.persistent;
    object_index = s.object_index;
    object = s.object;
    if (join && object) object->AddInstance(this);
    for (int i = 0; i < kAlarmCount; ++i) alarm[i] = s.alarm[i];
    // Variables: the named list and the slots (old values released).
    if (s.vars) vars->CopyFrom(*s.vars);
    // With 5 slots here and 3 in the source, slots 0 to 2 are copied, while 3 and 4 are released
    // and become unset, so no old variable survives the copy.
    EnsureSlots(s.slotCount);
    for (int i = 0; i < slotCount; ++i) {
        if (i < s.slotCount) RValue_Copy(slots[i], s.slots[i]);
        else {
            RValue_Release(slots[i]);
            slots[i] = RValue_MakeKind(VALUE_UNSET);
        }
    }
    destroyed = s.destroyed;
    deactivated = s.deactivated;
    path_index = s.path_index;
    path_position = s.path_position;
    path_positionprevious = s.path_positionprevious;
    path_speed = s.path_speed;
    path_scale = s.path_scale;
    path_orientation = s.path_orientation;
    path_endaction = s.path_endaction;
    path_xstart = s.path_xstart;
    path_ystart = s.path_ystart;
    timeline_index = s.timeline_index;
    timeline_prevposition = s.timeline_prevposition;
    timeline_position = s.timeline_position;
    timeline_speed = s.timeline_speed;
    timeline_running = s.timeline_running;
    timeline_loop = s.timeline_loop;
    creationCode = s.creationCode;
    outsideRoom = s.outsideRoom;
}

// Marks the box only on a real move, so writing the same position again keeps a valid box. The
// scale, angle and mask setters below follow the same rule.
void CInstance::SetPosition(float nx, float ny)
{
    if (nx != x || ny != y) {
        x = nx;
        y = ny;
        MarkBoxStale();
    }
}

void CInstance::SetImageXScale(float v)
{
    if (v != image_xscale) {
        image_xscale = v;
        MarkBoxStale();
    }
}

void CInstance::SetImageYScale(float v)
{
    if (v != image_yscale) {
        image_yscale = v;
        MarkBoxStale();
    }
}

void CInstance::SetImageAngle(float v)
{
    if (v != image_angle) {
        image_angle = v;
        MarkBoxStale();
    }
}

void CInstance::SetMaskIndex(int v)
{
    if (v != mask_index) {
        mask_index = v;
        MarkBoxStale();
    }
}

void CInstance::SetSpriteIndex(int sprite)
{
    sprite_index = sprite;
    int frames = SpriteFrames(sprite);
    if (frames >= 0) FreeSkeleton();   // a skeleton state belongs to the sprite it was made for
    MarkBoxStale();
    // A negative count left the skeleton alone above; for the range check it counts as no frames.
    if (frames < 0) frames = 0;
    // The whole part is the frame number: with 4 frames, 3.9 is kept and 4.0 restarts at 0.
    if (std::trunc(image_index) >= float(frames)) image_index = 0.0f;
}

int CInstance::GetImageNumber() const
{
    int frames = SpriteFrames(sprite_index);
    if (frames < 0) return 0;
    double duration = 0.0;
    // A live skeleton answers with the duration of its own state, and the sprite's duration is not
    // even asked for. The result is the duration in steps: 1.5 at room speed 30 gives 45.5 before
    // the conversion to an integer.
    if (skeleton || g_InstanceSpriteHost.skeletonDuration(sprite_index, &duration)) {
        if (skeleton) duration = g_InstanceSpriteHost.skeletonStateDuration(skeleton);
        int speed = g_InstanceSpriteHost.roomSpeed();
        return Real_ToInt32(duration * speed + 0.5);
    }
    return frames;
}

void CInstance::ComputeSpeedDirection()
{
    double h = hspeed, v = vspeed;
    double dir;
    // Directions run counter-clockwise while y grows downwards, so the angle is negated: h 3, v -3
    // gives -45 and direction 45, and h 3, v 3 gives 45 and direction 315.
    if (hspeed != 0.0f) {
        double a = std::atan2(v, h) * 180.0 / M_PI;
        dir = a <= 0.0 ? -a : 360.0 - a;
    } else {
        // Without horizontal speed the direction is exactly 90 or 270, and an instance at rest
        // gets 0.
        dir = vspeed > 0.0f ? 270.0 : vspeed < 0.0f ? 90.0 : 0.0;
    }
    // Snapping can lift a value just below 360 to 360 itself; the remainder brings it back to 0.
    dir = std::fmod(SnapD(dir), 360.0);
    direction = float(dir);
    // A square root is not negative, so a negative speed turns positive here, with the direction
    // pointing the way the instance really moves.
    speed = float(SnapD(std::sqrt(h * h + v * v)));
    MarkBoxStale();
}

namespace {

// Cosine and sine of the eight compass directions (0, 45, ... 315 degrees),
// worked out once by the very expression ComputeHVSpeed uses, so looking
// them up gives the same bits as computing them.
struct CompassTable {
    double cosine[8], sine[8];
    CompassTable()
    {
        for (int k = 0; k < 8; ++k) {
            const float a = 45.0f * float(k) * kPiSingle / 180.0f;
            cosine[k] = std::cos(double(a));
            sine[k] = std::sin(double(a));
        }
    }
};

[[gnu::always_inline]] inline const CompassTable& Compass()
{
    // Built on the first call, so it does not depend on the start-up order of globals.
    static const CompassTable table;
    return table;
}

// The two speed components from the speed and the direction's cosine and sine.
[[gnu::always_inline]] inline void SetComponents(CInstance& inst, double c, double s)
{
    // The cosine of 90 degrees comes out as a tiny non-zero number; Snap turns such a leftover
    // into 0 when it lies within the snap distance. The sine is negated because y grows downwards.
    inst.hspeed = Snap(float(double(inst.speed) * c));
    inst.vspeed = Snap(float(-double(inst.speed) * s));
    inst.MarkBoxStale();
}

} // namespace

void CInstance::ComputeHVSpeed()
{
    double c, s;
    // The nearest k by a multiplication (a division is slow and long); only
    // a direction of exactly 45k degrees passes the test, as with an exact
    // quotient, and one just below 360 gives 8, which cannot pass.
    const int k = direction >= 0.0f && direction < 360.0f ? int(direction * (1.0f / 45.0f) + 0.5f) : -1;
    // Direction 135 gives k 3, and 45 * 3 matches, so the table serves. Direction 100 gives k 2,
    // and 90 does not match, so it is computed.
    if (k >= 0 && direction == 45.0f * float(k)) {
        c = Compass().cosine[k];
        s = Compass().sine[k];
    } else {
        const float a = direction * kPiSingle / 180.0f;
        c = std::cos(double(a));
        s = std::sin(double(a));
    }
    SetComponents(*this, c, s);
}

void CInstance::SetCompassDirection(int k)
{
    // Other values wrap through SetDirection: 9 means 405 and becomes 45, -1 becomes 315.
    if (k < 0 || k > 7) return SetDirection(45.0 * k);
    direction = 45.0f * float(k);
    SetComponents(*this, Compass().cosine[k], Compass().sine[k]);
}

void CInstance::SetHSpeed(float v)
{
    // More than a shortcut: an instance at rest with direction 90 keeps it when hspeed is set to 0
    // again, where recomputing would reset the direction to 0. SetVSpeed does the same.
    if (v == hspeed) return;
    hspeed = v;
    ComputeSpeedDirection();
}

void CInstance::SetVSpeed(float v)
{
    if (v == vspeed) return;
    vspeed = v;
    ComputeSpeedDirection();
}

// A negative speed is kept as given and moves the instance backwards; the direction does not
// change.
void CInstance::SetSpeed(float v)
{
    if (v == speed) return;
    speed = v;
    ComputeHVSpeed();
}

void CInstance::SetDirection(double degrees)
{
    // One remainder instead of stepping by 360: a huge or infinite value
    // must not keep the game in a loop. What has no direction becomes 0.
    // A value already in [0, 360) is its own remainder (the usual case).
    double d = degrees;
    // Written as a negated test so that a NaN enters the branch too and ends as 0.
    if (!(d >= 0.0 && d < 360.0)) {
        d = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
        // -90 becomes 270. The second remainder catches a tiny negative value whose sum rounds to
        // 360.
        if (d < 0.0) d = std::fmod(d + 360.0, 360.0);
    }
    // Adding 0.0 turns a negative zero, as the remainder of -360 gives, into a plain zero.
    direction = float(d + 0.0);
    // A double just below 360 can round up to 360 as a float, which would break the range [0,
    // 360).
    if (direction >= 360.0f) direction = 0.0f;
    ComputeHVSpeed();
}

// Adds a vector to the motion: 270 degrees with length 1 raises vspeed by 1. Speed and direction
// are then derived from the new sum.
void CInstance::AddMotion(float degrees, float length)
{
    float a = degrees * kPiSingle / 180.0f;
    hspeed = float(double(hspeed) + std::cos(double(a)) * double(length));
    vspeed = float(double(vspeed) - std::sin(double(a)) * double(length));
    ComputeSpeedDirection();
}

void CInstance::ApplyFrictionGravity()
{
    if (friction != 0.0f) {
        // Friction works towards zero from either side: with friction 0.5, speed 2 becomes 1.5 and
        // -2 becomes -1.5. A negative friction speeds the instance up.
        float s = speed > 0.0f ? speed - friction : speed + friction;
        // Crossing zero stops the instance instead of reversing it: 0.3 less 0.5 would be -0.2, so
        // speed becomes 0. The direction survives, as ComputeHVSpeed does not write it.
        if ((s < 0.0f && speed > 0.0f) || (s > 0.0f && speed < 0.0f)) {
            speed = 0.0f;
            ComputeHVSpeed();
        } else if (speed != 0.0f && s != speed) {
            speed = s;
            ComputeHVSpeed();
        }
    }
    // Comes after friction and does not depend on speed, so it also sets a resting instance in
    // motion.
    if (gravity != 0.0f) AddMotion(gravity_direction, gravity);
}

void CInstance::SetDepth(float v)
{
    if (v == depth) return;
    depth = v;
    // The queue holds the instance once however often its depth changes before the room re-sorts
    // it.
    List_AddUnique(&g_PendingDepthChanges, this);
}

static float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void CInstance::SetPathPosition(float v)
{
    path_position = Clamp01(v);
}

void CInstance::SetPathPositionPrevious(float v)
{
    path_positionprevious = Clamp01(v);
}

// ---------------------------------------------------------------------------
// The instance-id table

void InstanceIdHash_Init()
{
    if (g_InstanceHash) return;
    // The buckets keep the table's walk order (room layers are filled in it);
    // the key index keeps look-ups constant time at any number of instances.
    g_InstanceHash = new CHash<CInstance>(kIndexHashBuckets);
    g_InstanceHash->IndexKeys();
}

void InstanceIdHash_Add(CInstance* instance)
{
    InstanceIdHash_Init();
    // Removing first allows a second call after the id has changed: the old node goes and the
    // instance is entered under its new id.
    InstanceIdHash_Remove(instance);
    instance->idNode = g_InstanceHash->Insert(instance->id, instance);
    instance->hashKey = instance->id;
    instance->inIdTable = true;
}

void InstanceIdHash_Remove(CInstance* instance)
{
    if (!g_InstanceHash || !instance->inIdTable) return;
    // Its own node, entered under the key it had then: its id may have
    // changed since (CopyFrom).
    g_InstanceHash->DeleteNode(instance->idNode);
    instance->idNode = nullptr;
    instance->hashKey = kNotInIdTable;
    instance->inIdTable = false;
}

CInstance* Instance_Create(float x, float y, int id, int objectIndex, bool join)
{
    CInstance* inst = new CInstance(x, y, id, objectIndex, join);
    InstanceIdHash_Add(inst);
    return inst;
}

void Instance_Delete(CInstance* instance)
{
    delete instance; // the destructor leaves the table and every list
}

// Mode 2 empties the table but leaves the instances alive for whoever else holds them; every other
// mode deletes them as well.
void InstanceIdHash_Clear(int mode)
{
    if (!g_InstanceHash) return;
    if (mode == 2) {
        HashIterator<CInstance> it;
        // The marks are reset before the table drops its nodes. Otherwise a later destructor would
        // try to delete a node that is already gone.
        for (CInstance* inst = HashIterator_Begin(g_InstanceHash, &it)->Value(); inst; inst = HashIterator_Next(&it)) {
            inst->inIdTable = false;
            inst->idNode = nullptr;
        }
        g_InstanceHash->Clear();
        return;
    }
    // Deleting an instance removes its own node, so take the first node of
    // the table until none is left.
    while (g_InstanceHash->Count() > 0) {
        // A new iterator each round, because the node the last one stood on has been deleted.
        HashIterator<CInstance> it;
        HashIterator_Begin(g_InstanceHash, &it);
        auto* node = it.node;
        CInstance* inst = node->value;
        // The node goes first and the marks are reset, so the destructor does not remove it a
        // second time. A node without an instance is dropped too, so the count always falls.
        g_InstanceHash->DeleteNode(node);
        if (inst) {
            inst->inIdTable = false;
            inst->idNode = nullptr;
        }
        delete inst;
    }
}

void InstanceIdHash_FreeAll()
{
    InstanceIdHash_Clear(1);
    Instance_ClearPending();
}

void Instance_ClearPending()
{
    g_PendingObjectChanges.Clear();
    g_PendingDepthChanges.Clear();
    g_PendingActivations.Clear();
}

// ---------------------------------------------------------------------------
// Variable access by target

namespace {

bool IsActive(const CInstance* inst)
{
    return inst && !inst->destroyed && !inst->deactivated;
}

class InstanceTargets : public IVariableTargets {
public:
    NXObjectBase* FirstActiveInRoom() override
    {
        CInstance* inst = g_EventHost.firstActive();
        for (; inst; inst = inst->next)
            if (IsActive(inst)) return inst;
        return nullptr;
    }
    // A deactivated instance is still found by its id; only a destroyed one is hidden.
    NXObjectBase* FindInstance(int32_t id) override
    {
        CInstance* inst = Instance_FindById(id);
        return inst && !inst->destroyed ? inst : nullptr;
    }
    NXObjectBase* FirstActiveOfObject(int32_t objectIndex) override
    {
        NXObjectBase* found = nullptr;
        ForEachActiveOfObject(
            objectIndex,
            [](NXObjectBase* inst, void* ctx) {
                auto** f = static_cast<NXObjectBase**>(ctx);
                // The walk cannot be stopped early, so later visits leave the first hit in place.
                if (!*f) *f = inst;
            },
            &found);
        if (found) return found;
        // Instances waiting for activation are not covered by the walk above, so they are searched
        // last.
        for (int i = 0; i < g_PendingActivations.count; ++i) {
            CInstance* inst = g_PendingActivations.items[i];
            if (inst->object_index == objectIndex && IsActive(inst)) return inst;
        }
        return nullptr;
    }
    void ForEachActiveInRoom(Visit visit, void* context) override
    {
        CInstance* inst = g_EventHost.firstActive();
        while (inst) {
            // Read before the visit, which may unlink or delete the instance.
            CInstance* next = inst->next;
            if (IsActive(inst)) visit(inst, context);
            inst = next;
        }
    }
    void ForEachActiveOfObject(int32_t objectIndex, Visit visit, void* context) override
    {
        if (CObject* o = Object_GetByIndex(objectIndex)) {
            o->instancesRecursive.ForEach([&](CInstance* inst) {
                if (IsActive(inst)) visit(inst, context);
            });
        }
        // Instances with a queued object change are not in the new object's lists yet. They match
        // by their own object index only, not as descendants.
        for (int i = 0; i < g_PendingObjectChanges.count; ++i) {
            CInstance* inst = g_PendingObjectChanges.items[i];
            if (inst->object_index == objectIndex && IsActive(inst)) visit(inst, context);
        }
    }
    const char* ObjectName(int32_t objectIndex) override { return Object_Name(objectIndex); }
    const char* ObjectNameOf(NXObjectBase* instance) override
    {
        // The kind is checked before the cast, since other kinds of object can arrive through the
        // base pointer.
        if (!instance || instance->objectKind != kObjectInstance) return "<undefined>";
        return Object_Name(static_cast<CInstance*>(instance)->object_index);
    }
};

InstanceTargets s_Targets;

} // namespace

void Instance_InstallHooks()
{
    g_VariableTargets = &s_Targets;
    // Unlike the variable targets above, the walks installed here also pass destroyed and
    // deactivated instances; isTarget is the separate test for those.
    g_WithHost.forEachInRoom = [](WithHost::Visit visit, void* context) {
        CInstance* inst = g_EventHost.firstActive();
        while (inst) {
            CInstance* next = inst->next;
            visit(inst, context);
            inst = next;
        }
    };
    g_WithHost.forEachWithChild = [](int objectIndex, WithHost::Visit visit, void* context) {
        CObject* o = Object_GetByIndex(objectIndex);
        if (!o) return;
        o->instancesRecursive.ForEach([&](CInstance* inst) { visit(inst, context); });
    };
    // Covers both queues, so a with-loop can also reach instances that the object lists do not
    // hold yet.
    g_WithHost.forEachQueued = [](int objectIndex, WithHost::Visit visit, void* context) {
        for (int i = 0; i < g_PendingObjectChanges.count; ++i)
            if (g_PendingObjectChanges.items[i]->object_index == objectIndex) visit(g_PendingObjectChanges.items[i], context);
        for (int i = 0; i < g_PendingActivations.count; ++i)
            if (g_PendingActivations.items[i]->object_index == objectIndex) visit(g_PendingActivations.items[i], context);
    };
    g_WithHost.findInstance = Instance_FindById;
    g_WithHost.objectExists = Object_Exists;
    g_WithHost.isTarget = [](CInstance* inst) { return IsActive(inst); };
}
