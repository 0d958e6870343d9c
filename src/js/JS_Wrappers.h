// The wrapper objects ToObject makes of primitive values: String objects
// (with their UTF-16 form and their index names), Number objects and Boolean
// objects. The constructors' own objects (String.prototype and its methods,
// Number's) are made by the set-up of those objects; these routines need
// only their prototypes (null until then).
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CInstance;
class NXObjectBase;

// [[Construct]] of String: out (released first) := a String object of
// ToString(argument 0) (the empty string without an argument). A pending
// exception ends it; a refusal throws TypeError "Could not convert argument
// to a string in new String".
void JS_String_Construct(RValue& out, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);
// [[GetOwnProperty]] of String objects: an own entry of the list, then the
// name's slot, then "length" (the UTF-16 length, flags 0) and the canonical
// index names below it (the unit's character, flags 1); otherwise unset.
// The index names and "length" are not stored: they are answered from the
// primitive on demand, so making a String object costs the same for any
// length of text.
void JS_String_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name);
// A String object's UTF-16 length (its index names are 0 .. length-1), or -1
// when the object is not a String object.
int32_t JS_StringObjectLength(NXObjectBase* object);
// The character of a String object's index (index below its length), as
// JS_String_GetOwnProperty answers it: a plain copy, flags 1.
RValue JS_StringObjectCharacter(NXObjectBase* object, int32_t index);
// True when name is one of the String object's answered properties ("length"
// or an index below it) with no entry of its own: they can be neither
// written, defined over nor deleted.
bool JS_StringObjectOwnsVirtual(NXObjectBase* object, const char* name);
// [[Construct]] of Number: [[PrimitiveValue]] = ToNumber(argument 0), +0 without one.
void JS_Number_Construct(RValue& out, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);

// Drops the characters kept for String objects' index look-ups (run end).
void JS_ReleaseHeldCharacters();

// The UTF-16 form of a string value's text (the empty text for any other
// value). The forms of the last few strings asked for are kept, keyed by
// their counted string (a shared string's text never changes, and the cache
// holds a reference), so that methods called again and again on one string
// convert it once. The answer stays valid until the next call.
class C_UTF16String;
const C_UTF16String& JS_StringUnits(const RValue& string);
// Forgets the kept forms (the run's end).
void JS_String_ForgetUnits();

// Makers for ToObject.
void JS_NewNumberObject(RValue& out, double value);
int JS_NewStringObject(RValue& out, const RValue& string);  // 0, or 2 with an exception pending
void JS_NewBooleanObject(RValue& out, bool value);
