// Builtin argument converters. A builtin handler reads each argument through
// the converter of the C type it wants; a kind the converter does not accept
// is reported as a runtime error naming the builtin being called
// (g_CurrentBuiltin), the argument's position (from 1) and its kind, and the
// converter yields its fallback (0, false, null, or all bits set for
// pointers). Plus the conversions behind the builtins real, ptr and int64.
#pragma once
#include "core/RValue.h"

#include <cmath>
#include <cstdint>

bool Arg_GetAnyBool(const RValue* args, int n);
int32_t Arg_GetAnyInt32(const RValue* args, int n);
uint32_t Arg_GetUInt32(const RValue* args, int n);
int64_t Arg_GetAnyInt64(const RValue* args, int n);
double Arg_GetAnyReal(const RValue* args, int n);
float Arg_GetAnyFloat(const RValue* args, int n);
void* Arg_GetPointer(const RValue* args, int n);

// The same five readers with the usual argument, a real without marks, read
// in place; every other kind goes to the converter above (Arg_GetAny*).
inline bool Arg_GetBool(const RValue* args, int n)
{
    const RValue& v = args[n];
    return v.kind == VALUE_REAL ? v.val > 0.5 : Arg_GetAnyBool(args, n);
}
// Arg_GetInt32's quick half: true, with the value, when the argument is a real
// without marks that converts in place; false (out untouched) when it needs
// the converter.
inline bool Arg_TryInt32(const RValue* args, int n, int32_t& out)
{
    const RValue& v = args[n];
    if (v.kind != VALUE_REAL || !(v.val > -2147483649.0 && v.val < 2147483648.0)) return false;
    out = int32_t(v.val);
    return true;
}
inline int32_t Arg_GetInt32(const RValue* args, int n)
{
    int32_t value;
    if (Arg_TryInt32(args, n, value)) return value;
    return Arg_GetAnyInt32(args, n);
}
inline int64_t Arg_GetInt64(const RValue* args, int n)
{
    const RValue& v = args[n];
    if (v.kind == VALUE_REAL && v.val >= -9223372036854775808.0 && v.val < 9223372036854775808.0) return int64_t(v.val);
    return Arg_GetAnyInt64(args, n);
}
inline double Arg_GetReal(const RValue* args, int n)
{
    const RValue& v = args[n];
    if (v.kind == VALUE_REAL) return std::isfinite(v.val) ? v.val : 0.0;
    return Arg_GetAnyReal(args, n);
}
inline float Arg_GetFloat(const RValue* args, int n)
{
    const RValue& v = args[n];
    if (v.kind == VALUE_REAL) return std::isfinite(v.val) ? float(v.val) : 0.0f;
    return Arg_GetAnyFloat(args, n);
}
// A builtin's refusal of an argument it cannot hold (a count, size,
// position, index or repeat past what it can store or compute with): a
// runtime error "<builtin> argument N out of range (value)". The builtin then
// returns without doing its work.
void Arg_ReportOutOfRange(const RValue* args, int n);
// A refusal the builtin words itself: "<builtin>: " and the formatted text.
void Builtin_Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of a string argument (it belongs to the argument); null for a null
// text and, silently, for an object.
const char* Arg_GetString(const RValue* args, int n);

double RValue_ToReal(const RValue& v);
void* RValue_ToPointer(const RValue& v);
int64_t RValue_ToInt64(const RValue& v);

// The number a text stands for by the object runtime's rules: surrounding
// white space skipped, the empty text 0, "0x" hexadecimal, [+-]Infinity, a
// decimal literal; anything else NaN.
double String_ToNumber(const char* text);

// The object runtime's conversion of an object to a number (ToPrimitive, then
// ToNumber); without the object runtime an object converts to NaN.
inline double Arg_ObjectToNaN(const RValue&) { return NAN; }
extern double (*g_pfnObjectToNumber)(const RValue& object);
