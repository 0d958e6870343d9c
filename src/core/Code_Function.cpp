#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <cstring>

BuiltinFunctionEntry* g_BuiltinFunctions = nullptr;
int g_BuiltinFunctionCount = 0;
int g_BuiltinFunctionCapacity = 0;
const BuiltinFunctionEntry* g_CurrentBuiltin = nullptr;
bool g_RunCompiledCode = true;
int (*g_pfnScriptFind)(const char* name) = Code_Function_FindNone;
int (*g_pfnExtensionFind)(const char* name) = Code_Function_FindNone;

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
    return ++g_BuiltinFunctionCount;
}

static BuiltinFunctionEntry* FindEntry(const char* name)
{
    for (int i = 0; i < g_BuiltinFunctionCount; ++i)
        if (std::strcmp(g_BuiltinFunctions[i].name, name) == 0) return &g_BuiltinFunctions[i];
    return nullptr;
}

void Code_Function_Replace(const char* name, BuiltinHandler handler)
{
    if (!name) return;
    if (BuiltinFunctionEntry* e = FindEntry(name)) e->handler = handler;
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
}

RValue* Builtin_Call(CInstance* self, CInstance* other, RValue* result, int argc, int index, RValue** args)
{
    RValue_Release(*result);
    if (index < 0 || index >= g_BuiltinFunctionCount || !g_BuiltinFunctions[index].handler) {
        Runtime_Error("call to non-existent builtin function (index %d)", index);
        return result;
    }
    const BuiltinFunctionEntry* e = &g_BuiltinFunctions[index];
    g_CurrentBuiltin = e;
    if (argc < 0) argc = 0;
    // The handler gets the values side by side; they stay the caller's (no
    // references are taken), so the copies are plain bytes. A call with fewer
    // values than the builtin was registered with is padded with undefined
    // values, so a handler may read every argument it declares.
    const int slots = e->argumentCount > argc ? e->argumentCount : argc;
    constexpr int kInline = 16;
    alignas(16) RValue inlineArgs[kInline];
    RValue* array = inlineArgs;
    if (slots > kInline) array = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * size_t(slots)));
    for (int i = 0; i < argc; ++i) std::memcpy(static_cast<void*>(&array[i]), args[i], sizeof(RValue));
    for (int i = argc; i < slots; ++i) array[i] = RValue_MakeUndefined();
    e->handler(*result, self, other, argc, array);
    if (array != inlineArgs) MEM_FREE(array);
    return result;
}
