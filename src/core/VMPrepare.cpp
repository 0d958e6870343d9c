#include "core/VMPrepare.h"

#include <algorithm>
#include <cstring>

#include "core/Bytecode.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Variable.h"

namespace {

constexpr uint8_t TypePair(int second, int first) { return uint8_t(second << 4 | first); }
inline uint8_t Types(uint32_t w) { return VM_TypeByte(w); }
inline bool ModeLowClear(uint32_t w) { return (VM_ModeByte(w) & 0xF) == 0; }

uint64_t Bits(double d)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

uint32_t OperandU32(const uint8_t* bytes, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes + at + 4, 4);
    return v;
}

// One bytecode instruction as the combiner sees it.
struct Decoded {
    uint32_t w = 0;
    uint32_t at = 0;
    uint32_t ref = 0;   // the first 4 operand bytes, when there are at least 4
    bool hasRef = false;
    int32_t pushedLocal = -1;  // the local slot a push of a plain local pushes (see IsPushLocal), else -1
    bool pushesInt = false;    // a push of a 32-bit integer (see IsPushInt), of pushedInt
    int32_t pushedInt = 0;
};

// A push.v or pop.v.v of a variable named by an immediate scope without an
// index: its id, or -1 when the instruction is another form.
int32_t PlainVarRef(const Decoded& d, bool pop, int32_t scope)
{
    if (!d.hasRef || VM_Imm(d.w) != scope) return -1;
    if (pop ? VM_OpByte(d.w) != VMByte::Pop || Types(d.w) != TypePair(VMT_Var, VMT_Var)
            : VM_OpByte(d.w) != VMByte::Push || VM_Type1(d.w) != VMT_Var)
        return -1;
    if ((d.ref & ~kVarRefIdMask) != (kVarRefNoIndex | kVarRefImmScope)) return -1;
    return int32_t(d.ref & kVarRefIdMask);
}

// push.v of a plain local slot through the local scope.
bool IsPushLocalVar(const Decoded& d, int32_t& slot)
{
    slot = PlainVarRef(d, false, VMS_Local) - kVariableIdBase;
    return slot >= 0;
}

// A push of a plain local slot: push.l.v (any scope bits, as the loop reads
// them) or push.v through the local scope. Combined instructions read both
// alike; when their quick path does not apply they run the push as it is.
// Worked out once per instruction (Decoded::pushedLocal), since nearly
// every combined form asks it.
int32_t PushedLocalSlot(const Decoded& d)
{
    int32_t slot = 0;
    if (IsPushLocalVar(d, slot)) return slot;
    if (VM_OpByte(d.w) != VMByte::PushLocal || VM_Type1(d.w) != VMT_Var || !d.hasRef) return -1;
    slot = int32_t(d.ref & kVarRefIdMask) - kVariableIdBase;
    return slot >= 0 ? slot : -1;
}
bool IsPushLocal(const Decoded& d, int32_t& slot)
{
    slot = d.pushedLocal;
    return slot >= 0;
}

// push.v or pop.v.v of a variable of self, other or global without an index:
// the prepared instruction (VMO_Push or VMO_Pop when none applies) and in a
// the slot, or for a builtin variable of self or other its id (b the scope).
uint16_t PlainVarOp(const Decoded& d, int32_t& a, int32_t& b)
{
    for (const bool pop : {false, true}) {
        for (const int32_t scope : {int32_t(VMS_Self), int32_t(VMS_Other), int32_t(VMS_Global)}) {
            const int32_t id = PlainVarRef(d, pop, scope);
            if (id < 0) continue;
            b = scope;
            if (id >= kVariableIdBase) {
                a = id - kVariableIdBase;
                if (scope == VMS_Self) return pop ? VMP_PopSelfVar : VMP_PushSelfVar;
                if (scope == VMS_Other) return pop ? VMP_PopOtherVar : VMP_PushOtherVar;
                return pop ? VMP_PopGlobalVar : VMP_PushGlobalVar;
            }
            if (id < kBuiltinVariableIdLimit && scope != VMS_Global) {
                a = id;
                return pop ? VMP_PopBuiltinVar : VMP_PushBuiltinVar;
            }
            return VM_OpIndex(d.w);
        }
    }
    return VM_OpIndex(d.w);
}

// push.v or pop.v.v of a member of the object on top (immediate scope -9, no
// index): its id, else -1.
int32_t MemberRef(const Decoded& d, bool& pop)
{
    for (const bool p : {false, true}) {
        const int32_t id = PlainVarRef(d, p, VMS_Member);
        if (id >= 0) {
            pop = p;
            return id;
        }
    }
    return -1;
}

// push.v of a member (no index) followed by call.v: the function a method
// call reads and its call.
bool IsMethodCallOn(const Decoded& read, const Decoded& call)
{
    bool pop = false;
    return MemberRef(read, pop) >= 0 && !pop && VM_OpIndex(call.w) == VMO_Call && VM_Type1(call.w) == VMT_Var;
}

// push.b.v of a builtin variable (an argument when its entry says so at run time).
bool IsPushBuiltin(const Decoded& d, int32_t& id)
{
    if (VM_OpByte(d.w) != VMByte::PushBuiltin || VM_Type1(d.w) != VMT_Var || !d.hasRef) return false;
    id = int32_t(d.ref & kVarRefIdMask);
    return true;
}

// A push that leaves a 32-bit integer item: push.i with its operand, push.e,
// or the short pushi. Worked out once per instruction (Decoded::pushesInt).
bool PushedInt(const Decoded& d, int32_t& value)
{
    const uint8_t op = VM_OpIndex(d.w);
    if (op == VMO_PushI && VM_OpByte(d.w) == VMByte::PushI) {
        value = VM_Imm(d.w);
        return true;
    }
    if (VM_OpByte(d.w) != VMByte::Push) return false;
    if (VM_Type1(d.w) == VMT_Int16) {
        value = VM_Imm(d.w);
        return true;
    }
    if (VM_Type1(d.w) == VMT_Int32 && d.hasRef) {
        value = int32_t(d.ref);
        return true;
    }
    return false;
}

bool IsPushInt(const Decoded& d, int32_t& value)
{
    if (!d.pushesInt) return false;
    value = d.pushedInt;
    return true;
}

// pop.v.v into a plain local slot: the form the loop stores without a lookup.
bool IsPopLocal(const Decoded& d, int32_t& slot)
{
    if (VM_OpByte(d.w) != VMByte::Pop || Types(d.w) != TypePair(VMT_Var, VMT_Var) || !d.hasRef) return false;
    if (VM_Imm(d.w) != VMS_Local || (d.ref & ~kVarRefIdMask) != (kVarRefNoIndex | kVarRefImmScope)) return false;
    slot = int32_t(d.ref & kVarRefIdMask) - kVariableIdBase;
    return slot >= 0;
}

// push.v or pop.v.v of an element of a local slot, the index taken from the
// stack: the slot number in slot.
bool IsElementRef(const Decoded& d, int32_t scope, int32_t& slot)
{
    if (!d.hasRef || VM_Imm(d.w) != scope || (d.ref & ~kVarRefIdMask) != kVarRefImmScope) return false;
    slot = int32_t(d.ref & kVarRefIdMask) - kVariableIdBase;
    return slot >= 0;
}
bool IsPushElement(const Decoded& d, int32_t scope, int32_t& slot)
{
    return VM_OpByte(d.w) == VMByte::Push && VM_Type1(d.w) == VMT_Var && IsElementRef(d, scope, slot);
}
bool IsPopElement(const Decoded& d, int32_t scope, int32_t& slot)
{
    return VM_OpByte(d.w) == VMByte::Pop && Types(d.w) == TypePair(VMT_Var, VMT_Var) && IsElementRef(d, scope, slot);
}
bool IsPushLocalElement(const Decoded& d, int32_t& slot) { return IsPushElement(d, VMS_Local, slot); }
bool IsPopLocalElement(const Decoded& d, int32_t& slot) { return IsPopElement(d, VMS_Local, slot); }

// push.v or pop.v.v of an instance variable of self, without an index:
// the variable's slot number (from 0) in slot.
bool IsSelfVarRef(const Decoded& d, int32_t& slot)
{
    if (!d.hasRef || VM_Imm(d.w) != VMS_Self) return false;
    if ((d.ref & ~kVarRefIdMask) != (kVarRefNoIndex | kVarRefImmScope)) return false;
    const int32_t id = int32_t(d.ref & kVarRefIdMask);
    if (id < kVariableIdBase) return false;  // builtin variables and their getters
    slot = id - kVariableIdBase;
    return true;
}
bool IsPushSelfVar(const Decoded& d, int32_t& slot)
{
    return VM_OpByte(d.w) == VMByte::Push && VM_Type1(d.w) == VMT_Var && IsSelfVarRef(d, slot);
}
bool IsPopSelfVar(const Decoded& d, int32_t& slot)
{
    return VM_OpByte(d.w) == VMByte::Pop && Types(d.w) == TypePair(VMT_Var, VMT_Var) && IsSelfVarRef(d, slot);
}

// add/sub/mul/mod with an integer on top of a value (.i.v), the quick form.
bool IsArithIV(const Decoded& d, bool modToo)
{
    const uint8_t op = VM_OpIndex(d.w);
    if (VM_IsTwoTypeForm(VM_OpByte(d.w)) == false || VM_HasOperand(d.w)) return false;
    if (!(op == VMO_Add || op == VMO_Sub || op == VMO_Mul || (modToo && op == VMO_Mod))) return false;
    return Types(d.w) == TypePair(VMT_Var, VMT_Int32) && ModeLowClear(d.w);
}

// push.d with its 8-byte real operand.
bool IsPushDouble(const Decoded& d, uint64_t& bits, const uint8_t* bytes)
{
    if (VM_OpByte(d.w) != VMByte::Push || VM_Type1(d.w) != VMT_Double || !d.hasRef) return false;
    std::memcpy(&bits, bytes + d.at + 4, 8);
    return true;
}

bool IsConvIV(const Decoded& d)
{
    return VM_OpByte(d.w) == VMByte::Conv && (VM_ModeByte(d.w) & 3) == 0 && Types(d.w) == TypePair(VMT_Var, VMT_Int32);
}

bool IsConvDV(const Decoded& d)
{
    return VM_OpByte(d.w) == VMByte::Conv && (VM_ModeByte(d.w) & 3) == 0 && Types(d.w) == TypePair(VMT_Var, VMT_Double);
}

// push.s of a package string: its index.
bool IsPushString(const Decoded& d, uint32_t& index)
{
    if (VM_OpByte(d.w) != VMByte::Push || VM_Type1(d.w) != VMT_String || !d.hasRef) return false;
    index = d.ref;
    return true;
}

bool IsConvSV(const Decoded& d)
{
    return VM_OpByte(d.w) == VMByte::Conv && (VM_ModeByte(d.w) & 3) == 0 && Types(d.w) == TypePair(VMT_Var, VMT_String);
}

// break -1, the check of an array index on top.
bool IsIndexCheck(const Decoded& d)
{
    return VM_OpByte(d.w) == VMByte::Break && VM_Imm(d.w) == kBreakArrayCheck;
}

// mul.i.i or add.i.i of the plain mode.
bool IsIntArith(const Decoded& d, uint8_t op)
{
    return VM_IsTwoTypeForm(VM_OpByte(d.w)) && !VM_HasOperand(d.w) && VM_OpIndex(d.w) == op &&
           Types(d.w) == TypePair(VMT_Int32, VMT_Int32) && ModeLowClear(d.w);
}

// conv.v.i
bool IsConvVI(const Decoded& d)
{
    return VM_OpByte(d.w) == VMByte::Conv && (VM_ModeByte(d.w) & 3) == 0 && Types(d.w) == TypePair(VMT_Int32, VMT_Var);
}

bool IsArithVV(const Decoded& d)
{
    const uint8_t op = VM_OpIndex(d.w);
    if (VM_IsTwoTypeForm(VM_OpByte(d.w)) == false || VM_HasOperand(d.w)) return false;
    if (!(op == VMO_Add || op == VMO_Sub || op == VMO_Mul)) return false;
    return Types(d.w) == TypePair(VMT_Var, VMT_Var) && ModeLowClear(d.w);
}

// add, sub or mul.v.v of two values in object mode.
bool IsObjectArithVV(const Decoded& d)
{
    const uint8_t op = VM_OpIndex(d.w);
    if (VM_IsTwoTypeForm(VM_OpByte(d.w)) == false || VM_HasOperand(d.w)) return false;
    if (!(op == VMO_Add || op == VMO_Sub || op == VMO_Mul)) return false;
    return Types(d.w) == TypePair(VMT_Var, VMT_Var) && !ModeLowClear(d.w);
}

// div.v.v of two values in the plain mode.
bool IsDivVV(const Decoded& d)
{
    if (VM_IsTwoTypeForm(VM_OpByte(d.w)) == false || VM_HasOperand(d.w) || VM_OpIndex(d.w) != VMO_Div) return false;
    return Types(d.w) == TypePair(VMT_Var, VMT_Var) && ModeLowClear(d.w);
}

// add, sub, mul or div of a typed constant and a value in the plain mode
// (x.d.v, x.v.d, x.v.i), or div or mod.i.v: its prepared op, else 0.
uint16_t TypedArithOp(const Decoded& d)
{
    if (!VM_IsTwoTypeForm(VM_OpByte(d.w)) || VM_HasOperand(d.w) || !ModeLowClear(d.w)) return 0;
    const uint8_t op = VM_OpIndex(d.w), types = Types(d.w);
    if (types == TypePair(VMT_Var, VMT_Int32)) return op == VMO_Div ? VMP_DivIV : op == VMO_Mod ? VMP_ModIV : 0;
    if (op != VMO_Add && op != VMO_Sub && op != VMO_Mul && op != VMO_Div) return 0;
    if (types == TypePair(VMT_Var, VMT_Double)) return VMP_ArithDV;
    if (types == TypePair(VMT_Double, VMT_Var)) return VMP_ArithVD;
    if (types == TypePair(VMT_Int32, VMT_Var)) return VMP_ArithVI;
    return 0;
}

// pop.v.i or pop.v.d (from) into a local slot, no index: the slot in slot.
bool IsPopLocalTyped(const Decoded& d, int from, int32_t& slot)
{
    if (VM_OpByte(d.w) != VMByte::Pop || Types(d.w) != TypePair(from, VMT_Var) || !d.hasRef) return false;
    if (VM_Imm(d.w) != VMS_Local || (d.ref & ~kVarRefIdMask) != (kVarRefNoIndex | kVarRefImmScope)) return false;
    slot = int32_t(d.ref & kVarRefIdMask) - kVariableIdBase;
    return slot >= 0;
}

// A comparison lt to gt of a value with a value, an integer or a real (either
// way round): its VMP_SetBranch op, else 0.
uint16_t SetBranchOp(const Decoded& d)
{
    if (VM_OpByte(d.w) != VMByte::Set || VM_HasOperand(d.w)) return 0;
    if (VM_ModeByte(d.w) < VMC_Less || VM_ModeByte(d.w) > VMC_Greater) return 0;
    switch (Types(d.w)) {
    case TypePair(VMT_Var, VMT_Var): return VMP_SetBranchVV;
    case TypePair(VMT_Var, VMT_Int32): return VMP_SetBranchIV;
    case TypePair(VMT_Var, VMT_Double): return VMP_SetBranchDV;
    case TypePair(VMT_Int32, VMT_Var): return VMP_SetBranchVI;
    case TypePair(VMT_Double, VMT_Var): return VMP_SetBranchVD;
    default: return 0;
    }
}

}  // namespace

void VM_TranslateUnit(const uint8_t* bytes, uint32_t size, uint32_t start, const void* const* handlers,
                      bool combine, VMPrepared& out, const VMArithHandlers* arithHandlers)
{
    (void)start;
    out.insns.clear();
    out.indexAt.clear();
    out.calls.clear();
    out.combined = 0;
    // A unit so long that a branch's distance in bytes would not fit in 32
    // bits stays unprepared (the loop then runs its bytecode).
    if (size / 4 + 1 > uint32_t(INT32_MAX / sizeof(VMInsn))) return;
    out.indexAt.assign(size / 4 + 1, 0);
    std::vector<Decoded> code;
    for (uint32_t off = 0; off + 4 <= size;) {
        Decoded d;
        std::memcpy(&d.w, bytes + off, 4);
        d.at = off;
        const uint32_t len = VM_InstructionSize(d.w);
        if (len > size - off) break;  // the verifier refuses such code; never reached
        if (len >= 8) {
            d.ref = OperandU32(bytes, off);
            d.hasRef = true;
        }
        d.pushedLocal = PushedLocalSlot(d);
        d.pushesInt = PushedInt(d, d.pushedInt);
        code.push_back(d);
        off += len;
    }
    const uint32_t endIndex = uint32_t(code.size());
    for (uint32_t& i : out.indexAt) i = endIndex;
    for (uint32_t i = 0; i < code.size(); ++i) out.indexAt[code[i].at / 4] = i;

    // The instructions come zeroed from the emptied vector's growth
    // (value-initialised), every field the steps below leave alone 0.
    out.insns.resize(code.size() + 1);
    for (uint32_t i = 0; i < code.size(); ++i) {
        const Decoded& d = code[i];
        VMInsn& n = out.insns[i];
        n.word = d.w;
        n.at = d.at;
        n.next = i + 1 < code.size() ? code[i + 1].at : size;
        n.op = VM_OpIndex(d.w);
        n.span = 1;
    }
    VMInsn& end = out.insns[code.size()];
    end.op = VMP_End;
    end.at = end.next = size;
    end.span = 1;

    auto branchTarget = [&](const Decoded& d) -> int32_t {
        const int64_t to = int64_t(d.at) + 4 * int64_t(VM_BranchOffset(d.w));
        if (to < 0 || to > int64_t(size) || to % 4 != 0) return -1;
        return int32_t(out.indexAt[size_t(to / 4)]);
    };

    for (uint32_t i = 0; i < code.size(); ++i) {
        const Decoded& d = code[i];
        VMInsn& n = out.insns[i];
        const uint8_t op = VM_OpIndex(d.w), opByte = VM_OpByte(d.w);
        int32_t slot = 0, value = 0;

        // Single instructions with their operands decoded.
        if (IsPushInt(d, value)) {
            n.op = VMP_PushCell;
            n.cell = uint32_t(value);
        } else if (opByte == VMByte::Push && d.hasRef &&
                   (VM_Type1(d.w) == VMT_Double || VM_Type1(d.w) == VMT_Int64)) {
            n.op = VMP_PushCell;
            std::memcpy(&n.cell, bytes + d.at + 4, 8);
        } else if (opByte == VMByte::Push && d.hasRef &&
                   (VM_Type1(d.w) == VMT_Float || VM_Type1(d.w) == VMT_Bool)) {
            n.op = VMP_PushCell;
            n.cell = d.ref;
        } else if (IsPushLocalVar(d, slot)) {
            n.op = VMP_PushLocalVar;
            n.a = slot;
        } else if (IsPushLocal(d, slot)) {
            n.op = VMP_PushLocal;
            n.a = slot;
        } else if (IsPopLocal(d, slot)) {
            n.op = VMP_PopLocal;
            n.a = slot;
        } else if (opByte == VMByte::Conv && (VM_ModeByte(d.w) & 3) == 0 && Types(d.w) == TypePair(VMT_Var, VMT_Int32)) {
            n.op = VMP_ConvIV;
        } else if (opByte == VMByte::Conv && (VM_ModeByte(d.w) & 3) == 0 && Types(d.w) == TypePair(VMT_Var, VMT_Double)) {
            n.op = VMP_ConvDV;
        } else if (opByte == VMByte::Conv && (VM_ModeByte(d.w) & 3) == 0 && Types(d.w) == TypePair(VMT_Int32, VMT_Var)) {
            n.op = VMP_ConvVI;
        } else if (IsPushBuiltin(d, slot)) {
            n.op = VMP_PushArgument;
            n.source = VMPS_Argument;
            n.a = slot;
        } else if (opByte == VMByte::Call && d.hasRef && int32_t(d.ref) >= kScriptIdBase &&
                   int32_t(d.ref) < kExtensionIdBase && int32_t(d.ref) != kScriptExecuteId) {
            n.op = VMP_CallScript;
            n.a = int32_t(d.ref) - kScriptIdBase;
            n.b = VM_Imm(d.w);
            n.d = int32_t(out.calls.size());
            out.calls.emplace_back();
        } else if (opByte == VMByte::Call && d.hasRef && int32_t(d.ref) >= 0 && int32_t(d.ref) < kScriptIdBase) {
            n.op = VMP_CallBuiltin;
            n.a = int32_t(d.ref);
            n.b = VM_Imm(d.w);
        } else if (opByte == VMByte::PopZ && VM_Type1(d.w) == VMT_Var) {
            n.op = VMP_PopzVar;
        } else if (IsPushLocalElement(d, slot)) {
            n.op = VMP_PushLocalElement;
            n.a = slot;
        } else if (IsPopLocalElement(d, slot)) {
            n.op = VMP_PopLocalElement;
            n.a = slot;
        } else if (IsPushElement(d, VMS_Self, slot)) {
            n.op = VMP_PushSelfElement;
            n.a = slot;
        } else if (IsPopElement(d, VMS_Self, slot)) {
            n.op = VMP_PopSelfElement;
            n.a = slot;
        } else if (IsArithVV(d)) {
            n.op = op == VMO_Add ? VMP_AddVV : op == VMO_Sub ? VMP_SubVV : VMP_MulVV;
        } else if (IsDivVV(d)) {
            n.op = VMP_DivVV;
        } else if (IsObjectArithVV(d)) {
            n.op = VMP_ObjectArithVV;
            n.arith = op;
        } else if (IsArithIV(d, false)) {
            n.op = op == VMO_Add ? VMP_AddIV : op == VMO_Sub ? VMP_SubIV : VMP_MulIV;
        } else if (const uint16_t typed = TypedArithOp(d); typed != 0) {
            n.op = typed;
            n.arith = op;
        } else if (IsPopLocalTyped(d, VMT_Int32, slot) || IsPopLocalTyped(d, VMT_Double, slot)) {
            n.op = VM_Type2(d.w) == VMT_Int32 ? VMP_PopLocalInt : VMP_PopLocalReal;
            n.a = slot;
        } else if (opByte == VMByte::B || opByte == VMByte::BT || opByte == VMByte::BF) {
            const int32_t t = branchTarget(d);
            if (t >= 0) {
                n.op = opByte == VMByte::B ? VMP_B : opByte == VMByte::BT ? VMP_BT : VMP_BF;
                n.target = t;
            }
        } else if (const int32_t id = PlainVarRef(d, false, VMS_Argument); id >= 0 && ((id >> 8) & 0xFF) == 0) {
            n.op = VMP_PushArgumentScope;
            n.a = id & 0xFF;
        } else if (bool pop = false; (opByte == VMByte::Push || opByte == VMByte::Pop) && MemberRef(d, pop) >= 0) {
            n.op = pop ? VMP_PopMember : VMP_PushMember;
            n.a = MemberRef(d, pop);
        } else if (opByte == VMByte::Push || opByte == VMByte::Pop) {
            int32_t a = 0, b = 0;
            const uint16_t plain = PlainVarOp(d, a, b);
            if (plain >= VMP_End) {
                n.op = plain;
                n.a = a;
                n.b = b;
            }
        }
        if (!combine) continue;

        // A comparison and the conditional branch that takes its result.
        if (const uint16_t compare = SetBranchOp(d); compare != 0 && i + 1 < code.size()) {
            const Decoded& branch = code[i + 1];
            const uint8_t byte = VM_OpByte(branch.w);
            const int32_t t = byte == VMByte::BT || byte == VMByte::BF ? branchTarget(branch) : -1;
            if (t >= 0) {
                n.op = compare;
                n.span = 2;
                n.c = VM_ModeByte(d.w);
                n.jumpIf = byte == VMByte::BT ? 1 : 0;
                n.target = t;
                ++out.combined;
                continue;
            }
        }

        auto at = [&](uint32_t k) -> const Decoded* { return i + k < code.size() ? &code[i + k] : nullptr; };

        // An element read or stored at the index that the value on top
        // gives, converted on the way (a[i + 1], self.cells[k]).
        if (const Decoded* access = at(1); access && IsConvVI(d)) {
            int32_t array = 0;
            uint16_t form = 0;
            if (IsPushLocalElement(*access, array)) form = VMP_PushLocalElementAt;
            else if (IsPushElement(*access, VMS_Self, array)) form = VMP_PushSelfElementAt;
            else if (IsPopLocalElement(*access, array)) form = VMP_PopLocalElementAt;
            else if (IsPopElement(*access, VMS_Self, array)) form = VMP_PopSelfElementAt;
            if (form != 0) {
                n.op = form;
                n.span = 2;
                n.a = array;
                ++out.combined;
                continue;
            }
        }

        // An element of self's array at the index a local holds (the index
        // converted on the way): the form below with nothing added (the
        // local plus 0 converts as the local does).
        if (int32_t index = 0, array = 0; IsPushLocal(d, index) && at(1) && IsConvVI(*at(1)) && at(2) &&
                                          (IsPushElement(*at(2), VMS_Self, array) ||
                                           IsPopElement(*at(2), VMS_Self, array))) {
            n.op = VM_OpByte(at(2)->w) == VMByte::Push ? VMP_PushSelfElementOffset : VMP_PopSelfElementOffset;
            n.span = 3;
            n.a = array;
            n.e = index;
            n.jumpIf = VM_OpByte(d.w) == VMByte::Push;
            n.cell = Bits(0.0);
            ++out.combined;
            continue;
        }

        // The same at a local plus or minus a constant (a[i + 1], a[k - w]):
        // the sum converted, as the steps one by one convert it.
        if (int32_t index = 0, constant = 0; IsPushLocal(d, index) && at(1) && IsPushInt(*at(1), constant)) {
            const Decoded* sum = at(2);
            uint32_t k = 3;  // the conv.v.i after the sum
            if (sum && IsConvIV(*sum)) {
                sum = at(3);
                k = 4;
                if (sum && !IsArithVV(*sum)) sum = nullptr;
            } else if (sum && !IsArithIV(*sum, false)) {
                sum = nullptr;
            }
            const uint8_t op = sum ? VM_OpIndex(sum->w) : 0;
            const Decoded* conv = at(k);
            const Decoded* access = at(k + 1);
            int32_t array = 0;
            uint16_t form = 0;
            if ((op == VMO_Add || op == VMO_Sub) && conv && IsConvVI(*conv) && access) {
                if (IsPushLocalElement(*access, array)) form = VMP_PushLocalElementOffset;
                else if (IsPushElement(*access, VMS_Self, array)) form = VMP_PushSelfElementOffset;
                else if (IsPopLocalElement(*access, array)) form = VMP_PopLocalElementOffset;
                else if (IsPopElement(*access, VMS_Self, array)) form = VMP_PopSelfElementOffset;
            }
            if (form != 0) {
                n.op = form;
                n.span = uint8_t(k + 2);
                n.a = array;
                n.e = index;
                n.jumpIf = VM_OpByte(d.w) == VMByte::Push;
                n.cell = Bits(op == VMO_Sub ? -double(constant) : double(constant));
                ++out.combined;
                continue;
            }
        }

        // A constant stored into a local with its type (i = 0, x = 0.5).
        if (const Decoded* store = at(1)) {
            int32_t whole = 0, local = 0;
            uint64_t bits = 0;
            if ((IsPushInt(d, whole) && IsPopLocalTyped(*store, VMT_Int32, local)) ||
                (IsPushDouble(d, bits, bytes) && IsPopLocalTyped(*store, VMT_Double, local))) {
                n.op = VMP_ConstantToLocal;
                n.span = 2;
                n.a = local;
                n.cell = VM_Type2(store->w) == VMT_Int32 ? Bits(double(whole)) : bits;
                ++out.combined;
                continue;
            }
        }

        // A local stored into another (i = j).
        if (int32_t from = 0, to = 0; IsPushLocal(d, from) && at(1) && IsPopLocal(*at(1), to)) {
            n.op = VMP_CopyLocal;
            n.span = 2;
            n.a = from;
            n.d = to;
            n.jumpIf = VM_OpByte(d.w) == VMByte::Push;
            ++out.combined;
            continue;
        }

        // Two locals compared, and the conditional branch that takes the
        // result (while i < j, if a >= b).
        {
            int32_t beneath = 0, top = 0;
            const Decoded* compare = at(2);
            const Decoded* branch = at(3);
            const uint8_t byte = branch ? VM_OpByte(branch->w) : 0;
            if (compare && branch && IsPushLocal(d, beneath) && IsPushLocal(*at(1), top) &&
                SetBranchOp(*compare) == VMP_SetBranchVV && (byte == VMByte::BT || byte == VMByte::BF) &&
                branchTarget(*branch) >= 0) {
                n.op = VMP_LocalsSetBranch;
                n.span = 4;
                n.a = beneath;
                n.e = top;
                n.c = VM_ModeByte(compare->w);
                n.jumpIf = byte == VMByte::BT ? 1 : 0;
                n.clears = VM_OpByte(d.w) == VMByte::Push || VM_OpByte(at(1)->w) == VMByte::Push;
                n.target = branchTarget(*branch);
                ++out.combined;
                continue;
            }
        }

        // Combined forms, tried longest first, all beginning with a push of
        // a local or a builtin variable, or with a value operation.
        int32_t src = 0, constant = 0, dest = 0;
        uint8_t source = 0;
        bool hasSource = false;
        if (IsPushLocal(d, src)) {
            source = VMPS_Local;
            hasSource = true;
        } else if (IsPushBuiltin(d, src)) {
            source = VMPS_Argument;
            hasSource = true;
        }
        const Decoded* d1 = at(1);
        const Decoded* d2 = at(2);
        const Decoded* d3 = at(3);
        const Decoded* d4 = at(4);
        const Decoded* d5 = at(5);
        // The two halves of a checked 2-D index as a compiler emits a[i, j]:
        // i converted and checked, times the row stride; j converted and
        // checked, added; each from a local or from the value on top.
        {
            int32_t slot = 0;
            const int32_t local = IsPushLocal(d, slot) ? slot : -1;
            const Decoded* c0 = local >= 0 ? d1 : &d;
            const uint32_t k = local >= 0 ? 1 : 0;
            const Decoded* c1 = at(k + 1);
            const Decoded* c2 = at(k + 2);
            const Decoded* c3 = at(k + 3);
            if (c0 && c1 && c2 && IsConvVI(*c0) && IsIndexCheck(*c1)) {
                int32_t array = 0;
                if (IsIntArith(*c2, VMO_Add)) {
                    n.op = local >= 0 ? VMP_LocalColumnIndex : VMP_ColumnIndex;
                    n.span = uint8_t(k + 3);
                    // ... and the element at the whole index, read or (from a
                    // local) written.
                    if (c3 && IsPushLocalElement(*c3, array)) {
                        n.op = local >= 0 ? VMP_LocalColumnElement : VMP_ColumnElement;
                        n.span = uint8_t(k + 4);
                    } else if (c3 && local >= 0 && IsPopLocalElement(*c3, array)) {
                        n.op = VMP_LocalColumnStore;
                        n.span = uint8_t(k + 4);
                    }
                } else if (c3 && IsPushInt(*c2, constant) && IsIntArith(*c3, VMO_Mul)) {
                    n.op = local >= 0 ? VMP_LocalRowIndex : VMP_RowIndex;
                    n.span = uint8_t(k + 4);
                    n.b = constant;
                }
                if (n.span > 1) {
                    if (local >= 0) n.a = local;
                    if (n.op == VMP_ColumnElement || n.op == VMP_LocalColumnElement || n.op == VMP_LocalColumnStore) {
                        n.a = array;
                        n.e = local;
                    }
                    n.jumpIf = local >= 0 && VM_OpByte(d.w) == VMByte::Push;
                    ++out.combined;
                    continue;
                }
            }
        }
        // A method call on the value on top: its copy, the member read from
        // the copy, callv.
        if (bool pop = false; opByte == VMByte::Dup && VM_Type1(d.w) == VMT_Var && (d.w & 0xFFFF) == 0 && d1 && d2 &&
                              MemberRef(*d1, pop) >= 0 && !pop && VM_OpIndex(d2->w) == VMO_Call &&
                              VM_Type1(d2->w) == VMT_Var) {
            n.op = VMP_CallMethod;
            n.span = 3;
            n.a = MemberRef(*d1, pop);
            n.b = VM_Imm(d2->w);
            ++out.combined;
            continue;
        }
        // A method call on a local: the local pushed as this and again for
        // the member read, the member, callv.
        if (int32_t self = 0, again = 0; IsPushLocalVar(d, self) && d1 && d2 && d3 && IsPushLocalVar(*d1, again) &&
                                         again == self && IsMethodCallOn(*d2, *d3)) {
            bool pop = false;
            n.op = VMP_LocalMethodCall;
            n.span = 4;
            n.a = self;
            n.e = MemberRef(*d2, pop);
            n.b = VM_Imm(d3->w);
            ++out.combined;
            continue;
        }
        // Object mode's step and test of a local by a real constant (push.d;
        // conv.d.v): x = x + k or x - k, and x < k (>, <=, >=) with its branch.
        uint64_t k64 = 0;
        if (int32_t local = 0; IsPushLocal(d, local) && d1 && d2 && d3 && d4 && IsPushDouble(*d1, k64, bytes) &&
                               IsConvDV(*d2)) {
            double k;
            std::memcpy(&k, &k64, 8);
            const uint8_t op3 = VM_OpIndex(d3->w);
            const bool objectArith = VM_IsTwoTypeForm(VM_OpByte(d3->w)) && !VM_HasOperand(d3->w) &&
                                     (op3 == VMO_Add || op3 == VMO_Sub) && Types(d3->w) == TypePair(VMT_Var, VMT_Var) &&
                                     VM_IsObjectArith(d3->w);
            const uint8_t code = VM_ModeByte(d3->w);
            if (objectArith && IsPopLocal(*d4, dest) && dest == local) {
                n.op = VMP_ObjectAddToLocal;
                n.span = 5;
                n.a = local;
                n.cell = Bits(op3 == VMO_Sub ? -k : k);
                ++out.combined;
                continue;
            }
            if (VM_OpByte(d3->w) == VMByte::Set && Types(d3->w) == TypePair(VMT_Var, VMT_Var) && code >= 7 &&
                code <= 10 && (VM_OpByte(d4->w) == VMByte::BT || VM_OpByte(d4->w) == VMByte::BF) &&
                branchTarget(*d4) >= 0) {
                n.op = VMP_ObjectLocalCompareBranch;
                n.span = 5;
                n.a = local;
                n.c = code;
                n.jumpIf = VM_OpByte(d4->w) == VMByte::BT ? 1 : 0;
                n.target = branchTarget(*d4);
                n.cell = Bits(k);
                ++out.combined;
                continue;
            }
        }
        int32_t first = 0;
        uint8_t innerSource = 0;
        // a[i] = x and y = z op a[i], of locals, the index converted on the way.
        auto isConvVI = [](const Decoded* c) {
            return c && VM_OpByte(c->w) == VMByte::Conv && (VM_ModeByte(c->w) & 3) == 0 &&
                   Types(c->w) == TypePair(VMT_Int32, VMT_Var);
        };
        int32_t index = 0;
        if (IsPushLocal(d, first) && d1 && IsPushLocal(*d1, index) && isConvVI(d2) && d3) {
            if (IsPopLocalElement(*d3, src)) {
                n.op = VMP_LocalToElement;
                n.span = 4;
                n.a = src;
                n.d = first;
                n.e = index;
                ++out.combined;
                continue;
            }
            if (IsPushLocalElement(*d3, src) && d4 && d5 && IsArithVV(*d4) && IsPopLocal(*d5, dest)) {
                n.op = VMP_ElementArithToLocal;
                n.span = 6;
                n.a = src;
                n.b = first;
                n.d = dest;
                n.e = index;
                n.arith = VM_OpIndex(d4->w);
                n.inPlace = dest == first;
                ++out.combined;
                continue;
            }
            // y op a[i] left on the stack (a result popped at once is left
            // to the store forms).
            if (IsPushLocalElement(*d3, src) && d4 && IsArithVV(*d4) && !(d5 && VM_OpByte(d5->w) == VMByte::Pop)) {
                n.op = VMP_LocalElementArith;
                n.span = 5;
                n.a = first;
                n.d = src;
                n.e = index;
                n.arith = VM_OpIndex(d4->w);
                n.jumpIf = VM_OpByte(d.w) == VMByte::Push;
                ++out.combined;
                continue;
            }
        }
        // a[i] = k, a and i locals, k an integer or real constant.
        {
            uint64_t bits = 0;
            int32_t whole = 0;
            const bool isInt = IsPushInt(d, whole) && d1 && IsConvIV(*d1);
            const bool isReal = !isInt && IsPushDouble(d, bits, bytes) && d1 && IsConvDV(*d1);
            if ((isInt || isReal) && d2 && IsPushLocal(*d2, index) && isConvVI(d3) && d4 && IsPopLocalElement(*d4, src)) {
                n.op = VMP_ConstantToElement;
                n.span = 5;
                n.a = src;
                n.e = index;
                n.cell = isInt ? Bits(double(whole)) : bits;
                n.jumpIf = VM_OpByte(d2->w) == VMByte::Push;
                ++out.combined;
                continue;
            }
        }
        // x = y op z of locals, and the branch back to a loop's test after it.
        {
            int32_t y = 0, z = 0, x = 0;
            // y op z left on the stack (a result popped at once is left to
            // the store forms).
            if (IsPushLocal(d, y) && d1 && d2 && IsPushLocal(*d1, z) && IsArithVV(*d2) &&
                !(d3 && VM_OpByte(d3->w) == VMByte::Pop)) {
                n.op = VMP_LocalsArith;
                n.span = 3;
                n.a = y;
                n.e = z;
                n.arith = VM_OpIndex(d2->w);
                n.jumpIf = uint8_t((VM_OpByte(d.w) == VMByte::Push ? 1 : 0) | (VM_OpByte(d1->w) == VMByte::Push ? 2 : 0));
                if (d3 && IsArithVV(*d3)) {
                    n.op = VMP_LocalsArithThen;
                    n.span = 4;
                    n.c = VM_OpIndex(d3->w);
                }
                ++out.combined;
                continue;
            }
            if (IsPushLocal(d, y) && d1 && d2 && d3 && IsPushLocal(*d1, z) && IsArithVV(*d2) && IsPopLocal(*d3, x)) {
                n.op = VMP_LocalsArithToLocal;
                n.span = 4;
                n.e = y;
                n.a = z;
                n.d = x;
                n.arith = VM_OpIndex(d2->w);
                n.jumpIf = VM_OpByte(d.w) == VMByte::Push || VM_OpByte(d1->w) == VMByte::Push;
                if (const Decoded* d4b = at(4); d4b && VM_OpByte(d4b->w) == VMByte::B && branchTarget(*d4b) >= 0) {
                    n.op = VMP_LocalsArithToLocalBranch;
                    n.target = branchTarget(*d4b);
                    n.span = 5;
                }
                ++out.combined;
                continue;
            }
        }
        // a[i] against a constant and the branch on it, and v op a[i] with v
        // on the stack, a and i locals (the index converted on the way).
        if (IsPushLocal(d, index) && isConvVI(d1) && d2 && d3 && IsPushLocalElement(*d2, src)) {
            // a[i] = a[i] op ((x op b[j]) op z), all locals: the whole update
            // at once (the store's index and array those of the first read).
            int32_t x = 0, j = 0, b = 0, z = 0, storeIndex = -1, storeArray = -1;
            const Decoded* u[14];
            for (uint32_t k = 0; k < 14; ++k) u[k] = at(k);
            if (u[13] && IsPushLocal(*d3, x) && IsPushLocal(*u[4], j) && isConvVI(u[5]) && IsPushLocalElement(*u[6], b) &&
                IsArithVV(*u[7]) && IsPushLocal(*u[8], z) && IsArithVV(*u[9]) && IsArithVV(*u[10]) &&
                IsPushLocal(*u[11], storeIndex) && storeIndex == index && isConvVI(u[12]) &&
                IsPopLocalElement(*u[13], storeArray) && storeArray == src) {
                n.op = VMP_ElementProductUpdate;
                n.span = 14;
                n.a = src;
                n.e = index;
                n.b = x;
                n.d = b;
                n.arith = VM_OpIndex(u[7]->w);
                n.c = VM_OpIndex(u[9]->w);
                n.last = VM_OpIndex(u[10]->w);
                n.cell = uint64_t(uint32_t(j)) | uint64_t(uint32_t(z)) << 32;
                ++out.combined;
                continue;
            }
            // y = a[i] op b[j], all locals.
            int32_t other = 0, dest2 = 0;
            if (u[7] && IsPushLocal(*d3, j) && isConvVI(u[4]) && IsPushLocalElement(*u[5], other) &&
                IsArithVV(*u[6]) && IsPopLocal(*u[7], dest2)) {
                n.op = VMP_ElementsArithToLocal;
                n.span = 8;
                n.a = src;
                n.e = index;
                n.b = j;
                n.d = dest2;
                n.arith = VM_OpIndex(u[6]->w);
                n.cell = uint32_t(other);
                ++out.combined;
                continue;
            }
            const Decoded* d4c = at(4);
            const Decoded* d5c = at(5);
            if (IsPushInt(*d3, constant) && d4c && d5c && VM_OpByte(d4c->w) == VMByte::Set &&
                Types(d4c->w) == TypePair(VMT_Var, VMT_Int32) && VM_ModeByte(d4c->w) >= VMC_Less &&
                VM_ModeByte(d4c->w) <= VMC_Greater &&
                (VM_OpByte(d5c->w) == VMByte::BT || VM_OpByte(d5c->w) == VMByte::BF) && branchTarget(*d5c) >= 0) {
                n.op = VMP_ElementCompareBranch;
                n.span = 6;
                n.a = src;
                n.e = index;
                n.b = constant;
                n.cell = Bits(double(constant));
                n.c = VM_ModeByte(d4c->w);
                n.jumpIf = VM_OpByte(d5c->w) == VMByte::BT ? 1 : 0;
                n.target = branchTarget(*d5c);
                ++out.combined;
                continue;
            }
            if (IsArithVV(*d3)) {
                n.op = VMP_ArithElement;
                n.span = 4;
                n.a = src;
                n.e = index;
                n.arith = VM_OpIndex(d3->w);
                // ... and the result beneath it stored into an element a local
                // indexes.
                int32_t storeIndex = 0, storeArray = 0;
                if (d4 && IsArithVV(*d4) && at(5) && IsPushLocal(*at(5), storeIndex) && isConvVI(at(6)) && at(7) &&
                    IsPopLocalElement(*at(7), storeArray)) {
                    n.op = VMP_ArithElementToElement;
                    n.span = 8;
                    n.c = VM_OpIndex(d4->w);
                    n.b = storeIndex;
                    n.d = storeArray;
                    ++out.combined;
                    continue;
                }
                if (d4 && IsPopLocal(*d4, dest)) {
                    n.op = VMP_ArithElementToLocal;
                    n.span = 5;
                    n.d = dest;
                }
                ++out.combined;
                continue;
            }
        }
        // An element of a local array at the index a local holds (the index
        // converted on the way).
        if (IsPushLocal(d, first) && d1 && d2 && VM_OpByte(d1->w) == VMByte::Conv &&
            (VM_ModeByte(d1->w) & 3) == 0 && Types(d1->w) == TypePair(VMT_Int32, VMT_Var) &&
            (IsPushLocalElement(*d2, src) || IsPopLocalElement(*d2, src))) {
            n.op = VM_OpByte(d2->w) == VMByte::Push ? VMP_IndexedPushElement : VMP_IndexedPopElement;
            n.span = 3;
            n.a = src;
            n.e = first;
            ++out.combined;
            continue;
        }
        // v op k, k an integer or real constant converted to a value.
        {
            uint64_t bits = 0;
            int32_t whole = 0;
            const bool isInt = IsPushInt(d, whole) && d1 && IsConvIV(*d1);
            if ((isInt || (IsPushDouble(d, bits, bytes) && d1 && IsConvDV(*d1))) && d2 && IsArithVV(*d2)) {
                n.op = VMP_ArithConstant;
                n.span = 3;
                n.arith = VM_OpIndex(d2->w);
                n.cell = isInt ? Bits(double(whole)) : bits;
                ++out.combined;
                continue;
            }
            if (isInt || (IsPushDouble(d, bits, bytes) && d1 && IsConvDV(*d1))) {
                n.op = VMP_PushReal;
                n.span = 2;
                n.cell = isInt ? Bits(double(whole)) : bits;
                ++out.combined;
                continue;
            }
        }
        // s = s + "text", s a local: the text appended where s keeps it.
        {
            int32_t s0 = 0, s1 = 0;
            uint32_t text = 0;
            if (IsPushLocal(d, s0) && d1 && d2 && d3 && d4 && IsPushString(*d1, text) && IsConvSV(*d2) &&
                IsArithVV(*d3) && VM_OpIndex(d3->w) == VMO_Add && IsPopLocal(*d4, s1) && s0 == s1) {
                n.op = VMP_AppendToLocal;
                n.span = 5;
                n.a = s0;
                n.cell = text;
                n.jumpIf = VM_OpByte(d.w) == VMByte::Push;
                ++out.combined;
                continue;
            }
            if (IsPushString(d, text) && d1 && IsConvSV(*d1)) {
                n.op = VMP_PushString;
                n.span = 2;
                n.cell = text;
                ++out.combined;
                continue;
            }
        }
        // x = y op (z op k), y and z locals, k a real constant: the form of
        // float arithmetic on locals.
        // (The matchers write their outputs before they know the whole
        // sequence fits: this form keeps its own.)
        const Decoded* d6 = at(6);
        int32_t y = 0, z = 0, x = 0;
        uint64_t k = 0;
        if (IsPushLocal(d, y) && d1 && d2 && d3 && d4 && d5 && d6 && IsPushLocal(*d1, z) && IsPushDouble(*d2, k, bytes) &&
            IsConvDV(*d3) && IsArithVV(*d4) && IsArithVV(*d5) && IsPopLocal(*d6, x)) {
            n.op = VMP_LocalRealArithToLocal;
            n.span = 7;
            n.a = z;
            n.e = y;
            n.d = x;
            n.cell = k;
            n.arith = VM_OpIndex(d4->w);
            n.c = VM_OpIndex(d5->w);
            n.inPlace = x == y;
            n.jumpIf = VM_OpByte(d.w) == VMByte::Push || VM_OpByte(d1->w) == VMByte::Push;
            ++out.combined;
            continue;
        }
        // x = y op (z op constant), y a local: the longest form.
        if (IsPushLocal(d, first) && d1 && d2 && d3 && d4 && d5 && IsPushInt(*d2, constant) &&
            IsArithIV(*d3, true) && IsArithVV(*d4) && IsPopLocal(*d5, dest)) {
            bool inner = false;
            if (IsPushLocal(*d1, src)) {
                innerSource = VMPS_Local;
                inner = true;
            } else if (IsPushBuiltin(*d1, src)) {
                innerSource = VMPS_Argument;
                inner = true;
            }
            if (inner) {
                n.op = VMP_LocalSourceArithToLocal;
                n.span = 6;
                n.source = innerSource;
                n.a = src;
                n.b = constant;
                n.arith = VM_OpIndex(d3->w);
                n.c = VM_OpIndex(d4->w);
                n.d = dest;
                n.e = first;
                if (n.arith == VMO_Mod) n.divisor = VM_MakeDivisor(constant);
                n.inPlace = dest == first;
                // A local plus another local's remainder by a constant other
                // than 0: the form with one bounds test.
                if (n.arith == VMO_Mod && n.c == VMO_Add && innerSource == VMPS_Local && n.divisor.magnitude != 0)
                    n.op = n.inPlace ? VMP_LocalModInPlace : VMP_LocalModToLocal;
                ++out.combined;
                continue;
            }
        }
        // self.x = self.y op constant
        if (IsPushSelfVar(d, first) && d1 && d2 && d3 && IsPushInt(*d1, constant) && IsArithIV(*d2, false) &&
            IsPopSelfVar(*d3, dest)) {
            n.op = VMP_SelfArithToSelf;
            n.span = 4;
            n.a = first;
            n.b = constant;
            n.arith = VM_OpIndex(d2->w);
            n.d = dest;
            ++out.combined;
            continue;
        }
        // The same steps with the constant converted to a value first (push
        // int; conv.i.v; add/sub/mul.v.v), as a compiler emits x + 1 when
        // every operand is a value: the sum is the same as the .i.v form's.
        if (hasSource && d1 && d2 && d3 && IsPushInt(*d1, constant) && IsConvIV(*d2) && IsArithVV(*d3)) {
            const uint8_t op3 = VM_OpIndex(d3->w);
            n.arith = op3;
            n.span = 4;
            n.op = VMP_SourceArith;
            if (source == VMPS_Local && op3 != VMO_Mul) {
                n.op = VMP_LocalPlus;
                n.cell = Bits(op3 == VMO_Sub ? -double(constant) : double(constant));
                n.jumpIf = VM_OpByte(d.w) == VMByte::Push;
            }
            if (source == VMPS_Argument && op3 != VMO_Mul) {
                n.op = VMP_ArgumentAdd;
                n.cell = Bits(op3 == VMO_Sub ? -double(constant) : double(constant));
            }
            if (d4 && op3 != VMO_Mul && IsPopLocal(*d4, dest)) {
                n.op = VMP_SourceArithToLocal;
                n.span = 5;
                n.d = dest;
                n.inPlace = source == VMPS_Local && src == dest;
                if (n.inPlace) {
                    n.op = VMP_AddToLocal;
                    n.cell = Bits(op3 == VMO_Sub ? -double(constant) : double(constant));
                }
                if (d5 && VM_OpByte(d5->w) == VMByte::B && branchTarget(*d5) >= 0) {
                    n.op = n.op == VMP_AddToLocal ? VMP_AddToLocalBranch : VMP_SourceArithToLocalBranch;
                    n.target = branchTarget(*d5);
                    n.span = 6;
                }
            }
            n.source = source;
            n.a = src;
            n.b = constant;
            ++out.combined;
            continue;
        }
        // The value on top op a local.
        if (int32_t slot = 0; IsPushLocal(d, slot) && d1 && IsArithVV(*d1)) {
            n.op = VMP_ArithLocal;
            n.span = 2;
            n.a = slot;
            n.arith = VM_OpIndex(d1->w);
            n.jumpIf = VM_OpByte(d.w) == VMByte::Push;
            // ... and the result beneath it stored into an element a local
            // indexes.
            if (d2 && d3 && d5 && IsArithVV(*d2) && IsPushLocal(*d3, index) && isConvVI(d4) &&
                IsPopLocalElement(*d5, dest)) {
                n.op = VMP_ArithLocalToElement;
                n.span = 6;
                n.c = VM_OpIndex(d2->w);
                n.d = dest;
                n.e = index;
                n.b = VM_OpByte(d3->w) == VMByte::Push;
            }
            ++out.combined;
            continue;
        }
        if (hasSource && d1 && d2 && IsPushInt(*d1, constant)) {
            const uint8_t op2 = VM_OpIndex(d2->w);
            if (d3 && VM_OpByte(d2->w) == VMByte::Set && Types(d2->w) == TypePair(VMT_Var, VMT_Int32) &&
                VM_ModeByte(d2->w) >= VMC_Less && VM_ModeByte(d2->w) <= VMC_Greater &&
                (VM_OpByte(d3->w) == VMByte::BT || VM_OpByte(d3->w) == VMByte::BF) && branchTarget(*d3) >= 0) {
                n.op = VMP_CompareBranch;
                n.span = 4;
                n.c = VM_ModeByte(d2->w);
                n.jumpIf = VM_OpByte(d3->w) == VMByte::BT ? 1 : 0;
                n.target = branchTarget(*d3);
                // A local's or an argument's test in the four orderings.
                const bool local = source == VMPS_Local;
                switch (n.c) {
                case VMC_Less: n.op = local ? VMP_LocalLessBranch : VMP_ArgumentLessBranch; break;
                case VMC_LessEqual: n.op = local ? VMP_LocalLessEqualBranch : VMP_ArgumentLessEqualBranch; break;
                case VMC_GreaterEqual:
                    n.op = local ? VMP_LocalGreaterEqualBranch : VMP_ArgumentGreaterEqualBranch;
                    break;
                case VMC_Greater: n.op = local ? VMP_LocalGreaterBranch : VMP_ArgumentGreaterBranch; break;
                default: break;
                }
                n.cell = Bits(double(constant));
            } else if (d3 && IsArithIV(*d2, false) && op2 != VMO_Mul && IsPopLocal(*d3, dest)) {
                n.op = VMP_SourceArithToLocal;
                n.span = 4;
                n.arith = op2;
                n.d = dest;
                n.inPlace = source == VMPS_Local && src == dest;
                // i = i + k in place: one addition of the real k (or -k).
                if (n.inPlace) {
                    n.op = VMP_AddToLocal;
                    n.cell = Bits(op2 == VMO_Sub ? -double(constant) : double(constant));
                }
                // ... and the branch back to the loop's test that follows it:
                // the branch runs without a dispatch of its own.
                if (d4 && VM_OpByte(d4->w) == VMByte::B && branchTarget(*d4) >= 0) {
                    n.op = n.op == VMP_AddToLocal ? VMP_AddToLocalBranch : VMP_SourceArithToLocalBranch;
                    n.target = branchTarget(*d4);
                    n.span = 5;
                }
            } else if (IsArithIV(*d2, true)) {
                n.op = VMP_SourceArith;
                n.span = 3;
                n.arith = op2;
                // An argument plus or minus a constant: one addition of the
                // real constant (or its negation).
                if (source == VMPS_Argument && (op2 == VMO_Add || op2 == VMO_Sub)) {
                    n.op = VMP_ArgumentAdd;
                    n.cell = Bits(op2 == VMO_Sub ? -double(constant) : double(constant));
                }
            }
            if (n.span > 1) {
                n.source = source;
                n.a = src;
                n.b = constant;
                if (n.arith == VMO_Mod) n.divisor = VM_MakeDivisor(constant);
                ++out.combined;
            }
        } else if (IsArithVV(d) && d1 && d2 && d3 && IsPushLocal(*d1, index) && isConvVI(d2) &&
                   IsPopLocalElement(*d3, src)) {
            n.op = VMP_ArithToElement;
            n.span = 4;
            n.arith = op;
            n.a = src;
            n.e = index;
            n.jumpIf = VM_OpByte(d1->w) == VMByte::Push;
            ++out.combined;
        } else if (IsArithVV(d) && d1 && IsPopLocal(*d1, dest)) {
            n.op = VMP_ArithVVToLocal;
            n.span = 2;
            n.arith = op;
            n.d = dest;
            ++out.combined;
        }
    }
    for (VMInsn& n : out.insns) {
        // A loop's step, its branch back and the test there, when the test
        // reads the local the step changes: one instruction for the three,
        // the step form of the test's ordering (the four follow each other
        // in each family as the tests do).
        static_assert(VMP_LocalLessEqualBranch == VMP_LocalLessBranch + 1 &&
                      VMP_LocalGreaterEqualBranch == VMP_LocalLessBranch + 2 &&
                      VMP_LocalGreaterBranch == VMP_LocalLessBranch + 3 &&
                      VMP_StepLessEqualBranch == VMP_StepLessBranch + 1 &&
                      VMP_StepGreaterEqualBranch == VMP_StepLessBranch + 2 &&
                      VMP_StepGreaterBranch == VMP_StepLessBranch + 3 &&
                      VMP_LocalsStepLessEqualBranch == VMP_LocalsStepLessBranch + 1 &&
                      VMP_LocalsStepGreaterEqualBranch == VMP_LocalsStepLessBranch + 2 &&
                      VMP_LocalsStepGreaterBranch == VMP_LocalsStepLessBranch + 3);
        const bool stepsByConstant = n.op == VMP_AddToLocalBranch, stepsByLocal = n.op == VMP_LocalsArithToLocalBranch;
        if (stepsByConstant || stepsByLocal) {
            const VMInsn& test = out.insns[size_t(n.target)];
            const uint32_t ordering = uint32_t(test.op) - VMP_LocalLessBranch;
            if (ordering < 4 && test.a == (stepsByConstant ? n.a : n.d))
                n.op = uint16_t((stepsByConstant ? VMP_StepLessBranch : VMP_LocalsStepLessBranch) + ordering);
        }
        // The local slots each quick path touches, for one bounds test.
        auto reach = [&n](int32_t slot) { n.reach = std::max(n.reach, uint32_t(slot) + 1); };
        const bool localSource = n.source == VMPS_Local;
        switch (n.op) {
        case VMP_CompareBranch:
        case VMP_SourceArith:
        case VMP_LocalLessBranch:
        case VMP_LocalLessEqualBranch:
        case VMP_LocalGreaterEqualBranch:
        case VMP_LocalGreaterBranch:
            if (localSource) reach(n.a);
            break;
        case VMP_CopyLocal:
        case VMP_SourceArithToLocal:
        case VMP_SourceArithToLocalBranch:
        case VMP_AddToLocal:
        case VMP_AddToLocalBranch:
        case VMP_StepLessBranch:
        case VMP_StepLessEqualBranch:
        case VMP_StepGreaterEqualBranch:
        case VMP_StepGreaterBranch:
            if (localSource) reach(n.a);
            reach(n.d);
            break;
        case VMP_LocalToElement:
        case VMP_LocalModToLocal:
        case VMP_LocalModInPlace:
            reach(n.a), reach(n.d), reach(n.e);
            break;
        case VMP_ElementArithToLocal:
            reach(n.a), reach(n.b), reach(n.d), reach(n.e);
            break;
        case VMP_IndexedPushElement:
        case VMP_IndexedPopElement:
        case VMP_LocalsSetBranch:
        case VMP_PushLocalElementOffset:
        case VMP_PopLocalElementOffset:
        case VMP_ConstantToElement:
        case VMP_ElementCompareBranch:
        case VMP_ArithElement:
        case VMP_LocalsArith:
        case VMP_LocalsArithThen:
        case VMP_ArithToElement:
            reach(n.a), reach(n.e);
            break;
        case VMP_LocalElementArith:
        case VMP_ArithElementToLocal:
            reach(n.a), reach(n.d), reach(n.e);
            break;
        case VMP_ArithLocalToElement:
            reach(n.a), reach(n.d), reach(n.e);
            break;
        case VMP_ArithElementToElement:
            reach(n.a), reach(n.b), reach(n.d), reach(n.e);
            break;
        case VMP_ElementsArithToLocal:
            reach(n.a), reach(n.b), reach(n.d), reach(n.e), reach(int32_t(uint32_t(n.cell)));
            break;
        case VMP_ElementProductUpdate:
            reach(n.a), reach(n.b), reach(n.d), reach(n.e);
            reach(int32_t(uint32_t(n.cell))), reach(int32_t(n.cell >> 32));
            break;
        case VMP_ColumnElement:
        case VMP_LocalMethodCall:
            reach(n.a);
            break;
        case VMP_PushSelfElementOffset:
        case VMP_PopSelfElementOffset:
            reach(n.e);
            break;
        case VMP_LocalColumnElement:
        case VMP_LocalColumnStore:
            reach(n.a), reach(n.e);
            break;
        case VMP_LocalsArithToLocal:
        case VMP_LocalsArithToLocalBranch:
        case VMP_LocalsStepLessBranch:
        case VMP_LocalsStepLessEqualBranch:
        case VMP_LocalsStepGreaterEqualBranch:
        case VMP_LocalsStepGreaterBranch:
            reach(n.a), reach(n.d), reach(n.e);
            break;
        default: break;
        }
        // The builtin variables are registered once, at start-up, before
        // any code is prepared; an argument's number is looked up here
        // rather than at every read.
        n.argument = -1;
        if (n.source == VMPS_Argument && n.a >= 0 && n.a < g_BuiltinVariableCount)
            n.argument = g_BuiltinVariables[n.a].argument;
        n.handler = handlers[n.op];
        if (arithHandlers) {
            const VMArithHandlers& fixed = arithHandlers[n.op];
            const void* own = n.arith == VMO_Add ? fixed.add : n.arith == VMO_Sub ? fixed.sub
                              : n.arith == VMO_Mul ? fixed.mul : nullptr;
            if (own) n.handler = own;
        }
        const size_t index = size_t(&n - out.insns.data());
        n.jump = int32_t((int64_t(n.target) - int64_t(index)) * int64_t(sizeof(VMInsn)));
        n.aAt = uint32_t(n.a) * uint32_t(sizeof(RValue));
        n.dAt = uint32_t(n.d) * uint32_t(sizeof(RValue));
        n.eAt = uint32_t(n.e) * uint32_t(sizeof(RValue));
    }
    // Loops of one local whose body is a store into an element that local
    // indexes, or whose test of such an element skips the body for most
    // elements: the instruction heading the loop's body runs the loop round
    // (the step and the test are the instructions the loop's own step runs
    // through, see VMP_ConstantToElementLoop).
    // The local a step instruction changes, or -1 for another instruction.
    const auto steppedLocal = [&out](size_t at) -> int32_t {
        if (at >= out.insns.size()) return -1;
        const VMInsn& step = out.insns[at];
        if (step.op >= VMP_StepLessBranch && step.op <= VMP_StepGreaterBranch) return step.a;
        if (step.op >= VMP_LocalsStepLessBranch && step.op <= VMP_LocalsStepGreaterBranch) return step.d;
        return -1;
    };
    // Whether the step at `at` branches to a test that goes on to `head`.
    const auto loopsTo = [&out](size_t at, size_t head) {
        const VMInsn& test = out.insns[at];
        return test.target >= 0 && size_t(test.target) + out.insns[size_t(test.target)].span == head;
    };
    for (size_t head = 0; head < out.insns.size(); ++head) {
        VMInsn& n = out.insns[head];
        size_t step = 0;
        uint16_t loop = 0;
        if (n.op == VMP_ConstantToElement || n.op == VMP_LocalToElement) {
            step = head + n.span;
            loop = n.op == VMP_ConstantToElement ? VMP_ConstantToElementLoop : VMP_LocalToElementLoop;
        } else if (n.op == VMP_ElementCompareBranch && n.target >= 0) {
            step = size_t(n.target);
            loop = VMP_ElementCompareLoop;
        } else {
            continue;
        }
        const int32_t local = steppedLocal(step);
        if (local < 0 || local != n.e || local == n.a || !loopsTo(step, head)) continue;
        n.op = loop;
        n.handler = handlers[loop];
    }
}
