#include "js/JS_Array.h"

#include "core/ArgConvert.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/RealConvert.h"
#include "core/VMException.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"
#include "js/JS_Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const JS_Name kLengthName = JS_MakeName("length");
const JS_Name kCalleeName = JS_MakeName("callee");
const JS_Name kConstructorName = JS_MakeName("constructor");

constexpr uint32_t kElementFlags = kJSConfigurable | kJSWritable;  // 6
constexpr uint32_t kEnumerableElementFlags = kJSAttributeMask;   // 7

void ThrowLength()
{
    JS_ThrowRangeError("Invalid array length");
}

// Digits only (the empty name counts, as index 0); the value by atol.
bool IndexName(const char* name, uint32_t& index)
{
    if (!name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    // atol's value, without its overflow: a long run of digits is past every bound.
    uint64_t v = 0;
    for (const char* p = name; *p; ++p)
        if ((v = v * 10 + uint64_t(*p - '0')) > 0xFFFFFFFFull) {
            v = 0xFFFFFFFFull;
            break;
        }
    index = uint32_t(v);
    return true;
}

// Room for capacity slots; the new ones are unset. The store's count is not changed.
void Reserve(NXObjectBase* store, int32_t capacity)
{
    if (capacity <= store->slotCapacity) return;
    RValue* old = store->slots;
    void* raw = store->slots;
    MemoryManager_SetLength(&raw, sizeof(RValue) * size_t(capacity), __FILE__, __LINE__);
    store->slots = static_cast<RValue*>(raw);
    if (old && store->slots != old) RValue_Relocated(store->slots, size_t(store->slotCount), old);
    for (int32_t i = store->slotCapacity; i < capacity; ++i) store->slots[i] = RValue_MakeKind(VALUE_UNSET);
    store->slotCapacity = capacity;
}

NXObjectBase* NewStore(int32_t n)
{
    NXObjectBase* store = NXObjectBase_Alloc(0, VALUE_UNSET);
    if (n > 0) {
        Reserve(store, n);
        for (int32_t i = 0; i < n; ++i) store->slots[i] = RValue_MakeKind(VALUE_UNSET);
        store->slotCount = n;
    }
    return store;
}

// The element store of an Array this; a TypeError "NoMessage" (the runtime's
// default) for anything else.
NXObjectBase* ArrayThis(CInstance* self)
{
    NXObjectBase* o = JS_ThisObject(self);
    NXObjectBase* store = o && JS_IsArrayObject(o) ? JS_ArrayStore(o) : nullptr;
    if (!store) JS_ThrowTypeError("NoMessage");
    return store;
}

RValue ObjectValue(NXObjectBase* o)
{
    return JS_MakeObjectValue(o);
}

void IndexText(char* out, size_t size, uint64_t index)
{
    // The decimal digits, as "%llu" writes them.
    std::to_chars_result r = std::to_chars(out, out + size - 1, index);
    *r.ptr = '\0';
}

// The [[Class]] text of every Array, one string made on first use and held
// for the whole run (as the shared class texts of the other objects).
const RValue& ArrayClassText()
{
    static RValue text = {};
    if (text.Kind() != VALUE_STRING) {
        text = RValue_MakeUndefined();
        RValue_SetString(text, "Array");
    }
    return text;
}

} // namespace

NXObjectBase* JS_ArrayStore(NXObjectBase* object)
{
    if (!object || object->slotCount < 2) return nullptr;
    const RValue& s = object->slots[1];
    return s.Kind() == VALUE_OBJECT ? s.pObj : nullptr;
}

bool JS_IsArrayObject(NXObjectBase* object)
{
    VariableNode* n = JS_FindOwnNode(object, kJSClassName);
    if (!n) return false;
    // The shared text of the Arrays made here, known by its string.
    if (n->value.Kind() == VALUE_STRING && n->value.pStr == ArrayClassText().pStr) return true;
    const char* c = RValue_GetString(n->value);
    return c && std::strcmp(c, "Array") == 0;
}

// ---------------------------------------------------------------------------
// The element store

bool JS_ArrayStore_Set(NXObjectBase* store, int64_t index, const RValue& value)
{
    if (!store || index < 0) return false;
    if (index >= int64_t(kJSArrayMaxLength)) {
        ThrowLength();
        return false;
    }
    int32_t i = int32_t(index);
    if (i >= store->slotCapacity) {
        int64_t grown = int64_t(store->slotCapacity) * 3 / 2;
        if (grown <= i) grown = int64_t(i) + 1;
        if (grown > int64_t(kJSArrayMaxLength)) grown = kJSArrayMaxLength;
        Reserve(store, int32_t(grown));
    }
    if (i >= store->slotCount) {
        for (int32_t k = store->slotCount; k < i; ++k)
            if (store->slots[k].Kind() == VALUE_UNSET) store->slots[k] = RValue_MakeUndefined();
        store->slotCount = i + 1;
    }
    RValue_Copy(store->slots[i], value);
    store->slots[i].flags = kElementFlags;
    return true;
}

void JS_ArrayStore_Reserve(NXObjectBase* store, int64_t capacity)
{
    if (store && capacity > 0 && capacity <= int64_t(kJSArrayMaxLength)) Reserve(store, int32_t(capacity));
}

bool JS_ArrayStore_SetLength(NXObjectBase* store, uint32_t n)
{
    if (n > kJSArrayMaxLength) {
        ThrowLength();
        return false;
    }
    int32_t count = store->slotCount;
    if (int32_t(n) < count) {
        for (int32_t k = int32_t(n); k < count; ++k) {
            RValue_Release(store->slots[k]);
            store->slots[k] = RValue_MakeKind(VALUE_UNSET);
        }
    } else if (int32_t(n) > count) {
        Reserve(store, int32_t(n));
        for (int32_t k = count; k < int32_t(n); ++k) store->slots[k] = RValue_MakeUndefined();
    }
    store->slotCount = int32_t(n);
    return true;
}

void JS_ArrayReadIndex(NXObjectBase* array, double k, RValue* out)
{
    NXObjectBase* store = JS_ArrayStore(array);
    const int32_t count = store ? store->slotCount : 0;
    RValue_Release(*out);
    if (!(k >= 0) || k != std::floor(k) || k >= double(count)) {
        *out = RValue_MakeUndefined();
        return;
    }
    RValue_CopyInto(*out, store->slots[int32_t(k)]);
}

bool JS_ArrayGetIndexed(const RValue& object, const RValue& key, RValue* out)
{
    if (!JS_IsObject(object)) return false;
    NXObjectBase* o = object.pObj;
    if (key.Kind() == VALUE_REAL && JS_IsArrayObject(o)) {
        JS_ArrayReadIndex(o, key.val, out);
        return true;
    }
    VariableNode* n = o->vars ? o->vars->FindByKey(key) : nullptr;
    if (!n) return false;
    RValue_Release(*out);
    RValue_CopyInto(*out, n->value);
    return true;
}

bool JS_ArraySetIndexed(const RValue& object, const RValue& key, const RValue& value)
{
    if (!JS_IsObject(object)) return false;
    NXObjectBase* o = object.pObj;
    if (key.Kind() == VALUE_REAL && key.val >= 0 && key.val == std::floor(key.val) && JS_IsArrayObject(o)) {
        NXObjectBase* store = JS_ArrayStore(o);
        if (!store) return false;
        double k = key.val >= double(kJSArrayMaxLength) ? double(kJSArrayMaxLength) : key.val;
        return JS_ArrayStore_Set(store, int64_t(k), value);
    }
    VariableNode* n = VariableNode_NewByKey(key);
    RValue_CopyInto(n->value, value);
    o->vars->Insert(n);
    return false;
}

// ---------------------------------------------------------------------------
// Array and Arguments routines

void JS_Array_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name)
{
    uint32_t index;
    if (IndexName(name, index)) {
        NXObjectBase* store = JS_ArrayStore(object);
        // A plain copy, as every own-property look-up gives.
        if (store && index < uint32_t(store->slotCount)) *out = store->slots[index];
        else *out = RValue_MakeUndefined();
        return;
    }
    JS_OrdinaryGetOwnProperty(object, out, name);
}

int JS_Array_DefineOwnProperty(NXObjectBase* object, const char* name, const RValue* descriptor, bool throwFlag)
{
    uint32_t index;
    if (IndexName(name, index)) {
        RValue value = *descriptor;
        value.flags = 0;
        if (value.Kind() == VALUE_UNSET) value = RValue_MakeUndefined();
        JS_ArraySetIndexed(ObjectValue(object), RValue_MakeReal(index), value);
        return 1;
    }
    return JS_DefineOwnProperty(object, name, descriptor, throwFlag);
}

int JS_Array_PutByName(NXObjectBase* object, const char* name, const RValue* descriptor)
{
    uint32_t index;
    if (IndexName(name, index)) {
        RValue value = *descriptor;
        value.flags = 0;
        JS_ArraySetIndexed(ObjectValue(object), RValue_MakeReal(index), value);
        return 1;
    }
    return JS_CallDefineOwnProperty(object, name, descriptor, false);
}

bool JS_ArrayDeleteElement(NXObjectBase* object, uint32_t index)
{
    NXObjectBase* store = JS_ArrayStore(object);
    if (!store || index >= uint32_t(store->slotCount)) return false;
    RValue_Release(store->slots[index]);
    store->slots[index] = RValue_MakeUndefined();
    return true;
}

void JS_CreateArgumentsObject(RValue& out, NXObjectBase* function, int argc, const RValue* args, bool strict)
{
    JS_NewObject(out);
    NXObjectBase* o = out.pObj;
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(1), 0);
    JS_SetOwnRoutine(o, kJSGetOwnName, reinterpret_cast<const void*>(&JS_Arguments_GetOwnProperty));
    RValue cls = RValue_MakeUndefined();
    RValue_SetString(cls, "Arguments");
    JS_SetOwnValue(o, kJSClassName, cls, 0);
    RValue_Release(cls);
    if (argc < 0) argc = 0;
    JS_SetOwnValue(o, kLengthName, RValue_MakeReal(argc), kElementFlags);
    int m = 0;
    if (function) {
        RValue len;
        JS_GetProperty(function, &len, kLengthName.text);
        if (len.Kind() == VALUE_REAL && len.val > 0)
            m = len.val >= double(kJSArrayMaxLength) ? int(kJSArrayMaxLength) : int(len.val);
    }
    int n = m > argc ? m : argc;
    NXObjectBase* store = NewStore(n);
    for (int i = 0; i < n; ++i) store->slots[i] = RValue_MakeUndefined();
    for (int i = argc - 1; i >= 0; --i) {
        RValue_Copy(store->slots[i], args[i]);
        store->slots[i].flags = kEnumerableElementFlags;
    }
    if (o->slotCount < 2) o->EnsureSlots(2);
    RValue_Release(o->slots[1]);
    o->slots[1] = ObjectValue(store);
    if (!strict && function) {
        RValue callee = JS_MakeObjectValue(function, kElementFlags);
        JS_CallDefineOwnProperty(o, kCalleeName.text, &callee, false);
    }
}

void JS_Arguments_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name)
{
    uint32_t index;
    NXObjectBase* store = JS_ArrayStore(object);
    if (IndexName(name, index) && store && index < uint32_t(store->slotCount)) {
        *out = store->slots[index];
        return;
    }
    JS_OrdinaryGetOwnProperty(object, out, name);
}

int JS_Arguments_Put(NXObjectBase* object, const char* name, const RValue* descriptor, bool)
{
    uint32_t index;
    NXObjectBase* store = JS_ArrayStore(object);
    if (IndexName(name, index) && store && index < uint32_t(store->slotCount)) {
        RValue_Copy(store->slots[index], *descriptor);
        store->slots[index].flags = descriptor->flags;
        return 1;
    }
    // At or beyond the element count: a named property, as for any other name.
    return JS_CallDefineOwnProperty(object, name, descriptor, false);
}

// ---------------------------------------------------------------------------
// Length accessor and Array objects

void JS_Array_LengthGet(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_Release(result);
    result = RValue_MakeReal(0);
    NXObjectBase* o = JS_ThisObject(self);
    if (o && JS_IsArrayObject(o))
        if (NXObjectBase* store = JS_ArrayStore(o)) result.val = store->slotCount;
}

void JS_Array_LengthSet(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = JS_ThisObject(self);
    if (!o || !JS_IsArrayObject(o) || argc < 1) return;
    NXObjectBase* store = JS_ArrayStore(o);
    if (!store) return;
    // The length as a number first, so a length far past the bound is told
    // from its low 32 bits.
    double d = JS_ToNumberValue(args[0]);
    if (d >= 4294967296.0) {
        ThrowLength();
        return;
    }
    JS_ArrayStore_SetLength(store, Arg_GetUInt32(args, 0));
}

NXObjectBase* JS_MakeDeferredAccessorPair(BuiltinHandler getter, BuiltinHandler setter)
{
    NXObjectBase* pair = JS_NewAccessorPair();
    BuiltinHandler halves[2] = {getter, setter};
    for (int i = 0; i < 2; ++i)
        if (halves[i]) pair->slots[i] = RValue_MakePtr(reinterpret_cast<void*>(halves[i]));
    return pair;
}

void JS_MakeDeferredHalves(NXObjectBase* pair)
{
    // Each half is stored as soon as it is made, so that a collection while
    // the second is made finds the first through the pair.
    for (int i = 0; i < 2; ++i) {
        BuiltinHandler handler = JS_DeferredHalf(pair, i);
        if (!handler) continue;
        NXObjectBase* f = JS_MakeNativeFunction(handler, 0, false);
        pair->slots[i].pObj = f;
        pair->slots[i].flags = 0;
        pair->slots[i].kind = VALUE_ACCESSOR;
    }
}

NXObjectBase* JS_MakeNativeAccessorPair(BuiltinHandler getter, BuiltinHandler setter)
{
    NXObjectBase* pair = JS_MakeDeferredAccessorPair(getter, setter);
    JS_MakeDeferredHalves(pair);
    return pair;
}

NXObjectBase* JS_NewArrayObject(int n)
{
    // The ordinary object's entries in the order they are made, with the
    // Array's prototype and [[GetOwnProperty]] from the start; the class and
    // [[DefineOwnProperty]] entries then take the Array's values in place.
    NXObjectBase* a = JS_NewObjectOf(g_JSArrayPrototype, kJSSharedClassObject,
                                     reinterpret_cast<const void*>(&JS_Array_GetOwnProperty));
    JS_SetOwnValue(a, kJSClassName, ArrayClassText(), 0);
    JS_SetOwnRoutine(a, kJSDefineName, reinterpret_cast<const void*>(&JS_Array_DefineOwnProperty));
    NXObjectBase* pair = JS_MakeDeferredAccessorPair(JS_Array_LengthGet, JS_Array_LengthSet);
    JS_SetOwnObject(a, kLengthName, pair, kElementFlags);
    if (a->slotCount < 2) a->EnsureSlots(2);
    RValue_Release(a->slots[0]);
    a->slots[0] = ObjectValue(JS_NewPrototypeRecord(a));
    RValue_Release(a->slots[1]);
    a->slots[1] = ObjectValue(NewStore(n > 0 ? n : 0));
    return a;
}

void JS_NewArray(RValue& result, CInstance*, CInstance*, int n, RValue*)
{
    NXObjectBase* a = JS_NewArrayObject(n);
    RValue_Release(result);
    result = ObjectValue(a);
}

namespace {

void FillArray(RValue& result, int argc, RValue* args, uint32_t flags)
{
    NXObjectBase* a = JS_NewArrayObject(argc);
    NXObjectBase* store = JS_ArrayStore(a);
    for (int i = 0; i < argc; ++i) {
        RValue_Copy(store->slots[i], args[i]);
        store->slots[i].flags = flags;
    }
    RValue_Release(result);
    result = ObjectValue(a);
}

} // namespace

void JS_Array_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 1) {
        double d = JS_ToNumberValue(args[0]);
        if (d >= double(kJSArrayMaxLength) + 1) {
            ThrowLength();
            return;
        }
        uint32_t n = Arg_GetUInt32(args, 0);
        if (n > kJSArrayMaxLength) {
            ThrowLength();
            return;
        }
        NXObjectBase* a = JS_NewArrayObject(int(n));
        RValue_Release(result);
        result = ObjectValue(a);
        return;
    }
    FillArray(result, argc, args, kElementFlags);
}

void JS_Array_Construct(RValue& result, NXObjectBase*, NXObjectBase*, int argc, RValue* args)
{
    JS_Array_Call(result, nullptr, nullptr, argc, args);
}

void F_JS_NewArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FillArray(result, argc, args, kEnumerableElementFlags);
}

// ---------------------------------------------------------------------------
// Sorting

int JS_SortCompareWithFunction(const RValue& compare, const RValue& x, const RValue& y)
{
    if (!JS_IsObject(compare)) return -5;
    RValue args[2];
    RValue_CopyInto(args[0], x);
    RValue_CopyInto(args[1], y);
    RValue r = RValue_MakeUndefined();
    int code = JS_Call(nullptr, &r, compare.pObj, 2, args);
    RValue_Release(args[0]);
    RValue_Release(args[1]);
    if (code == 2) {
        RValue_Release(r);
        return -4;
    }
    double d = JS_ToNumberValue(r);
    RValue_Release(r);
    if (!(d == d)) return 0;
    double t = d < 0 ? std::ceil(d) : std::floor(d);
    return t < 0 ? -1 : (t > 0 ? 1 : 0);
}

int JS_SortCompareAsStrings(const RValue&, const RValue& x, const RValue& y)
{
    if (x.Kind() == VALUE_UNDEFINED) return 1;
    if (y.Kind() == VALUE_UNDEFINED) return -1;
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    int code = JS_ToString(&a, x);
    if (code == 0) code = JS_ToString(&b, y);
    int result;
    if (code == 1) {
        result = -5;
    } else if (code == 2) {
        result = -4;
    } else {
        const char* p = RValue_GetString(a);
        const char* q = RValue_GetString(b);
        size_t la = RValue_GetStringLength(a), lb = RValue_GetStringLength(b);
        int c = std::memcmp(p ? p : "", q ? q : "", la < lb ? la : lb);
        if (c == 0) c = la < lb ? -1 : (la > lb ? 1 : 0);
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    RValue_Release(a);
    RValue_Release(b);
    return result;
}

namespace {

// The Part's quicksort, with the sub-ranges on a heap stack (a deep recursion
// would exhaust the native stack) and a partition that groups the elements
// equal to the pivot (runs of equal keys stay linear). compare(x, y) answers
// -1, 0, 1 or an error code (-4, -5) that ends the sort. The items belong to
// the caller's private copy: moving them bytewise is safe.
template <class Item, class Compare>
int QuickSort(Item* e, int low, int high, Compare compare)
{
    struct Range {
        int low, high;
    };
    std::vector<Range> stack;
    stack.push_back({low, high});
    while (!stack.empty()) {
        Range r = stack.back();
        stack.pop_back();
        if (r.low >= r.high) continue;
        int mid = r.low + (r.high - r.low) / 2;
        std::swap(e[r.low], e[mid]);
        // e[low] is the pivot; [low+1, lt) < pivot, [lt, i) == pivot, (gt, high] > pivot.
        int lt = r.low + 1, i = r.low + 1, gt = r.high;
        while (i <= gt) {
            int rc = compare(e[i], e[r.low]);
            if (rc == -4 || rc == -5) return rc;
            if (rc < 0) std::swap(e[lt++], e[i++]);
            else if (rc > 0) std::swap(e[i], e[gt--]);
            else ++i;
        }
        std::swap(e[r.low], e[lt - 1]);
        // The left part first, as the Part sorts it first.
        stack.push_back({gt + 1, r.high});
        stack.push_back({r.low, lt - 2});
    }
    return 0;
}

// An element of the default comparison with its text worked out once.
struct KeyedValue {
    const char* text;
    uint32_t length;
    bool undefined;
    RValue value;
};

constexpr size_t kNumberTextRoom = 32;  // the longest shortest-digits text is 24 bytes

// The texts JS_SortCompareAsStrings would make, once per element, when every
// element is a value of a kind whose text runs no code and cannot change
// while the sort runs, and that no pointer names (an array value knows the
// slot that owns it); false for any other kind. Number texts go into arena.
bool MakeKeys(const RValue* values, size_t n, std::vector<KeyedValue>& keyed, std::vector<char>& arena)
{
    size_t numbers = 0;
    for (size_t i = 0; i < n; ++i) {
        switch (values[i].Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            ++numbers;
            break;
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_NULL:
        case VALUE_BOOL:
        case VALUE_UNSET:
            break;
        default:
            return false;
        }
    }
    keyed.resize(n);
    if (arena.size() < numbers * kNumberTextRoom) arena.resize(numbers * kNumberTextRoom);
    size_t used = 0;
    const char* lastText = nullptr;
    uint32_t lastLength = 0;
    double last = 0;
    for (size_t i = 0; i < n; ++i) {
        const RValue& v = values[i];
        KeyedValue& key = keyed[i];
        key.value = v;
        key.undefined = false;
        key.text = "[[unknown]]";
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            const double d = v.Kind() == VALUE_REAL ? v.val : v.Kind() == VALUE_INT32 ? double(v.v32) : double(v.v64);
            // Runs of the same number share one text (compared by bits:
            // 0 and -0 have one text, NaNs another; both convert alike).
            if (lastText && std::memcmp(&d, &last, sizeof d) == 0) {
                key.text = lastText;
                key.length = lastLength;
                continue;
            }
            char* at = arena.data() + used;
            used += kNumberTextRoom;
            key.length = uint32_t(JS_NumberToString(at, kNumberTextRoom, d));
            key.text = at;
            lastText = key.text;
            lastLength = key.length;
            last = d;
            continue;
        }
        case VALUE_STRING: {
            const char* t = RValue_GetString(v);
            key.text = t ? t : "";
            key.length = t ? uint32_t(RValue_GetStringLength(v)) : 0;
            continue;
        }
        case VALUE_UNDEFINED:
            key.undefined = true;
            key.text = "undefined";
            break;
        case VALUE_NULL:
            key.text = "null";
            break;
        case VALUE_BOOL:
            key.text = v.val != 0 ? "true" : "false";
            break;
        default:
            break;
        }
        key.length = uint32_t(std::strlen(key.text));
    }
    return true;
}

int CompareKeys(const KeyedValue& x, const KeyedValue& y)
{
    if (x.undefined) return 1;
    if (y.undefined) return -1;
    int c = std::memcmp(x.text, y.text, x.length < y.length ? x.length : y.length);
    if (c == 0) c = x.length < y.length ? -1 : (x.length > y.length ? 1 : 0);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The default comparison over such values, in the store itself: the same
// algorithm and the same comparisons as the converting sort, each text made
// once, and the values permuted in place (no code runs, so nothing can change
// the store meanwhile, and no reference changes hands). The scratch blocks
// are kept for the next sort (main thread only; no sort runs inside this
// one) unless they grew past a bound. False (nothing done) for an element
// of another kind.
bool SortStoreByKeys(NXObjectBase* store)
{
    constexpr size_t kKeptScratch = 1u << 20;  // elements whose scratch stays allocated
    static std::vector<KeyedValue> s_keyed;
    static std::vector<char> s_arena;
    const size_t n = size_t(store->slotCount);
    if (!MakeKeys(store->slots, n, s_keyed, s_arena)) return false;
    QuickSort(s_keyed.data(), 0, int(n) - 1, CompareKeys);
    for (size_t i = 0; i < n; ++i) store->slots[i] = s_keyed[i].value;
    if (n > kKeptScratch) {
        std::vector<KeyedValue>().swap(s_keyed);
        std::vector<char>().swap(s_arena);
    }
    return true;
}

} // namespace

int JS_ArraySortRange(RValue* e, int low, int high, const RValue& compare, JS_SortComparator comparator)
{
    return QuickSort(e, low, high, [&](const RValue& x, const RValue& y) { return comparator(compare, x, y); });
}

// ---------------------------------------------------------------------------
// Generic methods (through properties)

namespace {

bool HalfCalls(NXObjectBase* pair, int which, BuiltinHandler handler)
{
    if (BuiltinHandler deferred = JS_DeferredHalf(pair, which)) return deferred == handler;
    const RValue& h = pair->slots[which];
    if (h.Kind() != VALUE_ACCESSOR && h.Kind() != VALUE_OBJECT) return false;
    VariableNode* n = h.pObj ? JS_FindOwnNode(h.pObj, kJSCallCppName) : nullptr;
    return n && n->value.Kind() == VALUE_PTR && n->value.ptr == reinterpret_cast<void*>(handler);
}

// The element store of an Array whose own "length" is still the accessor
// pair it was made with (the native getter and setter over the store); null
// for anything else. For such an array a read of "length" is the store's
// count and a write of it the store's new count, as the pair's calls give,
// so the generic methods answer them without calling the pair.
NXObjectBase* NativeLengthStore(NXObjectBase* o)
{
    if (!JS_IsArrayObject(o)) return nullptr;
    NXObjectBase* store = JS_ArrayStore(o);
    VariableNode* n = store ? JS_FindOwnNode(o, kLengthName) : nullptr;
    if (!n || !JS_IsAccessorPair(n->value)) return nullptr;
    NXObjectBase* pair = n->value.pObj;
    return HalfCalls(pair, 0, JS_Array_LengthGet) && HalfCalls(pair, 1, JS_Array_LengthSet) ? store : nullptr;
}

// NXObjectBase::IsExtensible's answer, read from the object's own
// "[[Extensible]]" number when it has one (where that look-up finds it first).
bool Extensible(NXObjectBase* o)
{
    VariableNode* e = JS_FindOwnNode(o, kJSExtensibleName);
    if (!e || (e->value.Kind() != VALUE_REAL && e->value.Kind() != VALUE_BOOL)) return o->IsExtensible();
    return e->value.val != 0.0;
}

uint32_t LengthOf(NXObjectBase* o, bool& failed)
{
    if (NXObjectBase* store = NativeLengthStore(o)) {
        failed = false;
        return uint32_t(store->slotCount);
    }
    RValue len = RValue_MakeKind(VALUE_UNSET);
    failed = JS_Get(o, &len, kLengthName.text) == 2;
    uint32_t n = 0;
    if (!failed && len.Kind() != VALUE_UNSET) n = Arg_GetUInt32(&len, 0);
    RValue_Release(len);
    return n;
}

bool PutLength(NXObjectBase* o, double n)
{
    // What the native setter does with a whole number within the bound.
    if (n >= 0 && n <= double(kJSArrayMaxLength) && n == std::floor(n))
        if (NXObjectBase* store = NativeLengthStore(o)) return JS_ArrayStore_SetLength(store, uint32_t(n));
    return JS_Put(o, RValue_MakeReal(n), kLengthName.text, true) == 0;
}

bool Present(NXObjectBase* o, const char* name)
{
    RValue v;
    JS_GetProperty(o, &v, name);
    return v.Kind() != VALUE_UNSET;
}

// Reads element name into out (holding nothing); false when an exception is pending.
bool GetNamed(NXObjectBase* o, const char* name, RValue& out)
{
    out = RValue_MakeKind(VALUE_UNSET);
    return JS_Get(o, &out, name) != 2;
}

bool DeleteNamed(NXObjectBase* o, const char* name)
{
    RValue r = RValue_MakeUndefined();
    JS_CallDelete(o, &r, name, true);
    return !g_JSExceptionPending;
}

// The this object of a generic method and its "length"; false when there
// is none or reading the length left an exception pending.
bool GenericThis(CInstance* self, NXObjectBase*& o, uint32_t& n)
{
    o = JS_ThisObject(self);
    if (!o) return false;
    bool failed;
    n = LengthOf(o, failed);
    return !failed;
}

// Moves element from to element to (deleting to when from is missing);
// false when an exception is pending.
bool MoveElement(NXObjectBase* o, uint64_t from, uint64_t to)
{
    char f[24], t[24];
    IndexText(f, sizeof f, from);
    IndexText(t, sizeof t, to);
    if (!Present(o, f)) return DeleteNamed(o, t);
    RValue v;
    if (!GetNamed(o, f, v)) return false;
    int code = JS_Put(o, v, t, true);
    RValue_Release(v);
    return code != 2;
}

// Whether object's own routine entry name holds exactly routine.
bool OwnRoutineIs(NXObjectBase* object, const JS_Name& name, const void* routine)
{
    VariableNode* n = JS_FindOwnNode(object, name);
    return n && n->value.Kind() == VALUE_PTR && n->value.ptr == routine;
}

// Whether some object after o on its prototype chain has a property of
// name, of any kind (whatever its [[GetOwnProperty]] answers, undefined too;
// for an ordinary object a node of the name, even one without a value).
bool InheritsAnything(NXObjectBase* o, const char* name)
{
    const JS_Name key = JS_MakeName(name);
    int slot = -2;  // the name's instance-variable slot, looked up when an object has slots
    int steps = 0;
    for (NXObjectBase* p = JS_PrototypeOf(o); p; p = JS_PrototypeOf(p)) {
        // A chain this long (or one that loops) is taken for one that has it.
        if (++steps > 64 || p == o) return true;
        if (g_ObjectMode && OwnRoutineIs(p, kJSGetOwnName, reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty))) {
            // What the ordinary look-up reads: the list's node, else the name's slot.
            if (JS_FindOwnNode(p, key)) return true;
            if (p->slotCount > 2) {
                if (slot == -2) slot = Code_Variable_FindSlot(p, name);
                if (slot >= 2 && slot < p->slotCount && !JS_IsUnset(p->slots[slot])) return true;
            }
            continue;
        }
        RValue v;
        JS_GetOwnProperty(p, &v, name);
        if (!JS_IsUnset(v)) return true;
    }
    return false;
}

// Element i of an Array, read as JS_Get reads its index name, when that read
// is answered from the element store alone: the array's own
// [[GetOwnProperty]] is the Array routine, i is below the count and the
// element is a value (neither a hole, which sends the look-up along the
// chain, nor an accessor pair, whose getter would run), and no exception is
// pending. out (holding nothing) gets the value with its reference; false,
// with out untouched, for every other case.
bool StoredElement(NXObjectBase* o, uint32_t i, RValue& out)
{
    if (g_JSExceptionPending || !JS_IsArrayObject(o)) return false;
    NXObjectBase* store = JS_ArrayStore(o);
    if (!store || i >= uint32_t(store->slotCount)) return false;
    if (!OwnRoutineIs(o, kJSGetOwnName, reinterpret_cast<const void*>(&JS_Array_GetOwnProperty))) return false;
    const RValue& e = store->slots[i];
    if (JS_IsUnset(e) || JS_IsAccessorPair(e)) return false;
    out = e;
    JS_Hold(out);
    return true;
}

// The element store of an Array whose elements from..to-1 the generic
// methods' steps (a read of each index name, a put over it, a delete of an
// index name, the length written) would read and write in the store alone,
// running no getter or setter: a native length (to within it), the array's
// own [[GetOwnProperty]], [[DefineOwnProperty]] and [[Delete]] the Array
// routines and the ordinary delete, extensible (so a put over an undefined
// element is not refused), and each of those elements a value (no hole,
// which is looked up along the chain, and no accessor pair) that is
// writable; no exception pending. Null for every other case.
NXObjectBase* PlainElementStore(NXObjectBase* o, uint32_t from, uint32_t to)
{
    if (g_JSExceptionPending) return nullptr;
    NXObjectBase* store = NativeLengthStore(o);
    if (!store || to > uint32_t(store->slotCount) || !Extensible(o)) return nullptr;
    if (!OwnRoutineIs(o, kJSGetOwnName, reinterpret_cast<const void*>(&JS_Array_GetOwnProperty)) ||
        !OwnRoutineIs(o, kJSDefineName, reinterpret_cast<const void*>(&JS_Array_DefineOwnProperty)) ||
        !OwnRoutineIs(o, kJSDeleteName, reinterpret_cast<const void*>(&JS_Delete)))
        return nullptr;
    for (uint32_t i = from; i < to; ++i) {
        const RValue& e = store->slots[i];
        if (JS_IsUnset(e) || JS_IsAccessorPair(e) || !(e.flags & kJSWritable)) return nullptr;
    }
    return store;
}

// A put of element index past the end of an Array with its native length,
// stored at once where the put's own steps come to the same store: the
// array's own [[GetOwnProperty]] and [[DefineOwnProperty]] are the Array
// routines (so the own look-up of an index past the end answers undefined,
// which also ends the chain's look-up: [[CanPut]] asks only the array's
// extensibility, and the definition stores the value as an element with
// flags 6), the array is extensible and no exception is pending. The chain is
// asked too, so that a property of the name on any prototype, of any kind,
// sends the put the whole way. False, with nothing done, for every other
// case, which the generic put then takes. store is NativeLengthStore(o).
bool AppendsElement(NXObjectBase* o, NXObjectBase* store, const char* name, uint64_t index, const RValue& value)
{
    if (!store || index < uint64_t(store->slotCount) || index >= kJSArrayMaxLength) return false;
    if (!JS_IsDataDescriptor(value) && value.Kind() != VALUE_UNDEFINED) return false;
    if (g_JSExceptionPending || !Extensible(o)) return false;
    if (!OwnRoutineIs(o, kJSGetOwnName, reinterpret_cast<const void*>(&JS_Array_GetOwnProperty)) ||
        !OwnRoutineIs(o, kJSDefineName, reinterpret_cast<const void*>(&JS_Array_DefineOwnProperty)))
        return false;
    if (InheritsAnything(o, name)) return false;
    RValue v = value;
    v.flags = 0;
    return JS_ArrayStore_Set(store, int64_t(index), v);
}

void DefineElement(NXObjectBase* a, uint64_t index, const RValue& value)
{
    char name[24];
    IndexText(name, sizeof name, index);
    RValue d = value;
    d.flags = kEnumerableElementFlags;
    JS_CallDefineOwnProperty(a, name, &d, false);
}

// Start or end of slice and splice: relative to the length, clamped.
uint32_t Relative(int32_t v, uint32_t length)
{
    int64_t r = v < 0 ? int64_t(length) + v : int64_t(v);
    if (r < 0) r = 0;
    if (r > int64_t(length)) r = length;
    return uint32_t(r);
}

// The text of join and toLocaleString; false when it ended with an error.
bool JoinText(NXObjectBase* o, const char* separator, bool locale, JS_TextBuilder& text)
{
    bool failed;
    uint32_t n = LengthOf(o, failed);
    if (failed) return false;
    bool previousMissing = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0 && !previousMissing) text.Append(separator);
        RValue e;
        if (!StoredElement(o, i, e)) {
            char name[24];
            IndexText(name, sizeof name, i);
            if (!GetNamed(o, name, e)) return false;
        }
        previousMissing = e.Kind() == VALUE_UNSET;
        uint32_t k = e.Kind();
        if (k == VALUE_UNSET || k == VALUE_UNDEFINED || k == VALUE_NULL) {
            RValue_Release(e);
            continue;
        }
        if (!locale) {
            RValue s = RValue_MakeUndefined();
            int code = JS_ToString(&s, e);
            RValue_Release(e);
            if (code == 1) JS_ThrowTypeError("Array.join : toString on element caused exception");
            if (code != 0) {
                RValue_Release(s);
                return false;
            }
            text.Append(RValue_GetString(s), RValue_GetStringLength(s));
            RValue_Release(s);
            continue;
        }
        RValue obj = RValue_MakeUndefined();
        int code = F_JS_ToObject(&obj, e);
        RValue_Release(e);
        if (code != 0) {
            JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return false;
        }
        RValue f = RValue_MakeKind(VALUE_UNSET);
        if (JS_Get(obj.pObj, &f, "toLocaleString") == 2) return false;
        if (JS_IsObject(f) && JS_IsCallable(f)) {
            RValue r = RValue_MakeUndefined();
            code = JS_Call(obj.pObj, &r, f.pObj, 0, nullptr);
            if (code == 2) {
                RValue_Release(r);
                RValue_Release(f);
                return false;
            }
            if (const char* t = RValue_GetString(r)) text.Append(t, RValue_GetStringLength(r));
            RValue_Release(r);
        }
        RValue_Release(f);
    }
    return true;
}

} // namespace

void JS_Array_Join(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = JS_ThisObject(self);
    if (!o) return;
    RValue sep = RValue_MakeUndefined();
    if (argc > 0) {
        int code = JS_ToString(&sep, args[0]);
        if (code == 1) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (code != 0) {
            RValue_Release(sep);
            return;
        }
    } else {
        RValue_SetString(sep, ",");
    }
    JS_TextBuilder text;
    bool ok = JoinText(o, RValue_GetString(sep) ? RValue_GetString(sep) : "", false, text);
    RValue_Release(sep);
    if (!ok) return;
    RValue_SetStringLength(result, text.Text(), text.length);
}

void JS_Array_ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    NXObjectBase* o = JS_ThisObject(self);
    if (!o) return;
    JS_TextBuilder text;
    if (!JoinText(o, ",", true, text)) return;
    RValue_SetStringLength(result, text.Text(), text.length);
}

void JS_Array_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    NXObjectBase* o = JS_ThisObject(self);
    if (!o) return;
    RValue f = RValue_MakeKind(VALUE_UNSET);
    if (JS_Get(o, &f, "join") == 2) return;
    if (JS_IsObject(f) && JS_IsCallable(f)) {
        RValue r = RValue_MakeUndefined();
        JS_Call(o, &r, f.pObj, 0, nullptr);
        RValue_Release(result);
        result = r;
    } else {
        JS_Object_ToString(result, self, other, argc, args);
    }
    RValue_Release(f);
}

void JS_Array_Pop(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    NXObjectBase* o = JS_ThisObject(self);
    if (!o) return;
    bool failed;
    uint32_t n = LengthOf(o, failed);
    RValue_Release(result);
    if (failed || n == 0) return;
    // The last element read, deleted and cut off by the length in the store.
    if (NXObjectBase* store = PlainElementStore(o, n - 1, n)) {
        result = store->slots[n - 1];
        JS_Hold(result);
        JS_ArrayStore_SetLength(store, n - 1);
        return;
    }
    char name[24];
    IndexText(name, sizeof name, n - 1);
    RValue e;
    if (!GetNamed(o, name, e)) return;
    if (e.Kind() == VALUE_UNSET) e = RValue_MakeUndefined();
    result = e;
    if (!DeleteNamed(o, name)) return;
    PutLength(o, n - 1);
}

void JS_Array_Push(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = JS_ThisObject(self);
    if (!o) return;
    // Known while only the element store is written (no setter runs); its
    // count is the length GenericThis would read.
    NXObjectBase* store = NativeLengthStore(o);
    uint32_t length = store ? uint32_t(store->slotCount) : 0;
    if (!store && !GenericThis(self, o, length)) return;
    uint64_t n = length;
    for (int i = 0; i < argc; ++i, ++n) {
        if (n >= kJSArrayMaxLength) {
            ThrowLength();
            return;
        }
        char name[24];
        IndexText(name, sizeof name, n);
        if (AppendsElement(o, store, name, n, args[i])) continue;
        if (JS_Put(o, args[i], name, true) == 2) return;
        store = NativeLengthStore(o);
    }
    if (store) {
        if (!JS_ArrayStore_SetLength(store, uint32_t(n))) return;
    } else if (!PutLength(o, double(n))) {
        return;
    }
    RValue_Release(result);
    result = RValue_MakeReal(double(n));
}

void JS_Array_Reverse(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    NXObjectBase* o;
    uint32_t n;
    if (!GenericThis(self, o, n)) return;
    for (uint32_t lower = 0; lower < n / 2; ++lower) {
        uint32_t upper = n - lower - 1;
        char ln[24], un[24];
        IndexText(ln, sizeof ln, lower);
        IndexText(un, sizeof un, upper);
        bool lowerExists = Present(o, ln), upperExists = Present(o, un);
        RValue lv, uv;
        if (!GetNamed(o, ln, lv)) return;
        if (!GetNamed(o, un, uv)) {
            RValue_Release(lv);
            return;
        }
        int code = 0;
        if (lowerExists && upperExists) {
            code = JS_Put(o, lv, un, true);
            if (code == 0) code = JS_Put(o, uv, ln, true);
        } else if (lowerExists) {
            code = JS_Put(o, lv, un, true);
            if (code == 0 && !DeleteNamed(o, ln)) code = 2;
        } else if (upperExists) {
            code = JS_Put(o, uv, ln, true);
            if (code == 0 && !DeleteNamed(o, un)) code = 2;
        }
        RValue_Release(lv);
        RValue_Release(uv);
        if (code == 2 || g_JSExceptionPending) return;
    }
    RValue_Release(result);
    result = ObjectValue(o);
}

void JS_Array_Shift(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    NXObjectBase* o;
    uint32_t n;
    if (!GenericThis(self, o, n)) return;
    RValue_Release(result);
    if (n == 0) {
        PutLength(o, 0);
        return;
    }
    // Each element put over the one before it (flags 6, as the put by index
    // gives), the last one deleted and cut off by the length, in the store.
    if (NXObjectBase* store = PlainElementStore(o, 0, n)) {
        result = store->slots[0];
        JS_Hold(result);
        for (uint32_t k = 1; k < n; ++k) JS_ArrayStore_Set(store, int64_t(k) - 1, store->slots[k]);
        JS_ArrayStore_SetLength(store, n - 1);
        return;
    }
    RValue first;
    if (!GetNamed(o, "0", first)) return;
    if (first.Kind() == VALUE_UNSET) first = RValue_MakeUndefined();
    result = first;
    for (uint32_t k = 1; k < n; ++k)
        if (!MoveElement(o, k, k - 1)) return;
    char last[24];
    IndexText(last, sizeof last, n - 1);
    if (!DeleteNamed(o, last)) return;
    PutLength(o, n - 1);
}

void JS_Array_Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o;
    uint32_t n;
    if (!GenericThis(self, o, n)) return;
    uint32_t start = argc > 0 ? Relative(Arg_GetInt32(args, 0), n) : 0;
    uint32_t end = argc > 1 ? Relative(Arg_GetInt32(args, 1), n) : n;
    NXObjectBase* a = JS_NewArrayObject(0);
    RValue_Release(result);
    result = ObjectValue(a);
    for (uint32_t k = start; k < end; ++k) {
        char name[24];
        IndexText(name, sizeof name, k);
        if (!Present(o, name)) continue;
        RValue v;
        if (!GetNamed(o, name, v)) return;
        DefineElement(a, k - start, v);
        RValue_Release(v);
    }
}

void JS_Array_Splice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o;
    uint32_t n;
    if (!GenericThis(self, o, n)) return;
    uint32_t start = argc > 0 ? Relative(Arg_GetInt32(args, 0), n) : 0;
    // With fewer than two arguments everything from start goes, as the standard does.
    int64_t dc = argc > 1 ? int64_t(Arg_GetInt32(args, 1)) : int64_t(n) - start;
    if (dc < 0) dc = 0;
    if (dc > int64_t(n) - start) dc = int64_t(n) - start;
    uint32_t deleteCount = uint32_t(dc);
    uint32_t itemCount = argc > 2 ? uint32_t(argc - 2) : 0;
    if (uint64_t(n) - deleteCount + itemCount > kJSArrayMaxLength) {
        ThrowLength();
        return;
    }
    NXObjectBase* a = JS_NewArrayObject(0);
    RValue_Release(result);
    result = ObjectValue(a);
    char from[24], to[24];
    for (uint32_t i = 0; i < deleteCount; ++i) {
        IndexText(from, sizeof from, start + i);
        if (!Present(o, from)) continue;
        RValue v;
        if (!GetNamed(o, from, v)) return;
        DefineElement(a, i, v);
        RValue_Release(v);
    }
    if (itemCount < deleteCount) {
        for (uint32_t k = start; k < n - deleteCount; ++k)
            if (!MoveElement(o, k + deleteCount, k + itemCount)) return;
        for (uint32_t k = n; k > n - deleteCount + itemCount; --k) {
            IndexText(to, sizeof to, k - 1);
            if (!DeleteNamed(o, to)) return;
        }
    } else if (itemCount > deleteCount) {
        for (uint32_t k = n - deleteCount; k > start; --k)
            if (!MoveElement(o, k + deleteCount - 1, k + itemCount - 1)) return;
    }
    for (uint32_t i = 0; i < itemCount; ++i) {
        IndexText(to, sizeof to, start + i);
        if (JS_Put(o, args[2 + i], to, true) == 2) return;
    }
    PutLength(o, double(n - deleteCount + itemCount));
}

// ---------------------------------------------------------------------------
// Element-store methods

void JS_Array_IsArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    bool is = argc > 0 && JS_IsObject(args[0]) && JS_IsArrayObject(args[0].pObj);
    RValue_Release(result);
    result = RValue_MakeBool(is);
}

void JS_Array_IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue_Release(result);
    result = RValue_MakeReal(-1);
    NXObjectBase* store = ArrayThis(self);
    if (!store) return;
    RValue search = argc > 0 ? args[0] : RValue_MakeUndefined();
    int64_t count = store->slotCount;
    double s = argc > 1 ? JS_ToInteger(args[1]) : 0;
    if (!(s >= 0) || s >= double(count)) return;
    for (int64_t k = int64_t(s); k < count; ++k) {
        if (JS_StrictEquals(search, store->slots[k])) {
            result.val = double(k);
            return;
        }
    }
}

void JS_Array_LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue_Release(result);
    result = RValue_MakeReal(-1);
    NXObjectBase* store = ArrayThis(self);
    if (!store) return;
    RValue search = argc > 0 ? args[0] : RValue_MakeUndefined();
    int64_t count = store->slotCount;
    if (count == 0) return;
    double s = argc > 1 ? JS_ToInteger(args[1]) : double(count - 1);
    if (s != s || s < 0) return;
    int64_t start = s >= double(count) ? count - 1 : int64_t(s);
    for (int64_t k = start; k >= 0; --k) {
        if (JS_StrictEquals(search, store->slots[k])) {
            result.val = double(k);
            return;
        }
    }
}

void JS_Array_Unshift(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* store = ArrayThis(self);
    if (!store) return;
    int32_t old = store->slotCount;
    if (argc > 0) {
        if (int64_t(old) + argc > int64_t(kJSArrayMaxLength)) {
            ThrowLength();
            return;
        }
        Reserve(store, old + argc);
        // The existing values move up whole, keeping their references.
        std::memmove(store->slots + argc, store->slots, sizeof(RValue) * size_t(old));
        RValue_Relocated(store->slots + argc, size_t(old), store->slots);
        for (int i = 0; i < argc; ++i) {
            RValue_CopyInto(store->slots[i], args[i]);
            store->slots[i].flags = kElementFlags;
        }
        store->slotCount = old + argc;
    }
    RValue_Release(result);
    result = RValue_MakeReal(double(old + (argc > 0 ? argc : 0)));
}

void JS_Array_Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* a = JS_NewArrayObject(0);
    RValue_Release(result);
    result = ObjectValue(a);
    NXObjectBase* target = JS_ArrayStore(a);
    std::vector<RValue> items;
    items.push_back(ObjectValue(JS_ThisObject(self)));
    for (int i = 0; i < argc; ++i) items.push_back(args[i]);
    for (const RValue& item : items) {
        if (JS_IsObject(item) && JS_IsArrayObject(item.pObj)) {
            NXObjectBase* source = JS_ArrayStore(item.pObj);
            for (int32_t k = 0; source && k < source->slotCount; ++k) {
                if (source->slots[k].Kind() == VALUE_UNSET) continue;
                RValue v = source->slots[k];
                if (!JS_ArrayStore_Set(target, target->slotCount, v)) return;
            }
            continue;
        }
        RValue s = RValue_MakeUndefined();
        int code = JS_ToString(&s, item);
        if (code != 0) {
            RValue_Release(s);
            if (code == 1) JS_ThrowTypeError("Array.concat : toString on element caused exception");
            return;
        }
        bool stored = JS_ArrayStore_Set(target, target->slotCount, s);
        RValue_Release(s);
        if (!stored) return;
    }
}

void JS_Array_Sort(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* store = ArrayThis(self);
    if (!store) return;
    RValue compare = RValue_MakeUndefined();
    JS_SortComparator comparator = JS_SortCompareAsStrings;
    if (argc > 0) {
        if (!JS_IsCallable(args[0])) {
            JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
            return;
        }
        compare = args[0];
        comparator = JS_SortCompareWithFunction;
    }
    if (comparator == JS_SortCompareAsStrings && store->slotCount > 1 && SortStoreByKeys(store)) {
        RValue_Release(result);
        result = ObjectValue(JS_ThisObject(self));
        return;
    }
    // A private copy that holds its references: a comparator may change the
    // array (push, pop, length) while the sort runs.
    int32_t n = store->slotCount;
    std::vector<RValue> copy(size_t(n > 0 ? n : 0));
    const GCRootVector keep(copy);  // the comparator may drop the array's own references
    for (int32_t i = 0; i < n; ++i) RValue_CopyInto(copy[size_t(i)], store->slots[i]);
    int rc = n > 1 ? JS_ArraySortRange(copy.data(), 0, n - 1, compare, comparator) : 0;
    if (rc == 0) {
        NXObjectBase* now = JS_ArrayStore(JS_ThisObject(self));
        for (int32_t i = 0; now && i < n && i < now->slotCount; ++i) {
            RValue_Copy(now->slots[i], copy[size_t(i)]);
            now->slots[i].flags = copy[size_t(i)].flags;
        }
    }
    for (RValue& v : copy) RValue_Release(v);
    if (rc == -4) return;
    if (rc == -5) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    RValue_Release(result);
    result = ObjectValue(JS_ThisObject(self));
}

namespace {

enum class Walk { kEvery, kSome, kForEach, kMap, kFilter };

const char* const kWalkNames[] = {"every", "some", "forEach", "map", "filter"};

void Iterate(Walk kind, RValue& result, CInstance* self, int argc, RValue* args)
{
    const char* method = kWalkNames[int(kind)];
    RValue_Release(result);
    if (kind == Walk::kEvery) result = RValue_MakeBool(false);
    else if (kind == Walk::kSome) result = RValue_MakeBool(true);
    NXObjectBase* array = JS_ThisObject(self);
    if (!ArrayThis(self)) return;
    std::string text;
    if (argc < 1 || !JS_IsCallable(args[0])) {
        text = std::string("Could not call comparison function from Array.prototype.") + method;
        JS_ThrowTypeError(text.c_str());
        return;
    }
    NXObjectBase* thisArg = argc > 1 && JS_IsObject(args[1]) ? args[1].pObj : nullptr;
    NXObjectBase* made = nullptr;
    if (kind == Walk::kMap || kind == Walk::kFilter) {
        made = JS_NewArrayObject(0);
        result = ObjectValue(made);
    }
    RValue callback = args[0];
    for (int32_t k = 0;; ++k) {
        // The store and its count again at every step: the callback may change them.
        NXObjectBase* store = JS_ArrayStore(array);
        if (!store || k >= store->slotCount) break;
        if (store->slots[k].Kind() == VALUE_UNSET) continue;
        if (!JS_IsObject(callback)) {
            text = std::string("Type error occurred in function called by Array.prototype.") + method;
            JS_ThrowTypeError(text.c_str());
            return;
        }
        RValue a[3];
        RValue_CopyInto(a[0], store->slots[k]);
        a[1] = RValue_MakeReal(k);
        a[2] = ObjectValue(array);
        RValue r = RValue_MakeUndefined();
        int code = JS_Call(thisArg, &r, callback.pObj, 3, a);
        if (code == 2) {
            RValue_Release(a[0]);
            RValue_Release(r);
            return;
        }
        bool truth = JS_ToBoolean(r);
        switch (kind) {
        case Walk::kEvery:
            if (!truth) {
                RValue_Release(a[0]);
                RValue_Release(r);
                result = RValue_MakeBool(false);
                return;
            }
            break;
        case Walk::kSome:
            if (truth) {
                RValue_Release(a[0]);
                RValue_Release(r);
                result = RValue_MakeBool(true);
                return;
            }
            break;
        case Walk::kMap:
            DefineElement(made, uint64_t(k), r);
            break;
        case Walk::kFilter:
            if (truth) JS_ArrayStore_Set(JS_ArrayStore(made), JS_ArrayStore(made)->slotCount, a[0]);
            break;
        case Walk::kForEach:
            break;
        }
        RValue_Release(a[0]);
        RValue_Release(r);
        if (g_JSRethrowPending && g_JSExceptionPending) return;
    }
    if (kind == Walk::kEvery) result = RValue_MakeBool(true);
    else if (kind == Walk::kSome) result = RValue_MakeBool(false);
}

void Reduce(bool right, RValue& result, CInstance* self, int argc, RValue* args)
{
    const char* method = right ? "reduceRight" : "reduce";
    RValue_Release(result);
    NXObjectBase* array = JS_ThisObject(self);
    NXObjectBase* store = ArrayThis(self);
    if (!store) return;
    std::string text;
    if (argc < 1 || !JS_IsCallable(args[0])) {
        text = std::string("Could not call comparison function from Array.prototype.") + method;
        JS_ThrowTypeError(text.c_str());
        return;
    }
    RValue callback = args[0];
    int32_t count = store->slotCount;
    RValue acc;
    int32_t k;
    if (argc > 1) {
        RValue_CopyInto(acc, args[1]);
        k = right ? count - 1 : 0;
    } else {
        if (count == 0) {
            JS_ThrowTypeError("Reduce of empty array with no initial value");
            return;
        }
        k = right ? count - 1 : 0;
        RValue_CopyInto(acc, store->slots[k]);  // taken even when it is a hole
        k += right ? -1 : 1;
    }
    for (;; k += right ? -1 : 1) {
        store = JS_ArrayStore(array);
        if (!store || k < 0 || k >= store->slotCount) break;
        if (store->slots[k].Kind() == VALUE_UNSET) continue;
        if (!JS_IsObject(callback)) {
            text = std::string("Type error occurred in function called by Array.prototype.") + method;
            JS_ThrowTypeError(text.c_str());
            RValue_Release(acc);
            return;
        }
        RValue a[4];
        a[0] = acc;  // the accumulator's reference moves into the call
        RValue_CopyInto(a[1], store->slots[k]);
        a[2] = RValue_MakeReal(k);
        a[3] = ObjectValue(array);
        RValue r = RValue_MakeUndefined();
        int code = JS_Call(nullptr, &r, callback.pObj, 4, a);
        RValue_Release(a[0]);
        RValue_Release(a[1]);
        acc = r;
        if (code == 2) {
            RValue_Release(acc);
            return;
        }
    }
    result = acc;
}

} // namespace

void JS_Array_Every(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Iterate(Walk::kEvery, result, self, argc, args);
}
void JS_Array_Some(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Iterate(Walk::kSome, result, self, argc, args);
}
void JS_Array_ForEach(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Iterate(Walk::kForEach, result, self, argc, args);
}
void JS_Array_Map(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Iterate(Walk::kMap, result, self, argc, args);
}
void JS_Array_Filter(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Iterate(Walk::kFilter, result, self, argc, args);
}
void JS_Array_Reduce(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Reduce(false, result, self, argc, args);
}
void JS_Array_ReduceRight(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Reduce(true, result, self, argc, args);
}

// ---------------------------------------------------------------------------
// Set-up

void JS_SetUpArray(NXObjectBase* global)
{
    NXObjectBase* proto = JS_NewObjectRaw();
    g_JSArrayPrototype = proto;
    RValue cls = RValue_MakeUndefined();
    RValue_SetString(cls, "[[Array]]");
    JS_SetOwnValue(proto, kJSClassName, cls, 0);
    RValue_Release(cls);
    JS_SetOwnObject(proto, kJSPrototypeName, g_JSObjectPrototype, 0);
    JS_SetOwnValue(proto, kJSExtensibleName, RValue_MakeReal(1), 0);
    static const struct {
        const char* name;
        BuiltinHandler handler;
        int length;
    } kMethods[] = {
        {"toString", JS_Array_ToString, 0},   {"toLocaleString", JS_Array_ToLocaleString, 0},
        {"concat", JS_Array_Concat, 1},       {"join", JS_Array_Join, 0},
        {"pop", JS_Array_Pop, 0},             {"push", JS_Array_Push, 1},
        {"reverse", JS_Array_Reverse, 0},     {"shift", JS_Array_Shift, 0},
        {"slice", JS_Array_Slice, 2},         {"sort", JS_Array_Sort, 1},
        {"splice", JS_Array_Splice, 2},       {"unshift", JS_Array_Unshift, 1},
        {"indexOf", JS_Array_IndexOf, 1},     {"lastIndexOf", JS_Array_LastIndexOf, 1},
        {"every", JS_Array_Every, 1},         {"some", JS_Array_Some, 1},
        {"forEach", JS_Array_ForEach, 1},     {"map", JS_Array_Map, 1},
        {"filter", JS_Array_Filter, 1},       {"reduce", JS_Array_Reduce, 1},
        {"reduceRight", JS_Array_ReduceRight, 1},
    };
    for (const auto& m : kMethods)
        JS_SetOwnObject(proto, JS_MakeName(m.name), JS_MakeNativeFunction(m.handler, m.length, false), kElementFlags);
    NXObjectBase* ctor = JS_MakeNativeFunction(JS_Array_Call, 0, false);
    JS_SetOwnObject(ctor, JS_MakeName("isArray"), JS_MakeNativeFunction(JS_Array_IsArray, 0, false), 0);
    JS_RegisterRoutine(reinterpret_cast<const void*>(&JS_Array_Construct), kJSRoutineConstruct);
    JS_SetOwnRoutine(ctor, kJSConstructName, reinterpret_cast<const void*>(&JS_Array_Construct));
    JS_SetOwnObject(proto, kConstructorName, ctor, 0);
    if (ctor->slotCount < 1) ctor->EnsureSlots(1);
    RValue_Release(ctor->slots[0]);
    ctor->slots[0] = JS_MakeObjectValue(proto, 0);
    if (global) JS_SetOwnObject(global, JS_MakeName("Array"), ctor, 0);
}
