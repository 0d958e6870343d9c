#include "core/Code_Function.h"
#include "core/Code_FunctionIndex.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

BuiltinFunctionEntry* g_BuiltinFunctions = nullptr;
int g_BuiltinFunctionCount = 0;
int g_BuiltinFunctionCapacity = 0;
const BuiltinFunctionEntry* g_CurrentBuiltin = nullptr;
bool g_RunCompiledCode = true;
int (*g_pfnScriptFind)(const char* name) = Code_Function_FindNone;
int (*g_pfnExtensionFind)(const char* name) = Code_Function_FindNone;
int (*g_pfnExtensionCount)() = Code_Function_NoExtensions;

// Changes of the table since the handler map was made.
static unsigned s_tableChanges = 1;
// Changes of the table's names (adds, frees) since the name index was made.
static unsigned s_nameChanges = 1;

int Code_Function_Add(const char* name, BuiltinHandler handler, int argumentCount, bool flag)
{
    if (g_BuiltinFunctionCount == g_BuiltinFunctionCapacity) {
        g_BuiltinFunctionCapacity += kFunctionTableGrowth;
        MemoryManager_SetLengthT(g_BuiltinFunctions, size_t(g_BuiltinFunctionCapacity), __FILE__, __LINE__);
    }
    BuiltinFunctionEntry& e = g_BuiltinFunctions[g_BuiltinFunctionCount];
    // Names longer than the field are cut so the entry always holds a terminated text.
    size_t n = name ? strnlen(name, kFunctionNameMax - 1) : 0;
    if (n) std::memcpy(e.name, name, n);
    e.name[n] = 0;
    e.handler = handler;
    e.argumentCount = argumentCount;
    e.flag = flag ? 1 : 0;
    e.lastWord = -1;
    ++s_tableChanges;
    ++s_nameChanges;
    return ++g_BuiltinFunctionCount;
}

// The first entry of that name, through an index of the names made again when
// the table has grown, been freed or been swapped for another (tests hand the
// runner tables of their own); a start-up that replaces dozens of handlers
// by name then costs a lookup each rather than a walk of the table.
static BuiltinFunctionEntry* FindEntry(const char* name)
{
    static std::unordered_map<std::string_view, int> s_index;
    static unsigned s_madeAt = 0;
    static const BuiltinFunctionEntry* s_table = nullptr;
    static int s_count = -1;
    if (s_madeAt != s_nameChanges || s_table != g_BuiltinFunctions || s_count != g_BuiltinFunctionCount) {
        s_index.clear();
        for (int i = g_BuiltinFunctionCount - 1; i >= 0; --i) s_index[g_BuiltinFunctions[i].name] = i;
        s_madeAt = s_nameChanges;
        s_table = g_BuiltinFunctions;
        s_count = g_BuiltinFunctionCount;
    }
    auto it = s_index.find(name);
    return it == s_index.end() ? nullptr : &g_BuiltinFunctions[it->second];
}

void Code_Function_Replace(const char* name, BuiltinHandler handler)
{
    if (!name) return;
    if (BuiltinFunctionEntry* e = FindEntry(name)) {
        e->handler = handler;
        ++s_tableChanges;
    }
}

bool Code_Function_Find(const char* name, int* id)
{
    *id = -1;
    if (!name || !*name) return false;
    if (int s = g_pfnScriptFind(name); s >= 0) {
        *id = kScriptIdBase + s;
        return true;
    }
    if (int x = g_pfnExtensionFind(name); x >= 0) {
        *id = kExtensionIdBase + x;
        return true;
    }
    if (!g_RunCompiledCode && std::strcmp(name, "script_execute") == 0) {
        *id = kScriptExecuteId;
        return true;
    }
    if (BuiltinFunctionEntry* e = FindEntry(name)) {
        *id = int(e - g_BuiltinFunctions);
        return true;
    }
    return false;
}

void Code_Function_GetInfo(int id, const char** name, BuiltinHandler* handler, int* argumentCount, int* flag)
{
    if (id < 0 || id >= g_BuiltinFunctionCount) return;
    const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
    if (name) *name = e.name;
    if (handler) *handler = e.handler;
    if (argumentCount) *argumentCount = e.argumentCount;
    if (flag) *flag = e.flag;
}

void Code_Function_Free()
{
    MEM_FREE(g_BuiltinFunctions);
    g_BuiltinFunctions = nullptr;
    g_BuiltinFunctionCount = 0;
    g_BuiltinFunctionCapacity = 0;
    g_CurrentBuiltin = nullptr;
    ++s_tableChanges;
    ++s_nameChanges;
}

int Code_Function_IndexOfHandler(BuiltinHandler h)
{
    static std::unordered_map<const void*, int> s_index;
    static unsigned s_madeAt = 0;
    static const BuiltinFunctionEntry* s_table = nullptr;
    static int s_count = -1;
    // Tests may also hand the runner a table of their own.
    if (s_madeAt != s_tableChanges || s_table != g_BuiltinFunctions || s_count != g_BuiltinFunctionCount) {
        s_index.clear();
        for (int i = g_BuiltinFunctionCount - 1; i >= 0; --i)
            s_index[reinterpret_cast<const void*>(g_BuiltinFunctions[i].handler)] = i;
        s_madeAt = s_tableChanges;
        s_table = g_BuiltinFunctions;
        s_count = g_BuiltinFunctionCount;
    }
    auto it = s_index.find(reinterpret_cast<const void*>(h));
    return it == s_index.end() ? -1 : it->second;
}

namespace {

constexpr int kInlineArgs = 16;

// One argument into the handler's array as two 8-byte moves. Callers usually
// write a value just before the call, its payload and its kind as separate
// 8-byte stores; a single 16-byte load over two such fresh stores cannot take
// its bytes from them and waits until they reach the cache, which costs more
// than the whole call. The register barrier keeps the compiler from merging
// the two moves back into one.
[[gnu::always_inline]] inline void CopyArgument(RValue* to, const RValue* from)
{
    uint64_t payload, tag;
    std::memcpy(&payload, from, 8);
    std::memcpy(&tag, reinterpret_cast<const char*>(from) + 8, 8);
    asm("" : "+r"(payload), "+r"(tag));
    std::memcpy(to, &payload, 8);
    std::memcpy(reinterpret_cast<char*>(to) + 8, &tag, 8);
}

// The values side by side, padded with undefined values up to slots.
[[gnu::always_inline]] inline void FillArguments(RValue* array, int argc, int slots, RValue** args)
{
    for (int i = 0; i < argc; ++i) CopyArgument(&array[i], args[i]);
    for (int i = argc; i < slots; ++i) RValue_SetUndefined(array[i]);
}

// More values than the inline array holds (rare): the array comes from the heap.
[[gnu::noinline]] void CallWithHeapArguments(const BuiltinFunctionEntry* e, CInstance* self, CInstance* other,
                                             RValue* result, int argc, int slots, RValue** args)
{
    RValue* array = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * size_t(slots)));
    FillArguments(array, argc, slots, args);
    Builtin_Guarded([&] { e->handler(*result, self, other, argc, array); }, [&] { return e->name; });
    MEM_FREE(array);
}

// The two rare paths, out of line so that the common call keeps only the
// result in a saved register: a result that holds something is released
// first (then the call is made as usual); an index outside the table is
// reported.
[[gnu::noinline, gnu::cold]] RValue* ReleaseResultThenCall(CInstance* self, CInstance* other, RValue* result, int argc,
                                                           int index, RValue** args)
{
    RValue_Release(*result);
    return Builtin_Call(self, other, result, argc, index, args);
}

[[gnu::noinline, gnu::cold]] RValue* ReportMissing(RValue* result, int index)
{
    Runtime_Error("call to non-existent builtin function (index %d)", index);
    return result;
}

} // namespace

void Builtin_ReportException(const char* name, const std::exception& failure)
{
    const bool memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
    Runtime_Error("%s: %s (%s)", name && *name ? name : "<builtin>",
                  memory ? "out of memory" : "asked for a size larger than can be held", failure.what());
}

RValue* Builtin_Call(CInstance* self, CInstance* other, RValue* result, int argc, int index, RValue** args)
{
    if (RValue_NeedsRelease(*result)) [[unlikely]]
        return ReleaseResultThenCall(self, other, result, argc, index, args);
    RValue_SetUndefined(*result);
    if (uint32_t(index) >= uint32_t(g_BuiltinFunctionCount) || !g_BuiltinFunctions[index].handler) [[unlikely]]
        return ReportMissing(result, index);
    const BuiltinFunctionEntry* e = &g_BuiltinFunctions[index];
    g_CurrentBuiltin = e;
    if (argc < 0) argc = 0;
    // The handler gets the values side by side; they stay the caller's (no
    // references are taken), so the copies are plain bytes. A call with fewer
    // values than the builtin was registered with is padded with undefined
    // values, so a handler may read every argument it declares.
    const int slots = e->argumentCount > argc ? e->argumentCount : argc;
    if (slots > kInlineArgs) [[unlikely]] {
        CallWithHeapArguments(e, self, other, result, argc, slots, args);
        return result;
    }
    alignas(16) RValue array[kInlineArgs];
    FillArguments(array, argc, slots, args);
    Builtin_Guarded([&] { e->handler(*result, self, other, argc, array); }, [&] { return e->name; });
    return result;
}
