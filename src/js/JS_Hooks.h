// What the object runtime serves the layers beneath it: core's property
// look-up, its accessor calls, the number of an object argument, the text
// form of an object value, and the run-state reset.
#pragma once
#include "core/RValue.h"

#include <string>

class NXObjectBase;

// g_pfnObjectGetProperty: JS_GetProperty with a reference of its own in out
// (the caller releases what it reads).
void JS_ObjectPropertyHook(NXObjectBase* object, RValue* out, const char* name);
// g_pfnObjectToNumber: ToPrimitive (hint Number), then ToNumber; NaN when
// that fails (an exception it raised stays pending).
double JS_ObjectToNumberHook(const RValue& object);
// g_pObjectTextHook: appends the string result of the object's callable
// "toString"; nothing for an object that is being converted already.
void JS_ObjectTextHook(NXObjectBase* object, std::string& out);
// Collector roots: the standard objects and the exception value.
void JS_MarkRoots(void (*mark)(NXObjectBase* object));
// The standard objects forgotten, the exception state cleared, the builtins'
// stand-in instance freed.
void JS_ResetRunState();
