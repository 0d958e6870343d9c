// Date objects and the Date constructor: new Date with no argument (the
// current second), one (a text parsed as Date.parse does, or a time value
// kept as it is) or two to seven (UTC fields, clipped); Date.now, Date.UTC,
// Date.parse, and Date.prototype, whose one working method is toISOString.
#pragma once
#include "core/RValue.h"

class CInstance;
class NXObjectBase;

// out (released first) := a new Date object of time value t.
void JS_CreateDateObject(RValue& out, double t);

void JS_Date_Construct(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);
// Date called as a function: the same object, converted to a string (which
// throws, as Date.prototype.toString is unimplemented).
void JS_Date_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_Now(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_UTC(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_Parse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Date.prototype.toISOString: RangeError "NoMessage" without an own
// [[PrimitiveValue]], RangeError "Invalid time value" when it names no date.
void JS_Date_ToISOString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sets the time helpers' NaN, makes Date.prototype (g_JSDatePrototype) with
// its methods and the constructor with now, UTC and parse, and publishes
// "Date" on the global object.
void JS_SetUpDate(NXObjectBase* global);
