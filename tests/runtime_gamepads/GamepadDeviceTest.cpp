// Game pads and joysticks driven through SDL's virtual devices: detection and
// the device-change path, polling into the step's input update, the gamepad
// and joystick builtins called by name, the system events they post, the
// capability gate and the layer that is not loaded.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "VirtualPadDevice.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "graphics/GR_Window.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"
#include "platform/Window.h"
#include "platform/input/PadLayer.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Gamepad_Class.h"
#include "runtime/IO.h"
#include "runtime/InitFunctions.h"
#include "runtime/LoadGameData.h"
#include "runtime/MainLoop.h"
#include "runtime/StepPhases.h"
#include "runtime/Wiring.h"

namespace {

// One event as RecordMap saw it. An empty type or a pad index of -1 means the map had no such key.
struct PostedEvent {
    std::string type;
    double padIndex;
};
std::vector<PostedEvent> s_Events;
// The next map number to hand out. It is not reset between tests, so no test should expect a
// particular number.
int s_NextMap = 0;

// Stands in for the ds_map store: records what each map would hold.
int RecordMap(const AsyncPair* pairs, int count)
{
    PostedEvent e{"", -1.0};
    for (int i = 0; i < count; ++i) {
        if (std::string(pairs[i].key) == "event_type") e.type = pairs[i].text;
        if (std::string(pairs[i].key) == "pad_index") e.padIndex = pairs[i].real;
    }
    s_Events.push_back(e);
    return s_NextMap++;
}

// Brings up enough of the runner for the builtins to be called by name, with posted events going
// to s_Events instead of the map store. TearDown undoes this, including a layer that a test
// switched off.
struct PadFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_bHeadless = true;
        Runner_Connect();
        // Set after Runner_Connect, so that call cannot replace it, and before Gamepad_Init, so
        // events posted during that call land in the recorder too.
        g_AsyncHooks.createMap = RecordMap;
        s_Events.clear();
        InitTQLFunctions();
        Gamepad_Init();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // layer that did not load.
        ASSERT_TRUE(XInput_IsLoaded()) << SDL_GetError();
        // Drops whatever Gamepad_Init posted, so the counts in a test cover its own events.
        s_Events.clear();
    }
    void TearDown() override
    {
        TestSupport_ResetRunState();
        // Needed after TheNullLayer. Doing it here rather than in that test covers the case where
        // one of its assertions ends it early.
        PadLayer_SetAvailable(true);
        s_Events.clear();
    }

    // Finds the builtin in the function table by its name and calls the handler directly, with
    // null for its two context pointers and the numbers converted to real values. A result that
    // owns a string must be released by the caller, as CallText does.
    static RValue CallValue(const char* name, std::initializer_list<double> args)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* n;
        BuiltinHandler handler = nullptr;
        int argc = 0, flag = 0;
        Code_Function_GetInfo(id, &n, &handler, &argc, &flag);
        // The array covers the declared count or the given count, whichever is larger, plus one. A
        // builtin declared with 2 arguments and called with 1 gets 3 entries, the last two
        // undefined, so reading a declared argument that was left out stays inside the array. The
        // extra entry also keeps the array from being empty.
        std::vector<RValue> a(size_t(std::max<int>(argc, int(args.size()))) + 1, RValue_MakeUndefined());
        size_t i = 0;
        for (double d : args) a[i++] = RValue_MakeReal(d);
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, int(args.size()), a.data());
        return result;
    }
    static double Call(const char* name, std::initializer_list<double> args = {})
    {
        RValue r = CallValue(name, args);
        // Anything but a real becomes -12345, a number none of the equality checks expect, so it
        // cannot pass for a plain 0.
        return r.Kind() == VALUE_REAL ? r.val : -12345.0;
    }
    static std::string CallText(const char* name, std::initializer_list<double> args)
    {
        RValue r = CallValue(name, args);
        const char* text = RValue_GetString(r);
        // Copied before the result is released, since the text belongs to that result. The marker
        // differs from the empty string that an empty slot gives as its description.
        std::string out = text ? text : "<not a string>";
        RValue_Release(r);
        return out;
    }
    // The device-change message as the window procedure gets it.
    static void DeviceChange() { GR_Window_WndProc(nullptr, kMsg_DeviceChange, 7, 0); }
};

// What the asynchronous phase delivers: the event number and the map's two
// entries as a script reads them through async_load.
struct Delivered {
    int event;
    std::string type;
    double padIndex;
};
std::vector<Delivered> s_Delivered;

// Runs in place of the script event and copies the map's contents at once, because g_AsyncLoad
// names the map during the delivery and is back at -1 afterwards. The text "<no map>" remains if
// there was no map to read.
void RecordDelivery(int n)
{
    Delivered d{n, "<no map>", -1.0};
    if (CDS_Map* map = g_DsMaps.Get(g_AsyncLoad)) {
        RValue key = RValue_MakeUndefined();
        RValue_SetString(key, "event_type");
        // A value that is not a string gives a null pointer, from which a std::string must not be
        // built, so it is recorded as empty text.
        if (DsMapEntry* e = map->Find(key)) d.type = RValue_GetString(e->value) ? RValue_GetString(e->value) : "";
        RValue_SetString(key, "pad_index");
        if (DsMapEntry* e = map->Find(key)) d.padIndex = e->value.val;
        RValue_Release(key);
    }
    s_Delivered.push_back(d);
}

// Codes as they are passed to the builtins. The tests pair kFace1 with SDL's A button, kShoulderLB
// with the left trigger, and kAxisLH and kAxisLV with the left stick's X and Y.
constexpr double kFace1 = 32769, kShoulderLB = 32775, kAxisLH = 32785, kAxisLV = 32786;

} // namespace

using GamepadDevice = PadFixture;

// Follows one slot from discovery to loss and back. The sections build on each other: the stick
// and trigger positions and the vibration set midway are what the checks after unplugging rely on.
TEST_F(GamepadDevice, DetectPollLoseAndFindAgain)
{
    EXPECT_EQ(Call("gamepad_is_supported"), 1.0);
    // This counts slots, not pads: it is 4 before any device is attached.
    EXPECT_EQ(Call("gamepad_get_device_count"), 4.0);

    VirtualDevice pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    // Attached, but not found before a device change.
    IO_Update();
    EXPECT_TRUE(s_Events.empty());
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);

    DeviceChange();
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].type, "gamepad discovered");
    EXPECT_EQ(s_Events[0].padIndex, 0.0);
    ASSERT_NE(g_AsyncRequests, nullptr);   // posted for the next asynchronous phase
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1.0);
    EXPECT_EQ(Call("gamepad_is_connected", {1}), 0.0);
    EXPECT_EQ(CallText("gamepad_get_description", {0}), "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
    // A number beyond the four slots gives empty text, the same as a slot without a pad.
    EXPECT_EQ(CallText("gamepad_get_description", {7}), "");
    EXPECT_EQ(Call("gamepad_button_count", {0}), 16.0);
    EXPECT_EQ(Call("gamepad_axis_count", {0}), 4.0);

    // gp_face1 follows A.
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    IO_Update();
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 1.0);
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, kFace1}), 1.0);
    pad.Button(SDL_CONTROLLER_BUTTON_A, false);
    IO_Update();
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 0.0);
    EXPECT_EQ(Call("gamepad_button_check_released", {0, kFace1}), 1.0);

    // The left trigger: virtual axis -32768, 1 and 32767 are 0, 16384 and
    // 32767 on the trigger.
    struct TriggerStep { int16_t axis; double value; double down, pressed; };
    static const TriggerStep kTrigger[] = {
        {-32768, 0.0, 0, 0}, {1, 0.5, 1, 1}, {32767, 255.0 / 256.0, 1, 0}, {32767, 255.0 / 256.0, 1, 0},
    };
    for (const TriggerStep& t : kTrigger) {
        pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, t.axis);
        IO_Update();
        EXPECT_FLOAT_EQ(Call("gamepad_button_value", {0, kShoulderLB}), t.value) << t.axis;
        EXPECT_EQ(Call("gamepad_button_check", {0, kShoulderLB}), t.down) << t.axis;
        EXPECT_EQ(Call("gamepad_button_check_pressed", {0, kShoulderLB}), t.pressed) << t.axis;
    }

    // The left stick pushed down and right reads positive on both axes.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    IO_Update();
    EXPECT_GT(Call("gamepad_axis_value", {0, kAxisLV}), 0.99);
    EXPECT_GT(Call("gamepad_axis_value", {0, kAxisLH}), 0.99);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    IO_Update();
    EXPECT_LT(Call("gamepad_axis_value", {0, kAxisLV}), -0.99);

    // Vibration is clamped, stored and sent at the next poll.
    Call("gamepad_set_vibration", {0, 2, -1});
    EXPECT_EQ(g_Gamepads[0]->VibrationLeft(), 1.0f);
    EXPECT_EQ(g_Gamepads[0]->VibrationRight(), 0.0f);
    IO_Update();
    ASSERT_FALSE(pad.rumbles.empty());
    // Full strength 1.0 becomes the largest 16-bit value for the motor SDL calls low frequency,
    // and the side clamped to 0 stays off.
    EXPECT_EQ(pad.rumbles.back().low, 65535);
    EXPECT_EQ(pad.rumbles.back().high, 0);

    // Unplugged: lost at the next poll, values 0.
    s_Events.clear();
    pad.Detach();
    IO_Update();
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].type, "gamepad lost");
    EXPECT_EQ(s_Events[0].padIndex, 0.0);
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
    // The trigger was fully pulled and the stick fully up when the pad went away, so these zeros
    // show that the slot drops its last readings.
    EXPECT_EQ(Call("gamepad_button_value", {0, kShoulderLB}), 0.0);
    EXPECT_EQ(Call("gamepad_axis_value", {0, kAxisLV}), 0.0);
    EXPECT_EQ(CallText("gamepad_get_description", {0}), "");
    EXPECT_EQ(g_Gamepads[0]->VibrationLeft(), 1.0f);   // settings survive

    // Plugged in again: nothing until the device change.
    s_Events.clear();
    VirtualDevice again(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    IO_Update();
    IO_Update();
    EXPECT_TRUE(s_Events.empty());
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
    DeviceChange();
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].type, "gamepad discovered");
    EXPECT_EQ(s_Events[0].padIndex, 0.0);

    // A restarted game hears of the connected pads again.
    s_Events.clear();
    // Posts the event again for a pad that already has its slot; no device change is involved.
    g_MainLoopHooks.announceGamePads();
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].type, "gamepad discovered");
}

TEST_F(GamepadDevice, PadsTakeTheLowestFreeSlot)
{
    // Held by pointer so that the test can unplug it midway by deleting it, while the second pad
    // stays attached.
    auto* a = new VirtualDevice(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    VirtualDevice b(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    DeviceChange();
    // A single device change finds both pads and posts one event for each, for slots 0 and 1 in
    // that order.
    ASSERT_EQ(s_Events.size(), 2u);
    EXPECT_EQ(s_Events[1].padIndex, 1.0);
    b.Button(SDL_CONTROLLER_BUTTON_A, true);
    IO_Update();
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 0.0);
    EXPECT_EQ(Call("gamepad_button_check", {1, kFace1}), 1.0);

    // The first goes; the second keeps slot 1 and a new pad takes slot 0.
    delete a;
    // This poll notices the loss and empties slot 0 before the new pad is looked for.
    IO_Update();
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
    VirtualDevice c(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    c.Button(SDL_CONTROLLER_BUTTON_B, true);
    DeviceChange();
    IO_Update();
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1.0);
    // The new pad holds B and the second still holds A from before. Each slot answering for its
    // own button shows that the readings did not move along with the change.
    EXPECT_EQ(Call("gamepad_button_check", {0, 32770}), 1.0);
    EXPECT_EQ(Call("gamepad_button_check", {1, kFace1}), 1.0);
}

TEST_F(GamepadDevice, WithoutTheCapabilityNothingIsPolled)
{
    // Sets the other bits and leaves this one clear, so the result cannot come from a header
    // without any capabilities. Further down the reverse is set, this bit alone.
    g_GameHeader.capabilities = ~kCapabilityGamepads;
    VirtualDevice pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    // Both ways to a pad are tried, the device change and the poll, with a button already held
    // down.
    DeviceChange();
    IO_Update();
    EXPECT_TRUE(s_Events.empty());
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 0.0);
    // Allowed again, the next device change finds it.
    g_GameHeader.capabilities = kCapabilityGamepads;
    DeviceChange();
    IO_Update();
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 1.0);
}

TEST_F(GamepadDevice, ThresholdAndDeadZoneSetters)
{
    // The rows run in order on the same slot, so a refused value must leave what was there before:
    // 1.5 and -0.1 keep the initial threshold of 0.5, and a dead zone of 1.5 keeps the 1.0 stored
    // one row earlier. The upper bound 1.0 itself is accepted. No pad is attached, as these
    // settings belong to the slot.
    struct Case { const char* setter; const char* getter; double value; double stored; bool error; };
    static const Case kCases[] = {
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", 1.5, 0.5, true},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", -0.1, 0.5, true},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", 0.25, 0.25, false},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 1.0, 1.0, false},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 1.5, 1.0, true},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 0.25, 0.25, false},
    };
    for (const Case& c : kCases) {
        // Emptied before each row, so a message found afterwards comes from this row's setter.
        g_ErrorLast = CountedString_ReleaseChecked(g_ErrorLast);
        Call(c.setter, {0, c.value});
        EXPECT_FLOAT_EQ(Call(c.getter, {0}), c.stored) << c.setter << " " << c.value;
        EXPECT_EQ(g_ErrorLast != nullptr, c.error) << c.setter << " " << c.value;
        if (c.error && g_ErrorLast) {
            EXPECT_STREQ(g_ErrorLast->text, std::string(c.setter).find("threshold") != std::string::npos
                                                ? "Button threshold is outside the accepted range"
                                                : "Axis dead zone is outside the accepted range");
        }
    }
    // Pad numbers outside the slots answer 0.
    EXPECT_EQ(Call("gamepad_get_button_threshold", {4}), 0.0);
    EXPECT_EQ(Call("gamepad_set_axis_deadzone", {-1, 0.5}), 0.0);
}

TEST_F(GamepadDevice, FlightStickJoystickRows)
{
    VirtualDevice stick(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, 12, 1);
    DeviceChange();
    EXPECT_TRUE(s_Events.empty());   // not a game controller
    IO_Update();
    EXPECT_EQ(Call("joystick_exists", {1}), 1.0);
    EXPECT_EQ(Call("joystick_exists", {2}), 0.0);
    EXPECT_EQ(CallText("joystick_name", {1}), "tql virtual device");
    EXPECT_EQ(CallText("joystick_name", {2}), "");
    EXPECT_EQ(Call("joystick_axes", {1}), 4.0);
    EXPECT_EQ(Call("joystick_buttons", {1}), 12.0);
    EXPECT_EQ(Call("joystick_has_pov", {1}), 1.0);
    // A missing stick reads like one at rest: 101 is also the answer for a centred stick, and -1
    // for a centred hat. Telling them apart takes joystick_exists.
    EXPECT_EQ(Call("joystick_direction", {2}), 101.0);
    EXPECT_EQ(Call("joystick_pov", {2}), -1.0);

    // The codes follow a numeric keypad around 101: left takes 1 off and right adds 1, up adds 3
    // and down takes 3 off. Left and up give 101 - 1 + 3 = 103; right and down give 101 + 1 - 3 =
    // 99. Negative y is up.
    struct DirectionCase { int16_t x, y; double direction; };
    static const DirectionCase kDirections[] = {
        {0, 0, 101}, {-32768, -32768, 103}, {32767, 32767, 99}, {0, -32768, 104}, {-32768, 0, 100},
    };
    for (const DirectionCase& c : kDirections) {
        stick.Axis(0, c.x);
        stick.Axis(1, c.y);
        IO_Update();
        EXPECT_EQ(Call("joystick_direction", {1}), c.direction) << c.x << "," << c.y;
    }

    // The raw value is shifted to 0..65535, divided by 32767 and lowered by 1. So -32768 gives 0 -
    // 1 = -1, and -1 gives 32767 / 32767 - 1 = 0. The top value 32767 gives 65535 / 32767 - 1,
    // which is slightly more than 1, so code using the position must not assume 1 as its limit.
    struct AxisCase { int16_t raw; double pos; };
    static const AxisCase kAxes[] = {{-32768, -1.0}, {-1, 0.0}, {32767, 65535.0 / 32767.0 - 1.0}};
    for (const AxisCase& c : kAxes) {
        stick.Axis(0, c.raw);
        // Axis 3 is the one joystick_rpos reads, while joystick_xpos reads axis 0.
        stick.Axis(3, c.raw);
        IO_Update();
        EXPECT_DOUBLE_EQ(Call("joystick_xpos", {1}), c.pos) << c.raw;
        EXPECT_DOUBLE_EQ(Call("joystick_rpos", {1}), c.pos) << c.raw;
        EXPECT_EQ(Call("joystick_upos", {1}), 0.0);   // an axis it lacks
    }
    EXPECT_NEAR(Call("joystick_xpos", {1}), 1.00003, 1e-5);

    // Degrees run clockwise from up at 0, so up and left together are 315. A centred hat needs -1,
    // since 0 is already a direction.
    struct PovCase { uint8_t hat; double degrees; };
    static const PovCase kPov[] = {{SDL_HAT_CENTERED, -1}, {SDL_HAT_RIGHT, 90}, {SDL_HAT_UP, 0}, {SDL_HAT_LEFTUP, 315}};
    for (const PovCase& c : kPov) {
        stick.Hat(0, c.hat);
        IO_Update();
        EXPECT_EQ(Call("joystick_pov", {1}), c.degrees) << int(c.hat);
    }

    stick.Button(0, true);
    stick.Button(11, true);
    IO_Update();
    // Button numbers start at 1 here: SDL's button 0 is number 1 and its button 11 is number 12.
    // Numbers outside the device, such as 0, 32 and 33, answer 0, and 1.4 is taken as 1.
    struct ButtonCase { double n; double down; };
    static const ButtonCase kButtons[] = {{0, 0}, {1, 1}, {2, 0}, {12, 1}, {32, 0}, {33, 0}, {1.4, 1}};
    for (const ButtonCase& c : kButtons) EXPECT_EQ(Call("joystick_check_button", {1, c.n}), c.down) << c.n;

    // The step's joystick phase reads the same device.
    Joystick_RefreshPresence();
    // These runtime tables count sticks from 0, whereas the builtins above call the same stick 1.
    EXPECT_TRUE(g_JoystickAvailable[0]);
    EXPECT_FALSE(g_JoystickAvailable[1]);
    int x = 0, y = 0;
    uint32_t buttons = 0;
    ASSERT_TRUE(g_StepInput.joystickRead(0, &x, &y, &buttons));
    // Axis 0 is still at 32767 from the last row of the axis table, and the read gives the shifted
    // value, 32767 + 32768. In the mask bit n stands for SDL's button n, so the two held buttons
    // make 1 + 2048.
    EXPECT_EQ(x, 65535);
    EXPECT_EQ(buttons, (1u << 0) | (1u << 11));
}

TEST_F(GamepadDevice, TheNullLayer)
{
    TErrStreamConsole console;
    // Installed before Gamepad_Init runs again, so what that call prints ends up in this console.
    g_DebugConsole = &console;
    // SetUp has already initialised the pads with the layer present, so the layer has to be
    // switched off and the initialisation repeated.
    PadLayer_SetAvailable(false);
    Gamepad_Init();
    VirtualDevice pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    DeviceChange();
    IO_Update();
    EXPECT_EQ(Call("gamepad_is_supported"), 0.0);
    EXPECT_EQ(Call("gamepad_get_device_count"), 4.0);
    EXPECT_TRUE(s_Events.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 0.0);
        EXPECT_EQ(Call("gamepad_axis_value", {0, kAxisLH}), 0.0);
        EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
    }
    EXPECT_EQ(Call("joystick_exists", {1}), 0.0);
    EXPECT_EQ(Call("joystick_direction", {1}), 101.0);
    const std::string text = TestSupport_ConsoleText(console);
    const std::string line = "!!!!! xinput1_3.dll not found. Gamepad support disabled\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // Equal first and last positions mean that the line was printed once, however many builtins
    // and polls ran without the layer.
    EXPECT_EQ(text.find(line), text.rfind(line)) << text;
    // The console is a local object, so the global pointer has to move to another one before this
    // function returns.
    g_DebugConsole = TestSupport_StartDebugConsole();
}

TEST_F(GamepadDevice, SlotCreationLogsTheWholeAddress)
{
    TErrStreamConsole console;
    g_DebugConsole = &console;
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    char expect[96];
    // The address is cast to a 64-bit integer and printed in hexadecimal, so its upper half is
    // part of the comparison. The text is compared as a whole, which also means that creating a
    // slot prints nothing else.
    std::snprintf(expect, sizeof expect, "GAMEPAD: 4 axis values (last) at 0x%llx\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pad.PreviousAxes())));
    EXPECT_EQ(TestSupport_ConsoleText(console), expect);
    g_DebugConsole = TestSupport_StartDebugConsole();
}

TEST_F(GamepadDevice, TheAsynchronousPhaseDeliversTheMapAsSystemEvent)
{
    // RecordDelivery looks maps up by number in g_DsMaps, which the numbers from RecordMap do not
    // refer to. With the real store in place s_Events stays empty in this test.
    g_AsyncHooks.createMap = DS_CreateAsyncMap;   // the real map store
    g_AsyncHooks.performAsyncEvent = RecordDelivery;
    s_Delivered.clear();
    VirtualDevice pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    DeviceChange();
    HandleAsyncEvents();
    pad.Detach();
    IO_Update();
    HandleAsyncEvents();
    // Two deliveries for two phases: the first request was used up by its own phase and was not
    // delivered again in the second.
    ASSERT_EQ(s_Delivered.size(), 2u);
    EXPECT_EQ(s_Delivered[0].event, kAsyncEventSystem);
    EXPECT_EQ(s_Delivered[0].type, "gamepad discovered");
    EXPECT_EQ(s_Delivered[0].padIndex, 0.0);
    EXPECT_EQ(s_Delivered[1].event, kAsyncEventSystem);
    EXPECT_EQ(s_Delivered[1].type, "gamepad lost");
    EXPECT_EQ(s_Delivered[1].padIndex, 0.0);
    EXPECT_EQ(g_AsyncLoad, -1);
    s_Delivered.clear();
}
