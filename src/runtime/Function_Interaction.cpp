/*
 * Answers the keyboard, mouse, window and clipboard builtins from the input state, the platform
 * layer and the functions in g_InteractionHost. Checks go through KeyCheck or ButtonCheck, which
 * take the query (down, pressed or released) as a function pointer and handle the "none" and "any"
 * codes. The clear and wait builtins call ProcessMessages before they act on or look at the input.
 * The host and the high-score handlers are filled in from outside, the latter before
 * InitInteractionFunctions runs, because it registers just those that are set.
 */
#include "runtime/Function_Interaction.h"

#include <sys/resource.h>
#include <time.h>

#include <string>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "platform/Window.h"
#include "runtime/CommandLine.h"
#include "runtime/IO.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"

// Until it is wired, window() returns null, so WaitCanEnd is true and both wait builtins give up
// after one look.
InteractionHost g_InteractionHost;

void Interaction_SleepDefault(int ms)
{
    // Splits milliseconds into whole seconds and the rest in nanoseconds, as tv_nsec must stay
    // below one second: 1500 becomes 1 s and 500000000 ns. A signal can end the sleep early; the
    // wait loops simply look again.
    struct timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}
void (*g_pfnInteractionSleep)(int ms) = Interaction_SleepDefault;
InteractionFamilyHandlers g_InteractionFamilyHandlers;

namespace {

using KeyQuery = bool (*)(int);

// keyboard_check and its siblings: 0 no key held (pressed, released), 1 any.
double KeyCheck(KeyQuery query, int key)
{
    // Codes 0 and 1 are questions about the whole keyboard, so they never reach the query as keys
    // of their own. The scan stops at the first hit.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int k = 0; k < kIOKeyCount && !any; ++k) any = query(k);
        // One comparison serves both codes. With nothing held any is false: key 0 gives false ==
        // false, so 1, and key 1 gives true == false, so 0.
        return (key == 1) == any ? 1.0 : 0.0;
    }
    // The range test comes before the query, so a negative code or one from kIOKeyCount up answers
    // 0 without being looked up.
    return (key >= 2 && key < kIOKeyCount && query(key)) ? 1.0 : 0.0;
}

using ButtonQuery = bool (*)(int button, int device);

// Shared core of the mouse checks; the query decides whether down, pressed or released is meant.
bool ButtonCheck(ButtonQuery query, int device, int button)
{
    // A device out of range answers false for every button code, even for 0, which otherwise means
    // that no button is held.
    if (device < 0 || device >= kIOMouseDevices) return false;
    if (button == 0 || button == -1) {
        bool any = query(1, device) || query(2, device) || query(3, device);
        // Same trick as in KeyCheck: with button 2 held any is true, so -1 answers true and 0
        // answers false.
        return (button == -1) == any;
    }
    return button >= 1 && button <= kIOButtons && query(button, device);
}

// A wait ends without an answer when nothing can arrive: no window to send
// input, a headless run, or a quit posted while waiting.
bool WaitCanEnd()
{
    // Any one of the four conditions is enough. The wait loops ask after pumping messages, so a
    // quit that arrived in that pump is noticed before the next sleep.
    return g_bHeadless || g_Settings.headless || g_InteractionHost.window() == nullptr || g_Running == 0;
}

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(KeyCheck(IO_KeyDown, Arg_GetInt32(args, 0)));
}
void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(KeyCheck(IO_KeyPressed, Arg_GetInt32(args, 0)));
}
void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(KeyCheck(IO_KeyReleased, Arg_GetInt32(args, 0)));
}

// The physical key at this moment: SDL's keyboard state, independent of the
// input state (left and right modifier codes included).
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(Platform_KeyIsDown(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

// Answers 0 while the Num Lock key (0x90) is itself held down, even if the lock is on.
void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(Platform_NumLockOn() && !Platform_KeyIsDown(0x90) ? 1.0 : 0.0);
}

void F_KeyboardSetNumlock(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // An argument of 0.5 or more means on.
    bool on = Arg_GetReal(args, 0) >= 0.5;
    // Num Lock is a toggle, so the press and release are posted just when the wanted state differs
    // from the current one; posting them regardless would ask for a change that is not wanted.
    if (on != Platform_NumLockOn()) {
        Platform_PostVirtualKey(0x90, true);
        Platform_PostVirtualKey(0x90, false);
    }
}

// Posts the down half of a key stroke; keyboard_key_release posts the up half and rounds its
// argument the same way, so equal arguments name the same key.
void F_KeyboardKeyPress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    Platform_PostVirtualKey(Real_RoundToInt32(Arg_GetReal(args, 0)), true);
}

void F_KeyboardKeyRelease(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    Platform_PostVirtualKey(Real_RoundToInt32(Arg_GetReal(args, 0)), false);
}

void F_KeyboardSetMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    IO_SetKeyMap(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(IO_GetKeyMap(Arg_GetInt32(args, 0)));
}

void F_KeyboardUnsetMap(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(result);
    IO_ResetKeyMap();
}

void F_KeyboardClear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // Messages are pumped first, so that input already waiting is handled before the clear instead
    // of turning up after it.
    ProcessMessages();
    IO_ClearKey(Arg_GetInt32(args, 0));
}

// Blocks the script until a key arrives and returns its code, or 0 if the wait ends without one.
void F_KeyboardWait(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    IO_SetLastKey(0);
    int key = 0;
    for (;;) {
        ProcessMessages();
        // The key is looked at before WaitCanEnd, so one that arrives in the same pump as a quit
        // is still returned, and even a headless run gets one look.
        if (g_WindowInput.lastKey != 0) {
            key = g_WindowInput.lastKey;
            break;
        }
        if (WaitCanEnd()) break;
        // Sleeping 50 ms between looks keeps the loop from using a full processor core, at the
        // cost of noticing a key up to about that much later.
        g_pfnInteractionSleep(50);
    }
    result = RValue_MakeReal(key);
}

void F_IoClear(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(result);
    ProcessMessages();
    IO_Clear();
}

// Pumps messages and clears nothing, unlike io_clear.
void F_IoHandle(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(result);
    ProcessMessages();
}

// Keeps a name callable that has no effect here: browser_input_capture accepts its argument and
// returns undefined.
void F_Nothing(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetUndefined(result); }

// The mouse_* builtins ask about device 0; other devices are reached through the IO_MouseCheck
// functions.
void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(IO_MouseCheckButton(0, Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}
void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(IO_MouseCheckButtonPressed(0, Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}
void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int b = Real_RoundToInt32(Arg_GetReal(args, 0));
    result = RValue_MakeReal(IO_MouseCheckButtonReleased(0, b) ? 1.0 : 0.0);
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(IO_WheelUp(0) ? 1.0 : 0.0);
}
void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(IO_WheelDown(0) ? 1.0 : 0.0);
}

void F_MouseClear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    ProcessMessages();
    int b = Arg_GetInt32(args, 0);
    // -1 stands for all buttons, as in the checks, and is spread over 1 to kIOButtons. Any other
    // number is handed to IO_ClearButton unchanged.
    if (b == -1) {
        for (int i = 1; i <= kIOButtons; ++i) IO_ClearButton(i, 0);
    } else {
        IO_ClearButton(b, 0);
    }
}

void F_MouseWait(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Both records of the last button are zeroed before the loop. The loop reads the one in
    // g_WindowInput, so an old click left there would end the wait at once.
    g_InputState.lastButton[0] = 0;
    g_WindowInput.lastButton = 0;
    int button = 0;
    for (;;) {
        ProcessMessages();
        if (g_WindowInput.lastButton != 0) {
            button = g_WindowInput.lastButton;
            break;
        }
        if (WaitCanEnd()) break;
        g_pfnInteractionSleep(50);
    }
    result = RValue_MakeReal(button);
}

bool s_DoubleClick = false;

void F_DeviceMouseDbclickEnable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    s_DoubleClick = Arg_GetBool(args, 0);
}

}  // namespace

bool IO_MouseCheckButton(int device, int button) { return ButtonCheck(IO_ButtonDown, device, button); }
bool IO_MouseCheckButtonPressed(int device, int button) { return ButtonCheck(IO_ButtonPressed, device, button); }
bool IO_MouseCheckButtonReleased(int device, int button) { return ButtonCheck(IO_ButtonReleased, device, button); }

// This and the bodies below sit outside the unnamed namespace because the builtin library
// registers them; they have no row in the tables here.
void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakePtr(g_InteractionHost.window());
}

void F_WindowDevice(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakePtr(g_InteractionHost.device());
}

// The process's nice value only: real-time scheduling would let a game lock
// out the machine (and test machines run as root, where it would succeed).
void F_SetProgramPriority(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    int p = Real_RoundToInt32(Arg_GetReal(args, 0));
    int nice = 0;
    // A lower nice value means a higher priority, hence the opposite signs: 2 gives -10 and -2
    // gives 10. -3 gives 19, the weakest value there is, and 0 or an unlisted number gives 0.
    // Going back from 5 to 0 is a raise too, so it can be refused to an ordinary process.
    switch (p) {
    case 1: nice = -5; break;
    case 2: nice = -10; break;
    case 3: nice = -15; break;
    case -1: nice = 5; break;
    case -2: nice = 10; break;
    case -3: nice = 19; break;
    default: nice = 0; break;
    }
    // Raising the priority needs rights the process may not have; then it
    // stays as it is.
    setpriority(PRIO_PROCESS, 0, nice);
}

// The title is taken as UTF-8, so any text shows as written.
void F_SetApplicationTitle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // An argument that is not a string leaves the title as it is and is not converted to text.
    if (args[0].Kind() != VALUE_STRING) return;
    const char* text = RValue_GetString(args[0]);
    g_InteractionHost.setTitle(text ? text : "");
}

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(Platform_ClipboardHasText() ? 1.0 : 0.0);
}

// Returns an empty string when the clipboard holds no text. The length is passed along with the
// data, so it is not worked out from a terminating zero.
void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    std::string text = Platform_ClipboardHasText() ? Platform_ClipboardGetText() : std::string();
    RValue_SetStringLength(result, text.data(), text.size());
}

// A non-string argument answers 0 and leaves the clipboard alone; a string answers undefined, with
// a null text stored as an empty one.
void F_ClipboardSetText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    if (args[0].Kind() != VALUE_STRING) {
        result = RValue_MakeReal(0);
        return;
    }
    const char* text = RValue_GetString(args[0]);
    Platform_ClipboardSetText(text ? text : "");
}

void InitInteractionFunctions()
{
    struct Row { const char* name; BuiltinHandler handler; int argc; };
    static const Row kRows[] = {
        {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
        {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
        {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
        {"keyboard_key_press", F_KeyboardKeyPress, 1},
        {"keyboard_key_release", F_KeyboardKeyRelease, 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},
        {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
        {"keyboard_clear", F_KeyboardClear, 1},
        {"keyboard_wait", F_KeyboardWait, 0},
        {"io_clear", F_IoClear, 0},
        {"io_handle", F_IoHandle, 0},
        {"browser_input_capture", F_Nothing, 1},
        {"mouse_check_button", F_MouseCheckButton, 1},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},
        {"mouse_wheel_down", F_MouseWheelDown, 0},
        {"mouse_clear", F_MouseClear, 1},
        {"mouse_wait", F_MouseWait, 0},
        {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 1},
    };
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, false);

    // High scores: the table and its file belong to the file layer.
    using Family = InteractionFamilyHandlers;
    // Holds a pointer to a field of the handler struct, not the handler itself. The static table
    // can therefore be built once, while the loop below reads what the field contains at the time
    // of the call.
    struct BroughtRow { const char* name; BuiltinHandler Family::*handler; int argc; };
    static const BroughtRow kHighscoreRows[] = {
        {"highscore_show", &Family::highscore_show, 1},
        {"highscore_show_ext", &Family::highscore_show_ext, 7},
        {"highscore_set_background", &Family::highscore_set_background, 1},
        {"highscore_set_border", &Family::highscore_set_border, 1},
        {"highscore_set_colors", &Family::highscore_set_colors, 3},
        {"highscore_set_font", &Family::highscore_set_font, 3},
        {"highscore_set_strings", &Family::highscore_set_strings, 3},
        {"highscore_clear", &Family::highscore_clear, 0},
        {"highscore_add", &Family::highscore_add, 2},
        {"highscore_add_current", &Family::highscore_add_current, 0},
        {"highscore_value", &Family::highscore_value, 1},
        {"highscore_name", &Family::highscore_name, 1},
        {"draw_highscore", &Family::draw_highscore, 4},
    };
    // A field that is still null is skipped and its builtin stays unregistered; setting it later
    // has no effect unless this function runs again.
    for (const BroughtRow& r : kHighscoreRows)
        if (BuiltinHandler h = g_InteractionFamilyHandlers.*r.handler) Code_Function_Add(r.name, h, r.argc, false);
}
