/*
 * Holds the out-of-line half of the value helpers that compiled handlers call: comparing, adding,
 * joining text, and reaching builtin variables of other instances. For a builtin the caller passes
 * a ref, a position in g_VarRefs, and the id stored there picks the variable.
 */
#include "FennickCode.h"

#include "library/Support_Data_Structures.h"
#include "runtime/Event.h"

#include <cmath>
#include <cstring>
#include <string>

namespace fennick {

ResultValue::ResultValue() { RValue_SetUndefined(v); }
ResultValue::~ResultValue() { RValue_Release(v); }

int CompareVars(const RValue& a, const RValue& b) { return RValue_Compare(a, b, g_CompareEpsilon); }

bool EqualLiteral(const RValue& v, const char* literal)
{
    if (v.Kind() != VALUE_STRING) return false;
    const char* text = RValue_GetString(v);
    if (!text) return *literal == '\0';
    // Lengths are compared first, so memcmp stays within both texts and "ab" does not match "abc".
    return RValue_GetStringLength(v) == std::strlen(literal) && std::memcmp(text, literal, std::strlen(literal)) == 0;
}

void AddNumber(RValue& v, double n)
{
    if (v.Kind() == VALUE_STRING) {
        Runtime_Error("unable to add a number to string");
        return;
    }
    if (v.Kind() == VALUE_REAL) v.val += n;
}

void StoreJoin(RValue& slot, const char* literal, const RValue& text)
{
    // The text is copied out before the slot is released, so slot and text may be the same value.
    std::string joined = literal;
    if (const char* t = RValue_GetString(text)) joined.append(t, RValue_GetStringLength(text));
    RValue_Release(slot);
    RValue_SetStringLength(slot, joined.data(), joined.size());
}

namespace {

// A target value as an instance id or object index: truncated toward zero.
int TargetOf(const RValue& v) { return int(std::trunc(v.val)); }

} // namespace

void GetBuiltinOf(const RValue& target, int ref, RValue& out)
{
    // A target of 100004.9 addresses 100004, and -0.5 becomes 0.
    Variable_GetValueByTarget(TargetOf(target), g_VarRefs[ref].id, kNoIndex, &out);
}

void SetBuiltinRealOn(int target, int ref, double d)
{
    RValue v = RValue_MakeReal(d);
    Variable_SetValueByTarget(target, g_VarRefs[ref].id, kNoIndex, &v);
}

} // namespace fennick
