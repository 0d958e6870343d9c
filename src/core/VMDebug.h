// The interpreter's side of the remote debugger: whether a debugger server
// exists (executions then run the debug loop), the step state, the break
// request and the breakpoint table.
//
// Code addresses. The debugger names instructions by 64-bit handles that the
// runner issues: (code index + 1) << 32 | byte offset inside the unit's
// bytecode, so that a debugger's "unit address + offset" arithmetic works.
// Breakpoints never write into code: arming a slot puts (code index, offset)
// into a small table that the debug loop compares with each instruction it
// fetches; on a match the loop breaks before running that instruction, as a
// break word in its place would, and then runs the real one. A handle that
// names no unit, or an offset that is no instruction start, arms nothing.
//
// Everything here is used by the main thread only: the debugger service
// thread runs only while the main thread is blocked in a modal box.
#pragma once
#include <cstddef>
#include <cstdint>

struct VMCode;
struct VMExecState;

// Set while a debugger server exists: VM_Exec runs VM_ExecuteDebug.
extern bool g_VMDebugServer;

// The debugger's step: kind -1 none, 0 into, 1 over, 2 out; where it began.
struct VMDebugStepState {
    int32_t kind = -1;
    int32_t line = -1;
    const VMCode* code = nullptr;
    int32_t depth = 0;
    int64_t lastService = 0;      // µs of the debugger's latest service
};
extern VMDebugStepState g_DebugStepState;

// The breakpoint table: 256 slots; a free slot has address ~0 and word 0.
constexpr int kVMBreakpointSlots = 256;
constexpr uint64_t kVMNoAddress = ~uint64_t(0);
struct VMBreakpoint {
    uint32_t savedWord = 0;       // the instruction word at the address
    uint64_t address = kVMNoAddress;
};
extern VMBreakpoint g_VMBreakpoints[kVMBreakpointSlots];

// The break word a breakpoint stands for (break, code 0).
constexpr uint32_t kVMBreakWord = 0xFFFF0000u;

// Handles.
inline uint64_t VM_CodeHandle(int32_t codeIndex, uint32_t offset)
{
    return (uint64_t(uint32_t(codeIndex)) + 1) << 32 | offset;
}
// The unit a handle names (its code index), or null.
const VMCode* VM_CodeOfHandle(uint64_t handle);
// The unit of a code index, or null (the first unit of the code lists that
// carries bytecode with that index).
const VMCode* VM_CodeOfIndex(int32_t codeIndex);
// True when offset is where an instruction of the unit starts.
bool VM_IsInstructionStart(const VMCode* code, uint32_t offset);

// Nothing when a slot holds the address already; else the first free slot of
// 0..254 takes it (the word there saved). A handle that names no instruction
// start writes a line to the output console and is not added. The table
// full: ignored.
void VM_AddBreakpoint(uint64_t address);
// Frees the first slot of 0..254 that holds the address.
void VM_RemoveBreakpoint(uint64_t address);
// Frees all 256 slots.
void VM_ClearBreakpoints();
// Arms (patch) and disarms (unpatch) every used slot. While armed the debug
// loop stops at the slots' instructions.
void VM_PatchBreakpoints();
void VM_UnpatchBreakpoints();
// Used slots.
int VM_BreakpointCount();

// The armed table the debug loop reads: count, then (code index, offset).
struct VMArmedBreakpoint {
    int32_t codeIndex;
    uint32_t offset;
};
extern int g_VMArmedCount;
extern VMArmedBreakpoint g_VMArmed[kVMBreakpointSlots];

// What the debug loop reaches of the debugger link (connected by its owner;
// until then nothing happens).
inline void VM_NoDebuggerTick() {}
inline int VM_NoPauseLoop() { return 0; }
inline void VM_NoProfilerSuspend(bool) {}
struct VMDebugHooks {
    // The link's per-frame service (TickDebugger).
    void (*tick)() = VM_NoDebuggerTick;
    // Holds the game until the debugger resumes (0) or steps (1).
    int (*pauseLoop)() = VM_NoPauseLoop;
    void (*suspendProfiler)(bool on) = VM_NoProfilerSuspend;
};
extern VMDebugHooks g_VMDebugHooks;

// The break of code 0 at the instruction the state's currentPc names:
// the profiler suspended, breakpoints disarmed, the pause loop when a server
// exists, breakpoints armed again. The caller then runs the instruction.
void VM_DebugBreak(VMExecState* st);

// The debug loop's check before the instruction at offset runs (the poll,
// the step rules, the break request and the armed table); true when the
// loop must break there. Out of line: reached only while something is set.
bool VM_DebugCheck(const VMExecState* st, uint32_t offset);
// The poll counter's limit and the service interval.
constexpr uint32_t kVMPollLimit = 20000;
constexpr int64_t kVMServiceInterval = 500000;

// The step's rule at an instruction: true when the step goes on.
bool VM_StepContinues(const VMDebugStepState& step, const VMCode* code, int32_t line, int32_t depth);
// The source line of an offset in a unit (-1 without debug information).
int32_t VM_LineOf(const VMCode* code, uint32_t offset);

// Back to no server, no step and an empty table (tests, shut-down).
void VMDebug_Reset();
