/*
 * Answers the joystick_* builtins, and a few C++ callers, from the pad layer. Each query asks
 * JoyLayer afresh for a position or for capabilities and keeps nothing between calls; a device
 * that cannot be read gives a fixed fallback such as 0, -1, 101 or an empty string. Script numbers
 * pass through JoystickArg, whereas the Joystick_ functions at the end take the layer's zero-based
 * index directly.
 */
#include "runtime/Function_Joystick.h"

#include <cmath>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "platform/input/PadLayer.h"
#include "runtime/StepPhases.h"

namespace {

// Turns the script's number into the layer's index. Just 2 selects the second joystick, index 1;
// everything else, including 0, 3 and negative numbers, falls back to the first.
int JoystickArg(RValue* args)
{
    return Arg_GetInt32(args, 0) == 2 ? 1 : 0;
}

// Releases the old contents of the result before the assignment replaces them.
void Real(RValue& result, double v)
{
    RValue_Release(result);
    result = RValue_MakeReal(v);
}

// A joystick exists if its position can be read at this moment.
void F_JoystickExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    JoyPosition p;
    Real(result, JoyLayer_GetPosition(JoystickArg(args), &p) ? 1.0 : 0.0);
}

void F_JoystickDirection(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, Joystick_Direction(JoystickArg(args)));
}

void F_JoystickName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    JoyCaps c;
    RValue_SetString(result, JoyLayer_GetCaps(JoystickArg(args), &c) ? c.name : "");
}

void F_JoystickAxes(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    JoyCaps c;
    Real(result, JoyLayer_GetCaps(JoystickArg(args), &c) ? c.axes : 0);
}

void F_JoystickButtons(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    JoyCaps c;
    Real(result, JoyLayer_GetCaps(JoystickArg(args), &c) ? c.buttons : 0);
}

// Any capability at all counts, so a device with a third axis answers 1 too.
void F_JoystickHasPov(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    JoyCaps c;
    Real(result, JoyLayer_GetCaps(JoystickArg(args), &c) && c.flags != 0 ? 1.0 : 0.0);
}

void F_JoystickCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Rounds under the current rounding mode, by default to even on a half, so 2.5 asks for button
    // 2.
    const double n = std::nearbyint(Arg_GetReal(args, 1));
    JoyPosition p;
    // The range is tested on the double, before the conversion to int, so NaN and huge numbers are
    // refused and the shift stays within 0 to 31. Button 3 tests bit 2, the mask 4.
    const bool down = n >= 1 && n <= 32 && JoyLayer_GetPosition(JoystickArg(args), &p) &&
                      (p.buttons & (1u << (int(n) - 1))) != 0;
    Real(result, down ? 1.0 : 0.0);
}

// Axis a mapped from 0..65535 onto -1..1.00003; 0 for an axis the device
// lacks, as for a joystick that cannot be read.
void AxisPosition(RValue& result, RValue* args, int a)
{
    JoyPosition p;
    if (!JoyLayer_GetPosition(JoystickArg(args), &p) || a >= p.axisCount) {
        Real(result, 0.0);
        return;
    }
    // 0 gives -1, 32767 gives exactly 0 and 65535 gives 1.00003. A script cannot tell a centred
    // axis from a missing one, as both answer 0.
    Real(result, double(p.axes[a]) / 32767.0 - 1.0);
}

// The six handlers fix the axis order the layer must deliver: x, y, z, r, u, v as indexes 0 to 5.
void F_JoystickXpos(RValue& r, CInstance*, CInstance*, int, RValue* args) { AxisPosition(r, args, 0); }
void F_JoystickYpos(RValue& r, CInstance*, CInstance*, int, RValue* args) { AxisPosition(r, args, 1); }
void F_JoystickZpos(RValue& r, CInstance*, CInstance*, int, RValue* args) { AxisPosition(r, args, 2); }
void F_JoystickRpos(RValue& r, CInstance*, CInstance*, int, RValue* args) { AxisPosition(r, args, 3); }
void F_JoystickUpos(RValue& r, CInstance*, CInstance*, int, RValue* args) { AxisPosition(r, args, 4); }
void F_JoystickVpos(RValue& r, CInstance*, CInstance*, int, RValue* args) { AxisPosition(r, args, 5); }

void F_JoystickPov(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    JoyPosition p;
    if (!JoyLayer_GetPosition(JoystickArg(args), &p)) {
        Real(result, -1.0);
        return;
    }
    // The layer reports hundredths of a degree: 9000 becomes 90 and 36000 stays 360. Anything
    // above that, such as 65535 (655.35), is no direction and answers -1, the same as an
    // unreadable joystick.
    const double degrees = double(p.pov) / 100.0;
    Real(result, degrees > 360.0 ? -1.0 : degrees);
}

} // namespace

// Adds a row offset to a column code, giving 97 to 105 for the nine positions. An unreadable
// joystick gives 101, the same as a centred one (3 + 98).
int Joystick_Direction(int joystick)
{
    JoyPosition p;
    if (!JoyLayer_GetPosition(joystick, &p)) return 101;
    const uint32_t x = p.axes[0], y = p.axes[1];
    // Both axes have the same middle band, 20000 to 44000 inclusive, although the tests are
    // written differently. With x = 0 and y = 0 the sum is 6 + 97 = 103; with x = 50000 and y =
    // 50000 it is 0 + 99 = 99.
    const int row = y <= 19999 ? 6 : (y <= 44000 ? 3 : 0);
    const int column = x < 20000 ? 97 : (x <= 44000 ? 98 : 99);
    return row + column;
}

bool Joystick_Present(int joystick)
{
    JoyPosition p;
    return JoyLayer_GetPosition(joystick, &p);
}

// Gives the raw axis values, without the scaling of AxisPosition, and the button bits. On failure
// it returns false and leaves the three outputs unwritten, so callers must check the return value
// before using them.
bool Joystick_Read(int joystick, int* x, int* y, uint32_t* buttons)
{
    JoyPosition p;
    if (!JoyLayer_GetPosition(joystick, &p)) return false;
    *x = int(p.axes[0]);
    *y = int(p.axes[1]);
    *buttons = p.buttons;
    return true;
}

// Ignores the joystick number and queries no device; it just raises the shared recheck flag.
void Joystick_Refresh(int)
{
    g_JoystickRecheck = true;
}

void InitJoystickFunctions()
{
    struct Row { const char* name; BuiltinHandler handler; int argc; };
    // The counts must cover the arguments the handlers read by index; joystick_check_button is the
    // one that reads a second.
    static const Row kRows[] = {
        {"joystick_exists", F_JoystickExists, 1},
        {"joystick_direction", F_JoystickDirection, 1},
        {"joystick_name", F_JoystickName, 1},
        {"joystick_axes", F_JoystickAxes, 1},
        {"joystick_buttons", F_JoystickButtons, 1},
        {"joystick_has_pov", F_JoystickHasPov, 1},
        {"joystick_check_button", F_JoystickCheckButton, 2},
        {"joystick_xpos", F_JoystickXpos, 1},
        {"joystick_ypos", F_JoystickYpos, 1},
        {"joystick_zpos", F_JoystickZpos, 1},
        {"joystick_rpos", F_JoystickRpos, 1},
        {"joystick_upos", F_JoystickUpos, 1},
        {"joystick_vpos", F_JoystickVpos, 1},
        {"joystick_pov", F_JoystickPov, 1},
    };
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, false);
}
