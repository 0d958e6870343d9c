// JSON between runtime objects and text, through json-c and the runner's
// value converters (the ones json_encode and json_decode use).
// JSON.stringify writes an object's enumerable own properties one level
// deep: reals, strings, runner arrays and pointers carry data, undefined is
// written as an empty object, and nested objects, bools and integers as
// null. JSON.parse builds objects of JSON objects, reals of numbers and
// booleans, strings of strings, the real 0 of arrays, and drops nulls.
#pragma once
#include "core/RValue.h"

class CInstance;
class NXObjectBase;
struct json_object;

// JSON.stringify(value): an object's text as above; a value that is not an
// object is written alone by the same table; no argument gives undefined.
void JSON_Stringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// out (released first) := a new object holding the JSON object's members.
void JSON_ObjectToJS(const json_object* object, RValue& out);
// JSON.parse(text): SyntaxError "JSON.parse - unexpected non-whitespace
// character at pos %d of input" when the text goes on after its value,
// "JSON.parse - error parsing input data" when it holds none. A top value
// that is not an object converts as a member does (an array the real 0,
// null gives null).
void JSON_Parse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The JSON object (parse and stringify), published on the global object.
void JS_SetUpJSON(NXObjectBase* global);
