/*
 * Binds code units to something runnable, checks their bytecode and runs them. A CCode attaches
 * either to a compiled function or, through BindPackageCode, to views into the package and the
 * debug information, so that data must outlive the units. Units with an index of 0 or more are
 * linked from g_pFirstCode; Code_AddEntry also gives its units a position in g_CodeList.
 * Code_PrepareAll has to come after the package's code entries are filled and before play, when
 * Code_Execute picks the native function, the interpreter or the stored constant.
 */
#include "core/Profile.h"
#include "core/Code.h"

#include <algorithm>

#include "core/ByteReader.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/BytecodeVerify.h"
#include "core/Script.h"
#include "core/Variable.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/VM.h"
#include "core/CompiledGame.h"
#include "core/CoreSettings.h"
#include "core/DebugInfo.h"
#include "core/NXObjectBase.h"
#include "core/Package.h"

std::vector<CodeEntry> g_CodeEntries;
int g_CodeCount = 0;
bool g_bCodePresent = false;
int g_VariGlobalCount = 0;
int g_VariInstanceCount = 0;
int g_VariLocalCount = 0;
// New units are pushed at the head, so a walk meets the newest first.
CCode* g_pFirstCode = nullptr;
int g_TotalCodeBlocks = 0;
void (*g_pfnCodeExecuteBytecode)(CCode* code, CInstance* self, CInstance* other, RValue* result,
                                 int flags) = Code_ExecuteBytecode;

namespace {

// The code list of units made after load.
CCode** g_CodeList = nullptr;
// Slots from the count up to the capacity are allocated but hold no unit yet, so loops stop at the
// count.
int g_CodeListCount = 0;
int g_CodeListCapacity = 0;

// The debug record of a code index: a word count and that many words, all
// inside the debug-information file (which is outside input).
VMBuffer* DebugEntriesFor(int codeIndex)
{
    const DebugInfo& d = g_DebugInfo;
    if (!d.data || !d.dbgi || codeIndex < 0 || uint32_t(codeIndex) >= d.dbgiCount) return nullptr;
    ByteReader file(d.data, d.size);
    ByteReader table = file.from(size_t(d.dbgi - d.data));
    // The table has one 4-byte offset per code index: index 3 reads the word at byte 12. The reads
    // are made first and judged together by the ok() checks below.
    table.skip(size_t(codeIndex) * 4);
    uint32_t offset = table.u32();
    ByteReader rec = file.from(offset);
    uint32_t words = rec.u32();
    // The word count comes from the file, so it must fit in the bytes that remain before it is
    // turned into a size.
    if (!table.ok() || !rec.ok() || !rec.fits(words, 4)) return nullptr;
    VMBuffer* b = new VMBuffer;
    b->size = int32_t(words * 4);
    // The buffer points into the debug-information file instead of copying it; deleting the
    // VMBuffer leaves those bytes alone.
    b->words = rec.cur();
    return b;
}

// The source text of a code index: the SCPT table names a word that holds the
// text's offset.
const char* SourceTextFor(int codeIndex)
{
    const DebugInfo& d = g_DebugInfo;
    if (!d.data || !d.scpt || codeIndex < 0 || uint32_t(codeIndex) >= d.scptCount) return "";
    ByteReader file(d.data, d.size);
    ByteReader table = file.from(size_t(d.scpt - d.data));
    table.skip(size_t(codeIndex) * 4);
    // Two hops lead to the text: the table entry gives the position of a word, and that word gives
    // the position of the string.
    ByteReader word = file.from(table.u32());
    uint32_t textOffset = word.u32();
    if (!table.ok() || !word.ok()) return "";
    const char* text = file.cstrAt(textOffset);
    // The result is never null, which BindPackageCode relies on when it reads the first character.
    return text ? text : "";
}

} // namespace

CCode::CCode(int codeIndex, bool flag)
{
    m_kind = flag ? kCodeFlagged : kCodeNormal;
    m_index = codeIndex;
    m_value = RValue_MakeReal(0.0);
    // In compiled mode a missing table entry does not fall back to bytecode: the unit stays
    // unbound and Code_Execute runs nothing for it.
    if (g_RunCompiledCode) {
        m_pCompiled = CompiledGame_Script(codeIndex);
        if (m_pCompiled) m_pName = m_pCompiled->name;
    } else {
        BindPackageCode();
    }
    // A unit with a negative index stays off the list and out of the total; the destructor's
    // search then finds nothing and leaves the total as it is.
    if (codeIndex >= 0) {
        m_pNext = g_pFirstCode;
        g_pFirstCode = this;
        ++g_TotalCodeBlocks;
    }
}

void CCode::BindPackageCode()
{
    const int codeIndex = m_index;
    // A non-null m_pVMCode marks the unit as bound, so a repeated call returns here and leaks no
    // buffers. Code_PrepareAll depends on this when it calls the method again for units bound at
    // creation.
    if (m_pVMCode || codeIndex < 0 || size_t(codeIndex) >= g_CodeEntries.size() || !g_Package.data) return;
    const CodeEntry& e = g_CodeEntries[size_t(codeIndex)];
    m_pName = e.name;
    // The package loader checked that the unit's bytes lie inside CODE.
    m_pVM = new VMBuffer;
    m_pVM->size = int32_t(e.length);
    m_pVM->localCount = e.locals;
    m_pVM->argCount = e.arguments;
    m_pVM->words = g_Package.data + e.bytecode;
    m_codeOffset = e.startOffset;
    m_localCount = e.locals;
    m_argCount = e.arguments;
    m_pSource = SourceTextFor(codeIndex);
    m_pDebug = DebugEntriesFor(codeIndex);
    m_pVMCode = new VMCode;
    m_pVMCode->name = m_pName ? m_pName : "";
    // Both views share the same package bytes, so the bytecode exists once however many wrappers
    // describe it.
    m_pVMCode->bytes = m_pVM->words;
    m_pVMCode->size = e.length;
    m_pVMCode->start = e.startOffset;
    m_pVMCode->localCount = e.locals;
    m_pVMCode->index = codeIndex;
    // "No source" is an empty string in the unit but a null pointer in the interpreter's view.
    m_pVMCode->source = *m_pSource ? m_pSource : nullptr;
    // Debug pairs are read in place, which needs them 4-byte aligned.
    if (m_pDebug && reinterpret_cast<uintptr_t>(m_pDebug->words) % alignof(VMDebugEntry) == 0) {
        m_pVMCode->debug = reinterpret_cast<const VMDebugEntry*>(m_pDebug->words);
        // The division rounds down, so an incomplete entry at the end of the record is not
        // counted.
        m_pVMCode->debugCount = size_t(m_pDebug->size) / sizeof(VMDebugEntry);
    }
}

CCode::~CCode()
{
    if (m_flags == 0) {
        // Walking the links themselves, not the nodes, lets the head and a middle unit be removed
        // by the same assignment.
        for (CCode** p = &g_pFirstCode; *p; p = &(*p)->m_pNext) {
            if (*p == this) {
                *p = m_pNext;
                --g_TotalCodeBlocks;
                break;
            }
        }
    }
    RValue_Release(m_value);
    // These deletes free the wrappers; the bytes they point at belong to the package or the debug
    // information.
    delete m_pVM;
    delete m_pDebug;
    delete m_pVMCode;
}

bool CCode::PrepareBytecode(const VMVerifyTables& tables, std::string& error)
{
    // A unit already marked verified passes at once, which matters because Code_PrepareAll can
    // reach the same unit through both lists.
    if (!m_pVMCode || m_pVMCode->verified || m_pVMCode->size == 0) return true;
    return VM_PrepareCode(*m_pVMCode, tables, error);
}

void Code_RunBytecode(CCode* code, NXObjectBase* self, NXObjectBase* other, RValue* result, int flags)
{
    // A unit without bytecode, such as a compiled one, returns here with result untouched.
    if (!code || !code->m_pVMCode) return;
    VM_Exec(code->m_pVMCode, self, other, result, nullptr, 0, nullptr, flags, nullptr);
}

void Code_ExecuteBytecode(CCode* code, CInstance* self, CInstance* other, RValue* result, int flags)
{
    // Instances derive from the object base as their first and only base, as
    // the interpreter assumes when it hands them to builtins.
    Code_RunBytecode(code, reinterpret_cast<NXObjectBase*>(self), reinterpret_cast<NXObjectBase*>(other), result,
                     flags);
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags)
{
    // This return comes before the reset below, so the error state and result stay as the caller
    // had them.
    if (g_CoreSettings.oldExec) return true;
    // Every run starts without the error of an earlier one.
    g_CodeError = false;
    g_VMLastError.clear();
    if (!code) return true;
    ProfileScope profile(kProfileKindCode, code->m_index);
    switch (code->m_kind) {
    case kCodeNormal:
    case kCodeFlagged:
        if (code->m_pCompiled) {
            // A table entry may lack a function; the unit then counts as run and does nothing.
            if (!code->m_pCompiled->function) break;
            // The function restores the trace itself; putting the head back here
            // keeps the chain right even when it did not.
            CallTraceNode* head = g_CallTrace;
            // The native event function takes neither result nor flags, so result keeps whatever
            // the caller put in it.
            reinterpret_cast<CompiledEventFunction>(code->m_pCompiled->function)(self, other);
            g_CallTrace = head;
        } else if (code->m_pVM && code->m_pVM->size != 0) {
            g_pfnCodeExecuteBytecode(code, self, other, result, flags);
        }
        break;
    case kCodeConstant:
        // The unit keeps its constant: a shared array stays owned by it, so the
        // result copies before it writes.
        if (code->m_value.Kind() == VALUE_ARRAY && code->m_value.pArr && !code->m_value.pArr->owner)
            code->m_value.pArr->owner = &code->m_value;
        if (result) RValue_Copy(*result, code->m_value);
        break;
    default:
        break;
    }
    return true;
}

bool Code_ExecuteAndReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags)
{
    return Code_Execute(self, other, code, result, flags);
}

bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags)
{
    return Code_Execute(self, other, code, result, flags);
}

void Code_Shutdown() {}

int Code_AddEntry(int codeIndex, bool flag)
{
    if (g_CodeListCount >= g_CodeListCapacity) {
        // The first allocation takes g_CodeCount slots, so that count should be set before units
        // are added. Later growth is by half, rounded up: 10 becomes 15, and 1 becomes 2.
        int capacity = g_CodeListCapacity == 0 ? g_CodeCount : (g_CodeListCapacity * 3 + 1) / 2;
        // With g_CodeCount at 0 the first capacity is 0 as well, and the list stays unallocated.
        if (capacity <= g_CodeListCount) return 0;
        MemoryManager_SetLengthT(g_CodeList, size_t(capacity), __FILE__, __LINE__);
        g_CodeListCapacity = capacity;
    }
    CCode* code = nullptr;
    if ((g_bCodePresent || g_RunCompiledCode) && codeIndex != -1) code = new CCode(codeIndex, flag);
    // A null unit still takes a position, so positions handed out earlier and later stay
    // consecutive.
    g_CodeList[g_CodeListCount] = code;
    return g_CodeListCount++;
}

// Takes a position returned by Code_AddEntry, not a code index. Null means either a position out
// of range or an entry that has nothing to run.
CCode* CCode_GetByIndex(int position)
{
    if (position < 0 || position >= g_CodeListCount) return nullptr;
    return g_CodeList[position];
}

int Code_EntryCount()
{
    return g_CodeListCount;
}

void Code_FreeEntries()
{
    // Each destructor also takes its unit off the global list, so no link to a deleted unit is
    // left there.
    for (int i = 0; i < g_CodeListCount; ++i) delete g_CodeList[i];
    MEM_FREE(g_CodeList);
    g_CodeList = nullptr;
    g_CodeListCount = 0;
    // With the capacity back at 0, the next Code_AddEntry sizes the list from g_CodeCount again.
    g_CodeListCapacity = 0;
}

VMVerifyTables Code_GameVerifyTables()
{
    VMVerifyTables t;
    t.stringCount = g_StringCount;
    t.debugStringCount = 0;  // the debugger's strings exist only while it is connected
    t.builtinVarCount = g_BuiltinVariableCount;
    t.builtinFuncCount = g_BuiltinFunctionCount;
    t.scriptCount = g_ScriptCount;
    t.extensionFuncCount = g_pfnExtensionCount();
    // Old packages number their variables in one shared table.
    const int shared = Code_Variable_SharedCount();
    t.globalCount = std::max({g_VariGlobalCount, Code_Variable_GlobalCount(), shared});
    // The limit may not exceed the slots the global object really has: counts of 40, 55 and 0 give
    // 55, but with 48 slots the limit becomes 48.
    if (g_GlobalObject) t.globalCount = std::min(t.globalCount, int(g_GlobalObject->slotCount));
    t.instanceCount = std::max({g_VariInstanceCount, Code_Variable_InstanceCount(), shared});
    t.localCount = g_LocalCount;
    t.objectMode = g_ObjectMode;
    // The id is stored only when the function is found; otherwise the table keeps its default.
    int tryHook = -1;
    if (g_ObjectMode && Code_Function_Find("@@try_hook@@", &tryHook)) t.tryHookId = tryHook;
    int scriptRef = -1;
    if (g_ObjectMode && Code_Function_Find("@@script_ref@@", &scriptRef)) t.scriptRefId = scriptRef;
    return t;
}

bool Code_PrepareAll(std::string& error)
{
    int most = g_VariLocalCount;
    for (const CodeEntry& e : g_CodeEntries) most = std::max(most, int(e.locals));
    // Must be set before Code_GameVerifyTables, which copies g_LocalCount into the tables.
    g_LocalCount = most;
    VMVerifyTables tables = Code_GameVerifyTables();
    // The lambda holds the tables by reference and rewrites localCount for each unit, so the value
    // left by one unit does not carry over to the next.
    auto prepare = [&](CCode* c) {
        if (!c) return true;
        if (!g_RunCompiledCode) c->BindPackageCode();
        if (!c->m_pVMCode) return true;
        // A script's locals object has the unit's own count of slots.
        tables.localCount = c->m_pVMCode->localCount;
        return c->PrepareBytecode(tables, error);
    };
    // The first refusal ends the walk, so units after it remain unverified and error describes
    // that one.
    for (CCode* c = g_pFirstCode; c; c = c->m_pNext)
        if (!prepare(c)) return false;
    for (int i = 0; i < g_CodeListCount; ++i)
        if (!prepare(g_CodeList[i])) return false;
    return true;
}

bool Code_IndexKnown(int codeIndex)
{
    if (g_RunCompiledCode) return CompiledGame_HasCodeIndex(codeIndex);
    if (g_bCodePresent) return codeIndex >= 0 && codeIndex < g_CodeCount;
    return true;
}

const char* Code_TableName() { return g_RunCompiledCode ? "compiled scripts" : "code entries"; }

int Code_TableCount()
{
    // Without a compiled-game descriptor the count is 0 instead of a null access.
    if (g_RunCompiledCode) return g_CompiledGame ? g_CompiledGame->compiledScriptCount : 0;
    return g_CodeCount;
}
