// The with-statement of compiled scripts: run a body once for each target
// instance, with self set to the target and other to the self before the
// statement. Targets: -1 self (and -6), -2 other (self and other exchanged),
// -3 every active instance of the running room, an object index (its
// instances and those of its descendants, plus instances whose change to that
// object or whose activation is still queued) or an instance id. Instances
// marked destroyed or deactivated are never targets.
//
// A compiled with-loop:
//
//     WithIterator it;
//     if (WithIterator_Begin(&it, &self, &other, target) > 0) {
//         do { ...body... } while (WithIterator_Next(&it, &self));
//     }
//     WithIterator_End(&it, &self, &other);
//
// The targets run in the reverse of their collection order for every count.
// The collection over instance lists is shared with the interpreter's
// with-statement (g_WithList, With_CollectObject).
#pragma once
#include "core/List.h"
#include "core/ObjectLookup.h"

class CInstance;

using WithVisit = void (*)(CInstance* instance, void* context);

// Until the runtime connects them, the walks find nothing, instances and
// objects are looked up in the index tables, and every instance is a target.
inline void With_NoRoomInstances(WithVisit, void*) {}
inline void With_NoObjectInstances(int, WithVisit, void*) {}
inline bool With_ObjectInTable(int objectIndex) { return Object_GetByIndex(objectIndex) != nullptr; }
inline bool With_EveryInstanceIsTarget(CInstance*) { return true; }

// Where the with-statement finds instances: filled by the runtime modules that
// own rooms, objects and instances.
struct WithHost {
    using Visit = WithVisit;
    // Every instance of the running room's active list, in list order.
    void (*forEachInRoom)(Visit visit, void* context) = With_NoRoomInstances;
    // The object's with-children list: its instances, then its descendants'.
    void (*forEachWithChild)(int objectIndex, Visit visit, void* context) = With_NoObjectInstances;
    // Instances of that object index waiting in the queue of object changes,
    // then in the queue of activation changes.
    void (*forEachQueued)(int objectIndex, Visit visit, void* context) = With_NoObjectInstances;
    CInstance* (*findInstance)(int id) = Instance_FindById;
    bool (*objectExists)(int objectIndex) = With_ObjectInTable;
    // False for an instance marked destroyed or deactivated.
    bool (*isTarget)(CInstance* instance) = With_EveryInstanceIsTarget;
};
extern WithHost g_WithHost;

// The instances collected for one with-statement; empty between statements.
extern CPointerList<CInstance>* g_WithList;
constexpr int kWithListInitial = 32;
void VM_CreateWithList();
void VM_FreeWithList();
// True when the instance was in g_WithList already; else it is added.
bool WithList_Add(CInstance* instance);
// Empties g_WithList (made when absent) and collects the targets of object
// index objectIndex into it; false when no such object exists.
bool With_CollectObject(int objectIndex);
// Empties g_WithList and collects the active instances of the room.
void With_CollectRoom();
// The instance of that id when it exists and is a target, else null.
CInstance* With_FindTarget(int id);

struct WithIterator {
    CInstance* savedSelf = nullptr;
    CInstance* savedOther = nullptr;
    CInstance** targets = nullptr; // memory-manager block: null, then all but the last target
    CInstance** cursor = nullptr;  // past the next target to run
};

// Saves self and other, collects the targets and makes self the first to run.
// Returns the number of targets: 0 none, -1 for the scopes that cannot be
// targets (-4 noone, -5 global, -7 local); no body runs for either.
int WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int target);
// True with self set to the next target; false at the end.
bool WithIterator_Next(WithIterator* it, CInstance** self);
// Frees the target array and gives self and other back.
void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other);
