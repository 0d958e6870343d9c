#include "js/JS_Interpreter.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/VM.h"
#include "core/VMException.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"
#include "js/JS_ScriptFunction.h"
#include "js/JS_String_Object.h"
#include "js/JS_Text.h"
#include "js/JS_Wrappers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// out (holding nothing) := the object a member or element access reads
// through: the object itself, or the wrapper of a number, string or bool.
// 1 when the value has none.
int ObjectFor(const RValue& value, RValue* out)
{
    switch (value.Kind()) {
    case VALUE_OBJECT:
        if (!value.pObj) return 1;
        *out = JS_MakeObjectValue(value.pObj);
        return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_STRING:
    case VALUE_BOOL: return F_JS_ToObject(out, value);
    default: return 1;
    }
}

// The text of a key (ToString); false with a TypeError thrown (or an
// exception pending) when it has none.
bool KeyText(const RValue& key, std::string& text)
{
    RValue s = RValue_MakeUndefined();
    const int code = JS_ToString(&s, key);
    if (code == 0 && RValue_GetString(s)) text.assign(RValue_GetString(s), RValue_GetStringLength(s));
    RValue_Release(s);
    if (code == 1) JS_ThrowTypeError("could not convert array-style access key to a string");
    return code == 0;
}

// get(the object a member read reads through): 0 done, 2 an exception is
// pending; 1 when the value has no such object.
template <typename Get>
int ReadThrough(const RValue& value, Get get)
{
    if (JS_IsObject(value)) return get(value.pObj) == 2 ? 2 : 0;
    RValue o = RValue_MakeUndefined();
    if (ObjectFor(value, &o) != 0) {
        RValue_Release(o);
        return 1;
    }
    const int code = get(o.pObj);
    RValue_Release(o);
    return code == 2 ? 2 : 0;
}

// Names a member read on a string primitive must read through the String
// object ToObject would make: the index names it owns and internal names.
bool StringMemberNeedsObject(const char* name)
{
    return !name || !g_JSStringPrototype || (name[0] >= '0' && name[0] <= '9') || name[0] == '[';
}

bool IsLength(const char* name) { return name[0] == 'l' && std::strcmp(name, "length") == 0; }

// The longest text whose length a read counts in place.
constexpr size_t kCountedInPlace = 64;

// A member read on a string primitive without that String object: its
// "length", else what the object inherits, which lookup(found) finds from
// String.prototype along the ordinary chain (so a property a script gave
// String.prototype or Object.prototype is found as before). -1 when the
// object is needed after all: the names above, and an accessor, whose
// getter gets the object as this.
template <typename Lookup>
int StringMember(const RValue& string, const char* name, RValue* out, Lookup lookup)
{
    if (StringMemberNeedsObject(name)) return -1;
    if (IsLength(name)) {
        // A short text is counted where it is (what its units would count);
        // a longer one through the units cache, which a loop over its
        // characters reads anyway.
        const char* text = RValue_GetString(string);
        const size_t bytes = text ? RValue_GetStringLength(string) : 0;
        *out = RValue_MakeReal(bytes <= kCountedInPlace ? C_UTF16String::CountUnits(text, bytes)
                                                        : JS_StringUnits(string).count);
        return 0;
    }
    RValue found = RValue_MakeKind(VALUE_UNSET);
    lookup(found);
    if (JS_IsAccessorPair(found)) return -1;
    *out = found;
    JS_Hold(*out);
    return g_JSExceptionPending ? 2 : 0;
}

int GetMember(const RValue& object, const char* name, RValue* out)
{
    if (object.Kind() == VALUE_STRING) {
        const int code =
            StringMember(object, name, out, [&](RValue& found) { JS_GetProperty(g_JSStringPrototype, &found, name); });
        if (code >= 0) return code;
    }
    return ReadThrough(object, [&](NXObjectBase* o) { return JS_Get(o, out, name); });
}

int PutMember(const RValue& object, const char* name, const RValue& value)
{
    if (!JS_IsObject(object)) return 0;
    return JS_Put(object.pObj, value, name, false) == 2 ? 2 : 0;
}

// The member keys of the game's member ids (id - 100000) that the name
// tables know, made on first use and all forgotten when a name table
// changes. Other ids (builtin variables below 100000, nameless ids past the
// tables) get theirs made at each access.
struct MemberKeys {
    uint32_t generation = 0;
    std::vector<JS_MemberKey> keys;
    std::vector<uint8_t> made;
};
MemberKeys s_memberKeys;

JS_MemberKey MakeKey(int32_t id)
{
    return JS_MakeMemberKey(Code_Variable_MemberName(id), id - kVariableIdBase);
}

// A copy: a getter or setter that runs script code may add keys (and move
// the table) while the caller still uses it.
JS_MemberKey KeyOfMember(int32_t id)
{
    MemberKeys& m = s_memberKeys;
    const size_t n = size_t(uint32_t(id - kVariableIdBase));
    if (m.generation == Code_Variable_NameGeneration() && n < m.made.size() && m.made[n]) return m.keys[n];
    if (id < kVariableIdBase || n >= size_t(std::max(Code_Variable_InstanceCount(), Code_Variable_SharedCount())))
        return MakeKey(id);
    if (m.generation != Code_Variable_NameGeneration()) {
        m.keys.clear();
        m.made.clear();
        m.generation = Code_Variable_NameGeneration();
    }
    if (n >= m.made.size()) {
        m.keys.resize(n + 1);
        m.made.resize(n + 1, 0);
    }
    m.keys[n] = MakeKey(id);
    m.made[n] = 1;
    return m.keys[n];
}

// What the member accesses of one member id remember: the id's key and a
// cache each for reads, writes and the text-method look-up (see
// JS_MemberCache), and one for the look along the chain of a write that adds
// the member to an object. A table of fixed place: ids share an entry by their low
// bits, an entry serves only the id and name generation it was made for.
struct MemberSite {
    uint64_t tag = ~uint64_t(0);  // SiteTag of the id and generation it serves; all ones: none
    JS_MemberKey key;
    JS_MemberCache get, put, text, above;
    // The text method last found through the member: the function object,
    // its "[[Call_Script]]" node (null: none) and "[[Call_Cpp]]" node, and
    // the handler that node held, valid while the function's list is as it
    // was (g_VariableListEpoch still textEpoch, the list being watched, else
    // its stamp still textStamp) and the nodes still say so. textFunction
    // null: none.
    uint64_t textEpoch = 0;
    uint64_t textStamp = 0;
    NXObjectBase* textFunction = nullptr;
    VariableNode* textScriptNode = nullptr;
    VariableNode* textCppNode = nullptr;
    BuiltinHandler textHandler = nullptr;
    BuiltinHandler (*textHandlerHook)(NXObjectBase*) = nullptr;
    // The other object (than the one the get or put cache recorded) the last
    // reads or writes asked directly, and how many times in a row: past
    // kSiblingRuns the access goes the whole way and the cache is recorded
    // for that object. Compared only, never followed.
    mutable const NXObjectBase* siblingGet = nullptr;
    mutable const NXObjectBase* siblingPut = nullptr;
    mutable uint32_t siblingGetRuns = 0;
    mutable uint32_t siblingPutRuns = 0;
};
constexpr uint32_t kSiblingRuns = 4;

// Whether an access to object, another than the one its cache recorded, is
// still answered without recording (last and runs: the site's sibling
// fields): true until the same object comes kSiblingRuns times in a row.
inline bool AskSibling(const NXObjectBase* object, const NXObjectBase*& last, uint32_t& runs)
{
    if (last != object) {
        last = object;
        runs = 0;
    }
    return ++runs <= kSiblingRuns;
}
constexpr size_t kMemberSites = 512;
MemberSite s_memberSites[kMemberSites];

// The site of id, taken over for id when another id or generation held it.
// The entry stays where it is: a getter that runs script code may take the
// entry for another id, so callers use it before any code runs.
inline uint64_t SiteTag(int32_t id) { return uint64_t(Code_Variable_NameGeneration()) << 32 | uint32_t(id); }

[[gnu::noinline]] void TakeSite(MemberSite& site, int32_t id)
{
    site = MemberSite{};
    site.key = KeyOfMember(id);
    site.tag = SiteTag(id);
}

[[gnu::always_inline]] inline MemberSite& SiteOf(int32_t id)
{
    MemberSite& site = s_memberSites[uint32_t(id) & (kMemberSites - 1)];
    if (site.tag != SiteTag(id)) [[unlikely]]
        TakeSite(site, id);
    return site;
}

// The site of id when it serves id already, else null (the callers' quick
// paths, which leave taking a site to their full paths).
[[gnu::always_inline]] inline const MemberSite* ServingSite(int32_t id)
{
    const MemberSite& site = s_memberSites[uint32_t(id) & (kMemberSites - 1)];
    return site.tag == SiteTag(id) ? &site : nullptr;
}

// GetMemberById past the remembered data property: the member's walk made
// again (and recorded), or the read of a value that is not an object.
[[gnu::noinline]] int GetMemberWalked(const RValue& object, int32_t id, RValue* out)
{
    if (JS_IsObject(object)) {
        // Copies: a getter may take the site for another id.
        MemberSite& site = SiteOf(id);
        const JS_MemberKey key = site.key;
        return JS_GetMember(object.pObj, key, out, &site.get) == 2 ? 2 : 0;
    }
    const JS_MemberKey key = KeyOfMember(id);
    if (object.Kind() == VALUE_STRING) {
        // Through the member's key (its name's hash worked out once).
        const int code = StringMember(object, key.name.text, out,
                                      [&](RValue& found) { JS_GetMemberProperty(g_JSStringPrototype, key, &found); });
        if (code >= 0) return code;
    }
    return ReadThrough(object, [&](NXObjectBase* o) { return JS_GetMember(o, key, out); });
}

// What a read answers with a data property found where the last read of
// the member found it: held as JS_Get holds it (a real holds nothing and is
// never an accessor). -1: not a data property, the read goes the whole way.
[[gnu::always_inline]] inline int ReadRemembered(const RValue& v, RValue* out)
{
    if (v.Kind() == VALUE_REAL) {
        *out = v;
        return g_JSExceptionPending ? 2 : 0;
    }
    if (JS_IsAccessorPair(v)) return -1;
    *out = v;
    JS_Hold(*out);
    return g_JSExceptionPending ? 2 : 0;
}

// GetMemberById's read of a member the last read found along the chain.
[[gnu::noinline]] int GetMemberFromChain(const RValue& object, int32_t id, RValue* out, const MemberSite& site)
{
    if (const RValue* v = JS_CachedChainValue(object.pObj, site.get))
        if (const int code = ReadRemembered(*v, out); code >= 0) return code;
    return GetMemberWalked(object, id, out);
}

// The same for a member the last read found on the object's prototype.
[[gnu::noinline]] int GetMemberFromPrototype(const RValue& object, int32_t id, RValue* out, const MemberSite& site)
{
    if (const RValue* v = JS_CachedProtoValue(object.pObj, site.get))
        if (const int code = ReadRemembered(*v, out); code >= 0) return code;
    return GetMemberWalked(object, id, out);
}

// GetMemberById's read on another object than the one the member's own
// property was last found on: that object's own data property when it has
// one (what the walk would find first), else the whole way.
[[gnu::noinline]] int GetMemberOfSibling(const RValue& object, int32_t id, RValue* out, const MemberSite& site)
{
    if (AskSibling(object.pObj, site.siblingGet, site.siblingGetRuns))
        if (const RValue* v = JS_OrdinaryOwnMember(object.pObj, site.key))
            if (const int code = ReadRemembered(*v, out); code >= 0) return code;
    return GetMemberWalked(object, id, out);
}

int GetMemberById(const RValue& object, int32_t id, RValue* out)
{
    if (JS_IsObject(object))
        if (const MemberSite* site = ServingSite(id)) {
            // The object's own property, or its prototype's (a method): the
            // recorded walk checked here; a longer one out of line.
            const int32_t count = site->get.count;
            if (site->get.objects[0] != object.pObj) {
                if (count == 1) return GetMemberOfSibling(object, id, out, *site);
            } else if (count == 1) {
                if (const RValue* v = JS_CachedOwnValue(object.pObj, site->get))
                    if (const int code = ReadRemembered(*v, out); code >= 0) return code;
            } else if (count == 2) {
                return GetMemberFromPrototype(object, id, out, *site);
            } else if (count > 2) {
                return GetMemberFromChain(object, id, out, *site);
            }
        }
    return GetMemberWalked(object, id, out);
}

// VMObjectRuntime::getMemberQuick: a data property found where the last
// read of the member found it, on the object or its prototype; with an
// exception pending, or anything else, the read goes through GetMemberById.
[[gnu::always_inline]] inline bool TakeQuickValue(const RValue* v, RValue* out)
{
    if (!v || JS_IsAccessorPair(*v)) return false;
    *out = *v;
    // (Only a string or an array is held by a reference.)
    if (out->Kind() == VALUE_STRING || out->Kind() == VALUE_ARRAY) JS_Hold(*out);
    return true;
}

// GetMemberQuick of a member the last read found on the prototype.
[[gnu::noinline]] bool GetPrototypeMemberQuick(const RValue& object, const MemberSite& site, RValue* out)
{
    return TakeQuickValue(JS_CachedProtoValue(object.pObj, site.get), out);
}

bool GetMemberQuick(const RValue& object, int32_t id, RValue* out)
{
    if (!JS_IsObject(object) || g_JSExceptionPending) return false;
    const MemberSite* site = ServingSite(id);
    if (!site || site->get.objects[0] != object.pObj) return false;
    if (site->get.count != 1) return site->get.count == 2 && GetPrototypeMemberQuick(object, *site, out);
    return TakeQuickValue(JS_CachedOwnValue(object.pObj, site->get), out);
}

// VMObjectRuntime::putMemberQuick: a real over a writable real own property
// where the last write of the member found it (the object's routines the
// ordinary ones), stored as JS_StoreOwnData stores it.
bool PutMemberQuick(const RValue& object, int32_t id, const RValue& value)
{
    if (!JS_IsObject(object) || value.Kind() != VALUE_REAL) return false;
    const MemberSite* site = ServingSite(id);
    if (!site || !JS_CachedPutHolds(object.pObj, site->put)) return false;
    RValue* own = JS_CacheDetail::RecordedOwnValue(object.pObj, site->put.node[0], site->put.slot);
    if (!own || own->Kind() != VALUE_REAL || !(own->flags & kJSWritable)) return false;
    own->val = value.val;
    own->kind = value.kind;
    own->flags &= kJSAttributeMask;
    return true;
}

// Whether a "[[Call_Script]]" node (null: none) names a script.
bool HoldsScript(const VariableNode* n) { return n && n->value.Kind() == VALUE_PTR && n->value.ptr; }

// The text method a method call on a string primitive reaches (see
// VMFunctionHooks::textMethodOfMember): the member read as GetMemberById
// reads it (no getter runs in JS_GetMemberProperty), then callv's choice of
// what to call, through callv's own hooks. A function with a script, or a
// handler that is not a text method, leaves the call to the instructions
// one by one.
// The text method the site remembered, when f is still that function: no
// script named, the same handler in its "[[Call_Cpp]]" node, the hooks the
// runtime's own. Null else.
inline BuiltinHandler RememberedTextMethod(const MemberSite& site, const NXObjectBase* f)
{
    if (site.textFunction != f || !f ||
        (site.textEpoch != g_VariableListEpoch && f->vars->Stamp() != site.textStamp) || HoldsScript(site.textScriptNode) ||
        g_VMFunctionHooks.scriptIndexOf != JS_ScriptIndexOf || site.textHandlerHook != g_VMFunctionHooks.nativeHandlerOf)
        return nullptr;
    const RValue& cpp = site.textCppNode->value;
    return cpp.Kind() == VALUE_PTR && cpp.ptr == reinterpret_cast<void*>(site.textHandler) ? site.textHandler : nullptr;
}

// TextMethodOfMember past the method remembered: the member read and
// callv's choice made again, and remembered.
[[gnu::noinline]] BuiltinHandler TextMethodWalked(const RValue& string, int32_t id)
{
    MemberSite& site = SiteOf(id);
    const JS_MemberKey key = site.key;
    if (StringMemberNeedsObject(key.name.text) || IsLength(key.name.text)) return nullptr;
    RValue found = RValue_MakeKind(VALUE_UNSET);
    JS_GetMemberProperty(g_JSStringPrototype, key, &found, &site.text);
    if (g_JSExceptionPending || found.Kind() != VALUE_OBJECT || !found.pObj || JS_IsAccessorPair(found)) return nullptr;
    NXObjectBase* f = found.pObj;
    if (const BuiltinHandler h = RememberedTextMethod(site, f)) return h;
    site.textFunction = nullptr;
    if (g_VMFunctionHooks.scriptIndexOf(f) >= 0) return nullptr;
    const BuiltinHandler h = g_VMFunctionHooks.nativeHandlerOf(f);
    if (!h || !JS_StringMethodTakesText(h, string)) return nullptr;
    // Remembered when the hooks are the runtime's own (their answers are
    // the two nodes read above) and the function names no script at all.
    VariableNode* scriptNode = JS_FindOwnNode(f, kJSCallScriptName);
    VariableNode* cppNode = JS_FindOwnNode(f, kJSCallCppName);
    if (g_VMFunctionHooks.scriptIndexOf == JS_ScriptIndexOf && !HoldsScript(scriptNode) && cppNode &&
        cppNode->value.Kind() == VALUE_PTR && cppNode->value.ptr == reinterpret_cast<void*>(h)) {
        f->vars->Watch();
        site.textEpoch = g_VariableListEpoch;
        site.textStamp = f->vars->Stamp();
        site.textFunction = f;
        site.textScriptNode = scriptNode;
        site.textCppNode = cppNode;
        site.textHandler = h;
        site.textHandlerHook = g_VMFunctionHooks.nativeHandlerOf;
    }
    return h;
}

BuiltinHandler TextMethodOfMember(const RValue& string, int32_t id)
{
    if (string.Kind() != VALUE_STRING || !string.pStr) return nullptr;
    // The member's walk from String.prototype as remembered (recorded only
    // past the name checks of TextMethodWalked) to the function remembered.
    // A method String.prototype holds itself is answered here; one further
    // up its chain through TextMethodWalked's remembered walk.
    const MemberSite* site = ServingSite(id);
    if (site && site->text.count == 1 && site->text.objects[0] == g_JSStringPrototype && g_JSStringPrototype &&
        !g_JSExceptionPending)
        if (const RValue* v = JS_CachedOwnValue(g_JSStringPrototype, site->text); v && v->Kind() == VALUE_OBJECT)
            if (const BuiltinHandler h = RememberedTextMethod(*site, v->pObj)) return h;
    return TextMethodWalked(string, id);
}

[[gnu::noinline]] int PutMemberWalked(const RValue& object, int32_t id, const RValue& value)
{
    MemberSite& site = SiteOf(id);
    const JS_MemberKey key = site.key;
    return JS_PutMember(object.pObj, key, value, &site.put, &site.above) == 2 ? 2 : 0;
}

// PutMemberById's store of a value other than a real over a real into the
// own property the last write found (still the object's, its routines the
// ordinary ones), else the whole way.
[[gnu::noinline]] int PutMemberStore(const RValue& object, int32_t id, const RValue& value, RValue* own)
{
    if (JS_StoreOwnData(own, value)) return 0;
    return PutMemberWalked(object, id, value);
}

int PutMemberById(const RValue& object, int32_t id, const RValue& value)
{
    if (!JS_IsObject(object)) return 0;
    // A writable data property where the last write found it.
    if (const MemberSite* site = ServingSite(id)) {
        if (const JS_MemberCache& c = site->put; JS_CachedPutHolds(object.pObj, c)) {
            RValue* own = JS_CacheDetail::RecordedOwnValue(object.pObj, c.node[0], c.slot);
            // A real over a writable real, as JS_StoreOwnData stores it.
            if (own && own->Kind() == VALUE_REAL && value.Kind() == VALUE_REAL && (own->flags & kJSWritable)) {
                own->val = value.val;
                own->kind = value.kind;
                own->flags &= kJSAttributeMask;
                return 0;
            }
            return PutMemberStore(object, id, value, own);
        } else if (c.count == 1 && AskSibling(object.pObj, site->siblingPut, site->siblingPutRuns) &&
                   JS_StoreOrdinaryOwnMember(object.pObj, site->key, value)) {
            // Another object than the one the last write found the member
            // on, with a writable data property of its own.
            return 0;
        }
    }
    return PutMemberWalked(object, id, value);
}

bool IsIndexKey(const RValue& key) { return key.Kind() == VALUE_REAL || key.Kind() == VALUE_INT32; }

// The name a string key stands for: its own text (its ToString, as KeyText
// would copy it, up to a NUL as every look-up by name reads it), which stays
// the same text at the same place while the key lives, so the remembered
// walks by name serve it. Null for a key of another kind.
const char* KeyName(const RValue& key)
{
    if (key.Kind() != VALUE_STRING) return nullptr;
    const char* name = RValue_GetString(key);
    return name ? name : "";
}

int GetElement(const RValue& object, const RValue& key, RValue* out)
{
    RValue o = RValue_MakeUndefined();
    if (ObjectFor(object, &o) != 0) {
        RValue_Release(o);
        return 1;
    }
    int code = 0;
    if (IsIndexKey(key) && JS_IsArrayObject(o.pObj)) {
        if (key.Kind() == VALUE_REAL) JS_ArrayReadIndex(o.pObj, key.val, out);
        else JS_ArrayGetIndexed(o, key, out);
    } else if (const char* name = KeyName(key)) {
        code = JS_Get(o.pObj, out, name);
    } else {
        std::string text;
        code = KeyText(key, text) ? JS_Get(o.pObj, out, text.c_str()) : 2;
    }
    RValue_Release(o);
    return code == 2 ? 2 : 0;
}

int PutElement(const RValue& object, const RValue& key, const RValue& value)
{
    if (!JS_IsObject(object)) return 0;
    if (IsIndexKey(key) && JS_IsArrayObject(object.pObj) && JS_ArraySetIndexed(object, key, value))
        return g_JSExceptionPending ? 2 : 0;
    if (const char* name = KeyName(key)) return JS_Put(object.pObj, value, name, false) == 2 ? 2 : 0;
    std::string text;
    if (!KeyText(key, text)) return 2;
    return JS_Put(object.pObj, value, text.c_str(), false) == 2 ? 2 : 0;
}

int DeleteMember(const RValue& object, const char* name, RValue* out)
{
    if (!JS_IsObject(object)) return 1;
    RValue_Release(*out);
    *out = RValue_MakeBool(false);
    JS_CallDelete(object.pObj, out, name, false);
    return g_JSExceptionPending ? 2 : 0;
}

int DeleteElement(const RValue& object, const RValue& key, RValue* out)
{
    std::string text;
    if (!KeyText(key, text)) return 2;
    return DeleteMember(object, text.c_str(), out);
}

int HasProperty(NXObjectBase* object, const RValue& key, bool* found)
{
    const char* name = RValue_GetString(key);
    RValue v = RValue_MakeKind(VALUE_UNSET);
    JS_GetProperty(object, &v, name ? name : "");
    *found = v.Kind() != VALUE_UNSET;
    return 0;
}

NXObjectBase* LiveObject(const RValue& value)
{
    // The pointer is compared, never followed, until the registry names it.
    const void* p = value.ptr;
    for (int32_t i = 0; i < g_ObjectRegistry.capacity; ++i)
        if (g_ObjectRegistry.slots[i] && g_ObjectRegistry.slots[i] == p) return g_ObjectRegistry.slots[i];
    return nullptr;
}

int ToPrimitive(RValue* out, const RValue& value) { return F_JS_ToPrimitive(out, value, kJSHintDefault); }
int LessThan(RValue* out, const RValue& x, const RValue& y) { return JS_RelationalCompare(out, x, y, true); }
int LessThanRightFirst(RValue* out, const RValue& x, const RValue& y) { return JS_RelationalCompare(out, x, y, false); }

}  // namespace

void JS_ConnectInterpreter()
{
    VMObjectRuntime& h = g_VMObjectRuntime;
    h.toPrimitive = ToPrimitive;
    h.toNumber = JS_ToNumber;
    h.toString = JS_ToString;
    h.toInt32 = JS_ToInt32;
    h.toUint32 = JS_ToUint32;
    h.toBoolean = JS_ToBoolean;
    h.strictEquals = JS_StrictEquals;
    h.abstractEquals = JS_AbstractEquals;
    h.lessThan = LessThan;
    h.lessThanRightFirst = LessThanRightFirst;
    h.hasProperty = HasProperty;
    h.getMember = GetMember;
    h.putMember = PutMember;
    h.getMemberById = GetMemberById;
    h.putMemberById = PutMemberById;
    h.getMemberQuick = GetMemberQuick;
    h.putMemberQuick = PutMemberQuick;
    h.getElement = GetElement;
    h.putElement = PutElement;
    h.deleteMember = DeleteMember;
    h.deleteElement = DeleteElement;
    h.liveObject = LiveObject;
    h.throwTypeError = JS_ThrowTypeError;
    h.throwReferenceError = JS_ThrowReferenceError;
    g_pfnJSFindHandler = VM_FindExceptionHandler;
    // Builtins called from bytecode with a plain object as self.
    g_VMFunctionHooks.builtinSelf = JS_BytecodeBuiltinSelf;
    // String.prototype's text methods called on a string itself.
    g_VMFunctionHooks.takesPrimitiveThis = JS_StringMethodTakesText;
    g_VMFunctionHooks.callNativeOnPrimitive = JS_CallStringMethodOnText;
    g_VMFunctionHooks.textMethodOfMember = TextMethodOfMember;
    g_VMFunctionHooks.textAnswerInPlace = JS_TextAnswerInPlace;
}

void JS_DisconnectInterpreter()
{
    g_VMObjectRuntime = VMObjectRuntime{};
    g_pfnJSFindHandler = JS_NoHandler;
    g_pfnJSScriptCall = JS_NoScriptCall;
    g_pfnJSScriptGetter = JS_NoScriptCall;
    g_pfnJSScriptSetter = JS_NoScriptCall;
    g_pfnJSIsScriptFunction = JS_NoScriptFunction;
    g_VMFunctionHooks = VMFunctionHooks{};
}

// ---- the builtins of try statements ------------------------------------------

void F_JS_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    VM_TryHook(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_JS_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VM_TryUnhook();
}

void F_JS_ThrowValue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_Throw(argc > 0 ? args[0] : RValue_MakeUndefined());
}

void F_JS_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_JSRethrowPending = false;
    g_JSHandlerExec = nullptr;
}

void F_JS_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_JSRethrowPending) return;
    // The result is the interpreter's to release: a copy with its own
    // reference, so that a thrown string outlives it.
    RValue copy;
    RValue_CopyInto(copy, g_JSException);
    RValue_Release(result);
    result = copy;
    JS_DispatchException();
}

void F_JS_ReportError(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string text;
    if (argc > 0) {
        RValue s = RValue_MakeUndefined();
        if (JS_ToString(&s, args[0]) == 0 && RValue_GetString(s)) text.assign(RValue_GetString(s), RValue_GetStringLength(s));
        RValue_Release(s);
    }
    // The text is the message itself, never a format.
    Runtime_Error("%s", text.c_str());
}

void JS_AddExceptionFunctions()
{
    JS_AddSupportBuiltin("@@try_hook@@", F_JS_TryHook, 2);
    JS_AddSupportBuiltin("@@try_unhook@@", F_JS_TryUnhook, 0);
    JS_AddSupportBuiltin("@@throw@@", F_JS_ThrowValue, 1);
    JS_AddSupportBuiltin("@@finish_catch@@", F_JS_FinishCatch, 0);
    JS_AddSupportBuiltin("@@finish_finally@@", F_JS_FinishFinally, 0);
    JS_AddSupportBuiltin("$ERROR", F_JS_ReportError, 1);
    JS_AddSupportBuiltin("ERROR", F_JS_ReportError, 1);
    JS_AddSupportBuiltin("testFailed", F_JS_ReportError, 1);
}
