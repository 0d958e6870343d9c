#include "js/JS_Object.h"

#include "core/Code_Constant.h"
#include "core/Code_Variable.h"
#include "core/Crc32.h"
#include "core/Error.h"
#include "core/Variable.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_Wrappers.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

NXObjectBase* g_JSObjectPrototype = nullptr;
NXObjectBase* g_JSFunctionPrototype = nullptr;
NXObjectBase* g_JSArrayPrototype = nullptr;
NXObjectBase* g_JSStringPrototype = nullptr;
NXObjectBase* g_JSNumberPrototype = nullptr;
NXObjectBase* g_JSBooleanPrototype = nullptr;
NXObjectBase* g_JSDatePrototype = nullptr;
NXObjectBase* g_JSRegExpPrototype = nullptr;
NXObjectBase* g_JSErrorPrototype = nullptr;
NXObjectBase* g_JSEvalErrorPrototype = nullptr;
NXObjectBase* g_JSRangeErrorPrototype = nullptr;
NXObjectBase* g_JSReferenceErrorPrototype = nullptr;
NXObjectBase* g_JSSyntaxErrorPrototype = nullptr;
NXObjectBase* g_JSTypeErrorPrototype = nullptr;
NXObjectBase* g_JSURIErrorPrototype = nullptr;
NXObjectBase* g_JSBuiltinObject = nullptr;

// ---------------------------------------------------------------------------
// Names

JS_Name JS_MakeName(const char* text)
{
    return JS_Name{text, CRC32_String(text)};
}

namespace {

// The shared key strings of the internal names, made on first use and held
// for the whole run (a node's key takes a reference of its own).
constexpr int kSharedNameCount = 16;
CountedString* s_sharedKeys[kSharedNameCount] = {};

JS_Name SharedName(const char* text, int32_t index) { return JS_Name{text, CRC32_String(text), index}; }

// The shared key of a name, or null (a name made at run time, or no memory).
CountedString* SharedKey(const JS_Name& name)
{
    if (name.shared < 0 || name.shared >= kSharedNameCount) return nullptr;
    CountedString*& key = s_sharedKeys[name.shared];
    if (!key) key = CountedString_New(name.text);
    return key;
}

} // namespace

const JS_Name kJSPrototypeName = SharedName("[[Prototype]]", 0);
const JS_Name kJSClassName = SharedName("[[Class]]", 1);
const JS_Name kJSExtensibleName = SharedName("[[Extensible]]", 2);
const JS_Name kJSGetOwnName = SharedName("[[GetOwnProperty]]", 3);
const JS_Name kJSDefineName = SharedName("[[DefineOwnProperty]]", 4);
const JS_Name kJSDeleteName = SharedName("[[Delete]]", 5);
const JS_Name kJSCallScriptName = SharedName("[[Call_Script]]", 6);
const JS_Name kJSCallCppName = SharedName("[[Call_Cpp]]", 7);
const JS_Name kJSCallBuiltinName = SharedName("[[Call_Cpp_Builtin]]", 8);
const JS_Name kJSScopeName = SharedName("[[Scope]]", 9);
const JS_Name kJSHasInstanceName = SharedName("[[HasInstance]]", 10);
const JS_Name kJSConstructName = SharedName("[[Construct]]", 11);
const JS_Name kJSFormalsName = SharedName("[[FormalParameters]]", 12);
const JS_Name kJSCodeName = SharedName("[[Code]]", 13);
const JS_Name kJSPrimitiveName = SharedName("[[PrimitiveValue]]", 14);
const JS_Name kJSPrimitiveUTF16Name = SharedName("[[PrimitiveValue_UTF16]]", 15);

namespace {

// A property name looked up by text: its length and list hash worked out
// once (CRC32_String's value).
struct TextKey {
    const char* text;
    size_t length;
    uint32_t hash;
};
inline TextKey KeyOf(const char* text)
{
    const size_t length = std::strlen(text);
    return TextKey{text, length, CRC32_Update(0xFFFFFFFFu, text, length)};
}

// What strcmp(key's text, name) == 0 answers, without the call: the key's
// text up to its first NUL is the name. Names are short; the bytes are
// compared in line.
inline bool SameText(const CountedString* key, const TextKey& name)
{
    if (key->length < name.length || key->text[name.length] != '\0') return false;
    for (size_t i = 0; i < name.length; ++i)
        if (key->text[i] != name.text[i]) return false;
    return true;
}

inline VariableNode* FindInList(const CVariableList* vars, const TextKey& name)
{
    if (!vars) return nullptr;
    for (VariableNode* n = vars->ChainOf(name.hash); n; n = n->bucketNext) {
        if (n->hash == name.hash && n->key.kind == VALUE_STRING && n->key.pStr && n->key.pStr->text &&
            SameText(n->key.pStr, name))
            return n;
    }
    return nullptr;
}

// The slot of a property name, or -1: instance-variable names other than the
// two reserved slots.
inline int NameSlot(NXObjectBase* object, const char* name)
{
    if (object->slotCount <= 2) return -1;  // no slot an instance-variable name can have
    int slot = Code_Variable_FindSlot(object, name);
    return slot >= 2 && slot < object->slotCount ? slot : -1;
}

// Stops a walk along a chain that loops back on itself (Brent's method): the
// walk ends as at the chain's end a few steps after it first meets an
// object again, without a list of what it passed.
struct ChainGuard {
    NXObjectBase* tortoise;
    uint32_t power = 1, steps = 0;
    explicit ChainGuard(NXObjectBase* start) : tortoise(start) {}
    bool Loops(NXObjectBase* next)
    {
        if (next == tortoise) return true;
        if (++steps == power) {
            tortoise = next;
            power *= 2;
            steps = 0;
        }
        return false;
    }
};

double NumberOf(const RValue& v, bool& present)
{
    present = true;
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v.val;
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return double(v.v64);
    default:
        present = false;
        return 0;
    }
}

} // namespace

namespace {

inline VariableNode* FindOwnNamed(NXObjectBase* object, const JS_Name& name)
{
    if (!object || !object->vars) return nullptr;
    // A node made for an internal name holds its shared key: known by the
    // pointer. Any other node of that text (made from a string of the game)
    // is found by the text.
    const CountedString* shared = name.shared >= 0 ? s_sharedKeys[name.shared] : nullptr;
    for (VariableNode* n = object->vars->ChainOf(name.hash); n; n = n->bucketNext) {
        if (n->hash != name.hash || n->key.kind != VALUE_STRING || !n->key.pStr) continue;
        if (n->key.pStr == shared) return n;
        if (n->key.pStr->text && std::strcmp(n->key.pStr->text, name.text) == 0) return n;
    }
    return nullptr;
}

} // namespace

VariableNode* JS_FindOwnNode(NXObjectBase* object, const JS_Name& name)
{
    return FindOwnNamed(object, name);
}

VariableNode* JS_FindOwnNode(NXObjectBase* object, const char* name)
{
    return object && name ? FindInList(object->vars, KeyOf(name)) : nullptr;
}

NXObjectBase* JS_PrototypeOf(NXObjectBase* object)
{
    VariableNode* n = JS_FindOwnNode(object, kJSPrototypeName);
    return n && n->value.Kind() == VALUE_OBJECT ? n->value.pObj : nullptr;
}

const char* JS_ClassOf(NXObjectBase* object)
{
    VariableNode* n = JS_FindOwnNode(object, kJSClassName);
    return n ? RValue_GetString(n->value) : nullptr;
}

bool JS_HasClass(NXObjectBase* object, const char* className)
{
    const char* c = JS_ClassOf(object);
    return std::strcmp(c ? c : "Object", className) == 0;
}

namespace {

// A new node of the name in the object's list (the caller knows it has none).
// The name's hash is known: a node is taken from the pool and given the key
// (the shared one of an internal name) and that hash, instead of hashing the
// text again.
VariableNode* NewOwnNode(NXObjectBase* object, const JS_Name& name)
{
    VariableNode* n = VariableNode_NewById(0);
    if (CountedString* shared = SharedKey(name)) {
        RValue key = RValue_MakeKind(VALUE_STRING);
        key.pStr = shared;
        RValue_CopyInto(n->key, key);
    } else {
        RValue_InitString(n->key, name.text);
    }
    n->hash = name.hash;
    object->vars->Insert(n);
    return n;
}

VariableNode* OwnNodeForWrite(NXObjectBase* object, const JS_Name& name)
{
    VariableNode* n = JS_FindOwnNode(object, name);
    return n ? n : NewOwnNode(object, name);
}

} // namespace

void JS_AddNewOwnValue(NXObjectBase* object, const JS_Name& name, const RValue& value, uint32_t flags)
{
    VariableNode* n = NewOwnNode(object, name);
    RValue_CopyInto(n->value, value);
    n->value.flags = flags;
}

const RValue& JS_SharedClassText(JSSharedClass which)
{
    static const char* const kTexts[kJSSharedClassCount] = {"Object", "String", "Number", "Boolean", "Function"};
    // Made on first use and held for the whole run, as the internal names' keys.
    static RValue texts[kJSSharedClassCount] = {};
    RValue& v = texts[which];
    if (v.Kind() != VALUE_STRING) {
        v = RValue_MakeUndefined();
        RValue_SetString(v, kTexts[which]);
    }
    return v;
}

void JS_SetOwnValue(NXObjectBase* object, const JS_Name& name, const RValue& value, uint32_t flags)
{
    VariableNode* n = OwnNodeForWrite(object, name);
    RValue_Copy(n->value, value);
    n->value.flags = flags;
}

void JS_SetOwnObject(NXObjectBase* object, const JS_Name& name, NXObjectBase* value, uint32_t flags)
{
    VariableNode* n = OwnNodeForWrite(object, name);
    RValue_Release(n->value);
    if (value) {
        n->value = JS_MakeObjectValue(value, flags);
    } else {
        n->value = RValue_MakeKind(VALUE_NULL);
        n->value.flags = flags;
    }
}

void JS_SetOwnRoutine(NXObjectBase* object, const JS_Name& name, const void* routine)
{
    VariableNode* n = OwnNodeForWrite(object, name);
    RValue_Release(n->value);
    n->value = RValue_MakePtr(const_cast<void*>(routine));
}

// ---------------------------------------------------------------------------
// Routine registry

namespace {

std::unordered_map<const void*, uint32_t>& Registry()
{
    static std::unordered_map<const void*, uint32_t> r;
    return r;
}

// The object model's own routines are known without a look-up.
uint32_t KnownUses(const void* p)
{
    if (p == reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty)) return kJSRoutineGetOwn;
    if (p == reinterpret_cast<const void*>(&JS_DefineOwnProperty)) return kJSRoutineDefine;
    if (p == reinterpret_cast<const void*>(&JS_Delete)) return kJSRoutineDelete;
    if (p == reinterpret_cast<const void*>(&JS_HasInstance)) return kJSRoutineHasInstance;
    if (p == reinterpret_cast<const void*>(&JS_ConstructPlainObject)) return kJSRoutineConstruct;
    if (p == reinterpret_cast<const void*>(&JS_String_GetOwnProperty)) return kJSRoutineGetOwn;
    if (p == reinterpret_cast<const void*>(&JS_Array_GetOwnProperty)) return kJSRoutineGetOwn;
    if (p == reinterpret_cast<const void*>(&JS_Arguments_GetOwnProperty)) return kJSRoutineGetOwn;
    if (p == reinterpret_cast<const void*>(&JS_Array_DefineOwnProperty)) return kJSRoutineDefine;
    if (p == reinterpret_cast<const void*>(&JS_Array_Construct)) return kJSRoutineConstruct;
    return 0;
}

// The uses last found for a few routines, by their address: a call through
// a function value asks for its handler each time. The registry only ever
// gains uses, so what a hit holds stays true.
struct RoutineHit {
    const void* routine = nullptr;
    uint32_t uses = 0;
};
constexpr size_t kRoutineHits = 64;
RoutineHit s_routineHits[kRoutineHits];

RoutineHit& HitOf(const void* routine)
{
    return s_routineHits[(reinterpret_cast<uintptr_t>(routine) >> 4) % kRoutineHits];
}

void RememberUses(const void* routine, uint32_t uses)
{
    RoutineHit& h = HitOf(routine);
    h.routine = routine;
    h.uses = uses;
}

} // namespace

void JS_RegisterRoutine(const void* routine, uint32_t uses)
{
    if (!routine) return;
    const uint32_t all = Registry()[routine] |= uses;
    if (HitOf(routine).routine == routine) RememberUses(routine, all);
}

bool JS_IsRoutine(const void* routine, uint32_t use)
{
    if (!routine) return false;
    if (const RoutineHit& h = HitOf(routine); h.routine == routine && (h.uses & use)) return true;
    if (KnownUses(routine) & use) return true;
    auto& r = Registry();
    auto it = r.find(routine);
    if (it != r.end() && (it->second & use)) {
        RememberUses(routine, it->second);
        return true;
    }
    // Handlers of the function table and the builtin variables' halves
    // count without registering; a hit is remembered.
    if (use == kJSRoutineCall) {
        for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
            if (reinterpret_cast<const void*>(g_BuiltinFunctions[i].handler) == routine) {
                r[routine] |= kJSRoutineCall;
                return true;
            }
        }
    } else if (use == kJSRoutineVariable) {
        for (int i = 0; i < g_BuiltinVariableCount; ++i) {
            if (reinterpret_cast<const void*>(g_BuiltinVariables[i].getter) == routine ||
                reinterpret_cast<const void*>(g_BuiltinVariables[i].setter) == routine) {
                r[routine] |= kJSRoutineVariable;
                return true;
            }
        }
    }
    return false;
}

const void* JS_OwnRoutine(NXObjectBase* object, const char* name, uint32_t use)
{
    VariableNode* n = JS_FindOwnNode(object, name);
    if (!n || n->value.Kind() != VALUE_PTR || !JS_IsRoutine(n->value.ptr, use)) return nullptr;
    return n->value.ptr;
}

const void* JS_OwnRoutine(NXObjectBase* object, const JS_Name& name, uint32_t use)
{
    VariableNode* n = FindOwnNamed(object, name);
    if (!n || n->value.Kind() != VALUE_PTR || !JS_IsRoutine(n->value.ptr, use)) return nullptr;
    return n->value.ptr;
}

namespace {

const void* OwnRoutine(NXObjectBase* object, const JS_Name& name, uint32_t use, bool& present)
{
    VariableNode* n = JS_FindOwnNode(object, name);
    present = false;
    if (!n || n->value.Kind() != VALUE_PTR) return nullptr;
    if (!n->value.ptr) {
        present = true;  // a null routine: present, calls nothing
        return nullptr;
    }
    if (!JS_IsRoutine(n->value.ptr, use)) return nullptr;
    present = true;
    return n->value.ptr;
}

// The routine entry found along the chain (the first object that has a
// registered or null one); null with found false when none has it.
const void* ChainRoutine(NXObjectBase* object, const JS_Name& name, uint32_t use, bool& found)
{
    ChainGuard guard(object);
    for (NXObjectBase* o = object; o;) {
        bool present;
        const void* r = OwnRoutine(o, name, use, present);
        if (present) {
            found = true;
            return r;
        }
        NXObjectBase* next = JS_PrototypeOf(o);
        if (next && guard.Loops(next)) break;
        o = next;
    }
    found = false;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Property operations

void JS_OrdinaryGetOwnProperty(NXObjectBase* object, RValue* out, const char* name)
{
    if (!object) {
        *out = RValue_MakeKind(VALUE_UNSET);
        return;
    }
    if (VariableNode* n = JS_FindOwnNode(object, name)) {
        *out = n->value;
        return;
    }
    int slot = name ? NameSlot(object, name) : -1;
    if (slot >= 0) *out = object->slots[slot];
    else *out = RValue_MakeKind(VALUE_UNSET);
}

void JS_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name)
{
    // Ordinary objects carry the ordinary routine themselves: the common case.
    VariableNode* own = JS_FindOwnNode(object, kJSGetOwnName);
    if (own && own->value.Kind() == VALUE_PTR &&
        own->value.ptr == reinterpret_cast<void*>(&JS_OrdinaryGetOwnProperty)) {
        JS_OrdinaryGetOwnProperty(object, out, name);
        return;
    }
    bool found;
    const void* r = ChainRoutine(object, kJSGetOwnName, kJSRoutineGetOwn, found);
    if (!found) {
        *out = RValue_MakeKind(VALUE_UNSET);
        return;
    }
    if (r) reinterpret_cast<JS_GetOwnPropertyRoutine>(const_cast<void*>(r))(object, out, name);
}

namespace {

// Objects that carry the ordinary [[GetOwnProperty]] themselves: the common case.
inline bool OrdinaryGetOwn(NXObjectBase* object)
{
    VariableNode* own = FindOwnNamed(object, kJSGetOwnName);
    return own && own->value.Kind() == VALUE_PTR &&
           own->value.ptr == reinterpret_cast<void*>(&JS_OrdinaryGetOwnProperty);
}

inline bool OrdinaryDefine(NXObjectBase* object)
{
    VariableNode* own = FindOwnNamed(object, kJSDefineName);
    return own && own->value.Kind() == VALUE_PTR && own->value.ptr == reinterpret_cast<void*>(&JS_DefineOwnProperty);
}

// An own "[[Extensible]]" that holds true (the object's own answer; an object
// without one asks along its chain).
inline bool OwnExtensible(NXObjectBase* object)
{
    VariableNode* e = JS_FindOwnNode(object, kJSExtensibleName);
    if (!e) return false;
    switch (e->value.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return e->value.val != 0.0;
    default:
        return false;
    }
}

// The ordinary [[GetOwnProperty]] with the name's hash worked out once by
// the caller (a walk along the chain asks every object for the same name).
inline void OrdinaryOwnHashed(NXObjectBase* object, RValue* out, const char* name, const TextKey& key)
{
    if (VariableNode* n = FindInList(object->vars, key)) {
        *out = n->value;
        return;
    }
    int slot = NameSlot(object, name);
    if (slot >= 0) *out = object->slots[slot];
    else *out = RValue_MakeKind(VALUE_UNSET);
}

} // namespace

void JS_GetProperty(NXObjectBase* object, RValue* out, const char* name)
{
    *out = RValue_MakeKind(VALUE_UNSET);
    ChainGuard guard(object);
    const TextKey key = name ? KeyOf(name) : TextKey{nullptr, 0, 0};
    for (NXObjectBase* o = object; o;) {
        if (name && OrdinaryGetOwn(o)) OrdinaryOwnHashed(o, out, name, key);
        else JS_GetOwnProperty(o, out, name);
        if (!JS_IsUnset(*out)) return;
        NXObjectBase* next = JS_PrototypeOf(o);
        if (next && guard.Loops(next)) break;
        o = next;
    }
    *out = RValue_MakeKind(VALUE_UNSET);
}

namespace {
// JS_Get's and JS_Put's remembered walks (below).
const RValue* NamedGetValue(NXObjectBase* object, const char* name);
RValue* NamedPutValue(NXObjectBase* object, const char* name, bool& fastCase);
int ReadFoundValue(NXObjectBase* object, const RValue& found, RValue* out);
void StoreProperty(NXObjectBase* object, const char* name, const RValue& d);

// A put on object that finds the property neither on it nor anywhere on its
// chain, or inherited as a writable data property, comes to a new own data
// property with every attribute when the object is ordinary (its own
// [[GetOwnProperty]] and [[DefineOwnProperty]] the ordinary ones) and its own
// "[[Extensible]]" holds true: what JS_CanPut and JS_Put's steps find there,
// with the chain asked once.
bool OrdinaryExtensible(NXObjectBase* object)
{
    if (!OrdinaryGetOwn(object) || !OrdinaryDefine(object)) return false;
    VariableNode* e = JS_FindOwnNode(object, kJSExtensibleName);
    return e && (e->value.Kind() == VALUE_REAL || e->value.Kind() == VALUE_BOOL) && e->value.val > 0.5;
}
bool InheritedAllowsAdd(const RValue& inherited)
{
    return JS_IsAbsent(inherited) || (!JS_IsAccessorPair(inherited) && (inherited.flags & kJSWritable));
}
bool AddsOwnData(NXObjectBase* object, const char* name)
{
    if (!OrdinaryExtensible(object)) return false;
    RValue own;
    JS_OrdinaryGetOwnProperty(object, &own, name);
    if (!JS_IsAbsent(own)) return false;
    RValue inherited;
    JS_GetProperty(object, &inherited, name);
    return InheritedAllowsAdd(inherited);
}
// The same with the member's node and slot from its key; above (may be
// null) remembers the look along the chain from the object's prototype.
// ordinaryOwn (may be null): the object's own value of the member, known
// with its routines the ordinary ones.
bool AddsOwnMember(NXObjectBase* object, const JS_MemberKey& key, JS_MemberCache* above, RValue* const* ordinaryOwn);
// StoreProperty of a new own data property with every attribute on an
// object AddsOwnMember accepted, through the member's slot and hash.
void AddOwnMember(NXObjectBase* object, const JS_MemberKey& key, const RValue& value);
void AddOwnData(NXObjectBase* object, const char* name, const RValue& value)
{
    RValue d = value;
    d.flags = kJSAttributeMask;
    StoreProperty(object, name, d);
}
}  // namespace

int JS_Get(NXObjectBase* object, RValue* out, const char* name)
{
    // A walk along ordinary objects as one before it went: the value where
    // that one found it (the same steps as below, without a look-up by name).
    if (object && name)
        if (const RValue* v = NamedGetValue(object, name)) return ReadFoundValue(object, *v, out);
    JS_GetProperty(object, out, name);
    if (JS_IsAccessorPair(*out)) {
        RValue pair = *out;
        *out = RValue_MakeUndefined();
        return JS_CallGetter(object, out, pair);
    }
    JS_Hold(*out);
    return g_JSExceptionPending ? 2 : 0;
}

bool JS_CanPut(NXObjectBase* object, const char* name)
{
    if (!object) return false;
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (JS_IsAbsent(own)) {
        if (JS_PrototypeOf(object)) {
            RValue inherited;
            JS_GetProperty(object, &inherited, name);
            if (!JS_IsAbsent(inherited) && !JS_IsAccessorPair(inherited))
                return (inherited.flags & kJSWritable) != 0;
        }
        return object->IsExtensible();
    }
    if (JS_IsAccessorPair(own)) return !JS_IsAbsent(own.pObj->slots[1]);
    return (own.flags & kJSWritable) != 0;
}

int JS_Put(NXObjectBase* object, const RValue& value, const char* name, bool throwFlag)
{
    // The common case, an own writable data property in the list of an
    // ordinary extensible object, is stored at once: what the steps below
    // would do there (the value replaced, the flags kept), without looking
    // the name up five times. An undefined value is stored like any other
    // (the descriptor steps would take it for an accessor and report an
    // error that ends the game).
    // The own property is the list's node of the name, else the slot of an
    // instance-variable name (what [[GetOwnProperty]] reads and the
    // definition stores into), found where the last put of the name on the
    // object found it while the object's list is as it was then.
    const bool dataValue = JS_IsDataDescriptor(value) || value.Kind() == VALUE_UNDEFINED;
    if (object && name && dataValue) {
        bool fastCase = false;
        RValue* own = NamedPutValue(object, name, fastCase);
        if (fastCase && JS_StoreOwnData(own, value)) return 0;
        // A property the object does not have yet (the usual put of a
        // constructor or a literal on its new object).
        if (AddsOwnData(object, name)) {
            AddOwnData(object, name, value);
            return g_JSExceptionPending ? 2 : 0;
        }
    }
    if (!JS_CanPut(object, name)) {
        if (throwFlag) {
            JS_ThrowTypeError("NoMessage");
            return 2;
        }
        return 0;
    }
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    int result;
    if (JS_IsAbsent(own) || JS_IsAccessorPair(own)) {
        RValue inherited;
        JS_GetProperty(object, &inherited, name);
        if (JS_IsAccessorPair(inherited)) return JS_CallSetter(object, value, inherited);
        RValue d = value;
        d.flags = kJSAttributeMask;
        result = JS_CallDefineOwnProperty(object, name, &d, throwFlag);
    } else {
        RValue d = value;
        d.flags = own.flags & kJSAttributeMask;
        const char* cls = JS_ClassOf(object);
        if (cls && std::strcmp(cls, "Array") == 0) result = JS_Array_PutByName(object, name, &d);
        else if (cls && std::strcmp(cls, "Arguments") == 0) result = JS_Arguments_Put(object, name, &d, throwFlag);
        else result = JS_CallDefineOwnProperty(object, name, &d, throwFlag);
    }
    if (g_JSExceptionPending) return 2;
    if (result == 2) {
        JS_ThrowTypeError("NoMessage");
        return 2;
    }
    return 0;
}

namespace {

// StepHolds for every object of a walk: one recorded without a
// [[GetOwnProperty]] of its own holds while its list is as recorded (it
// gained no routine) and its prototype is still the one recorded, with the
// ordinary routine of its own (the next object of the walk, checked at its
// step, or the holder's parent).
bool WalkStepHolds(const JS_MemberCache& c, int i, bool unchanged)
{
    using namespace JS_CacheDetail;
    if (c.getOwn[i]) return StepHolds(c, i, unchanged);
    if (!unchanged && c.objects[i]->vars->Stamp() != c.stamps[i]) return false;
    const RValue& next = c.proto[i]->value;
    if (next.Kind() != VALUE_OBJECT || !next.pObj) return false;
    if (i + 1 < c.count) return next.pObj == c.objects[i + 1] && c.getOwn[i + 1];
    return next.pObj == c.parent && (unchanged || c.parent->vars->Stamp() == c.parentStamp) &&
           IsOrdinaryGetOwnNode(c.parentGetOwn);
}

// The recorded walk from its object first (the caller has checked the
// objects before it, and that the walk reaches that one): the holder's own
// value while every step goes as recorded, else null. An absent walk has no
// holder: it answers the unset value while it goes as recorded.
const RValue kAbsentValue = RValue_MakeKind(VALUE_UNSET);
RValue* RecordedWalkFrom(const JS_MemberCache& c, int first)
{
    using namespace JS_CacheDetail;
    const bool unchanged = c.epoch == g_VariableListEpoch;
    const int last = c.count - 1;
    for (int i = first; i < last; ++i) {
        if (!WalkStepHolds(c, i, unchanged)) return nullptr;
        if (const RValue* v = RecordedOwnValue(c.objects[i], c.node[i], c.slot); v && v->Kind() != VALUE_UNSET)
            return nullptr;
        const RValue& next = c.proto[i]->value;
        if (next.Kind() != VALUE_OBJECT || next.pObj != c.objects[i + 1]) return nullptr;
    }
    if (!WalkStepHolds(c, last, unchanged)) return nullptr;
    RValue* v = RecordedOwnValue(c.objects[last], c.node[last], c.slot);
    if (!c.absent) return v && v->Kind() != VALUE_UNSET ? v : nullptr;
    if (v && v->Kind() != VALUE_UNSET) return nullptr;
    if (c.proto[last]) {
        const RValue& next = c.proto[last]->value;
        if (next.Kind() == VALUE_OBJECT && next.pObj) return nullptr;
    }
    return const_cast<RValue*>(&kAbsentValue);
}

}  // namespace

RValue* JS_CachedChainValue(NXObjectBase* object, const JS_MemberCache& c)
{
    if (c.objects[0] != object || c.count <= 0 || c.absent) return nullptr;
    return RecordedWalkFrom(c, 0);
}

JS_MemberKey JS_MakeMemberKey(const char* name, int32_t namelessSlot)
{
    JS_MemberKey key;
    if (!name) {
        key.slot = namelessSlot;
        return key;
    }
    key.name = JS_MakeName(name);
    const int slot = Code_Variable_FindInstance(name);
    key.slot = slot >= 2 ? slot : -1;
    key.named = name[0] && !(name[0] >= '0' && name[0] <= '9');
    return key;
}

namespace {

// The own property [[GetOwnProperty]] of an ordinary object finds for the
// member: the list's node of the name, else the name's slot; null for none.
inline RValue* OwnMemberValue(NXObjectBase* object, const JS_MemberKey& key)
{
    if (VariableNode* n = FindOwnNamed(object, key.name)) return &n->value;
    if (key.slot >= 0 && key.slot < object->slotCount && object->slots) return &object->slots[key.slot];
    return nullptr;
}

// What a read of object gives for a property value found on its chain: an
// accessor's getter called with the reader as this, else the value, held.
int ReadFoundValue(NXObjectBase* object, const RValue& found, RValue* out)
{
    if (JS_IsAccessorPair(found)) {
        const RValue pair = found;
        *out = RValue_MakeUndefined();
        return JS_CallGetter(object, out, pair);
    }
    *out = found;
    JS_Hold(*out);
    return g_JSExceptionPending ? 2 : 0;
}

int GetNamelessMember(NXObjectBase* object, int32_t slot, RValue* out)
{
    ChainGuard guard(object);
    for (NXObjectBase* o = object; o;) {
        if (slot >= 0 && slot < o->slotCount && o->slots && !JS_IsUnset(o->slots[slot]))
            return ReadFoundValue(object, o->slots[slot], out);
        NXObjectBase* next = JS_PrototypeOf(o);
        if (next && guard.Loops(next)) break;
        o = next;
    }
    return 0;
}

// A member without a name is written only where the object has its slot:
// an accessor there calls its setter, a value is replaced when writable
// (keeping its flags), an unset slot of an extensible object takes the
// value as a new property (flags 7); anything else drops the value.
int PutNamelessMember(NXObjectBase* object, int32_t slot, const RValue& value)
{
    if (slot < 0 || slot >= object->slotCount || !object->slots) return 0;
    RValue& own = object->slots[slot];
    if (JS_IsAccessorPair(own)) {
        const RValue pair = own;
        return JS_CallSetter(object, value, pair);
    }
    uint32_t flags;
    if (JS_IsUnset(own)) {
        if (!object->IsExtensible()) return 0;
        flags = kJSAttributeMask;
    } else {
        if (!(own.flags & kJSWritable)) return 0;
        flags = own.flags & kJSAttributeMask;
    }
    RValue_Copy(own, value);
    own.flags = flags;
    return 0;
}

// JS_Get's walk while every object on the chain is ordinary, each asked for
// its own property through the key (a method call reads its method from the
// prototype: no name hashed, no slot looked up by text). An object of
// another kind hands the read to JS_Get, which asks the objects before it
// again and gets the same answers.
// An object without a [[GetOwnProperty]] of its own whose chain gives it the
// ordinary one (a script function's prototype record): JS_GetOwnProperty
// asks it as an ordinary object.
bool InheritsOrdinaryGetOwn(NXObjectBase* o)
{
    if (JS_FindOwnNode(o, kJSGetOwnName)) return false;
    bool found;
    const void* r = ChainRoutine(o, kJSGetOwnName, kJSRoutineGetOwn, found);
    return found && r == reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty);
}

[[gnu::noinline]] int GetMemberAlongChain(NXObjectBase* object, const JS_MemberKey& key, RValue* out)
{
    ChainGuard guard(object);
    for (NXObjectBase* o = object; o;) {
        if (!OrdinaryGetOwn(o) && !InheritsOrdinaryGetOwn(o)) return JS_Get(object, out, key.name.text);
        if (o == g_GlobalObject && !g_ObjectMode) return JS_Get(object, out, key.name.text);
        if (const RValue* own = OwnMemberValue(o, key); own && !JS_IsUnset(*own))
            return ReadFoundValue(object, *own, out);
        NXObjectBase* next = JS_PrototypeOf(o);
        if (next && guard.Loops(next)) break;
        o = next;
    }
    *out = RValue_MakeKind(VALUE_UNSET);
    return g_JSExceptionPending ? 2 : 0;
}

using JS_CacheDetail::IsOrdinaryDefineNode;
using JS_CacheDetail::IsOrdinaryGetOwnNode;
using JS_CacheDetail::RecordedOwnValue;

// The walk of GetMemberAlongChain (and JS_GetMemberProperty) over at most
// kDepth objects, every one ordinary, recorded into c; the holder's own
// value, or null when the walk leaves what a cache can hold (an object of
// another kind, the global object, a longer chain, no holder). Looks only.
// With absent set, a walk that ends without a holder is recorded too (c.absent),
// answered by the unset value.
[[gnu::noinline]] RValue* RecordWalk(NXObjectBase* object, const JS_MemberKey& key, JS_MemberCache& c,
                                     bool absent = false)
{
    c.count = 0;
    c.absent = false;
    c.named = key.named;
    NXObjectBase* o = object;
    for (int i = 0; i < JS_MemberCache::kDepth && o; ++i) {
        if (o == g_GlobalObject) return nullptr;
        VariableNode* getOwn = FindOwnNamed(o, kJSGetOwnName);
        VariableNode* proto = nullptr;
        NXObjectBase* next = nullptr;
        const auto findNext = [&] {
            proto = FindOwnNamed(o, kJSPrototypeName);
            next = proto && proto->value.Kind() == VALUE_OBJECT ? proto->value.pObj : nullptr;
        };
        VariableNode* parentGetOwn = nullptr;
        if (!getOwn) {
            // The ordinary routine from the prototype's own node (what
            // JS_GetOwnProperty finds along the chain for it).
            findNext();
            if (!next || next == g_GlobalObject) return nullptr;
            parentGetOwn = FindOwnNamed(next, kJSGetOwnName);
            if (!parentGetOwn || !IsOrdinaryGetOwnNode(parentGetOwn)) return nullptr;
        } else if (!JS_CacheDetail::AsksAsOrdinary(getOwn, key.named)) {
            return nullptr;
        }
        VariableNode* node = FindOwnNamed(o, key.name);
        c.objects[i] = o;
        c.stamps[i] = o->vars->Stamp();
        c.getOwn[i] = getOwn;
        c.node[i] = node;
        RValue* v = RecordedOwnValue(o, node, key.slot);
        const bool holds = v && !JS_IsUnset(*v);
        if (!holds && getOwn) findNext();
        c.proto[i] = proto;
        if (holds || (absent && !next)) {
            if (!holds) v = const_cast<RValue*>(&kAbsentValue);
            if (holds && !getOwn) {
                c.parent = next;
                c.parentStamp = next->vars->Stamp();
                c.parentGetOwn = parentGetOwn;
                next->vars->Watch();
            }
            c.slot = key.slot;
            c.absent = !holds;
            for (int k = 0; k <= i; ++k) c.objects[k]->vars->Watch();
            c.epoch = g_VariableListEpoch;
            c.count = i + 1;
            return v;
        }
        if (!next) return nullptr;
        o = next;
    }
    return nullptr;
}

// The recorded walk answered for another object than the one it was
// recorded from, when that object is ordinary, has no own value of the
// member and links to the same second object (the objects a constructor
// makes share their prototype): the holder's value further up, else null.
[[gnu::noinline]] RValue* SiblingHolderValue(NXObjectBase* object, const JS_MemberKey& key, const JS_MemberCache& c)
{
    if (c.count < 2 || c.absent || object == g_GlobalObject || !object->vars) return nullptr;
    VariableNode* getOwn = FindOwnNamed(object, kJSGetOwnName);
    if (!getOwn || !JS_CacheDetail::AsksAsOrdinary(getOwn, c.named)) return nullptr;
    if (const RValue* v = RecordedOwnValue(object, FindOwnNamed(object, key.name), key.slot); v && !JS_IsUnset(*v))
        return nullptr;
    VariableNode* proto = FindOwnNamed(object, kJSPrototypeName);
    if (!proto || proto->value.Kind() != VALUE_OBJECT || proto->value.pObj != c.objects[1]) return nullptr;
    return RecordedWalkFrom(c, 1);
}

// The holder's own value of the member's walk from object: from the cache
// when it still holds, else recorded again; null when no cache can answer.
[[gnu::always_inline]] inline RValue* HolderValue(NXObjectBase* object, const JS_MemberKey& key, JS_MemberCache& c)
{
    if (c.slot == key.slot) {
        if (RValue* v = JS_CachedHolderValue(object, c)) return v;
        // (A holder recorded without a routine of its own is answered by the whole check.)
        if (c.count == 1 && !c.getOwn[0])
            if (RValue* v = JS_CachedChainValue(object, c)) return v;
        if (c.count > 1 && c.objects[0] != object)
            if (RValue* v = SiblingHolderValue(object, key, c)) return v;
    }
    return RecordWalk(object, key, c);
}

}  // namespace

namespace {

// The walks JS_Get and JS_Put made last, for a few pairs of an object and a
// name pointer: the name's text then (a caller may pass the same buffer
// with another text), the name tables' generation (a name's slot), and per
// object passed (the one asked first, the holder last) its list's stamp
// with the nodes that decided the step, as JS_MemberCache records them.
// The stamps stand for the lists' nodes: while an object's stamp is as
// recorded, every node named is still its own and it gained or lost no node
// of the name. What can change in place (the routines, the prototype links,
// the member's own value and attributes) is read again at each use. A walk
// is recorded only over ordinary objects other than the global object;
// anything else goes the whole way each time.
struct NamedWalk {
    static constexpr int kDepth = JS_MemberCache::kDepth;
    static constexpr size_t kTextSize = 24;
    NXObjectBase* object = nullptr;  // null: nothing recorded
    const char* name = nullptr;
    NXObjectBase* global = nullptr;
    uint32_t generation = 0;
    int32_t count = 0;
    int32_t slot = -1;
    char text[kTextSize] = {};
    NXObjectBase* objects[kDepth] = {};
    uint64_t stamps[kDepth] = {};
    VariableNode* getOwn[kDepth] = {};
    VariableNode* proto[kDepth] = {};
    VariableNode* node[kDepth] = {};
    VariableNode* define = nullptr;      // puts: the object's [[DefineOwnProperty]] node
    VariableNode* extensible = nullptr;  // puts: its [[Extensible]] node
};
constexpr size_t kNamedGets = 128, kNamedPuts = 64;
NamedWalk s_namedGets[kNamedGets];
NamedWalk s_namedPuts[kNamedPuts];

template <size_t N>
[[gnu::always_inline]] inline NamedWalk& NamedWalkOf(NamedWalk (&table)[N], const NXObjectBase* object, const char* name)
{
    static_assert((N & (N - 1)) == 0);
    const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(object)) ^ (uint64_t(reinterpret_cast<uintptr_t>(name)) << 7)) *
                       0x9E3779B97F4A7C15ull;
    return table[h >> 32 & (N - 1)];
}

// Whether the text at name is the recorded one (which ends within the record).
[[gnu::always_inline]] inline bool SameRecordedText(const char* recorded, const char* name)
{
    for (size_t i = 0;; ++i) {
        if (recorded[i] != name[i]) return false;
        if (!name[i]) return true;
    }
}

[[gnu::always_inline]] inline bool SameAsked(const NamedWalk& w, const NXObjectBase* object, const char* name)
{
    return w.object == object && w.name == name && w.generation == Code_Variable_NameGeneration() &&
           w.global == g_GlobalObject && SameRecordedText(w.text, name);
}

// Forgets w and starts a record of the name on object; false when the name
// is too long to record or object is the global object.
bool StartRecord(NamedWalk& w, NXObjectBase* object, const char* name, JS_MemberKey& key)
{
    w.object = nullptr;
    if (object == g_GlobalObject) return false;
    const size_t length = std::strlen(name);
    if (length >= NamedWalk::kTextSize) return false;
    std::memcpy(w.text, name, length + 1);
    key.name = JS_Name{name, CRC32_Update(0xFFFFFFFFu, name, length)};
    const int slot = Code_Variable_FindInstance(name);
    key.slot = slot >= 2 ? slot : -1;
    w.slot = key.slot;
    w.name = name;
    w.global = g_GlobalObject;
    w.generation = Code_Variable_NameGeneration();
    return true;
}

// JS_GetProperty's walk as recorded, while it goes as recorded: the
// holder's own value, else null.
[[gnu::always_inline]] inline const RValue* RecordedHolder(const NamedWalk& w)
{
    const int last = w.count - 1;
    for (int i = 0;; ++i) {
        NXObjectBase* o = w.objects[i];
        if (o->vars->Stamp() != w.stamps[i] || !IsOrdinaryGetOwnNode(w.getOwn[i])) return nullptr;
        const RValue* v = RecordedOwnValue(o, w.node[i], w.slot);
        const bool has = v && v->Kind() != VALUE_UNSET;
        if (i == last) return has ? v : nullptr;
        if (has) return nullptr;
        const RValue& next = w.proto[i]->value;
        if (next.Kind() != VALUE_OBJECT || next.pObj != w.objects[i + 1]) return nullptr;
    }
}

// JS_GetProperty's walk from object over at most kDepth ordinary objects
// other than the global object, recorded into w: the holder's own value, or
// null (nothing recorded) when the walk leaves what a record can hold.
// Looks only.
[[gnu::noinline]] const RValue* RecordNamedGet(NamedWalk& w, NXObjectBase* object, const char* name)
{
    JS_MemberKey key;
    if (!StartRecord(w, object, name, key)) return nullptr;
    NXObjectBase* o = object;
    for (int i = 0; i < NamedWalk::kDepth && o; ++i) {
        if (o == g_GlobalObject) return nullptr;
        VariableNode* getOwn = FindOwnNamed(o, kJSGetOwnName);
        if (!getOwn || !IsOrdinaryGetOwnNode(getOwn)) return nullptr;
        VariableNode* node = FindOwnNamed(o, key.name);
        w.objects[i] = o;
        w.stamps[i] = o->vars->Stamp();
        w.getOwn[i] = getOwn;
        w.node[i] = node;
        if (const RValue* v = RecordedOwnValue(o, node, key.slot); v && !JS_IsUnset(*v)) {
            w.count = i + 1;
            w.object = object;
            return v;
        }
        VariableNode* proto = FindOwnNamed(o, kJSPrototypeName);
        if (!proto || proto->value.Kind() != VALUE_OBJECT || !proto->value.pObj) return nullptr;
        w.proto[i] = proto;
        o = proto->value.pObj;
    }
    return nullptr;
}

const RValue* NamedGetValue(NXObjectBase* object, const char* name)
{
    NamedWalk& w = NamedWalkOf(s_namedGets, object, name);
    if (SameAsked(w, object, name))
        if (const RValue* v = RecordedHolder(w)) return v;
    return RecordNamedGet(w, object, name);
}

// An own "[[Extensible]]" node that holds true (OwnExtensible's answer).
[[gnu::always_inline]] inline bool ExtensibleNode(const VariableNode* e)
{
    const uint32_t k = e->value.Kind();
    return (k == VALUE_REAL || k == VALUE_BOOL) && e->value.val != 0.0;
}

// JS_Put's fast case on object recorded into w: its [[GetOwnProperty]],
// [[DefineOwnProperty]] and [[Extensible]] nodes and its own node of the
// name. Null (nothing recorded) for the global object or a name too long.
[[gnu::noinline]] RValue* RecordNamedPut(NamedWalk& w, NXObjectBase* object, const char* name, bool& fastCase)
{
    JS_MemberKey key;
    if (!StartRecord(w, object, name, key)) {
        // What JS_Put's fast case asks of an object it cannot record.
        fastCase = OrdinaryGetOwn(object) && OrdinaryDefine(object) && OwnExtensible(object);
        if (!fastCase) return nullptr;
        if (VariableNode* n = FindInList(object->vars, KeyOf(name))) return &n->value;
        const int slot = NameSlot(object, name);
        return slot >= 0 ? &object->slots[slot] : nullptr;
    }
    VariableNode* getOwn = FindOwnNamed(object, kJSGetOwnName);
    VariableNode* define = FindOwnNamed(object, kJSDefineName);
    VariableNode* extensible = FindOwnNamed(object, kJSExtensibleName);
    fastCase = getOwn && IsOrdinaryGetOwnNode(getOwn) && IsOrdinaryDefineNode(define) && extensible &&
               ExtensibleNode(extensible);
    if (!fastCase) return nullptr;
    VariableNode* node = FindOwnNamed(object, key.name);
    w.count = 1;
    w.objects[0] = object;
    w.stamps[0] = object->vars->Stamp();
    w.getOwn[0] = getOwn;
    w.node[0] = node;
    w.define = define;
    w.extensible = extensible;
    w.object = object;
    return RecordedOwnValue(object, node, key.slot);
}

// The own property JS_Put's fast case replaces, with fastCase set when the
// object is one that case serves (its [[GetOwnProperty]] and
// [[DefineOwnProperty]] the ordinary ones, its own [[Extensible]] true).
RValue* NamedPutValue(NXObjectBase* object, const char* name, bool& fastCase)
{
    NamedWalk& w = NamedWalkOf(s_namedPuts, object, name);
    if (SameAsked(w, object, name) && object->vars->Stamp() == w.stamps[0] && IsOrdinaryGetOwnNode(w.getOwn[0]) &&
        IsOrdinaryDefineNode(w.define) && ExtensibleNode(w.extensible)) {
        fastCase = true;
        return RecordedOwnValue(object, w.node[0], w.slot);
    }
    return RecordNamedPut(w, object, name, fastCase);
}

}  // namespace

RValue* JS_OrdinaryOwnMember(NXObjectBase* object, const JS_MemberKey& key)
{
    if (!key.name.text || object == g_GlobalObject) return nullptr;
    VariableNode* getOwn = FindOwnNamed(object, kJSGetOwnName);
    if (!getOwn || !JS_CacheDetail::AsksAsOrdinary(getOwn, key.named)) return nullptr;
    RValue* own = OwnMemberValue(object, key);
    return own && !JS_IsUnset(*own) ? own : nullptr;
}

bool JS_StoreOrdinaryOwnMember(NXObjectBase* object, const JS_MemberKey& key, const RValue& value)
{
    if (!key.name.text || object == g_GlobalObject) return false;
    // The own value first: a write that adds the member (none yet) is told
    // at the cost of one look-up.
    RValue* own = OwnMemberValue(object, key);
    if (!own || JS_IsUnset(*own)) return false;
    VariableNode* getOwn = FindOwnNamed(object, kJSGetOwnName);
    if (!getOwn || !IsOrdinaryGetOwnNode(getOwn) || !IsOrdinaryDefineNode(FindOwnNamed(object, kJSDefineName)))
        return false;
    return JS_StoreOwnData(own, value);
}

int JS_GetMember(NXObjectBase* object, const JS_MemberKey& key, RValue* out, JS_MemberCache* cache)
{
    if (!key.name.text) return GetNamelessMember(object, key.slot, out);
    // The walk below, the same steps, with the look-ups remembered.
    if (cache)
        if (const RValue* v = HolderValue(object, key, *cache)) {
            if (JS_IsAccessorPair(*v)) return ReadFoundValue(object, *v, out);
            *out = *v;
            JS_Hold(*out);
            return g_JSExceptionPending ? 2 : 0;
        }
    // What JS_Get would find first on an ordinary object: its own data property.
    if (OrdinaryGetOwn(object)) {
        const RValue* own = OwnMemberValue(object, key);
        if (own && !JS_IsUnset(*own) && !JS_IsAccessorPair(*own)) {
            *out = *own;
            JS_Hold(*out);
            return g_JSExceptionPending ? 2 : 0;
        }
    }
    return GetMemberAlongChain(object, key, out);
}

namespace {

// The own property JS_PutMember's fast case replaces: of an object whose
// [[GetOwnProperty]] and [[DefineOwnProperty]] are the ordinary ones; from
// the cache when it still holds (recorded for the object alone), else
// recorded again. Null when the object is not such an object.
RValue* OwnForPut(NXObjectBase* object, const JS_MemberKey& key, JS_MemberCache& c)
{
    if (c.slot == key.slot && JS_CachedPutHolds(object, c)) return RecordedOwnValue(object, c.node[0], c.slot);
    c.count = 0;
    c.named = false;
    if (object == g_GlobalObject) return nullptr;
    VariableNode* getOwn = FindOwnNamed(object, kJSGetOwnName);
    VariableNode* define = FindOwnNamed(object, kJSDefineName);
    if (!getOwn || !IsOrdinaryGetOwnNode(getOwn) || !IsOrdinaryDefineNode(define)) return nullptr;
    VariableNode* node = FindOwnNamed(object, key.name);
    c.slot = key.slot;
    c.objects[0] = object;
    c.stamps[0] = object->vars->Stamp();
    c.getOwn[0] = getOwn;
    c.define = define;
    c.node[0] = node;
    // The object's list is not watched: a write's object is often a new one
    // (a constructor's, a literal's) whose changes, and whose end, would
    // move g_VariableListEpoch for every cache. An epoch no count takes has
    // this cache check the object's stamp at each use instead.
    c.epoch = 0;
    c.count = 1;
    return RecordedOwnValue(object, node, key.slot);
}

}  // namespace

int JS_PutMember(NXObjectBase* object, const JS_MemberKey& key, const RValue& value, JS_MemberCache* cache,
                 JS_MemberCache* above)
{
    if (!key.name.text) return PutNamelessMember(object, key.slot, value);
    // JS_Put's own fast case, with the name's node and slot from the key.
    // (Whether the object is extensible does not matter for a property it
    // already has: [[CanPut]] and the ordinary definition look only at the
    // property then.)
    const bool dataValue = JS_IsDataDescriptor(value) || value.Kind() == VALUE_UNDEFINED;
    if (!dataValue) return JS_Put(object, value, key.name.text, false);
    // ordinary: the object's routines are the ordinary ones (the cache
    // recorded it as such, or asked), own its own value of the member.
    bool ordinary = false;
    RValue* own = nullptr;
    if (cache) {
        own = OwnForPut(object, key, *cache);
        ordinary = cache->count == 1 && cache->objects[0] == object;
    } else if (OrdinaryGetOwn(object) && OrdinaryDefine(object)) {
        own = OwnMemberValue(object, key);
        ordinary = true;
    }
    if (ordinary && JS_StoreOwnData(own, value)) return 0;
    if (AddsOwnMember(object, key, above, ordinary ? &own : nullptr)) {
        AddOwnMember(object, key, value);
        return g_JSExceptionPending ? 2 : 0;
    }
    return JS_Put(object, value, key.name.text, false);
}

namespace {

bool AddsOwnMember(NXObjectBase* object, const JS_MemberKey& key, JS_MemberCache* above, RValue* const* ordinaryOwn)
{
    if (object == g_GlobalObject) return false;
    const RValue* own;
    if (ordinaryOwn) {
        // The routines known ordinary and the own value found: what
        // OrdinaryExtensible and OwnMemberValue would find.
        const VariableNode* e = FindOwnNamed(object, kJSExtensibleName);
        if (!e || (e->value.Kind() != VALUE_REAL && e->value.Kind() != VALUE_BOOL) || !(e->value.val > 0.5))
            return false;
        own = *ordinaryOwn;
    } else {
        if (!OrdinaryExtensible(object)) return false;
        own = OwnMemberValue(object, key);
    }
    if (own && !JS_IsAbsent(*own)) return false;
    RValue inherited;
    if (!above || (own && !JS_IsUnset(*own))) {
        JS_GetMemberProperty(object, key, &inherited, nullptr);
        return InheritedAllowsAdd(inherited);
    }
    // What JS_GetMemberProperty finds past the object (which has no value of
    // its own): the walk from its prototype, remembered with its end when
    // no object there has the member.
    NXObjectBase* proto = JS_PrototypeOf(object);
    if (!proto) return true;
    JS_MemberCache& c = *above;
    const RValue* found = nullptr;
    if (c.count > 0 && c.objects[0] == proto && c.slot == key.slot) found = RecordedWalkFrom(c, 0);
    if (!found) found = RecordWalk(proto, key, c, true);
    if (!found) {
        JS_GetMemberProperty(proto, key, &inherited, nullptr);
        return InheritedAllowsAdd(inherited);
    }
    return InheritedAllowsAdd(*found);
}

void AddOwnMember(NXObjectBase* object, const JS_MemberKey& key, const RValue& value)
{
    if (key.slot >= 0 && key.slot < object->slotCount && object->slots) {
        RValue_Copy(object->slots[key.slot], value);
        object->slots[key.slot].flags = kJSAttributeMask;
        return;
    }
    VariableNode* n = FindOwnNamed(object, key.name);
    if (!n) n = NewOwnNode(object, key.name);
    RValue_Copy(n->value, value);
    n->value.flags = kJSAttributeMask;
}

}  // namespace

void JS_GetMemberProperty(NXObjectBase* object, const JS_MemberKey& key, RValue* out, JS_MemberCache* cache)
{
    if (!key.name.text) {
        *out = RValue_MakeKind(VALUE_UNSET);
        return;
    }
    if (cache)
        if (const RValue* v = HolderValue(object, key, *cache)) {
            *out = *v;
            return;
        }
    // JS_GetProperty's walk through the key while the objects are ordinary;
    // an object of another kind has JS_GetProperty ask them all again.
    ChainGuard guard(object);
    for (NXObjectBase* o = object; o;) {
        if (!OrdinaryGetOwn(o) && !InheritsOrdinaryGetOwn(o)) return JS_GetProperty(object, out, key.name.text);
        if (const RValue* own = OwnMemberValue(o, key); own && !JS_IsUnset(*own)) {
            *out = *own;
            return;
        }
        NXObjectBase* next = JS_PrototypeOf(o);
        if (next && guard.Loops(next)) break;
        o = next;
    }
    *out = RValue_MakeKind(VALUE_UNSET);
}

int JS_CallDefineOwnProperty(NXObjectBase* object, const char* name, const RValue* descriptor, bool throwFlag)
{
    bool found;
    const void* r = ChainRoutine(object, kJSDefineName, kJSRoutineDefine, found);
    if (!r) return JS_DefineOwnProperty(object, name, descriptor, throwFlag);
    return reinterpret_cast<JS_DefineOwnPropertyRoutine>(const_cast<void*>(r))(object, name, descriptor, throwFlag);
}

namespace {

void StoreProperty(NXObjectBase* object, const char* name, const RValue& d)
{
    uint32_t flags = d.flags & kJSAttributeMask;
    int slot = NameSlot(object, name);
    if (slot >= 0) {
        RValue_Copy(object->slots[slot], d);
        object->slots[slot].flags = flags;
        return;
    }
    VariableNode* n = JS_FindOwnNode(object, name);
    if (!object->IsExtensible()) return;
    if (!n) {
        n = VariableNode_NewByName(name);
        object->vars->Insert(n);
    }
    RValue_Copy(n->value, d);
    n->value.flags = flags;
}

} // namespace

int JS_DefineOwnProperty(NXObjectBase* object, const char* name, const RValue* descriptor, bool throwFlag)
{
    if (!object || !name) return throwFlag ? 2 : 0;
    const RValue& d = *descriptor;
    RValue current;
    JS_GetOwnProperty(object, &current, name);
    RValue ext;
    JS_GetProperty(object, &ext, kJSExtensibleName.text);
    bool present;
    double e = NumberOf(ext, present);
    bool extensible = present && e > 0.5;
    int refuse = throwFlag ? 2 : 0;
    if (JS_IsAbsent(current)) {
        if (!extensible) return refuse;
        StoreProperty(object, name, d);
        return 1;
    }
    if (JS_IsUnset(d)) return 1;
    uint32_t cf = current.flags & kJSAttributeMask, df = d.flags & kJSAttributeMask;
    if (JS_SameValue(current, d) && cf == df) return 1;
    bool configurable = (cf & kJSConfigurable) != 0;
    if (!configurable) {
        if (df & kJSConfigurable) return refuse;
        if ((df & kJSEnumerable) && !(cf & kJSEnumerable)) return refuse;
    }
    bool dData = JS_IsDataDescriptor(d), cData = JS_IsDataDescriptor(current);
    if (dData != cData) {
        Runtime_Error("one of these is an accessor i guess??");
        if (!configurable) return refuse;
    } else if (!dData) {
        if (JS_IsAccessorDescriptor(d) && JS_IsAccessorDescriptor(current))
            Runtime_Error("these are both accessors i guess??");
    } else if (!configurable && !(cf & kJSWritable)) {
        if ((df & kJSWritable) || !JS_SameValue(current, d)) return refuse;
    }
    // A String object's answered properties have no entry to store into:
    // what passed the checks above leaves them as they are.
    if (!configurable && JS_StringObjectOwnsVirtual(object, name)) return 1;
    StoreProperty(object, name, d);
    return 1;
}

namespace {

bool IsIndexName(const char* name, uint32_t& index)
{
    if (!name || !*name) return false;
    uint64_t v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (v < (1ull << 40)) v = v * 10 + uint64_t(*p - '0');
    }
    index = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
    return true;
}

} // namespace

void JS_Delete(NXObjectBase* object, RValue* out, const char* name, bool strict)
{
    RValue_Release(*out);
    *out = RValue_MakeBool(true);
    if (!object) return;
    uint32_t index;
    const char* cls = JS_ClassOf(object);
    if (IsIndexName(name, index) && cls && (std::strcmp(cls, "Array") == 0 || std::strcmp(cls, "Arguments") == 0)) {
        out->val = JS_ArrayDeleteElement(object, index) ? 1.0 : 0.0;
        return;
    }
    VariableNode* n = JS_FindOwnNode(object, name);
    RValue* v = n ? &n->value : nullptr;
    int slot = -1;
    if (!v && name) {
        slot = NameSlot(object, name);
        if (slot >= 0) v = &object->slots[slot];
    }
    // A String object's "length" and index characters are answered from its
    // primitive and are not configurable.
    const bool virtualName = (!v || JS_IsUnset(*v)) && JS_StringObjectOwnsVirtual(object, name);
    if (!virtualName && (!v || JS_IsUnset(*v))) return;
    if (virtualName || !(v->flags & kJSConfigurable)) {
        out->val = 0.0;
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    if (n) {
        JS_RemoveNamedProperty(object, n);
    } else {
        RValue_Release(*v);
        *v = RValue_MakeKind(VALUE_UNSET);
    }
}

void JS_CallDelete(NXObjectBase* object, RValue* out, const char* name, bool strict)
{
    bool found;
    const void* r = ChainRoutine(object, kJSDeleteName, kJSRoutineDelete, found);
    if (!r) {
        JS_Delete(object, out, name, strict);
        return;
    }
    reinterpret_cast<JS_DeleteRoutine>(const_cast<void*>(r))(object, out, name, strict);
}

// ---------------------------------------------------------------------------
// Objects

NXObjectBase* JS_NewBareObject()
{
    return NXObjectBase_Alloc(Code_Variable_InstanceCount(), VALUE_UNSET);
}

NXObjectBase* JS_NewObjectRaw()
{
    return JS_NewObjectOf(g_JSObjectPrototype, kJSSharedClassObject,
                          reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
}

namespace {

// The internal properties every ordinary object begins with, in the order
// they are added, and the values a new object gets.
constexpr int kOrdinaryInternalCount = 6;
const JS_Name* const kOrdinaryInternalNames[kOrdinaryInternalCount] = {
    &kJSPrototypeName, &kJSClassName, &kJSExtensibleName, &kJSGetOwnName, &kJSDeleteName, &kJSDefineName};
[[gnu::always_inline]] inline void OrdinaryInternalValues(RValue (&values)[kOrdinaryInternalCount], NXObjectBase* prototype, JSSharedClass cls,
                            const void* getOwn)
{
    values[0] = prototype ? JS_MakeObjectValue(prototype) : RValue_MakeKind(VALUE_NULL);
    values[1] = JS_SharedClassText(cls);
    values[2] = RValue_MakeReal(1);
    values[3] = RValue_MakePtr(const_cast<void*>(getOwn));
    values[4] = RValue_MakePtr(reinterpret_cast<void*>(&JS_Delete));
    values[5] = RValue_MakePtr(reinterpret_cast<void*>(&JS_DefineOwnProperty));
}

// An object taken back from the free list with the internal nodes it was
// made with (the oldest of its list, newest first, so in the reverse of the
// order they are added): each is given the value a new one would get. False
// when the nodes are not those (the maker then starts from an empty list).
[[gnu::always_inline]] inline bool RefillOrdinaryNodes(NXObjectBase* o, const RValue (&values)[kOrdinaryInternalCount])
{
    VariableNode* nodes[kOrdinaryInternalCount];
    VariableNode* n = o->vars->First();
#pragma GCC unroll 6
    for (int i = kOrdinaryInternalCount - 1; i >= 0; --i, n = n->allNext) {
        const JS_Name& name = *kOrdinaryInternalNames[i];
        if (!n || n->hash != name.hash || n->key.kind != VALUE_STRING || n->key.pStr != SharedKey(name)) return false;
        nodes[i] = n;
    }
    if (n) return false;
#pragma GCC unroll 6
    for (int i = 0; i < kOrdinaryInternalCount; ++i) {
        RValue_Release(nodes[i]->value);
        RValue_CopyInto(nodes[i]->value, values[i]);
        nodes[i]->value.flags = 0;
    }
    return true;
}

}  // namespace

NXObjectBase* JS_NewObjectOf(NXObjectBase* prototype, JSSharedClass cls, const void* getOwn)
{
    RValue values[kOrdinaryInternalCount];
    OrdinaryInternalValues(values, prototype, cls, getOwn);
    bool kept = false;
    NXObjectBase* o =
        NXObjectBase_AllocKeeping(Code_Variable_InstanceCount(), VALUE_UNSET, kOrdinaryInternalCount, kept);
    if (kept) {
        if (RefillOrdinaryNodes(o, values)) return o;
        o->vars->Clear();
    }
    // A new object holds none of these names: each is added without a look-up.
#pragma GCC unroll 6
    for (int i = 0; i < kOrdinaryInternalCount; ++i) JS_AddNewOwnValue(o, *kOrdinaryInternalNames[i], values[i], 0);
    return o;
}

void JS_NewObject(RValue& out)
{
    NXObjectBase* o = JS_NewObjectRaw();
    RValue_Release(out);
    out = JS_MakeObjectValue(o);
}

NXObjectBase* JS_NewPrototypeRecord(NXObjectBase* function)
{
    NXObjectBase* p = JS_NewBareObject();
    JS_SetOwnObject(p, JS_MakeName("constructor"), function, kJSConfigurable | kJSWritable);
    JS_SetOwnObject(p, kJSPrototypeName, g_JSObjectPrototype, 0);
    return p;
}

NXObjectBase* JS_NewAccessorPair()
{
    NXObjectBase* pair = NXObjectBase_Alloc(2, VALUE_UNSET);
    pair->objectKind = kObjectAccessor;
    return pair;
}


NXObjectBase* JS_MakeAccessorPair(BuiltinGetter getter, BuiltinSetter setter)
{
    NXObjectBase* pair = JS_NewAccessorPair();
    if (getter) {
        pair->slots[0].pObj = JS_MakeBuiltinFunction(reinterpret_cast<const void*>(getter), 0);
        pair->slots[0].flags = 0;
        pair->slots[0].kind = VALUE_ACCESSOR;
    }
    if (setter) {
        pair->slots[1].pObj = JS_MakeBuiltinFunction(reinterpret_cast<const void*>(setter), 1);
        pair->slots[1].flags = 0;
        pair->slots[1].kind = VALUE_ACCESSOR;
    }
    return pair;
}

// ---------------------------------------------------------------------------
// Descriptors and predicates

bool JS_IsDataDescriptor(const RValue& d)
{
    uint32_t k = d.Kind();
    return k != VALUE_UNDEFINED && k != VALUE_UNSET && !JS_IsAccessorPair(d);
}

bool JS_IsAccessorDescriptor(const RValue& d)
{
    return JS_IsAccessorPair(d);
}

bool JS_IsGenericDescriptor(const RValue& d)
{
    return d.Kind() == VALUE_UNSET;
}

bool JS_IsPrimitive(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        return true;
    default:
        return false;
    }
}

bool JS_SameValue(const RValue& a, const RValue& b)
{
    uint32_t k = a.Kind();
    if (k != b.Kind() || k > VALUE_NULL) return false;
    switch (k) {
    case VALUE_REAL:
        return a.val == b.val;
    case VALUE_INT32:
        return a.v32 == b.v32;
    case VALUE_INT64:
        return double(a.v64) == double(b.v64);
    case VALUE_STRING: {
        const char* x = RValue_GetString(a);
        const char* y = RValue_GetString(b);
        return std::strcmp(x ? x : "", y ? y : "") == 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return a.pObj == b.pObj;
    default:
        return false;
    }
}

int JS_ToPropertyDescriptor(RValue* out, const RValue& value)
{
    if (!JS_IsObject(value)) return 1;
    NXObjectBase* o = value.pObj;
    RValue_Release(*out);
    bool data = false;
    uint32_t flags = 0;
    RValue v = RValue_MakeKind(VALUE_UNSET);
    auto get = [&](const char* name, RValue& into) {
        into = RValue_MakeKind(VALUE_UNSET);
        return JS_Get(o, &into, name);
    };
    if (get("value", v) == 2) return 2;
    if (!JS_IsUnset(v)) {
        RValue_Copy(*out, v);
        data = true;
    }
    RValue_Release(v);
    static const struct {
        const char* name;
        uint32_t bit;
    } kBits[] = {{"enumerable", kJSEnumerable}, {"configurable", kJSConfigurable}, {"writable", kJSWritable}};
    for (const auto& b : kBits) {
        if (get(b.name, v) == 2) {
            RValue_Release(*out);
            return 2;
        }
        if (!JS_IsUnset(v)) {
            if (JS_ToBoolean(v)) flags |= b.bit;
            if (b.bit == kJSWritable) data = true;
        }
        RValue_Release(v);
    }
    out->flags = flags;
    for (int half = 0; half < 2; ++half) {
        const char* name = half == 0 ? "get" : "set";
        if (get(name, v) == 2) {
            RValue_Release(*out);
            return 2;
        }
        if (JS_IsUnset(v)) {
            if (half == 1) return 0;
            continue;
        }
        bool callable = JS_IsObject(v) && JS_IsCallable(v);
        if ((!callable && v.Kind() != VALUE_UNDEFINED) || data) {
            RValue_Release(v);
            RValue_Release(*out);
            return 1;
        }
        if (!JS_IsAccessorPair(*out)) {
            RValue_Release(*out);
            *out = JS_MakeObjectValue(JS_NewAccessorPair(), flags);
        }
        // Only a function becomes a half; undefined leaves it unset.
        if (callable) {
            RValue& slot = out->pObj->slots[half];
            slot.pObj = v.pObj;
            slot.flags = 0;
            slot.kind = VALUE_ACCESSOR;
        }
        RValue_Release(v);
    }
    return 0;
}

void JS_FromPropertyDescriptor(RValue& out, const RValue& d)
{
    RValue_Release(out);
    if (JS_IsAbsent(d)) {
        out = RValue_MakeUndefined();
        return;
    }
    NXObjectBase* o = JS_NewObjectRaw();
    auto define = [&](const char* name, const RValue& value) {
        RValue desc = value;
        desc.flags = kJSAttributeMask;
        JS_CallDefineOwnProperty(o, name, &desc, false);
    };
    if (JS_IsAccessorPair(d)) {
        JS_ReadyAccessorPair(d.pObj);
        for (int half = 0; half < 2; ++half) {
            const RValue& s = d.pObj->slots[half];
            define(half == 0 ? "get" : "set",
                   s.Kind() == VALUE_ACCESSOR && s.pObj ? JS_MakeObjectValue(s.pObj) : RValue_MakeUndefined());
        }
    } else {
        define("value", d);
        define("writable", RValue_MakeBool((d.flags & kJSWritable) != 0));
    }
    define("enumerable", RValue_MakeBool((d.flags & kJSEnumerable) != 0));
    define("configurable", RValue_MakeBool((d.flags & kJSConfigurable) != 0));
    out = JS_MakeObjectValue(o);
}

void JS_DefinitionList::Append(const RValue& name, const RValue& descriptor)
{
    auto* n = new JS_DefinitionNode;
    n->next = nullptr;
    RValue_CopyInto(n->name, name);
    RValue_CopyInto(n->descriptor, descriptor);
    n->descriptor.flags = descriptor.flags;
    if (tail) tail->next = n;
    else head = n;
    tail = n;
}

void JS_DefinitionList::Clear()
{
    for (JS_DefinitionNode* n = head; n;) {
        JS_DefinitionNode* next = n->next;
        if (mode == 1 || mode == 3) {
            RValue_Release(n->name);
            RValue_Release(n->descriptor);
        }
        if (mode != 0) delete n;
        n = next;
    }
    head = tail = nullptr;
}

// ---------------------------------------------------------------------------
// Resource object

void JS_CreateResourceObject()
{
    if (!g_GlobalObject) return;
    NXObjectBase* o = JS_NewObjectRaw();
    for (int family = 0; family < kAssetFamilyCount; ++family) {
        int count = g_pfnAssetCount[family]();
        for (int i = 0; i < count; ++i) {
            const char* name = g_pfnAssetName[family](i);
            if (!name || !*name) continue;
            RValue d = RValue_MakeReal(i);
            d.flags = kJSEnumerable;
            StoreProperty(o, name, d);
        }
    }
    RValue d = JS_MakeObjectValue(o, kJSEnumerable);
    StoreProperty(g_GlobalObject, "resource", d);
}

// ---------------------------------------------------------------------------
// Builtins

void F_JS_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = JS_NewObjectRaw();
    for (int i = 0; i < argc; i += 2) {
        const char* name = RValue_GetString(args[i]);
        if (!name) continue;
        RValue value = i + 1 < argc ? args[i + 1] : RValue_MakeUndefined();
        int slot = NameSlot(o, name);
        if (slot >= 0) {
            RValue_Copy(o->slots[slot], value);
            o->slots[slot].flags = kJSAttributeMask;
            continue;
        }
        VariableNode* n = VariableNode_NewByName(name);
        RValue_CopyInto(n->value, value);
        n->value.flags = kJSAttributeMask;
        o->vars->Insert(n);
    }
    RValue_Release(result);
    result = JS_MakeObjectValue(o);
}

void F_JS_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* pair = JS_NewAccessorPair();
    // Setter first, then getter; only a function value becomes a half.
    for (int i = 0; i < 2 && i < argc; ++i) {
        const RValue& a = args[i];
        if (!JS_IsObject(a)) continue;
        RValue& slot = pair->slots[i == 0 ? 1 : 0];
        slot.pObj = a.pObj;
        slot.flags = 0;
        slot.kind = VALUE_ACCESSOR;
    }
    RValue_Release(result);
    result = JS_MakeObjectValue(pair);
}

// The value is let go by its holder as the call returns (the interpreter lets
// go of every argument of a builtin); the handler itself must not, as a
// caller through Builtin_Call hands it byte copies it still owns.
void F_JS_Delete(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Release(result);
}

void JS_Object_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const char* cls = JS_ClassOf(JS_ThisObject(self));
    std::string text = std::string("[object ") + (cls ? cls : "Object") + "]";
    RValue_SetString(result, text.c_str());
}

void JS_Object_ValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_Release(result);
    result = JS_MakeObjectValue(JS_ThisObject(self));
}

namespace {

// The text of argument 0 (undefined without one); false with an exception
// pending or a refusal (TypeError).
bool ArgName(int argc, RValue* args, RValue& name)
{
    name = RValue_MakeUndefined();
    RValue v = argc > 0 ? args[0] : RValue_MakeUndefined();
    int code = JS_ToString(&name, v);
    if (code == 1) JS_ThrowTypeError("NoMessage");
    return code == 0;
}

} // namespace

void JS_Object_HasOwnProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue name;
    if (!ArgName(argc, args, name)) return;
    RValue own;
    JS_GetOwnProperty(JS_ThisObject(self), &own, RValue_GetString(name));
    RValue_Release(name);
    RValue_Release(result);
    result = RValue_MakeBool(!JS_IsUnset(own));
}

void JS_Object_PropertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue name;
    if (!ArgName(argc, args, name)) return;
    RValue own;
    JS_GetOwnProperty(JS_ThisObject(self), &own, RValue_GetString(name));
    RValue_Release(name);
    RValue_Release(result);
    result = RValue_MakeReal(!JS_IsAbsent(own) && (own.flags & kJSEnumerable) ? 1 : 0);
}

void JS_Object_IsPrototypeOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* me = JS_ThisObject(self);
    bool found = false;
    if (argc > 0 && JS_IsObject(args[0])) {
        NXObjectBase* start = args[0].pObj;
        ChainGuard guard(start);
        for (NXObjectBase* p = JS_PrototypeOf(start); p; p = JS_PrototypeOf(p)) {
            if (p == me) {
                found = true;
                break;
            }
            if (guard.Loops(p)) break;
        }
    }
    RValue_Release(result);
    result = RValue_MakeReal(found ? 1 : 0);
}
