// A bytecode unit of a package, run through the code-unit entry the game
// runtime uses: the assembled loop summing 1..1000 gives 500500.
#include <gtest/gtest.h>

#include "BytecodeAsm.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/VM.h"
#include "runtime/CodeChunks.h"
#include "runtime/LoadGameData.h"

namespace {

// Stands in for a loaded game so that one assembled loop can run through Code_Execute. The
// bytecode becomes the whole package, a single CodeEntry describes it, and the execute hook leads
// to Code_RunBytecode. The globals involved are saved first, replaced, and put back at the end. In
// between, a CCode made with index 0 is prepared against the verification tables and then
// executed. The loop adds 1 to 1000, so the result is 1000 * 1001 / 2 = 500500.
TEST(CodeExecute, AssembledSumLoopRunsThroughTheCodeUnit)
{
    VMAsmUnit unit;
    std::string err;
    ASSERT_TRUE(VM_Assemble(R"(
        push.i.e  0
        conv.i.v
        pop.v.v   local.100000
        push.i.e  1
        conv.i.v
        pop.v.v   local.100001
    top:
        push.l.v  local.100001
        push.i    1000
        set.i.v   le
        bf        end
        push.l.v  local.100000
        push.l.v  local.100001
        add.v.v
        pop.v.v   local.100000
        push.l.v  local.100001
        push.i.e  1
        add.i.v
        pop.v.v   local.100001
        b         top
    end:
        push.l.v  local.100000
        ret.v
    )", unit, err)) << err;

    const bool savedCompiled = g_RunCompiledCode;
    const GamePackage savedPackage = g_Package;
    const auto savedEntries = g_CodeEntries;
    const bool savedPresent = g_bCodePresent;
    const int savedCount = g_CodeCount;
    const int32_t savedLocals = g_LocalCount;
    auto savedHook = g_pfnCodeExecuteBytecode;
    g_RunCompiledCode = false;
    // The package borrows the bytes of unit, so unit must outlive the run.
    g_Package.data = unit.code.data();
    g_Package.size = uint32_t(unit.code.size());
    CodeEntry e;
    e.name = "tql_Script_sum";
    e.length = uint32_t(unit.code.size());
    e.locals = 2;
    // Offset 0 fits because the package holds nothing but this code; length and available are both
    // its full size.
    e.bytecode = 0;
    e.available = e.length;
    g_CodeEntries = {e};
    g_bCodePresent = true;
    g_CodeCount = 1;
    g_LocalCount = 2;
    g_pfnCodeExecuteBytecode = [](CCode* code, CInstance* self, CInstance* other, RValue* result, int flags) {
        Code_RunBytecode(code, reinterpret_cast<NXObjectBase*>(self), reinterpret_cast<NXObjectBase*>(other),
                         result, flags);
    };
    {
        CCode code(0, false);
        VMVerifyTables tables;
        // Must cover ids 100000 and 100001, the two locals the loop uses.
        tables.localCount = 2;
        ASSERT_TRUE(code.PrepareBytecode(tables, err)) << err;
        RValue result = RValue_MakeUndefined();
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result, 0));
        EXPECT_EQ(result.Kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(result.val, 500500.0);
        EXPECT_TRUE(g_VMLastError.empty()) << g_VMLastError;
        RValue_Release(result);
    }
    g_pfnCodeExecuteBytecode = savedHook;
    g_LocalCount = savedLocals;
    g_CodeCount = savedCount;
    g_bCodePresent = savedPresent;
    g_CodeEntries = savedEntries;
    g_Package = savedPackage;
    g_RunCompiledCode = savedCompiled;
}

}  // namespace
