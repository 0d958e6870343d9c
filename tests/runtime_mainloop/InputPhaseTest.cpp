// The keyboard and mouse phases over a stand-in input state.
#include "StepFixture.h"

#include <set>

namespace steptest {
namespace {

// Keys are held by key code and buttons by number. Held, pressed and released are independent
// sets, so a test can describe a key that went down and up within one step without ever being
// held.
struct Input {
    std::set<int> held, pressed, released;
    std::set<int> buttonsHeld, buttonsPressed, buttonsReleased;
    bool wheelUp = false, wheelDown = false;
    float x = 0, y = 0;
};
Input g_In;

// The hooks read g_In each time they are called, so a test can change or replace it between two
// phases without installing them again.
void UseInput()
{
    g_In = Input{};
    g_StepInput.keyHeld = [](int k) { return g_In.held.count(k) > 0; };
    g_StepInput.keyPressed = [](int k) { return g_In.pressed.count(k) > 0; };
    g_StepInput.keyReleased = [](int k) { return g_In.released.count(k) > 0; };
    g_StepInput.buttonHeld = [](int b) { return g_In.buttonsHeld.count(b) > 0; };
    g_StepInput.buttonPressed = [](int b) { return g_In.buttonsPressed.count(b) > 0; };
    g_StepInput.buttonReleased = [](int b) { return g_In.buttonsReleased.count(b) > 0; };
    g_StepInput.wheelUp = [] { return g_In.wheelUp; };
    g_StepInput.wheelDown = [] { return g_In.wheelDown; };
    g_StepInput.windowVisible = [] { return true; };
    g_StepInput.mouseInRoom = [](float* x, float* y) {
        *x = g_In.x;
        *y = g_In.y;
        return true;
    };
    // Instances are 20 x 20 squares from their position.
    g_StepInput.pointInInstance = [](CInstance* inst, float x, float y) {
        // The right and bottom edges are outside: for an instance at 0, x = 19.5 is a hit and x =
        // 20 is not.
        return x >= inst->x && x < inst->x + 20 && y >= inst->y && y < inst->y + 20;
    };
}

// Key 65 is in no held set, yet its keyboard event runs along with press and release. Number 1
// stands for any key and follows the specific keys; number 0 stands for no key and runs only when
// nothing happened, as the second pass shows.
TEST_F(StepTest, KeyPressedAndReleasedInOneStep)
{
    Load({Obj("a", {{kEventKeyboard, 65}, {kEventKeyPress, 65}, {kEventKeyRelease, 65}, {kEventKeyboard, 0},
                    {kEventKeyboard, 1}, {kEventKeyPress, 0}, {kEventKeyPress, 1}, {kEventKeyRelease, 0},
                    {kEventKeyRelease, 1}})});
    UseInput();
    Make(0);
    g_In.pressed = {65};
    g_In.released = {65};
    HandleKeyboard();
    EXPECT_EQ(g_Log, Logged({"key65:100001", "press65:100001", "release65:100001", "key1:100001",
                             "press1:100001", "release1:100001"}));
    g_Log.clear();
    g_In = Input{};
    HandleKeyboard();
    EXPECT_EQ(g_Log, Logged({"key0:100001", "press0:100001", "release0:100001"}));
}

// Held alone is neither a press nor a release, so those two handlers stay silent.
TEST_F(StepTest, HeldKeyRunsOnlyTheKeyboardEvent)
{
    Load({Obj("a", {{kEventKeyboard, 37}, {kEventKeyPress, 37}, {kEventKeyRelease, 37}})});
    UseInput();
    Make(0);
    g_In.held = {37};
    HandleKeyboard();
    EXPECT_EQ(g_Log, Logged({"key37:100001"}));
}

TEST_F(StepTest, LeftPressOverAnInstance)
{
    // Left Pressed at the point, then mouse event 12 for every listed
    // instance, then Glob Left Pressed.
    Load({Obj("a", {{kEventMouse, 0}, {kEventMouse, 4}, {kEventMouse, 12}, {kEventMouse, 50}, {kEventMouse, 53},
                    {kEventMouse, 3}})});
    UseInput();
    Make(0, 0, 0);       // under the pointer
    Make(0, 100, 100);   // elsewhere
    g_In.x = 5;
    g_In.y = 5;
    // Only the pressed set is filled, yet the events for a held left button (0 at the point, 50
    // for every instance) run too, ahead of the pressed ones.
    g_In.buttonsPressed = {1};
    HandleMouse();
    EXPECT_EQ(g_Log, Logged({"mouse0:100001", "mouse50:100001", "mouse50:100002", "mouse4:100001",
                             "mouse12:100001", "mouse12:100002", "mouse53:100001", "mouse53:100002"}));
    // No button: the No Button event at the point only.
    g_Log.clear();
    g_In.buttonsPressed.clear();
    HandleMouse();
    EXPECT_EQ(g_Log, Logged({"mouse3:100001"}));
}

// The instance covers x from 0 to below 20, so 50 is outside and 5 inside. Each second call at an
// unchanged position must add nothing, because the events mark a crossing and not a state.
TEST_F(StepTest, MouseEnterOnceAndLeaveOnce)
{
    Load({Obj("a", {{kEventMouse, 10}, {kEventMouse, 11}})});
    UseInput();
    Make(0, 0, 0);
    g_In.x = 50;
    HandleMouse();
    EXPECT_TRUE(g_Log.empty());
    g_In.x = 5;
    HandleMouse();
    HandleMouse();
    EXPECT_EQ(g_Log, Logged({"mouse10:100001"}));
    g_In.x = 50;
    HandleMouse();
    HandleMouse();
    EXPECT_EQ(g_Log, Logged({"mouse10:100001", "mouse11:100001"}));
    // After the phase the previous position holds the pointer position just handled.
    EXPECT_FLOAT_EQ(g_MouseRoomXPrevious, 50.0f);
}

// The instance is far from the pointer at 0, 0 and still gets the wheel event, so the wheel is not
// tied to a position. With the window hidden both wheel flags are set, but the log stays at one
// entry.
TEST_F(StepTest, WheelAndHiddenWindow)
{
    Load({Obj("a", {{kEventMouse, 60}, {kEventMouse, 61}})});
    UseInput();
    Make(0, 500, 500);
    g_In.wheelUp = true;
    HandleMouse();
    EXPECT_EQ(g_Log, Logged({"mouse60:100001"}));
    g_StepInput.windowVisible = [] { return false; };
    g_In.wheelDown = true;
    HandleMouse();
    EXPECT_EQ(g_Log.size(), 1u);
}

// The default 32768 is a centred axis, between readings such as 100 (left) and 60000 (right or
// down).
struct Stick {
    int x = 32768, y = 32768;
    uint32_t buttons = 0;
};
Stick g_Sticks[2];

// Bit n of the button mask is button n + 1: 5 has bits 0 and 2 set, giving events 21 and 23 for
// the first joystick, and 0x80 has bit 7 set, giving 43 for the second.
TEST_F(StepTest, JoystickDirectionsAndButtons)
{
    Load({Obj("a", {{kEventMouse, 16}, {kEventMouse, 19}, {kEventMouse, 21}, {kEventMouse, 23}, {kEventMouse, 32},
                    {kEventMouse, 43}})});
    Make(0);
    g_Sticks[0] = Stick{};
    g_Sticks[1] = Stick{};
    static bool s_present[2];
    s_present[0] = true;
    s_present[1] = false;
    g_StepInput.joystickPresent = [](int j) { return s_present[j]; };
    g_StepInput.joystickRead = [](int j, int* x, int* y, uint32_t* b) {
        *x = g_Sticks[j].x;
        *y = g_Sticks[j].y;
        *b = g_Sticks[j].buttons;
        return true;
    };
    g_JoystickRecheck = true;
    g_Sticks[0].x = 100;      // left
    g_Sticks[0].y = 60000;    // down
    g_Sticks[0].buttons = 5;  // buttons 1 and 3
    g_Sticks[1].x = 60000;    // right, but joystick 2 is absent
    g_Sticks[1].buttons = 0x80;
    HandleJoystick();
    EXPECT_EQ(g_Log, Logged({"mouse16:100001", "mouse19:100001", "mouse21:100001", "mouse23:100001"}));

    // Joystick 2 arrives: found only after a new test.
    g_Log.clear();
    // The first stick goes back to rest so that the later log holds only events of the second.
    g_Sticks[0] = Stick{};
    s_present[1] = true;
    // Presence is remembered from the last test, so the new joystick stays unnoticed until the
    // flag is set again. The phase clears the flag once it has tested.
    HandleJoystick();
    EXPECT_TRUE(g_Log.empty());
    g_JoystickRecheck = true;
    HandleJoystick();
    EXPECT_EQ(g_Log, Logged({"mouse32:100001", "mouse43:100001"}));
    EXPECT_FALSE(g_JoystickRecheck);
}

} // namespace
} // namespace steptest

namespace steptest {
namespace {

TEST_F(StepTest, WithoutPointTestTheBoxDecidesAndNoSpriteIsNeverUnderThePointer)
{
    Load({Obj("a", {{kEventMouse, 3}})});
    UseInput();
    // This has to follow UseInput, which installs the 20 x 20 test.
    g_StepInput.pointInInstance = Step_PointInBoundingBox;
    g_InstanceSpriteHost.frameCount = [](int sprite) { return sprite == 0 ? 1 : -1; };
    g_StepHooks.computeBoundingBox = [](CInstance* inst) {
        // The box includes its far edges: for an instance at 0, 0 it runs from 0 to 9, and the
        // pointer at 9, 9 still hits. The second instance is at the same place but has no sprite,
        // so it gets no event.
        inst->SetBox(int(inst->x), int(inst->y), int(inst->x) + 9, int(inst->y) + 9);
    };
    Make(0, 0, 0)->SetSpriteIndex(0);
    Make(0, 0, 0);   // no sprite
    g_In.x = 9;
    g_In.y = 9;
    HandleMouse();
    EXPECT_EQ(g_Log, Logged({"mouse3:100001"}));
}

} // namespace
} // namespace steptest
