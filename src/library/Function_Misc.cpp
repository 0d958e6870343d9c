#include "library/Function_Misc.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "net/DebugOverlay.h"
#include "runtime/Event.h"
#include "runtime/Function_Interaction.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"

namespace {

constexpr int kUserEventBase = 10;
constexpr int32_t kArrayLimit = 32000;
const char kArrayIndexTooLarge[] = "Array index >= 32000";

// ---------------------------------------------------------------------------
// Events

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    PerformEvent_Self(self, other, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// User event n is other event n + 10; n is not limited to the sixteen user events.
void F_EventUser(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    // An event number past the 32-bit range names no event: nothing runs,
    // as for any number without a handler.
    const int64_t number = int64_t(Arg_GetInt32(args, 0)) + kUserEventBase;
    if (number > INT32_MAX) return;
    PerformEvent_Self(self, other, kEventOther, int(number));
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    PerformEvent_Object(self, other, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

// The running event of the running handler's parent. Dispatch records the
// object that owns the handler it runs, so a parent handler that calls this
// again climbs one more level; a parent without a handler for the event
// hands it on to its own ancestors.
void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    if (!Object_Exists(g_CurrentEventObject)) return;
    const int parent = Object_GetByIndex(g_CurrentEventObject)->parentIndex;
    if (!Object_Exists(parent)) return;
    PerformEvent_Object(self, other, parent, g_CurrentEventType, g_CurrentEventNumber);
}

// ---------------------------------------------------------------------------
// Variables by name
//
// Builtin variable names reach the builtin's getter and setter. A user name
// is turned into the place the game's own code uses for it: with the shared
// name table that is its shared id; with separate global and instance tables
// (bytecode 15 packages, the compiled game) a shared id would name some other
// variable's slot, so the name is looked up in the table that serves the
// object, and a name outside it lives in the object's list by name.

// A name not in the separate table that serves the object: it lives in the
// object's list by name.
constexpr int kByName = -2;

// Where a name lives: a builtin index, a user id, or kByName. A slotted id
// (slot + 100000 of a separate table) holds only on objects that have that
// slot.
struct Place {
    int id = kByName;
    bool slotted = false;
};

Place ResolveUncached(bool global, const char* name)
{
    const int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return {builtin, false};
    if (!Code_Variable_UsesSeparateTables()) return {Code_Variable_FindOrAddName(name), false};
    const int slot = global && !g_ObjectMode ? Code_Variable_FindGlobal(name) : Code_Variable_FindInstance(name);
    return slot >= 0 ? Place{slot + kVariableIdBase, true} : Place{kByName, false};
}

// Names resolved before. Scripts ask for the same few names again and again,
// while the builtin and name tables are searched one entry after another. The
// tables are filled when a package loads, before any script runs; the
// resolutions are forgotten before each package and at the end of a run, and
// whenever the builtin variables change.
struct ResolvedName {
    std::string name;
    Place place;
    bool used = false;
};
constexpr int kResolvedNames = 256;   // per scope, direct-mapped by the top byte of a hash of the name
ResolvedName s_Resolved[2][kResolvedNames];
int s_ResolvedBuiltins = -1;
// The entry each scope found last and the text it was asked with: a call site
// that passes the same constant again is answered without hashing.
struct LastName {
    const char* text = nullptr;
    const ResolvedName* entry = nullptr;
};
LastName s_Last[2];

void ForgetNames()
{
    s_Last[0] = s_Last[1] = LastName{};
    for (auto& scope : s_Resolved)
        for (ResolvedName& r : scope) {
            r.used = false;
            r.name.clear();
        }
}

// n bytes at a and b alike; words are read only inside the n bytes.
inline bool SameText(const char* a, const char* b, size_t n)
{
    if (n >= 8) {
        uint64_t x, y;
        for (size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return false;
        }
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        uint32_t x, y, u, v;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&u, a + n - 4, 4);
        std::memcpy(&v, b + n - 4, 4);
        return x == y && u == v;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

Place Resolve(bool global, const char* name)
{
    if (s_ResolvedBuiltins != g_BuiltinVariableCount) {
        ForgetNames();
        s_ResolvedBuiltins = g_BuiltinVariableCount;
    }
    LastName& last = s_Last[global ? 1 : 0];
    if (name == last.text) {
        // The text may have changed since: compared byte by byte up to and
        // with its end, never reading past it.
        const std::string& cached = last.entry->name;
        size_t i = 0;
        while (i < cached.size() && name[i] == cached[i]) ++i;
        if (i == cached.size() && name[i] == '\0') return last.entry->place;
    }
    // The hash takes the length and the first and last four bytes: enough to
    // tell a game's names apart, and no walk over every byte.
    const size_t n = std::strlen(name);
    uint64_t h = n;
    if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, name, 4);
        std::memcpy(&last, name + n - 4, 4);
        h ^= (uint64_t(first) << 32) | last;
    } else {
        for (size_t i = 0; i < n; ++i) h = h * 131 + uint8_t(name[i]);
    }
    h *= 0x9E3779B97F4A7C15ull;
    ResolvedName& r = s_Resolved[global ? 1 : 0][h >> 56];
    if (!(r.used && r.name.size() == n && SameText(r.name.data(), name, n))) {
        r.place = ResolveUncached(global, name);
        r.name.assign(name, n);
        r.used = true;
    }
    last = {name, &r};
    return r.place;
}

bool ReadById(NXObjectBase* object, bool global, int id, int32_t index, RValue* out)
{
    if (global && id >= kBuiltinVariableIdLimit) return Variable_Global_Get(id, index, out);
    return Variable_GetValue(object, id, index, out);
}

void WriteById(NXObjectBase* object, bool global, int id, int32_t index, const RValue* value)
{
    if (global && id >= kBuiltinVariableIdLimit) Variable_Global_Set(id, index, value);
    else Variable_SetValue(object, id, index, value);
}

// A slotted id beyond the object's slots is kept by name, as the object's own
// by-name access keeps it.
int PlaceOn(NXObjectBase* object, Place p)
{
    if (!p.slotted) return p.id;
    const int slot = p.id - kVariableIdBase;
    return object->slots && slot < object->slotCount ? p.id : kByName;
}

bool VariableGet(NXObjectBase* object, bool global, const char* name, int32_t index, RValue* out)
{
    if (!object || !name) return false;
    const int id = PlaceOn(object, Resolve(global, name));
    if (id != kByName) return ReadById(object, global, id, index, out);
    if (VariableNode* n = object->vars->FindByName(name)) return RValue_ReadIndexed(*out, n->value, index);
    // Never set: reads as a missing variable of the list does.
    RValue_Release(*out);
    *out = RValue_MakeReal(0.0);
    return true;
}

void VariableSet(NXObjectBase* object, bool global, const char* name, int32_t index, const RValue* value)
{
    if (!object || !name) return;
    const int id = PlaceOn(object, Resolve(global, name));
    if (id != kByName) WriteById(object, global, id, index, value);
    else RValue_WriteIndexed(*object->FindOrAddSlot(name), *value, index);
}

// A user variable exists once it holds a value: a slot written at least once,
// or an entry of the object's list. A builtin exists when its getter answers.
bool VariableExists(NXObjectBase* object, bool global, const char* name)
{
    if (!object || !name) return false;
    const int id = PlaceOn(object, Resolve(global, name));
    if (id == kByName) return object->vars->FindByName(name) != nullptr;
    if (id < kBuiltinVariableIdLimit) {
        RValue v = RValue_MakeUndefined();
        const bool ok = Variable_GetValue(object, id, kArrayNoIndex, &v);
        RValue_Release(v);
        return ok;
    }
    const int slot = id - kVariableIdBase;
    if (object->slots && slot >= 0 && slot < object->slotCount) return object->slots[slot].Kind() != VALUE_UNSET;
    return object->vars->Contains(id);
}

// The array forms' indexes: each must lie in 0..31999.
bool IndexInRange(int32_t i)
{
    if (i >= 0 && i < kArrayLimit) return true;
    Error_Show_Action(kArrayIndexTooLarge, false);
    return false;
}

bool Index1(const RValue* args, int n, int32_t* index)
{
    const int32_t i = Arg_GetInt32(args, n);
    if (!IndexInRange(i)) return false;
    *index = i;
    return true;
}

bool Index2(const RValue* args, int n, int32_t* index)
{
    const int32_t i = Arg_GetInt32(args, n);
    const int32_t j = Arg_GetInt32(args, n + 1);
    if (!IndexInRange(i) || !IndexInRange(j)) return false;
    *index = i * kArrayLimit + j;
    return true;
}

NXObjectBase* Global() { return g_GlobalObject; }

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(VariableExists(Global(), true, Arg_GetString(args, 0)) ? 1.0 : 0.0);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    VariableGet(Global(), true, Arg_GetString(args, 0), kArrayNoIndex, &result);
}

void F_VariableGlobalArrayGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index1(args, 1, &index)) VariableGet(Global(), true, Arg_GetString(args, 0), index, &result);
}

void F_VariableGlobalArray2Get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index2(args, 1, &index)) VariableGet(Global(), true, Arg_GetString(args, 0), index, &result);
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VariableSet(Global(), true, Arg_GetString(args, 0), kArrayNoIndex, &args[1]);
}

void F_VariableGlobalArraySet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index1(args, 1, &index)) VariableSet(Global(), true, Arg_GetString(args, 0), index, &args[2]);
}

void F_VariableGlobalArray2Set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index2(args, 1, &index)) VariableSet(Global(), true, Arg_GetString(args, 0), index, &args[3]);
}

void F_VariableLocalExists(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(VariableExists(self, false, Arg_GetString(args, 0)) ? 1.0 : 0.0);
}

void F_VariableLocalGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    VariableGet(self, false, Arg_GetString(args, 0), kArrayNoIndex, &result);
}

void F_VariableLocalArrayGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index1(args, 1, &index)) VariableGet(self, false, Arg_GetString(args, 0), index, &result);
}

void F_VariableLocalArray2Get(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index2(args, 1, &index)) VariableGet(self, false, Arg_GetString(args, 0), index, &result);
}

void F_VariableLocalSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    VariableSet(self, false, Arg_GetString(args, 0), kArrayNoIndex, &args[1]);
}

void F_VariableLocalArraySet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index1(args, 1, &index)) VariableSet(self, false, Arg_GetString(args, 0), index, &args[2]);
}

void F_VariableLocalArray2Set(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t index;
    if (Index2(args, 1, &index)) VariableSet(self, false, Arg_GetString(args, 0), index, &args[3]);
}

// ---------------------------------------------------------------------------
// Alarms and debug output

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (self) self->SetAlarm(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(self ? self->GetAlarm(Arg_GetInt32(args, 0)) : -1);
}

// show_debug_message(value): one line on the output console, a plain string
// as it is and any other value in its text form.
void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const RValue& v = args[0];
    if (v.kind == VALUE_STRING && RValue_GetString(v)) {
        g_OutputConsole->Output("%s\n", RValue_GetString(v));
        return;
    }
    std::string text;
    text.reserve(256);
    RValue_AppendText(text, v);
    g_OutputConsole->Output("%s\n", text.c_str());
}

void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Arg_GetBool(args, 0)) g_DebugOverlayFlags |= kDebugOverlayFrameRate;
    else g_DebugOverlayFlags &= ~kDebugOverlayFrameRate;
}

} // namespace

void Misc_ForgetNames()
{
    ForgetNames();
}

bool Misc_VariableGet(NXObjectBase* object, bool global, const char* name, int arrayIndex, RValue* out)
{
    return VariableGet(object, global, name, arrayIndex, out);
}

void InitMiscFunctions()
{
    struct Row {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    static const Row kEvents[] = {
        {"event_inherited", F_EventInherited, 0},
        {"event_perform", F_EventPerform, 2},
        {"event_user", F_EventUser, 1},
        {"event_perform_object", F_EventPerformObject, 3},
    };
    static const Row kRows[] = {
        {"window_handle", F_WindowHandle, 0},
        {"window_device", F_WindowDevice, 0},
        {"show_debug_message", F_ShowDebugMessage, 1},
        {"show_debug_overlay", F_ShowDebugOverlay, 1},
        {"set_program_priority", F_SetProgramPriority, 1},
        {"set_application_title", F_SetApplicationTitle, 1},
        {"alarm_set", F_AlarmSet, 2},
        {"alarm_get", F_AlarmGet, 1},
        {"variable_global_exists", F_VariableGlobalExists, 1},
        {"variable_global_get", F_VariableGlobalGet, 1},
        {"variable_global_array_get", F_VariableGlobalArrayGet, 2},
        {"variable_global_array2_get", F_VariableGlobalArray2Get, 3},
        {"variable_global_set", F_VariableGlobalSet, 2},
        {"variable_global_array_set", F_VariableGlobalArraySet, 3},
        {"variable_global_array2_set", F_VariableGlobalArray2Set, 4},
        {"variable_local_exists", F_VariableLocalExists, 1},
        {"variable_local_get", F_VariableLocalGet, 1},
        {"variable_local_array_get", F_VariableLocalArrayGet, 2},
        {"variable_local_array2_get", F_VariableLocalArray2Get, 3},
        {"variable_local_set", F_VariableLocalSet, 2},
        {"variable_local_array_set", F_VariableLocalArraySet, 3},
        {"variable_local_array2_set", F_VariableLocalArray2Set, 4},
        {"clipboard_has_text", F_ClipboardHasText, 0},
        {"clipboard_set_text", F_ClipboardSetText, 1},
        {"clipboard_get_text", F_ClipboardGetText, 0},
    };
    for (const Row& r : kEvents) Code_Function_Add(r.name, r.handler, r.argc, false);
    Misc_AddExternalFunctions();
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, false);
    Misc_AddDateFunctions();
}
