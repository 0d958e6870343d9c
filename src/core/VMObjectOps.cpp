// The object-mode forms of the computing operations: the operands are read as
// values and go through the object runtime's conversions (g_VMObjectRuntime).
// An operation that throws leaves its operands on the stack as they were
// (the exception hand-off releases them by the verifier's layout) and
// returns null; one that succeeds releases them and writes its result where
// the second operand ended.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Bytecode.h"
#include "core/RValue.h"
#include "core/VM.h"
#include "core/VMException.h"
#include "core/VMOps.h"
#include "core/VMStack.h"

using namespace vmstack;

namespace {

// An operand read as a value without taking a reference: the stack item
// keeps its own until the operation succeeds.
struct Operand {
    RValue v;
    // The address of the stack item itself is kept beside the copy, because releasing has to act
    // on the slot and the result's place is worked out from it.
    uint8_t* at;
    int type;
    uint32_t size;
};

// Fills an operand without changing the stack item or any reference count, so a later throw can
// leave the stack exactly as it was found.
void ReadOperand(Operand& o, uint8_t* p, int type)
{
    o.at = p;
    o.type = type;
    o.size = uint32_t(VM_TypeSize(type));
    if (type == VMT_Var) {
        // The raw copy bypasses VM_ItemToValue on purpose: for a value slot that routine also
        // clears the owner of an array owned by the slot, which would alter an operand that a
        // failing operation must leave alone.
        std::memcpy(static_cast<void*>(&o.v), p, sizeof(RValue));
    } else if (o.size > 0) {
        VM_ItemToValue(o.v, p, type);
    } else {
        // A type with no stack size has nothing to read. VMT_Declare stands for undefined and can
        // go on to the conversions; any other such type becomes unset, which the callers turn into
        // a ReferenceError.
        o.v = type == VMT_Declare ? RValue_MakeUndefined() : RValue_MakeKind(VALUE_UNSET);
    }
}

void ReleaseOperand(Operand& o)
{
    // A value holding nothing to release (a real, a bool) is left as it is:
    // the result goes over it.
    if (o.type == VMT_Var) {
        // The release goes through the slot and not through the copy in o.v, since
        // VM_ReleaseStackValue compares an array's owner with the address it is given.
        if (RValue_NeedsRelease(*Val(o.at))) VM_ReleaseStackValue(Val(o.at));
    } else if (o.type == VMT_String) {
        CountedString_ReleaseChecked(GetStr(o.at));
    }
}

// A temporary that releases what it holds.
struct Temp {
    // Starts as undefined so that an early return, taken before a conversion has filled it, still
    // leaves the destructor a defined value to release.
    RValue v = RValue_MakeUndefined();
    Temp() = default;
    // Copying is ruled out because two temporaries with the same value would both release its one
    // reference.
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    ~Temp() { RValue_Release(v); }
};

bool Unset(const RValue& v) { return v.Kind() == VALUE_UNSET; }

// Returns null so that a caller can throw and leave in one statement; null is what tells the
// interpreter that no new stack top exists.
uint8_t* ThrowReference(const char* message)
{
    g_VMObjectRuntime.throwReferenceError(message);
    return nullptr;
}

uint8_t* ThrowType(const char* message)
{
    g_VMObjectRuntime.throwTypeError(message);
    return nullptr;
}

// Runs a conversion: true when it gave a value; otherwise the TypeError is
// thrown for a refusal (an exception already pending is left as it is).
bool Convert(int (*routine)(RValue*, const RValue&), RValue* out, const RValue& in, const char* typeError)
{
    const int code = routine(out, in);
    if (code == 0) return true;
    if (code == 1) g_VMObjectRuntime.throwTypeError(typeError);
    return false;
}

// Replaces both operands by a 16-byte value result.
uint8_t* PutValue(Operand& b, Operand& a, RValue& result)
{
    // The result ends where the second operand ended, so this address is taken first. With two
    // 16-byte values at sp, end is sp + 32 and the result lies at sp + 16. When the operands
    // together are smaller than 16 bytes, the slot starts below the old sp.
    uint8_t* end = a.at + a.size;
    // Both operands are released before the copy because the result's slot overlaps them; writing
    // first would destroy the pointers that the release needs. The result must therefore hold its
    // own reference and not borrow one from an operand.
    ReleaseOperand(b);
    ReleaseOperand(a);
    uint8_t* slot = end - kValueSize;
    std::memcpy(static_cast<void*>(Val(slot)), &result, sizeof result);
    // The reference now belongs to the stack slot, so the caller's variable is emptied.
    result = RValue_MakeUndefined();
    return slot;
}

// Like PutValue, but the result is a typed bool: a 32-bit 0 or 1 in one cell, not a 16-byte value.
// The caller must have worked out r already, as the operands are gone once it is written.
uint8_t* PutBool(Operand& b, Operand& a, bool r)
{
    uint8_t* end = a.at + a.size;
    ReleaseOperand(b);
    ReleaseOperand(a);
    uint8_t* slot = end - kCell;
    PutI32(slot, r ? 1 : 0);
    return slot;
}

// Reads the real payload without looking at the kind, so it is meant for the outputs of toNumber,
// toInt32 and toUint32 and not for raw operands.
double NumberOf(const RValue& v) { return v.val; }

// The texts of one operator: unset operands, then failed conversions.
struct OperatorTexts {
    // The initialisers below are positional, so the order of these four fields matters: unset
    // left, unset right, failed left, failed right. Left is the second operand on the stack and
    // right is the one on top.
    const char* unsetLeft;
    const char* unsetRight;
    const char* left;
    const char* right;
};

const OperatorTexts kAddTexts = {"could not find variable before '+' operator", "could not find variable after '+' operator",
                                 "Could not convert left-hand-side of add operator to a number",
                                 "Could not convert right-hand-side of add operator to a number"};
const OperatorTexts kAddNumberTexts = {"could not find variable before '+'", "could not find variable after '+'",
                                       "Could not convert left-hand-side of add operator to a number # 2",
                                       "Could not convert right-hand-side of add operator to a number # 2"};
const OperatorTexts kSubTexts = {"could not find variable before '-'", "could not find variable after '-'",
                                 "Could not convert left-hand-side of subtraction operator to a number",
                                 "Could not convert right-hand-side of subtraction operator to a number"};
const OperatorTexts kMulTexts = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                                 "Could not convert left-hand-side of '*' operator to a number",
                                 "Could not convert right-hand-side of '*' operator to a number"};
const OperatorTexts kDivTexts = {"could not find lhs variable on div", "could not find lhs variable on div",
                                 "Could not convert left-hand-side of '/' operator to a number",
                                 "Could not convert right-hand-side of '/' operator to a number"};
const OperatorTexts kModTexts = {"could not find lhs variable on mod", "could not find lhs variable on mod",
                                 "Could not convert left-hand-side of '%' operator to a number",
                                 "Could not convert right-hand-side of '%' operator to a number"};
const OperatorTexts kAndTexts = {"could not find variable before '&'", "could not find variable after '&'",
                                 "Could not convert left-hand-side of '&' operator to a number",
                                 "Could not convert right-hand-side of '&' operator to a number"};
const OperatorTexts kOrTexts = {"could not find variable before '|'", "could not find variable after '|'",
                                "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
const OperatorTexts kXorTexts = {"could not find variable before '^'", "could not find variable after '^'",
                                 "DoXor - could not convert lhs expr to a number",
                                 "DoXor - could not convert rhs expr to a number"};
const OperatorTexts kShlTexts = {"could not find variable before '<<'", "could not find variable after '<<'",
                                 "Could not convert left-hand-side of '<<' operator to a number",
                                 "Could not convert right-hand-side of '<<' operator to a number"};
const OperatorTexts kShrTexts = {"could not find variable before '>>'", "could not find variable after '>>'",
                                 "Could not convert left-hand-side of '>>' operator to a number",
                                 "Could not convert right-hand-side of '>>' operator to a number"};
const OperatorTexts kUshrTexts = {"could not find variable before '>>'", "could not find variable after '>>'",
                                  "Could not convert left-hand-side of '>>>' operator to a number",
                                  "Could not convert right-hand-side of '>>>' operator to a number"};

const OperatorTexts& TextsOf(int op, uint32_t w)
{
    switch (op) {
    // The low four bits of the mode byte tell the two forms of add apart: 2 is the form that only
    // adds numbers, while 1 may also join strings and goes on to ObjectAdd.
    case VMO_Add: return (VM_ModeByte(w) & 0xF) == 2 ? kAddNumberTexts : kAddTexts;
    case VMO_Sub: return kSubTexts;
    case VMO_Mul: return kMulTexts;
    case VMO_Div: return kDivTexts;
    case VMO_Mod: return kModTexts;
    case VMO_And: return kAndTexts;
    case VMO_Or: return kOrTexts;
    case VMO_Xor: return kXorTexts;
    case VMO_Shl: return kShlTexts;
    // Bit 0x8000 of the instruction word turns a right shift into the unsigned >>>, which has its
    // own texts.
    default: return (w & 0x8000) ? kUshrTexts : kShrTexts;
    }
}

// Remainder with the sign of the dividend, as fmod gives it: -7 and 3 yield -1. Unlike the typed
// form in VMOps.cpp, a zero divisor is no error here but yields NaN.
double ObjectMod(double x, double y)
{
    if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0) {
        // Every NaN case returns this one bit pattern, whatever NaN came in, so the stored bits do
        // not depend on the platform's fmod.
        const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
        double n;
        std::memcpy(&n, &bits, 8);
        return n;
    }
    // A finite x is its own remainder against an infinite y, so 5 and infinity give 5. A zero x is
    // handed back as it is, which keeps the sign of a negative zero.
    if (std::isinf(y) || x == 0) return x;
    return std::fmod(x, y);
}

// add mode 1: strings concatenate when either primitive is one.
uint8_t* ObjectAdd(Operand& b, Operand& a)
{
    // Both operands are reduced to primitives, left before right, before the choice between
    // joining and adding is made. So "1" and 2 join to "12", while 1 and 2 add to 3. The
    // temporaries release the converted values on every way out.
    Temp pa, pb;
    if (!Convert(g_VMObjectRuntime.toPrimitive, &pa.v, a.v, "Could not convert left-hand-side of add operator to a primitive"))
        return nullptr;
    if (!Convert(g_VMObjectRuntime.toPrimitive, &pb.v, b.v, "Could not convert right-hand-side of add operator to a primitive"))
        return nullptr;
    RValue result;
    if (pa.v.Kind() == VALUE_STRING || pb.v.Kind() == VALUE_STRING) {
        Temp sa, sb;
        if (!Convert(g_VMObjectRuntime.toString, &sa.v, pa.v, "Could not convert left-hand-side of add operator to a primitive"))
            return nullptr;
        if (!Convert(g_VMObjectRuntime.toString, &sb.v, pb.v, "Could not convert right-hand-side of add operator to a primitive"))
            return nullptr;
        // The whole 64-bit payload is cleared first, so no stale bits remain beside the pointer
        // where pointers are narrower.
        result.v64 = 0;
        // VM_ConcatStrings takes a null for an empty text and builds a new string, so the result
        // stays valid after sa and sb release theirs.
        result.pStr = VM_ConcatStrings(sa.v.Kind() == VALUE_STRING ? sa.v.pStr : nullptr,
                                       sb.v.Kind() == VALUE_STRING ? sb.v.pStr : nullptr);
        result.flags = 0;
        result.kind = VALUE_STRING;
    } else {
        Temp na, nb;
        if (!Convert(g_VMObjectRuntime.toNumber, &na.v, pa.v, kAddTexts.left)) return nullptr;
        if (!Convert(g_VMObjectRuntime.toNumber, &nb.v, pb.v, kAddTexts.right)) return nullptr;
        result = RValue_MakeReal(NumberOf(na.v) + NumberOf(nb.v));
    }
    return PutValue(b, a, result);
}

}  // namespace

// The right operand b lies at sp and the left operand a directly above it. Returns the new stack
// top, or null once an exception is pending.
uint8_t* VM_DoObjectArith(uint32_t w, uint8_t* sp, VMExecState*)
{
    const int op = VM_OpIndex(w);
    // Two real values: every conversion gives the number itself.
    if (op <= VMO_Sub && VM_Type1(w) == VMT_Var && VM_Type2(w) == VMT_Var) {
        const RValue* rb = Val(sp);
        // The result can go straight over the left operand: two reals hold no reference, and this
        // is the same place that PutValue would choose, 16 bytes above sp.
        RValue* ra = Val(sp + kValueSize);
        if (rb->Kind() == VALUE_REAL && ra->Kind() == VALUE_REAL) {
            const double l = ra->val, r = rb->val;
            double d;
            switch (op) {
            case VMO_Add: d = l + r; break;
            case VMO_Sub: d = l - r; break;
            case VMO_Mul: d = l * r; break;
            case VMO_Div: d = l / r; break;
            case VMO_Mod: d = ObjectMod(l, r); break;
            // Only rem is left here: the quotient cut toward zero, so 7 and 2 give 3 and -7 and 2
            // give -3.
            default: d = std::trunc(l / r); break;
            }
            *ra = RValue_MakeReal(d);
            return sp + kValueSize;
        }
    }
    Operand b, a;
    ReadOperand(b, sp, VM_Type1(w));
    // Where a begins depends on how wide b is, so b has to be read first.
    ReadOperand(a, sp + b.size, VM_Type2(w));
    const OperatorTexts& texts = TextsOf(op, w);
    // Both unset checks come before any conversion, so an unset right operand is reported without
    // the left one having been converted. When both are unset, the left one is named.
    if (Unset(a.v)) return ThrowReference(texts.unsetLeft);
    if (Unset(b.v)) return ThrowReference(texts.unsetRight);
    if (op == VMO_Add && (VM_ModeByte(w) & 0xF) == 1) return ObjectAdd(b, a);

    Temp x, y;
    RValue result;
    if (op <= VMO_Sub) {  // mul div rem mod add sub
        if (!Convert(g_VMObjectRuntime.toNumber, &x.v, a.v, texts.left)) return nullptr;
        if (!Convert(g_VMObjectRuntime.toNumber, &y.v, b.v, texts.right)) return nullptr;
        const double l = NumberOf(x.v), r = NumberOf(y.v);
        double d = 0;
        switch (op) {
        case VMO_Add: d = l + r; break;
        case VMO_Sub: d = l - r; break;
        case VMO_Mul: d = l * r; break;
        case VMO_Div: d = l / r; break;
        case VMO_Mod: d = ObjectMod(l, r); break;
        default: d = std::trunc(l / r); break;  // rem keeps the typed forms' integer division
        }
        result = RValue_MakeReal(d);
        return PutValue(b, a, result);
    }
    const bool unsignedShift = op == VMO_Shr && (w & 0x8000);
    // Only the >>> form reads its left side as unsigned. Both shift directions take their count as
    // unsigned, while and, or and xor use signed 32-bit values on both sides.
    int (*left)(RValue*, const RValue&) = unsignedShift ? g_VMObjectRuntime.toUint32 : g_VMObjectRuntime.toInt32;
    int (*right)(RValue*, const RValue&) =
        (op == VMO_Shr || op == VMO_Shl) ? g_VMObjectRuntime.toUint32 : g_VMObjectRuntime.toInt32;
    if (!Convert(left, &x.v, a.v, texts.left)) return nullptr;
    if (!Convert(right, &y.v, b.v, texts.right)) return nullptr;
    const double l = NumberOf(x.v), r = NumberOf(y.v);
    const uint32_t count = uint32_t(r) & 31;
    double d = 0;
    switch (op) {
    case VMO_And: d = double(int32_t(l) & int32_t(r)); break;
    case VMO_Or: d = double(int32_t(l) | int32_t(r)); break;
    case VMO_Xor: d = double(int32_t(l) ^ int32_t(r)); break;
    // The shift is done on unsigned bits and then read back as signed, so 1 << 31 gives
    // -2147483648.
    case VMO_Shl: d = double(int32_t(uint32_t(int32_t(l)) << count)); break;
    default:
        // Shift counts use their low five bits, so 33 shifts by 1. With a count of 1, -8 gives -4
        // when signed; read as unsigned it is 4294967288 and gives 2147483644.
        d = unsignedShift ? double(uint32_t(l) >> count) : double(int32_t(l) >> count);
        break;
    }
    result = RValue_MakeReal(d);
    return PutValue(b, a, result);
}

uint8_t* VM_DoObjectUnary(uint32_t w, uint8_t* sp, VMExecState*)
{
    const bool neg = VM_OpIndex(w) == VMO_Neg;
    const int mode = VM_ModeByte(w) & 0xF;
    Operand o, none;
    ReadOperand(o, sp, VM_Type1(w));
    // The result replaces the operand alone: a second operand of no size.
    none.at = sp + o.size;
    // Type -1 matches neither a value nor a string, so ReleaseOperand does nothing for this
    // placeholder.
    none.type = -1;
    none.size = 0;
    if (Unset(o.v)) {
        if (neg) return ThrowReference(mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
        return ThrowReference(mode == 1 ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not");
    }
    Temp t;
    RValue result;
    if (neg) {
        if (!Convert(g_VMObjectRuntime.toNumber, &t.v, o.v, "Unary - could not convert expr to a number")) return nullptr;
        double d = NumberOf(t.v);
        // Mode 1 changes the sign; in the other modes the converted number is stored as it is.
        if (mode == 1) {
            if (std::isnan(d)) {
                // Negating a NaN could flip its sign bit, so the same fixed pattern as in
                // ObjectMod is stored instead.
                const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
                std::memcpy(&d, &bits, 8);
            } else {
                d = -d;
            }
        }
        result = RValue_MakeReal(d);
        return PutValue(o, none, result);
    }
    // The truth test reports no failure, so nothing has to be checked before the operand is
    // replaced by a typed bool.
    if (mode == 1) return PutBool(o, none, !g_VMObjectRuntime.toBoolean(o.v));
    if (!Convert(g_VMObjectRuntime.toInt32, &t.v, o.v, "Unary ~ could not convert expr to a number")) return nullptr;
    // toInt32 has already brought the number into the signed 32-bit range, so the cast is exact: 5
    // becomes -6.
    result = RValue_MakeReal(double(~int32_t(NumberOf(t.v))));
    return PutValue(o, none, result);
}

uint8_t* VM_DoObjectConv(uint32_t w, uint8_t* sp, VMExecState*)
{
    Operand o, none;
    ReadOperand(o, sp, VM_Type1(w));
    none.at = sp + o.size;
    none.type = -1;
    none.size = 0;
    if (Unset(o.v)) return ThrowReference("could not find lhs variable on conv");
    // The lowest mode bit selects conversion to a typed bool; otherwise the result is a value
    // holding a real. The word's target type is not consulted in this form.
    if (VM_ModeByte(w) & 0x01) return PutBool(o, none, g_VMObjectRuntime.toBoolean(o.v));
    Temp t;
    if (!Convert(g_VMObjectRuntime.toNumber, &t.v, o.v, "DoConv - could not convert expr to a number")) return nullptr;
    RValue result = RValue_MakeReal(NumberOf(t.v));
    return PutValue(o, none, result);
}

uint8_t* VM_DoObjectSet(uint32_t w, uint8_t* sp, VMExecState*)
{
    // As used below, 7 to 10 are <, >, <= and >=, 11 is in, 12 and 13 are == and !=, and 14 and 15
    // are === and !==. VM_DoSet sends only codes 7 to 15 here.
    const int code = VM_ModeByte(w);
    // Two reals on the stack as values (a loop's bound test): compared in
    // place, as below, without reading them as operands first.
    if (VM_Type1(w) == VMT_Var && VM_Type2(w) == VMT_Var && code >= 7 && code <= 10) {
        const RValue* bv = Val(sp);
        const RValue* av = Val(sp + kValueSize);
        if (av->Kind() == VALUE_REAL && bv->Kind() == VALUE_REAL) {
            // The bool takes the last cell of the two values, just where PutBool would put it;
            // reals need no release.
            uint8_t* slot = sp + 2 * kValueSize - kCell;
            PutI32(slot, VM_ObjectCompareReals(code, av->val, bv->val) ? 1 : 0);
            return slot;
        }
    }
    Operand b, a;
    ReadOperand(b, sp, VM_Type1(w));
    ReadOperand(a, sp + b.size, VM_Type2(w));
    // Two reals compare as numbers whatever the operator (the conversions
    // give them back as they are); a NaN makes all but != and !== false.
    if (a.v.Kind() == VALUE_REAL && b.v.Kind() == VALUE_REAL && code >= 7 && code <= 15 && code != 11)
        return PutBool(b, a, VM_ObjectCompareReals(code, a.v.val, b.v.val));
    if (code >= 7 && code <= 10) {
        if (Unset(a.v) || Unset(b.v)) return ThrowReference("could not find lhs variable on assignment");
        // < and >= compare a with b; > and <= compare b with a, converting a
        // first. < and > are true when the comparison is; <= and >= when it
        // is false. A NaN makes every one false.
        Temp r;
        // For 3 <= 5 the code is 9, so the test run is 5 < 3. It is false, and the negation below
        // makes the result true.
        const bool swapped = code == 8 || code == 9;
        const int got = swapped ? g_VMObjectRuntime.lessThanRightFirst(&r.v, b.v, a.v)
                                : g_VMObjectRuntime.lessThan(&r.v, a.v, b.v);
        // The runtime's return codes: 2 means an exception is already pending, so nothing more is
        // thrown; 1 means a refusal that is turned into a TypeError here.
        if (got == 2) return nullptr;
        if (got == 1) return ThrowType("could not compare the operands");
        bool result = false;
        // An undefined outcome stands for a comparison with NaN. It has to be caught before the
        // negation, or <= and >= would come out true.
        if (r.v.Kind() != VALUE_UNDEFINED) {
            const bool less = r.v.val != 0;
            result = (code == 7 || code == 8) ? less : !less;
        }
        return PutBool(b, a, result);
    }
    if (code == 11) {
        if (Unset(a.v)) return ThrowReference("could not find variable before 'in'");
        if (Unset(b.v)) return ThrowReference("could not find variable after 'in'");
        NXObjectBase* object = b.v.Kind() == VALUE_OBJECT ? b.v.pObj : nullptr;
        if (!object) return ThrowType("right-hand side of in operator must be an object");
        Temp key;
        if (!Convert(g_VMObjectRuntime.toString, &key.v, a.v, "could not convert left-hand side of in operator to a string"))
            return nullptr;
        bool found = false;
        const int got = g_VMObjectRuntime.hasProperty(object, key.v, &found);
        if (got == 2) return nullptr;
        // Only code 2 counts as a throw here; any other code but 0 reads as property not found.
        return PutBool(b, a, got == 0 && found);
    }
    if (code == 12 || code == 13) {
        if (Unset(a.v)) return ThrowReference("could not find variable before comparison");
        if (Unset(b.v)) return ThrowReference("could not find variable after comparison");
        Temp r;
        const int got = g_VMObjectRuntime.abstractEquals(&r.v, a.v, b.v);
        if (got == 2) return nullptr;
        // A comparison that gives no result counts as not equal, so == is then false and != true.
        const bool equal = got == 0 && r.v.val != 0;
        return PutBool(b, a, code == 12 ? equal : !equal);
    }
    // 14, 15: === and !==
    if (Unset(a.v)) return ThrowReference("could not find variable before '==='/'!=='");
    if (Unset(b.v)) return ThrowReference("could not find variable after '==='/'!=='");
    // Strict comparison converts nothing and reports no failure, so both operands are passed as
    // they were read.
    const bool same = g_VMObjectRuntime.strictEquals(a.v, b.v);
    return PutBool(b, a, code == 14 ? same : !same);
}
