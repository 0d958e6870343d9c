// The prepared form of a code unit: the verified bytecode translated once,
// at load, into an array of decoded instructions that the release loop runs
// with direct-threaded dispatch. Each prepared instruction keeps the word and
// the offsets of the bytecode instruction it stands for, so that everything
// that reports positions (errors, call traces, line numbers, the stack
// layouts of the verifier) keeps working on the original bytecode.
//
// Most prepared instructions are the bytecode instruction itself with its
// operand decoded. A few stand for a whole sequence the compiler emits often
// (push a local, push a constant, operate, store; compare and branch); such
// an instruction checks at run time that its quick path applies (reals where
// reals are expected, no message pump due) and otherwise runs the first
// instruction of the sequence the ordinary way, after which the following
// prepared instructions, which are still in the array, run one by one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/VMOps.h"

// What a prepared instruction does. Values below 32 are the bytecode
// operation of that index run as the bytecode loop runs it.
enum VMPrepOp : uint16_t {
    VMP_End = 32,            // the code's end (past its last instruction)
    VMP_PushCell,            // push an 8-byte item: cell
    VMP_PushLocal,           // push.l.v of local slot a
    VMP_PopLocal,            // pop.v.v into local slot a
    VMP_ConvIV,              // conv.i.v
    VMP_ConvDV,              // conv.d.v
    VMP_AddVV,               // add.v.v, sub.v.v, mul.v.v
    VMP_SubVV,
    VMP_MulVV,
    VMP_AddIV,               // add.i.v, sub.i.v, mul.i.v
    VMP_SubIV,
    VMP_MulIV,
    VMP_B,                   // b, bt, bf to prepared instruction target
    VMP_BT,
    VMP_BF,
    VMP_CompareBranch,       // source; push int b; set.i.v code c; bt/bf (jumpIf) target
    VMP_SourceArith,         // source; push int b; add/sub/mul/mod.i.v (arith)
    VMP_SourceArithToLocal,  // source; push int b; add/sub.i.v (arith); pop.v.v local slot d (or, span 5,
                             // source; push int b; conv.i.v; add/sub.v.v; pop.v.v: the same sum)
    VMP_ArithVVToLocal,      // add/sub/mul.v.v (arith); pop.v.v local slot d
    VMP_LocalSourceArithToLocal,  // push.l.v local e; source; push int b; add/sub/mul/mod.i.v (arith);
                                  // add/sub/mul.v.v (c); pop.v.v local slot d
    VMP_SelfArithToSelf,     // push.v self var a; push int b; add/sub/mul.i.v (arith); pop.v.v self var d
    VMP_ConvVI,              // conv.v.i
    VMP_PushLocalElement,    // push.v of an element of local slot a, the index on the stack
    VMP_PopLocalElement,     // pop.v.v into an element of local slot a, the index on the stack
    VMP_IndexedPushElement,  // push.l.v local e; conv.v.i; push.v of that element of local slot a
    VMP_IndexedPopElement,   // push.l.v local e; conv.v.i; pop.v.v into that element of local slot a
    VMP_LocalToElement,      // push.l.v local d; push.l.v local e; conv.v.i; pop.v.v into that element of
                             // local slot a
    VMP_ElementArithToLocal, // push.l.v local b; push.l.v local e; conv.v.i; push.v that element of local
                             // slot a; add/sub/mul.v.v (arith); pop.v.v local d
    VMP_CallScript,          // call.i of script a with b arguments
    VMP_ReturnValue,         // ret.v with nothing beneath the value (marked by the interpreter, which
                             // knows the verifier's stack layouts)
    VMP_PushArgument,        // push.b.v of builtin variable a (quick when it is a real argument)
    VMP_SourceArithToLocalBranch,  // VMP_SourceArithToLocal, then the b after it (to target; the b is the
                                   // last of the span)
    VMP_AddToLocal,          // push.l.v local a; push int; add/sub.i.v (or conv.i.v; add/sub.v.v); pop.v.v
                             // local a: the local plus the real in cell (the constant, negated for sub)
    VMP_AddToLocalBranch,    // VMP_AddToLocal, then the b after it (to target)
    VMP_LocalLessBranch,     // VMP_CompareBranch of local slot a with code lt, le, ge or gt
    VMP_LocalLessEqualBranch,
    VMP_LocalGreaterEqualBranch,
    VMP_LocalGreaterBranch,
    VMP_StepLessBranch,      // VMP_AddToLocalBranch to a VMP_Local*Branch (at target) testing the same
    VMP_StepLessEqualBranch, // local: the step, the b and the test, in the test's ordering
    VMP_StepGreaterEqualBranch,
    VMP_StepGreaterBranch,
    VMP_ArgumentLessBranch,  // VMP_CompareBranch of argument builtin variable a with code lt, le, ge or
    VMP_ArgumentLessEqualBranch,  // gt (the real in cell)
    VMP_ArgumentGreaterEqualBranch,
    VMP_ArgumentGreaterBranch,
    VMP_ArgumentAdd,         // VMP_SourceArith of argument builtin variable a with add or sub: the
                             // argument plus the real in cell (the constant, negated for sub)
    VMP_LocalModToLocal,     // VMP_LocalSourceArithToLocal of a local source with arith mod by a
                             // constant whose divisor is prepared (divisor.magnitude not 0), c add
    VMP_LocalModInPlace,     // VMP_LocalModToLocal whose destination d is its first local e
    VMP_PushLocalVar,        // push.v of local slot a (the local scope, no index)
    VMP_PushSelfVar,         // push.v of instance variable slot a of self (no index)
    VMP_PushOtherVar,        // push.v of instance variable slot a of other (no index)
    VMP_PushGlobalVar,       // push.v of global variable slot a (no index)
    VMP_PushBuiltinVar,      // push.v of builtin variable a of self or other (scope b, no index)
    VMP_PopSelfVar,          // pop.v.v into instance variable slot a of self (no index)
    VMP_PopOtherVar,         // pop.v.v into instance variable slot a of other (no index)
    VMP_PopGlobalVar,        // pop.v.v into global variable slot a (no index)
    VMP_PopBuiltinVar,       // pop.v.v into builtin variable a of self or other (scope b, no index)
    VMP_PushMember,          // push.v of member id a of the object on top (no index; object mode)
    VMP_PopMember,           // pop.v.v into member id a of the object on top (no index; object mode)
    VMP_LocalRealArithToLocal,  // push local e; push local a; push.d (the real in cell); conv.d.v;
                                // add/sub/mul.v.v (arith); add/sub/mul.v.v (c); pop.v.v local slot d;
                                // jumpIf 1 when a push is push.v (it clears the lookup flags)
    VMP_PushString,          // push.s of package string cell; conv.s.v
    VMP_AppendToLocal,       // push local a; push.s of package string cell; conv.s.v; add.v.v; pop.v.v
                             // local a; jumpIf 1 when the push is push.v
    VMP_CallBuiltin,         // call.i of builtin a with b arguments (answered in place when it is the
                             // self-value builtin with none, see VMFunctionHooks::selfValue)
    VMP_PushArgumentScope,   // push.v of argument a of the running call through the argument scope
                             // (no index, no levels; object mode)
    VMP_ConstantToElement,   // push int or push.d; conv.i.v or conv.d.v; push.l.v local e; conv.v.i;
                             // pop.v.v into that element of local slot a: the real in cell stored;
                             // jumpIf 1 when the index's push is push.v
    VMP_LocalsArithToLocal,  // push.l.v local e; push.l.v local a; add/sub/mul.v.v (arith); pop.v.v local
                             // slot d; jumpIf 1 when a push is push.v
    VMP_LocalsArithToLocalBranch,  // VMP_LocalsArithToLocal, then the b after it (to target)
    VMP_LocalsStepLessBranch,      // VMP_LocalsArithToLocalBranch to a VMP_Local*Branch (at target)
    VMP_LocalsStepLessEqualBranch, // testing its destination d: the step, the b and the test, in the
    VMP_LocalsStepGreaterEqualBranch,  // test's ordering
    VMP_LocalsStepGreaterBranch,
    VMP_CallMethod,          // dup.v 0; push.v member id a; call.v with b arguments: a method call on
                             // the value on top (quick for a text method of a string; object mode)
    VMP_ObjectAddToLocal,    // push local a; push.d; conv.d.v; add/sub.v.v of object mode; pop.v.v local
                             // a: the local plus the real in cell (the constant, negated for sub)
    VMP_ObjectLocalCompareBranch,  // push local a; push.d; conv.d.v; set.v.v of object mode with code c
                                   // (<, >, <=, >=) against the real in cell; bt/bf (jumpIf) target
    VMP_ElementCompareBranch,  // push local e; conv.v.i; push.v of that element of local slot a; push int b;
                               // set.i.v code c; bt/bf (jumpIf) target (b also as the real in cell)
    VMP_ArithLocal,          // push local a; add/sub/mul.v.v (arith): the value on top op the local
    VMP_ArithElement,        // push local e; conv.v.i; push.v of that element of local slot a; add/sub/mul.v.v
                             // (arith): the value on top op the element
    VMP_LocalsArith,         // push local a; push local e; add/sub/mul.v.v (arith): their result pushed (not
                             // popped at once: the store forms take those)
    VMP_LocalElementArith,   // push local a; push local e; conv.v.i; push.v of that element of local slot d;
                             // add/sub/mul.v.v (arith): the local op the element pushed (not popped at once)
    VMP_ArithToElement,      // add/sub/mul.v.v (arith); push local e; conv.v.i; pop.v.v into that element of
                             // local slot a
    VMP_RowIndex,            // conv.v.i; break -1; push int b; mul.i.i: a checked row index times b
    VMP_LocalRowIndex,       // push local a; conv.v.i; break -1; push int b; mul.i.i: the same of a local
    VMP_ColumnIndex,         // conv.v.i; break -1; add.i.i: a checked column index added to the row's
    VMP_LocalColumnIndex,    // push local a; conv.v.i; break -1; add.i.i: the same of a local
    VMP_LocalPlus,           // push local a; push int; conv.i.v; add/sub.v.v: the local plus the real in cell
                             // (the constant, negated for sub) pushed
    VMP_ArithConstant,       // push int or push.d; conv.i.v or conv.d.v; add/sub/mul.v.v (arith): the value
                             // on top op the real in cell
    VMP_ColumnElement,       // conv.v.i; break -1; add.i.i; push.v of that element of local slot a
    VMP_LocalColumnElement,  // push local e; conv.v.i; break -1; add.i.i; push.v of that element of local slot a
    VMP_LocalColumnStore,    // push local e; conv.v.i; break -1; add.i.i; pop.v.v into that element of local
                             // slot a
    VMP_ArithElementToLocal,  // VMP_ArithElement, then pop.v.v into local slot d
    VMP_PopzVar,              // popz.v
    VMP_LocalMethodCall,      // push.v local a; push.v local a; push.v member id e; call.v with b arguments:
                              // a method call on the object in local slot a (object mode)
    VMP_ConstantToElementLoop,  // VMP_ConstantToElement heading a loop of its index's local: the store, then
                                // (at span) a VMP_Step*Branch or VMP_LocalsStep*Branch of that local whose
                                // test (at its target) is just before the store; all three run round in one
    VMP_LocalToElementLoop,     // the same of a VMP_LocalToElement
    VMP_ElementCompareLoop,     // VMP_ElementCompareBranch heading a loop of its index's local: its branch
                                // target a step as above whose test is just before it (a search or count
                                // loop that skips its body for most elements)
    VMP_ArithLocalToElement,    // push local a; add/sub/mul.v.v (arith); add/sub/mul.v.v (c); push local e;
                                // conv.v.i; pop.v.v into that element of local slot d: the value beneath
                                // op (the top op the local) stored, as a[i] = a[i] - x * z ends; jumpIf as
                                // VMP_ArithLocal's, b 1 when the index's push is push.v
    VMP_ArithElementToElement,  // VMP_ArithElement (local e indexing local slot a; arith) then add/sub/mul.v.v
                                // (c); push local b; conv.v.i; pop.v.v into that element of local slot d: the
                                // value beneath op (the top op the element) stored, as a[i] = a[i] + k * v[i]
    VMP_DivVV,                  // div.v.v (two reals divided in place, as the bytecode's quick path)
    VMP_ElementProductUpdate,   // push local e; conv.v.i; push.v a[]; push local b; push local j; conv.v.i;
                                // push.v d[]; add/sub/mul.v.v (arith); push local z; add/sub/mul.v.v (c);
                                // add/sub/mul.v.v (last); push local e; conv.v.i; pop.v.v a[]: the update
                                // a[e] = a[e] last ((b arith d[j]) c z) at once (j and z: the low and high
                                // halves of cell), as v[i] = v[i] - dx * m[j] * mag
    VMP_ElementsArithToLocal,   // push local e; conv.v.i; push.v a[]; push local b; conv.v.i; push.v of
                                // local slot cell[]; add/sub/mul.v.v (arith); pop.v.v local d: two elements'
                                // result into a local, as dx = x[i] - x[j]
    VMP_LocalsArithThen,        // VMP_LocalsArith, then add/sub/mul.v.v (c): the value beneath op their
                                // result, as s = dx * dx + dy * dy goes on
    VMP_PushReal,               // push int or push.d; conv.i.v or conv.d.v: the real in cell pushed as a
                                // value (flags 0)
    VMP_ObjectArithVV,          // add/sub/mul.v.v of object mode (arith) of two values
    // Typed operands as a compiler leaves them: a constant beside a value.
    // Each runs when its value operands hold reals, with the result the full
    // operation gives (a real value, flags 0); otherwise the bytecode
    // instruction runs.
    VMP_ArithDV,                // add/sub/mul/div.d.v (arith): the value beneath op the real on top
    VMP_ArithVD,                // add/sub/mul/div.v.d (arith): the real beneath op the value on top
    VMP_ArithVI,                // add/sub/mul/div.v.i (arith): the integer beneath op the value on top
    VMP_DivIV,                  // div.i.v: the value beneath over the integer on top
    VMP_ModIV,                  // mod.i.v: the value beneath modulo the integer on top (not 0)
    VMP_PopLocalInt,            // pop.v.i into local slot a
    VMP_PopLocalReal,           // pop.v.d into local slot a
    VMP_SetBranchVV,            // set.v.v code c (lt to gt); bt/bf (jumpIf) target: the comparison and
    VMP_SetBranchIV,            // its branch at once, for each pair of a value and a value, an integer
    VMP_SetBranchDV,            // or a real (set.i.v, set.d.v; set.v.i, set.v.d)
    VMP_SetBranchVI,
    VMP_SetBranchVD,
    VMP_PushSelfElement,        // push.v of an element of instance variable slot a of self, the index on
    VMP_PopSelfElement,         // the stack; pop.v.v into one (as VMP_PushLocalElement, VMP_PopLocalElement)
    VMP_PushLocalElementAt,     // conv.v.i; push.v of an element of local slot a: the element at the index
    VMP_PushSelfElementAt,      // the value on top gives; the same of instance variable slot a of self;
    VMP_PopLocalElementAt,      // conv.v.i; pop.v.v into such an element (the value stored beneath the
    VMP_PopSelfElementAt,       // index), of a local or of self
    VMP_PushLocalElementOffset, // push local e; push int; add/sub.i.v (or push int; conv.i.v; add/sub.v.v);
    VMP_PushSelfElementOffset,  // conv.v.i; push.v of an element of local slot a or of self's instance
    VMP_PopLocalElementOffset,  // variable slot a, or pop.v.v into one: the element at local e plus the
    VMP_PopSelfElementOffset,   // real in cell (the constant, negated for sub), as a[i + 1] is read; the
                                // self forms also stand for push local e; conv.v.i; and the element
                                // instruction (cell 0, span 3)
    VMP_ConstantToLocal,        // push int; pop.v.i, or push.d; pop.v.d, into local slot a: the real in cell
    VMP_CopyLocal,              // push local a; pop.v.v local slot d (jumpIf 1 when the push is push.v)
    VMP_LocalsSetBranch,        // push local a; push local e; set.v.v code c (lt to gt); bt/bf (jumpIf)
                                // target: two locals compared and the branch at once (clears: a push is
                                // push.v)
    VMP_OpCount
};

// Where a combined instruction reads its first operand.
enum VMPrepSource : uint8_t {
    VMPS_Local = 0,     // local slot a
    VMPS_Argument = 1,  // builtin variable a, when it is a real argument
};

struct VMInsn {
    const void* handler;   // the loop's label for op
    uint32_t word;         // the bytecode word this instruction starts with
    uint32_t at;           // its offset in the bytecode
    uint32_t next;         // offset of the bytecode instruction after it
    uint16_t op;           // VMPrepOp
    uint8_t span;          // bytecode instructions a combined one stands for
    uint8_t source;        // VMPrepSource of a combined instruction
    int32_t target;        // branch destination (prepared index)
    int32_t a;             // slot or builtin-variable id of the source
    int32_t b;             // integer constant (argument count of VMP_CallScript, first local of
                           // VMP_ElementArithToLocal)
    uint8_t c;             // comparison code, or the outer operation
    uint8_t arith;         // VMOp of the operation
    uint8_t jumpIf;        // branch taken when the comparison gives this
    uint8_t inPlace;       // the destination local d is the local the first operand is read from
    uint8_t last;          // VMOp of VMP_ElementProductUpdate's last operation
    uint8_t clears;        // the quick path clears the look-up flags (a push it stands for is push.v)
    int32_t d;             // destination local slot (VMP_CallScript: its entry of VMPrepared::calls)
    int32_t e;             // first local slot of VMP_LocalSourceArithToLocal; the index's local slot
                           // of the element instructions
    uint32_t reach;        // 1 + the highest local slot the quick path reads or writes (0: none); a
                           // locals object with at least this many slots lets it skip their bounds
    int32_t argument;      // with source VMPS_Argument: the argument builtin variable a reads as it is
                           // (its entry's mark, taken at prepare), else -1
    uint64_t cell;         // the 8 bytes of VMP_PushCell
    VMDivisor divisor;     // b prepared for a remainder (arith mod)
    int32_t jump;          // target as a distance in bytes from this instruction
    uint32_t aAt;          // local slots a, d and e as byte offsets from the first slot (for the
    uint32_t dAt;          // quick paths that have tested ip->reach)
    uint32_t eAt;
};

struct VMCode;

// What the host's script look-up answered for one prepared script call, kept
// for the next time the call runs. It holds while the look-up and the
// interpreter's script generation are the ones recorded (VM_ScriptsChanged in
// core/VM.h moves the generation on whenever a look-up may answer otherwise).
struct VMCallCache {
    const VMCode* callee = nullptr;
    const VMCode* (*lookup)(int32_t index) = nullptr;
    uint64_t generation = 0;          // 0: never filled (the generation starts at 1)
};

struct VMPrepared {
    std::vector<VMInsn> insns;        // the instructions and, last, VMP_End
    // VMP_CallScript's callees as last looked up (its d indexes them); filled
    // as the calls run.
    mutable std::vector<VMCallCache> calls;
    std::vector<uint32_t> indexAt;    // per bytecode word: prepared index of the instruction there
    uint32_t combined = 0;            // combined instructions made (diagnostics)
    bool Ready() const { return !insns.empty(); }
    // The prepared instruction at a bytecode offset (an instruction start or the end).
    const VMInsn* At(uint32_t offset) const { return insns.data() + indexAt[offset >> 2]; }
};

// Handlers of a combined instruction whose operation on two reals
// (VMInsn::arith: add, sub or mul) is fixed in the handler instead of read
// as it runs: chosen when the code is prepared, so that the quick path does
// not pick the arithmetic at every step. Per VMPrepOp, the handler for each
// operation, or null where there is none (the op's own handler then reads
// the operation).
struct VMArithHandlers {
    const void* add = nullptr;
    const void* sub = nullptr;
    const void* mul = nullptr;
};

// Translates verified bytecode (start..size) into out. handlers gives the
// release loop's label per VMPrepOp, arithHandlers (null: none) the
// operation's own handlers per VMPrepOp. combine false keeps one prepared
// instruction per bytecode instruction (no combined forms).
void VM_TranslateUnit(const uint8_t* bytes, uint32_t size, uint32_t start, const void* const* handlers,
                      bool combine, VMPrepared& out, const VMArithHandlers* arithHandlers = nullptr);
