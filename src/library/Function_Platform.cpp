/*
 * Script builtins for virtual keys, pointer devices, the GUI layer, the application surface and
 * game switching, along with builtins for services this platform lacks, which at most check their
 * arguments and then give a fixed answer or a console message. Many handlers store a default
 * result first, so an early return still leaves a valid answer. Virtual keys live in
 * g_VirtualKeys, and scripts hold them by slot number plus one. The pause event passes through two
 * flags, raised by OS_SetPauseEvent and turned by OS_UpdatePauseEvent into the value scripts read.
 * A game switch is only recorded here, in g_PendingGameSwitch, not carried out.
 */
#include "files/Function_Platform.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "core/ArgConvert.h"
#include "core/MemoryManager.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "core/Timing.h"
#include "files/AchievementCache.h"
#include "files/LoadSave.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "platform/OSInfo.h"
#include "runtime/AsyncRequests.h"
#include "runtime/CommandLine.h"
#include "runtime/IO.h"
#include "runtime/ReleaseMode.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"
#include "runtime/VirtualKeys.h"
#include "sprites/Function_Graphics.h"

namespace {

constexpr const char* kNotSupportedPhone = "Windows Phone functionality not supported on this platform\n";
// Script-visible results for missing services.
constexpr double kNoService = -1;
// The highest device number the raw positions are kept for on platforms
// with touch; this input layer keeps kIOMouseDevices of them.
constexpr int kRawDeviceLast = 10;

// The pause event: pending is set by the window procedure, paused is what
// scripts read for one frame.
bool g_PausePending = false;
// Changes only in OS_UpdatePauseEvent and Platform_ResetRunState, so scripts get the same answer
// between two calls of those.
bool g_Paused = false;

// Releases what result holds before overwriting it, which lets a handler call this twice, first
// for its default and then for its answer. result must already hold a valid value, because the
// release looks at it.
void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

// Four kinds count as a number, so a bool or a 64-bit integer passes wherever a builtin asks for a
// real. Nothing is converted here; the Arg_ getters do that afterwards.
bool IsReal(const RValue& v)
{
    const uint32_t k = v.Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

bool IsString(const RValue& v)
{
    return v.Kind() == VALUE_STRING;
}

// The checks shared by the builtins that take one virtual-key handle: the
// slot, or -1 after reporting.
int VirtualKeySlot(int argc, RValue* args)
{
    if (argc != 1) {
        Error_Show_Action("Illegal argument count", false);
        return -1;
    }
    if (!IsReal(args[0])) {
        Error_Show_Action("Illegal argument", false);
        return -1;
    }
    // A handle is its slot + 1; worked out in 64 bits, so the int32 limits
    // are handles out of range like any other.
    const int64_t slot = int64_t(Arg_GetInt32(args, 0)) - 1;
    // A free slot cannot be shown or hidden: a shown free slot would be drawn
    // with stale values and never found free again.
    if (slot < 0 || slot >= kVirtualKeySlots || g_VirtualKeys[slot].flags == 0) {
        // Handle 0, which F_VirtualKeyAdd returns when it fails, gives slot -1 and ends here.
        Error_Show_Action("Illegal virtual key handle", false);
        return -1;
    }
    return int(slot);
}

// A device number for the input layer's arrays, or -1 outside them.
int MouseDevice(double value, bool round)
{
    // The two conversions can turn the same fraction into different devices. The button checks and
    // the view positions ask for rounding, while the raw and GUI positions do not.
    const int device = round ? Real_RoundToInt32(value) : Real_ToInt32(value);
    return device >= 0 && device < kIOMouseDevices ? device : -1;
}

// Selects which input query a button check makes, so that the three check builtins can share
// CheckButton.
enum class ButtonState { Held, Pressed, Released };

bool ButtonIn(ButtonState state, int button, int device)
{
    switch (state) {
    case ButtonState::Held: return IO_ButtonDown(button, device);
    case ButtonState::Pressed: return IO_ButtonPressed(button, device);
    case ButtonState::Released: return IO_ButtonReleased(button, device);
    }
    // Reached only by a value outside the enum; it gives every path a return value.
    return false;
}

// Buttons 1 to 3; 0: none of the three is in the state; -1: any of them is.
void CheckButton(RValue& result, int argc, RValue* args, ButtonState state)
{
    SetReal(result, 0);
    if (argc < 2) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    const int device = MouseDevice(Arg_GetReal(args, 0), true);
    const int button = Real_RoundToInt32(Arg_GetReal(args, 1));
    // An unknown device keeps the 0 even for button 0, so "no button" is not reported as true for
    // a device that does not exist.
    if (device < 0) return;
    bool answer = false;
    // Numbers outside -1 to kIOButtons match neither branch and answer 0.
    if (button >= 1 && button <= kIOButtons) {
        answer = ButtonIn(state, button, device);
    } else if (button == 0 || button == -1) {
        bool any = false;
        for (int b = 1; b <= kIOButtons; ++b) any = any || ButtonIn(state, b, device);
        // With only button 2 held, a Held check answers 1 for button 2, 1 for -1 and 0 for button
        // 0. For Pressed and Released, button 0 is true whenever none of the buttons changed that
        // way, even if one is being held.
        answer = button == 0 ? !any : any;
    }
    SetReal(result, answer ? 1 : 0);
}

// The GUI mapping of a raw device position along one axis.
double ToGui(int raw, int offset, int guiSize, int backBuffer)
{
    // The scale of 1 stays when guiSize is negative, meaning no GUI size is set. The result is
    // then just the distance from the drawn area's edge: raw 500 with offset 100 gives 400.
    float scale = 1.0f;
    if (guiSize >= 0) {
        // The offset is taken off both ends, so the borders are assumed to be equally wide. A back
        // buffer of 1480 with offset 100 leaves 1280 drawn, and a GUI size of 640 then gives a
        // scale of 0.5.
        const int drawn = backBuffer - 2 * offset;
        // A minimised window draws nothing: keep the scale of 1 instead of a
        // division by zero.
        if (drawn > 0) scale = float(guiSize) / float(drawn);
    }
    // With that scale of 0.5, raw 500 becomes 250 - 50 = 200. floor rounds downwards rather than
    // towards zero, so a point just outside the drawn area stays negative: raw 99 gives -0.5 and
    // then -1, not 0.
    return std::floor(float(raw) * scale - float(offset) * scale);
}

// Shared by both axes. It stores no default: with no argument or a device out of range, result
// keeps what the caller passed in, whereas the raw position builtins answer 0.
void MouseToGui(RValue& result, int argc, RValue* args, bool xAxis)
{
    if (argc < 1) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    const int device = MouseDevice(Arg_GetReal(args, 0), false);
    if (device < 0) return;
    // Each axis pairs its own near edge, left or top, with the matching back buffer size; ToGui
    // derives the far border from the near one.
    const GR_ContentRect rect = GR_Window_GetContentRect();
    if (xAxis)
        SetReal(result, ToGui(g_MouseDeviceX[device], rect.left, g_GUIWidth, Display_GetBackBufferWidth()));
    else
        SetReal(result, ToGui(g_MouseDeviceY[device], rect.top, g_GUIHeight, Display_GetBackBufferHeight()));
}

// The empty hooks of the services this platform lacks.
void AchievementPostHook(const char*, double) {}
void AnalyticsHook(const char*) {}
// The count is in pairs, not arguments, and the pointer starts at the first pair: text, number,
// text, number.
void AnalyticsPairsHook(const char*, int, RValue*) {}
// The ad builtins call this after their checks, so the checks and their error messages are all
// they do beyond the result.
void AdsHook() {}

// Accepts slots 0 to 4 and reports anything else. The caller must have made sure that argument n
// exists, because it is read without looking at the count.
bool ValidAdSlot(RValue* args, int n)
{
    const int slot = Arg_GetInt32(args, n);
    if (slot < 0 || slot > 4) {
        Error_Show_Action("Illegal advertising slot number", false);
        return false;
    }
    return true;
}

// The phone tiles that take one argument: the message's name and parameter
// list, and whether the argument is a text (else a real).
struct PhoneTile {
    const char* signature;
    bool wantsString;
};
// An entry's position is the template argument of F_PhoneTile, so inserting or reordering entries
// moves later builtins to another message and argument check. Add new ones at the end, together
// with an explicit instantiation.
constexpr PhoneTile kPhoneTiles[] = {
    {"winphone_tile_title( title )", true},
    {"winphone_tile_count( count )", false},
    {"winphone_tile_back_title( title )", true},
    {"winphone_tile_back_content( content )", true},
    {"winphone_tile_back_content_wide( content )", true},
    {"winphone_tile_front_image( filename )", true},
    {"winphone_tile_front_image_small( filename )", true},
    {"winphone_tile_front_image_wide( filename )", true},
    {"winphone_tile_back_image( filename )", true},
    {"winphone_tile_back_image_wide( filename )", true},
    {"winphone_tile_background_color( color )", false},
    {"winphone_tile_icon_image( filename )", true},
    {"winphone_tile_small_icon_image( filename )", true},
    {"winphone_tile_small_background_image( filename )", true},
};

} // namespace

// -- stand-ins -------------------------------------------------------------------

void F_StubNoResult(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_StubZero(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
}

// Neither the arguments nor their count are looked at, so one handler can serve builtins
// registered with different counts.
void F_StubMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, kNoService);
}

void F_StubEmptyString(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "");
}

// -- virtual keys ----------------------------------------------------------------

void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // 0 means failure, since real handles start at 1.
    SetReal(result, 0);
    if (argc != 5) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    // All five arguments are checked before a slot is looked for, so a call with a wrong type
    // changes no key.
    for (int i = 0; i < 5; ++i) {
        if (!IsReal(args[i])) {
            Error_Show_Action("Illegal argument type", false);
            return;
        }
    }
    SVirtualKey* key = IO_FindFreeVirtualKey();
    // A full table is not reported as an error; the script can only tell by the 0 it gets back.
    if (!key) return;
    const int x = Arg_GetInt32(args, 0), y = Arg_GetInt32(args, 1);
    const int w = Arg_GetInt32(args, 2), h = Arg_GetInt32(args, 3);
    // Assigned rather than or-ed, so no flag of the slot's previous key survives. Non-zero flags
    // are also what mark the slot as taken.
    key->flags = kVirtualKeyInUse;
    key->x = x;
    key->y = y;
    // Added in 64 bits because overflow of a signed 32-bit sum is undefined. x 10 and w 50 give
    // 60; a sum beyond the int32 range wraps in the cast instead.
    key->right = int32_t(int64_t(x) + w);
    key->bottom = int32_t(int64_t(y) + h);
    key->w = w;
    key->h = h;
    key->u = key->v = 0;
    key->key = Arg_GetInt32(args, 4);
    key->button = 0;
    // Slot 0 becomes handle 1. Show, hide and delete subtract the 1 again and use the rest as an
    // index, so key->slot has to equal the key's position in g_VirtualKeys.
    SetReal(result, key->slot + 1);
}

void F_VirtualKeyDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (argc != 1) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    if (!IsReal(args[0])) {
        Error_Show_Action("Illegal argument", false);
        return;
    }
    const int64_t slot = int64_t(Arg_GetInt32(args, 0)) - 1;
    // Only the range is tested here, unlike in VirtualKeySlot: a handle in range whose slot is
    // already free goes on to IO_DeleteVirtualKey without an error.
    if (slot < 0 || slot >= kVirtualKeySlots) {
        Error_Show_Action("Illegal virtual key handle", false);
        return;
    }
    IO_DeleteVirtualKey(int(slot));
}

void F_VirtualKeyShow(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    const int slot = VirtualKeySlot(argc, args);
    // The result is 0 whether or not the key was found; only the reported error tells the two
    // apart.
    if (slot >= 0) g_VirtualKeys[slot].flags |= kVirtualKeyDrawn;
}

void F_VirtualKeyHide(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    const int slot = VirtualKeySlot(argc, args);
    // Clears the drawn bit alone, so the slot stays in use and its handle stays valid. The
    // operators work in int, hence the cast back to 16 bits.
    if (slot >= 0) g_VirtualKeys[slot].flags = int16_t(g_VirtualKeys[slot].flags & ~kVirtualKeyDrawn);
}

// -- achievements ----------------------------------------------------------------

void F_AchievementLogin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    SetReal(result, 0);
    // No login is attempted; the count check is the whole effect.
    if (argc != 0) Error_Show_Action("Illegal argument count", false);
}

void F_AchievementAvailable(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    SetReal(result, 0);
    if (argc != 0) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    SetReal(result, g_AchievementCache.enabled ? 1 : 0);
}

void F_AchievementPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (argc != 2) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    // Both types must be right, since the hook is handed a text and a number.
    if (!IsString(args[0]) || !IsReal(args[1])) {
        Error_Show_Action("Illegal argument type", false);
        return;
    }
    if (g_AchievementCache.enabled) AchievementPostHook(Arg_GetString(args, 0), Arg_GetReal(args, 1));
}

void F_AchievementEvent(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
    g_OutputConsole->Output("Calling F_Nixa_AchievementEvent\n");
}

// -- cloud storage ---------------------------------------------------------------

void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The id the next request would get; no request is made.
    SetReal(result, Async_PeekNextId());
}

void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (argc != 2) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    if (!IsString(args[0]) && !IsString(args[1])) {
        Error_Show_Action("Illegal argument type", false);
        return;
    }
    // The id is only looked at, not taken, so two saves in a row give the same id if no request is
    // made between them.
    SetReal(result, Async_PeekNextId());
}

void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (argc != 2) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    if (!IsString(args[0]) && !IsString(args[1])) {
        Error_Show_Action("Illegal argument type", false);
        return;
    }
    const char* name = Arg_GetString(args, 0);
    // A null name is replaced before it reaches the path lookup, and again for the message below.
    const std::string path = LoadSave_ReadOrderPath(name ? name : "");
    size_t size = 0;
    // The read serves as the test that the file can be opened; its contents are not passed on. An
    // empty path skips the read and counts as a failure.
    uint8_t* data = path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), &size);
    if (!data) {
        // A file that cannot be read is only noted on the debug console: the script gets 0 and no
        // script error is raised.
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    // The buffer belongs to this function once the read succeeds, so it has to be freed before
    // returning.
    MEM_FREE(data);
    SetReal(result, Async_PeekNextId());
}

// -- advertising -----------------------------------------------------------------

void F_NixaEnableAds(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (argc != 5) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    for (int i = 0; i < 5; ++i) {
        if (!IsReal(args[i])) {
            Error_Show_Action("Illegal argument type", false);
            return;
        }
    }
    AdsHook();
}

void F_AdsSlotNoResult(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is tested first, so args[0] is not read when it does not exist. A call without
    // arguments does nothing and reports nothing.
    if (argc >= 1 && ValidAdSlot(args, 0)) AdsHook();
}

void F_AdsSlotZero(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (argc >= 1 && ValidAdSlot(args, 0)) AdsHook();
}

void F_AdsMove(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The slot is the third argument here; the first two are not looked at.
    if (argc >= 3 && ValidAdSlot(args, 2)) AdsHook();
}

// -- timer, GUI layer, device input ----------------------------------------------

void F_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A double holds whole numbers exactly up to 2^53; beyond that the low digits would be lost.
    SetReal(result, double(Timing_Time()));
}

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (argc < 2) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    g_GUIWidth = Arg_GetInt32(args, 0);
    g_GUIHeight = Arg_GetInt32(args, 1);
    // Undoes everything F_DisplaySetGuiMaximise sets, so whichever of the two builtins ran last
    // decides the layout.
    g_GUIMaximiseXOffset = g_GUIMaximiseYOffset = kGUINoOffset;
    g_GUIMaximiseXScale = g_GUIMaximiseYScale = 1.0f;
    g_GUIMaximise = false;
    // During GUI drawing the change has to take effect at once, so the projection is set up again.
    // The call takes no arguments, so the globals must be written before it. Outside GUI drawing
    // the values are only stored.
    if (g_bDrawingGUI) GR_GUI_SetupProjection();
}

void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_GUIMaximise = true;
    // -1 stands for no fixed size: the size getters then answer with the back buffer size and
    // ToGui keeps its scale of 1.
    g_GUIWidth = g_GUIHeight = -1;
    // Arguments can be left out only from the end, so giving an offset means giving both scales
    // first. A missing scale is 1 and a missing offset is kGUINoOffset.
    g_GUIMaximiseXScale = argc > 0 ? Arg_GetFloat(args, 0) : 1.0f;
    g_GUIMaximiseYScale = argc > 1 ? Arg_GetFloat(args, 1) : 1.0f;
    g_GUIMaximiseXOffset = argc > 2 ? Arg_GetFloat(args, 2) : kGUINoOffset;
    g_GUIMaximiseYOffset = argc > 3 ? Arg_GetFloat(args, 3) : kGUINoOffset;
    if (g_bDrawingGUI) GR_GUI_SetupProjection();
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A size of 0 counts as set and is returned as 0; only a negative one falls back to the back
    // buffer.
    SetReal(result, g_GUIWidth >= 0 ? g_GUIWidth : Display_GetBackBufferWidth());
}

void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GUIHeight >= 0 ? g_GUIHeight : Display_GetBackBufferHeight());
}

void F_DeviceMouseXToGui(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    MouseToGui(result, argc, args, true);
}

void F_DeviceMouseYToGui(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    MouseToGui(result, argc, args, false);
}

void F_DeviceMouseCheckButton(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CheckButton(result, argc, args, ButtonState::Held);
}

void F_DeviceMouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CheckButton(result, argc, args, ButtonState::Pressed);
}

void F_DeviceMouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CheckButton(result, argc, args, ButtonState::Released);
}

void F_DeviceMouseX(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    // A missing argument is treated like an unknown device: the answer is 0 and no error is
    // reported.
    const int device = argc >= 1 ? MouseDevice(Arg_GetReal(args, 0), true) : -1;
    if (device >= 0) SetReal(result, GR_Window_ViewsMouseGetX(device));
}

void F_DeviceMouseY(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    const int device = argc >= 1 ? MouseDevice(Arg_GetReal(args, 0), true) : -1;
    if (device >= 0) SetReal(result, GR_Window_ViewsMouseGetY(device));
}

void F_DeviceMouseRawX(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    const int device = argc >= 1 ? MouseDevice(Arg_GetReal(args, 0), false) : -1;
    // MouseDevice has already kept the index inside the array. The second limit matters only if
    // kIOMouseDevices grows beyond 11, when devices from 11 on would still answer 0.
    if (device >= 0 && device <= kRawDeviceLast) SetReal(result, g_MouseDeviceX[device]);
}

void F_DeviceMouseRawY(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    const int device = argc >= 1 ? MouseDevice(Arg_GetReal(args, 0), false) : -1;
    if (device >= 0 && device <= kRawDeviceLast) SetReal(result, g_MouseDeviceY[device]);
}

void F_FacebookStatus(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "IDLE");
}

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_Paused ? 1 : 0);
}

void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_bWindowActive ? 1 : 0);
}

// -- analytics -------------------------------------------------------------------

void F_AnalyticsEvent(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc >= 1) AnalyticsHook(Arg_GetString(args, 0));
}

void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const char* name = Arg_GetString(args, 0);
    // Two arguments are a name and half a pair, so the event goes out under its name alone.
    if (argc < 3) {
        AnalyticsHook(name);
        return;
    }
    // Pairs after the name; an odd last argument is left out.
    const int pairs = (argc - 1) / 2;
    // Six arguments make (6 - 1) / 2 = 2 pairs, in args[1] to args[4], and args[5] is dropped
    // unchecked. Every pair is checked before the hook is called, so one bad pair stops the whole
    // event.
    for (int i = 0; i < pairs; ++i) {
        if (!IsString(args[1 + 2 * i]) || !IsReal(args[2 + 2 * i])) {
            Error_Show("malformed analytics parameter must be string, number pair", false);
            return;
        }
    }
    AnalyticsPairsHook(name, pairs, args + 1);
}

// -- phone tiles -----------------------------------------------------------------

template <int Tile>
void F_PhoneTile(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Catches an index without a table entry at compile time. A table entry without an
    // instantiation is not caught here.
    static_assert(Tile >= 0 && Tile < int(std::size(kPhoneTiles)));
    SetReal(result, 0);
    const PhoneTile& tile = kPhoneTiles[Tile];
    // The count is compared first, so args[0] is read only when it is there.
    const bool fits = argc == 1 && (tile.wantsString ? IsString(args[0]) : IsReal(args[0]));
    if (fits)
        g_DebugConsole->Output("%s", kNotSupportedPhone);
    else
        g_DebugConsole->Output("incorrect arguments to %s\n", tile.signature);
}
// The template's body is in this .cpp, so other source files can link only to the instantiations
// listed here. There is one for each entry of kPhoneTiles, 0 to 13.
template void F_PhoneTile<0>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<1>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<2>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<3>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<4>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<5>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<6>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<7>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<8>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<9>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<10>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<11>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<12>(RValue&, CInstance*, CInstance*, int, RValue*);
template void F_PhoneTile<13>(RValue&, CInstance*, CInstance*, int, RValue*);

// Kept out of kPhoneTiles because it accepts arguments of every count and type without checking
// them.
void F_PhoneTileWideContent(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
    g_DebugConsole->Output("%s", kNotSupportedPhone);
}

void F_PhoneTileCycleImages(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    // Of the up to nine filenames, only the first has its type checked.
    if (argc >= 1 && argc <= 9 && IsString(args[0])) {
        g_DebugConsole->Output("%s", kNotSupportedPhone);
        return;
    }
    g_DebugConsole->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    Error_Show_Action("Illegal argument count", false);
}

// -- runner and application surface ----------------------------------------------

void F_TqlReleaseMode(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The sense is inverted: an argument of 0 passes true and 1 passes false. Exactly 0.5 counts
    // with 1.
    if (argc >= 1) Runner_SetReleaseMode(Arg_GetReal(args, 0) < 0.5);
}

void F_ApplicationSurfaceDrawEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Numbers above 0.5 mean true, so 0.5 itself switches the drawing off.
    if (argc >= 1) g_ApplicationSurfaceAutoDraw = Arg_GetReal(args, 0) > 0.5;
}

void F_ApplicationSurfaceEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // The size is kept only while the surface is still enabled, so disabling it twice does not
    // overwrite the kept size. The test needs the old state and must come before the flag is
    // changed.
    if (g_ApplicationSurfaceEnabled) {
        g_ApplicationSurfaceKeptWidth = g_ApplicationSurfaceWidth;
        g_ApplicationSurfaceKeptHeight = g_ApplicationSurfaceHeight;
    }
    g_ApplicationSurfaceEnabled = Arg_GetReal(args, 0) > 0.5;
}

void F_ApplicationSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_ApplicationSurfaceEnabled ? 1 : 0);
}

void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const GR_ContentRect rect = GR_Window_GetContentRect();
    // Only val is written below, so the helper is relied on to make the four items reals.
    RValue* items = Graphics_MakeRealArray(result, 4);
    if (!items) return;
    items[0].val = rect.left;
    items[1].val = rect.top;
    // The far edges, not a width and a height; a script gets the size by subtracting the first two
    // items.
    items[2].val = rect.right;
    items[3].val = rect.bottom;
}

void F_NxgPlayerRun(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    const char* game = Arg_GetString(args, 0);
    const char* exitGame = Arg_GetString(args, 1);
    char bundle[1024], save[1024], exitPath[1024];
    LoadSave_BundlePath(bundle, sizeof bundle, game ? game : "");
    LoadSave_SavePath(save, sizeof save, game ? game : "");
    // The game to return to is looked for in the save area only, and its existence is not checked
    // here.
    LoadSave_SavePath(exitPath, sizeof exitPath, exitGame ? exitGame : "");
    // A copy in the save area wins over the bundled one. The bundle is used only when it has the
    // file and the save area has not; with the file in both places or in neither, the save path is
    // taken and external calls are turned off.
    const bool inBundle = bundle[0] && LoadSave_FileExists(bundle) && !(save[0] && LoadSave_FileExists(save));
    PendingGameSwitch request;
    request.gameFile = inBundle ? bundle : save;
    request.exitGameFile = exitPath;
    // A game the scripts wrote (perhaps downloaded) may not load native
    // libraries: it runs with external calls off.
    request.externalCallsOff = !inBundle;
    if (request.externalCallsOff)
        g_DebugConsole->Output("nxg_player_run: \"%s\" comes from the save area; it runs with -ext\n",
                               request.gameFile.c_str());
    // Stored last, when all fields are filled in. The current game goes on running, and
    // Platform_GameSwitchPending answers true while gameFile is not empty. A later call replaces
    // this request.
    g_PendingGameSwitch = request;
}

void F_NxgPlayerRestarted(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_FirstRun ? 0 : 1);
}

void F_NxgPlayerLaunchArgs(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, g_Settings.launchArgs.c_str());
}

// -- module entry points ----------------------------------------------------------

void OS_SetPauseEvent()
{
    // Only raises the pending flag, so an event that arrives in the middle of a frame does not
    // change what scripts read until the next OS_UpdatePauseEvent.
    g_PausePending = true;
}

void OS_UpdatePauseEvent()
{
    // Needs one call per frame for the one-frame rule to hold: the first call after an event sets
    // g_Paused, and the next clears it unless a new event has arrived, in which case it stays set.
    // Several events before one call count as one.
    if (g_PausePending) {
        g_DebugConsole->Output("Pause event has been registered for this frame\n");
        g_Paused = true;
        g_PausePending = false;
    } else if (g_Paused) {
        g_DebugConsole->Output("Pause event has been unregistered\n");
        g_Paused = false;
    }
}

bool Platform_GameSwitchPending()
{
    // There is no separate flag: a non-empty gameFile is the request, so emptying it is what ends
    // one.
    return !g_PendingGameSwitch.gameFile.empty();
}

void Platform_RunScriptCallbacks()
{
    // No service of this platform calls back into scripts: the queue is
    // never made, so there is nothing to run.
}

void Platform_ResetRunState()
{
    // Both flags have to go: a leftover pending flag would give the next run a pause it never had,
    // and a leftover g_Paused would be read until the next update. A pending game switch is not
    // touched here.
    g_PausePending = false;
    g_Paused = false;
}

namespace {

// Stands behind every name in kWin8Names. It reads no arguments, so the differing counts there do
// not matter to it.
void F_Win8NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
    g_DebugConsole->Output("Windows8 functionality not supported\n");
}

void F_PushLocalNotification(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
    g_DebugConsole->Output("Push notification functionality not supported on this platform\n");
}

// A builtin's script name and the argument count it is registered with; the handler is the same
// for the whole table.
struct Registration {
    const char* name;
    int argc;
};

constexpr Registration kWin8Names[] = {
    {"win8_livetile_tile_notification", 4}, {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1}, {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1}, {"win8_appbar_enable", 1}, {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1}, {"win8_share_image", 3}, {"win8_share_screenshot", 2},
    {"win8_share_file", 3}, {"win8_share_url", 3}, {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2}, {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4}, {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3}, {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1}, {"win8_search_disable", 0}, {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0}, {"win8_secondarytile_pin", 8}, {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2}, {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2}, {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1}, {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1}, {"win8_livetile_notification_end", 0},
};

} // namespace

void InitWin8Functions()
{
    // The names are string literals, which last for the whole program, so the pointers handed over
    // stay valid.
    for (const Registration& r : kWin8Names) Code_Function_Add(r.name, F_Win8NotSupported, r.argc, false);
}

void Push_Announce()
{
    // Ends without a newline, so the next debug output continues on this line.
    g_DebugConsole->Output("InitPushFunctions...");
}

void Push_RegisterFunctions()
{
    // Only this one tells the user that push is missing; the three below answer -1 without a
    // message.
    Code_Function_Add("push_local_notification", F_PushLocalNotification, 4, false);
    Code_Function_Add("push_get_first_local_notification", F_StubMinusOne, 1, false);
    Code_Function_Add("push_get_next_local_notification", F_StubMinusOne, 1, false);
    Code_Function_Add("push_cancel_local_notification", F_StubMinusOne, 1, false);
}

void InitPushFunctions()
{
    Push_Announce();
    Push_RegisterFunctions();
}
