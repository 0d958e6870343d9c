// Variables by id: below 10,000 a builtin variable served by a getter and a
// setter from the builtin variable table; from 100000 a user variable held in
// a slot of the owning NXObjectBase (id - 100000) or in its variable list.
// Access on one object, on the global object, on a target (all instances, an
// object's instances, one instance id), and the global variables' part of a
// game save.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class ByteReader;
class NXObjectBase;
class ValueWriter;

// Array index 0x80000000 (kArrayNoIndex) means the whole value.
using BuiltinGetter = bool (*)(NXObjectBase* self, int32_t arrayIndex, RValue* out);
using BuiltinSetter = bool (*)(NXObjectBase* self, int32_t arrayIndex, const RValue* value);

constexpr int kBuiltinVariableMax = 500;
constexpr int kGlobalVarFlagCount = 10000;

struct BuiltinVariableEntry {
    char* name; // memory-manager copy
    BuiltinGetter getter;
    BuiltinSetter setter;
    bool settable;
    // n when the getter reads the running call's argument n as it is (the
    // interpreter then reads a real argument without calling it); else -1.
    int8_t argument;
};
extern BuiltinVariableEntry g_BuiltinVariables[kBuiltinVariableMax];
extern int g_BuiltinVariableCount;

// One byte per global slot, read by the interpreter for scope -6.
extern uint8_t* g_GlobalVarFlags;
extern int g_GlobalVarFlagCount;

// Set when a by-target read finds no instance; cleared by each by-target read
// and by CVariableList::Get.
extern bool g_VariableNotFound;

// Where by-target access finds instances: the game runtime's room, object and
// change-queue lists. Active means neither destroyed nor deactivated.
class IVariableTargets {
public:
    virtual ~IVariableTargets() = default;
    using Visit = void (*)(NXObjectBase* instance, void* context);
    // The first active instance of the current room, or null.
    virtual NXObjectBase* FirstActiveInRoom() = 0;
    // The instance with that id when it exists and is not marked destroyed.
    virtual NXObjectBase* FindInstance(int32_t id) = 0;
    // The first active instance in the object's instance list, else the first
    // active instance of that object index in the queue of object changes,
    // else the first in the queue of activation changes.
    virtual NXObjectBase* FirstActiveOfObject(int32_t objectIndex) = 0;
    // Every active instance of the room.
    virtual void ForEachActiveInRoom(Visit visit, void* context) = 0;
    // Every active instance of the object's list, then those of that object
    // index in the queue of object changes.
    virtual void ForEachActiveOfObject(int32_t objectIndex, Visit visit, void* context) = 0;
    // Names for messages: an object index's name ("<undefined>" when none) and
    // the name of an instance's object.
    virtual const char* ObjectName(int32_t objectIndex) = 0;
    virtual const char* ObjectNameOf(NXObjectBase* instance) = 0;
};
// The targets before the game runtime connects its own: no room, no
// instances, no objects ("<undefined>" names).
IVariableTargets* Variable_NoTargets();
extern IVariableTargets* g_VariableTargets;

// Builtin variable table.
void Variable_BuiltIn_Add(const char* name, BuiltinGetter getter, BuiltinSetter setter);
int Variable_BuiltIn_Find(const char* name);
// Marks variable id as the plain reader of argument n (see BuiltinVariableEntry).
void Variable_BuiltIn_MarkArgument(int id, int n);
const char* Variable_BuiltIn_GetName(int id);
void Variable_BuiltIn_Free();

// Access on one object. out must hold a valid value (it is released first).
bool Variable_GetValue(NXObjectBase* self, int id, int32_t arrayIndex, RValue* out);
bool Variable_SetValue(NXObjectBase* self, int id, int32_t arrayIndex, const RValue* value);

// The global object. Create makes a new one with that many unset slots (the
// package loader calls it), releasing the previous one.
void Variable_Global_Create(int slotCount);
bool Variable_Global_Get(int id, int32_t arrayIndex, RValue* out);
void Variable_Global_Set(int id, int32_t arrayIndex, const RValue* value);
int Variable_IsGlobalVar(int id);
void Variable_InitGlobalFlags();

// Targets: -3 all, an object index (0..99999), an instance id (100000 and up).
bool Variable_GetValueByTarget(int target, int id, int32_t arrayIndex, RValue* out);
bool Variable_SetValueByTarget(int target, int id, int32_t arrayIndex, const RValue* value);
const char* Variable_TargetObjectName(int target);

// The global scope chain of object mode: scope objects linked through their
// link word, searched in order for global names.
extern NXObjectBase* g_GlobalScope;
// The object runtime's accessor calls: read or write through an accessor pair
// (an object of kind 2) with scope as the receiver; true when the call was
// made. Without the object runtime they make none, and an accessor pair reads
// as it is stored and is replaced by a write.
inline bool Variable_NoAccessorGet(NXObjectBase*, RValue*, const RValue*) { return false; }
inline bool Variable_NoAccessorSet(NXObjectBase*, const RValue*, const RValue*) { return false; }
extern bool (*g_pfnAccessorGet)(NXObjectBase* scope, RValue* out, const RValue* accessor);
extern bool (*g_pfnAccessorSet)(NXObjectBase* scope, const RValue* value, const RValue* accessor);

// Reads a global name along the chain; a builtin function of that name that no
// scope holds becomes a function object. False when nothing was found.
bool Variable_Scope_Get(int id, int32_t arrayIndex, RValue* out);
// Writes into the first scope that has the variable, else into the first scope.
void Variable_Scope_Set(int id, int32_t arrayIndex, const RValue* value);
// Deletes the variable from the first scope that has it; false when it is not
// configurable.
bool Variable_Scope_Delete(int id, int32_t arrayIndex);

// Global variables in a game save: the slot count, each value, then the flag
// count and each flag (all as s32 where the value format has no own form).
void Variable_Global_Save(ValueWriter& out);
// Reads what Variable_Global_Save wrote. Counts that differ from this game's
// report "Save game format has changed" and change nothing; so does damaged
// data. True when the globals were loaded.
bool Variable_Global_Load(ValueReader& in);

// The two halves of Variable_Global_Load, for a loader that reads a whole
// save before it changes anything: the values read aside, then moved into
// the globals.
struct SavedGlobals {
    SavedGlobals() = default;
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;
    ~SavedGlobals();
    std::vector<RValue> values;
    std::vector<uint8_t> flags;
};
enum class GlobalsRead { kOk, kCountMismatch, kDamaged };
// Nothing is reported and nothing changes.
GlobalsRead Variable_Global_Read(ValueReader& in, SavedGlobals& out);
void Variable_Global_Apply(SavedGlobals& saved);
