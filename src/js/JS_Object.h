// The object model of the object runtime: objects with flagged properties,
// internal properties named in double square brackets, prototype chains,
// accessor pairs and property descriptors, and the property operations every
// other part of the runtime calls ([[GetOwnProperty]], [[Get]], [[CanPut]],
// [[Put]], [[DefineOwnProperty]], [[Delete]]).
//
// An object is an NXObjectBase. A name that is an instance-variable name of
// the game lives in that slot of the slot array, every other name in the
// property list; slots 0 and 1 are reserved (0: a function's prototype
// record, 1: the element store of Array and Arguments objects). Property
// attributes are the low bits of the value's flags word: 1 enumerable,
// 2 configurable, 4 writable.
//
// Result codes of operations that can run script code: 0 done, 1 not
// convertible (the caller raises its own error), 2 a script exception is
// pending (the caller returns 2 at once). [[DefineOwnProperty]] answers 1
// defined, 0 refused, 2 refused with the throw flag (the caller throws).
//
// Values written into out parameters by the look-ups (JS_GetOwnProperty,
// JS_GetProperty) are plain copies without a reference of their own; a
// caller that keeps one across anything that can change the property (a
// call that runs script code) takes a reference (JS_Hold).
#pragma once
#include "core/Code_Function.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/Variable.h"

#include <cstdint>

class CInstance;

constexpr uint32_t kJSEnumerable = VALUE_FLAG_ENUMERABLE;
constexpr uint32_t kJSConfigurable = VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t kJSWritable = VALUE_FLAG_WRITABLE;
constexpr uint32_t kJSAttributeMask = 7;

// The standard objects, null until the set-up has made them.
extern NXObjectBase* g_JSObjectPrototype;
extern NXObjectBase* g_JSFunctionPrototype;
extern NXObjectBase* g_JSArrayPrototype;
extern NXObjectBase* g_JSStringPrototype;
extern NXObjectBase* g_JSNumberPrototype;
extern NXObjectBase* g_JSBooleanPrototype;
extern NXObjectBase* g_JSDatePrototype;
extern NXObjectBase* g_JSRegExpPrototype;
extern NXObjectBase* g_JSErrorPrototype;
extern NXObjectBase* g_JSEvalErrorPrototype;
extern NXObjectBase* g_JSRangeErrorPrototype;
extern NXObjectBase* g_JSReferenceErrorPrototype;
extern NXObjectBase* g_JSSyntaxErrorPrototype;
extern NXObjectBase* g_JSTypeErrorPrototype;
extern NXObjectBase* g_JSURIErrorPrototype;
extern NXObjectBase* g_JSBuiltinObject;  // the "tq" object

// ---------------------------------------------------------------------------
// Routines stored in internal properties (pointer values).

using JS_GetOwnPropertyRoutine = void (*)(NXObjectBase* object, RValue* out, const char* name);
using JS_DefineOwnPropertyRoutine = int (*)(NXObjectBase* object, const char* name, const RValue* descriptor,
                                            bool throwFlag);
using JS_DeleteRoutine = void (*)(NXObjectBase* object, RValue* out, const char* name, bool strict);
// 0 false, 1 true, 2 refused.
using JS_HasInstanceRoutine = int (*)(NXObjectBase* function, const RValue* value);
using JS_ConstructRoutine = void (*)(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc,
                                     RValue* args);

// The routine registry. A routine entry of an object counts (for typeof,
// callability and calls) only when it holds a routine the runner registered
// for that use: a package can store any pointer value under any name, and a
// forged entry must never be jumped to. Builtin handlers of the function
// table count as [[Call_Cpp]], the builtin variables' getters and setters as
// [[Call_Cpp_Builtin]], without registering.
enum JSRoutineUse : uint32_t {
    kJSRoutineCall = 1u << 0,          // [[Call_Cpp]]: a BuiltinHandler
    kJSRoutineVariable = 1u << 1,      // [[Call_Cpp_Builtin]]: a BuiltinGetter or BuiltinSetter
    kJSRoutineGetOwn = 1u << 2,        // [[GetOwnProperty]]
    kJSRoutineDefine = 1u << 3,        // [[DefineOwnProperty]]
    kJSRoutineDelete = 1u << 4,        // [[Delete]]
    kJSRoutineHasInstance = 1u << 5,   // [[HasInstance]]
    kJSRoutineConstruct = 1u << 6,     // [[Construct]]
    kJSRoutineRuntimeOwn = 1u << 16,   // a method of the object runtime (gets the object itself as self)
    kJSRoutineSupport = 1u << 17,      // a support builtin of object-mode code (gets self and other as they are)
};
void JS_RegisterRoutine(const void* routine, uint32_t uses);
// True when routine is registered for use (a registered routine that is a
// builtin handler of the table counts for kJSRoutineCall).
bool JS_IsRoutine(const void* routine, uint32_t use);
// The routine an internal property holds when it is a pointer registered for
// use; null otherwise (absent, another kind, a null or forged pointer).
const void* JS_OwnRoutine(NXObjectBase* object, const char* name, uint32_t use);

// ---------------------------------------------------------------------------
// Internal property names with their list hashes worked out once.

struct JS_Name {
    const char* text;
    uint32_t hash;
    // The runtime's own internal names (the constants below) number their
    // shared key string: the nodes made for them share it, so a look-up
    // knows them by the pointer before comparing any text. -1: a name made
    // at run time.
    int32_t shared = -1;
};
extern const JS_Name kJSPrototypeName;     // "[[Prototype]]"
extern const JS_Name kJSClassName;         // "[[Class]]"
extern const JS_Name kJSExtensibleName;    // "[[Extensible]]"
extern const JS_Name kJSGetOwnName;        // "[[GetOwnProperty]]"
extern const JS_Name kJSDefineName;        // "[[DefineOwnProperty]]"
extern const JS_Name kJSDeleteName;        // "[[Delete]]"
extern const JS_Name kJSCallScriptName;    // "[[Call_Script]]"
extern const JS_Name kJSCallCppName;       // "[[Call_Cpp]]"
extern const JS_Name kJSCallBuiltinName;   // "[[Call_Cpp_Builtin]]"
extern const JS_Name kJSScopeName;         // "[[Scope]]"
extern const JS_Name kJSHasInstanceName;   // "[[HasInstance]]"
extern const JS_Name kJSConstructName;     // "[[Construct]]"
extern const JS_Name kJSFormalsName;       // "[[FormalParameters]]"
extern const JS_Name kJSCodeName;          // "[[Code]]"
extern const JS_Name kJSPrimitiveName;     // "[[PrimitiveValue]]"
extern const JS_Name kJSPrimitiveUTF16Name;  // "[[PrimitiveValue_UTF16]]"
JS_Name JS_MakeName(const char* text);
// JS_OwnRoutine with the name's hash known.
const void* JS_OwnRoutine(NXObjectBase* object, const JS_Name& name, uint32_t use);

// The node of a named property in the object's own list, or null.
VariableNode* JS_FindOwnNode(NXObjectBase* object, const JS_Name& name);
VariableNode* JS_FindOwnNode(NXObjectBase* object, const char* name);
// The object's own "[[Prototype]]" when it is an object, else null.
NXObjectBase* JS_PrototypeOf(NXObjectBase* object);
// The text of the object's own "[[Class]]", or null when it has none (an
// instance): callers that test a class treat that as "Object".
const char* JS_ClassOf(NXObjectBase* object);
bool JS_HasClass(NXObjectBase* object, const char* className);

// Sets an internal (or any) named property in the list without the
// extensibility test of the NXObjectBase setters.
void JS_SetOwnValue(NXObjectBase* object, const JS_Name& name, const RValue& value, uint32_t flags);
void JS_SetOwnObject(NXObjectBase* object, const JS_Name& name, NXObjectBase* value, uint32_t flags);
void JS_SetOwnRoutine(NXObjectBase* object, const JS_Name& name, const void* routine);
// Adds a named property to an object that does not hold the name yet (one
// just made), without looking it up first.
void JS_AddNewOwnValue(NXObjectBase* object, const JS_Name& name, const RValue& value, uint32_t flags);

// The [[Class]] texts of the objects made most often, one shared string each
// (held for the whole run) instead of a new string per object.
enum JSSharedClass : int {
    kJSSharedClassObject,
    kJSSharedClassString,
    kJSSharedClassNumber,
    kJSSharedClassBoolean,
    kJSSharedClassFunction,
    kJSSharedClassCount
};
const RValue& JS_SharedClassText(JSSharedClass which);

// ---------------------------------------------------------------------------
// Property operations.

void JS_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name);
void JS_OrdinaryGetOwnProperty(NXObjectBase* object, RValue* out, const char* name);
void JS_GetProperty(NXObjectBase* object, RValue* out, const char* name);
// As JS_GetProperty, then an accessor pair is replaced by its getter's result
// (undefined without a getter). out must hold nothing to release; it stays
// unset when the property does not exist. The value found holds a reference
// of its own (release it). Returns 2 when the getter left an exception
// pending, else 0.
int JS_Get(NXObjectBase* object, RValue* out, const char* name);
bool JS_CanPut(NXObjectBase* object, const char* name);
// Returns 2 when a setter or a TypeError left an exception pending, else 0.
int JS_Put(NXObjectBase* object, const RValue& value, const char* name, bool throwFlag);
int JS_CallDefineOwnProperty(NXObjectBase* object, const char* name, const RValue* descriptor, bool throwFlag);
int JS_DefineOwnProperty(NXObjectBase* object, const char* name, const RValue* descriptor, bool throwFlag);
void JS_Delete(NXObjectBase* object, RValue* out, const char* name, bool strict);
// Dispatches to the [[Delete]] routine found on the chain (JS_Delete when none).
void JS_CallDelete(NXObjectBase* object, RValue* out, const char* name, bool strict);

// Member access with its key made once (the interpreter keeps one per
// member name of the game). name.text null: the member has no name and is
// the objects' slot `slot` (read along the chain while unset, written only
// where the object has that slot). Otherwise slot is the instance-variable
// slot the name lives in (Code_Variable_FindInstance, -1 for none), which
// objects with that many slots hold it in. Object mode only.
// named: the name is no index name (it starts with a character other than
// a digit), which an Array's own [[GetOwnProperty]] answers as the ordinary
// one does; false when not known.
struct JS_MemberKey {
    JS_Name name{nullptr, 0};
    int32_t slot = -1;
    bool named = false;
};
JS_MemberKey JS_MakeMemberKey(const char* name, int32_t namelessSlot);

// Where a member access found its member last time: the objects its walk
// passed (the one it started from first, the holder last) with the stamps
// their lists had (CVariableList::Stamp) and the nodes that decided each
// step: the object's [[GetOwnProperty]] node, its [[Prototype]] node (not
// the holder's), its list node of the member's name (null: the member's
// slot), and for a put the holder's [[DefineOwnProperty]] node. While an
// object's stamp is as recorded every node named of it is still its own and
// it gained or lost no node of the name, whatever happens to other lists.
// The lists are watched too (CVariableList::Watch): while g_VariableListEpoch
// is as recorded no watched list changed at all, and the stamps need no
// look; once it moved (any watched list changed) the stamps decide. The
// values that can change in place (the routines, the prototype links,
// the member's own values and attributes) are read again at each use: an
// access that finds them as recorded answers without a look-up by name; any
// other access walks and records again. count 0: nothing recorded.
// An object of the walk without a [[GetOwnProperty]] of its own (a
// constructor's prototype record) is recorded with getOwn null when its
// prototype has the ordinary one itself: its [[Prototype]] node is recorded
// (proto), and so is that prototype, as the next object of the walk or, for
// the holder, as parent with its stamp and node. absent: the walk ended
// without a holder (the last object's [[Prototype]] no object; proto null
// when it had no such node): recorded only for a put's look along the chain.
// named: recorded for a key that is no index name (JS_MemberKey::named), so
// that an object with the Array [[GetOwnProperty]] is asked as an ordinary
// one (that routine hands such a name to the ordinary one).
struct JS_MemberCache {
    static constexpr int kDepth = 4;
    uint64_t epoch = 0;
    int32_t count = 0;
    int32_t slot = -1;
    bool absent = false;
    bool named = false;
    NXObjectBase* objects[kDepth] = {};
    uint64_t stamps[kDepth] = {};
    VariableNode* getOwn[kDepth] = {};
    VariableNode* proto[kDepth] = {};
    VariableNode* node[kDepth] = {};
    VariableNode* define = nullptr;
    NXObjectBase* parent = nullptr;
    uint64_t parentStamp = 0;
    VariableNode* parentGetOwn = nullptr;
};

// An accessor pair: an object of the accessor kind with its two halves.
[[gnu::always_inline]] inline bool JS_IsAccessorPair(const RValue& v)
{
    return v.Kind() == VALUE_OBJECT && v.pObj && v.pObj->objectKind == kObjectAccessor && v.pObj->slotCount >= 2;
}

void JS_Array_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name);

namespace JS_CacheDetail {
inline bool IsOrdinaryGetOwnNode(const VariableNode* n)
{
    return n->value.Kind() == VALUE_PTR && n->value.ptr == reinterpret_cast<void*>(&JS_OrdinaryGetOwnProperty);
}
// The same for a member that is no index name (named): the Array routine too.
[[gnu::always_inline]] inline bool AsksAsOrdinary(const VariableNode* n, bool named)
{
    return n->value.Kind() == VALUE_PTR && (n->value.ptr == reinterpret_cast<void*>(&JS_OrdinaryGetOwnProperty) ||
                                            (named && n->value.ptr == reinterpret_cast<void*>(&JS_Array_GetOwnProperty)));
}
inline bool IsOrdinaryDefineNode(const VariableNode* n)
{
    return n && n->value.Kind() == VALUE_PTR && n->value.ptr == reinterpret_cast<void*>(&JS_DefineOwnProperty);
}
// An object's own value of the member with its name's node known: the
// node's value, else the member's slot; null for none.
[[gnu::always_inline]] inline RValue* RecordedOwnValue(NXObjectBase* object, VariableNode* node, int32_t slot)
{
    if (node) return &node->value;
    if (slot >= 0 && slot < object->slotCount && object->slots) return &object->slots[slot];
    return nullptr;
}
// Whether the object i of the walk still has the list (and nodes) recorded
// and the ordinary [[GetOwnProperty]] of its own: its list first (no watched
// list changed, else its stamp as recorded), since only then are its nodes
// its own. An object recorded without a routine of its own is not answered
// here (false): JS_CachedChainValue checks its prototype's.
[[gnu::always_inline]] inline bool StepHolds(const JS_MemberCache& c, int i, bool unchanged)
{
    return c.getOwn[i] && (unchanged || c.objects[i]->vars->Stamp() == c.stamps[i]) &&
           AsksAsOrdinary(c.getOwn[i], c.named);
}
}  // namespace JS_CacheDetail

// The holder's own value when the walk from object goes as the cache
// recorded it (each object ordinary, each one before the holder without a
// value of its own and linked to the next, the holder with one); null else.
// Objects recorded without a routine of their own are answered only here.
// The cache must have been recorded for the member's key. Each object after
// the first is reached through the link of the one before it, checked.
// JS_CachedHolderValue's walk over a chain (count above 1), out of line.
RValue* JS_CachedChainValue(NXObjectBase* object, const JS_MemberCache& c);

// The same for a cache that recorded the object's own property (count 1).
[[gnu::always_inline]] inline RValue* JS_CachedOwnValue(NXObjectBase* object, const JS_MemberCache& c)
{
    using namespace JS_CacheDetail;
    if (!StepHolds(c, 0, c.epoch == g_VariableListEpoch)) return nullptr;
    RValue* v = RecordedOwnValue(object, c.node[0], c.slot);
    return v && v->Kind() != VALUE_UNSET ? v : nullptr;
}

// The same for a cache that recorded a walk of two objects (count 2), the
// member on the object's prototype (as a method is), the steps of
// JS_CachedChainValue written out. The caller has checked objects[0].
[[gnu::always_inline]] inline RValue* JS_CachedProtoValue(NXObjectBase* object, const JS_MemberCache& c)
{
    using namespace JS_CacheDetail;
    const bool unchanged = c.epoch == g_VariableListEpoch;
    if (!StepHolds(c, 0, unchanged)) return nullptr;
    if (const RValue* own = RecordedOwnValue(object, c.node[0], c.slot); own && own->Kind() != VALUE_UNSET) return nullptr;
    const RValue& next = c.proto[0]->value;
    if (next.Kind() != VALUE_OBJECT || next.pObj != c.objects[1] || !StepHolds(c, 1, unchanged)) return nullptr;
    RValue* v = RecordedOwnValue(c.objects[1], c.node[1], c.slot);
    return v && v->Kind() != VALUE_UNSET ? v : nullptr;
}

[[gnu::always_inline]] inline RValue* JS_CachedHolderValue(NXObjectBase* object, const JS_MemberCache& c)
{
    if (c.objects[0] != object) return nullptr;
    // The object's own property, the common case: no link to follow.
    if (c.count != 1) return c.count > 1 ? JS_CachedChainValue(object, c) : nullptr;
    return JS_CachedOwnValue(object, c);
}

// Whether a put cache (recorded by JS_PutMember for the member's key) still
// names object, whose routines are the ordinary ones.
[[gnu::always_inline]] inline bool JS_CachedPutHolds(NXObjectBase* object, const JS_MemberCache& c)
{
    using namespace JS_CacheDetail;
    return c.objects[0] == object && c.count == 1 && StepHolds(c, 0, c.epoch == g_VariableListEpoch) &&
           IsOrdinaryDefineNode(c.define);
}

// JS_PutMember's store into an own property of an object whose routines
// are the ordinary ones: a writable data property (own, null for none)
// takes a value that is data or undefined, keeping its attributes. False
// when the put must go the whole way.
[[gnu::always_inline]] inline bool JS_StoreOwnData(RValue* own, const RValue& value)
{
    // A real over a writable real: the number and kind replaced, the
    // attributes kept (what the steps below do for it).
    if (own && own->Kind() == VALUE_REAL && value.Kind() == VALUE_REAL && (own->flags & kJSWritable)) {
        own->val = value.val;
        own->kind = value.kind;
        own->flags &= kJSAttributeMask;
        return true;
    }
    if (value.Kind() == VALUE_UNSET || JS_IsAccessorPair(value)) return false;
    if (!own || own->Kind() == VALUE_UNSET || JS_IsAccessorPair(*own) || !(own->flags & kJSWritable)) return false;
    const uint32_t flags = own->flags & kJSAttributeMask;
    if (own->Kind() == VALUE_REAL && value.Kind() == VALUE_REAL) {
        own->val = value.val;
        own->kind = value.kind;
    } else {
        RValue_Copy(*own, value);
    }
    own->flags = flags;
    return true;
}

// The own value of the member (not unset) of an object asked as an ordinary
// one (its own [[GetOwnProperty]] the ordinary routine, or the Array's for a
// named key; not the global object): what [[GetOwnProperty]] finds, which a
// read then answers before any look along the chain. Null for anything else.
// (Objects that share a layout but not their lists: a member cache records
// one object, this asks another one at the cost of two look-ups.)
RValue* JS_OrdinaryOwnMember(NXObjectBase* object, const JS_MemberKey& key);
// JS_PutMember's store into an own property of an object whose routines are
// the ordinary ones (JS_StoreOwnData), without a cache; false (nothing
// done) when the put must go the whole way.
bool JS_StoreOrdinaryOwnMember(NXObjectBase* object, const JS_MemberKey& key, const RValue& value);

// [[Get]] and [[Put]] (throw flag off) of the member: the answers of JS_Get
// and JS_Put; an ordinary object's own writable data property is read or
// replaced without another look-up of the name. With a cache, a walk that
// went as the cache recorded is answered from it, and any other is recorded.
int JS_GetMember(NXObjectBase* object, const JS_MemberKey& key, RValue* out, JS_MemberCache* cache = nullptr);
// above: where a put that adds an own property last looked along the
// object's chain (recorded from the object's prototype).
int JS_PutMember(NXObjectBase* object, const JS_MemberKey& key, const RValue& value, JS_MemberCache* cache = nullptr,
                 JS_MemberCache* above = nullptr);
// JS_GetProperty of the member: the property found along the chain, a plain
// copy (an accessor pair as it is, unset when absent), no getter run.
void JS_GetMemberProperty(NXObjectBase* object, const JS_MemberKey& key, RValue* out,
                          JS_MemberCache* cache = nullptr);

// Takes the reference a kept copy needs (strings and arrays), so that a copy
// written by a look-up outlives a change of the property.
inline void JS_Hold(RValue& v) { RValue_AddRef(v); }

// ---------------------------------------------------------------------------
// Objects, accessor pairs, descriptors.

// out (released first) := a new ordinary object: [[Prototype]] Object.prototype,
// [[Class]] "Object", [[Extensible]] 1 and the three ordinary routines.
void JS_NewObject(RValue& out);
NXObjectBase* JS_NewObjectRaw();  // the same object, not wrapped
// The same with another [[Prototype]] (null: none), [[Class]] and
// [[GetOwnProperty]] routine (the wrappers of primitive values).
NXObjectBase* JS_NewObjectOf(NXObjectBase* prototype, JSSharedClass cls, const void* getOwn);
// An object with one unset slot per instance variable and no internal
// properties (the start of function objects and prototype records).
NXObjectBase* JS_NewBareObject();
// The prototype record of a constructor: a bare object with "constructor" =
// function (flags 6) and "[[Prototype]]" = Object.prototype.
NXObjectBase* JS_NewPrototypeRecord(NXObjectBase* function);
// An accessor pair (object kind 2, two slots: getter, setter; a missing half unset).
NXObjectBase* JS_NewAccessorPair();
NXObjectBase* JS_MakeAccessorPair(BuiltinGetter getter, BuiltinSetter setter);

bool JS_IsDataDescriptor(const RValue& d);
bool JS_IsAccessorDescriptor(const RValue& d);
bool JS_IsGenericDescriptor(const RValue& d);
bool JS_IsPrimitive(const RValue& v);
bool JS_SameValue(const RValue& a, const RValue& b);

// 0 done, 1 refused, 2 exception pending (from a getter of the descriptor
// object). out (holding nothing) gets its own references.
int JS_ToPropertyDescriptor(RValue* out, const RValue& value);
void JS_FromPropertyDescriptor(RValue& out, const RValue& descriptor);

// The definition list of Object.defineProperties: pairs of a name and a
// descriptor, both owned by the list, cleared by ownership mode (1 release
// and delete, 2 free without release, 3 release and free, 0 nothing).
struct JS_DefinitionNode {
    JS_DefinitionNode* next;
    RValue name;
    RValue descriptor;
};
struct JS_DefinitionList {
    JS_DefinitionNode* head = nullptr;
    JS_DefinitionNode* tail = nullptr;
    int mode = 1;
    void Append(const RValue& name, const RValue& descriptor);  // copies both
    void Clear();
    ~JS_DefinitionList() { Clear(); }
};

// The "resource" object: every resource of every family by name (its index
// as a real, flags 1), published on the global object as "resource".
void JS_CreateResourceObject();

// ---------------------------------------------------------------------------
// Builtins of the object model (BuiltinHandler signature; the set-up
// registers them).

void F_JS_NewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_NewProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Delete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Object.prototype's methods whose behaviour is the object model's.
void JS_Object_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_ValueOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_HasOwnProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_IsPrototypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_PropertyIsEnumerable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The this object of a native method (handlers get it as self).
inline NXObjectBase* JS_ThisObject(CInstance* self) { return reinterpret_cast<NXObjectBase*>(self); }
inline CInstance* JS_AsInstance(NXObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
inline RValue JS_MakeObjectValue(NXObjectBase* object, uint32_t flags = 0)
{
    RValue v;
    v.pObj = object;
    v.flags = flags;
    v.kind = VALUE_OBJECT;
    return v;
}
inline bool JS_IsObject(const RValue& v) { return v.Kind() == VALUE_OBJECT && v.pObj; }
inline bool JS_IsUnset(const RValue& v) { return v.Kind() == VALUE_UNSET; }
inline bool JS_IsAbsent(const RValue& v) { return v.Kind() == VALUE_UNSET || v.Kind() == VALUE_UNDEFINED; }
