// The step's joystick phase over a virtual flight stick read through the
// joystick layer: global joystick events for directions and buttons.
#include "runtime_mainloop/StepFixture.h"

#include "VirtualPadDevice.h"
#include "platform/input/PadLayer.h"
#include "runtime/Function_Joystick.h"

namespace steptest {
namespace {

TEST_F(StepTest, FlightStickRaisesTheGlobalJoystickEvents)
{
    ASSERT_TRUE(PadLayer_Load()) << SDL_GetError();
    // Joystick 1: left 16, right 17, up 18, down 19, buttons 21..28.
    Load({Obj("a", {{kEventMouse, 16}, {kEventMouse, 17}, {kEventMouse, 18}, {kEventMouse, 19}, {kEventMouse, 21},
                    {kEventMouse, 28}, {kEventMouse, 31}})});
    Make(0);
    g_StepInput.joystickPresent = Joystick_Present;
    g_StepInput.joystickRead = Joystick_Read;
    VirtualDevice stick(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, 12, 1);
    Joystick_Refresh(0);   // the device change
    struct Case { int16_t x, y; uint8_t button; std::vector<std::string> events; };
    const Case kCases[] = {
        {0, 0, 255, {}},
        {-32768, 32767, 255, {"mouse16:100001", "mouse19:100001"}},
        {32767, -32768, 0, {"mouse17:100001", "mouse18:100001", "mouse21:100001"}},
        {0, 0, 7, {"mouse28:100001"}},
        {0, 0, 8, {}},   // button 9 has no event
    };
    for (const Case& c : kCases) {
        stick.Axis(0, c.x);
        stick.Axis(1, c.y);
        for (int b = 0; b < 12; ++b) stick.Button(b, b == c.button);
        PadLayer_Update();
        g_Log.clear();
        HandleJoystick();
        EXPECT_EQ(g_Log, c.events) << c.x << "," << c.y << " button " << int(c.button);
    }
    stick.Detach();
    PadLayer_Reset();
}

} // namespace
} // namespace steptest
