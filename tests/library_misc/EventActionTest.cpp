// event_action is the running action's index: the action number an error
// report would show, less 1. The location comes from the error location hook;
// an object's code with a "#line" directive names its action by the number
// that ends the directive.
#include "MiscFixture.h"

#include "core/Variable.h"
#include "runtime/Variable_Global.h"

namespace {

ErrorLocation s_Where;

class EventAction : public MiscBuiltinsTest {
protected:
    void SetUp() override
    {
        MiscBuiltinsTest::SetUp();
        Variable_BuiltIn_Init();
        m_saved = g_pfnErrorLocation;
        g_pfnErrorLocation = [](ErrorLocation* where) { *where = s_Where; };
    }
    void TearDown() override
    {
        g_pfnErrorLocation = m_saved;
        s_Where = ErrorLocation{};
        MiscBuiltinsTest::TearDown();
    }
    static double Read()
    {
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(nullptr, Variable_BuiltIn_Find("event_action"), kArrayNoIndex, &v));
        EXPECT_EQ(v.kind, VALUE_REAL);
        return v.val;
    }
    void (*m_saved)(ErrorLocation*) = nullptr;
};

TEST_F(EventAction, IsTheReportedActionNumberLessOne)
{
    struct Case {
        int actionIndex;
        bool inBytecode, hasDebugInfo;
        const char* directive;
        double expect;
    };
    static const Case kCases[] = {
        {0, false, false, nullptr, 0},
        {2, false, false, nullptr, 2},
        {0, true, true, "tql_Object_obj_Create_3", 2},
        {0, true, true, "tql_Object_obj_Step_0", -1},
        {1, true, true, "tql_Script_fib", 1},        // not an object's code
        {1, true, false, "tql_Object_obj_Create_3", 1},  // no line information
        {4, true, true, "tql_Object_obj", 4},         // no number at its end
    };
    for (const Case& c : kCases) {
        s_Where = ErrorLocation{};
        s_Where.actionIndex = c.actionIndex;
        s_Where.inBytecode = c.inBytecode;
        s_Where.hasDebugInfo = c.hasDebugInfo;
        s_Where.lineDirective = c.directive;
        EXPECT_EQ(Read(), c.expect) << (c.directive ? c.directive : "(none)") << " " << c.actionIndex;
        EXPECT_EQ(Error_ActionNumber(s_Where), c.expect + 1);
    }
}

} // namespace
