/*
 * Connects script access to the builtin global variables with the runner's state. Registration
 * enters name, getter and optional setter rows in the builtin table; a later access runs one of
 * these functions with an index and a value to fill or store. The accessors hold almost no state
 * themselves: they read and write globals and hooks of the room, input, event and error modules,
 * and convert between those and script values. Only the working directory text is kept here; it
 * has to be reset before a new run can set it again.
 */
#include "runtime/Variable_Global.h"

#include "core/ArgConvert.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "core/Timing.h"
#include "core/Utf8.h"
#include "core/VM.h"
#include "core/Variable.h"
#include "platform/OSInfo.h"
#include "runtime/Event.h"
#include "runtime/IO.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Command.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Variable_Instance.h"

// Points at the real dispatcher from the start, so the lives and health setters call it without a
// null test; a replacement must not be null either.
void (*g_pfnPerformEventAll)(int type, int number) = PerformEvent_All;
const char* (*g_pfnTempDirectory)() = Variable_NoTempDirectory;

namespace {

// Either empty or a folder that ends in its separator, so a file name can be appended directly.
std::string g_WorkingDirectory;
// Kept apart from the text because empty is also a valid result: after a game file without a
// folder the text is empty, yet a second call must still be ignored.
bool g_WorkingDirectorySet = false;

constexpr int kEventOther = 7;
constexpr int kEventNoMoreLives = 6;
constexpr int kEventNoMoreHealth = 9;

// Releases what out held before overwriting it, so out must be a valid value and not raw storage.
// The constant true lets a getter return this call directly.
bool SetReal(RValue* out, double d)
{
    RValue_Release(*out);
    *out = RValue_MakeReal(d);
    return true;
}

// A null text reads as an empty string. Some callers pass characters that die when they return,
// such as the local buffer in GV_KeyboardLastChar, so out must not depend on the pointer
// afterwards.
bool SetText(RValue* out, const char* text)
{
    RValue_SetString(*out, text ? text : "");
    return true;
}

// Passes on the counted string itself instead of its characters. A string that was never set is
// null and takes the SetText path, so scripts still receive a string value.
bool SetShared(RValue* out, CountedString* s)
{
    if (!s) return SetText(out, "");
    RValue_SetStringShared(*out, s);
    return true;
}

// Number conversion comes first, then rounding to 32 bits; the setters that store integers share
// this so that they agree on fractions.
int32_t Rounded(const RValue* v)
{
    return Real_RoundToInt32(RValue_ToReal(*v));
}

// Rounded yields a whole number, so the comparison means 1 or more: 2 is true, 0.2 rounds to 0 and
// is false, and so is -3.
bool AsFlag(const RValue* v)
{
    return Rounded(v) > 0.5;
}

// The kind field can carry bits outside the mask, so the type is compared only after they are
// stripped.
bool IsString(const RValue* v)
{
    return (v->kind & kValueKindMask) == VALUE_STRING;
}

// A string value's text replaces caption (one more reference); other values
// leave it as it was.
bool SetCaption(CountedString*& caption, const RValue* v)
{
    // An ignored value still returns true, so the script's assignment does not count as failed.
    if (!IsString(v)) return true;
    Run_SetCaption(caption, v->pStr);
    return true;
}

// For accessors that need neither the object nor the index; the bodies rely on the parameter names
// out and value. Functions that use the index spell out their signature instead.
#define GETTER(name) bool name(NXObjectBase*, int32_t, RValue* out)
#define SETTER(name) bool name(NXObjectBase*, int32_t, const RValue* value)

GETTER(GV_ArgumentRelative) { return SetReal(out, g_ActionRelative ? 1.0 : 0.0); }
GETTER(GV_EventType) { return SetReal(out, g_CurrentEventType); }
GETTER(GV_EventNumber) { return SetReal(out, g_CurrentEventNumber); }
GETTER(GV_EventObject) { return SetReal(out, g_CurrentEventObject); }
// The running action: the number an error report would show, less 1.
GETTER(GV_EventAction)
{
    ErrorLocation where;
    g_pfnErrorLocation(&where);
    return SetReal(out, Error_ActionNumber(where) - 1);
}

// The flag is inverted: with bit 0 clear the variable reads 1, with it set 0. Other bits do not
// matter, so a debugFlag of 2 still reads 1.
GETTER(GV_DebugMode) { return SetReal(out, (g_GameHeader.debugFlag & 1) == 0 ? 1.0 : 0.0); }
// An address with all bits set, which keeps it distinct from the null address of pointer_null.
GETTER(GV_PointerInvalid)
{
    RValue_Release(*out);
    *out = RValue_MakePtr(reinterpret_cast<void*>(intptr_t(-1)));
    return true;
}
GETTER(GV_PointerNull)
{
    RValue_Release(*out);
    *out = RValue_MakePtr(nullptr);
    return true;
}
GETTER(GV_Undefined)
{
    RValue_Release(*out);
    *out = RValue_MakeUndefined();
    return true;
}
// A kind of its own: neither the undefined value nor the pointer kind with a null address.
GETTER(GV_Null)
{
    RValue_Release(*out);
    *out = RValue_MakeKind(VALUE_NULL);
    return true;
}

// Script arguments: the running call's g_ArgCount values at g_Args.
const char kArgumentNotProvided[] = "illegal access of argument, argument is not provided to script";

// Serves argument0 to argument15. An argument the caller did not pass reads as undefined without
// an error: with a count of 2, argument2 fails the test 2 < 2 and out stays undefined. GV_Argument
// reports an error in the same case.
bool ReadArgument(int n, int32_t index, RValue* out)
{
    // Clearing out before the argument is read means out must not be the argument's own storage.
    RValue_Release(*out);
    *out = RValue_MakeUndefined();
    if (n < g_ArgCount && g_Args) RValue_ReadIndexed(*out, g_Args[n], index);
    return true;
}

// The argument storage holds only the call's values: a write to a position at
// or past the count would land outside it and is ignored.
bool WriteArgument(int n, int32_t index, const RValue* value)
{
    // The dropped write reports success, so assigning to an argument that was not passed raises
    // nothing here.
    if (n < 0 || n >= g_ArgCount || !g_Args) return true;
    RValue_WriteIndexed(g_Args[n], *value, index);
    return true;
}

// The position is a template parameter because a getter receives no other hint of which table row
// it serves. The index is then free to address an element inside the argument: argument2[3]
// arrives as N = 2 and index = 3.
template <int N>
bool GV_ArgumentN(NXObjectBase*, int32_t index, RValue* out)
{
    return ReadArgument(N, index, out);
}
template <int N>
bool SV_ArgumentN(NXObjectBase*, int32_t index, const RValue* value)
{
    return WriteArgument(N, index, value);
}

// Here the index picks the argument itself, and its whole value is copied.
bool GV_Argument(NXObjectBase*, int32_t index, RValue* out)
{
    // An access without an index counts as negative.
    if (index < 0 || index >= g_ArgCount || !g_Args) {
        // Leaves out as it came in; only the error tells the script that nothing was read.
        Error_Show_Action(kArgumentNotProvided, true);
        return true;
    }
    RValue_Copy(*out, g_Args[index]);
    return true;
}
bool SV_Argument(NXObjectBase*, int32_t index, const RValue* value)
{
    // A missing index or one outside 0..15 falls back to position 0. An index in that range is
    // still checked against the count by WriteArgument: with three arguments, a write to
    // argument[7] is dropped. kArrayNoIndex makes the write replace the whole argument.
    int n = (index >= 0 && index <= 15) ? index : 0;
    return WriteArgument(n, kArrayNoIndex, value);
}
GETTER(GV_ArgumentCount) { return SetReal(out, g_ArgCount); }

// The current room and its settings. Without a room the settings read as 0
// (the caption as empty) and writes to them are dropped.
GETTER(GV_Room) { return SetReal(out, g_RoomIndex); }
// g_RoomIndex is not assigned here; the change is left to Command_RoomGoto, so room cannot be
// treated as a plain stored number.
SETTER(SV_Room)
{
    Command_RoomGoto(Rounded(value));
    return true;
}
GETTER(GV_RoomFirst) { return SetReal(out, Room_First()); }
GETTER(GV_RoomLast) { return SetReal(out, Room_Last()); }
GETTER(GV_RoomWidth) { return SetReal(out, g_RunRoom ? g_RunRoom->width : 0); }
SETTER(SV_RoomWidth)
{
    if (g_RunRoom) g_RunRoom->width = Rounded(value);
    return true;
}
GETTER(GV_RoomHeight) { return SetReal(out, g_RunRoom ? g_RunRoom->height : 0); }
SETTER(SV_RoomHeight)
{
    if (g_RunRoom) g_RunRoom->height = Rounded(value);
    return true;
}
GETTER(GV_RoomCaption) { return SetText(out, g_RunRoom ? g_RunRoom->caption : nullptr); }
SETTER(SV_RoomCaption)
{
    if (!g_RunRoom) return true;
    // The room owns its caption: it is duplicated here and freed by the next write. The copy is
    // made before the old text is freed, so the new text may even point into the old one. A value
    // that is not a string clears the caption, whereas SetCaption would keep it.
    char* text = IsString(value) ? VM_StrDup(RValue_GetString(*value)) : nullptr;
    if (g_RunRoom->caption) MEM_FREE(g_RunRoom->caption);
    g_RunRoom->caption = text;
    return true;
}
GETTER(GV_RoomSpeed) { return SetReal(out, g_RunRoom ? g_RunRoom->speed : 0); }
SETTER(SV_RoomSpeed)
{
    const int32_t speed = Rounded(value);
    // Tests the rounded number, so 0.2 becomes 0 and is refused. The check precedes the room test,
    // which means a bad speed is reported even when no room is running, and the stored speed stays
    // as it was.
    if (speed < 1) {
        Error_Show_Action("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (g_RunRoom) g_RunRoom->speed = speed;
    return true;
}
GETTER(GV_RoomPersistent) { return SetReal(out, g_RunRoom && g_RunRoom->persistent ? 1.0 : 0.0); }
SETTER(SV_RoomPersistent)
{
    if (g_RunRoom) g_RunRoom->persistent = AsFlag(value);
    return true;
}
GETTER(GV_BackgroundColour) { return SetReal(out, g_RunRoom ? double(g_RunRoom->colour) : 0.0); }
// Rounds as a signed number and then stores the bits as unsigned: -1 is kept as 4294967295, and
// the getter returns that positive number.
SETTER(SV_BackgroundColour)
{
    if (g_RunRoom) g_RunRoom->colour = uint32_t(Rounded(value));
    return true;
}
GETTER(GV_BackgroundShowColour) { return SetReal(out, g_RunRoom && g_RunRoom->showColour ? 1.0 : 0.0); }
SETTER(SV_BackgroundShowColour)
{
    if (g_RunRoom) g_RunRoom->showColour = AsFlag(value);
    return true;
}

GETTER(GV_TransitionKind) { return SetReal(out, g_TransitionKind); }
SETTER(SV_TransitionKind)
{
    (void)value;
    // The assigned value is dropped: every write prints this message and leaves the kind at 0.
    g_DebugConsole->Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                           "SV_TransitionKind() .\n");
    g_TransitionKind = 0;
    return true;
}
// No state stands behind this variable: writes are accepted and forgotten, reads give 0.
GETTER(GV_TransitionSteps) { return SetReal(out, 0.0); }
SETTER(SV_TransitionSteps)
{
    (void)value;
    return true;
}

GETTER(GV_Score) { return SetReal(out, g_Score); }
SETTER(SV_Score)
{
    g_Score = Rounded(value);
    return true;
}
GETTER(GV_Lives) { return SetReal(out, g_Lives); }
// The event marks the step from above 0 to below 1: going from 3 to 0 raises it, going from 0 to
// -1 does not. The new number is stored first, so event code reads it and may set lives again; a
// handler that restores 3 starts from 0 and raises nothing further.
SETTER(SV_Lives)
{
    int32_t old = g_Lives;
    g_Lives = Rounded(value);
    if (old > 0 && g_Lives < 1 && g_NewRoom == kRoomNoChange)
        g_pfnPerformEventAll(kEventOther, kEventNoMoreLives);
    return true;
}
GETTER(GV_Health) { return SetReal(out, g_Health); }
// Works like lives but without rounding: a fall from 5 to 0.4 raises nothing, and the following
// fall to 0 does.
SETTER(SV_Health)
{
    double old = g_Health;
    g_Health = RValue_ToReal(*value);
    if (old > 0 && g_Health <= 0 && g_NewRoom == kRoomNoChange)
        g_pfnPerformEventAll(kEventOther, kEventNoMoreHealth);
    return true;
}

GETTER(GV_GameId) { return SetReal(out, g_GameHeader.gameId); }
GETTER(GV_GameGuid) { return SetText(out, ""); }
GETTER(GV_GameDisplayName) { return SetText(out, g_GameHeader.displayName.c_str()); }
GETTER(GV_GameProjectName) { return SetText(out, g_GameHeader.gameName.c_str()); }
// The temporary string lives until the end of the full expression, which covers the SetText call;
// its c_str() must not be stored in a variable first.
GETTER(GV_GameSaveId) { return SetText(out, Runner_GetSaveDirectory(g_GameHeader.gameName).c_str()); }
GETTER(GV_WorkingDirectory) { return SetText(out, g_WorkingDirectory.c_str()); }
GETTER(GV_ProgramDirectory) { return SetText(out, Runner_GetProgramDirectory().c_str()); }
// The hook is asked at each read, so a folder installed after registration is seen at once.
GETTER(GV_TempDirectory) { return SetText(out, g_pfnTempDirectory()); }

// The running room's active list, as event dispatch reaches it.
CInstance* FirstActive()
{
    return g_EventHost.firstActive();
}

// Counts by walking the list at each read, so the cost grows with the number of active instances.
GETTER(GV_InstanceCount)
{
    int n = 0;
    for (CInstance* i = FirstActive(); i; i = i->next) ++n;
    return SetReal(out, n);
}
// The index is a position in the active list, not an id, so it can name another instance once the
// list changes. With two active instances, indexes 0 and 1 give their ids, and index 2 runs off
// the end and gives -4.
bool GV_InstanceId(NXObjectBase*, int32_t index, RValue* out)
{
    constexpr int kNoone = -4;
    if (index < 0) return SetReal(out, kNoone);   // also an access without an index
    int n = 0;
    for (CInstance* i = FirstActive(); i; i = i->next, ++n)
        if (n == index) return SetReal(out, i->id);
    return SetReal(out, kNoone);
}
GETTER(GV_ViewCurrent) { return SetReal(out, g_ViewCurrent); }

GETTER(GV_CursorSprite) { return SetReal(out, g_CursorSprite); }
SETTER(SV_CursorSprite)
{
    g_CursorSprite = Rounded(value);
    return true;
}
GETTER(GV_ShowScore) { return SetReal(out, g_ShowScore ? 1.0 : 0.0); }
SETTER(SV_ShowScore)
{
    g_ShowScore = AsFlag(value);
    // Set by any write, also one that turns the score off; show_lives and show_health leave no
    // such mark.
    g_ScoreCaptionSet = true;
    return true;
}
GETTER(GV_ShowLives) { return SetReal(out, g_ShowLives ? 1.0 : 0.0); }
SETTER(SV_ShowLives)
{
    g_ShowLives = AsFlag(value);
    return true;
}
GETTER(GV_ShowHealth) { return SetReal(out, g_ShowHealth ? 1.0 : 0.0); }
SETTER(SV_ShowHealth)
{
    g_ShowHealth = AsFlag(value);
    return true;
}
GETTER(GV_CaptionScore) { return SetShared(out, g_CaptionScore); }
SETTER(SV_CaptionScore) { return SetCaption(g_CaptionScore, value); }
GETTER(GV_CaptionLives) { return SetShared(out, g_CaptionLives); }
SETTER(SV_CaptionLives) { return SetCaption(g_CaptionLives, value); }
GETTER(GV_CaptionHealth) { return SetShared(out, g_CaptionHealth); }
SETTER(SV_CaptionHealth) { return SetCaption(g_CaptionHealth, value); }

GETTER(GV_Fps) { return SetReal(out, g_Fps); }
GETTER(GV_FpsReal) { return SetReal(out, double(g_FpsReal)); }
GETTER(GV_CurrentTime) { return SetReal(out, double(Timing_Time() / 1000)); }

GETTER(GV_SecureMode) { return SetReal(out, 0.0); }
GETTER(GV_ErrorOccurred) { return SetReal(out, g_ErrorOccurred ? 1.0 : 0.0); }
SETTER(SV_ErrorOccurred)
{
    // Compares the unrounded number, unlike AsFlag, so exactly 0.5 is true whichever way rounding
    // settles a tie.
    g_ErrorOccurred = RValue_ToReal(*value) >= 0.5;
    return true;
}
GETTER(GV_ErrorLast) { return SetShared(out, g_ErrorLast); }
// Follows the caption rule: only a string replaces the stored error, other values leave it.
SETTER(SV_ErrorLast) { return SetCaption(g_ErrorLast, value); }
GETTER(GV_ApplicationSurface) { return SetReal(out, double(g_ApplicationSurface)); }

// Input: the state of this step (IO.h); device 0 is the system mouse.
GETTER(GV_MouseX)
{
    // The hook delivers both coordinates in one call, so each getter drops the one it does not
    // need. Both start at 0, which is what a hook that stores nothing would leave.
    int x = 0, y = 0;
    g_pfnDeviceMouseToRoom(0, &x, &y);
    return SetReal(out, x);
}
GETTER(GV_MouseY)
{
    int x = 0, y = 0;
    g_pfnDeviceMouseToRoom(0, &x, &y);
    return SetReal(out, y);
}
GETTER(GV_MouseButton) { return SetReal(out, IO_GetCurrentButton(0)); }
SETTER(SV_MouseButton)
{
    IO_SetCurrentButton(Rounded(value), 0);
    return true;
}
GETTER(GV_MouseLastButton) { return SetReal(out, IO_GetLastButton(0)); }
SETTER(SV_MouseLastButton)
{
    IO_SetLastButton(Rounded(value), 0);
    return true;
}
GETTER(GV_KeyboardKey) { return SetReal(out, IO_GetCurrentKey()); }
SETTER(SV_KeyboardKey)
{
    IO_SetCurrentKey(Rounded(value));
    return true;
}
GETTER(GV_KeyboardLastKey) { return SetReal(out, IO_GetLastKey()); }
SETTER(SV_KeyboardLastKey)
{
    IO_SetLastKey(Rounded(value));
    return true;
}
GETTER(GV_KeyboardLastChar)
{
    // A 16-bit character takes at most three bytes in UTF-8, so the zeroed buffer always keeps a
    // terminator: 0xE9 becomes the bytes C3 A9 followed by zeros. Character 0 skips the encoding
    // and reads as empty text.
    char text[5] = {};
    char* cursor = text;
    uint32_t c = uint16_t(IO_GetLastChar());
    if (c != 0) UTF8_EncodeChar(cursor, c);
    return SetText(out, text);
}
SETTER(SV_KeyboardLastChar)
{
    if (!IsString(value)) return true;
    const char* text = RValue_GetString(*value);
    // Empty text leaves the last character alone. The cast to unsigned keeps a byte above 127 from
    // becoming a negative number.
    if (text && text[0]) IO_SetLastChar(uint8_t(text[0]));
    return true;
}
GETTER(GV_KeyboardString) { return SetText(out, IO_GetKeyboardString()); }
SETTER(SV_KeyboardString)
{
    // A value that is not a string is passed on as null, not ignored as in SV_KeyboardLastChar.
    IO_SetKeyboardString(IsString(value) ? RValue_GetString(*value) : nullptr);
    return true;
}

// What the game runs on (read only): os_type is Windows' 0, which games
// choose their paths by; no device and no browser.
GETTER(GV_OsType) { return SetReal(out, OS_GetType()); }
GETTER(GV_OsDevice) { return SetReal(out, -1); }
GETTER(GV_OsVersion) { return SetReal(out, OS_GetVersion()); }
GETTER(GV_OsBrowser) { return SetReal(out, -1); }
// With no browser to measure, the width and height are those of the back buffer.
GETTER(GV_BrowserWidth) { return SetReal(out, Display_GetBackBufferWidth()); }
GETTER(GV_BrowserHeight) { return SetReal(out, Display_GetBackBufferHeight()); }

#undef GETTER
#undef SETTER

} // namespace

// Adds the rows, then the room's background and view variables, and marks the numbered arguments
// last, because the marking finds them by name and needs them in the table.
void Variable_BuiltIn_RegisterGlobal()
{
    struct Row {
        const char* name;
        BuiltinGetter get;
        BuiltinSetter set;
    };
    // A null setter means the variable has no write function. The color and colour spellings share
    // their accessors, so a change to one applies to both.
    static const Row kRows[] = {
        {"argument_relative", GV_ArgumentRelative, nullptr},
        {"argument", GV_Argument, SV_Argument},
        {"argument0", GV_ArgumentN<0>, SV_ArgumentN<0>},
        {"argument1", GV_ArgumentN<1>, SV_ArgumentN<1>},
        {"argument2", GV_ArgumentN<2>, SV_ArgumentN<2>},
        {"argument3", GV_ArgumentN<3>, SV_ArgumentN<3>},
        {"argument4", GV_ArgumentN<4>, SV_ArgumentN<4>},
        {"argument5", GV_ArgumentN<5>, SV_ArgumentN<5>},
        {"argument6", GV_ArgumentN<6>, SV_ArgumentN<6>},
        {"argument7", GV_ArgumentN<7>, SV_ArgumentN<7>},
        {"argument8", GV_ArgumentN<8>, SV_ArgumentN<8>},
        {"argument9", GV_ArgumentN<9>, SV_ArgumentN<9>},
        {"argument10", GV_ArgumentN<10>, SV_ArgumentN<10>},
        {"argument11", GV_ArgumentN<11>, SV_ArgumentN<11>},
        {"argument12", GV_ArgumentN<12>, SV_ArgumentN<12>},
        {"argument13", GV_ArgumentN<13>, SV_ArgumentN<13>},
        {"argument14", GV_ArgumentN<14>, SV_ArgumentN<14>},
        {"argument15", GV_ArgumentN<15>, SV_ArgumentN<15>},
        {"argument_count", GV_ArgumentCount, nullptr},
        {"debug_mode", GV_DebugMode, nullptr},
        {"pointer_invalid", GV_PointerInvalid, nullptr},
        {"pointer_null", GV_PointerNull, nullptr},
        {"undefined", GV_Undefined, nullptr},
        {"null", GV_Null, nullptr},
        {"room", GV_Room, SV_Room},
        {"room_first", GV_RoomFirst, nullptr},
        {"room_last", GV_RoomLast, nullptr},
        {"transition_kind", GV_TransitionKind, SV_TransitionKind},
        {"transition_steps", GV_TransitionSteps, SV_TransitionSteps},
        {"score", GV_Score, SV_Score},
        {"lives", GV_Lives, SV_Lives},
        {"health", GV_Health, SV_Health},
        {"game_id", GV_GameId, nullptr},
        {"game_guid", GV_GameGuid, nullptr},
        {"game_display_name", GV_GameDisplayName, nullptr},
        {"game_project_name", GV_GameProjectName, nullptr},
        {"game_save_id", GV_GameSaveId, nullptr},
        {"working_directory", GV_WorkingDirectory, nullptr},
        {"program_directory", GV_ProgramDirectory, nullptr},
        {"temp_directory", GV_TempDirectory, nullptr},
        {"instance_count", GV_InstanceCount, nullptr},
        {"instance_id", GV_InstanceId, nullptr},
        {"room_width", GV_RoomWidth, SV_RoomWidth},
        {"room_height", GV_RoomHeight, SV_RoomHeight},
        {"room_caption", GV_RoomCaption, SV_RoomCaption},
        {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
        {"room_persistent", GV_RoomPersistent, SV_RoomPersistent},
        {"background_color", GV_BackgroundColour, SV_BackgroundColour},
        {"background_colour", GV_BackgroundColour, SV_BackgroundColour},
        {"background_showcolor", GV_BackgroundShowColour, SV_BackgroundShowColour},
        {"background_showcolour", GV_BackgroundShowColour, SV_BackgroundShowColour},
        {"view_current", GV_ViewCurrent, nullptr},
        {"cursor_sprite", GV_CursorSprite, SV_CursorSprite},
        {"show_score", GV_ShowScore, SV_ShowScore},
        {"show_lives", GV_ShowLives, SV_ShowLives},
        {"show_health", GV_ShowHealth, SV_ShowHealth},
        {"caption_score", GV_CaptionScore, SV_CaptionScore},
        {"caption_lives", GV_CaptionLives, SV_CaptionLives},
        {"caption_health", GV_CaptionHealth, SV_CaptionHealth},
        {"fps", GV_Fps, nullptr},
        {"fps_real", GV_FpsReal, nullptr},
        {"current_time", GV_CurrentTime, nullptr},
        {"event_type", GV_EventType, nullptr},
        {"event_number", GV_EventNumber, nullptr},
        {"event_object", GV_EventObject, nullptr},
        {"event_action", GV_EventAction, nullptr},
        {"secure_mode", GV_SecureMode, nullptr},
        {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
        {"error_last", GV_ErrorLast, SV_ErrorLast},
        {"application_surface", GV_ApplicationSurface, nullptr},
        {"mouse_x", GV_MouseX, nullptr},
        {"mouse_y", GV_MouseY, nullptr},
        {"mouse_button", GV_MouseButton, SV_MouseButton},
        {"mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton},
        {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
        {"keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey},
        {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
        {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
        {"os_type", GV_OsType, nullptr},
        {"os_device", GV_OsDevice, nullptr},
        {"os_version", GV_OsVersion, nullptr},
        {"os_browser", GV_OsBrowser, nullptr},
        {"browser_width", GV_BrowserWidth, nullptr},
        {"browser_height", GV_BrowserHeight, nullptr},
    };
    for (const Row& r : kRows) Variable_BuiltIn_Add(r.name, r.get, r.set);
    Variable_BuiltIn_RegisterRoomDraw();
    // Tells the table which position each numbered name stands for; plain "argument" stays
    // unmarked. The bound must match the rows above and the limit in SV_Argument.
    for (int n = 0; n <= 15; ++n) {
        const std::string name = "argument" + std::to_string(n);
        Variable_BuiltIn_MarkArgument(Variable_BuiltIn_Find(name.c_str()), n);
    }
}

// Freeing first lets this run again on a table that was already filled without the entries piling
// up.
void Variable_BuiltIn_Init()
{
    Variable_BuiltIn_Free();
    Variable_BuiltIn_RegisterInstance();
    Variable_BuiltIn_RegisterGlobal();
}

void Variable_BuiltIn_SetWorkingDirectory(const std::string& gameFile)
{
    if (g_WorkingDirectorySet) return;
    // Set before the path is examined, so a first call that finds no folder also counts as the one
    // call of the run.
    g_WorkingDirectorySet = true;
    size_t sep = gameFile.rfind('/');
    // A backslash is looked for only when the path has no forward slash at all.
    if (sep == std::string::npos) sep = gameFile.rfind('\\');
    // For "/games/a/data.win" the last separator is at 8, and the first 9 characters give
    // "/games/a/". "/data.win" has its separator at 0 and gives an empty text.
    g_WorkingDirectory = (sep == std::string::npos || sep == 0) ? std::string() : gameFile.substr(0, sep + 1);
    if (g_WorkingDirectory.empty()) return;
    std::string row(73, '#');
    g_DebugConsole->Output("%s\n", row.c_str());
    g_DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_WorkingDirectory.c_str());
    g_DebugConsole->Output("%s\n", row.c_str());
}

// Returns a reference to the live text, which a later set or reset changes; copy it to keep it
// beyond the run.
const std::string& Variable_BuiltIn_WorkingDirectory()
{
    return g_WorkingDirectory;
}

// The flag has to be cleared along with the text, or the next run's set call would return at once
// and leave the folder empty.
void Variable_BuiltIn_ResetWorkingDirectory()
{
    g_WorkingDirectory.clear();
    g_WorkingDirectorySet = false;
}
