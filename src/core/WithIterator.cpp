/*
 * Collects the instances a with-statement runs over and steps self through them. Begin saves self
 * and other, gathers targets through the g_WithHost callbacks into the shared g_WithList, then
 * moves them to an array owned by the iterator. Next walks that array backwards to a null
 * sentinel, and End frees it and restores both scopes. Because g_WithList is emptied before a body
 * runs, a nested with-statement can reuse it.
 */
#include "core/WithIterator.h"

#include "core/MemoryManager.h"
#include "core/ObjectLookup.h"

WithHost g_WithHost;
CPointerList<CInstance>* g_WithList = nullptr;

namespace {

constexpr int kTargetSelfOrDeclared = -6;
constexpr int kTargetAll = -3;
constexpr int kTargetNoone = -4;
constexpr int kTargetGlobal = -5;
constexpr int kTargetLocal = -7;
constexpr int kFirstInstanceId = 100000;

bool IsTarget(CInstance* instance)
{
    return instance && g_WithHost.isTarget(instance);
}

void AddTarget(CInstance* instance, void*)
{
    if (IsTarget(instance)) g_WithList->Add(instance);
}

void AddTargetUnique(CInstance* instance, void*)
{
    if (IsTarget(instance)) WithList_Add(instance);
}


// Takes the collected list over as an iterator's array: null first, then all
// targets but the last; self becomes the last. Empties g_WithList.
int TakeCollected(WithIterator* it, CInstance** self, CInstance** other)
{
    // With A, B, C collected, the array is null, A, B and self becomes C; Next then yields B, A
    // and stops at the null. An empty list leaves self, other and the iterator's null targets
    // untouched.
    int n = g_WithList->count;
    if (n == 0) return 0;
    CInstance** array = static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*) * size_t(n)));
    array[0] = nullptr;
    for (int i = 0; i + 1 < n; ++i) array[i + 1] = g_WithList->items[i];
    CInstance* last = g_WithList->items[n - 1];
    g_WithList->Clear();
    it->targets = array;
    it->cursor = array + n;
    *other = *self;
    *self = last;
    return n;
}

// The caller has already set self, so the array holds just the sentinel and the first Next ends
// the loop.
int SingleTarget(WithIterator* it)
{
    it->targets = static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*)));
    it->targets[0] = nullptr;
    it->cursor = it->targets + 1;
    return 1;
}

} // namespace

void VM_CreateWithList()
{
    if (!g_WithList) g_WithList = new CPointerList<CInstance>(kWithListInitial);
}

void VM_FreeWithList()
{
    delete g_WithList;
    g_WithList = nullptr;
}

bool WithList_Add(CInstance* instance)
{
    VM_CreateWithList();
    if (g_WithList->IndexOf(instance) >= 0) return true;
    g_WithList->Add(instance);
    return false;
}

bool With_CollectObject(int objectIndex)
{
    VM_CreateWithList();
    g_WithList->Clear();
    if (!g_WithHost.objectExists(objectIndex)) return false;
    g_WithHost.forEachWithChild(objectIndex, AddTarget, nullptr);
    // An instance may be both in the object's list and in a queue, so this walk checks for
    // duplicates; the walk above adds without that search.
    g_WithHost.forEachQueued(objectIndex, AddTargetUnique, nullptr);
    return true;
}

void With_CollectRoom()
{
    VM_CreateWithList();
    g_WithList->Clear();
    g_WithHost.forEachInRoom(AddTarget, nullptr);
}

CInstance* With_FindTarget(int id)
{
    CInstance* instance = g_WithHost.findInstance(id);
    return IsTarget(instance) ? instance : nullptr;
}

int WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int target)
{
    // Saved before any return, so End restores the right scopes even when no target was found.
    it->savedSelf = *self;
    it->savedOther = *other;
    it->targets = nullptr;
    it->cursor = nullptr;
    switch (target) {
    case -1:
    case kTargetSelfOrDeclared:
        *other = *self;
        return SingleTarget(it);
    case -2: {
        CInstance* s = *self;
        *self = *other;
        *other = s;
        return SingleTarget(it);
    }
    case kTargetAll:
        With_CollectRoom();
        return TakeCollected(it, self, other);
    case kTargetNoone:
    case kTargetGlobal:
    case kTargetLocal:
        return -1;
    default:
        break;
    }
    // Other negative values, such as -8, select nothing.
    if (target < 0) return 0;
    // From 100000 up the number is an instance id; 0 to 99999 is an object index.
    if (target >= kFirstInstanceId) {
        CInstance* instance = g_WithHost.findInstance(target);
        if (!IsTarget(instance)) return 0;
        *other = *self;
        *self = instance;
        return SingleTarget(it);
    }
    if (!With_CollectObject(target)) return 0;
    return TakeCollected(it, self, other);
}

bool WithIterator_Next(WithIterator* it, CInstance** self)
{
    if (!it->targets) return false;
    // The cursor sits one past the next target, so it steps back before reading.
    --it->cursor;
    CInstance* next = *it->cursor;
    if (!next) {
        // Stay on the first element: a further call ends again.
        ++it->cursor;
        return false;
    }
    *self = next;
    return true;
}

void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other)
{
    MEM_FREE(it->targets);
    it->targets = nullptr;
    it->cursor = nullptr;
    *self = it->savedSelf;
    *other = it->savedOther;
}
