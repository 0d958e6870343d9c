/*
 * Answers the gamepad_* builtins by turning script arguments into calls on a pad slot. A handler
 * that concerns one pad looks the slot up by the number in argument 0, passes a button or axis
 * number through Gamepad_MapButton or Gamepad_MapAxis, and writes a real or a string to the
 * result. Threshold and dead zone are read and changed directly in the slot. InitGamepadFunctions
 * registers the handlers from one table and then calls Gamepad_Init.
 */
#include "runtime/Function_Gamepad.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "runtime/Gamepad_Class.h"

namespace {

// Releases what the result held before overwriting it, since the plain assignment that follows
// replaces the old contents.
void Real(RValue& result, double v)
{
    RValue_Release(result);
    result = RValue_MakeReal(v);
}

// The slot of argument 0; the result is 0 when there is none.
CGamepad* PadArg(RValue& result, RValue* args)
{
    // A null return means the result has already been set to 0, so callers just leave. When a slot
    // is found the result is not touched here.
    CGamepad* pad = Gamepad_Get(Arg_GetInt32(args, 0));
    if (!pad) Real(result, 0.0);
    return pad;
}

void F_GamepadIsSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, XInput_IsLoaded() ? 1.0 : 0.0);
}

void F_GamepadGetDeviceCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, g_GamepadCount);
}

void F_GamepadIsConnected(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CGamepad* pad = PadArg(result, args)) Real(result, pad->Connected() ? 1.0 : 0.0);
}

// Does its own lookup instead of using PadArg, because a missing slot must answer an empty string
// here and not the number 0.
void F_GamepadGetDescription(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Gamepad_Get(Arg_GetInt32(args, 0));
    RValue_SetString(result, pad ? pad->Description() : "");
}

void F_GamepadGetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CGamepad* pad = PadArg(result, args)) Real(result, pad->threshold);
}

// On success the result stays as it was handed in; a missing slot gives 0 through PadArg.
void F_GamepadSetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArg(result, args);
    if (!pad) return;
    const float t = Arg_GetFloat(args, 1);
    // Written as a negated range test so that NaN is refused too: every comparison with NaN is
    // false. Both ends, 0 and 1, are accepted, and a refused value leaves the former threshold in
    // place.
    if (!(t >= 0.0f && t <= 1.0f)) {
        Error_Show("Button threshold is outside the accepted range", false);
        return;
    }
    pad->threshold = t;
}

void F_GamepadGetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CGamepad* pad = PadArg(result, args)) Real(result, pad->deadZone);
}

void F_GamepadSetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArg(result, args);
    if (!pad) return;
    const float z = Arg_GetFloat(args, 1);
    // Same negated form as for the threshold, so NaN, -0.1 and 1.1 are refused while 0 and 1 pass.
    if (!(z >= 0.0f && z <= 1.0f)) {
        Error_Show("Axis dead zone is outside the accepted range", false);
        return;
    }
    pad->deadZone = z;
}

void F_GamepadButtonCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CGamepad* pad = PadArg(result, args)) Real(result, pad->ButtonCount());
}

void F_GamepadAxisCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CGamepad* pad = PadArg(result, args)) Real(result, pad->AxisCount());
}

using ButtonTest = bool (CGamepad::*)(int) const;

// Shared body of the three button checks, which differ just in the member function they pass as
// the test. The script's button number is mapped first, so the test receives the mapped one.
void ButtonCheck(RValue& result, RValue* args, ButtonTest test)
{
    // Called before the slot lookup, so it runs even when argument 0 names no slot.
    XInput_WarnMissing();
    if (CGamepad* pad = PadArg(result, args))
        Real(result, (pad->*test)(Gamepad_MapButton(Arg_GetInt32(args, 1))) ? 1.0 : 0.0);
}

void F_GamepadButtonCheck(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ButtonCheck(result, args, &CGamepad::ButtonDown);
}

void F_GamepadButtonCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ButtonCheck(result, args, &CGamepad::ButtonPressed);
}

void F_GamepadButtonCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ButtonCheck(result, args, &CGamepad::ButtonReleased);
}

// Passes on the value the pad reports, where the button checks reduce theirs to 1 or 0.
void F_GamepadButtonValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XInput_WarnMissing();
    if (CGamepad* pad = PadArg(result, args)) Real(result, pad->ButtonValue(Gamepad_MapButton(Arg_GetInt32(args, 1))));
}

void F_GamepadAxisValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XInput_WarnMissing();
    if (CGamepad* pad = PadArg(result, args)) Real(result, pad->AxisValue(Gamepad_MapAxis(Arg_GetInt32(args, 1))));
}

void F_GamepadSetVibration(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XInput_WarnMissing();
    if (CGamepad* pad = PadArg(result, args)) pad->SetVibration(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

void F_GamepadSetColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XInput_WarnMissing();
    CGamepad* pad = PadArg(result, args);
    if (!pad) return;
    const uint32_t c = Arg_GetUInt32(args, 1);
    // Swaps the lowest and the third byte, keeps the middle one and sets bit 24: 0x112233 becomes
    // 0x01332211. This value goes to the console line below.
    const uint32_t rgb = 0x01000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    g_DebugConsole->Output("setting pad color to 0x%x\n", rgb);
    pad->SetColour(int(c));
}

} // namespace

void InitGamepadFunctions()
{
    struct Row { const char* name; BuiltinHandler handler; int argc; };
    // The last column must cover the highest argument index its handler reads, as the handlers
    // ignore the count they are given: gamepad_set_vibration reads indexes 0 to 2, so it has 3.
    // Both spellings of the colour builtin share one handler.
    static const Row kRows[] = {
        {"gamepad_is_supported", F_GamepadIsSupported, 0},
        {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
        {"gamepad_is_connected", F_GamepadIsConnected, 1},
        {"gamepad_get_description", F_GamepadGetDescription, 1},
        {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
        {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
        {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
        {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
        {"gamepad_button_count", F_GamepadButtonCount, 1},
        {"gamepad_button_check", F_GamepadButtonCheck, 2},
        {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
        {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
        {"gamepad_button_value", F_GamepadButtonValue, 2},
        {"gamepad_axis_count", F_GamepadAxisCount, 1},
        {"gamepad_axis_value", F_GamepadAxisValue, 2},
        {"gamepad_set_vibration", F_GamepadSetVibration, 3},
        {"gamepad_set_color", F_GamepadSetColour, 2},
        {"gamepad_set_colour", F_GamepadSetColour, 2},
    };
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, true);
    Gamepad_Init();
}
