// Relative score and lives at the ends of the 32-bit range are held there,
// never wrapped; a sleep of a text sleeps not at all.
#include "ActionsFixture.h"

#include "library/Function_Action.h"
#include "runtime/Run.h"

#include <climits>

namespace {

using acttest::Val;

class ActionLimits : public acttest::ActionsTest {};

TEST_F(ActionLimits, RelativeCountsAreHeldAtTheRange)
{
    struct Case { const char* builtin; int32_t* counter; int32_t start; double add; int32_t expect; };
    const Case kCases[] = {
        {"action_set_score", &g_Score, INT32_MAX - 1, 2147483647.0, INT32_MAX},
        {"action_set_score", &g_Score, INT32_MIN + 1, -2147483648.0, INT32_MIN},
        {"action_set_score", &g_Score, 40, 2.0, 42},
        {"action_set_life", &g_Lives, INT32_MAX, 1.0, INT32_MAX},
        {"action_set_life", &g_Lives, -5, -2147483648.0, INT32_MIN},
        {"action_set_life", &g_Lives, 3, -1.0, 2},
    };
    for (const Case& c : kCases) {
        *c.counter = c.start;
        Action_SetRelative(1);
        Call(c.builtin, nullptr, {Val(c.add)});
        Action_SetRelative(0);
        EXPECT_EQ(*c.counter, c.expect) << c.builtin << " " << c.start << " + " << c.add;
    }
}

TEST_F(ActionLimits, ASleepOfATextSleepsNotAtAll)
{
    Call("action_sleep", nullptr, {Val("not a number"), Val(0.0)});
    Call("action_sleep", nullptr, {Val(-1e18), Val(0.0)});
}

} // namespace
