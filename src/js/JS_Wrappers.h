// The wrapper objects ToObject makes of primitive values: String objects
// (with their UTF-16 form and their index names), Number objects and Boolean
// objects. The constructors' own objects (String.prototype and its methods,
// Number's) are made by the set-up of those objects; these routines need
// only their prototypes (null until then).
#pragma once
#include "core/RValue.h"

class CInstance;
class NXObjectBase;

// [[Construct]] of String: out (released first) := a String object of
// ToString(argument 0) (the empty string without an argument). A pending
// exception ends it; a refusal throws TypeError "Could not convert argument
// to a string in new String".
void JS_String_Construct(RValue& out, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);
// [[GetOwnProperty]] of String objects: own entries that hold a value, then
// the name's slot, then a canonical index name (its character, flags 1;
// undefined past the end); otherwise unset.
void JS_String_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name);
// [[Construct]] of Number: [[PrimitiveValue]] = ToNumber(argument 0), +0 without one.
void JS_Number_Construct(RValue& out, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);

// Drops the characters kept for String objects' index look-ups (run end).
void JS_ReleaseHeldCharacters();

// Makers for ToObject.
void JS_NewNumberObject(RValue& out, double value);
int JS_NewStringObject(RValue& out, const RValue& string);  // 0, or 2 with an exception pending
void JS_NewBooleanObject(RValue& out, bool value);
