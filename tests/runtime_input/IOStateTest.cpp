// The input state: what the window procedure's IO_On* entries record, and
// what a step sees after IO_Update takes it over.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "RunnerReset.h"
#include "runtime/IO.h"

namespace {

// Drives the input state the way a running game does: the IO_On* entries record events on a
// pending side, IO_Update moves them into the state of the step, and the query functions read that
// state. Setup ends with one take-over already done, so the first events a test feeds are the news
// of its next IO_Update. The state is global, so setup and teardown both reset it. Several setters
// and clears show at once and also have to reach the pending side, or the following IO_Update
// would undo them.
struct InputFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // Installed after the general reset, so nothing that reset does can undo it.
        g_pfnWindowKeyMap = IO_GetKeyMap;   // as the wiring installs it
        IO_ResetRunState();
        IO_Init();
        IO_Update();   // the first take-over starts the pending side from this state
    }
    void TearDown() override
    {
        IO_ResetRunState();
        TestSupport_ResetRunState();
    }
};

// n must not be negative: the cast to size_t would turn -1 into a huge length and the string
// constructor would throw.
std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

}  // namespace

using IOState = InputFixture;

// Each case feeds the window procedure's entries between steps, then checks
// the state of the step that follows.
TEST_F(IOState, EdgesSeenByTheNextStep)
{
    // A row spans two take-overs: between, IO_Update, feed, IO_Update, check. What between records
    // is therefore one step old when check runs, which is how a row tells a lasting state from an
    // edge that lives for one step.
    struct Case {
        const char* name;
        std::function<void()> between;   // before the checked step
        std::function<void()> feed;      // between the last two steps
        std::function<void()> check;
    };
    const Case kCases[] = {
        {"key down and up between steps: pressed and released, not held", [] {},
         [] { IO_OnKeyDown('A', false); IO_OnKeyUp('A'); },
         [] {
             EXPECT_TRUE(IO_KeyPressed('A'));
             EXPECT_TRUE(IO_KeyReleased('A'));
             EXPECT_FALSE(IO_KeyDown('A'));
         }},
        {"a tap: pressed and released, not held", [] {},
         [] { IO_OnMouseDown(1, 5, 6); IO_OnMouseUp(1, 5, 6); },
         [] {
             EXPECT_TRUE(IO_ButtonPressed(1, 0));
             EXPECT_TRUE(IO_ButtonReleased(1, 0));
             EXPECT_FALSE(IO_ButtonDown(1, 0));
             // The tap shows only through the pressed and released edges; the pointer itself ends
             // the step with nothing set.
             EXPECT_EQ(g_Pointers[0].state, 0);
         }},
        {"a held key is pressed in one step only", [] { IO_OnKeyDown('K', false); },
         [] { IO_OnKeyDown('K', true); IO_OnKeyDown('K', false); },
         [] {
             // The press was taken over one step earlier. While the key is held, another key-down
             // makes no new edge, whichever value its second argument has.
             EXPECT_FALSE(IO_KeyPressed('K'));
             EXPECT_TRUE(IO_KeyDown('K'));
         }},
        {"press A, B, release B: current key back to A", [] {},
         [] { IO_OnKeyDown('A', false); IO_OnKeyDown('B', false); IO_OnKeyUp('B'); },
         [] { EXPECT_EQ(IO_GetCurrentKey(), 'A'); EXPECT_EQ(IO_GetLastKey(), 'B'); }},
        {"then release A: current key 0", [] {},
         [] { IO_OnKeyDown('A', false); IO_OnKeyDown('B', false); IO_OnKeyUp('B'); IO_OnKeyUp('A'); },
         [] { EXPECT_EQ(IO_GetCurrentKey(), 0); }},
        {"press A, B, release A: current key stays B", [] {},
         [] { IO_OnKeyDown('A', false); IO_OnKeyDown('B', false); IO_OnKeyUp('A'); },
         [] { EXPECT_EQ(IO_GetCurrentKey(), 'B'); }},
        {"a held button is pressed in one step only", [] { IO_OnMouseDown(2, 1, 1); }, [] {},
         [] {
             // Nothing was fed since the last take-over, so IO_Update has to drop the edge by
             // itself and carry the held state over.
             EXPECT_FALSE(IO_ButtonPressed(2, 0));
             EXPECT_TRUE(IO_ButtonDown(2, 0));
             EXPECT_EQ(IO_GetCurrentButton(0), 2);
             EXPECT_EQ(IO_GetLastButton(0), 2);
         }},
        {"left button down: pointer 0 down at its place", [] {}, [] { IO_OnMouseMove(7, 8); IO_OnMouseDown(1, 7, 8); },
         [] {
             // The cast compares the bits as unsigned: with the top bit set, the same pattern in a
             // signed 32-bit integer is -2147483645.
             EXPECT_EQ(uint32_t(g_Pointers[0].state), 0x80000003u);
             EXPECT_EQ(g_Pointers[0].x, 7);
             EXPECT_EQ(g_Pointers[0].y, 8);
             EXPECT_EQ(g_InputState.mouseX, 7);
             EXPECT_EQ(g_MouseDeviceY[0], 8);
         }},
        {"the wheel lasts one step", [] { IO_OnWheelUp(); }, [] { IO_OnWheelDown(); },
         [] { EXPECT_FALSE(IO_WheelUp(0)); EXPECT_TRUE(IO_WheelDown(0)); }},
        {"keyboard_key set lasts until the next take-over", [] { IO_OnKeyDown('Q', false); },
         [] { IO_SetCurrentKey('W'); },
         [] { EXPECT_EQ(IO_GetCurrentKey(), 'Q'); }},
        {"keyboard_lastkey set makes keyboard_key 0 from the next step", [] { IO_OnKeyDown('Q', false); },
         [] { IO_SetLastKey(99); },
         [] { EXPECT_EQ(IO_GetCurrentKey(), 0); EXPECT_EQ(IO_GetLastKey(), 99); }},
        {"Tab and Enter add nothing; Backspace on an empty string nothing", [] {},
         [] { IO_OnChar(9); IO_OnChar(13); IO_OnChar(8); IO_OnChar('z'); },
         [] { EXPECT_STREQ(IO_GetKeyboardString(), "z"); EXPECT_EQ(IO_GetLastChar(), 'z'); }},
        {"Backspace removes the last character", [] { IO_OnChar('a'); IO_OnChar('b'); },
         [] { IO_OnChar(8); },
         [] { EXPECT_STREQ(IO_GetKeyboardString(), "a"); EXPECT_EQ(IO_GetLastChar(), 8); }},
        {"io clear forgets held keys and buttons", [] { IO_OnKeyDown('A', false); IO_OnMouseDown(1, 0, 0); },
         [] { IO_Clear(); },
         [] {
             // The clear ran before the last take-over, so it must have emptied the pending side
             // too; otherwise IO_Update would bring the held key and button back.
             EXPECT_FALSE(IO_KeyDown('A'));
             EXPECT_FALSE(IO_ButtonDown(1, 0));
             EXPECT_EQ(IO_GetCurrentButton(0), 0);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The fixture's setup runs once for the whole test, not once per row, so its input part is
        // repeated here to keep one row's keys and text out of the next.
        IO_ResetRunState();
        IO_Init();
        IO_Update();
        c.between();
        IO_Update();
        c.feed();
        IO_Update();
        c.check();
    }
}

TEST_F(IOState, KeyboardStringRestartsOnlyWhenACharacterIsStored)
{
    struct Case {
        int length;        // characters set first
        uint16_t typed;
        std::string expect;
    };
    std::string s1023 = Repeat('a', 1022) + "b";
    // The 'c' is the 1024th character, the last one kept when 2000 are set. It serves as a marker:
    // a restart that yields "cx" proves where the text was cut.
    std::string s2000 = Repeat('a', 1023) + "c" + Repeat('d', 976);
    const Case kCases[] = {
        {1022, 'x', Repeat('a', 1021) + "bx"},   // the 1023rd character is stored as is
        {1023, 'x', "bx"},                       // the 1024th restarts it
        {1023, 8, Repeat('a', 1022)},            // Backspace never restarts
        {1023, 9, s1023},                        // nor a control character
        {2000, 'x', "cx"},                       // 1024 kept; the next restarts from the 1024th
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        IO_Clear();
        // The other rows end in 'b' for the same purpose. Length 1023 gives 1022 times 'a' and
        // then 'b'; typing 'x' would make 1024, so the text restarts as the last character plus
        // the new one, "bx".
        if (c.length == 2000) IO_SetKeyboardString(s2000.c_str());
        else IO_SetKeyboardString((Repeat('a', c.length - 1) + "b").c_str());
        IO_OnChar(c.typed);
        IO_Update();
        EXPECT_EQ(IO_GetKeyboardString(), c.expect);
        // The expected texts are plain ASCII, so their size in bytes is also their number of
        // characters.
        EXPECT_EQ(g_KeyboardStringLength, int(c.expect.size()));
    }
}

TEST_F(IOState, TypedTextEncodesAsPythonDoes)
{
    std::ifstream in(RUNNER_TEST_DATA "/input/keyboard_strings.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // A line holds 16-bit units in hex separated by spaces, a bar, one character that is
        // skipped, and the expected bytes as hex pairs. For example, "0061 00E9 | 61C3A9" feeds
        // two units and expects three bytes.
        size_t bar = line.find('|');
        ASSERT_NE(bar, std::string::npos);
        std::istringstream units(line.substr(0, bar));
        std::string hex = line.substr(bar + 2), unit, expect;
        // The bound i + 1 drops an unpaired last character, such as a carriage return left by
        // getline.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) expect += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        IO_Clear();
        while (units >> unit) IO_OnChar(uint16_t(std::stoi(unit, nullptr, 16)));
        IO_Update();
        EXPECT_EQ(IO_GetKeyboardString(), expect) << line;
        // Set back as text, it reads the same.
        IO_SetKeyboardString(expect.c_str());
        // No IO_Update comes between: a text that is set can be read back at once, unlike typed
        // characters.
        EXPECT_EQ(IO_GetKeyboardString(), expect) << line;
        ++count;
    }
    // Without this count, an empty data file would pass with nothing compared.
    EXPECT_GE(count, 6);
    // A lone surrogate cannot be encoded: it reads as U+FFFD.
    IO_Clear();
    // A high surrogate needs a low one right after it to form a character; 'a' is not one, so the
    // unit stays alone and 'a' is kept as its own character.
    IO_OnChar(0xD83D);
    IO_OnChar('a');
    IO_Update();
    // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
    // \xBD escape.
    EXPECT_STREQ(IO_GetKeyboardString(), "\xEF\xBF\xBD" "a");
}

TEST_F(IOState, OutOfRangeKeysButtonsAndDevicesAreIgnored)
{
    IO_OnKeyDown(300, false);   // the map passes it through; above 255 dropped
    IO_OnKeyDown(-1, false);
    IO_OnMouseDown(4, 0, 0);
    IO_OnMouseDown(0, 0, 0);
    IO_Update();
    struct Case { const char* name; bool value; };
    // The calls run while the array is built, so the values show the state right after the
    // take-over, before the setters below are tried.
    const Case kCases[] = {
        {"IO_KeyDown(256)", IO_KeyDown(256)},
        {"IO_KeyDown(-1)", IO_KeyDown(-1)},
        {"IO_KeyPressed(300)", IO_KeyPressed(300)},
        {"IO_KeyReleased(-5)", IO_KeyReleased(-5)},
        {"IO_ButtonDown(4, 0)", IO_ButtonDown(4, 0)},
        {"IO_ButtonDown(0, 0)", IO_ButtonDown(0, 0)},
        {"IO_ButtonDown(1, 10)", IO_ButtonDown(1, 10)},
        {"IO_ButtonPressed(1, -1)", IO_ButtonPressed(1, -1)},
        {"IO_ButtonReleased(3, 10)", IO_ButtonReleased(3, 10)},
        {"IO_WheelUp(10)", IO_WheelUp(10)},
        {"IO_WheelDown(-1)", IO_WheelDown(-1)},
        {"current button of device 10", IO_GetCurrentButton(10) != 0},
        {"last button of device -1", IO_GetLastButton(-1) != 0},
        {"no key held anywhere", [] {
             // Scanning the whole range catches a code that was wrapped instead of dropped: 300
             // cut to a byte would appear as key 44, and -1 as key 255.
             for (int k = 0; k < 256; ++k) if (IO_KeyDown(k)) return true;
             return false;
         }()},
    };
    for (const Case& c : kCases) EXPECT_FALSE(c.value) << c.name;

    // Setters leave everything alone out of range.
    IO_SetCurrentButton(4, 0);
    // Devices run from 0 to 9, so 10 is the first one refused; buttons run from 1 to 3, which
    // makes 0 and 4 the nearest bad values.
    IO_SetCurrentButton(1, 10);
    IO_SetLastButton(0, 3);
    IO_SetCurrentKey(256);
    IO_SetCurrentKey(-1);
    IO_ClearKey(999);
    IO_ClearButton(1, 99);
    IO_SetKeyMap(256, 1);
    EXPECT_EQ(IO_GetCurrentButton(0), 0);
    EXPECT_EQ(IO_GetLastButton(3), 0);
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    // A code outside the table maps to itself, so 256 coming back also shows that the attempt to
    // map it to 1 was refused.
    EXPECT_EQ(IO_GetKeyMap(256), 256);
    EXPECT_EQ(IO_GetKeyMap(-3), -3);
    // In range, the other devices change only through the setters.
    IO_SetCurrentButton(3, 9);
    IO_SetLastButton(2, 9);
    EXPECT_EQ(IO_GetCurrentButton(9), 3);
    EXPECT_EQ(IO_GetLastButton(9), 2);
}

TEST_F(IOState, KeyMapAndSetters)
{
    IO_SetKeyMap('A', 'Z');
    // The map is applied as the event is recorded, so from here on the key exists only as 'Z', and
    // that is the code to clear.
    IO_OnKeyDown('A', false);
    IO_Update();
    EXPECT_TRUE(IO_KeyDown('Z'));
    EXPECT_FALSE(IO_KeyDown('A'));
    IO_ClearKey('Z');
    EXPECT_FALSE(IO_KeyDown('Z'));
    IO_Update();   // also gone from the pending side
    EXPECT_FALSE(IO_KeyDown('Z'));
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap('A'), 'A');

    IO_SetLastChar(0xE9);   // a byte, sign-extended
    // 0xE9 as a signed byte is -23, and -23 in 16 bits is 0xFFE9. With nothing typed, the next
    // take-over must leave it as it is.
    EXPECT_EQ(IO_GetLastChar(), 0xFFE9);
    IO_Update();
    EXPECT_EQ(IO_GetLastChar(), 0xFFE9);

    IO_OnMouseDown(1, 0, 0);
    IO_Update();
    IO_ClearButton(1, 0);
    EXPECT_FALSE(IO_ButtonDown(1, 0));
    IO_Update();
    EXPECT_FALSE(IO_ButtonDown(1, 0));

    // A null pointer counts as the empty text, and typing afterwards starts from there.
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    IO_OnChar('q');
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "q");
    IO_ClearKeyboard();
    EXPECT_EQ(IO_GetLastKey(), 0);
    // The 'q' typed above was the last character until now, so this 0 comes from the clear and
    // needs no take-over to show.
    EXPECT_EQ(IO_GetLastChar(), 0);
}
