// NXObjectBase: the object that holds variables. An array of RValue slots for
// the variables the game numbered, and a CVariableList for everything else
// (named properties). Instances, layers, the global-variable object, locals of
// script calls and the objects of the object runtime are NXObjectBases. Every
// one takes a slot of g_ObjectRegistry (the collector walks it); plain objects
// are recycled through a free list with their slot arrays.
#pragma once
#include "core/RValue.h"
#include "core/VariableList.h"

#include <cstdint>
#include <vector>

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
};

enum NXObjectKind : int32_t {
    kObjectPlain = 0,    // pooled and registered for collection
    kObjectInstance = 1, // set by CInstance
    kObjectAccessor = 2, // an accessor pair of the object runtime
};

class NXObjectBase : public CInstanceBase {
public:
    NXObjectBase(int slotCount, uint32_t initialKind);
    ~NXObjectBase() override;
    NXObjectBase(const NXObjectBase&) = delete;
    NXObjectBase& operator=(const NXObjectBase&) = delete;

    // Collection marking for the current pass (g_GCPass): marks[registry
    // index] = 1, then the objects held by slots and by list values.
    void MarkReachable(uint8_t* marks, int markCount);
    // False only when the "[[Extensible]]" property exists and is 0.
    bool IsExtensible();
    // The value that holds variable or property name: its slot when the name
    // table gives one below the slot count, else a list node (made, real 0,
    // when absent).
    RValue* FindOrAddSlot(const char* name);
    // Grows the slot array to at least count slots (new slots read as real 0).
    void EnsureSlots(int count);

    // Typed property setters: nothing on an object that is not extensible;
    // otherwise the value at FindOrAddSlot(name) is replaced and its flags
    // word becomes flags.
    void AddObjectProperty(const char* name, NXObjectBase* value, uint32_t flags);
    void AddBoolProperty(const char* name, bool value, uint32_t flags);
    void AddIntProperty(const char* name, int32_t value, uint32_t flags);
    void AddRealProperty(const char* name, double value, uint32_t flags);
    void AddStringProperty(const char* name, const char* value, uint32_t flags);
    void AddPtrProperty(const char* name, void* value, uint32_t flags);
    void AddNullProperty(const char* name, uint32_t flags);
    void AddRValueProperty(const char* name, const RValue& value, uint32_t flags);

    RValue* slots = nullptr;       // memory-manager block, null when none
    NXObjectBase* freeNext = nullptr;
    NXObjectBase* link = nullptr;  // scope chain (locals' enclosing scope, the global scope chain)
    int32_t slotCount = 0;
    int32_t slotCapacity = 0;
    CVariableList* vars = nullptr; // the object's own list (ownList), never another
    uint32_t mark = 0;
    int32_t registryIndex = -1;
    int32_t objectKind = kObjectPlain;
    // Made by NXObjectBase_AllocKeeping: the number of oldest list nodes the
    // object keeps when it is freed (0: none).
    int32_t keepNodes = 0;

private:
    // Held inside the object: making an object is one allocation less, and
    // the list costs no heap header of its own.
    CVariableList ownList;
    RValue* ReplaceProperty(const char* name, uint32_t flags);
};

struct ObjectRegistry {
    NXObjectBase** slots = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;    // number registered
    int32_t lastUsed = 0; // the slot last taken or given back
    // Slots given back, the last one on top: the next registration takes it,
    // so finding a free slot costs the same however many objects are alive.
    std::vector<int32_t> freed;
    int32_t untouched = 0; // slots from here to capacity were never taken
};
extern ObjectRegistry g_ObjectRegistry;
constexpr int kObjectRegistryInitial = 128;

extern NXObjectBase* g_ObjectFreeList;
// The collector's pass counter (raised once per pass).
extern uint32_t g_GCPass;
// The global-variable object; its slots hold the game's global variables.
extern NXObjectBase* g_GlobalObject;
// On when the game runs in object mode (the JavaScript-style object runtime).
extern bool g_ObjectMode;

// The object runtime's property look-up along the prototype chain; without
// the object runtime only the object's own properties are seen. Out is left as
// it was (unset) when there is none.
inline void NXObject_OwnPropertyOnly(NXObjectBase* object, RValue* out, const char* name)
{
    if (VariableNode* n = object->vars ? object->vars->FindByName(name) : nullptr) RValue_CopyInto(*out, n->value);
}
extern void (*g_pfnObjectGetProperty)(NXObjectBase* object, RValue* out, const char* name);

NXObjectBase* NXObjectBase_Alloc(int slotCount, uint32_t initialKind);
// For makers whose objects always begin with the same keep list nodes (the
// object runtime's ordinary objects): a freed object made this way keeps its
// keep oldest nodes (values released, see CVariableList::KeepOldest) on a
// free list of its own, and the next allocation for the same keep takes it
// back with them (kept true) for the maker to fill in; otherwise as
// NXObjectBase_Alloc (kept false, an empty list). Plain allocations take
// such objects too, emptied, when the plain free list is empty.
NXObjectBase* NXObjectBase_AllocKeeping(int slotCount, uint32_t initialKind, int keep, bool& kept);
// Freed objects waiting with their kept nodes (chained through freeNext).
extern NXObjectBase* g_ObjectKeptFreeList;
void NXObjectBase_Free(NXObjectBase* object);
int ObjectRegistry_Add(NXObjectBase* object);
// Empties the object's registry slot (when it still holds the object) and
// keeps the slot for the next registration; the index becomes -1.
void ObjectRegistry_Remove(NXObjectBase* object);
// Releases the value and makes it an object holding a new
// NXObjectBase with one unset slot per instance variable of the game.
void RValue_NewObject(RValue& value);
