// The mouse and keyboard builtin variables over the input state.
#include <gtest/gtest.h>

#include <string>

#include "RunnerReset.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "runtime/IO.h"
#include "runtime/Variable_Global.h"

namespace {

// Drives the builtin input variables through the table the runtime uses: a name is looked up to an
// entry, and its getter or setter is called with no instance and no array index. Input goes in
// through the IO_On* calls, and IO_Update takes it over before the tests read it back. Each test
// starts and ends with a reset, so no input state passes between them.
struct InputVariablesFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Variable_BuiltIn_Init();
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        TestSupport_ResetRunState();
    }
    static const BuiltinVariableEntry& Entry(const char* name)
    {
        int id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return g_BuiltinVariables[id];
    }
    static RValue Get(const char* name)
    {
        RValue out = RValue_MakeUndefined();
        EXPECT_TRUE(Entry(name).getter(nullptr, kArrayNoIndex, &out)) << name;
        return out;
    }
    static std::string GetText(const char* name)
    {
        RValue v = Get(name);
        std::string s = RValue_GetString(v) ? RValue_GetString(v) : "<none>";
        RValue_Release(v);
        return s;
    }
    static void Set(const char* name, const RValue& v)
    {
        // Read-only variables have a null setter, so this stops before the call below would go
        // through it.
        ASSERT_NE(Entry(name).setter, nullptr) << name;
        Entry(name).setter(nullptr, kArrayNoIndex, &v);
    }
    static void SetText(const char* name, const char* text)
    {
        RValue v{};
        RValue_SetString(v, text);
        Set(name, v);
        // The string still belongs to this helper after the setter returns.
        RValue_Release(v);
    }
};

}  // namespace

using InputVariables = InputVariablesFixture;

TEST_F(InputVariables, NumbersReadTheStepAndSettersTakeOnlyTheirRange)
{
    IO_OnMouseMove(30, 40);
    IO_OnMouseDown(2, 30, 40);
    IO_OnKeyDown('K', false);
    IO_Update();
    struct Case { const char* name; double expect; };
    const Case kRead[] = {
        {"mouse_x", 30}, {"mouse_y", 40}, {"mouse_button", 2}, {"mouse_lastbutton", 2},
        {"keyboard_key", 'K'}, {"keyboard_lastkey", 'K'},
    };
    for (const Case& c : kRead) EXPECT_EQ(Get(c.name).val, c.expect) << c.name;
    EXPECT_EQ(Entry("mouse_x").setter, nullptr);

    struct SetCase { const char* name; double value; double expect; };
    // The rows run in order on shared state, so a refused value must leave the earlier one: 3.4
    // rounds to 3, then 4 is refused and 3 stays. Likewise 65.5 becomes 66, which survives both
    // 256 and -1. keyboard_lastkey has no such upper limit and keeps 300.
    const SetCase kSet[] = {
        {"mouse_button", 3.4, 3}, {"mouse_button", 4, 3}, {"mouse_lastbutton", 0, 2},
        {"keyboard_key", 65.5, 66}, {"keyboard_key", 256, 66}, {"keyboard_key", -1, 66},
        {"keyboard_lastkey", 300, 300},
    };
    for (const SetCase& c : kSet) {
        Set(c.name, RValue_MakeReal(c.value));
        EXPECT_EQ(Get(c.name).val, c.expect) << c.name << " = " << c.value;
    }
}

TEST_F(InputVariables, LastCharAndKeyboardString)
{
    EXPECT_EQ(GetText("keyboard_lastchar"), "");   // a 0 character: the empty string
    IO_OnChar(0xFC);   // ü
    IO_Update();
    EXPECT_EQ(GetText("keyboard_lastchar"), "ü");
    EXPECT_EQ(GetText("keyboard_string"), "ü");

    SetText("keyboard_lastchar", "A");
    EXPECT_EQ(GetText("keyboard_lastchar"), "A");
    SetText("keyboard_lastchar", "");            // changes nothing
    EXPECT_EQ(GetText("keyboard_lastchar"), "A");
    Set("keyboard_lastchar", RValue_MakeReal(66));   // not a string: ignored
    EXPECT_EQ(GetText("keyboard_lastchar"), "A");
    // In UTF-8 é is C3 A9; C3 as a signed byte is -61, which is FFC3 in 16 bits.
    SetText("keyboard_lastchar", "é");           // the first byte, sign-extended
    EXPECT_EQ(IO_GetLastChar(), 0xFFC3);

    SetText("keyboard_string", "Grüße");
    EXPECT_EQ(GetText("keyboard_string"), "Grüße");
    // A typed character is appended to the assigned text, not to what was typed before it.
    IO_OnChar('!');
    IO_Update();
    EXPECT_EQ(GetText("keyboard_string"), "Grüße!");
    Set("keyboard_string", RValue_MakeReal(1));   // any other value empties it
    EXPECT_EQ(GetText("keyboard_string"), "");
}
