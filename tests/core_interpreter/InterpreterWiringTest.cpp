// The interpreter's hooks into the runner: the message pump, the package's
// strings, "-trace", and the error location of running bytecode.
#include "Bytecode2Support.h"

#include "runtime/CommandLine.h"
#include "runtime/Event.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"

using namespace bc2;

namespace {

TEST_F(Bytecode2Test, VMInitConnectsThePumpTheStringsAndTrace)
{
    const bool savedTrace = g_Settings.trace;
    // True comes first, so the second pass proves that initialising also turns g_VMTrace back off,
    // not merely on.
    for (bool trace : {true, false}) {
        g_Settings.trace = trace;
        Runner_Connect();
        Runner_InitInterpreter();
        EXPECT_EQ(g_VMHost.processMessages, &ProcessMessages);
        // Checked before the call below, because a null string alone would not tell which function
        // had answered.
        ASSERT_NE(g_VMHost.packageString, &VM_NoPackageString);
        size_t len = 7;
        EXPECT_EQ(g_VMHost.packageString(0, &len), nullptr) << "no package loaded";
        EXPECT_EQ(g_VMTrace, trace);
    }
    g_Settings.trace = savedTrace;
    g_VMTrace = false;
}

TEST_F(Bytecode2Test, ErrorsInsideBytecodeNameTheRunningUnit)
{
    auto* saved = g_pfnErrorLocation;
    Event_InstallErrorLocation();
    // Static, so the hook's lambda can write to it without capturing anything.
    static ErrorLocation seen;
    m_hookFn = [](RValue&, int, RValue*) {
        seen = ErrorLocation{};
        g_pfnErrorLocation(&seen);
    };
    ScopedValue r;
    ASSERT_TRUE(Run(Call(m_hook, 0) + "ret.v", r.v));
    EXPECT_TRUE(seen.inBytecode);
    EXPECT_STREQ(seen.codeName, "main");
    // Cleared again because the hook left inBytecode true; a location function that wrote nothing
    // would otherwise leave that old value for the check.
    seen = ErrorLocation{};
    g_pfnErrorLocation(&seen);
    EXPECT_FALSE(seen.inBytecode) << "outside the interpreter";
    g_pfnErrorLocation = saved;
}

}  // namespace
