/*
 * Routes reads and writes of variables to where the id says they live. A low id goes to the getter
 * or setter at that index of the builtin table; a user id goes to a slot of the object or, when it
 * has none, to the object's variable list. By-target access first finds instances through
 * g_VariableTargets and then uses the same per-object functions. Global access works on
 * g_GlobalObject, so Variable_Global_Create must have run, while the scope functions walk the
 * chain from g_GlobalScope. Loading a save first reads everything into a SavedGlobals and only
 * then moves it into the globals.
 */
#include "core/Variable.h"
#include "core/ByteReader.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/MessageBox.h"

#include <cstring>
#include <vector>

// A builtin variable's id is its index here, and only the entries below g_BuiltinVariableCount are
// in use.
BuiltinVariableEntry g_BuiltinVariables[kBuiltinVariableMax];
int g_BuiltinVariableCount = 0;
uint8_t* g_GlobalVarFlags = nullptr;
int g_GlobalVarFlagCount = 0;
bool g_VariableNotFound = false;
namespace {

// Finds nothing for any target: a by-target read then fails with g_VariableNotFound set, and a
// write to -3 or to a target of 0 and up ends in the "Unable to find any instance" error.
class NoTargets final : public IVariableTargets {
public:
    NXObjectBase* FirstActiveInRoom() override { return nullptr; }
    NXObjectBase* FindInstance(int32_t) override { return nullptr; }
    NXObjectBase* FirstActiveOfObject(int32_t) override { return nullptr; }
    void ForEachActiveInRoom(Visit, void*) override {}
    void ForEachActiveOfObject(int32_t, Visit, void*) override {}
    const char* ObjectName(int32_t) override { return "<undefined>"; }
    const char* ObjectNameOf(NXObjectBase*) override { return "<undefined>"; }
};

NoTargets s_NoTargets;

} // namespace

IVariableTargets* Variable_NoTargets()
{
    return &s_NoTargets;
}

// Starts at the empty targets because the by-target functions call through it without a null test.
IVariableTargets* g_VariableTargets = &s_NoTargets;
NXObjectBase* g_GlobalScope = nullptr;
// Called without a null test as well, so whoever replaces these must put a function here, not
// null.
bool (*g_pfnAccessorGet)(NXObjectBase* scope, RValue* out, const RValue* accessor) = Variable_NoAccessorGet;
bool (*g_pfnAccessorSet)(NXObjectBase* scope, const RValue* value, const RValue* accessor) = Variable_NoAccessorSet;

namespace {

const char kUnknownBuiltin[] = "<unknown built-in variable>";
const char kUnknownObject[] = "<unknown_object>";
// Given to a global on its first write; later writes keep the flags it has by then.
constexpr uint32_t kNewGlobalFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// The slot of a user id in obj, or null when obj has no slot for it (the id
// is then served by the variable list).
inline RValue* SlotOf(NXObjectBase* obj, int id)
{
    // With a base of 100000, id 100007 is slot 7. An id below the base gives a negative slot and
    // is refused here, as is one past slotCount.
    int slot = id - kVariableIdBase;
    if (obj->slots && slot >= 0 && slot < obj->slotCount) return &obj->slots[slot];
    return nullptr;
}

inline void SetReal(RValue* out, double d)
{
    RValue_Release(*out);
    *out = RValue_MakeReal(d);
}

} // namespace

// The new variable's id is the count before the call, so ids follow the order of registration: the
// first is 0, the tenth 9. When the table is full the call reports it and adds nothing.
void Variable_BuiltIn_Add(const char* name, BuiltinGetter getter, BuiltinSetter setter)
{
    if (g_BuiltinVariableCount >= kBuiltinVariableMax) {
        const char* text = "INTERNAL ERROR: Adding too many variables";
        g_DebugConsole->Output("%s\n", text);
        if (!g_bHeadless) OS_MessageBox("Error", text, kMessageBoxError);
        return;
    }
    BuiltinVariableEntry& e = g_BuiltinVariables[g_BuiltinVariableCount];
    MEM_FREE(e.name);
    // A null name is stored as an empty string, since Variable_BuiltIn_Find hands each registered
    // name to strcmp.
    e.name = VM_StrDup(name ? name : "");
    e.getter = getter;
    e.setter = setter;
    e.settable = setter != nullptr;
    e.argument = -1;
    ++g_BuiltinVariableCount;
}

void Variable_BuiltIn_MarkArgument(int id, int n)
{
    // The entry stores n in an int8_t, where 128 would no longer fit; a bad id or n leaves the
    // entry as it was.
    if (id >= 0 && id < g_BuiltinVariableCount && n >= 0 && n <= 127) g_BuiltinVariables[id].argument = int8_t(n);
}

// Compares names exactly, in id order, so of two variables with the same name the one registered
// first is found. Gives -1 for null or an unknown name.
int Variable_BuiltIn_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
        if (std::strcmp(g_BuiltinVariables[i].name, name) == 0) return i;
    return -1;
}

// The returned name belongs to the table and is gone after Variable_BuiltIn_Free; an unknown id
// gives a fixed text, not null.
const char* Variable_BuiltIn_GetName(int id)
{
    if (id < 0 || id >= g_BuiltinVariableCount) return kUnknownBuiltin;
    return g_BuiltinVariables[id].name;
}

void Variable_BuiltIn_Free()
{
    // Goes through the whole array, beyond the count too, and leaves blank entries, so that
    // registration can start again at id 0.
    for (BuiltinVariableEntry& e : g_BuiltinVariables) {
        MEM_FREE(e.name);
        e = BuiltinVariableEntry{};
    }
    g_BuiltinVariableCount = 0;
    // The global flags go with the table: Variable_IsGlobalVar answers 0 until they are set up
    // again.
    MEM_FREE(g_GlobalVarFlags);
    g_GlobalVarFlags = nullptr;
    g_GlobalVarFlagCount = 0;
}

bool Variable_GetValue(NXObjectBase* self, int id, int32_t arrayIndex, RValue* out)
{
    // Only user variables need an object here. For a builtin, self is passed on as it is, null
    // included, and the getter has to deal with it.
    if (id >= kBuiltinVariableIdLimit) {
        if (!self) return false;
        // An id inside the slot range is served by its slot alone; the variable list is not
        // searched as well.
        if (RValue* slot = SlotOf(self, id)) return RValue_ReadIndexed(*out, *slot, arrayIndex);
        return self->vars->Get(id, arrayIndex, out);
    }
    // Ids without a registered variable are refused rather than read past the table.
    if (id < 0 || id >= g_BuiltinVariableCount || !g_BuiltinVariables[id].getter) return false;
    return g_BuiltinVariables[id].getter(self, arrayIndex, out);
}

bool Variable_SetValue(NXObjectBase* self, int id, int32_t arrayIndex, const RValue* value)
{
    if (id >= kBuiltinVariableIdLimit) {
        if (!self) return false;
        if (RValue* slot = SlotOf(self, id)) RValue_WriteIndexed(*slot, *value, arrayIndex);
        else self->vars->Set(id, arrayIndex, *value);
        // True means there was an object to write to; the outcome of the indexed write itself is
        // not reported here.
        return true;
    }
    if (id < 0 || id >= g_BuiltinVariableCount) return false;
    const BuiltinVariableEntry& e = g_BuiltinVariables[id];
    // A builtin registered without a setter is read-only, and writing it fails without a message.
    if (!e.settable || !e.setter) return false;
    return e.setter(self, arrayIndex, value);
}

// A builtin function of that name as a new function object whose
// "[[Call_Cpp]]" property is the handler; false when there is none.
static bool MakeFunctionObject(const char* name, RValue* out)
{
    int fid;
    // The range test keeps fid inside the function table. On failure out is not touched, so the
    // callers can still return what they had put there. Nothing caches the object either: each
    // read of the name builds another one.
    if (!Code_Function_Find(name, &fid) || fid < 0 || fid >= g_BuiltinFunctionCount) return false;
    RValue_NewObject(*out);
    out->pObj->AddPtrProperty("[[Call_Cpp]]", reinterpret_cast<void*>(g_BuiltinFunctions[fid].handler), 0);
    return true;
}

void Variable_Global_Create(int slotCount)
{
    // The old object is freed before the new one is made, so pointers to its slots must not be
    // kept across this call.
    if (g_GlobalObject) NXObjectBase_Free(g_GlobalObject);
    g_GlobalObject = NXObjectBase_Alloc(slotCount, VALUE_UNSET);
    // A recycled object keeps the kinds its release left; globals start unset.
    for (int i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i] = RValue_MakeKind(VALUE_UNSET);
}

// For an id with a slot the order is slot, then property of that name, then builtin function. An
// id without a slot is answered by the variable list and gets no such fallback.
bool Variable_Global_Get(int id, int32_t arrayIndex, RValue* out)
{
    NXObjectBase* g = g_GlobalObject;
    if (!g) return false;
    RValue* slot = SlotOf(g, id);
    if (!slot) return g->vars->Get(id, arrayIndex, out);
    bool ok = RValue_ReadIndexed(*out, *slot, arrayIndex);
    if (out->Kind() != VALUE_UNSET) return ok;
    // Never written as a slot: a property of that name, else a builtin function
    // of that name as a function object.
    const char* name = Code_Variable_Name(nullptr, kScopeGlobal, id);
    if (VariableNode* n = g->vars->FindByName(name)) {
        // The caller releases what it is given, so it gets its own reference.
        RValue_Copy(*out, n->value);
        return true;
    }
    if (MakeFunctionObject(name, out)) return true;
    // Nothing has that name: out stays unset, and the result is that of the slot read.
    return ok;
}

void Variable_Global_Set(int id, int32_t arrayIndex, const RValue* value)
{
    NXObjectBase* g = g_GlobalObject;
    if (!g) return;
    RValue* slot = SlotOf(g, id);
    if (!slot) {
        g->vars->Set(id, arrayIndex, *value);
        return;
    }
    // The flags belong to the variable, not to the value written, so they are put back after the
    // write. They must be worked out before it, while the slot still shows whether it was unset.
    uint32_t flags = slot->Kind() == VALUE_UNSET ? kNewGlobalFlags : slot->flags;
    RValue_WriteIndexed(*slot, *value, arrayIndex);
    slot->flags = flags;
}

int Variable_IsGlobalVar(int id)
{
    int slot = id - kVariableIdBase;
    // Anything outside the array counts as not flagged. With 10000 flags and a base of 100000, id
    // 109999 is the last one looked up and 110000 gives 0.
    if (!g_GlobalVarFlags || slot < 0 || slot >= g_GlobalVarFlagCount) return 0;
    return g_GlobalVarFlags[slot];
}

// Sets the array to its full length and clears it all, so flags set earlier are lost.
void Variable_InitGlobalFlags()
{
    MemoryManager_SetLengthT(g_GlobalVarFlags, kGlobalVarFlagCount, __FILE__, __LINE__);
    std::memset(g_GlobalVarFlags, 0, kGlobalVarFlagCount);
    g_GlobalVarFlagCount = kGlobalVarFlagCount;
}

// Returns false both for a missing instance and for a variable that can't be read; the first case
// also sets g_VariableNotFound and leaves out alone. A negative target other than -3 finds no
// instance.
bool Variable_GetValueByTarget(int target, int id, int32_t arrayIndex, RValue* out)
{
    g_VariableNotFound = false;
    NXObjectBase* inst = nullptr;
    if (target == -3) inst = g_VariableTargets->FirstActiveInRoom();
    else if (target >= kVariableIdBase) inst = g_VariableTargets->FindInstance(target);
    else if (target >= 0) inst = g_VariableTargets->FirstActiveOfObject(target);
    if (!inst) {
        g_VariableNotFound = true;
        return false;
    }
    return Variable_GetValue(inst, id, arrayIndex, out);
}

namespace {
// Carries one write through the visitor callback, which has only a void pointer for context.
struct SetAll {
    int id;
    int32_t arrayIndex;
    const RValue* value;
    bool found = false;
    bool result = false;
    static void Visit(NXObjectBase* inst, void* ctx)
    {
        SetAll* s = static_cast<SetAll*>(ctx);
        s->found = true;
        // Overwritten on each visit: with three instances, all three are written but the third
        // one's result is returned.
        s->result = Variable_SetValue(inst, s->id, s->arrayIndex, s->value);
    }
};
} // namespace

bool Variable_SetValueByTarget(int target, int id, int32_t arrayIndex, const RValue* value)
{
    // Other negative targets fail quietly here, before the search that can raise the error below.
    if (target < 0 && target != -3) return false;
    SetAll s{id, arrayIndex, value};
    if (target == -3) {
        g_VariableTargets->ForEachActiveInRoom(&SetAll::Visit, &s);
    } else if (target >= kVariableIdBase) {
        // Goes through Visit as well, so that found is set the same way for a single instance.
        if (NXObjectBase* inst = g_VariableTargets->FindInstance(target)) SetAll::Visit(inst, &s);
    } else {
        g_VariableTargets->ForEachActiveOfObject(target, &SetAll::Visit, &s);
    }
    // Tests found, not result: a read-only builtin on an existing instance returns false without
    // this error.
    if (!s.found) {
        Runtime_Error("Unable to find any instance for object index '%d'", target);
        return false;
    }
    return s.result;
}

const char* Variable_TargetObjectName(int target)
{
    if (target == -3) {
        NXObjectBase* inst = g_VariableTargets->FirstActiveInRoom();
        if (!inst) {
            g_VariableNotFound = true;
            return kUnknownObject;
        }
        return g_VariableTargets->ObjectNameOf(inst);
    }
    // Must come before the test for 0 and up, which instance ids would pass too.
    if (target >= kVariableIdBase) {
        NXObjectBase* inst = g_VariableTargets->FindInstance(target);
        return inst ? g_VariableTargets->ObjectNameOf(inst) : kUnknownObject;
    }
    if (target >= 0) return g_VariableTargets->ObjectName(target);
    return kUnknownObject;
}

namespace {

// Where a scope object holds a global name: its slot when set, else a
// property node of that name.
struct ScopeHit {
    NXObjectBase* scope = nullptr;
    // Points into the slot or node itself, so writing through it changes the variable. Null means
    // no scope has the name.
    RValue* value = nullptr;
    // Set only when the value is in a node; Variable_Scope_Delete uses it to tell the two cases
    // apart.
    VariableNode* node = nullptr;
};

// The first scope with the name wins and hides later ones. An unset slot does not count as a hit:
// the search goes on with the properties of the same scope, then with the next scope.
ScopeHit FindInScopes(int id)
{
    const char* name = Code_Variable_Name(nullptr, kScopeGlobalChain, id);
    for (NXObjectBase* s = g_GlobalScope; s; s = s->link) {
        RValue* slot = SlotOf(s, id);
        if (slot && slot->Kind() != VALUE_UNSET) return {s, slot, nullptr};
        if (VariableNode* n = s->vars->FindByName(name)) return {s, &n->value, n};
    }
    return {};
}

inline bool IsAccessor(const RValue* v)
{
    return v->Kind() == VALUE_OBJECT && v->pObj && v->pObj->objectKind == kObjectAccessor;
}

} // namespace

bool Variable_Scope_Get(int id, int32_t arrayIndex, RValue* out)
{
    // Done before the search, so that out is a valid unset value when nothing is found.
    RValue_Release(*out);
    *out = RValue_MakeKind(VALUE_UNSET);
    ScopeHit hit = FindInScopes(id);
    if (hit.value) {
        // If the accessor call isn't made, the stored pair is read like a plain value.
        if (IsAccessor(hit.value) && g_pfnAccessorGet(hit.scope, out, hit.value)) return true;
        RValue_ReadIndexed(*out, *hit.value, arrayIndex);
        return true;
    }
    return MakeFunctionObject(Code_Variable_Name(nullptr, kScopeGlobalChain, id), out);
}

void Variable_Scope_Set(int id, int32_t arrayIndex, const RValue* value)
{
    ScopeHit hit = FindInScopes(id);
    RValue* target = hit.value;
    if (!target) {
        NXObjectBase* first = g_GlobalScope;
        if (!first) return;
        // A slot found here is unset, or FindInScopes would have returned it.
        target = SlotOf(first, id);
        if (!target) {
            // Kept under the variable's name, where reads along the chain look.
            VariableNode* n = VariableNode_NewByName(Code_Variable_Name(nullptr, kScopeGlobalChain, id));
            // A new node starts as the number 0.0; it is made unset so that the code below sees a
            // first write and gives it kNewGlobalFlags.
            n->value = RValue_MakeKind(VALUE_UNSET);
            first->vars->Insert(n);
            target = &n->value;
        }
        hit.scope = first;
    }
    if (IsAccessor(target) && g_pfnAccessorSet(hit.scope, value, target)) return;
    uint32_t flags = target->Kind() == VALUE_UNSET ? kNewGlobalFlags : target->flags;
    RValue_WriteIndexed(*target, *value, arrayIndex);
    target->flags = flags;
}

// Removes only the first hit, so a variable of the same name in a later scope becomes visible
// again. Deleting a name that no scope has counts as success.
bool Variable_Scope_Delete(int id, int32_t)
{
    ScopeHit hit = FindInScopes(id);
    if (!hit.value) return true;
    if (!(hit.value->flags & VALUE_FLAG_CONFIGURABLE)) return false;
    if (hit.node) {
        // The node leaves the list for good, whereas a slot has a fixed place and can only be
        // marked unset.
        hit.scope->vars->Remove(hit.node);
    } else {
        RValue_Release(*hit.value);
        *hit.value = RValue_MakeKind(VALUE_UNSET);
    }
    return true;
}

void Variable_Global_Save(ValueWriter& out)
{
    int count = g_GlobalObject ? g_GlobalObject->slotCount : 0;
    out.WriteS32(count);
    for (int i = 0; i < count; ++i) RValue_Serialise(g_GlobalObject->slots[i], out);
    out.WriteS32(g_GlobalVarFlagCount);
    // Each one-byte flag is written as an s32, so 10000 flags take 40000 bytes.
    for (int i = 0; i < g_GlobalVarFlagCount; ++i) out.WriteS32(g_GlobalVarFlags[i]);
}

// Releases the values that were read but not handed over, such as those before a damaged entry.
SavedGlobals::~SavedGlobals()
{
    for (RValue& v : values) RValue_Release(v);
}

// A slot count that differs from this game's is the format message of
// Variable_Global_Load; the flag array takes whatever count was saved.
GlobalsRead Variable_Global_Read(ValueReader& in, SavedGlobals& out)
{
    const int count = g_GlobalObject ? g_GlobalObject->slotCount : 0;
    int32_t saved = in.ReadS32();
    // Checked before the comparison, so that a failed read is not taken for a different count.
    if (!in.ok()) return GlobalsRead::kDamaged;
    if (saved != count) return GlobalsRead::kCountMismatch;
    // The vector never reallocates (reserved), so arrays owned by the
    // temporaries keep valid owners until they move to the slots.
    if (!in.fits(uint64_t(count), 4)) return GlobalsRead::kDamaged;
    out.values.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Added before it is filled, so that a value that fails halfway is already owned by out.
        out.values.push_back(RValue_MakeUndefined());
        if (!RValue_Deserialise(out.values.back(), in)) return GlobalsRead::kDamaged;
    }
    int32_t flagCount = in.ReadS32();
    if (!in.ok()) return GlobalsRead::kDamaged;
    // The flag array takes the saved length, whatever this game's is.
    if (flagCount < 0 || !in.fits(uint64_t(flagCount), 4)) return GlobalsRead::kDamaged;
    // The length was checked against the remaining data first, so a damaged count can't cause a
    // huge allocation: 10000 flags need 40000 bytes still to come.
    out.flags.resize(size_t(flagCount));
    // Stored as 0 or 1, whatever the number: a saved 5 becomes 1.
    for (uint8_t& f : out.flags) f = in.ReadS32() != 0 ? 1 : 0;
    return in.ok() ? GlobalsRead::kOk : GlobalsRead::kDamaged;
}

// Expects a SavedGlobals that Variable_Global_Read filled with kOk. It empties the values into the
// slots, so it can be applied only once.
void Variable_Global_Apply(SavedGlobals& saved)
{
    const int count = g_GlobalObject ? g_GlobalObject->slotCount : 0;
    for (int i = 0; i < count && size_t(i) < saved.values.size(); ++i) {
        RValue_Release(g_GlobalObject->slots[i]);
        RValue_Move(g_GlobalObject->slots[i], saved.values[size_t(i)]);
    }
    // A save without flags leaves this game without them too, and Variable_IsGlobalVar then gives
    // 0 for every id.
    if (saved.flags.empty()) {
        MEM_FREE(g_GlobalVarFlags);
        g_GlobalVarFlags = nullptr;
        g_GlobalVarFlagCount = 0;
        return;
    }
    MemoryManager_SetLengthT(g_GlobalVarFlags, saved.flags.size(), __FILE__, __LINE__);
    std::memcpy(g_GlobalVarFlags, saved.flags.data(), saved.flags.size());
    g_GlobalVarFlagCount = int(saved.flags.size());
}

bool Variable_Global_Load(ValueReader& in)
{
    // Holds everything until the read has succeeded; if it fails, its destructor drops the partial
    // data and the globals are as before.
    SavedGlobals saved;
    if (Variable_Global_Read(in, saved) != GlobalsRead::kOk) {
        Runtime_Error("Save game format has changed");
        return false;
    }
    Variable_Global_Apply(saved);
    return true;
}
