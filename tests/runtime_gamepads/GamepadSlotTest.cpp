// The pad slots' reads without any device: values put straight into a slot,
// the gp_* mapping, thresholds, dead zones, raw indexes and the pad layer's
// conversion tables.
#include <gtest/gtest.h>

#include <cmath>

#include "RunnerReset.h"
#include "platform/input/PadLayer.h"
#include "runtime/Gamepad_Class.h"

namespace {

// Resets the shared run state on both sides of a test, so no case depends on which test ran before
// it.
struct SlotFixture : ::testing::Test {
    void SetUp() override { TestSupport_ResetRunState(); }
    void TearDown() override { TestSupport_ResetRunState(); }
};

// A connected slot holding one step of values (and zeros before it).
void Fill(CGamepad& pad, const float (&buttons)[kGamepadButtons], const float (&axes)[kGamepadAxes])
{
    // The array references fix both lengths at compile time and still accept braced lists.
    // Elements a caller leaves out become 0, so passing {} for the buttons means that none is
    // held.
    pad.UpdateValues(buttons, axes);
}

} // namespace

using GamepadSlot = SlotFixture;

TEST(PadLayerTables, SubtypeOfJoystickType)
{
    // SDL's types: 0 unknown, 1 game controller, 2 wheel, 3 arcade stick,
    // 4 flight stick, 5 dance pad, 6 guitar, 7 drum kit, 8 arcade pad,
    // 9 throttle.
    struct Case { int sdlType; int subType; const char* description; };
    // Drum kit is the one mapped type whose number changes, from 7 to subtype 8. Unknown, arcade
    // pad, throttle and the negative type all give subtype 0, which has no description.
    static const Case kCases[] = {
        {0, 0, nullptr},
        {1, 1, "Xbox 360 Controller (XInput STANDARD GAMEPAD)"},
        {2, 2, "Xbox 360 Controller (XInput WHEEL)"},
        {3, 3, "Xbox 360 Controller (XInput ARCADE STICK)"},
        {4, 4, "Xbox 360 Controller (XInput FLIGHT STICK)"},
        {5, 5, "Xbox 360 Controller (XInput DANCE PAD)"},
        {6, 6, "Xbox 360 Controller (XInput GUITAR)"},
        {7, 8, "Xbox 360 Controller (XInput DRUM KIT)"},
        {8, 0, nullptr},
        {9, 0, nullptr},
        {-1, 0, nullptr},
    };
    for (const Case& c : kCases) {
        const int sub = PadLayer_SubtypeOfJoystickType(c.sdlType);
        EXPECT_EQ(sub, c.subType) << c.sdlType;
        const char* text = XInput_SubtypeDescription(sub);
        // Subtype 0 has to give a null pointer, not an empty string, so that case compares the
        // pointer itself.
        if (c.description) {
            EXPECT_STREQ(text, c.description) << c.sdlType;
        } else {
            EXPECT_EQ(text, nullptr) << c.sdlType;
        }
    }
}

// An SDL hat is a bit mask: 1 up, 2 right, 4 down, 8 left. The result is an angle in hundredths of
// a degree, clockwise from up, so 0x03 (up and right) gives 4500. A centred hat gives 65535, and
// so does 0x05, where up and down contradict each other.
TEST(PadLayerTables, PovOfHat)
{
    struct Case { uint8_t hat; uint32_t pov; };
    static const Case kCases[] = {
        {0x00, 65535}, {0x01, 0},     {0x03, 4500},  {0x02, 9000},  {0x06, 13500},
        {0x04, 18000}, {0x0C, 22500}, {0x08, 27000}, {0x09, 31500}, {0x05, 65535},
    };
    for (const Case& c : kCases) EXPECT_EQ(PadLayer_PovOfHat(c.hat), c.pov) << int(c.hat);
}

TEST(GamepadMapping, ButtonsAndAxes)
{
    // Each input goes through both mappings. Plain and raw indexes such as 20 and 0x1003 pass
    // unchanged. A constant of the other kind, or one outside the gp_* range such as 40000, gives
    // 0, so a result of 0 doesn't tell index 0 from an input without a mapping.
    struct Case { int in; int button; int axis; };
    static const Case kCases[] = {
        {0, 0, 0},           {20, 20, 20},        {0x1003, 0x1003, 0x1003},
        {32769, 12, 0},      {32770, 13, 0},      {32771, 14, 0},     {32772, 15, 0},
        {32773, 8, 0},       {32774, 9, 0},       {32775, 10, 0},     {32776, 11, 0},
        {32777, 5, 0},       {32778, 4, 0},       {32779, 6, 0},      {32780, 7, 0},
        {32781, 0, 0},       {32782, 1, 0},       {32783, 2, 0},      {32784, 3, 0},
        {32785, 0, 0},       {32786, 0, 1 | kPadIndexNegate},          {32787, 0, 2},
        {32788, 0, 3 | kPadIndexNegate},          {40000, 0, 0},      {32768, 0, 0},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Gamepad_MapButton(c.in), c.button) << c.in;
        EXPECT_EQ(Gamepad_MapAxis(c.in), c.axis) << c.in;
    }
}

TEST_F(GamepadSlot, DeadZoneRescalesWhatIsLeft)
{
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    pad.SetConnected(true);
    pad.deadZone = 0.25f;
    struct Case { float value; float expect; };
    // The range beyond the dead zone is stretched back to 0..1 and keeps its sign: 0.625 gives
    // (0.625 - 0.25) / (1 - 0.25) = 0.5. A value exactly on the edge, 0.25, still reads 0.
    static const Case kCases[] = {{0.2f, 0.0f}, {0.25f, 0.0f}, {0.625f, 0.5f}, {1.0f, 1.0f}, {-0.625f, -0.5f},
                                  {-0.2f, 0.0f}, {0.0f, 0.0f}};
    for (const Case& c : kCases) {
        // Axes 0 and 3 get the same value because 32788 maps to axis 3 with the negate flag, so
        // one step serves both the plain and the negated read.
        Fill(pad, {}, {c.value, 0, 0, c.value});
        EXPECT_FLOAT_EQ(pad.AxisValue(0), c.expect) << c.value;
        // Negated through the gp_axisrv mapping.
        EXPECT_FLOAT_EQ(pad.AxisValue(Gamepad_MapAxis(32788)), -c.expect) << c.value;
    }
}

// With a dead zone of 1 the rescaling divisor, 1 - deadZone, is 0, and a full deflection would
// compute 0 / 0. The read has to come out as 0 and not as NaN.
TEST_F(GamepadSlot, DeadZoneOfOneReadsEveryAxisAsZero)
{
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    pad.SetConnected(true);
    pad.deadZone = 1.0f;
    for (float v : {1.0f, -1.0f, 0.99997f, -0.5f, 0.0f}) {
        Fill(pad, {}, {v, v, v, v});
        const float read = pad.AxisValue(0);
        // Checked apart from the value so that a failure names NaN as the cause.
        EXPECT_FALSE(std::isnan(read)) << v;
        EXPECT_EQ(read, 0.0f) << v;
    }
}

TEST_F(GamepadSlot, ThresholdDecidesDownPressedReleased)
{
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    pad.SetConnected(true);
    // Button 10 (the left trigger) through a sequence of steps.
    struct Step { float value; bool down, pressed, released; };
    // The threshold is the default 0.5 and is inclusive. 0.5 is down and newly pressed; 0.996 is
    // still down but no longer pressed; the first 0.49 is the release, and the second changes
    // nothing.
    static const Step kSteps[] = {
        {0.0f, false, false, false}, {0.5f, true, true, false},  {0.996f, true, false, false},
        {0.49f, false, false, true}, {0.49f, false, false, false},
    };
    // The rows depend on their order: pressed and released compare a step with the one before it,
    // so the same pad runs through them all with one UpdateValues per row.
    for (const Step& s : kSteps) {
        float buttons[kGamepadButtons] = {};
        buttons[10] = s.value;
        const float noAxes[kGamepadAxes] = {};
        pad.UpdateValues(buttons, noAxes);
        EXPECT_EQ(pad.ButtonDown(10), s.down) << s.value;
        EXPECT_EQ(pad.ButtonPressed(10), s.pressed) << s.value;
        EXPECT_EQ(pad.ButtonReleased(10), s.released) << s.value;
        // The value itself isn't cut by the threshold: 0.49 reads as 0.49 although the button
        // counts as up.
        EXPECT_FLOAT_EQ(pad.ButtonValue(10), s.value);
    }
}

// Bit 0x1000 makes a button read look at an axis and an axis read look at a button. Bit 0x2000
// selects the axis's negative direction, so axis 1 at -0.75 reads as a button value of 0.75.
TEST_F(GamepadSlot, RawIndexesOfTheOtherKindAreRangeChecked)
{
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    pad.SetConnected(true);
    // For an axis read as a button the dead zone is only a gate: 0.05 gives 0, but 0.5 stays 0.5
    // and isn't rescaled to about 0.444.
    pad.deadZone = 0.1f;
    float buttons[kGamepadButtons] = {};
    buttons[3] = 1.0f;
    Fill(pad, buttons, {0.5f, -0.75f, 0.05f, 0.0f});
    // Each index is read both ways, so one row can be in range for one kind and past the end for
    // the other: 0x1000 | 4 is past the 4 axes but names a valid button, which is up. In -1 every
    // flag bit is set, and it still has to read 0.
    struct Case { int index; float asButton; float asAxis; };
    static const Case kCases[] = {
        {0x1000 | 0, 0.5f, 0.0f},                        // axis 0 positive; button 0 as an axis
        {0x1000 | 0x2000 | 1, 0.75f, 0.0f},              // axis 1 in the negative direction
        {0x1000 | 1, 0.0f, 0.0f},                        // axis 1 is not positive
        {0x1000 | 2, 0.0f, 0.0f},                        // inside the dead zone
        {0x1000 | 0x4000 | 0, 0.5f, 0.0f},               // bit 0x4000 is dropped
        {0x1000 | 3, 0.0f, 1.0f},                        // button 3 read as an axis
        {0x1000 | 4, 0.0f, 0.0f},                        // axis 4: past the count
        {0x1000 | 0x2000 | 4, 0.0f, 0.0f},
        {0x1000 | 16, 0.0f, 0.0f},                       // button 16: past the count
        {0x1000 | 0x0FFF, 0.0f, 0.0f},
        {-1, 0.0f, 0.0f},
    };
    for (const Case& c : kCases) {
        EXPECT_FLOAT_EQ(pad.ButtonValue(c.index), c.asButton) << std::hex << c.index;
        EXPECT_FLOAT_EQ(pad.AxisValue(c.index), c.asAxis) << std::hex << c.index;
    }
    // Out-of-range plain indexes read nothing.
    EXPECT_FALSE(pad.ButtonDown(20));
    EXPECT_EQ(pad.AxisValue(4), 0.0f);
}

TEST_F(GamepadSlot, VibrationClampsAndValuesClearWhenLost)
{
    CGamepad pad(kGamepadButtons, kGamepadAxes);
    // Set while the slot is disconnected: the speeds are stored anyway, each clamped to 0..1.
    pad.SetVibration(2.0f, -1.0f);
    EXPECT_EQ(pad.VibrationLeft(), 1.0f);
    EXPECT_EQ(pad.VibrationRight(), 0.0f);
    pad.SetConnected(true);
    float buttons[kGamepadButtons] = {};
    buttons[12] = 1.0f;
    Fill(pad, buttons, {0.5f, 0, 0, 0});
    EXPECT_EQ(pad.ButtonCount(), 16);
    EXPECT_EQ(pad.AxisCount(), 4);
    pad.SetConnected(false);
    EXPECT_EQ(pad.ButtonCount(), 0);
    EXPECT_EQ(pad.AxisCount(), 0);
    EXPECT_EQ(pad.ButtonValue(12), 0.0f);
    EXPECT_EQ(pad.AxisValue(0), 0.0f);
    // Vibration, threshold and dead zone survive.
    EXPECT_EQ(pad.VibrationLeft(), 1.0f);
    EXPECT_EQ(pad.threshold, 0.5f);
    // Reconnected, the old values stay cleared.
    pad.SetConnected(true);
    // The count is 16 again here, so this zero shows that the value was really cleared and not
    // just hidden by a count of 0.
    EXPECT_EQ(pad.ButtonValue(12), 0.0f);
}
