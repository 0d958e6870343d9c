// The indexed side of the object runtime: the element store behind Array
// and Arguments objects, their own property routines, the length accessor,
// Arguments objects of script calls, Array objects and the Array
// constructor, the methods of Array.prototype and the sort.
//
// An Array or Arguments object keeps its elements in a separate object held
// in its slot 1: the store's slots are the elements, its slot count the
// length, its capacity the slots allocated (those past the count are unset).
// An unset element is a hole. Elements written by index get flags 6 (not
// enumerable), those "@@NewArray@@" places and an Arguments object's get 7.
//
// A length or index past kJSArrayMaxLength throws RangeError "Invalid array
// length" and changes nothing. No method keeps a pointer into a store
// across a call that can run script code: the store and its count are read
// again after each call.
#pragma once
#include "core/Code_Function.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"

#include <cstdint>

class CInstance;
class NXObjectBase;

constexpr uint32_t kJSArrayMaxLength = 1u << 26;

// The element store of an Array or Arguments object (slot 1), or null.
NXObjectBase* JS_ArrayStore(NXObjectBase* object);
bool JS_IsArrayObject(NXObjectBase* object);  // own [[Class]] "Array"

// Indexed read: true when answered (out, holding nothing to release, gets
// a copy with its reference); an Array with a real key reads its element
// (undefined out of range or for a key that is not a whole number), any
// other object looks the key up by value in its property list.
bool JS_ArrayGetIndexed(const RValue& object, const RValue& key, RValue* out);
// JS_ArrayGetIndexed's read of an Array (JS_IsArrayObject) at a real key k:
// out (released first) := a copy of the element, or undefined past the end
// and for a negative or fractional k.
void JS_ArrayReadIndex(NXObjectBase* array, double k, RValue* out);
// Indexed write: true when stored as an element (Arrays with a whole,
// non-negative real key); otherwise a property-list node keyed by the key.
bool JS_ArraySetIndexed(const RValue& object, const RValue& key, const RValue& value);
// Stores value at index (flags 6), growing the store; false for a negative
// index or one past the bound (RangeError thrown).
bool JS_ArrayStore_Set(NXObjectBase* store, int64_t index, const RValue& value);
// Room for at least capacity elements, the length unchanged: a caller that
// knows how many elements it will append grows the store once. Nothing
// past the bound.
void JS_ArrayStore_Reserve(NXObjectBase* store, int64_t capacity);
// The new length of a store: shorter releases the cut elements, longer
// fills with undefined. False (RangeError) past the bound.
bool JS_ArrayStore_SetLength(NXObjectBase* store, uint32_t length);

void JS_Array_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name);
int JS_Array_DefineOwnProperty(NXObjectBase* object, const char* name, const RValue* descriptor, bool throwFlag);
int JS_Array_PutByName(NXObjectBase* object, const char* name, const RValue* descriptor);
// [[Delete]]'s part for elements: false outside the store.
bool JS_ArrayDeleteElement(NXObjectBase* object, uint32_t index);

void JS_CreateArgumentsObject(RValue& out, NXObjectBase* function, int argc, const RValue* args, bool strict);
void JS_Arguments_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name);
int JS_Arguments_Put(NXObjectBase* object, const char* name, const RValue* descriptor, bool throwFlag);

// The length accessor halves.
void JS_Array_LengthGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_LengthSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// An accessor pair of two native functions (length 0 each).
NXObjectBase* JS_MakeNativeAccessorPair(void (*getter)(RValue&, CInstance*, CInstance*, int, RValue*),
                                        void (*setter)(RValue&, CInstance*, CInstance*, int, RValue*));
// A half of a native pair may be deferred: until its function object is
// needed it holds the native handler (VALUE_PTR) that function would call,
// so a new Array does not make its two length functions. A call of a
// deferred half calls the handler as the function would; every reader of a
// pair's halves as objects (descriptors, anything that hands the functions
// out or compares them) calls JS_ReadyAccessorPair first, which makes them
// once, getter first: from then on every reader sees the same two objects.
inline BuiltinHandler JS_DeferredHalf(const NXObjectBase* pair, int which)
{
    const RValue& h = pair->slots[which];
    return h.Kind() == VALUE_PTR ? reinterpret_cast<BuiltinHandler>(h.ptr) : nullptr;
}
void JS_MakeDeferredHalves(NXObjectBase* pair);
inline void JS_ReadyAccessorPair(NXObjectBase* pair)
{
    if (pair->slots[0].Kind() == VALUE_PTR || pair->slots[1].Kind() == VALUE_PTR) JS_MakeDeferredHalves(pair);
}
// The same pair with both halves deferred (JS_DeferredHalf): their function
// objects are made by JS_ReadyAccessorPair when first needed. The handlers
// must be the runtime's own (called with the this object as self).
NXObjectBase* JS_MakeDeferredAccessorPair(void (*getter)(RValue&, CInstance*, CInstance*, int, RValue*),
                                          void (*setter)(RValue&, CInstance*, CInstance*, int, RValue*));

// result (released first) := a new Array with n holes.
void JS_NewArray(RValue& result, CInstance* self, CInstance* other, int n, RValue* args);
NXObjectBase* JS_NewArrayObject(int n);
// The Array constructor (its [[Call_Cpp]]; [[Construct]] is JS_Array_Construct).
void JS_Array_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Construct(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);
void F_JS_NewArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sorting: comparators answer -1, 0, 1, or -4 (an exception is pending) or
// -5 (a conversion failed). The sort works on a range of values it owns.
using JS_SortComparator = int (*)(const RValue& compare, const RValue& x, const RValue& y);
int JS_SortCompareWithFunction(const RValue& compare, const RValue& x, const RValue& y);
int JS_SortCompareAsStrings(const RValue& compare, const RValue& x, const RValue& y);
int JS_ArraySortRange(RValue* elements, int low, int high, const RValue& compare, JS_SortComparator comparator);

// Array and Array.prototype's methods (BuiltinHandler form).
void JS_Array_IsArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_ToLocaleString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Concat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Join(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Pop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Push(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Reverse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Shift(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Slice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Sort(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Splice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Unshift(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_IndexOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_LastIndexOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Every(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Some(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_ForEach(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Map(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Filter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Reduce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_ReduceRight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Step 4 of the set-up: Array.prototype with its methods and the Array
// constructor on the global object.
void JS_SetUpArray(NXObjectBase* global);
