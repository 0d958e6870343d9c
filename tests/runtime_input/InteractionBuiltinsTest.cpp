// The keyboard and mouse builtins over the input state, called by name as the
// interpreter calls them.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "runtime/Function_Interaction.h"
#include "runtime/IO.h"
#include "runtime/InitFunctions.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"

namespace {

struct BuiltinsFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        IO_Init();
        IO_Update();   // the first take-over starts the pending side from this state
    }
    void TearDown() override { TestSupport_ResetRunState(); }

    static double Call(const char* name, std::initializer_list<double> args = {})
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* n;
        BuiltinHandler handler = nullptr;
        int argc = 0, flag = 0;
        Code_Function_GetInfo(id, &n, &handler, &argc, &flag);
        std::vector<RValue> a(size_t(std::max<int>(argc, int(args.size()))) + 1, RValue_MakeUndefined());
        size_t i = 0;
        for (double d : args) a[i++] = RValue_MakeReal(d);
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, int(args.size()), a.data());
        return result.Kind() == VALUE_REAL ? result.val : -12345.0;
    }
};

}  // namespace

using InteractionBuiltins = BuiltinsFixture;

TEST_F(InteractionBuiltins, KeyboardChecks)
{
    struct Case { const char* name; double key; double expect; };
    // Nothing held.
    const Case kIdle[] = {
        {"keyboard_check", 0, 1}, {"keyboard_check", 1, 0}, {"keyboard_check", 16, 0},
        {"keyboard_check_pressed", 0, 1}, {"keyboard_check_released", 1, 0},
    };
    IO_Update();
    for (const Case& c : kIdle) EXPECT_EQ(Call(c.name, {c.key}), c.expect) << c.name << " " << c.key;

    IO_OnKeyDown(16, false);
    IO_OnKeyDown(160, false);
    IO_OnKeyDown(8, false);
    IO_OnKeyUp(8);
    IO_Update();
    const Case kShift[] = {
        {"keyboard_check", 0, 0}, {"keyboard_check", 1, 1}, {"keyboard_check", 16, 1},
        {"keyboard_check", 160, 1}, {"keyboard_check", 161, 0}, {"keyboard_check", 256, 0},
        {"keyboard_check", -5, 0}, {"keyboard_check_pressed", 8, 1}, {"keyboard_check_released", 8, 1},
        {"keyboard_check_pressed", 1, 1}, {"keyboard_check_released", 16, 0},
    };
    for (const Case& c : kShift) EXPECT_EQ(Call(c.name, {c.key}), c.expect) << c.name << " " << c.key;
    IO_Update();
    EXPECT_EQ(Call("keyboard_check_pressed", {8}), 0);   // one step only
    EXPECT_EQ(Call("keyboard_check_pressed", {0}), 1);

    Call("keyboard_clear", {16});
    EXPECT_EQ(Call("keyboard_check", {16}), 0);
    EXPECT_EQ(Call("keyboard_check", {160}), 1);
    Call("io_clear");
    EXPECT_EQ(Call("keyboard_check", {1}), 0);
}

TEST_F(InteractionBuiltins, KeyMap)
{
    Call("keyboard_set_map", {'A', 'B'});
    EXPECT_EQ(Call("keyboard_get_map", {'A'}), 'B');
    IO_OnKeyDown('A', false);
    IO_Update();
    EXPECT_EQ(Call("keyboard_check", {'B'}), 1);
    Call("keyboard_unset_map");
    EXPECT_EQ(Call("keyboard_get_map", {'A'}), 'A');
}

TEST_F(InteractionBuiltins, MouseChecks)
{
    IO_Update();
    EXPECT_EQ(Call("mouse_check_button", {0}), 1);
    EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
    IO_OnMouseDown(3, 0, 0);
    IO_OnWheelUp();
    IO_Update();
    struct Case { const char* name; double b; double expect; };
    const Case kCases[] = {
        {"mouse_check_button", 0, 0}, {"mouse_check_button", -1, 1}, {"mouse_check_button", 3, 1},
        {"mouse_check_button", 1, 0}, {"mouse_check_button", 4, 0}, {"mouse_check_button", -2, 0},
        {"mouse_check_button_pressed", 3, 1}, {"mouse_check_button_pressed", 3.7, 1},   // truncated
        {"mouse_check_button_released", 2.6, 0}, {"mouse_check_button_released", 0, 1},
    };
    for (const Case& c : kCases) EXPECT_EQ(Call(c.name, {c.b}), c.expect) << c.name << " " << c.b;
    EXPECT_EQ(Call("mouse_wheel_up"), 1);
    EXPECT_EQ(Call("mouse_wheel_down"), 0);

    // The tap: down and up within one step shows pressed and released.
    IO_OnMouseDown(1, 0, 0);
    IO_OnMouseUp(1, 0, 0);
    IO_Update();
    EXPECT_EQ(Call("mouse_check_button_pressed", {1}), 1);
    EXPECT_EQ(Call("mouse_check_button_released", {1}), 1);
    EXPECT_EQ(Call("mouse_check_button", {1}), 0);
    EXPECT_EQ(Call("mouse_check_button_released", {0.6}), 1);   // rounded to 1

    Call("mouse_clear", {-1});
    EXPECT_EQ(Call("mouse_check_button", {3}), 0);

    // The device cores: other devices change only through setters.
    EXPECT_FALSE(IO_MouseCheckButton(4, 1));
    EXPECT_TRUE(IO_MouseCheckButton(4, 0));
    EXPECT_FALSE(IO_MouseCheckButton(10, 0));   // no such device: not even "none held"
    EXPECT_FALSE(IO_MouseCheckButtonPressed(-1, -1));
}

TEST_F(InteractionBuiltins, WaitsEndWithoutWindowOrAfterAQuit)
{
    static int sleeps = 0;
    sleeps = 0;
    g_pfnInteractionSleep = [](int) { ++sleeps; };
    // No window: nothing can arrive; the waits answer 0 at once.
    g_Running = 1;
    EXPECT_EQ(Call("keyboard_wait"), 0);
    EXPECT_EQ(Call("mouse_wait"), 0);
    EXPECT_EQ(sleeps, 0);

    // A window that never sends input, then a quit posted while waiting.
    static int window = 0;
    g_InteractionHost.window = [] { return static_cast<void*>(&window); };
    g_pfnInteractionSleep = [](int) {
        if (++sleeps == 3) Runner_PostQuit();
    };
    EXPECT_EQ(Call("keyboard_wait"), 0);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(g_Running, 0);

    // A key that arrives while waiting is the answer.
    g_Running = 1;
    g_pfnInteractionSleep = [](int) { IO_OnKeyDown('K', false); };
    EXPECT_EQ(Call("keyboard_wait"), 'K');
    g_pfnInteractionSleep = [](int) { IO_OnMouseDown(2, 0, 0); };
    EXPECT_EQ(Call("mouse_wait"), 2);

    // Headless: the answer is 0 at once.
    g_bHeadless = true;
    g_pfnInteractionSleep = [](int) { FAIL() << "a headless wait sleeps"; };
    EXPECT_EQ(Call("keyboard_wait"), 0);
    EXPECT_EQ(Call("mouse_wait"), 0);
    g_Running = 0;
}

// set_program_priority changes the nice value only, never the scheduling
// class: a game cannot take the machine over even where it may.
TEST(InteractionPriority, NiceValueOnly)
{
    const int before = getpriority(PRIO_PROCESS, 0);
    const int policy = sched_getscheduler(0);
    RValue arg = RValue_MakeReal(-2);
    RValue result = RValue_MakeUndefined();
    F_SetProgramPriority(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), std::max(before, 10));
    arg = RValue_MakeReal(3);   // the highest level: a lower nice value when allowed
    F_SetProgramPriority(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(sched_getscheduler(0), policy);
    setpriority(PRIO_PROCESS, 0, before);   // back where it was, where allowed
}
