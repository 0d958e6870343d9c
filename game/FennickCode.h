// The operations Fennick's compiled functions are made of: slots of globals
// and instance variables, builtin variables by resolved id, truth, the three
// kinds of comparison, adding and subtracting numbers, joining a literal with
// a text, builtin calls through the table, and the drawing and instance
// entries the handlers call directly.
#pragma once
#include "FennickGame.h"

#include "core/CallTrace.h"
#include "core/Code_Function.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "runtime/Instance.h"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace fennick {

// The array index that means "no index" for builtin variable access.
constexpr int32_t kNoIndex = INT32_MIN;

// A value owned by a compiled function's frame, released on every way out.
struct Temp {
    RValue v = RValue_MakeUndefined();
    Temp() = default;
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    ~Temp() { RValue_Release(v); }
};

// A compiled function's file-scope result: undefined from static
// initialisation, released at program exit (or by ReleaseResults).
struct ResultValue {
    RValue v;
    ResultValue();
    ~ResultValue();
    ResultValue(const ResultValue&) = delete;
    ResultValue& operator=(const ResultValue&) = delete;
};

// Global slot k of the global object.
inline RValue& Global(int k) { return g_GlobalObject->slots[k]; }
// Instance slot k of the running instance (grown when an instance was made
// before the slot count was known).
inline RValue& Local(CInstance* self, int k)
{
    if (k >= self->slotCount) self->EnsureSlots(kInstanceSlotCount);
    return self->slots[k];
}

// Truth: the payload read as a real is above 0.5, whatever the kind.
inline bool Truth(const RValue& v) { return v.val > 0.5; }

// A variable against a real constant, within the compare epsilon.
inline bool EqualConst(const RValue& v, double c) { return std::fabs(v.val - c) <= g_CompareEpsilon; }
inline bool AtMostConst(const RValue& v, double c) { return v.val - c <= g_CompareEpsilon; }
inline bool AboveConst(const RValue& v, double c) { return v.val - c > g_CompareEpsilon; }
// Two variables: RValue_Compare with the epsilon (0 equal, below 0 less).
int CompareVars(const RValue& a, const RValue& b);
// A variable against a text literal: only a string of exactly that text.
bool EqualLiteral(const RValue& v, const char* literal);

// Stores: a real, a new string of a literal, a copy of another variable.
inline void StoreReal(RValue& slot, double d)
{
    RValue_Release(slot);
    slot = RValue_MakeReal(d);
}
inline void StoreText(RValue& slot, const char* literal) { RValue_SetString(slot, literal); }
inline void StoreCopy(RValue& slot, const RValue& from) { RValue_Copy(slot, from); }

// Adding a number: a string is a runtime error, a real grows, any other
// kind keeps its content. Subtracting changes only a real.
void AddNumber(RValue& v, double n);
inline void SubtractNumber(RValue& v, double n)
{
    if (v.Kind() == VALUE_REAL) v.val -= n;
}

// A new string value: the literal followed by the text of a string value
// (nothing appended when that text is absent).
void StoreJoin(RValue& slot, const char* literal, const RValue& text);

// Builtin variables of the running instance and of other instances (the
// target is a value truncated toward zero).
inline void GetBuiltin(CInstance* self, int ref, RValue& out)
{
    Variable_GetValue(self, g_VarRefs[ref].id, kNoIndex, &out);
}
inline void SetBuiltinReal(CInstance* self, int ref, double d)
{
    RValue v = RValue_MakeReal(d);
    Variable_SetValue(self, g_VarRefs[ref].id, kNoIndex, &v);
}
void GetBuiltinOf(const RValue& target, int ref, RValue& out);
void SetBuiltinRealOn(int target, int ref, double d);

// A builtin of the reference list, called with pointers to the arguments;
// the result lands in result.
inline RValue& CallBuiltin(CInstance* self, CInstance* other, RValue& result, int ref,
                           std::initializer_list<RValue*> args)
{
    return *Builtin_Call(self, other, &result, int(args.size()), g_FuncRefs[ref].id,
                         const_cast<RValue**>(args.begin()));
}

// Constant real arguments kept with the code (never written).
struct Const {
    RValue v;
    explicit Const(double d) : v(RValue_MakeReal(d)) {}
    RValue* operator&() const { return const_cast<RValue*>(&v); }
};

} // namespace fennick
