/*
 * Carries out the stack machine's arithmetic, bitwise, comparison, conversion, negation and not
 * instructions, along with the string joining and appending they rely on. Each instruction word
 * gives the operand types; the first operand lies at sp and the second directly above it. Operands
 * are read into classified records, the result is computed from those, the references are
 * released, and the result is written so that it ends where the second operand ended. That order
 * matters because the result overlaps the operands. Words whose mode bits ask for object semantics
 * are passed to the VM_DoObject functions. An entry point returns the new stack top, or null after
 * an error.
 */
#include "core/VMOps.h"

#include "core/VMException.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ArgConvert.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/Bytecode.h"
#include "core/RealConvert.h"
#include "core/VM.h"
#include "core/VMStack.h"

using namespace vmstack;

namespace {

// Operand classes after a value's kind is looked at.
enum Cls : uint8_t { C_D, C_F, C_I, C_L, C_B, C_S, C_Array, C_Ptr, C_Undef, C_Other, C_None };

// An operand taken apart: type is what the instruction word says, cls is what was really found.
// The two differ for values, where type stays VMT_Var and cls follows the kind held inside. Only
// the payload field that fits cls is meaningful.
struct Opnd {
    uint8_t type;       // the word's type code
    uint8_t cls;
    uint32_t kind;      // value kind for ".v"
    double d;
    int64_t l;          // I, L, B payloads (I and B sign-extended)
    CountedString* s;
    uint8_t* at;
    uint32_t size;
};

// Takes no reference; s and at point to what the stack still owns. All fields are reset first, so
// an unused payload reads as zero or null.
void Read(Opnd& o, uint8_t* p, int type)
{
    o.type = uint8_t(type);
    o.at = p;
    o.size = uint32_t(VM_TypeSize(type));
    o.kind = 0;
    o.d = 0;
    o.l = 0;
    o.s = nullptr;
    switch (type) {
    case VMT_Double:
        o.cls = C_D;
        o.d = GetF64(p);
        break;
    case VMT_Float:
        o.cls = C_F;
        o.d = GetF32(p);
        break;
    case VMT_Int32:
        o.cls = C_I;
        o.l = GetI32(p);
        break;
    case VMT_Int64:
        o.cls = C_L;
        o.l = GetI64(p);
        break;
    case VMT_Bool:
        o.cls = C_B;
        o.l = GetI32(p);
        break;
    case VMT_String:
        o.cls = C_S;
        o.s = GetStr(p);
        break;
    case VMT_Var: {
        const RValue* v = Val(p);
        o.kind = v->Kind();
        switch (o.kind) {
        case VALUE_REAL:
        // A bool inside a value keeps its payload as a double, so it is classed as a double. Class
        // C_B arises here only from a typed bool, which is why the two behave differently in
        // Bitwise and VM_DoNot.
        case VALUE_BOOL:
            o.cls = C_D;
            o.d = v->val;
            break;
        case VALUE_INT32:
            o.cls = C_I;
            o.l = v->v32;
            break;
        case VALUE_INT64:
            o.cls = C_L;
            o.l = v->v64;
            break;
        case VALUE_STRING:
            o.cls = C_S;
            o.s = v->pStr;
            break;
        case VALUE_ARRAY: o.cls = C_Array; break;
        case VALUE_PTR: o.cls = C_Ptr; break;
        case VALUE_UNDEFINED: o.cls = C_Undef; break;
        // Unset, null and object values all end up here; arithmetic rejects them as malformed,
        // while VM_DoSet and VM_DoConv look at kind again to tell them apart.
        default: o.cls = C_Other; break;
        }
        break;
    }
    default:
        o.cls = C_None;
        // A type that cannot be an operand takes no room, so the position of the next operand and
        // the end of the result are not shifted by it.
        o.size = 0;
        break;
    }
}

// Must run after the result is computed and before it is written. A value is released through its
// slot, so that an array's owner can be compared with that address.
void Release(Opnd& o)
{
    if (o.type == VMT_String) CountedString_ReleaseChecked(o.s);
    else if (o.type == VMT_Var) VM_ReleaseStackValue(Val(o.at));
}

// A null record and a record with null text both count as an empty string. StringLength follows
// the same rule, so the two can be used together without further checks.
const char* StringText(const CountedString* s) { return (s && s->text) ? s->text : ""; }
size_t StringLength(const CountedString* s) { return (s && s->text) ? s->length : 0; }

// ---- error texts ----------------------------------------------------------

const char* OpName(int op)
{
    switch (op) {
    case VMO_Mul: return "DoMul";
    case VMO_Div: return "DoDiv";
    case VMO_Rem: return "DoRem";
    case VMO_Mod: return "DoMod";
    case VMO_Add: return "DoAdd";
    case VMO_Sub: return "DoSub";
    case VMO_And: return "DoAnd";
    case VMO_Or: return "DoOr";
    case VMO_Xor: return "DoXor";
    case VMO_Shl: return "DoShl";
    case VMO_Shr: return "DoShr";
    default: return "Do";
    }
}

const char* const kStringType = "Execution Engine - Cannot operate on string type";

// The text for an operand of a kind the operation cannot take, or null when
// the operand is acceptable. pos is 1 for the top (first) operand.
bool BadOperand(int op, int pos, const Opnd& o, char* buf, size_t n)
{
    const char* name = OpName(op);
    // Strings are judged by operation first: add and mul let them through because Numeric can join
    // two strings or repeat one, while the other operations refuse them here.
    if (o.cls == C_S) {
        const bool var = o.type == VMT_Var;
        switch (op) {
        case VMO_Add:
        case VMO_Mul: return false;  // the pair decides
        case VMO_Sub: std::snprintf(buf, n, "DoSub :: %s", kStringType); return true;
        case VMO_Div:
        case VMO_Mod:
        case VMO_Rem:
            if (var && pos == 1) std::snprintf(buf, n, "%s :1: %s", name, kStringType);
            else std::snprintf(buf, n, "%s :: %s", name, kStringType);
            return true;
        case VMO_And:
            if (var) std::snprintf(buf, n, "DoAnd :%d: %s", pos, kStringType);
            else std::snprintf(buf, n, "DoAnd :: %s", kStringType);
            return true;
        case VMO_Or:
            if (var || pos == 2) std::snprintf(buf, n, "DoOr :%d: %s", pos, kStringType);
            else std::snprintf(buf, n, "DoOr :: %s", kStringType);
            return true;
        case VMO_Xor:
        case VMO_Shr: std::snprintf(buf, n, "%s :%d: %s", name, pos, kStringType); return true;
        case VMO_Shl:
            if (pos == 1) std::snprintf(buf, n, "DoShl :: %s", kStringType);
            else std::snprintf(buf, n, "DoShl :2: %s", kStringType);
            return true;
        }
        return false;
    }
    const char* what = nullptr;
    switch (o.cls) {
    case C_Array: what = "illegal array use"; break;
    case C_Ptr: what = "illegal pointer use"; break;
    case C_Undef: what = "undefined value"; break;
    case C_Other: what = "Malformed variable"; break;
    // Floats, typed bools and operands of no type pass this check. If the operation has no branch
    // for them, Numeric or Bitwise fails later with the general execution error.
    default: return false;
    }
    if (op == VMO_Mul) {
        if (o.cls == C_Other || (o.cls == C_Array && pos == 2)) what = "Variable is malformed";
        std::snprintf(buf, n, "%s", what);
    } else if (op == VMO_Shl && pos == 1) {
        std::snprintf(buf, n, "DoShl :: %s", what);
    } else {
        std::snprintf(buf, n, "%s :%d: %s", name, pos, what);
    }
    return true;
}

const char* ExecutionError(int op)
{
    switch (op) {
    case VMO_Mul: return "DoMul :: Execution Error";
    case VMO_Div: return "DoDiv :: Execution Error";
    case VMO_Rem: return "DoRem :: Execution Error";
    case VMO_Mod: return "DoMod :: Execution Error";
    case VMO_Add: return "DoAdd :: Execution Error";
    case VMO_Sub: return "DoSub:: Execution Error";
    case VMO_And: return "DoAnd :: Execution Error";
    case VMO_Or: return "DoOr :: Execution Error";
    case VMO_Xor: return "DoXor :: Execution Error";
    case VMO_Shl: return "DoShl :: Execution Error";
    case VMO_Shr: return "DoShr :: Execution Error";
    default: return "Execution Error";
    }
}

// ---- results ----------------------------------------------------------------

enum ResultType : uint8_t { R_D, R_I, R_L, R_B, R_S };

// type says which of the other fields holds the result: d for R_D, s for R_S, and l for the
// integer and bool results. A string result carries a new reference that WriteResult hands to the
// stack.
struct Result {
    ResultType type;
    double d;
    int64_t l;
    CountedString* s;
};

// Writes the result so that it ends at end; a ".v" operand makes it a value
// whose kind follows the second operand's (else the first's) when that kind
// holds the computed type.
uint8_t* WriteResult(uint8_t* end, const Opnd& a, const Opnd& b, const Result& r)
{
    const bool anyVar = a.type == VMT_Var || b.type == VMT_Var;
    if (!anyVar) {
        // Without a value among the operands the result is a typed item in a single cell, so the
        // instruction that follows must expect the computed type.
        uint8_t* p = end - kCell;
        switch (r.type) {
        case R_D: PutF64(p, r.d); break;
        case R_I:
        case R_B: PutI32(p, int32_t(r.l)); break;
        case R_L: PutI64(p, r.l); break;
        case R_S: PutStr(p, r.s); break;
        }
        return p;
    }
    uint8_t* p = end - 16;
    RValue* v = Val(p);
    // The kind comes from the operand record and not from the slot, because the operands have been
    // released by now. Only real or bool is carried over to a floating result: an int32 value plus
    // a double is stored as a real.
    const uint32_t chosen = a.type == VMT_Var ? a.kind : b.kind;
    v->flags = 0;
    switch (r.type) {
    case R_D:
    case R_B:
        v->val = r.type == R_D ? r.d : double(r.l);
        v->kind = (chosen == VALUE_REAL || chosen == VALUE_BOOL) ? chosen : VALUE_REAL;
        break;
    case R_I:
        // Clears the upper half, which the 32-bit write below would leave as it was.
        v->v64 = 0;
        v->v32 = int32_t(r.l);
        v->kind = VALUE_INT32;
        break;
    case R_L:
        v->v64 = r.l;
        v->kind = VALUE_INT64;
        break;
    case R_S:
        v->v64 = 0;
        v->pStr = r.s;
        v->kind = VALUE_STRING;
        break;
    }
    return p;
}

// Integer and bool payloads are converted, so an int64 beyond 2^53 in size may be rounded here.
double AsDouble(const Opnd& o) { return (o.cls == C_D || o.cls == C_F) ? o.d : double(o.l); }
int64_t AsInt64(const Opnd& o) { return (o.cls == C_D || o.cls == C_F) ? Real_ToInt64(o.d) : o.l; }

// Division and remainder that do not trap on the minimum integer over -1.
int32_t Div32(int32_t a, int32_t b) { return (b == -1) ? int32_t(0u - uint32_t(a)) : a / b; }
// A divisor of zero is not handled in these helpers; Numeric tests for it before calling them.
int32_t Rem32(int32_t a, int32_t b) { return (b == -1) ? 0 : a % b; }
// Negating in unsigned arithmetic lets the minimum wrap to itself, where a plain division by -1
// would overflow.
int64_t Div64(int64_t a, int64_t b) { return (b == -1) ? int64_t(0ull - uint64_t(a)) : a / b; }
int64_t Rem64(int64_t a, int64_t b) { return (b == -1) ? 0 : a % b; }

CountedString* Concat(const CountedString* a, const CountedString* b) { return VM_ConcatStrings(a, b); }

// Repeating "ab" 3 times gives "ababab". A count of zero or less, or an empty source, gives a new
// empty string and not null, so the caller can treat the result like any other string.
CountedString* Repeat(const CountedString* str, int64_t n)
{
    std::string text;
    const size_t len = StringLength(str);
    if (n > 0 && len) {
        text.reserve(len * size_t(n));
        for (int64_t i = 0; i < n; ++i) text.append(str->text, len);
    }
    return CountedString_NewLength(text.data(), text.size());
}

// Numeric family on classified operands; false with text when it fails.
bool Numeric(int op, const Opnd& a, const Opnd& b, Result& r, const char*& err)
{
    // Typed floats and typed bools are not numbers in this sense, so a pair with one of them drops
    // through to the execution error at the end.
    const bool aNum = a.cls == C_D || a.cls == C_I || a.cls == C_L;
    const bool bNum = b.cls == C_D || b.cls == C_I || b.cls == C_L;
    if (aNum && bNum) {
        // One double is enough to make the result a double; the other operand is converted. The
        // integer paths below are reached only when neither operand is a double.
        if (a.cls == C_D || b.cls == C_D) {
            r.type = R_D;
            const double x = AsDouble(a), y = AsDouble(b);
            switch (op) {
            case VMO_Add: r.d = x + y; return true;
            case VMO_Sub: r.d = x - y; return true;
            case VMO_Mul: r.d = x * y; return true;
            case VMO_Div: r.d = x / y; return true;
            // This operation gives the integer quotient, not what is left over: 7 and 2.0 give 3.
            // The remainder is VMO_Mod.
            case VMO_Rem: {
                if (a.cls == C_I) {
                    // a / int32(b), in 32 bits
                    int32_t d = Real_ToInt32(y);
                    if (d == 0) {
                        err = "DoRem :: Divide by zero";
                        return false;
                    }
                    r.d = Div32(int32_t(a.l), d);
                    return true;
                }
                int64_t n = AsInt64(a), d = AsInt64(b);
                // Zero is tested after the conversion to an integer, so a fractional divisor that
                // converts to 0 is refused as well.
                if (d == 0) {
                    err = "DoRem :: Divide by zero";
                    return false;
                }
                r.d = double(Div64(n, d));
                return true;
            }
            case VMO_Mod:
                // A double divisor closer to zero than 1e-10 counts as zero, while an integer
                // divisor is tested exactly. Otherwise fmod keeps the fraction: 7.5 and 2 give
                // 1.5.
                if (b.cls == C_D ? std::fabs(y) < 1e-10 : b.l == 0) {
                    err = "DoMod :: Divide by zero";
                    return false;
                }
                r.d = std::fmod(x, y);
                return true;
            }
        }
        const bool wide = a.cls == C_L || b.cls == C_L;
        if (wide) {
            r.type = R_L;
            // An int32 operand needs no conversion here, since Read has already sign-extended it
            // into l.
            const int64_t x = a.l, y = b.l;
            switch (op) {
            // Adding as unsigned makes an overflow wrap around; in signed arithmetic it would be
            // undefined behaviour. The other sums and products here do the same.
            case VMO_Add: r.l = int64_t(uint64_t(x) + uint64_t(y)); return true;
            case VMO_Sub: r.l = int64_t(uint64_t(x) - uint64_t(y)); return true;
            case VMO_Mul: r.l = int64_t(uint64_t(x) * uint64_t(y)); return true;
            case VMO_Div:
            case VMO_Rem:
            case VMO_Mod:
                // Integer division by zero would stop the program, so it has to become an error
                // text before Div64 or Rem64 is reached.
                if (y == 0) {
                    err = op == VMO_Div ? "DoDiv :: Divide by zero"
                                        : op == VMO_Rem ? "DoRem :: Divide by zero" : "DoMod :: Divide by zero";
                    return false;
                }
                // Between integers div and rem are the same operation: 7 and 2 give 3 for both,
                // and 1 for mod.
                r.l = op == VMO_Mod ? Rem64(x, y) : Div64(x, y);
                return true;
            }
        }
        r.type = R_I;
        const int32_t x = int32_t(a.l), y = int32_t(b.l);
        switch (op) {
        // Wraps in 32 bits: 2147483647 plus 1 gives -2147483648, which is then sign-extended into
        // l.
        case VMO_Add: r.l = int32_t(uint32_t(x) + uint32_t(y)); return true;
        case VMO_Sub: r.l = int32_t(uint32_t(x) - uint32_t(y)); return true;
        case VMO_Mul: r.l = int32_t(uint32_t(x) * uint32_t(y)); return true;
        case VMO_Div:
        case VMO_Rem:
        case VMO_Mod:
            if (y == 0) {
                err = op == VMO_Div ? "DoDiv :: Divide by zero"
                                    : op == VMO_Rem ? "DoRem :: Divide by zero" : "DoMod :: Divide by zero";
                return false;
            }
            r.l = op == VMO_Mod ? Rem32(x, y) : Div32(x, y);
            return true;
        }
    }
    // The typed forms join only two strings. A string plus a number is an execution error here;
    // turning the number into text is left to the object form.
    if (op == VMO_Add && a.cls == C_S && b.cls == C_S) {
        r.type = R_S;
        r.s = Concat(a.s, b.s);
        return true;
    }
    // The count must be the second operand and the string the one on top, so 3 * "ab" works and
    // "ab" * 3 does not. An int64 count is not accepted.
    if (op == VMO_Mul && (a.cls == C_D || a.cls == C_I) && b.cls == C_S) {
        r.type = R_S;
        r.s = Repeat(b.s, a.cls == C_D ? int64_t(Real_ToInt32(a.d)) : a.l);
        return true;
    }
    err = ExecutionError(op);
    return false;
}

// C++ leaves a shift by 64 or more undefined, so it is answered here. The count is unsigned, which
// turns a negative one into a huge one and so gives 0.
uint64_t ShiftLeft64(uint64_t v, uint64_t count) { return count >= 64 ? 0 : v << count; }
// Past the width only copies of the sign bit remain: -1 for a negative number and 0 for the
// others.
int64_t ShiftRight64(int64_t v, uint64_t count) { return count >= 64 ? (v < 0 ? -1 : 0) : v >> count; }

bool Bitwise(int op, uint32_t word, const Opnd& a, const Opnd& b, Result& r, const char*& err)
{
    const bool aNum = a.cls == C_D || a.cls == C_I || a.cls == C_L;
    const bool bNum = b.cls == C_D || b.cls == C_I || b.cls == C_L;
    // Bit 0x8000 of the word makes a right shift clear the sign bit of its result; it has no
    // effect on the other operations.
    const bool clearSign = (word & 0x8000) != 0;
    if (aNum && bNum) {
        const bool dbl = a.cls == C_D || b.cls == C_D;
        // An int32 shifted by a double stays in 32 bits with the count taken modulo 32. It has to
        // be picked out before the next branch, which would widen it to 64 bits.
        if (dbl && a.cls == C_I && b.cls == C_D && (op == VMO_Shl || op == VMO_Shr)) {
            // a shifted by int64(b) mod 32, in 32 bits
            uint32_t count = uint32_t(Real_ToInt64(b.d)) & 31;
            int32_t x = int32_t(a.l);
            r.type = R_D;
            if (op == VMO_Shl) {
                r.d = double(int32_t(uint32_t(x) << count));
            } else {
                // The shifted bits are read as unsigned before they become a double: -8 shifted by
                // 1.0 gives -4 and is stored as 4294967292.
                uint32_t v = uint32_t(x >> count);
                if (clearSign) v &= 0x7FFFFFFFu;
                r.d = double(v);
            }
            return true;
        }
        if (dbl || a.cls == C_L || b.cls == C_L) {
            // Doubles are converted to 64-bit integers for the operation, and the result is turned
            // back into a double if either operand was one.
            const int64_t x = AsInt64(a), y = AsInt64(b);
            int64_t v = 0;
            switch (op) {
            case VMO_And: v = x & y; break;
            case VMO_Or: v = x | y; break;
            case VMO_Xor: v = x ^ y; break;
            case VMO_Shl: v = int64_t(ShiftLeft64(uint64_t(x), uint64_t(y))); break;
            case VMO_Shr:
                v = ShiftRight64(x, uint64_t(y));
                if (clearSign) v &= INT64_MAX;
                break;
            }
            if (dbl) {
                r.type = R_D;
                // A right shift is read as unsigned when it goes back to a double, so a negative
                // result turns into a large positive number; the other operations keep their sign.
                r.d = op == VMO_Shr ? double(uint64_t(v)) : double(v);
            } else {
                r.type = R_L;
                // l,i keeps only the low 32 bits of a right shift.
                if (op == VMO_Shr && a.cls == C_L && b.cls == C_I) v = int64_t(uint64_t(v) & 0xFFFFFFFFu);
                r.l = v;
            }
            return true;
        }
        // i,i
        const int32_t x = int32_t(a.l), y = int32_t(b.l);
        r.type = R_I;
        switch (op) {
        case VMO_And: r.l = x & y; break;
        case VMO_Or: r.l = x | y; break;
        case VMO_Xor: r.l = x ^ y; break;
        // Only the low five bits of the count are used, so 1 << 33 gives 2 here. The same shift
        // with an int64 on the left gives 8589934592.
        case VMO_Shl: r.l = int32_t(uint32_t(x) << (uint32_t(y) & 31)); break;
        case VMO_Shr: {
            int32_t v = x >> (uint32_t(y) & 31);
            if (clearSign) v &= INT32_MAX;
            r.l = v;
            break;
        }
        }
        return true;
    }
    // A double can be combined with a typed bool by and and or only, the bool standing for an
    // integer: 6.0 with true gives 0 for and, 7 for or. Xor and the shifts end in the execution
    // error.
    if ((a.cls == C_D && b.cls == C_B) || (a.cls == C_B && b.cls == C_D)) {
        if (op == VMO_And || op == VMO_Or) {
            const Opnd& dOp = a.cls == C_D ? a : b;
            const Opnd& bOp = a.cls == C_B ? a : b;
            int64_t x = Real_ToInt64(dOp.d);
            int64_t bv = op == VMO_Or ? (bOp.l == 1 ? 1 : 0) : int64_t(int32_t(bOp.l));
            r.type = R_D;
            r.d = double(op == VMO_And ? (x & bv) : (x | bv));
            return true;
        }
    }
    // Two typed bools stay a bool. And and or look for a payload of exactly 1, while xor compares
    // zero with non-zero. Shifts have no meaning here and are left to fail.
    if (a.cls == C_B && b.cls == C_B && op != VMO_Shl && op != VMO_Shr) {
        r.type = R_B;
        switch (op) {
        case VMO_And: r.l = (a.l == 1 && b.l == 1) ? 1 : 0; break;
        case VMO_Or: r.l = (a.l == 1 || b.l == 1) ? 1 : 0; break;
        case VMO_Xor: r.l = ((a.l != 0) != (b.l != 0)) ? 1 : 0; break;
        }
        return true;
    }
    err = ExecutionError(op);
    return false;
}

}  // namespace

// Written straight into the new string's own block.
CountedString* VM_ConcatStrings(const CountedString* a, const CountedString* b)
{
    // The operands are only read, so the caller still has to release its references to them; the
    // new string is the caller's as well. A null or empty operand adds nothing.
    const size_t la = StringLength(a), lb = StringLength(b);
    CountedString* s = CountedString_NewUninitialised(la + lb);
    if (la) std::memcpy(s->text, StringText(a), la);
    if (lb) std::memcpy(s->text + la, StringText(b), lb);
    return s;
}

// Joins like VM_ConcatStrings, but asks for a block of at least room characters so that later text
// can be appended without a new block. When the joined text is longer than room, its own length
// decides.
CountedString* VM_ConcatStringsWithRoom(const CountedString* a, const CountedString* b, size_t room)
{
    const size_t la = StringLength(a), lb = StringLength(b);
    CountedString* s = CountedString_NewUninitialised(std::max(room, la + lb));
    if (la) std::memcpy(s->text, StringText(a), la);
    if (lb) std::memcpy(s->text + la, StringText(b), lb);
    // The length is that of the joined text and not of the room: "ab" and "c" with room 100 have
    // length 3, with the terminator at index 3 and the rest of the block spare.
    s->length = la + lb;
    s->text[s->length] = 0;
    return s;
}

namespace {

// Appends n bytes where the string lies, or returns false with nothing changed, and the caller
// must then build a new string. The reference count has to equal holders exactly, since any
// further holder would see its text change.
bool AppendHeldBy(CountedString* s, int32_t holders, const char* more, size_t n)
{
    // Only a text in the record's own block can grow there.
    if (!s || s->refCount != holders || s->text != reinterpret_cast<char*>(s + 1)) return false;
    const size_t total = s->length + n;
    // The block must hold the record, the whole text and the terminator: a length of 5 with 3 more
    // needs 9 bytes after the record.
    if (MemoryManager_BlockSize(s) < sizeof(CountedString) + total + 1) return false;
    // memmove and not memcpy, because the added text may come from this same string, as when a
    // string is appended to itself.
    if (n) std::memmove(s->text + s->length, more, n);
    s->text[total] = 0;
    s->length = total;
    return true;
}

}  // namespace

// Expects exactly two references, and both holders see the longer text afterwards. VM_AppendToSole
// is the form for a string with a single reference.
bool VM_AppendInPlace(CountedString* s, const char* more, size_t n) { return AppendHeldBy(s, 2, more, n); }
bool VM_AppendToSole(CountedString* s, const char* more, size_t n) { return AppendHeldBy(s, 1, more, n); }

// Gives up the reference held by a stack slot. The argument must be the slot itself and not a
// copy, because its address is compared with the array's owner.
void VM_ReleaseStackValue(RValue* v)
{
    // A string someone else still holds loses this reference only.
    if (v->Kind() == VALUE_STRING && v->pStr && v->pStr->refCount > 1) {
        --v->pStr->refCount;
        *v = RValue_MakeUndefined();
        return;
    }
    // An array that names this slot as its owner must forget it, or it would keep pointing at
    // stack memory that the next push reuses.
    if (v->Kind() == VALUE_ARRAY && v->pArr && v->pArr->owner == v) v->pArr->owner = nullptr;
    RValue_Release(*v);
}

// Turns any stack item into a value without adding a reference for a typed string: out shares the
// pointer that the item holds, so only one of the two may release it. All number types become
// reals.
void VM_ItemToValue(RValue& out, uint8_t* p, int type)
{
    switch (type) {
    case VMT_Double: out = RValue_MakeReal(GetF64(p)); break;
    case VMT_Float: out = RValue_MakeReal(GetF32(p)); break;
    case VMT_Int32: out = RValue_MakeReal(GetI32(p)); break;
    // A double holds integers exactly only up to 2^53, so larger int64 numbers may be rounded.
    case VMT_Int64: out = RValue_MakeReal(double(GetI64(p))); break;
    case VMT_Bool: out = RValue_MakeBool(GetI32(p) != 0); break;
    case VMT_String:
        out.v64 = 0;
        out.pStr = GetStr(p);
        out.flags = 0;
        out.kind = VALUE_STRING;
        break;
    case VMT_Var: {
        RValue* v = Val(p);
        out = *v;
        // The array is about to be reached through out, so the stack slot no longer counts as its
        // owner. This changes the array even though the item itself is only read.
        if (v->Kind() == VALUE_ARRAY && v->pArr && v->pArr->owner == v) v->pArr->owner = nullptr;
        break;
    }
    default: RValue_SetUndefined(out); break;
    }
}

uint8_t* VM_DoArith(uint32_t w, uint8_t* sp, VMExecState* st)
{
    if (VM_IsObjectArith(w)) return VM_DoObjectArith(w, sp, st);
    const int op = VM_OpIndex(w);
    Opnd b, a;  // b: first (top), a: second
    // The operand on top is the right-hand side, and its size tells where the left-hand side
    // begins: for 5 - 3, b is 3 and a is 5.
    Read(b, sp, VM_Type1(w));
    Read(a, sp + b.size, VM_Type2(w));
    uint8_t* end = sp + b.size + a.size;
    char buf[160];
    // The operation numbers put the arithmetic ones first, ending with sub; those after it are
    // bitwise.
    const bool numeric = op <= VMO_Sub;
    // On an error the operands stay where they are: the interpreter releases
    // the whole stack when it stops.
    if (BadOperand(op, 1, b, buf, sizeof buf) || BadOperand(op, 2, a, buf, sizeof buf)) {
        VM_Error(st, "%s", buf);
        return nullptr;
    }
    Result r{};
    const char* err = nullptr;
    // The error text is a static string, and r owns no string when this fails, so there is nothing
    // to clean up.
    if (!(numeric ? Numeric(op, a, b, r, err) : Bitwise(op, w, a, b, r, err))) {
        VM_Error(st, "%s", err);
        return nullptr;
    }
    // Joining and repeating read the operands' texts, so the references can go only now. They must
    // go before WriteResult, which overwrites the slots.
    Release(b);
    Release(a);
    return WriteResult(end, a, b, r);
}

uint8_t* VM_DoSet(uint32_t w, uint8_t* sp, VMExecState* st)
{
    // These codes stand for the comparisons with object semantics; the remaining ones are compared
    // here by the typed rules.
    if (VM_ModeByte(w) >= 7 && VM_ModeByte(w) <= 15) return VM_DoObjectSet(w, sp, st);
    Opnd b, a;
    Read(b, sp, VM_Type1(w));
    Read(a, sp + b.size, VM_Type2(w));
    uint8_t* end = sp + b.size + a.size;
    const int code = VM_ModeByte(w);
    // Comparison classes: arrays, pointers and objects compare by identity.
    auto classify = [](Opnd& o, int pos, VMExecState* state) -> bool {
        // A typed operand already has its final class from Read; only a value needs a second look.
        if (o.type != VMT_Var) return true;
        const RValue* v = Val(o.at);
        switch (o.kind) {
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
            // The address takes the place of the payload, so two references to the same array or
            // object are equal and two arrays with the same contents are not. Objects, which Read
            // leaves in C_Other, become comparable this way.
            o.cls = C_Ptr;
            o.l = int64_t(reinterpret_cast<uintptr_t>(v->ptr));
            return true;
        case VALUE_REAL:
        case VALUE_BOOL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_STRING:
        case VALUE_UNDEFINED: return true;
        default:
            VM_Error(state, "DoSet :%d: Malformed variable", pos);
            return false;
        }
    };
    if (!classify(b, 1, st) || !classify(a, 2, st)) return nullptr;
    bool result = false;
    // Each comparison is reduced to a number with the sign of a minus b, and the comparison code
    // then decides on that sign. Every branch below has to keep to this direction.
    auto byDiff = [code](double d) { return VM_CompareByDifference(code, d); };
    // Floats and typed bools count as numbers here, though the arithmetic in Numeric does not take
    // them.
    auto isNum = [](const Opnd& o) { return o.cls == C_D || o.cls == C_F || o.cls == C_I || o.cls == C_L || o.cls == C_B; };
    if (isNum(a) && isNum(b)) {
        double d;
        const bool aDbl = a.cls == C_D || a.cls == C_F, bDbl = b.cls == C_D || b.cls == C_F;
        if (aDbl || bDbl) {
            d = AsDouble(a) - AsDouble(b);
            // A typed bool against a double: the difference truncated to an integer.
            if ((a.cls == C_B && bDbl) || (b.cls == C_B && aDbl)) d = Real_ToInt32(d);
        } else {
            // Integer differences are formed wide enough not to wrap.
            d = double(__int128(a.l) - __int128(b.l));
        }
        result = byDiff(d);
    } else if (a.cls == C_Ptr && b.cls == C_Ptr) {
        result = byDiff(a.l == b.l ? 0.0 : (a.l < b.l ? -1.0 : 1.0));
    } else if (a.cls == C_S && b.cls == C_S) {
        const size_t la = StringLength(a.s), lb = StringLength(b.s);
        // Compares bytes over the shared length, so the order follows byte values and not a
        // language's alphabet.
        int c = std::memcmp(StringText(a.s), StringText(b.s), la < lb ? la : lb);
        // When one text begins with the other, the shorter comes first: "ab" against "abc" gives
        // -1.
        if (c == 0) c = la < lb ? -1 : (la > lb ? 1 : 0);
        result = byDiff(double(c));
    } else if ((a.cls == C_B && b.cls == C_S) || (a.cls == C_S && b.cls == C_B)) {
        const Opnd& bo = a.cls == C_B ? a : b;
        const Opnd& so = a.cls == C_S ? a : b;
        // Against a bool, a string counts as 1 when it has a record and 0 when it is null; its
        // text is not looked at.
        int64_t sv = so.s ? 1 : 0;
        result = byDiff(a.cls == C_B ? double(bo.l - sv) : double(sv - bo.l));
    } else if (a.cls == C_Undef && b.cls == C_Undef) {
        result = byDiff(0.0);
    } else {
        // Operands of unlike classes, such as a string and a number, have no order: only the
        // not-equal comparison is true, and equality and the ordering tests are false.
        result = code == VMC_NotEqual;
    }
    Release(b);
    Release(a);
    uint8_t* p = end - kCell;
    PutI32(p, result ? 1 : 0);
    return p;
}

namespace {

// Formats a number into a new counted string. The buffer of 64 bytes is ample for the three number
// formats used by VM_DoConv; longer output would be cut. The attribute lets the compiler check the
// arguments against the format.
CountedString* TextString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
CountedString* TextString(const char* fmt, ...)
{
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return CountedString_New(buf);
}

}  // namespace

uint8_t* VM_DoConv(uint32_t w, uint8_t* sp, VMExecState* st)
{
    // Either of the two low mode bits asks for the object form, which throws catchable exceptions
    // instead of stopping with VM_Error.
    if ((VM_ModeByte(w) & 0x03) != 0) return VM_DoObjectConv(w, sp, st);
    const int from = VM_Type1(w), to = VM_Type2(w);
    Opnd o;
    Read(o, sp, from);
    uint8_t* end = sp + o.size;
    if (o.type == VMT_Var) {
        const char* bad = nullptr;
        switch (o.kind) {
        case VALUE_ARRAY: bad = "DoConv :1: illegal array use"; break;
        case VALUE_PTR: bad = "DoConv :1: illegal pointer use"; break;
        case VALUE_UNSET: bad = "DoConv :1: Could not find variable"; break;
        // Undefined and null are treated as a typed false from here on, so they convert to 0,
        // false or the text "false".
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            o.cls = C_B;
            o.l = 0;
            break;
        default:
            if (o.cls == C_Other) bad = "DoConv :1: Malformed variable";
            break;
        }
        if (bad && o.kind == VALUE_UNSET && g_ObjectMode) {
            // Object mode throws it; the item stays for the hand-off.
            g_VMObjectRuntime.throwReferenceError(bad);
            return nullptr;
        }
        if (bad) {
            VM_Error(st, "%s", bad);
            return nullptr;
        }
        // Comes after the checks above, so arrays, pointers and unset variables are refused even
        // when the target is a value as well.
        if (to == VMT_Var) return sp;  // a value stays as it is
    }
    // The source as the row of its class.
    double dv = 0;
    int64_t lv = 0;
    CountedString* sv = nullptr;
    int row = o.cls;
    switch (o.cls) {
    case C_D: dv = o.d; break;
    case C_F: dv = o.d; break;
    case C_I:
    case C_L:
    case C_B: lv = o.l; break;
    case C_S: sv = o.s; break;
    default:
        VM_Error(st, "DoConv :: Execution Error");
        return nullptr;
    }
    // Points into the source string, so that string must not be released until the last conversion
    // below has read it.
    const char* text = (row == C_S) ? StringText(sv) : nullptr;
    // The result ends where the source ended. A target wider than its source therefore starts
    // below sp, and a narrower one above it.
    uint8_t* p = end - uint32_t(VM_TypeSize(to));
    if (VM_TypeSize(to) == 0) {
        VM_Error(st, "DoConv :: Execution Error");
        return nullptr;
    }
    // Numeric views of the source.
    auto asDouble = [&]() -> double {
        switch (row) {
        case C_D: return dv;
        case C_F: return double(Real_ToInt64(dv));  // a float becomes its integer part
        case C_B: return lv ? 1.0 : 0.0;
        // Text that does not begin with a number gives 0 and raises no error.
        case C_S: return std::atof(text);
        default: return double(lv);
        }
    };
    auto asInt64 = [&]() -> int64_t {
        switch (row) {
        case C_D:
        case C_F: return Real_ToInt64(dv);
        case C_B: return lv ? 1 : 0;
        // A string passes through 32 bits even for an int64 target, so only numbers in the int32
        // range come through unchanged.
        case C_S: return int64_t(int32_t(std::atol(text)));
        default: return lv;
        }
    };
    auto asBool = [&]() -> bool {
        switch (row) {
        case C_D:
        // A floating number is true only above 0.5, so 0.5 itself and all negative numbers are
        // false. Integers follow the similar rule of being greater than zero.
        case C_F: return dv > 0.5;
        // Only the exact lower-case text "true" is true; "1" and "True" are false.
        case C_S: return std::strcmp(text, "true") == 0;
        default: return lv > 0;
        }
    };
    // A typed string turned into a value also belongs here, since its text stays the same and only
    // the wrapping changes. The branch returns by itself, so the numeric code below sees a string
    // only as a source.
    if (to == VMT_String || (to == VMT_Var && row == C_S)) {
        CountedString* s;
        if (row == C_S) {
            // No count changes: the source's reference becomes the result's. Clearing the source
            // pointers marks that nothing is left to release.
            s = sv;  // the reference moves
            sv = nullptr;
            o.s = nullptr;
        } else if (row == C_D || row == C_F) {
            // %g keeps six significant digits, so 1234567 becomes "1.23457e+06" and 0.1 stays
            // "0.1".
            s = TextString("%g", dv);
        } else if (row == C_I) {
            s = TextString("%d", int32_t(lv));
        } else if (row == C_L) {
            s = TextString("%lld", (long long)lv);
        } else {
            s = CountedString_New(lv ? "true" : "false");
        }
        if (o.type == VMT_Var) {
            // The value's own reference is dropped unless it moved into the result.
            RValue* v = Val(o.at);
            if (o.s) VM_ReleaseStackValue(v);
        }
        if (to == VMT_String) {
            PutStr(p, s);
        } else {
            RValue* v = Val(p);
            v->v64 = 0;
            v->pStr = s;
            v->flags = 0;
            v->kind = VALUE_STRING;
        }
        return p;
    }
    // Numeric and bool targets; a string source's reference is dropped.
    double d = 0;
    int64_t l = 0;
    bool b = false;
    switch (to) {
    case VMT_Double: d = (row == C_D) ? dv : (row == C_I || row == C_L) ? double(lv) : asDouble(); break;
    // A float source keeps its fraction here, while the double target above goes through asDouble
    // and gets only the integer part: 2.75 stays 2.75 as a float and becomes 2 as a double.
    case VMT_Float: d = (row == C_F || row == C_D) ? dv : (row == C_S ? std::atof(text) : asDouble()); break;
    case VMT_Int32:
        l = (row == C_S) ? int64_t(std::atoi(text)) : (row == C_D || row == C_F) ? Real_ToInt32(dv) : asInt64();
        break;
    case VMT_Int64: l = asInt64(); break;
    case VMT_Bool: b = asBool(); break;
    case VMT_Var: break;
    }
    const int fromRow = row;
    const bool fromVar = o.type == VMT_Var;
    uint32_t kind = 0;
    if (fromVar) kind = o.kind;
    // The last reader of text is behind us and the result is not yet written, which is the one
    // point where the reference can be dropped.
    if (row == C_S) CountedString_ReleaseChecked(sv);
    switch (to) {
    case VMT_Double: PutF64(p, d); break;
    case VMT_Float: PutF32(p, float(d)); break;
    case VMT_Int32: PutI32(p, int32_t(l)); break;
    case VMT_Int64: PutI64(p, l); break;
    case VMT_Bool: PutI32(p, b ? 1 : 0); break;
    case VMT_Var: {
        RValue* v = Val(p);
        // A typed bool stays a bool inside the value; the other number types become reals, so a
        // large int64 can lose its lowest digits.
        if (fromRow == C_B && !fromVar) {
            *v = RValue_MakeBool(lv != 0);
        } else {
            double x = (fromRow == C_D || fromRow == C_F) ? dv : double(lv);
            *v = RValue_MakeReal(x);
        }
        (void)kind;
        break;
    }
    }
    return p;
}

// Works in place: the item keeps its type and size, so sp is returned unchanged on success.
uint8_t* VM_DoNeg(uint32_t w, uint8_t* sp, VMExecState* st)
{
    if ((VM_ModeByte(w) & 0x0F) != 0) return VM_DoObjectUnary(w, sp, st);
    const int t = VM_Type1(w);
    switch (t) {
    case VMT_Double: {
        uint64_t bits;
        std::memcpy(&bits, sp, 8);
        // Flipping the sign bit also turns 0.0 into -0.0, which subtracting from zero would not
        // do.
        bits ^= 0x8000000000000000ull;
        std::memcpy(sp, &bits, 8);
        return sp;
    }
    case VMT_Float: {
        uint32_t bits;
        std::memcpy(&bits, sp, 4);
        bits ^= 0x80000000u;
        std::memcpy(sp, &bits, 4);
        return sp;
    }
    case VMT_Int32:
    // Negating in unsigned arithmetic lets the smallest integer wrap to itself without undefined
    // behaviour. A typed bool is negated as an integer, so a payload of 1 becomes -1.
    case VMT_Bool: PutI32(sp, int32_t(0u - uint32_t(GetI32(sp)))); return sp;
    case VMT_Int64: PutI64(sp, int64_t(0ull - uint64_t(GetI64(sp)))); return sp;
    case VMT_String:
        VM_Error(st, "DoNeg :: Execution Engine - Cannot operate on string type");
        return nullptr;
    case VMT_Var: {
        RValue* v = Val(sp);
        switch (v->Kind()) {
        case VALUE_REAL:
        // Both kinds keep a double in the payload, so flipping the top bit of its 64-bit view
        // changes the sign.
        case VALUE_BOOL: v->v64 ^= int64_t(0x8000000000000000ull); return sp;
        case VALUE_INT32: v->v32 = int32_t(0u - uint32_t(v->v32)); return sp;
        case VALUE_INT64: v->v64 = int64_t(0ull - uint64_t(v->v64)); return sp;
        default: break;
        }
        const char* text = v->Kind() == VALUE_STRING ? "DoNeg :1: Execution Engine - Cannot operate on string type"
                           : v->Kind() == VALUE_ARRAY ? "DoNeg :1: illegal array use"
                           : v->Kind() == VALUE_PTR ? "DoNeg :1: illegal pointer use"
                           : v->Kind() == VALUE_UNDEFINED ? "DoNeg :1: undefined value"
                                                          : "DoNeg :1: Malformed variable";
        VM_Error(st, "%s", text);
        return nullptr;
    }
    default: return sp;
    }
}

// Logical for a typed bool and bitwise for the other numbers, in place and without a change of
// type.
uint8_t* VM_DoNot(uint32_t w, uint8_t* sp, VMExecState* st)
{
    if ((VM_ModeByte(w) & 0x0F) != 0) return VM_DoObjectUnary(w, sp, st);
    const int t = VM_Type1(w);
    switch (t) {
    case VMT_Bool: PutI32(sp, GetI32(sp) == 0 ? 1 : 0); return sp;
    case VMT_Int32: PutI32(sp, ~GetI32(sp)); return sp;
    case VMT_Int64: PutI64(sp, ~GetI64(sp)); return sp;
    case VMT_Float: PutF32(sp, float(~Real_ToInt32(GetF32(sp)))); return sp;
    // The complement needs an integer, so the double goes to 64 bits and back: 5.0 becomes -6.0. A
    // float does the same through 32 bits.
    case VMT_Double: PutF64(sp, double(~Real_ToInt64(GetF64(sp)))); return sp;
    case VMT_String:
        VM_Error(st, "DoNot :: Execution Engine - Cannot operate on string type");
        return nullptr;
    case VMT_Var: {
        RValue* v = Val(sp);
        switch (v->Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL: v->val = double(~Real_ToInt64(v->val)); return sp;
        case VALUE_INT32: v->v32 = ~v->v32; return sp;
        case VALUE_INT64: v->v64 = ~v->v64; return sp;
        default: break;
        }
        const char* text = v->Kind() == VALUE_STRING  ? "DoNot :: Execution Engine - Cannot operate on string type"
                           : v->Kind() == VALUE_ARRAY ? "DoNot :: illegal array use"
                                                      : "DoNot :: Malformed variable";
        VM_Error(st, "%s", text);
        return nullptr;
    }
    // Types with no payload to invert are passed through unchanged and raise no error.
    default: return sp;
    }
}
