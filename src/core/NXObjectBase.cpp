#include "core/NXObjectBase.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"

#include <cstring>
#include <vector>

ObjectRegistry g_ObjectRegistry;
NXObjectBase* g_ObjectFreeList = nullptr;
NXObjectBase* g_ObjectKeptFreeList = nullptr;
uint32_t g_GCPass = 0;
NXObjectBase* g_GlobalObject = nullptr;
bool g_ObjectMode = false;
void (*g_pfnObjectGetProperty)(NXObjectBase* object, RValue* out, const char* name) = NXObject_OwnPropertyOnly;

namespace {

void SetSlotKinds(RValue* slots, int from, int to, uint32_t kind)
{
    for (int i = from; i < to; ++i) {
        slots[i].v64 = 0;
        slots[i].flags = 0;
        slots[i].kind = kind;
    }
}

} // namespace

NXObjectBase::NXObjectBase(int count, uint32_t initialKind) : vars(&ownList)
{
    if (count > 0) {
        slots = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * size_t(count)));
        slotCount = slotCapacity = count;
        SetSlotKinds(slots, 0, count, initialKind);
    }
}

NXObjectBase::~NXObjectBase()
{
    // An object deleted while still registered gives its slot back, so the
    // collector never meets a dangling pointer.
    ObjectRegistry_Remove(this);
    for (int i = 0; i < slotCount; ++i) RValue_Release(slots[i]);
    MEM_FREE(slots);
}

void NXObjectBase::EnsureSlots(int count)
{
    if (count <= slotCapacity) {
        if (count > slotCount) slotCount = count;
        return;
    }
    RValue* old = slots;
    // The manager copies the old slots bytewise and zero-fills the rest (real 0).
    void* raw = slots;
    MemoryManager_SetLength(&raw, sizeof(RValue) * size_t(count), __FILE__, __LINE__);
    slots = static_cast<RValue*>(raw);
    if (old && slots != old) RValue_Relocated(slots, size_t(slotCount), old);
    slotCapacity = count;
    slotCount = count;
}

void NXObjectBase::MarkReachable(uint8_t* marks, int markCount)
{
    // An explicit work list: long chains of objects must not exhaust the stack.
    // It is kept from call to call (a pass marks from every root, one call
    // each), so marking does not allocate once the list has grown.
    static std::vector<NXObjectBase*> s_work;
    std::vector<NXObjectBase*>& work = s_work;
    work.clear();
    work.push_back(this);
    while (!work.empty()) {
        NXObjectBase* o = work.back();
        work.pop_back();
        if (!o || o->mark >= g_GCPass) continue;
        o->mark = g_GCPass;
        if (o->registryIndex >= 0 && o->registryIndex < markCount) marks[o->registryIndex] = 1;
        for (int i = 0; i < o->slotCount; ++i) {
            uint32_t k = o->slots[i].Kind();
            if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && o->slots[i].pObj) work.push_back(o->slots[i].pObj);
        }
        // A scope's enclosing scope (closures hold their defining scope's chain).
        if (o->link) work.push_back(o->link);
        for (VariableNode* n = o->vars ? o->vars->First() : nullptr; n; n = n->allNext) {
            const uint32_t k = n->value.Kind();
            if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && n->value.pObj) work.push_back(n->value.pObj);
            if (n->key.Kind() == VALUE_OBJECT && n->key.pObj) work.push_back(n->key.pObj);
        }
    }
}

bool NXObjectBase::IsExtensible()
{
    RValue v = RValue_MakeKind(VALUE_UNSET);
    g_pfnObjectGetProperty(this, &v, "[[Extensible]]");
    bool zero = false;
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        zero = v.val == 0.0;
        break;
    case VALUE_INT32:
        zero = v.v32 == 0;
        break;
    case VALUE_INT64:
        zero = v.v64 == 0;
        break;
    default:
        break;
    }
    RValue_Release(v);
    return !zero;
}

RValue* NXObjectBase::FindOrAddSlot(const char* name)
{
    int slot = Code_Variable_FindSlot(this, name);
    if (slot >= 0 && slot < slotCount) return &slots[slot];
    VariableNode* n = vars->FindByName(name);
    if (!n) {
        n = VariableNode_NewByName(name);
        vars->Insert(n);
    }
    return &n->value;
}

RValue* NXObjectBase::ReplaceProperty(const char* name, uint32_t flags)
{
    if (!name || !IsExtensible()) return nullptr;
    RValue* v = FindOrAddSlot(name);
    RValue_Release(*v);
    v->flags = flags;
    return v;
}

void NXObjectBase::AddObjectProperty(const char* name, NXObjectBase* value, uint32_t flags)
{
    if (RValue* v = ReplaceProperty(name, flags)) {
        v->pObj = value;
        v->kind = VALUE_OBJECT;
    }
}

void NXObjectBase::AddBoolProperty(const char* name, bool value, uint32_t flags)
{
    AddRealProperty(name, value ? 1.0 : 0.0, flags);
}

void NXObjectBase::AddIntProperty(const char* name, int32_t value, uint32_t flags)
{
    AddRealProperty(name, double(value), flags);
}

void NXObjectBase::AddRealProperty(const char* name, double value, uint32_t flags)
{
    if (RValue* v = ReplaceProperty(name, flags)) {
        v->val = value;
        v->kind = VALUE_REAL;
    }
}

void NXObjectBase::AddStringProperty(const char* name, const char* value, uint32_t flags)
{
    if (RValue* v = ReplaceProperty(name, flags)) {
        RValue_InitString(*v, value);
        v->flags = flags;
    }
}

void NXObjectBase::AddPtrProperty(const char* name, void* value, uint32_t flags)
{
    if (RValue* v = ReplaceProperty(name, flags)) {
        v->ptr = value;
        v->kind = VALUE_PTR;
    }
}

void NXObjectBase::AddNullProperty(const char* name, uint32_t flags)
{
    if (RValue* v = ReplaceProperty(name, flags)) v->kind = VALUE_NULL;
}

void NXObjectBase::AddRValueProperty(const char* name, const RValue& value, uint32_t flags)
{
    // Copy first: value may live inside what the replacement releases.
    RValue copy = RValue_MakeUndefined();
    RValue_CopyInto(copy, value);
    if (RValue* v = ReplaceProperty(name, flags)) {
        RValue_Move(*v, copy);
        v->flags = flags;
    } else {
        RValue_Release(copy);
    }
}

namespace {

int TakeSlot(ObjectRegistry& r, int s, NXObjectBase* object)
{
    r.slots[s] = object;
    r.lastUsed = s;
    return s;
}

} // namespace

int ObjectRegistry_Add(NXObjectBase* object)
{
    ObjectRegistry& r = g_ObjectRegistry;
    if (r.count >= r.capacity) {
        int grown = r.capacity ? r.capacity + r.capacity / 2 : kObjectRegistryInitial;
        MemoryManager_SetLengthT(r.slots, size_t(grown), __FILE__, __LINE__);
        r.capacity = grown;
    }
    ++r.count;
    // The slot given back last, then one never taken. A slot kept in the list
    // that someone filled or that lies past the table is passed over.
    while (!r.freed.empty()) {
        const int s = r.freed.back();
        r.freed.pop_back();
        if (s >= 0 && s < r.capacity && !r.slots[s]) return TakeSlot(r, s, object);
    }
    while (r.untouched < r.capacity) {
        const int s = r.untouched++;
        if (!r.slots[s]) return TakeSlot(r, s, object);
    }
    // Slots emptied behind the registry's back: the whole table is searched
    // once from the last slot used.
    int s = r.lastUsed >= 0 && r.lastUsed < r.capacity ? r.lastUsed : 0;
    for (int i = 0; i < r.capacity; ++i) {
        if (!r.slots[s]) return TakeSlot(r, s, object);
        if (++s == r.capacity) s = 0;
    }
    return -1;
}

void ObjectRegistry_Remove(NXObjectBase* object)
{
    ObjectRegistry& r = g_ObjectRegistry;
    const int s = object->registryIndex;
    if (s >= 0 && s < r.capacity && r.slots[s] == object) {
        r.slots[s] = nullptr;
        --r.count;
        r.lastUsed = s;
        r.freed.push_back(s);
    }
    object->registryIndex = -1;
}

namespace {

// A free object's slots and marks made as a new one's (its list is the caller's).
void ReadyForReuse(NXObjectBase* o, int count, uint32_t initialKind)
{
    o->freeNext = nullptr;
    if (count < 0) count = 0;
    if (o->slotCapacity < count) o->EnsureSlots(count);
    o->slotCount = count;
    if (initialKind != VALUE_UNDEFINED) SetSlotKinds(o->slots, 0, count, initialKind);
    o->mark = 0;
}

// A free object set up for reuse, or a new one; not yet registered.
NXObjectBase* TakeObject(int count, uint32_t initialKind)
{
    NXObjectBase* o = g_ObjectFreeList;
    if (o) {
        g_ObjectFreeList = o->freeNext;
    } else if ((o = g_ObjectKeptFreeList)) {
        g_ObjectKeptFreeList = o->freeNext;
        o->vars->Clear();
    } else {
        return new NXObjectBase(count, initialKind);
    }
    ReadyForReuse(o, count, initialKind);
    o->keepNodes = 0;
    return o;
}

} // namespace

NXObjectBase* NXObjectBase_Alloc(int count, uint32_t initialKind)
{
    if (--g_GCAllocationBudget < 0) GC_AllocationDue();
    NXObjectBase* o = TakeObject(count, initialKind);
    o->registryIndex = ObjectRegistry_Add(o);
    return o;
}

NXObjectBase* NXObjectBase_AllocKeeping(int count, uint32_t initialKind, int keep, bool& kept)
{
    if (--g_GCAllocationBudget < 0) GC_AllocationDue();
    NXObjectBase* o = g_ObjectKeptFreeList;
    kept = keep > 0 && o && o->keepNodes == keep;
    if (kept) {
        g_ObjectKeptFreeList = o->freeNext;
        ReadyForReuse(o, count, initialKind);
    } else {
        o = TakeObject(count, initialKind);
        o->keepNodes = keep > 0 ? keep : 0;
    }
    o->registryIndex = ObjectRegistry_Add(o);
    return o;
}

void NXObjectBase_Free(NXObjectBase* object)
{
    if (!object) return;
    ObjectRegistry_Remove(object);
    if (object->objectKind != kObjectPlain) {
        delete object;
        return;
    }
    for (int i = 0; i < object->slotCount; ++i) RValue_Release(object->slots[i]);
    object->link = nullptr;
    // Keeping the nodes changes the list's stamp (and the epoch when it is
    // watched), as clearing it does.
    if (object->keepNodes > 0 && object->vars->KeepOldest(object->keepNodes)) {
        object->freeNext = g_ObjectKeptFreeList;
        g_ObjectKeptFreeList = object;
        return;
    }
    object->keepNodes = 0;
    // A watched list is cleared even when empty: remembered look-ups of the
    // object must not hold for whatever object takes its place.
    if (object->vars->Count() || object->vars->Watched()) object->vars->Clear();
    object->freeNext = g_ObjectFreeList;
    g_ObjectFreeList = object;
}

void RValue_NewObject(RValue& value)
{
    RValue_Release(value);
    value.pObj = NXObjectBase_Alloc(Code_Variable_InstanceCount(), VALUE_UNSET);
    value.flags = 0;
    value.kind = VALUE_OBJECT;
}
