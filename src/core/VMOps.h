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
#include "core/RealConvert.h"

struct VMExecState;

uint8_t* VM_DoArith(uint32_t word, uint8_t* sp, VMExecState* state);  // mul div rem mod add sub and or xor shl shr
uint8_t* VM_DoSet(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoConv(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoNeg(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoNot(uint32_t word, uint8_t* sp, VMExecState* state);

// The object-mode forms (core/VMObjectOps.cpp), which the verifier accepts
// only in object mode. Null after a throw, with the operands left in place.
uint8_t* VM_DoObjectArith(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoObjectUnary(uint32_t word, uint8_t* sp, VMExecState* state);  // neg, not
uint8_t* VM_DoObjectConv(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoObjectSet(uint32_t word, uint8_t* sp, VMExecState* state);
inline bool VM_IsObjectArith(uint32_t w)
{
    const int op = VM_OpIndex(w);
    if (op == VMO_And || op == VMO_Or || op == VMO_Xor || op == VMO_Shl || op == VMO_Shr) return (w & 0x0F00) != 0;
    return (VM_ModeByte(w) & 0x0F) != 0 && op != VMO_Rem;
}

// A typed stack item of type t at p as a full value (numbers become reals, a
// bool a bool, a string takes over the item's reference, a value moves).
void VM_ItemToValue(RValue& out, uint8_t* p, int type);

// A new string: a's text followed by b's (a null string or text reads as empty).
CountedString* VM_ConcatStrings(const CountedString* a, const CountedString* b);
// The same with room in its block for a text of `room` bytes (at least the
// two together), for a string that goes on growing by appends.
CountedString* VM_ConcatStringsWithRoom(const CountedString* a, const CountedString* b, size_t room);
// Puts n bytes of more at the end of s in its own block, when the block has
// room and s is held by exactly two references, both the caller's: the local
// that keeps it and the operand that is about to let it go (nobody else sees
// the change). False, with s unchanged, otherwise.
bool VM_AppendInPlace(CountedString* s, const char* more, size_t n);
// The same for s held by one reference, the caller's local, which takes the
// longer text in place (s = s + constant without the operands' copies).
bool VM_AppendToSole(CountedString* s, const char* more, size_t n);

// Releases a value on the stack; an array that names the stack cell as its
// owner forgets it first, since stack cells move.
void VM_ReleaseStackValue(RValue* v);

// Object mode's comparison of two reals by its set code: < (7), > (8),
// <= (9), >= (10) as numbers compare (a NaN makes each false), == and ===
// (12, 14) equal, != and !== (13, 15) not.
inline bool VM_ObjectCompareReals(int code, double x, double y)
{
    switch (code) {
    case 7: return x < y;
    case 8: return x > y;
    case 9: return x <= y;
    case 10: return x >= y;
    case 12:
    case 14: return x == y;
    default: return x != y;
    }
}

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

// Whether x is a whole number inside the 32-bit range, its lowest value
// left out (whose remainder by -1 overflows), with that number in xi. A
// remainder of such a dividend takes its sign, zero included, as fmod's
// does, so the remainders below put the sign back with one copysign.
[[gnu::always_inline]] inline bool RealWholeInt32(double x, int32_t& xi)
{
    xi = Real_ToInt32(x);
    return xi != INT32_MIN && double(xi) == x;
}

// mod of a real by a nonzero integer. A whole dividend within 2^53 has the
// same remainder in integers as fmod gives, the sign of zero included.
inline double RealModInt(double x, int32_t y)
{
    // Within the 32-bit range the narrower division is the quicker one.
    int32_t xi;
    if (RealWholeInt32(x, xi)) return std::copysign(double(xi % y), x);
    if (x > -9007199254740992.0 && x < 9007199254740992.0 && x == double(int64_t(x)))
        return std::copysign(double(int64_t(x) % int64_t(y)), x);
    return std::fmod(x, double(y));
}

// The remainder of a 32-bit n by a fixed divisor d (1 <= d <= 2^31) as two
// multiplications: with m = ceil(2^64 / d), the fraction n / d is m * n
// taken modulo 2^64 (64 bits of it after the point), and multiplying that
// fraction by d gives the remainder in the high 64 bits of the product. 64
// fraction bits are enough for every 32-bit n and d. A remainder by a
// constant of the code is worked out this way instead of with a division
// instruction, whose latency is many times longer.
struct VMDivisor {
    uint64_t multiplier;  // m (0 for d 1, which wraps, and whose remainders are all 0)
    uint32_t magnitude;   // |d|; 0: none (the divisor is 0)
};

inline VMDivisor VM_MakeDivisor(int32_t y)
{
    VMDivisor v{0, 0};
    const uint32_t d = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    if (d == 0) return v;
    v.magnitude = d;
    v.multiplier = UINT64_MAX / d + 1;
    return v;
}

// n mod d for d prepared as div (its magnitude not 0).
[[gnu::always_inline]] inline uint32_t RemainderBy(uint32_t n, const VMDivisor& div)
{
    const uint64_t fraction = div.multiplier * n;
    return uint32_t((static_cast<unsigned __int128>(fraction) * div.magnitude) >> 64);
}

// The quickest remainder: a whole dividend above 0 and below 2^31, whose
// remainder needs no sign, into r; false for any other dividend. The
// divisor's magnitude is not 0.
[[gnu::always_inline]] inline bool RealModDivisorPositive(double x, const VMDivisor& div, double& r)
{
    const int32_t xi = Real_ToInt32(x);
    if (xi <= 0 || double(xi) != x) return false;
    r = double(RemainderBy(uint32_t(xi), div));
    return true;
}

// The quick part of RealModDivisor: a dividend that RealWholeInt32 takes
// into r, the quickest way when it is above 0, else with its sign put back;
// false for any other dividend. The divisor's magnitude is not 0.
[[gnu::always_inline]] inline bool RealModDivisorQuick(double x, const VMDivisor& div, double& r)
{
    if (__builtin_expect(RealModDivisorPositive(x, div, r), 1)) return true;
    int32_t xi;
    if (!RealWholeInt32(x, xi)) return false;
    const uint32_t n = xi < 0 ? 0u - uint32_t(xi) : uint32_t(xi);
    r = std::copysign(double(RemainderBy(n, div)), x);
    return true;
}

// RealModInt(x, y) for y (not 0) prepared as div (VM_MakeDivisor(y)).
[[gnu::always_inline]] inline double RealModDivisor(double x, int32_t y, const VMDivisor& div)
{
    double r;
    return RealModDivisorQuick(x, div, r) ? r : RealModInt(x, y);
}
