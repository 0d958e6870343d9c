// The builtin function table: every builtin that scripts can call, registered
// by name at start-up, in registration order; a builtin's id is its position.
// Function ids: 0..count-1 builtins, 100000 + n script n, 499999
// script_execute (packaged bytecode only), 500000 + n extension function n.
#pragma once
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>

struct RValue;
class CInstance;

using BuiltinHandler = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

constexpr int kFunctionNameMax = 64; // with the terminator
constexpr int kScriptIdBase = 100000;
constexpr int kScriptExecuteId = 499999;
constexpr int kExtensionIdBase = 500000;
constexpr int kFunctionTableGrowth = 500;

// 80 bytes with 4-byte pointers; 88 here, as the handler is a native pointer.
struct BuiltinFunctionEntry {
    char name[kFunctionNameMax];
    BuiltinHandler handler;
    int32_t argumentCount; // -1: any number
    uint8_t flag;          // stored and returned only
    int32_t lastWord;      // -1 at registration
};
static_assert(sizeof(BuiltinFunctionEntry) == 64 + sizeof(void*) + 16, "entry layout");

// The table (entries from the memory manager, grown by 500 when full).
extern BuiltinFunctionEntry* g_BuiltinFunctions;
extern int g_BuiltinFunctionCount;
extern int g_BuiltinFunctionCapacity;

// The entry of the builtin being called; argument errors name it.
extern const BuiltinFunctionEntry* g_CurrentBuiltin;

// On while the game's code is compiled into the program: then script_execute
// is an ordinary builtin; off for packages that bring bytecode.
extern bool g_RunCompiledCode;

// Look-ups in other tables that Code_Function_Find consults first; each gives
// an index or -1. Installed by the script and extension modules; until then
// they find nothing.
inline int Code_Function_FindNone(const char*) { return -1; }
extern int (*g_pfnScriptFind)(const char* name);
extern int (*g_pfnExtensionFind)(const char* name);
// How many extension function ids calls may name (ids 500000 up to 500000 +
// count - 1); none until the extension module is installed.
inline int Code_Function_NoExtensions() { return 0; }
extern int (*g_pfnExtensionCount)();

// Appends an entry (names are cut at 63 characters); returns the new count.
// Duplicates are allowed: the first registration of a name is the one found.
int Code_Function_Add(const char* name, BuiltinHandler handler, int argumentCount, bool flag);
// Replaces the handler of the first entry of that name; nothing when none.
void Code_Function_Replace(const char* name, BuiltinHandler handler);
// Resolves a name to a function id (scripts, extensions, script_execute,
// builtins, in that order); false and -1 when nothing has that name.
bool Code_Function_Find(const char* name, int* id);
// Fills the outputs from the entry; an id outside the table leaves them alone.
void Code_Function_GetInfo(int id, const char** name, BuiltinHandler* handler, int* argumentCount, int* flag);
void Code_Function_Free();

// The bridge through which compiled code calls a builtin by index: the result
// is released and set to undefined, the arguments are passed without taking
// references (the caller keeps them). An index outside the table is reported
// as a runtime error and leaves the result undefined.
RValue* Builtin_Call(CInstance* self, CInstance* other, RValue* result, int argc, int index, RValue** args);

// A builtin whose work asked for more memory than the process can have, or
// for a container larger than one can be (std::bad_alloc, std::length_error
// out of its handler), ends in a runtime error naming it, as its other faults
// do, so the run ends through its usual shut-down rather than in
// std::terminate. Every caller of handlers catches those two and hands them
// here; the result is left as the handler left it.
[[gnu::cold, gnu::noinline]] void Builtin_ReportException(const char* name, const std::exception& failure);
// Makes call (a handler's call) the way every caller does: either exception
// becomes that runtime error, under the name that name() gives then.
template <class Call, class Name>
[[gnu::always_inline]] inline void Builtin_Guarded(Call&& call, Name&& name)
{
    try {
        call();
    } catch (const std::bad_alloc& failure) {
        Builtin_ReportException(name(), failure);
    } catch (const std::length_error& failure) {
        Builtin_ReportException(name(), failure);
    }
}
