// The running room: live instance lists, activation, entering and leaving
// rooms, persistent rooms and the carry list of persistent instances.
#include "core/Code.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/ObjectLookup.h"
#include "runtime/CommandLine.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/MainLoop.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/VirtualKeys.h"

#include <unordered_map>

CRoom* g_RunRoom = nullptr;
int g_RoomIndex = 0;
CRoom** g_RoomStates = nullptr;
int g_RoomStateCount = 0;
std::vector<CInstance*> g_CarryList;

namespace {

void JoinObject(CInstance* inst)
{
    if (inst->object && !inst->object->instances.Holds(inst)) inst->object->AddInstance(inst);
}

void LeaveObject(CInstance* inst)
{
    if (inst->object) inst->object->RemoveInstance(inst);
    if (inst->previousObject) inst->previousObject->RemoveInstance(inst);
}

// The id table keeps the key each instance went in under, so entering and
// leaving go through the instance module.
void HashEnter(CInstance* inst) { InstanceIdHash_Add(inst); }
void HashLeave(CInstance* inst) { InstanceIdHash_Remove(inst); }

void BuildPhysicsBody(CInstance* inst)
{
    if (inst->object && inst->object->usesPhysics) g_RoomHost.physicsBodyBuild(inst);
}

// For each instance id listed by an instance layer description, the id of
// the first description that lists it (built once per room entry, so a room
// of many instances is entered in linear time).
std::unordered_map<int32_t, int> LayerIdsByInstance(const CRoom& room)
{
    std::unordered_map<int32_t, int> ids;
    for (const LayerDesc& d : room.layers) {
        if (d.type != kLayerInstances) continue;
        for (const LayerElementDesc& e : d.elements) ids.emplace(e.instanceId, d.id);
    }
    return ids;
}

void EnsureStateSlots(int n)
{
    if (n <= g_RoomStateCount) return;
    MemoryManager_SetLengthT(g_RoomStates, size_t(n), __FILE__, __LINE__);
    g_RoomStateCount = n;
}

void ClearCarryList()
{
    for (CInstance* c : g_CarryList) delete c;
    g_CarryList.clear();
}

} // namespace

// ---------------------------------------------------------------------------
// Lists

void CRoom::InsertByDepth(CInstance* inst)
{
    // The list is ordered by sorted depth, so the first instance with a
    // greater sorted depth follows the last one without: searching from the
    // tail makes the usual case (equal or greater depth) constant time.
    CInstance* after = activeTail;
    while (after && after->sortedDepth > inst->depth) after = after->prev;
    CInstance* at = after ? after->next : activeHead;
    inst->sortedDepth = inst->depth;
    // A destroyed instance coming (back) into the list is one more for the
    // sweep to find.
    if (inst->destroyed) ++g_DestroyMarks;
    inst->next = at;
    inst->prev = at ? at->prev : activeTail;
    if (inst->prev) inst->prev->next = inst;
    else activeHead = inst;
    if (at) at->prev = inst;
    else activeTail = inst;
    ++activeCount;
    activeArrayStale = true;
}

void CRoom::Unlink(CInstance* inst)
{
    if (inst->prev) inst->prev->next = inst->next;
    else activeHead = inst->next;
    if (inst->next) inst->next->prev = inst->prev;
    else activeTail = inst->prev;
    inst->next = inst->prev = nullptr;
    --activeCount;
    activeArrayStale = true;
}

const std::vector<CInstance*>& CRoom::ActiveArray()
{
    // Lists joined by hand (fixtures do) leave the flag alone; the ends
    // show it.
    const bool endsDiffer = activeArray.empty() ? activeHead != nullptr
                                                : activeArray.front() != activeHead || activeArray.back() != activeTail;
    if (activeArrayStale || endsDiffer) {
        activeArray.clear();
        for (CInstance* inst = activeHead; inst; inst = inst->next) activeArray.push_back(inst);
        activeArrayStale = false;
        activeArrayStamp = ++g_ActiveArrayBuilds;
    }
    return activeArray;
}

void CRoom::AppendDeactivated(CInstance* inst)
{
    inst->next = nullptr;
    inst->prev = deactivatedTail;
    if (deactivatedTail) deactivatedTail->next = inst;
    else deactivatedHead = inst;
    deactivatedTail = inst;
    ++deactivatedCount;
    inst->inDeactivatedList = true;
}

void CRoom::UnlinkDeactivated(CInstance* inst)
{
    if (inst->prev) inst->prev->next = inst->next;
    else deactivatedHead = inst->next;
    if (inst->next) inst->next->prev = inst->prev;
    else deactivatedTail = inst->prev;
    inst->next = inst->prev = nullptr;
    --deactivatedCount;
    inst->inDeactivatedList = false;
}

bool CRoom::InDeactivatedList(const CInstance* inst) const
{
    // Kept by AppendDeactivated and UnlinkDeactivated; an instance lives in
    // one room's lists at a time.
    return inst->inDeactivatedList;
}

CInstance* CRoom::AddInstance(float x, float y, int objectIndex)
{
    CInstance* inst = Instance_Create(x, y, ++g_LastInstanceId, objectIndex, true);
    BuildPhysicsBody(inst);
    InsertByDepth(inst);
    Layer_AddInstance(inst);
    return inst;
}

void CRoom::DeleteInstance(CInstance* inst)
{
    if (!inst) return;
    Layer_RemoveInstance(inst);
    HashLeave(inst);
    // The deactivated flag may already differ from the list that holds the
    // instance (changed during a phase): unlink from the list it is in.
    if (InDeactivatedList(inst)) UnlinkDeactivated(inst);
    else Unlink(inst);
    delete inst; // also leaves its object's lists and every pending list
}

void CRoom::RemoveDestroyed()
{
    // Nothing was marked destroyed since the last sweep left none here.
    if (sweptDestroyMarks == g_DestroyMarks) return;
    sweptDestroyMarks = g_DestroyMarks;
    CInstance* inst = activeHead;
    while (inst) {
        CInstance* next = inst->next;
        if (inst->destroyed) DeleteInstance(inst);
        inst = next;
    }
}

void CRoom::DeleteAllInstances()
{
    while (activeHead) DeleteInstance(activeHead);
}

void CRoom::DeleteDeactivated()
{
    while (deactivatedHead) DeleteInstance(deactivatedHead);
}

void CRoom::UpdateActivation()
{
    for (CInstance* inst = deactivatedHead; inst;) {
        CInstance* next = inst->next;
        if (!inst->deactivated) {
            UnlinkDeactivated(inst);
            InsertByDepth(inst);
            JoinObject(inst);
        }
        inst = next;
    }
    for (CInstance* inst = activeHead; inst;) {
        CInstance* next = inst->next;
        if (inst->deactivated) {
            Unlink(inst);
            AppendDeactivated(inst);
            LeaveObject(inst);
        }
        inst = next;
    }
}

void CRoom::CopyEntriesIntoInstances()
{
    const std::unordered_map<int32_t, int> layerIds = LayerIdsByInstance(*this);
    createdIds.reserve(createdIds.size() + record->instances.size());
    createdInstances.reserve(createdInstances.size() + record->instances.size());
    for (const RoomInstanceEntry& e : record->instances) {
        if (e.object < 0) continue;
        CInstance* inst = new CInstance(float(e.x), float(e.y), e.id, e.object, true);
        inst->creationCode = e.codePos >= 0 ? CCode_GetByIndex(e.codePos) : nullptr;
        inst->SetImageXScale(e.xscale);
        inst->SetImageYScale(e.yscale);
        inst->image_blend = e.colour & 0xFFFFFFu;
        inst->image_alpha = float(e.colour >> 24) / 255.0f;
        inst->SetImageAngle(e.angle);
        BuildPhysicsBody(inst);
        const auto layer = layerIds.find(e.id);
        inst->layerId = layer == layerIds.end() ? -1 : layer->second;
        InsertByDepth(inst);
        HashEnter(inst);
        createdIds.push_back(e.id);
        createdInstances.push_back(inst);
    }
}

void CRoom::CopyLiveInstances(const CRoom* s)
{
    for (CInstance* src = s->activeHead; src; src = src->next) {
        CInstance* inst = new CInstance(src->x, src->y, src->id, src->object_index, false);
        inst->CopyFrom(*src, true);
        InsertByDepth(inst);
        HashEnter(inst);
    }
    for (CInstance* src = s->deactivatedHead; src; src = src->next) {
        CInstance* inst = new CInstance(src->x, src->y, src->id, src->object_index, false);
        inst->CopyFrom(*src, false);
        AppendDeactivated(inst);
        HashEnter(inst);
    }
}

// ---------------------------------------------------------------------------
// The end-of-phase update

void Room_ApplyDepthChanges()
{
    CRoom* room = g_RunRoom;
    if (g_PendingDepthChanges.count == 0) return;
    if (!room) {
        g_PendingDepthChanges.Clear();
        return;
    }
    // Only instances in the active list move; a deactivated one is sorted
    // when it comes back.
    std::vector<CInstance*> moving;
    for (int i = 0; i < g_PendingDepthChanges.count; ++i) {
        CInstance* inst = g_PendingDepthChanges.items[i];
        if (inst->deactivated || room->InDeactivatedList(inst)) continue;
        // Not in the deactivated list: linked means in the active list (an
        // instance of no list, such as a room creation code's stand-in, has
        // no links and is not the head).
        if (!inst->prev && room->activeHead != inst) continue;
        room->Unlink(inst);
        moving.push_back(inst);
    }
    g_PendingDepthChanges.Clear();
    for (CInstance* inst : moving) room->InsertByDepth(inst);
}

void Room_UpdateActiveLists()
{
    if (g_PendingObjectChanges.count > 0) {
        // Applying may not add to this list, but copy it anyway: the list
        // is the instance module's.
        std::vector<CInstance*> changes(g_PendingObjectChanges.items,
                                        g_PendingObjectChanges.items + g_PendingObjectChanges.count);
        g_PendingObjectChanges.Clear();
        for (CInstance* inst : changes) inst->ApplyObjectChange();
    }
    Room_ApplyDepthChanges();
    if (g_PendingActivations.count > 0) {
        if (g_RunRoom) g_RunRoom->UpdateActivation();
        g_PendingActivations.Clear();
    }
}

// ---------------------------------------------------------------------------
// Entering and leaving

void StartRoom(int n, bool first)
{
    // Only slots of the room table can be entered: an index from elsewhere
    // (a script writing the room variable) must not size the state array.
    if (n < 0 || n >= g_RoomCount) {
        g_DebugConsole->Output("StartRoom: room %d is not in the room table\n", n);
        g_NewRoom = kRoomNoChange;
        return;
    }
    g_NewRoom = kRoomNoChange;
    if (first) g_RoomHost.inputClear();
    g_RoomHost.particlesClear();

    EnsureStateSlots(n + 1);
    g_RoomIndex = n;
    g_RunRoom = g_RoomStates[n];
    const bool kept = g_RunRoom != nullptr;
    if (kept) {
        for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next) {
            JoinObject(inst);
            HashEnter(inst);
        }
        // Deactivated instances left the id table with the room; they come
        // back to it (not to their object's lists).
        for (CInstance* inst = g_RunRoom->deactivatedHead; inst; inst = inst->next) HashEnter(inst);
    } else {
        g_RunRoom = new CRoom();
        g_RoomStates[n] = g_RunRoom;
        g_RunRoom->CopyFrom(Room_Data(n), true);
    }
    CRoom* room = g_RunRoom;

    Layer_BuildRoomLayers(room);
    g_RoomHost.windowFitToRoom();

    for (CInstance* c : g_CarryList) {
        CInstance* inst = nullptr;
        for (CInstance* a = room->activeHead; a && !inst; a = a->next)
            if (a->id == c->id) inst = a;
        if (inst) {
            inst->CopyFrom(*c, true);
            BuildPhysicsBody(inst);
            // Its depth may differ from the one it was sorted by.
            room->Unlink(inst);
            room->InsertByDepth(inst);
        } else {
            inst = new CInstance(c->x, c->y, c->id, c->object_index, false);
            inst->CopyFrom(*c, true);
            BuildPhysicsBody(inst);
            room->InsertByDepth(inst);
            HashEnter(inst);
            Layer_AddInstance(inst);
        }
        inst->carriedIn = true;
        delete c;
    }
    g_CarryList.clear();

    if (!kept) {
        std::vector<int32_t> ids;
        std::vector<CInstance*> made;
        ids.swap(room->createdIds);
        made.swap(room->createdInstances);
        // While no instance has been deleted the pointers made with the
        // entries are the table's instances: walking them keeps entering a
        // room linear. After a deletion each id is looked up, as an instance
        // may be gone.
        const uint64_t deletedBefore = g_InstancesDeleted;
        for (size_t k = 0; k < ids.size(); ++k) {
            const int32_t id = ids[k];
            CInstance* inst = g_InstancesDeleted == deletedBefore && k < made.size() ? made[k] : Instance_FindById(id);
            if (!inst) continue;
            if (inst->carriedIn) {
                inst->carriedIn = false;
                continue;
            }
            if (inst->destroyed) continue;
            PerformEvent_Object(inst, inst, inst->object_index, kEventCreate, 0);
            // A create event that destroyed the instance leaves it in the
            // room, flagged, until the removal below; its creation code runs.
            if (inst->creationCode) Code_ExecuteAndReport(inst, inst, inst->creationCode, nullptr, 1);
            inst->created = true;
        }
    }
    for (CInstance* inst = room->activeHead; inst; inst = inst->next) inst->carriedIn = false;
    room->RemoveDestroyed();

    if (first) {
        PerformEvent_All(kEventOther, 2);
        room->RemoveDestroyed();
    }
    if (!kept && room->code) {
        if (g_ObjectMode && g_GlobalObject) {
            // In object mode the code runs on the global object; builtins it
            // calls get an instance in its place at the interpreter's boundary.
            CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
            Code_ExecuteAndReport(global, global, room->code, nullptr, 1);
        } else {
            CInstance* temp = new CInstance(0.0f, 0.0f, 0, 0, false);
            Code_ExecuteAndReport(temp, temp, room->code, nullptr, 1);
            delete temp;
        }
        if (g_Settings.headless) g_RoomHost.exitProcess(0);
    }
    PerformEvent_All(kEventOther, 4);
    room->RemoveDestroyed();
}

void EndRoom(bool gameEnding)
{
    Layer_FreeRoomLayers();
    CRoom* room = g_RunRoom;
    if (!room) return;
    room->RemoveDestroyed();

    int saved = g_NewRoom;
    g_NewRoom = kRoomNoChange;
    PerformEvent_All(kEventOther, 5);
    room->RemoveDestroyed();
    if (gameEnding) {
        PerformEvent_All(kEventOther, 3);
        room->RemoveDestroyed();
    }
    g_NewRoom = saved;
    // Changes queued before or during the end events are applied now, while
    // the instances are still the running room's: a kept room must not take
    // queued changes along, and the next room's update must not see them.
    Room_UpdateActiveLists();

    IO_ClearVirtualKeys();

    ClearCarryList();
    g_CarryList.reserve(10);
    for (CInstance* inst = room->activeHead; inst; inst = inst->next) {
        if (inst->destroyed || inst->deactivated || !inst->persistent) continue;
        CInstance* copy = new CInstance(inst->x, inst->y, inst->id, inst->object_index, false);
        copy->CopyFrom(*inst, false);
        g_CarryList.push_back(copy);
        inst->destroyed = true;
    }
    room->RemoveDestroyed();

    if (room->persistent) {
        // The state waits for the next visit; its instances leave everything
        // that belongs to the running room.
        for (CInstance* inst = room->activeHead; inst; inst = inst->next) {
            if (inst->destroyed || inst->persistent) continue;
            LeaveObject(inst);
            Layer_RemoveInstance(inst);
            HashLeave(inst);
        }
        // Deactivated ones leave the id table as well, so the table never
        // holds an instance that the kept state also owns.
        for (CInstance* inst = room->deactivatedHead; inst; inst = inst->next) {
            Layer_RemoveInstance(inst);
            HashLeave(inst);
        }
    } else {
        for (int i = 0; i < g_RoomStateCount; ++i)
            if (g_RoomStates[i] == room) g_RoomStates[i] = nullptr;
        delete room;
    }
    g_RunRoom = nullptr;
    g_PendingActivations.Clear();
}

void SwitchRoom(int n)
{
    EndRoom(false);
    StartRoom(n, false);
}

namespace {

void DeleteStates()
{
    Layer_FreeRoomLayers();
    for (int i = 0; i < g_RoomStateCount; ++i) delete g_RoomStates[i];
    if (g_RoomStates) MEM_FREE(g_RoomStates);
    g_RoomStates = nullptr;
    g_RoomStateCount = 0;
    g_RunRoom = nullptr;
}

} // namespace

void Room_StartGame()
{
    // Persistent instances carried out of the last game's room stay in the
    // carry list: they come into the first room (game_restart keeps them).
    DeleteStates();
    EnsureStateSlots(g_RoomCount);
    int first = Room_First();
    if (first < 0) return;
    g_NewRoom = first;
    StartRoom(first, true);
    if (g_NewRoom >= 0) {
        int next = g_NewRoom;
        EndRoom(false);
        StartRoom(next, false);
    }
}

void Room_EndGame()
{
    EndRoom(true);
    DeleteStates();
}

void Room_FreeStates()
{
    DeleteStates();
    ClearCarryList();
}

bool Room_CurrentSpeed(int* speed)
{
    if (!g_RunRoom) return false;
    if (g_RunRoom->speed <= 0) g_RunRoom->speed = 1;
    *speed = g_RunRoom->speed;
    return true;
}

void Room_InstallHooks()
{
    g_EventHost.roomPersistent = [] { return g_RunRoom && g_RunRoom->persistent; };
    g_EventHost.firstActive = [] { return g_RunRoom ? g_RunRoom->activeHead : nullptr; };
    g_EventHost.activeArray = [](size_t* count, uint64_t* build) -> CInstance* const* {
        if (!g_RunRoom) return nullptr;
        const std::vector<CInstance*>& active = g_RunRoom->ActiveArray();
        *count = active.size();
        *build = g_RunRoom->activeArrayStamp;
        return active.data();
    };
    g_MainLoopHooks.switchRoom = SwitchRoom;
    g_MainLoopHooks.roomSpeed = Room_CurrentSpeed;
}
