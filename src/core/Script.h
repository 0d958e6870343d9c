// Scripts: the game's named functions. The SCPT chunk lists them with the code
// index of their body; each becomes a CScript, bound when prepared either to
// a native function of the compiled-script table or to a code unit with
// bytecode. Script_Perform runs a script by index with arguments.
//
// Script ids as the function table sees them are 100000 + index; script
// look-ups by name are exact and case-sensitive and take the first match.
#pragma once
#include "core/RValue.h"

#include <cstdint>
#include <string>

class CCode;
class CInstance;
struct CompiledScriptEntry;
struct PackageChunk;
struct VMCode;

class CScript {
public:
    // name points into the package (it is not copied); sourceText, when given,
    // is copied (packages with neither bytecode nor compiled code).
    CScript(const char* name, int codeIndex, const char* sourceText = nullptr);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Binds the body: to the compiled-script table while the game's code is
    // compiled in, else to a new code unit (false when the package has no
    // CODE chunk).
    bool Prepare();
    CCode* GetCode() const { return m_pCode; }
    // The script's source text: the kept text, else the text stream's
    // contents (through g_pfnScriptStreamText), else "".
    std::string GetText() const;

    void* m_pStream = nullptr;                        // text stream of the stream layer, or null
    CCode* m_pCode = nullptr;
    const CompiledScriptEntry* m_pCompiled = nullptr;
    int32_t m_codeIndex = -1;
    char* m_pSourceText = nullptr;                    // memory-manager copy, or null
    const char* m_pName = nullptr;
    int32_t m_kind = 0;                               // 0: a script of the SCPT chunk
};

// The script table: g_Scripts[index] (null for an empty slot), the name
// copies beside it, the count.
extern CScript** g_Scripts;
extern char** g_ScriptNames;
extern int g_ScriptCount;

// The argument context of the running script is the interpreter's g_Args and
// g_ArgCount (core/VM.h): Script_Perform sets them for the call.

// The stream layer's reading of a script's text stream (a new text); without
// the stream layer a stream reads as "".
inline std::string Script_NoStreamText(void*) { return std::string(); }
extern std::string (*g_pfnScriptStreamText)(void* stream);
// In object mode every script whose name has no '@' becomes a property of the
// global object holding a function value for its id; the object runtime
// installs this to make it. Without the object runtime no property is made.
inline void Script_NoObjectModeAdd(const char*, int) {}
extern void (*g_pfnScriptObjectModeAdd)(const char* name, int scriptId);

// Reads the SCPT chunk (offsets from the start of the package, which is
// outside input). False, with the reason logged, when a record or name does
// not lie inside the package.
bool SCPT_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// Installs SCPT_Load as the package's loader of the SCPT chunk.
void Script_RegisterLoader();
bool Script_Load(const uint8_t* package, uint32_t size, uint32_t chunkOffset, uint32_t chunkSize);
// Prepares every script; at the first failure shows "COMPILATION ERROR in
// Script: %s\n%s" (the name, then the interpreter's last error text) with
// abort and gives false.
bool Script_Prepare();

// Runs script index for self and other with argc values of args. False for an
// index that names no script. The arguments are always consumed: each value
// is released and left undefined, so a caller hands over values it owns (a
// caller that wants to keep its values passes copies). The argument context
// is set for the call and restored after it. result receives the script's
// result; it must hold a valid value.
bool Script_Perform(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args);
// The same with copies of argc values of args, which stay the caller's:
// plain reals are copied as their bytes, other kinds take their references,
// and the copies are consumed as Script_Perform consumes its arguments.
bool Script_PerformCopies(int index, CInstance* self, CInstance* other, int argc, RValue* result, const RValue* args);

int Script_Count();
inline bool Script_Exists(int index)
{
    return index >= 0 && index < g_ScriptCount && g_Scripts[index] != nullptr;
}
// The name copy, or "<undefined>".
const char* Script_GetName(int index);
// The first index holding a script of exactly that name, else -1.
int Script_Find(const char* name);
CScript* Script_GetByIndex(int index);
// The interpreter's view of script index's body: its bytecode, an empty unit
// (the call gives the real 0) for a script without bytecode, or null when no
// script has that index. Script_Load installs it as g_VMHost.getScript.
const VMCode* Script_GetVMCode(int32_t index);

// Deletes every script and frees the tables (before a SCPT chunk, shut-down).
void Script_Clear();
void Script_Free();
void Script_Shutdown();
