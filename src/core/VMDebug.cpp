/*
 * Keeps the debugger's breakpoints and step beside the bytecode and decides before an instruction
 * whether the debug loop stops there. Adding and removing change only the slot table;
 * VM_PatchBreakpoints copies the used slots into the armed table, which is the one VM_DebugCheck
 * searches, so such an edit counts from the next patch. VM_DebugBreak disarms, pauses and patches
 * again, which brings in edits made during the pause.
 */
#include "core/VMDebug.h"

#include <cstring>

#include "core/Bytecode.h"
#include "core/Code.h"
#include "core/Console.h"
#include "core/DebugInfo.h"
#include "core/Timing.h"
#include "core/VM.h"

bool g_VMDebugServer = false;
VMDebugStepState g_DebugStepState;
VMBreakpoint g_VMBreakpoints[kVMBreakpointSlots];
int g_VMArmedCount = 0;
VMArmedBreakpoint g_VMArmed[kVMBreakpointSlots];
VMDebugHooks g_VMDebugHooks;

// Adding uses the first 255 slots only; the last is cleared with the rest.
constexpr int kAddableSlots = kVMBreakpointSlots - 1;

const VMCode* VM_CodeOfIndex(int32_t codeIndex)
{
    if (codeIndex < 0) return nullptr;
    for (const CCode* c = g_pFirstCode; c; c = c->m_pNext)
        if (c->m_index == codeIndex && c->m_pVMCode && c->m_pVMCode->bytes) return c->m_pVMCode;
    // Reached only when the linked list has no match. The position i is not taken as the unit's
    // index: m_index must match here too.
    for (int i = 0, n = Code_EntryCount(); i < n; ++i) {
        const CCode* c = CCode_GetByIndex(i);
        if (c && c->m_index == codeIndex && c->m_pVMCode && c->m_pVMCode->bytes) return c->m_pVMCode;
    }
    return nullptr;
}

const VMCode* VM_CodeOfHandle(uint64_t handle)
{
    const uint64_t unit = handle >> 32;
    // The upper half is the index plus one, so 0 names no unit: 0x0000000500000008 gives unit 5,
    // index 4. The upper bound keeps the cast in range and refuses kVMNoAddress.
    if (unit == 0 || unit > uint64_t(INT32_MAX)) return nullptr;
    return VM_CodeOfIndex(int32_t(unit - 1));
}

bool VM_IsInstructionStart(const VMCode* code, uint32_t offset)
{
    if (!code || !code->bytes) return false;
    // Instruction lengths vary, so starts are found only by walking from the first. With sizes 4,
    // 8 and 4 from 0 the starts are 0, 4 and 12; offset 8 fails once the walk reaches 12.
    for (uint32_t at = code->start; at + 4 <= code->size;) {
        if (at == offset) return true;
        if (at > offset) return false;
        uint32_t w;
        std::memcpy(&w, code->bytes + at, 4);
        at += VM_InstructionSize(w);
    }
    return false;
}

void VM_AddBreakpoint(uint64_t address)
{
    for (const VMBreakpoint& b : g_VMBreakpoints)
        if (b.address == address) return;
    const VMCode* code = VM_CodeOfHandle(address);
    const uint32_t offset = uint32_t(address);
    if (!VM_IsInstructionStart(code, offset)) {
        g_OutputConsole->Output("Breakpoint at 0x%016llx names no instruction: ignored\n",
                                static_cast<unsigned long long>(address));
        return;
    }
    for (int i = 0; i < kAddableSlots; ++i) {
        VMBreakpoint& b = g_VMBreakpoints[i];
        if (b.address != kVMNoAddress) continue;
        std::memcpy(&b.savedWord, code->bytes + offset, 4);
        b.address = address;
        return;
    }
}

void VM_RemoveBreakpoint(uint64_t address)
{
    for (int i = 0; i < kAddableSlots; ++i) {
        VMBreakpoint& b = g_VMBreakpoints[i];
        if (b.address != address) continue;
        b.address = kVMNoAddress;
        b.savedWord = 0;
        return;
    }
}

void VM_ClearBreakpoints()
{
    for (VMBreakpoint& b : g_VMBreakpoints) b = VMBreakpoint{};
    // The armed table holds copies, so emptying the slots alone would leave the loop stopping at
    // them.
    g_VMArmedCount = 0;
}

void VM_PatchBreakpoints()
{
    g_VMArmedCount = 0;
    for (const VMBreakpoint& b : g_VMBreakpoints) {
        if (b.address == kVMNoAddress) continue;
        g_VMArmed[g_VMArmedCount++] = {int32_t((b.address >> 32) - 1), uint32_t(b.address)};
    }
}

void VM_UnpatchBreakpoints() { g_VMArmedCount = 0; }

int VM_BreakpointCount()
{
    int n = 0;
    for (const VMBreakpoint& b : g_VMBreakpoints) n += b.address != kVMNoAddress;
    return n;
}

int32_t VM_LineOf(const VMCode* code, uint32_t offset)
{
    if (!code || !code->source) return -1;
    const VMDebugEntry* e = DebugInfo_FindEntry(code->debug, code->debugCount, int32_t(offset));
    return DebugInfo_GetLineNumber(e, code->source, nullptr);
}

bool VM_StepContinues(const VMDebugStepState& step, const VMCode* code, int32_t line, int32_t depth)
{
    if (!code || !code->source) return true;
    if (code == step.code && line == step.line) return true;
    if (step.kind == 1 && depth > step.depth) return true;
    if (step.kind == 2 && (depth > step.depth || code == step.code)) return true;
    return false;
}

bool VM_DebugCheck(const VMExecState* st, uint32_t offset)
{
    if (g_VMPollCount > kVMPollLimit) {
        g_VMPollCount = 0;
        if (g_VMDebugServer && Timing_Time() - g_DebugStepState.lastService > kVMServiceInterval)
            g_VMDebugHooks.tick();
    }
    // A step in progress hides a break request, which stays set until the step ends and is cleared
    // with it, so one stop answers both. A step that goes on still reaches the armed table below.
    if (g_DebugStepState.kind >= 0) {
        if (!VM_StepContinues(g_DebugStepState, st->code, VM_LineOf(st->code, offset), st->callDepth)) {
            g_VMBreakRequest = false;
            g_DebugStepState.kind = -1;
            return true;
        }
    } else if (g_VMBreakRequest) {
        g_VMBreakRequest = false;
        g_DebugStepState.kind = -1;
        return true;
    }
    const int32_t index = st->code ? st->code->index : -1;
    for (int i = 0; i < g_VMArmedCount; ++i)
        if (g_VMArmed[i].offset == offset && g_VMArmed[i].codeIndex == index) return true;
    return false;
}

void VM_DebugBreak(VMExecState* st)
{
    (void)st;
    g_VMDebugHooks.suspendProfiler(true);
    VM_UnpatchBreakpoints();
    if (g_VMDebugServer) g_VMDebugHooks.pauseLoop();
    VM_PatchBreakpoints();
}

void VMDebug_Reset()
{
    g_VMDebugServer = false;
    g_DebugStepState = VMDebugStepState{};
    g_VMBreakRequest = false;
    g_VMPollCount = 0;
    VM_ClearBreakpoints();
}
