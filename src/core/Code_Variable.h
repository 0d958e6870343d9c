// Names behind variable ids. Ids below 10,000 are builtin variables; user
// variables have ids from 100000 (id - 100000 is a slot number). One shared
// name table takes every name resolved by name (compiled games, older
// packages); packages of bytecode version 15 and later also bring separate
// global, instance and per-code local name tables.
#pragma once
#include <cstddef>
#include <cstdint>

class ByteReader;
class NXObjectBase;

constexpr int kVariableIdBase = 100000;
constexpr int kBuiltinVariableIdLimit = 10000;

// Scope numbers the name tables know.
enum VariableScope {
    kScopeSelf = -1,
    kScopeOther = -2,
    kScopeGlobal = -5,
    kScopeBuiltin = -6,
    kScopeLocal = -7,
    kScopeMember = -9,
    kScopeGlobalChain = -11,
    kScopeOuterLocal = -12,
};

// The builtin variable index when name is a builtin variable, else the
// shared-table id (added when absent).
int Code_Variable_FindOrAdd(const char* name);
int Code_Variable_FindOrAddName(const char* name);
// The shared-table id, or -1.
int Code_Variable_FindName(const char* name);
// Number of names in the shared table.
int Code_Variable_SharedCount();

// Sizes the separate global and instance tables (VARI loader).
void Code_Variable_AllocNameTables(int globalCount, int instanceCount);
int Code_Variable_GlobalCount();
int Code_Variable_InstanceCount();
// Selects how ids are turned back into names: the separate tables (bytecode
// version 15 and later) or the shared table.
void Code_Variable_UseSeparateTables(bool on);
bool Code_Variable_UsesSeparateTables();

// Scope -6: the builtin index of name (nothing stored). -5 and -1 store a copy
// of name as that global or instance slot. Every scope but -6 returns slot + 100000.
int Code_Variable_SetName(const char* name, int scope, int slot);
int Code_Variable_FindInstance(const char* name);
int Code_Variable_FindGlobal(const char* name);
// The slot of name in the table that serves this object: the global table for
// the global object outside object mode, the instance table otherwise.
int Code_Variable_FindSlot(const NXObjectBase* object, const char* name);

// Reads the code-local table of a FUNC chunk from section: a count, then per
// code unit {local count n, code name} and n pairs {slot, local name}; names
// are string references (offsets of NUL-terminated texts) into package. The
// package is outside input: every count and offset is checked, and bad data
// gives false after keeping the entries read whole.
bool Code_Variable_LoadLocals(ByteReader& section, const ByteReader& package);
// Appends one local name of a code unit, in the chunk's pair order: to the
// last entry when it belongs to the same code unit, else to a new entry.
void Code_Variable_AddLocal(const char* codeName, const char* localName);
// Adds one code unit's local names directly (tests, tools).
void Code_Variable_AddLocals(const char* codeName, int count, const char* const* names);

const char* Code_Variable_GetName(const char* codeName, int scope, int id);
// Builtin names for ids below 100000, else Code_Variable_GetName.
const char* Code_Variable_Name(const char* codeName, int scope, int id);

// The name a member reference (scope -9) of id reads: a builtin variable's
// name below 100000, else the instance (or shared-table) name at
// id - 100000; null when the id has none (the member is then the object's
// slot id - 100000).
const char* Code_Variable_MemberName(int id);
// A number that changes whenever any name table changes (what was derived
// from the names before is stale).
extern uint32_t g_VariableNameGeneration;
inline uint32_t Code_Variable_NameGeneration() { return g_VariableNameGeneration; }

// Shut-down hook; the tables live until the process ends.
void Code_Variable_Free();
// Empties every name table (tests, and a fresh load in tools).
void Code_Variable_Reset();
