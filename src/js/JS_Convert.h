// Conversions and operators of the object runtime, over every kind a value
// can have: ToPrimitive with [[DefaultValue]], ToBoolean, ToNumber, ToString,
// ToObject, ToInteger, ToInt32, ToUint32, typeof, callability, and the
// comparisons ===, == and <. Conversions that can run script code (valueOf,
// toString) answer 0 done, 1 not convertible (nothing thrown; the caller
// speaks), 2 an exception is pending.
//
// Every out value must hold nothing to release when passed (undefined or
// unset); what is written into it holds its own references.
#pragma once
#include "core/RValue.h"

class CInstance;
class NXObjectBase;

// Hints of ToPrimitive are value kinds: 1 String; 0, 7 and 10 Number; any
// other value String for a Date object and Number for every other object.
constexpr int kJSHintString = 1;
constexpr int kJSHintNumber = 0;
constexpr int kJSHintDefault = 5;

int F_JS_ToPrimitive(RValue* out, const RValue& value, int hint);
int JS_Object_DefaultValue(NXObjectBase* object, RValue* out, int hint);
bool JS_ToBoolean(const RValue& value);
int JS_ToNumber(RValue* out, const RValue& value);
// ToNumber's result as a double (NaN when it fails; the code in *code).
double JS_ToNumberValue(const RValue& value, int* code = nullptr);
int JS_ToString(RValue* out, const RValue& value);
int F_JS_ToObject(RValue* out, const RValue& value);
int JS_ToObjectArgs(RValue* out, CInstance* self, CInstance* other, int argc, const RValue& value);
int JS_ToObjectNoWrap(RValue* out, const RValue& value);
double JS_ToInteger(const RValue& value);
// JS_ToInteger of a number: NaN gives 0, infinities and zeros stay, anything
// else is cut toward zero.
inline double JS_ToIntegerOfNumber(double n)
{
    if (n != n) return 0;
    if (n == 0 || n - n != 0) return n;  // a zero, or an infinity (inf - inf is NaN)
    return n < 0 ? -__builtin_floor(-n) : __builtin_floor(n);
}
int JS_ToInt32(RValue* out, const RValue& value);
int JS_ToUint32(RValue* out, const RValue& value);
// The modulo-2^32 steps of ToInt32 and ToUint32 on a number.
double JS_NumberToInt32(double n);
double JS_NumberToUint32(double n);

bool JS_IsCallable(const RValue& value);
bool JS_HasCallProperty(NXObjectBase* object);
bool JS_IsNaNOrInfinity(double d);
bool JS_IsSignClear(double d);
// The typeof text of a value.
const char* JS_TypeOf(const RValue& value);

bool JS_StrictEquals(const RValue& x, const RValue& y);
// out's payload becomes the real 1 or 0 (out is a real).
int JS_AbstractEquals(RValue* out, const RValue& x, const RValue& y);
// x < y: out is a real 1 or 0, or undefined when a NaN is compared.
int JS_RelationalCompare(RValue* out, const RValue& x, const RValue& y, bool leftFirst);

// Number text of ToString: "NaN", "Infinity", "-Infinity", "0" for both
// zeros, else the shortest round-trip digits. Returns the text's length.
size_t JS_NumberToString(char* out, size_t size, double value);

// Builtins (BuiltinHandler signature).
void F_JS_TypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_Construct(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);
void JS_Global_IsNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_IsFinite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_Random(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
