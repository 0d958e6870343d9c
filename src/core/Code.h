// Code units. A CCode is one piece of game code that runs for a self and an
// other instance (an event handler, a script body, a room or instance
// creation code): bound either to a native function of the compiled game
// (the compiled-script table of the compiled-game descriptor) or to bytecode
// of the package; a third kind holds a constant value. Code_Execute runs one.
//
// A native event function pushes its CallTraceNode on g_CallTrace on entry and
// pops it on exit (CallTraceScope does both); Code_Execute puts the trace head
// back as it was whatever the function left, so an early return or a missed
// pop cannot leave a dead node on the chain.
#pragma once
#include "core/RValue.h"

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class NXObjectBase;
struct CompiledScriptEntry;
struct VMCode;
struct VMVerifyTables;

// The native forms of compiled code: an event function and a script function
// (which returns its result).
using CompiledEventFunction = void (*)(CInstance* self, CInstance* other);
using CompiledScriptFunction = RValue* (*)(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);

// One entry of the package's CODE list, as the code units read it (filled
// by the CODE loader).
struct CodeEntry {
    const char* name = nullptr;
    uint32_t length = 0;          // bytecode length in bytes
    uint16_t locals = 0;          // bytecode version 15 and later
    uint16_t arguments = 0;
    uint32_t bytecode = 0;        // package offset of the bytecode block
    uint32_t startOffset = 0;     // first instruction inside that block
    uint32_t available = 0;       // bytes from bytecode + startOffset to the end of CODE
};
extern std::vector<CodeEntry> g_CodeEntries;

// The number of code units: the CODE list's count, else the compiled game's
// scripts. The code list is sized from it.
extern int g_CodeCount;
// The package brings a CODE chunk (bytecode units).
extern bool g_bCodePresent;
// Whether a code index a package record names has code to run: inside the
// compiled game's script table, else inside the CODE chunk's list (any index
// when the package carries no code). Loaders refuse records that fail it.
bool Code_IndexKnown(int codeIndex);
// What the index was checked against, for the refusal: "compiled scripts" or
// "code entries", and their count.
const char* Code_TableName();
int Code_TableCount();
// Counts from the VARI header (bytecode version 15 and later); 0 before.
extern int g_VariGlobalCount;
extern int g_VariInstanceCount;
extern int g_VariLocalCount;

// Words of code or debug entries inside the package or the debug-information
// file (never freed here).
class VMBuffer {
public:
    virtual ~VMBuffer() = default;
    int32_t size = 0;        // bytes
    int32_t localCount = 0;
    int32_t argCount = 0;
    const uint8_t* words = nullptr;
};

enum CodeKind : int32_t {
    kCodeNone = 0,
    kCodeNormal = 1,
    kCodeFlagged = 2, // made with the flag set; runs like kCodeNormal
    kCodeConstant = 3,
};

class CCode {
public:
    // Binds the unit for codeIndex: to the compiled-script table while the
    // game's code is compiled in, else to the package's CODE entry (with its
    // debug entries and source text when debug information was loaded). A
    // unit with a code index of 0 or more joins the global code-unit list.
    CCode(int codeIndex, bool flag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* m_pNext = nullptr;          // global code-unit list
    int32_t m_kind = kCodeNormal;
    const char* m_pSource = "";        // source text, "" when none
    RValue m_value;                    // the constant of kind 3 (real 0 at creation)
    VMBuffer* m_pVM = nullptr;         // bytecode, or null
    VMBuffer* m_pDebug = nullptr;      // debug entries {offset, position} pairs, or null
    const char* m_pName = nullptr;     // from the package or the compiled table
    int32_t m_index = -1;
    const CompiledScriptEntry* m_pCompiled = nullptr;
    int32_t m_flags = 0;               // set: the destructor leaves the global list alone
    uint32_t m_codeOffset = 0;         // first instruction (bytecode version 15 and later)
    int32_t m_localCount = 0;
    int32_t m_argCount = 0;
    VMCode* m_pVMCode = nullptr;       // the interpreter's view of the bytecode, or null

    // Verifies the bytecode for the interpreter (once, at load); true for a
    // unit without bytecode. False with the reason in error.
    bool PrepareBytecode(const VMVerifyTables& tables, std::string& error);
    // Binds the unit to the package's CODE entry of its index when that entry
    // exists and the unit has no bytecode yet (a unit made before CODE was read).
    void BindPackageCode();
};

// The global code-unit list and its count.
extern CCode* g_pFirstCode;
extern int g_TotalCodeBlocks;

// Runs a unit's bytecode: Code_ExecuteBytecode (the interpreter on the
// instances) unless replaced; Code_RunNoBytecode runs nothing.
void Code_ExecuteBytecode(CCode* code, CInstance* self, CInstance* other, RValue* result, int flags);
inline void Code_RunNoBytecode(CCode*, CInstance*, CInstance*, RValue*, int) {}
extern void (*g_pfnCodeExecuteBytecode)(CCode* code, CInstance* self, CInstance* other, RValue* result, int flags);

// Runs a bytecode unit in the interpreter (VM_Exec with no locals and no
// arguments).
void Code_RunBytecode(CCode* code, NXObjectBase* self, NXObjectBase* other, RValue* result, int flags);

// Runs the unit (see the module comment); with "-oldexec" (the command line's
// oldExec setting) nothing runs. Always true: errors inside the code
// are reported where they happen. result may be null for units that give none.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags);
// For events and creation codes (flags 1 from the event dispatch).
bool Code_ExecuteAndReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags);
// For Script_Perform.
bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flags);
void Code_Shutdown();

// The code list of units made after load (room and instance creation codes).
// Appends a unit for codeIndex (a null entry when nothing can run it) and
// returns its position; 0 and nothing added when the list cannot grow.
int Code_AddEntry(int codeIndex, bool flag);
CCode* CCode_GetByIndex(int position);
int Code_EntryCount();
// Deletes every unit of the code list and empties it (shut-down, tests).
void Code_FreeEntries();

// The sizes of the game's tables that package bytecode indexes (strings,
// builtins, scripts, global and instance variable slots), for verification.
VMVerifyTables Code_GameVerifyTables();
// Makes the package's bytecode runnable before the game starts: binds units
// made before CODE was read, sets the slot count of top-level locals
// (g_LocalCount) to the most locals any unit declares, and verifies every
// unit of the global list and the code list against the game's tables.
// False with the first refusal in error: the game must not start.
bool Code_PrepareAll(std::string& error);
