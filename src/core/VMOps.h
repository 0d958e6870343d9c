// The computing operations of the interpreter: arithmetic, bitwise, unary,
// comparison and conversion, over typed stack items and values. Each takes
// the instruction word and the stack top and returns the new top, or null
// after it reported an error through VM_Error (the execution then stops).
// The loop in VM.cpp handles the commonest pairs inline and calls these for
// everything else.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/Bytecode.h"

#include "core/RValue.h"

struct VMExecState;

uint8_t* VM_DoArith(uint32_t word, uint8_t* sp, VMExecState* state);  // mul div rem mod add sub and or xor shl shr
uint8_t* VM_DoSet(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoConv(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoNeg(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoNot(uint32_t word, uint8_t* sp, VMExecState* state);

// A typed stack item of type t at p as a full value (numbers become reals, a
// bool a bool, a string takes over the item's reference, a value moves).
void VM_ItemToValue(RValue& out, uint8_t* p, int type);

// A new string: a's text followed by b's (a null string or text reads as empty).
CountedString* VM_ConcatStrings(const CountedString* a, const CountedString* b);

// Releases a value on the stack; an array that names the stack cell as its
// owner forgets it first, since stack cells move.
void VM_ReleaseStackValue(RValue* v);

// A comparison (VMC_* code) decided by the difference of its operands
// against the comparison epsilon; false for codes outside VMC_Less..VMC_Greater.
inline bool VM_CompareByDifference(int code, double d)
{
    const double e = g_CompareEpsilon;
    switch (code) {
    case VMC_Less: return d < -e;
    case VMC_LessEqual: return d <= e;
    case VMC_Equal: return d >= -e && d <= e;
    case VMC_NotEqual: return d < -e || d > e;
    case VMC_GreaterEqual: return d >= -e;
    case VMC_Greater: return d > e;
    default: return false;
    }
}

// mod of a real by a nonzero integer. A whole dividend within 2^53 has the
// same remainder in integers as fmod gives, the sign of zero included.
inline double RealModInt(double x, int32_t y)
{
    // Within the 32-bit range (its lowest value left out, whose remainder by
    // -1 overflows) the narrower division is the quicker one.
    if (x > -2147483648.0 && x < 2147483648.0) {
        const int32_t xi = int32_t(x);
        if (double(xi) == x) {
            const int32_t r = xi % y;
            return r != 0 ? double(r) : std::copysign(0.0, x);
        }
    }
    if (x > -9007199254740992.0 && x < 9007199254740992.0 && x == double(int64_t(x))) {
        const int64_t r = int64_t(x) % int64_t(y);
        return r != 0 ? double(r) : std::copysign(0.0, x);
    }
    return std::fmod(x, double(y));
}
