/*
 * Keeps the texts behind variable ids in a shared table, separate global and instance tables, and
 * a list of local names per code unit, with each table owning copies of its names. Look-ups scan
 * for the first match, and a miss in the shared table can append the name, while the global and
 * instance tables must be sized before their slots can be set. The separate-tables switch decides
 * only where ids are turned back into names, not which table a name look-up searches. Freeing a
 * table, adding a shared name or flipping the switch raises the generation number, which marks
 * results derived from earlier names as stale.
 */
#include "core/Code_Variable.h"
#include "core/ByteReader.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"

#include <cstring>

uint32_t g_VariableNameGeneration = 1;

namespace {

// Code_Variable_GetName returns this very array on a miss, so Code_Variable_MemberName can detect
// the miss by address, even if a variable has the same text.
const char kUnknownVariable[] = "<unknown variable>";

char* CopyName(const char* name)
{
    size_t n = std::strlen(name) + 1;
    char* p = static_cast<char*>(MEM_ALLOC(n));
    std::memcpy(p, name, n);
    return p;
}

// The shared table: position + 100000 is the id.
char** g_SharedNames = nullptr;
int g_SharedCount = 0;
int g_SharedCapacity = 0;

// Separate tables of bytecode version 15 and later.
char** g_GlobalNames = nullptr;
int g_GlobalNameCount = 0;
char** g_InstanceNames = nullptr;
int g_InstanceNameCount = 0;
// The instance table's last answer for one of its own names: member access
// asks for the same names again and again, and the text at such an address
// stays the table's until the table changes (which forgets the answer).
const char* g_LastInstanceName = nullptr;
int g_LastInstanceSlot = -1;
bool g_SeparateTables = false;

// The local names of one code unit; a name's position in names is its slot. Several entries may
// carry the same codeName.
struct LocalEntry {
    char* codeName;
    int count;
    int capacity;   // names allocated; grows by doubling as names are added one at a time
    char** names;
};
LocalEntry* g_Locals = nullptr;
int g_LocalEntryCount = 0;
int g_LocalEntryCapacity = 0;

int FindIn(char* const* table, int count, const char* name)
{
    // Names differ mostly in their first byte: the call is made only where
    // it matches.
    for (int i = 0; i < count; ++i)
        if (table[i] && table[i][0] == name[0] && std::strcmp(table[i], name) == 0) return i;
    return -1;
}

// Leaves the table null with count 0, ready to be filled again. A capacity kept beside the table
// is not touched, so the caller resets it.
void FreeTable(char**& table, int& count)
{
    ++g_VariableNameGeneration;
    if (table == g_InstanceNames) g_LastInstanceName = nullptr;
    for (int i = 0; i < count; ++i) MEM_FREE(table[i]);
    MEM_FREE(table);
    table = nullptr;
    count = 0;
}

// The returned pointer holds only until the next call, as growing g_Locals (16, 32, 64 entries)
// may move the array. A positive count is already recorded in the entry, so the caller must fill
// that many names.
LocalEntry* AddLocalEntry(const char* codeName, int count)
{
    if (g_LocalEntryCount == g_LocalEntryCapacity) {
        g_LocalEntryCapacity = g_LocalEntryCapacity ? g_LocalEntryCapacity * 2 : 16;
        MemoryManager_SetLengthT(g_Locals, size_t(g_LocalEntryCapacity), __FILE__, __LINE__);
    }
    LocalEntry& e = g_Locals[g_LocalEntryCount++];
    e.codeName = CopyName(codeName);
    e.count = count;
    e.capacity = count > 0 ? count : 0;
    e.names = count > 0 ? static_cast<char**>(MEM_ALLOC(sizeof(char*) * size_t(count))) : nullptr;
    return &e;
}

const char* NameAt(char* const* table, int count, int slot)
{
    if (slot < 0 || slot >= count || !table[slot]) return nullptr;
    return table[slot];
}

} // namespace

int Code_Variable_FindName(const char* name)
{
    if (!name) return -1;
    int i = FindIn(g_SharedNames, g_SharedCount, name);
    return i < 0 ? -1 : kVariableIdBase + i;
}

int Code_Variable_FindOrAddName(const char* name)
{
    if (!name) return -1;
    int id = Code_Variable_FindName(name);
    if (id >= 0) return id;
    // The 257th name finds count and capacity both at 256, doubles the room to 512 and gets id
    // 100256. Ids are positions, so growing the table leaves the earlier ones valid.
    if (g_SharedCount == g_SharedCapacity) {
        g_SharedCapacity = g_SharedCapacity ? g_SharedCapacity * 2 : 256;
        MemoryManager_SetLengthT(g_SharedNames, size_t(g_SharedCapacity), __FILE__, __LINE__);
    }
    g_SharedNames[g_SharedCount] = CopyName(name);
    ++g_VariableNameGeneration;
    return kVariableIdBase + g_SharedCount++;
}

int Code_Variable_FindOrAdd(const char* name)
{
    if (!name) return -1;
    // Builtin variables win over user names, so such a name never enters the shared table this
    // way; Code_Variable_FindOrAddName makes no such check.
    int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    return Code_Variable_FindOrAddName(name);
}

int Code_Variable_SharedCount()
{
    return g_SharedCount;
}

// Both old tables are dropped even when a new count is 0. A table without a positive count stays
// null with count 0, and Code_Variable_SetName then stores nothing in it.
void Code_Variable_AllocNameTables(int globalCount, int instanceCount)
{
    FreeTable(g_GlobalNames, g_GlobalNameCount);
    FreeTable(g_InstanceNames, g_InstanceNameCount);
    if (globalCount > 0) {
        g_GlobalNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * size_t(globalCount)));
        g_GlobalNameCount = globalCount;
    }
    if (instanceCount > 0) {
        g_InstanceNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * size_t(instanceCount)));
        g_InstanceNameCount = instanceCount;
    }
}

int Code_Variable_GlobalCount()
{
    return g_GlobalNameCount;
}

int Code_Variable_InstanceCount()
{
    return g_InstanceNameCount;
}

void Code_Variable_UseSeparateTables(bool on)
{
    if (g_SeparateTables != on) ++g_VariableNameGeneration;
    g_SeparateTables = on;
}

bool Code_Variable_UsesSeparateTables()
{
    return g_SeparateTables;
}

int Code_Variable_SetName(const char* name, int scope, int slot)
{
    if (scope == kScopeBuiltin) return name ? Variable_BuiltIn_Find(name) : -1;
    ++g_VariableNameGeneration;
    // A slot outside the table sized from the chunk's counts is not stored: the
    // package is outside input and the table has no room for it.
    if (name && scope == kScopeGlobal && slot >= 0 && slot < g_GlobalNameCount) {
        MEM_FREE(g_GlobalNames[slot]);
        g_GlobalNames[slot] = CopyName(name);
    } else if (name && scope == kScopeSelf && slot >= 0 && slot < g_InstanceNameCount) {
        // The remembered text may be the one freed next, and a name stored in an earlier slot can
        // also change which slot a look-up finds first.
        g_LastInstanceName = nullptr;
        MEM_FREE(g_InstanceNames[slot]);
        g_InstanceNames[slot] = CopyName(name);
    }
    return slot + kVariableIdBase;
}

int Code_Variable_FindInstance(const char* name)
{
    if (!name) return -1;
    if (name == g_LastInstanceName) return g_LastInstanceSlot;
    const int slot = FindIn(g_InstanceNames, g_InstanceNameCount, name);
    // Only the table's own pointer is remembered, since a caller's buffer could later hold other
    // text at the same address. If slots 2 and 7 hold equal texts, asking with slot 7's pointer
    // finds slot 2, whose pointer differs, so nothing is remembered.
    if (slot >= 0 && g_InstanceNames[slot] == name) {
        g_LastInstanceName = name;
        g_LastInstanceSlot = slot;
    }
    return slot;
}

int Code_Variable_FindGlobal(const char* name)
{
    return name ? FindIn(g_GlobalNames, g_GlobalNameCount, name) : -1;
}

int Code_Variable_FindSlot(const NXObjectBase* object, const char* name)
{
    // A null object falls through to the instance table, even while g_GlobalObject is null too.
    if (object && object == g_GlobalObject && !g_ObjectMode) return Code_Variable_FindGlobal(name);
    return Code_Variable_FindInstance(name);
}

void Code_Variable_AddLocals(const char* codeName, int count, const char* const* names)
{
    LocalEntry* e = AddLocalEntry(codeName ? codeName : "", count);
    for (int i = 0; i < count; ++i) e->names[i] = CopyName(names[i] ? names[i] : "");
}

void Code_Variable_AddLocal(const char* codeName, const char* localName)
{
    if (!codeName) codeName = "";
    if (!localName) localName = "";
    LocalEntry* e = g_LocalEntryCount ? &g_Locals[g_LocalEntryCount - 1] : nullptr;
    // Only the last entry is compared, so names arriving for units A, B, A make three entries, and
    // the second A starts again at slot 0.
    if (!e || std::strcmp(e->codeName, codeName) != 0) e = AddLocalEntry(codeName, 0);
    if (e->count == e->capacity) {
        e->capacity = e->capacity ? e->capacity * 2 : 4;
        MemoryManager_SetLengthT(e->names, size_t(e->capacity), __FILE__, __LINE__);
    }
    e->names[e->count++] = CopyName(localName);
}

bool Code_Variable_LoadLocals(ByteReader& section, const ByteReader& package)
{
    ByteReader pkg = package;
    // Each table takes at least its count and its code name's offset.
    uint32_t units = section.u32();
    if (!section.fits(units, 8)) return false;
    for (uint32_t u = 0; u < units && section.ok(); ++u) {
        uint32_t n = section.u32();
        uint32_t codeNameRef = section.u32();
        if (!section.fits(n, 8)) return false;
        const char* codeName = pkg.cstrAt(codeNameRef);
        if (!codeName) return false;
        // Check every pair before keeping the entry so a bad one leaves nothing half-made.
        ByteReader pairs = section;
        for (uint32_t i = 0; i < n; ++i) {
            pairs.u32();
            if (!pkg.cstrAt(pairs.u32())) return false;
        }
        LocalEntry* e = AddLocalEntry(codeName, int(n));
        for (uint32_t i = 0; i < n; ++i) {
            // The pair's slot number is read past and not used: names take positions 0, 1, 2 in
            // pair order.
            section.u32();
            e->names[i] = CopyName(pkg.cstrAt(section.u32()));
        }
    }
    return section.ok();
}

const char* Code_Variable_GetName(const char* codeName, int scope, int id)
{
    // With the shared table, scope and codeName play no part. An id below 100000 gives a negative
    // position, which NameAt turns into null.
    if (!g_SeparateTables) {
        const char* n = NameAt(g_SharedNames, g_SharedCount, id - kVariableIdBase);
        return n ? n : kUnknownVariable;
    }
    if (id < kVariableIdBase) return kUnknownVariable;
    const int slot = id - kVariableIdBase;
    const char* n = nullptr;
    if (scope == kScopeGlobal) {
        n = NameAt(g_GlobalNames, g_GlobalNameCount, slot);
    } else if (scope == kScopeLocal || scope == kScopeOuterLocal) {
        if (codeName) {
            // The search goes on past an entry of the right code unit that lacks the slot: for id
            // 100002, an entry with two names gives nothing and the next one of the same codeName
            // is tried.
            for (int i = 0; i < g_LocalEntryCount && !n; ++i) {
                const LocalEntry& e = g_Locals[i];
                if (std::strcmp(e.codeName, codeName) == 0) n = NameAt(e.names, e.count, slot);
            }
        }
    } else if (scope == kScopeSelf || scope == kScopeMember || scope == kScopeGlobalChain ||
               scope >= kVariableIdBase) {
        n = NameAt(g_InstanceNames, g_InstanceNameCount, slot);
    }
    return n ? n : kUnknownVariable;
}

const char* Code_Variable_MemberName(int id)
{
    // An id between the last builtin and 100000 belongs to neither group and gives null.
    if (id < kVariableIdBase) {
        const char* n = Variable_BuiltIn_GetName(id);
        return id >= 0 && id < g_BuiltinVariableCount ? n : nullptr;
    }
    const char* n = Code_Variable_GetName(nullptr, kScopeMember, id);
    return n == kUnknownVariable ? nullptr : n;
}

const char* Code_Variable_Name(const char* codeName, int scope, int id)
{
    if (id < kVariableIdBase) return Variable_BuiltIn_GetName(id);
    return Code_Variable_GetName(codeName, scope, id);
}

void Code_Variable_Free() {}

void Code_Variable_Reset()
{
    FreeTable(g_SharedNames, g_SharedCount);
    // Without this, the next added name would see count 0 below the old capacity, skip the
    // allocation and write through a null table.
    g_SharedCapacity = 0;
    FreeTable(g_GlobalNames, g_GlobalNameCount);
    FreeTable(g_InstanceNames, g_InstanceNameCount);
    for (int i = 0; i < g_LocalEntryCount; ++i) {
        // Each entry's names go before g_Locals itself, which holds the only pointers to them.
        FreeTable(g_Locals[i].names, g_Locals[i].count);
        MEM_FREE(g_Locals[i].codeName);
    }
    MEM_FREE(g_Locals);
    g_Locals = nullptr;
    g_LocalEntryCount = g_LocalEntryCapacity = 0;
    g_SeparateTables = false;
}
