// The start-up connects objects, instances and events to the rest of the
// runner: the OBJT loader, the instance variables ahead of the global ones,
// the instance look-ups and the error location.
#include "core/Error.h"
#include "core/Variable.h"
#include "core/WithIterator.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Torvane.h"

#include <gtest/gtest.h>

TEST(ObjectsWiring, RunnerInitInstallsLoaderVariablesAndHooks)
{
    ASSERT_TRUE(Runner_Init());
    EXPECT_EQ(Package_GetChunkLoader(Package_Tag("OBJT")), &OBJT_Load);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    // The global variables follow, beginning with argument_relative.
    EXPECT_EQ(Variable_BuiltIn_Find("webgl_enabled") + 1, Variable_BuiltIn_Find("argument_relative"));
    EXPECT_NE(g_VariableTargets, Variable_NoTargets());
    EXPECT_NE(g_WithHost.forEachWithChild, &With_NoObjectInstances);
    EXPECT_NE(g_pfnErrorLocation, &Error_NoLocation);
    Runner_Shutdown();
    Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
    g_VariableTargets = Variable_NoTargets();
    g_WithHost = WithHost{};
    g_pfnErrorLocation = Error_NoLocation;
}
