// Runs verified fuzz bytecode in the interpreter: a few builtins, scripts that
// are the unit itself (so calls recurse), errors suppressed so that they stop
// the execution quietly, and a budget of branches enforced through the pump.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BytecodeVerify.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/VM.h"

namespace fuzzrun {

inline const VMCode* g_Self = nullptr;
inline int g_Pumps = 0;

inline void Identity(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) RValue_Copy(result, args[0]);
}
inline void MakeText(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(result, "text"); }
inline void MakeArray(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Release(result);
    RValue_NewArrayRow(result, 2);
}
inline void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

}  // namespace fuzzrun

inline void FuzzBytecodeRun(const uint8_t* code, size_t size, const VMVerifyTables& t, const VMVerifyInfo& info)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        Code_Function_Add("fuzz_identity", fuzzrun::Identity, -1, false);
        Code_Function_Add("fuzz_text", fuzzrun::MakeText, 0, false);
        Code_Function_Add("fuzz_array", fuzzrun::MakeArray, 0, false);
        Code_Function_Add("fuzz_nothing", fuzzrun::Nothing, 0, false);
    }
    VMCode unit;
    unit.name = "fuzz";
    unit.bytes = code;
    unit.size = uint32_t(size);
    unit.localCount = t.localCount;
    unit.verified = true;
    unit.info = info;
    fuzzrun::g_Self = &unit;
    fuzzrun::g_Pumps = 0;
    g_bHeadless = true;
    g_bNoStdout = true;
    g_VMSuppressErrors = true;
    g_LocalCount = t.localCount;
    g_VMHost = VMHost{};
    g_VMHost.getScript = [](int32_t index) -> const VMCode* { return index == 0 ? fuzzrun::g_Self : nullptr; };
    g_VMHost.packageString = [](uint32_t, size_t* n) -> const char* {
        *n = 1;
        return "s";
    };
    g_VMHost.processMessages = [] {
        if (++fuzzrun::g_Pumps > 30) VM_Error(g_VMCurrent, "budget");
    };
    RValue result = RValue_MakeUndefined();
    VM_Exec(&unit, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    RValue_Release(result);
    g_VMSuppressErrors = false;
    g_CodeError = false;
}
