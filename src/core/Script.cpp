/*
 * Keeps the table of scripts read from a package and runs them by index. Loading fills two
 * parallel arrays, one of script objects and one of names, where an empty record leaves a null in
 * both so that indices still match the package. Preparing then gives each script either a bytecode
 * unit or a compiled entry, and a call picks whichever is there. Calls pass their arguments
 * through the shared g_Args and g_ArgCount, which are saved and put back around each call so that
 * scripts can nest.
 */
#include "core/Script.h"

#include "core/ByteReader.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/VM.h"
#include "core/CompiledGame.h"
#include "core/Package.h"

#include <cstring>
#include <string>

CScript** g_Scripts = nullptr;
char** g_ScriptNames = nullptr;
int g_ScriptCount = 0;
// Both hooks start at default functions, so they can be called before anything else is installed.
std::string (*g_pfnScriptStreamText)(void* stream) = Script_NoStreamText;
void (*g_pfnScriptObjectModeAdd)(const char* name, int scriptId) = Script_NoObjectModeAdd;

namespace {
int g_ScriptCapacity = 0;
}

// The source text is copied, but the name pointer is kept as given and the destructor does not
// free it, so the name must outlive the script.
CScript::CScript(const char* name, int codeIndex, const char* sourceText)
    : m_codeIndex(codeIndex), m_pName(name)
{
    if (sourceText) m_pSourceText = VM_StrDup(sourceText);
}

CScript::~CScript()
{
    VM_ScriptsChanged();  // prepared calls may hold this script's unit
    delete m_pCode;
    MEM_FREE(m_pSourceText);
}

// In compiled mode this succeeds even if the lookup gives no entry; the call later treats that as
// an empty script. Otherwise it fails when the package has no bytecode, and preparing again
// replaces the earlier unit.
bool CScript::Prepare()
{
    if (g_RunCompiledCode) {
        m_pCompiled = CompiledGame_Script(m_codeIndex);
        return true;
    }
    if (!g_bCodePresent) return false;
    VM_ScriptsChanged();  // the unit prepared calls may hold is replaced
    delete m_pCode;
    m_pCode = new CCode(m_codeIndex, false);
    return true;
}

// The script's own text wins over the stream; with neither, the result is empty.
std::string CScript::GetText() const
{
    if (m_pSourceText) return m_pSourceText;
    if (m_pStream) return g_pfnScriptStreamText(m_pStream);
    return std::string();
}

void Script_Clear()
{
    VM_ScriptsChanged();
    for (int i = 0; i < g_ScriptCount; ++i) {
        delete g_Scripts[i];
        MEM_FREE(g_ScriptNames[i]);
    }
    MEM_FREE(g_Scripts);
    MEM_FREE(g_ScriptNames);
    g_Scripts = nullptr;
    g_ScriptNames = nullptr;
    g_ScriptCount = 0;
    g_ScriptCapacity = 0;
}

void Script_Free()
{
    Script_Clear();
}

void Script_Shutdown()
{
    Script_Free();
}

bool Script_Load(const uint8_t* package, uint32_t size, uint32_t chunkOffset, uint32_t chunkSize)
{
    // The old table goes first, so a load that fails part way never leaves the previous package's
    // scripts callable.
    Script_Clear();
    g_pfnScriptFind = Script_Find;
    g_VMHost.getScript = Script_GetVMCode;
    ByteReader all(package, size);
    ByteReader r = all.at(chunkOffset, chunkSize);
    uint32_t count = r.u32();
    // Each record offset takes 4 bytes, so a count of 3 needs 12. Checking this before the arrays
    // are sized keeps a corrupt count from driving the allocation.
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("SCPT: count %u larger than the chunk", count);
    MemoryManager_SetLengthT(g_Scripts, count, __FILE__, __LINE__);
    MemoryManager_SetLengthT(g_ScriptNames, count, __FILE__, __LINE__);
    g_ScriptCapacity = int(count);
    g_ScriptCount = int(count);
    // Packages without bytecode and without compiled code carry the source
    // text's offset in place of a code index.
    bool sourceOnly = !g_bCodePresent && !g_RunCompiledCode;
    for (uint32_t i = 0; i < count; ++i) {
        g_Scripts[i] = nullptr;
        g_ScriptNames[i] = nullptr;
        uint32_t offset = r.u32();
        // A zero offset marks an unused index. The slot stays null rather than being closed up,
        // since scripts are called by position.
        if (offset == 0) continue;
        ByteReader rec = all.at(offset, 8);
        uint32_t nameOffset = rec.u32();
        uint32_t body = rec.u32();
        const char* name = nullptr;
        if (!rec.ok()) return Package_Fail("SCPT: record %u at offset %u lies outside the package", i, offset);
        if (!Package_ReadString(package, size, nameOffset, name))
            return Package_Fail("SCPT: name of record %u lies outside the package", i);
        if (!name) name = "";
        const char* text = nullptr;
        if (sourceOnly && body != 0) { // offset 0: no text
            text = all.cstrAt(body);
            if (!text) return Package_Fail("SCPT: source text of %s lies outside the package", name);
        }
        // With source only, body was a text offset, so the code index becomes -1; otherwise body
        // is the code index and text is null.
        g_Scripts[i] = new CScript(name, sourceOnly ? -1 : int(body), text);
        g_ScriptNames[i] = VM_StrDup(name);
    }
    if (g_ObjectMode) {
        // Runs once every record has been read, so nothing is announced from a package that fails
        // to load. Names containing '@' are left out, and ids are the index plus kScriptIdBase.
        for (int i = 0; i < g_ScriptCount; ++i)
            if (g_Scripts[i] && !std::strchr(g_ScriptNames[i], '@'))
                g_pfnScriptObjectModeAdd(g_ScriptNames[i], kScriptIdBase + i);
    }
    return true;
}

bool SCPT_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    return Script_Load(package, size, chunk.offset, chunk.size);
}

void Script_RegisterLoader()
{
    Package_SetChunkLoader(Package_Tag("SCPT"), SCPT_Load);
}

// Stops at the first script that cannot be prepared and reports it; null slots are skipped.
bool Script_Prepare()
{
    for (int i = 0; i < g_ScriptCount; ++i) {
        CScript* s = g_Scripts[i];
        if (!s || s->Prepare()) continue;
        std::string text = "COMPILATION ERROR in Script: ";
        text += s->m_pName ? s->m_pName : "";
        text += "\n";
        text += g_VMLastError; // the last code error, empty when none
        Error_Show(text.c_str(), true);
        return false;
    }
    return true;
}

namespace {

constexpr int kInlineArgs = 16;

// The body both entries share. args are values the call owns (released
// after); pointers, when given, already point at them one by one (compiled
// scripts take their arguments that way), else they are made here.
[[gnu::always_inline]] inline bool Perform(int index, CInstance* self, CInstance* other, int argc, RValue* result,
                                           RValue* args, RValue** pointers)
{
    RValue* savedArgs = g_Args;
    int32_t savedCount = g_ArgCount;
    CScript* script = Script_GetByIndex(index);
    bool ran = script != nullptr;
    if (script) {
        CCode* code = script->m_pCode;
        const CompiledScriptEntry* entry = script->m_pCompiled;
        // A script with nothing to run still counts as ran: result is left untouched, the
        // arguments are released and true is returned. Only a missing script gives false.
        bool nothing = code ? (code->m_pCompiled || !code->m_pVM || code->m_pVM->size == 0)
                            : (!entry || !entry->function);
        if (!nothing) {
            g_Args = args;
            g_ArgCount = argc;
            if (code) {
                Code_ExecuteScript(self, other, code, result, self ? 1 : 0);
            } else {
                RValue* inlinePointers[kInlineArgs];
                RValue** made = nullptr;
                if (!pointers) {
                    pointers = inlinePointers;
                    // Up to 16 pointers fit on the stack; 20 arguments would take a heap block of
                    // 20 pointers, which made remembers so that it alone is freed.
                    if (argc > kInlineArgs) pointers = made = static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * size_t(argc)));
                    for (int i = 0; i < argc; ++i) pointers[i] = &args[i];
                }
                // The trace head is put back after the compiled function returns, dropping any
                // nodes it left linked.
                CallTraceNode* head = g_CallTrace;
                reinterpret_cast<CompiledScriptFunction>(entry->function)(self, other, result, argc, pointers);
                g_CallTrace = head;
                if (made) MEM_FREE(made);
            }
        }
    }
    // The call consumes its arguments on every path, so a caller's values are
    // never leaked (nor released twice).
    for (int i = 0; i < argc; ++i) RValue_Release(args[i]);
    // Restored only after the release loop, so the caller sees its own arguments again whether or
    // not a script ran.
    g_Args = savedArgs;
    g_ArgCount = savedCount;
    return ran;
}

} // namespace

// Takes over the values in args, which are released even when the index is bad, but not the array
// holding them. A negative count or null args becomes a call with no arguments.
bool Script_Perform(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args)
{
    if (argc < 0 || !args) argc = 0;
    return Perform(index, self, other, argc, result, args, nullptr);
}

// For callers that keep their arguments: the call consumes copies, and args stays as it was.
bool Script_PerformCopies(int index, CInstance* self, CInstance* other, int argc, RValue* result, const RValue* args)
{
    if (argc < 0 || !args) argc = 0;
    // With 17 or more arguments the copies go on the heap. Null pointers are passed, so Perform
    // builds the pointer list itself if the script is a compiled one.
    if (argc > kInlineArgs) {
        RValue* copies = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * size_t(argc)));
        for (int i = 0; i < argc; ++i) RValue_CopyInto(copies[i], args[i]);
        const bool ran = Perform(index, self, other, argc, result, copies, nullptr);
        MEM_FREE(copies);
        return ran;
    }
    // The copies and the pointers to them in one pass; a plain real copies
    // as its bytes, other kinds take their references.
    RValue copies[kInlineArgs];
    RValue* pointers[kInlineArgs];
    for (int i = 0; i < argc; ++i) {
        if (args[i].kind == VALUE_REAL)
            copies[i] = args[i];
        else
            RValue_CopyInto(copies[i], args[i]);
        pointers[i] = &copies[i];
    }
    return Perform(index, self, other, argc, result, copies, pointers);
}

int Script_Count()
{
    return g_ScriptCount;
}

const char* Script_GetName(int index)
{
    if (!Script_Exists(index) || !g_ScriptNames[index]) return "<undefined>";
    return g_ScriptNames[index];
}

// A linear, case-sensitive search; with duplicate names the lowest index wins, and -1 means not
// found.
int Script_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_ScriptCount; ++i)
        if (g_Scripts[i] && g_ScriptNames[i] && std::strcmp(g_ScriptNames[i], name) == 0) return i;
    return -1;
}

CScript* Script_GetByIndex(int index)
{
    return Script_Exists(index) ? g_Scripts[index] : nullptr;
}

// Null means there is no such script, while an existing script without bytecode gives the empty
// unit, so the VM can tell the two apart.
const VMCode* Script_GetVMCode(int32_t index)
{
    static const VMCode kNothing; // size 0: the call releases its arguments and gives 0
    CScript* s = Script_GetByIndex(index);
    if (!s) return nullptr;
    if (s->m_pCode && s->m_pCode->m_pVMCode) return s->m_pCode->m_pVMCode;
    return &kNothing;
}
