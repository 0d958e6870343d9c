// The bytecode interpreter: one loop that runs a verified code unit on a
// value stack of its own, with script calls as frames on the same stack.
//
// Stack layout. The stack is one memory-manager block that grows toward lower
// addresses; the top item is at the lowest address. Every item takes a whole
// number of 8-byte cells so that values handed to builtins and variable
// stores are aligned: numbers, bools and string pointers take one cell, an
// RValue two, a with-record five. A script call writes a VMCallFrame directly
// below its arguments; the callee's operand stack starts below the frame.
// The verifier has fixed, for every code unit, the deepest its own stack gets,
// so the block is sized for it when the execution starts and grown only when
// a script call needs more; no push checks for room.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/BytecodeVerify.h"
#include "core/Code_Function.h"
#include "core/DebugInfo.h"
#include "core/RValue.h"
#include "core/VMPrepare.h"

class NXObjectBase;

// What the interpreter needs of a code unit. The code-unit module keeps one
// per bytecode unit; VM_PrepareCode verifies it once, at load.
struct VMCode {
    const char* name = "";
    const uint8_t* bytes = nullptr;   // the unit's bytecode (in the package)
    uint32_t size = 0;
    uint32_t start = 0;               // offset of the first instruction
    int32_t localCount = 0;           // slots of its locals object when called as a script
    int32_t index = -1;               // code index (profiling, messages)
    const VMDebugEntry* debug = nullptr;
    size_t debugCount = 0;
    const char* source = nullptr;     // source text, or null
    bool verified = false;
    VMVerifyInfo info;
    VMPrepared prepared;              // the release loop's form of the unit (see core/VMPrepare.h)
    // Verified, not empty and prepared (set by VM_BuildPreparedForm): the
    // release loop sets up a call of it without the checks of a plain call.
    bool quickCall = false;
};

// Verifies the unit against the tables and marks it runnable. False with a
// message naming the unit, the offset and the reason; the package must not
// start then.
bool VM_PrepareCode(VMCode& code, const VMVerifyTables& tables, std::string& error);

// Builds the prepared form of a unit that has been verified (VM_PrepareCode
// does it; a caller that verified the unit itself calls this).
void VM_BuildPreparedForm(VMCode& code);

// Runs executions on the units' prepared forms (true, the default) or on
// their bytecode, decoded as it runs. Both give the same results; tests
// switch it to check that. Read when an execution starts.
extern bool g_VMUsePrepared;
// Combined instructions in prepared forms (false: one prepared instruction
// per bytecode instruction). Read when a unit is prepared.
extern bool g_VMPrepareCombined;

struct VMCallFrame;
struct VMInsn;

// The state of one running VM_Exec (kept on that call's native stack).
struct VMExecState {
    VMExecState* inner = nullptr;
    VMExecState* outer = nullptr;
    uint8_t* stack = nullptr;         // the block
    size_t stackSize = 0;
    bool localsSupplied = false;
    NXObjectBase* locals = nullptr;
    NXObjectBase* self = nullptr;
    NXObjectBase* other = nullptr;
    const VMCode* code = nullptr;     // the running unit
    const uint8_t* bytes = nullptr;
    VMCallFrame* frame = nullptr;
    uint32_t pc = 0;
    uint32_t size = 0;
    uint32_t currentPc = 0;
    int32_t callDepth = 0;
    bool stopped = false;             // an error ended the execution
    bool prepared = false;            // running the prepared forms
    uint8_t* sp = nullptr;            // the top, while the loop is not running or waits on a builtin
    uint32_t resumePc = 0;            // where a handler chosen for a thrown exception resumes
};

// A try statement's handler targets (object mode), listed on its call frame,
// newest first. -1: no such target.
struct VMTryRecord {
    VMTryRecord* previous;
    int32_t catchPc;
    int32_t finallyPc;
};

// A script call's record on the value stack.
struct VMCallFrame {
    uint32_t pc;
    uint32_t callPc;                  // offset of the caller's call instruction
    int32_t argCount;
    VMCallFrame* caller;              // caller's frame in the same block; null: none
    RValue* callerArgs;               // caller's g_Args (in the same block); null: none
    NXObjectBase* self;
    NXObjectBase* other;
    NXObjectBase* slot0;
    const VMCode* code;               // caller's unit; null marks the outermost frame
    NXObjectBase* locals;
    void* tryRecords;
    bool localsSupplied;
    bool profiled;                    // the call opened a profiler section (kind 1)
    const VMInsn* resume;             // prepared form: the caller's instruction after the call (null: looked up)
};

extern VMExecState* g_VMCurrent;
extern RValue* g_Args;                // the running call's arguments
extern int32_t g_ArgCount;
extern int32_t g_LocalCount;          // slot count of a top-level locals object
extern uint32_t g_VMBranchCount;
extern bool g_VMTrace;
extern bool g_VMCodeDump;             // list every code unit that starts running
extern bool g_VMBreakRequest;
extern uint32_t g_VMPollCount;
// How many times an interpreter stack has been enlarged (diagnostics).
extern uint32_t g_VMStackGrowths;
// The text of the last interpreter error (without the report's framing).
extern std::string g_VMLastError;

// What the hooks answer until their owners connect them: no pump, no
// scripts, no strings, no extensions.
inline void VM_NoPump() {}
inline const VMCode* VM_NoScript(int32_t) { return nullptr; }
inline const char* VM_NoPackageString(uint32_t, size_t*) { return nullptr; }
inline const char* VM_NoDebugString(uint32_t) { return nullptr; }
inline bool VM_NoExtension(int32_t, int, RValue*, RValue*) { return false; }

// Hooks filled by the modules that own what they reach.
struct VMHost {
    // The window message pump, run every 4,096th branch.
    void (*processMessages)() = VM_NoPump;
    // The script with that index, or null when none.
    const VMCode* (*getScript)(int32_t index) = VM_NoScript;
    // Text and byte length of entry n of the package's string list, or null.
    const char* (*packageString)(uint32_t index, size_t* length) = VM_NoPackageString;
    // Text of entry n of the debugger's string table, or null.
    const char* (*debugString)(uint32_t index) = VM_NoDebugString;
    // Calls extension function n; false when it does not exist (the result is
    // then left as it was).
    bool (*callExtension)(int32_t n, int argc, RValue* args, RValue* result) = VM_NoExtension;
};
extern VMHost g_VMHost;

// Prepared script calls keep the callee getScript answered (VMCallCache) for
// as long as this generation stays; it starts at 1. Whoever changes what
// getScript answers for an index (a script table loaded, cleared or
// rebound, a unit replaced or freed) calls VM_ScriptsChanged before the
// next execution. Installing another getScript needs no call: the caches
// record the look-up they came from.
extern uint64_t g_VMScriptGeneration;
inline void VM_ScriptsChanged() { ++g_VMScriptGeneration; }

// Runs the unit for self and other; the value left on top (or returned at
// the outermost level) is copied into result when result is not null. An
// unverified unit is refused with an error. locals may be null (a new locals
// object of g_LocalCount slots is made and freed here).
void VM_Exec(const VMCode* code, NXObjectBase* self, NXObjectBase* other, RValue* result, NXObjectBase* locals,
             int argc, const RValue* args, int flags, NXObjectBase* slot0);

// The error entry of the interpreter: reports the message with abort through
// the runtime's error reporter, ends the run (game end when launched from
// another game, else the process ends through the orderly shut-down with
// exit code -1), and stops this execution. While errors are suppressed it
// only stops the execution and sets g_CodeError.
void VM_Error(VMExecState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A new locals object of count unset slots with its link cleared.
NXObjectBase* VM_CreateLocals(int count);

// Describes the running bytecode for an error report: the code's name and,
// with debug information, the source line (for the error reporter's
// location hook).
struct ErrorLocation;
void VM_DescribeLocation(ErrorLocation* where);

// Calls mark for every object that a running execution holds: self, other,
// locals and the values on the stacks of all open calls (for the collector).
void VM_MarkRoots(void (*mark)(NXObjectBase* object));

// Exceptions of object mode. VM_TryHook pushes a try record on the running
// call's frame (a target that is not a handler entry the verifier checked
// for the running unit counts as -1); VM_TryUnhook pops the newest.
// VM_FindExceptionHandler is the interpreter's part of the handler search:
// from the running execution outward, the first call frame with a try
// record whose catch or finally target is set takes the exception (true;
// g_JSExceptionPending, g_JSHandlerExec and g_JSHandlerFrame then name it).
// The handling execution cuts its stack back to that frame, pushes the
// exception and resumes at the target; the executions inside it end.
void VM_TryHook(int32_t catchPc, int32_t finallyPc);
void VM_TryUnhook();
bool VM_FindExceptionHandler();

// Function values of object mode (callv), as the object runtime answers
// for them: the script index a function object runs (-1: none), its native
// handler (null: none), its defining scope, a new Arguments object of a
// call, ToObject of the value for this (0 done), and the call of a native
// handler with this (the runtime's rules for self and padding).
inline int VM_NoScriptOf(NXObjectBase*) { return -1; }
inline BuiltinHandler VM_NoHandlerOf(NXObjectBase*) { return nullptr; }
inline NXObjectBase* VM_NoScopeOf(NXObjectBase*) { return nullptr; }
inline void VM_NoArguments(RValue&, NXObjectBase*, int, const RValue*) {}
inline int VM_NoToObject(RValue*, const RValue&) { return 1; }
void VM_CallNativeDirect(BuiltinHandler h, NXObjectBase* thisObject, RValue* result, int argc, RValue* args);
// The self (or other) a builtin called straight from bytecode gets when the
// running self is not an instance (a with over a plain object, a script
// function's this): by default the object as it is.
inline NXObjectBase* VM_BuiltinSelfAsIs(BuiltinHandler, NXObjectBase* object) { return object; }
// A native handler that reads a primitive this as it is (the object
// runtime's text methods on a string) is called with it, without the
// wrapper object ToObject would make; by default none does.
inline bool VM_NoPrimitiveThis(BuiltinHandler, const RValue&) { return false; }
inline void VM_NoPrimitiveCall(BuiltinHandler, const RValue&, RValue*, int, RValue*) {}
// The method call "dup.v 0; push.v member; call.v" on a string primitive:
// the text method (one takesPrimitiveThis accepts) that callv would call
// for that member, when reading the member runs no code and throws nothing
// (a data property of the string's prototype chain holding a native
// function). Null for anything else: the instructions run one by one.
inline BuiltinHandler VM_NoTextMethod(const RValue&, int32_t) { return nullptr; }
// That call with one argument answered in place, without the call: true
// with the real the method gives when its whole answer is read from the text
// (charCodeAt at a real position inside it), else false (the call runs).
inline bool VM_NoTextAnswer(BuiltinHandler, const RValue&, const RValue&, double&) { return false; }
struct VMFunctionHooks {
    int (*scriptIndexOf)(NXObjectBase* function) = VM_NoScriptOf;
    BuiltinHandler (*nativeHandlerOf)(NXObjectBase* function) = VM_NoHandlerOf;
    NXObjectBase* (*scopeOf)(NXObjectBase* function) = VM_NoScopeOf;
    void (*makeArguments)(RValue& out, NXObjectBase* function, int argc, const RValue* args) = VM_NoArguments;
    int (*toObject)(RValue* out, const RValue& value) = VM_NoToObject;
    void (*callNative)(BuiltinHandler h, NXObjectBase* thisObject, RValue* result, int argc,
                       RValue* args) = VM_CallNativeDirect;
    NXObjectBase* (*builtinSelf)(BuiltinHandler h, NXObjectBase* object) = VM_BuiltinSelfAsIs;
    // The builtin whose whole work is to give the running self as an object
    // value ("@@This@@"); calls of it with no arguments are answered in
    // place. Null: no such builtin.
    BuiltinHandler selfValue = nullptr;
    // The builtin that gives the square root of its one argument (sqrt),
    // reading it as a real and refusing a negative one with an error: a
    // call of it with a finite real not below 0 is answered in place with
    // the root, as the builtin answers it. Null: no such builtin.
    BuiltinHandler squareRoot = nullptr;
    bool (*takesPrimitiveThis)(BuiltinHandler h, const RValue& thisValue) = VM_NoPrimitiveThis;
    void (*callNativeOnPrimitive)(BuiltinHandler h, const RValue& thisValue, RValue* result, int argc,
                                  RValue* args) = VM_NoPrimitiveCall;
    BuiltinHandler (*textMethodOfMember)(const RValue& string, int32_t memberId) = VM_NoTextMethod;
    bool (*textAnswerInPlace)(BuiltinHandler method, const RValue& string, const RValue& argument,
                              double& answer) = VM_NoTextAnswer;
};
extern VMFunctionHooks g_VMFunctionHooks;

// Kept locals: a locals object that a function made during its call holds
// as its scope outlives the call. VM_KeepLocals marks the running call's
// locals so; whoever made a locals object asks VM_ReleaseLocals at the end
// of its call, which frees it unless it was kept (then the collector owns it).
void VM_KeepLocals(NXObjectBase* locals);
void VM_ReleaseLocals(NXObjectBase* locals);

// Start-up step "VM Init".
void VM_Init();
