// The object runtime's support builtins called as any builtin is, through
// the table with values the caller keeps: "@@delete@@" leaves the value to
// its holder (who lets go of it once), and "@@script_ref@@" with an id far
// from any script makes nothing.
#include "HostileCalls.h"
#include "RunnerReset.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

#include <string>

namespace {

class SupportBuiltinsHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
    }
    void TearDown() override { TestSupport_ResetRunState(); }
};

TEST_F(SupportBuiltinsHostile, CallsWithValuesTheCallerKeeps)
{
    const std::string text(100, 'x');  // a counted string, not a short one
    const hostile::Case cases[] = {
        hostile::Quiet("@@delete@@", {text.c_str()}),
        hostile::Quiet("@@delete@@", {}),
        hostile::Quiet("@@script_ref@@", {-2147483648.0}),
        hostile::Quiet("@@script_ref@@", {2147483647.0}),
        hostile::Quiet("@@script_ref@@", {1e18}),
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
    // The value handed to "@@delete@@" is still whole for its holder.
    Value held(text.c_str());
    CallBuiltin("@@delete@@", {held});
    EXPECT_EQ(held.Text(), text);
}

} // namespace
