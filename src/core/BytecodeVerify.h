// Verification of package bytecode before it runs. Bytecode comes from the
// game package, which is outside input, so every code unit is checked once:
// instructions and their operands lie inside the unit, branch targets are
// instruction starts inside it, string, variable, builtin and script ids lie
// inside their tables, and every path through the unit keeps the value stack
// consistent: an operation never takes more than the unit pushed, and takes
// items of the kind it names (a string pointer or a value is never read as a
// number, nor a number as a pointer). A unit that fails is refused with a
// message naming the offset and the reason; the interpreter then relies on
// these facts and keeps only the checks that depend on run-time values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Sizes of the tables that ids in the bytecode index.
struct VMVerifyTables {
    uint32_t stringCount = 0;        // package string list
    uint32_t debugStringCount = 0;   // debugger string table (0: none)
    int32_t builtinVarCount = 0;     // builtin variables (ids below 10000)
    int32_t builtinFuncCount = 0;    // builtin functions (call ids from 0)
    int32_t scriptCount = 0;         // scripts (call ids from 100000)
    int32_t extensionFuncCount = 0;  // extension functions (call ids from 500000)
    int32_t globalCount = 0;         // global variable slots
    int32_t instanceCount = 0;       // instance variable slots
    int32_t localCount = 0;          // local variable slots of this unit
    // Object mode: the object runtime's forms are accepted (member, element,
    // scope-chain and argument scopes, delete and declare stores, the object
    // operators, with over an object) and calls of "@@try_hook@@" (this
    // builtin id; -1 none) make their constant targets entry points.
    bool objectMode = false;
    int32_t tryHookId = -1;
    int32_t scriptRefId = -1;        // "@@script_ref@@": closures may read the unit's arguments
};

// Kinds of value-stack items, as the verifier tracks them.
enum VMItemClass : uint8_t {
    VMI_None = 0,
    VMI_Raw4 = 1,    // int32, bool, float
    VMI_Raw8 = 2,    // double, int64
    VMI_String = 3,  // a counted-string pointer owning one reference
    VMI_Value = 4,   // a 16-byte RValue
    VMI_With = 5,    // a with-statement record
};

// Bytes a with-statement record takes on the stack (its largest form).
constexpr uint32_t kVMWithRecordSize = 5 * sizeof(void*);
// The type a stack layout gives a with-statement record (past the data types).
constexpr uint8_t kVMWithRecordType = 16;

// Item class and stack bytes of a data type (VMI_None and 0 for codes above 6).
VMItemClass VM_TypeClass(int type);
uint32_t VM_ClassSize(VMItemClass c);

// One item of a stack layout: its data type (VMT_*, kVMWithRecordType for a with-record)
// and the node of the item beneath it (-1: none).
struct VMStackNode {
    uint8_t type;
    int32_t parent;
    uint32_t count;   // items from the bottom up to this one
    uint32_t bytes;   // stack bytes of those items
};
constexpr int32_t kVMStateUnreached = -2;

// What the verifier learned about a unit that the interpreter uses: how deep
// its stack gets, and the layout of the stack before every instruction (so
// that an execution that stops early can release exactly what lies there).
struct VMVerifyInfo {
    uint32_t maxStackBytes = 0;       // the deepest the unit's own stack gets
    VMItemClass endTopClass = VMI_None;  // item on top when the code runs off its end
    int8_t endTopType = -1;              // its data type (VMT_*), -1 when none
    std::vector<VMStackNode> nodes;      // shared layout chains
    std::vector<int32_t> stateAt;        // per word: top node before that instruction, -1 empty, -2 unreached
    int32_t endState = kVMStateUnreached;  // top node when the code runs off its end
    std::vector<uint32_t> tryTargets;
    // The unit can read its call's Arguments object: it reads local slot 0,
    // uses the argument scope, takes a scope from the stack or makes
    // functions (which may read it from inside). Calls of units that cannot
    // are made without one.
    bool usesArguments = false;    // verified handler entries (sorted): one value on an empty stack
    // The unit can reach its call's locals object at all: it names a local
    // (the local scopes, push.l), takes a scope from the stack, reads an
    // outer call's arguments or can read its own Arguments object. A call of
    // a function value whose unit cannot runs without one.
    bool usesLocals = false;
};

// True when pc is a handler entry the verifier checked for the unit.
bool VM_IsTryTarget(const VMVerifyInfo& info, int32_t pc);

// 4-byte words an item of the class takes in the package's own stack model
// (the counts the move form of pop uses); 0 for a with-record.
int32_t VM_ClassWords(VMItemClass c);

// Result type of a typed binary operation (op index; b = first/top type,
// a = second type), or -1 when the pair is an error. Neither may be ".v".
int VM_BinaryResultType(int op, int a, int b);

// Verifies the unit; false with "offset 0x%x: reason" in error.
bool VM_Verify(const uint8_t* code, size_t size, uint32_t start, const VMVerifyTables& tables, VMVerifyInfo& info,
               std::string& error);
