// An extension function of two reals called from a bytecode loop, against
// Lua 5.4 calling the same C function (bench_add of bench_extlib) from a Lua
// loop through a C module of its own (bench/ext/bench_lua_ext.c), in this
// process and in the same run, alternated:
//   r = 0; for i = 1, N do r = add(1.5, i) end
// The extension package is written by the package writer, read by the EXTN
// loader and bound by Extension_Prepare through the external-call layer, as a
// game's would be; the loop calls it as id 500000. Reported (best of the
// runs, processor time of this thread): nanoseconds per turn of each loop,
// the same for both loops without the call (what the loop itself costs), and
// the ratio of the interpreter's time per call to Lua's (goal: at most 1).
// Skipped, with the reason, when Lua's C API (liblua5.4-dev) was not found.
#include <benchmark/benchmark.h>

#include "BytecodeAsm.h"
#include "LuaClock.h"
#include "PackageWriter.h"
#include "core/NXObjectBase.h"
#include "core/Package.h"
#include "core/VM.h"
#include "files/LoadSave.h"
#include "net/Extension_Main.h"

#include <string>
#include <vector>

#ifdef BENCH_HAVE_LUA54
#include <lua.hpp>
extern "C" int luaopen_bench_ext(lua_State* L);
#endif

namespace {

constexpr int kTurns = 10000000;

// 13 instructions a turn, the call among them.
std::string VmLoop(bool withCall)
{
    const std::string call = withCall ? "    push.l.v  local.100001\n"
                                        "    push.d    1.5\n"
                                        "    conv.d.v\n"
                                        "    call.i    500000 2\n"
                                        "    pop.v.v   local.100000\n"
                                      : "    push.l.v  local.100001\n"
                                        "    pop.v.v   local.100000\n";
    return "    push.i.e  0\n    conv.i.v\n    pop.v.v   local.100000\n"
           "    push.i.e  1\n    conv.i.v\n    pop.v.v   local.100001\n"
           "top:\n"
           "    push.l.v  local.100001\n    push.i    " + std::to_string(kTurns) + "\n    set.i.v   le\n    bf end\n" +
           call +
           "    push.l.v  local.100001\n    push.i.e  1\n    add.i.v\n    pop.v.v   local.100001\n    b top\n"
           "end:\n    push.l.v  local.100000\n    ret.v\n";
}

std::string LuaLoop(bool withCall)
{
    return std::string("local add = bench_ext.add; local r = 0; for i = 1, ") + std::to_string(kTurns) +
           (withCall ? " do r = add(1.5, i) end; return r" : " do r = i end; return r");
}

LoadSaveRoots s_Roots;
const LoadSaveRoots& BenchRoots() { return s_Roots; }

// The package of one extension whose library file is bench_extlib, loaded
// and prepared: false, with the reason, when anything refused it.
bool LoadExtension(std::string& why)
{
    const std::string library = BENCH_EXTLIB;
    s_Roots.game = library.substr(0, library.rfind('/') + 1);
    g_pfnLoadSaveRoots = BenchRoots;
    pkgw::ExtensionFunctionRecord add;
    add.name = "bench_ext_add";
    add.externalName = "bench_add";
    add.id = 0;
    add.argTypes = {2, 2};
    add.returnType = 2;
    pkgw::ExtensionFileRecord file;
    file.name = library.substr(library.rfind('/') + 1);
    file.kind = 1;
    file.functions = {add};
    pkgw::ExtensionPackageRecord package;
    package.name = "BenchPackage";
    package.files = {file};
    pkgw::PackageWriter w;
    pkgw::WriteEXTN(w, {package});
    w.AddStrings();
    static std::vector<uint8_t> bytes;
    bytes = w.Build();
    std::vector<PackageChunk> chunks;
    if (!Package_Walk(bytes.data(), bytes.size(), chunks, why)) return false;
    for (const PackageChunk& c : chunks)
        if (c.tag == Package_Tag("EXTN") && !Extension_Load(c, bytes.data(), uint32_t(bytes.size()))) {
            why = "the EXTN chunk was refused";
            return false;
        }
    if (!Extension_Prepare() || g_ExtensionExternalIndex.empty() || g_ExtensionExternalIndex[0] < 0) {
        why = "bench_add could not be bound";
        return false;
    }
    g_VMHost.callExtension = Extension_CallFunction;
    return true;
}

struct VmProgram {
    VMAsmUnit unit;
    VMCode code;
};

bool Assemble(VmProgram& p, bool withCall, std::string& why)
{
    if (!VM_Assemble(VmLoop(withCall), p.unit, why)) return false;
    p.code.name = withCall ? "ext_loop" : "empty_loop";
    p.code.bytes = p.unit.code.data();
    p.code.size = uint32_t(p.unit.code.size());
    VMVerifyTables tables;
    tables.localCount = 2;
    tables.extensionFuncCount = Extension_FunctionCount();
    return VM_PrepareCode(p.code, tables, why);
}

double VmSeconds(VmProgram& p, double* value)
{
    RValue result = RValue_MakeUndefined();
    const double t0 = ThreadCpuSeconds();
    VM_Exec(&p.code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    const double seconds = ThreadCpuSeconds() - t0;
    *value = result.val;
    RValue_Release(result);
    return seconds;
}

#ifdef BENCH_HAVE_LUA54
double LuaSeconds(lua_State* L, const std::string& chunk, double* value)
{
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) return -1;
    const double t0 = ThreadCpuSeconds();
    const int rc = lua_pcall(L, 0, 1, 0);
    const double seconds = ThreadCpuSeconds() - t0;
    if (rc != LUA_OK) return -1;
    *value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return seconds;
}
#endif

void BM_ExtensionCallAgainstLua(benchmark::State& state)
{
#ifndef BENCH_HAVE_LUA54
    state.SkipWithError("Lua's C API (liblua5.4-dev) was not found when this was built (scripts/setup.sh installs it)");
    return;
#else
    std::string why;
    VmProgram withCall, empty;
    if (!LoadExtension(why) || !Assemble(withCall, true, why) || !Assemble(empty, false, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    g_LocalCount = 2;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_requiref(L, "bench_ext", luaopen_bench_ext, 1);
    lua_pop(L, 1);
    double vm = -1, vmEmpty = -1, lua = -1, luaEmpty = -1;
    double vmValue = 0, luaValue = 0, ignored = 0;
    for (auto _ : state) {
        const double seconds = VmSeconds(withCall, &vmValue);
        KeepBest(vm, seconds);
        state.SetIterationTime(seconds);
        KeepBest(lua, LuaSeconds(L, LuaLoop(true), &luaValue));
        KeepBest(vmEmpty, VmSeconds(empty, &ignored));
        KeepBest(luaEmpty, LuaSeconds(L, LuaLoop(false), &ignored));
    }
    lua_close(L);
    g_VMHost.callExtension = VM_NoExtension;
    Extension_FreeAll();
    const double ns = 1e9 / kTurns;
    state.counters["vm_ns_per_turn"] = vm * ns;
    state.counters["lua_ns_per_turn"] = lua * ns;
    state.counters["vm_loop_only_ns"] = vmEmpty * ns;
    state.counters["lua_loop_only_ns"] = luaEmpty * ns;
    state.counters["ratio_vm_to_lua"] = lua > 0 ? vm / lua : -1;
    if (vmValue != 1.5 + kTurns || luaValue != 1.5 + kTurns)
        state.SkipWithError("the loops did not end with add(1.5, N)");
#endif
}
BENCHMARK(BM_ExtensionCallAgainstLua)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
