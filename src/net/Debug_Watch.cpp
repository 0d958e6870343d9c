// Watches (debugger command 10): bytecode the debugger assembled for an
// expression, with the fix-ups that bind it to this run's variable and
// function ids and its own string table, evaluated in the paused context.
//
// The bytecode comes from the peer, so it is treated as package code is:
// every fix-up offset is checked against the code before anything is
// written, and the unit must pass the bytecode verifier (with the watch's
// string count) before it runs. Anything refused, and any runtime error
// while it runs (errors are suppressed and leave the game alone), answers
// the string "Unable to evaluate".
#include "net/Debug_Dumps.h"

#include "core/ByteReader.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "files/IBuffer.h"
#include "net/Debug_NetworkInterface.h"
#include "runtime/Instance.h"
#include "runtime/Run.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUnableToEvaluate = "Unable to evaluate";
constexpr const char* kWatchName = "watch";

// The string table of the watch being evaluated.
std::vector<std::string> s_watchStrings;
// The instance watches run for when no code is paused (made once).
CInstance* s_watchInstance = nullptr;

const char* WatchString(uint32_t index)
{
    return index < s_watchStrings.size() ? s_watchStrings[index].c_str() : nullptr;
}

// A watch runs at most this many polls of the debug loop (each 20,000
// instructions): a watch that loops ends as one that raised an error.
constexpr int kWatchPolls = 50;
int s_watchPolls = 0;

// The debug loop's poll while a watch runs: no service of the link (the
// watch runs inside it), only the budget.
void WatchTick()
{
    if (++s_watchPolls <= kWatchPolls || !g_VMCurrent) return;
    VM_Error(g_VMCurrent, "The watch ran for more than %d polls", kWatchPolls);
}

uint32_t Word(const std::vector<uint8_t>& code, size_t at)
{
    uint32_t w;
    std::memcpy(&w, code.data() + at, 4);
    return w;
}

void SetWord(std::vector<uint8_t>& code, size_t at, uint32_t w) { std::memcpy(code.data() + at, &w, 4); }

// Reads one watch request and applies its fix-ups; false when the request
// runs short, an offset lies outside the code or a name resolves to nothing
// (the rest of the request is then still read, so a batch goes on).
bool ReadWatch(ByteReader& r, uint32_t& id, std::vector<uint8_t>& code, bool& readable)
{
    bool good = true;
    readable = false;
    id = r.u32();
    std::string text;
    if (!Debug_ReadString(r, text)) return false;
    const uint32_t length = r.u32();
    const uint8_t* bytes = r.take(length);
    if (!r.ok()) return false;
    code.assign(bytes, bytes + length);
    // An operand fix-up rewrites the word after the instruction word at
    // offset: offset + 8 must lie inside the code.
    auto operandFits = [&](uint32_t offset) { return uint64_t(offset) + 8 <= length; };

    const uint32_t variables = r.u32();
    if (!r.fits(variables, 8)) return false;
    for (uint32_t i = 0; i < variables; ++i) {
        std::string name;
        if (!Debug_ReadString(r, name)) return false;
        const uint32_t count = r.u32();
        if (!r.fits(count, 4)) return false;
        const int varId = Code_Variable_FindOrAdd(name.c_str());
        if (varId < 0) good = false;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t offset = r.u32();
            if (!operandFits(offset)) {
                good = false;
                continue;
            }
            if (good) SetWord(code, offset + 4, (Word(code, offset + 4) & 0xF0000000u) | (uint32_t(varId) & 0x0FFFFFFFu));
        }
    }
    const uint32_t functions = r.u32();
    if (!r.fits(functions, 8)) return false;
    for (uint32_t i = 0; i < functions; ++i) {
        std::string name;
        if (!Debug_ReadString(r, name)) return false;
        const uint32_t count = r.u32();
        if (!r.fits(count, 4)) return false;
        int functionId = -1;
        if (!Code_Function_Find(name.c_str(), &functionId) || functionId < 0) good = false;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t offset = r.u32();
            if (!operandFits(offset)) {
                good = false;
                continue;
            }
            if (good) SetWord(code, offset + 4, uint32_t(functionId));
        }
    }
    const uint32_t strings = r.u32();
    if (!r.fits(strings, 4)) return false;
    s_watchStrings.clear();
    for (uint32_t i = 0; i < strings; ++i) {
        std::string s;
        if (!Debug_ReadString(r, s)) return false;
        s_watchStrings.push_back(std::move(s));
    }
    // Each offset names a string operand: the instruction word before it
    // becomes a push of a debugger string.
    const uint32_t pushes = r.u32();
    if (!r.fits(pushes, 4)) return false;
    for (uint32_t i = 0; i < pushes; ++i) {
        const uint32_t offset = r.u32();
        if (offset < 4 || offset > length) {
            good = false;
            continue;
        }
        if (good) SetWord(code, offset - 4, 0xC0070000u);
    }
    readable = true;
    return good && r.ok();
}

// Runs the watch's code; false when it cannot be run or an error occurred.
bool Evaluate(const std::vector<uint8_t>& bytes, RValue& result)
{
    if (Debug_OnServiceThread() || bytes.empty() || bytes.size() > UINT32_MAX) return false;
    const VMExecState* paused = g_DebuggerPause ? g_VMCurrent : nullptr;
    if (paused && !paused->code) paused = nullptr;
    NXObjectBase* self = nullptr;
    NXObjectBase* other = nullptr;
    NXObjectBase* locals = nullptr;
    if (paused) {
        self = paused->self;
        other = paused->other;
        locals = paused->locals;
    } else {
        if (!s_watchInstance) s_watchInstance = new CInstance(0.0f, 0.0f, 0, 0, false);
        self = other = reinterpret_cast<NXObjectBase*>(s_watchInstance);
    }

    VMCode code;
    code.name = kWatchName;
    code.bytes = bytes.data();
    code.size = uint32_t(bytes.size());
    code.localCount = locals ? locals->slotCount : g_LocalCount;
    VMVerifyTables tables = Code_GameVerifyTables();
    tables.debugStringCount = uint32_t(s_watchStrings.size());
    tables.localCount = code.localCount;
    std::string error;
    if (!VM_PrepareCode(code, tables, error)) return false;
    if (code.info.maxStackBytes > kDebugWatchStack) return false;

    // The watch runs inside the debugger's own service: the debug loop's
    // poll must not service the link again (it counts the watch's budget
    // instead), nor a step or break request stop it.
    const VMDebugStepState step = g_DebugStepState;
    const bool breakRequest = g_VMBreakRequest;
    const uint32_t poll = g_VMPollCount;
    void (*const tick)() = g_VMDebugHooks.tick;
    const char* (*const strings)(uint32_t) = g_VMHost.debugString;
    const bool suppress = g_VMSuppressErrors, suppressLog = g_SuppressErrorLog, codeError = g_CodeError;
    const std::string lastError = g_VMLastError;
    g_DebugStepState.kind = -1;
    g_DebugStepState.lastService = INT64_MIN / 2;   // every poll reaches the budget
    g_VMBreakRequest = false;
    s_watchPolls = 0;
    g_VMDebugHooks.tick = WatchTick;
    g_VMHost.debugString = WatchString;
    g_VMSuppressErrors = g_SuppressErrorLog = true;
    g_CodeError = false;

    VM_Exec(&code, self, other, &result, locals, 0, nullptr, 0, nullptr);
    const bool failed = g_CodeError;

    g_CodeError = codeError;
    g_VMSuppressErrors = suppress;
    g_SuppressErrorLog = suppressLog;
    g_VMLastError = lastError;
    g_VMHost.debugString = strings;
    g_VMDebugHooks.tick = tick;
    g_VMPollCount = poll;
    g_VMBreakRequest = breakRequest;
    g_DebugStepState = step;
    return !failed;
}

}  // namespace

void Debug_EvaluateWatch(const std::vector<uint8_t>& code, RValue& result)
{
    RValue_Release(result);
    result = RValue_MakeUndefined();
    if (!Evaluate(code, result)) {
        RValue_Release(result);
        RValue_SetString(result, kUnableToEvaluate);
    }
}

void Debug_WriteWatches(IBuffer* reply, ByteReader& request)
{
    const uint32_t n = request.u32();
    const int countAt = reply->Position();
    Debug_WriteU32(reply, 0);
    if (!request.ok()) return;
    uint32_t answered = 0;
    std::vector<uint8_t> code;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = 0;
        bool readable = false;
        const bool good = ReadWatch(request, id, code, readable);
        if (!readable) break;
        RValue result = RValue_MakeUndefined();
        if (good) {
            Debug_EvaluateWatch(code, result);
        } else {
            RValue_SetString(result, kUnableToEvaluate);
        }
        Debug_WriteU32(reply, id);
        Debug_WriteValue(reply, result);
        RValue_Release(result);
        ++answered;
    }
    s_watchStrings.clear();
    Debug_PatchU32(reply, countAt, answered);
}

void Debug_ForgetWatchInstance()
{
    delete s_watchInstance;
    s_watchInstance = nullptr;
    s_watchStrings.clear();
}
