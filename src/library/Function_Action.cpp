/*
 * Implements the action_* builtins and registers them by name. A handler converts its arguments,
 * applies the shared relative flag where its action has one, and then changes the instance, calls
 * an engine routine, or goes through the service pointers of g_ActionHost. Handlers whose service
 * may be shared with other actions note their name in s_Action first, and the Action_No routines
 * use it to log a service that is not connected. InitActionFunctions has to run before the
 * particle actions, because it marks their slots empty as well as adding the table's rows.
 */
#include "library/Function_Action.h"

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RealConvert.h"
#include "core/Error.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "core/MemoryManager.h"
#include "core/MessageBox.h"
#include "core/Script.h"
#include "core/Timing.h"
#include "core/WithIterator.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_WindowState.h"
#include "library/Function_Math.h"
#include "runtime/Command.h"
#include "runtime/Event.h"
#include "runtime/IO.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "sprites/Background.h"
#include "sprites/InstanceShape.h"
#include "sprites/RoomDraw.h"
#include "sprites/Sprite.h"

// Handlers call these pointers without testing them for null, so each member a handler uses must
// hold a callable function, if only one of the Action_No routines below.
ActionHost g_ActionHost;

// A negative id means that no system has been made; ActionSystem makes one on the first need.
int g_ActionParticleSystem = -1;
// These arrays start out filled with 0, which the handlers take for a made id since they test for
// less than 0. Action_ResetParticleState must therefore fill them with -1 before the first use.
int g_ActionParticleTypes[kActionParticleSlots];
int g_ActionParticleEmitters[kActionParticleSlots];

namespace {

// The action running, for the one line an unconnected service logs.
const char* s_Action = "action";

// Logs one line and returns; the caller chooses the answer that stands for a service that did
// nothing.
void Unavailable(const char* action, const char* service)
{
    g_DebugConsole->Output("%s: %s is not available\n", action, service);
}

// The test actions hand their answer to the script as a real, 1.0 or 0.0.
void SetResultBool(RValue& result, bool b) { result = RValue_MakeReal(b ? 1.0 : 0.0); }

// The flag is global and stays as the last write left it, so an action's effect depends on the
// action_set_relative or Action_SetRelative call before it.
bool Relative() { return g_ActionRelative; }

// A position argument pair, relative to the instance when the flag is set.
void Point(CInstance* self, RValue* args, int first, float& x, float& y)
{
    x = Arg_GetFloat(args, first);
    y = Arg_GetFloat(args, first + 1);
    // Without an instance there is nothing to be relative to, and the point is taken as room
    // coordinates even when the flag is set.
    if (Relative() && self) {
        x += self->x;
        y += self->y;
    }
}

// A 32-bit count (score, lives) with the relative flag's sum held to the
// 32-bit range rather than wrapped.
int32_t CountAmount(int32_t current, int32_t v)
{
    if (!Relative()) return v;
    // The sum is made in 64 bits: 2147483647 plus 1 is first 2147483648 and then held to
    // 2147483647.
    return Int64_HoldToInt32(int64_t(current) + v);
}

// An amount that the relative flag adds to the current value.
float Amount(float current, RValue* args, int n)
{
    // With a current value of 2 and an argument of 0.5, the answer is 2.5 when relative and 0.5
    // when not.
    const float v = Arg_GetFloat(args, n);
    return Relative() ? current + v : v;
}

// The text form of a value with every "#" a line break.
std::string HashText(const RValue& v)
{
    // The text is returned by value. Callers that pass c_str() of it straight into a call are
    // covered, because the temporary lives until that whole expression ends. There is no escape
    // for "#"; since it is a single ASCII byte, replacing it cannot split a UTF-8 character.
    std::string text;
    RValue_AppendText(text, v);
    for (char& c : text)
        if (c == '#') c = '\n';
    return text;
}

// ---------------------------------------------------------------------------
// Motion

void F_ActionSetRelative(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_ActionRelative = Arg_GetBool(args, 0);
}

void F_ActionSetSprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    Command_InstanceSprite(self, Arg_GetInt32(args, 0));
    const float scale = Arg_GetFloat(args, 1);
    // A scale of zero or less leaves both image scales as they were, so such a call changes the
    // sprite alone.
    if (scale > 0.0f) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}

void F_ActionMove(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The first argument is passed on unconverted, since Action_Move reads its nine characters
    // itself.
    if (self) Action_Move(self, args[0], Arg_GetFloat(args, 1));
}

void F_ActionSetMotion(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    const float direction = Arg_GetFloat(args, 0), speed = Arg_GetFloat(args, 1);
    // The relative form hands direction and speed to AddMotion as one motion. It does not add them
    // to the current direction and speed one by one, as action_set_gravity does with its pair.
    if (Relative()) {
        self->AddMotion(direction, speed);
        return;
    }
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

void F_ActionSetHSpeed(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // hspeed is read as a field but written through its setter, as are vspeed, speed and direction
    // in these actions; friction and gravity are plain fields. Keep to the setters when changing
    // the motion.
    if (self) self->SetHSpeed(Amount(self->hspeed, args, 0));
}

void F_ActionSetVSpeed(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (self) self->SetVSpeed(Amount(self->vspeed, args, 0));
}

void F_ActionSetGravity(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    // Direction and strength are both relative: a gravity of 0.5 at 270 with arguments 180 and 0.5
    // becomes 1.0 at 450. The angle is not brought back into 0 to 360 here.
    self->gravity_direction = Amount(self->gravity_direction, args, 0);
    self->gravity = Amount(self->gravity, args, 1);
}

void F_ActionSetFriction(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (self) self->friction = Amount(self->friction, args, 0);
}

void F_ActionMovePoint(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    float x, y;
    Point(self, args, 0, x, y);
    // Only the target point follows the relative flag; the speed in argument 2 is used as given.
    Command_MoveTowardsPoint(self, x, y, Arg_GetFloat(args, 2));
}

void F_ActionMoveTo(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    float x, y;
    Point(self, args, 0, x, y);
    self->SetPosition(x, y);
}

void F_ActionMoveStart(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // The start position is absolute, so the relative flag has no part in this.
    if (self) self->SetPosition(self->xstart, self->ystart);
}

void F_ActionSnap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_Snap(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_ActionWrap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int mode = Arg_GetInt32(args, 0);
    // Mode 0 sets the first direction flag, mode 1 the second and mode 2 both. Any other mode sets
    // neither.
    Command_Wrap(self, mode == 0 || mode == 2, mode == 1 || mode == 2);
}

void F_ActionReverseXDir(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (self) self->SetHSpeed(-self->hspeed);
}

void F_ActionReverseYDir(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (self) self->SetVSpeed(-self->vspeed);
}

// ---------------------------------------------------------------------------
// Instances and sprites

void F_ActionKillObject(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    Action_KillObject(self);
}

void F_ActionCreateObject(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Action_CreateObject(self, Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

void F_ActionCreateObjectMotion(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The order here is speed, then direction; action_set_motion takes direction first.
    Action_CreateObjectMotion(self, Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                              Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}

void F_ActionCreateObjectRandom(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int objects[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        // All four arguments are converted, even after an existing object is found, because the
        // draw below may pick any of the four slots.
        objects[i] = Arg_GetInt32(args, i);
        any = any || Object_Exists(objects[i]);
    }
    // Without one existing object the loop below would never end.
    if (!any) return;
    int pick;
    // Draws again until the slot holds an existing object, which gives each usable slot the same
    // chance. With slots 5, 5, 7 and -1, where 5 and 7 exist, object 5 comes up twice as often as
    // 7. The number of random draws used varies from call to call.
    do {
        pick = objects[Random_Int(4)];
    } while (!Object_Exists(pick));
    Action_CreateObject(self, pick, Arg_GetFloat(args, 4), Arg_GetFloat(args, 5));
}

void F_ActionChangeObject(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_InstanceChange(self, Arg_GetInt32(args, 0), Arg_GetBool(args, 1));
}

void F_ActionKillPosition(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x, y;
    // No instance is needed: Point then leaves the coordinates absolute.
    Point(self, args, 0, x, y);
    Command_DestroyAtPosition(x, y);
}

void F_ActionSpriteSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    Command_InstanceSprite(self, Arg_GetInt32(args, 0));
    const float frame = Arg_GetFloat(args, 1);
    // A negative frame keeps the current image_index, while image_speed below is set in either
    // case.
    if (frame >= 0.0f) self->image_index = frame;
    self->image_speed = Arg_GetFloat(args, 2);
}

void F_ActionSpriteTransform(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    float xs = Arg_GetFloat(args, 0), ys = Arg_GetFloat(args, 1);
    const int mirror = Arg_GetInt32(args, 3);
    // Mirror 1 flips x, 2 flips y and 3 flips both; other values flip nothing. The flip applies to
    // the scales given in the call, not to the instance's present ones: an x scale of 2 with
    // mirror 1 sets -2, however often the action runs.
    if (mirror == 1 || mirror == 3) xs = -xs;
    if (mirror == 2 || mirror == 3) ys = -ys;
    self->SetImageXScale(xs);
    self->SetImageYScale(ys);
    self->SetImageAngle(Arg_GetFloat(args, 2));
}

void F_ActionSpriteColour(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    self->image_blend = Arg_GetUInt32(args, 0);
    self->image_alpha = Arg_GetFloat(args, 1);
}

// ---------------------------------------------------------------------------
// Sounds

void F_ActionSound(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Action_Sound(Arg_GetInt32(args, 0), Arg_GetBool(args, 1));
}

void F_ActionEndSound(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int sound = Arg_GetInt32(args, 0);
    // The two sound systems are exclusive by option. The new one receives the id untested, while
    // the legacy one is asked first whether the sound exists, so that an unknown id is reported
    // and never reaches legacySoundStop.
    if (g_GameOptions.newAudio) g_ActionHost.stopSound(sound);
    else if (!g_ActionHost.legacySoundExists(sound)) Error_Show_Action("Trying to stop non-existing sound.", false);
    else g_ActionHost.legacySoundStop(sound);
}

void F_ActionIfSound(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    bool playing = false;
    const int sound = Arg_GetInt32(args, 0);
    // A sound unknown to the legacy system simply counts as not playing; unlike action_end_sound,
    // this reports nothing. The existence test comes first, so legacySoundPlaying sees only known
    // ids.
    if (g_GameOptions.newAudio) playing = g_ActionHost.soundIsPlaying(sound);
    else playing = g_ActionHost.legacySoundExists(sound) && g_ActionHost.legacySoundPlaying(sound);
    SetResultBool(result, playing);
}

// ---------------------------------------------------------------------------
// Rooms, alarms, timelines and the game

void F_ActionAnotherRoom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_RoomGoto(Arg_GetInt32(args, 0));
}

void F_ActionCurrentRoom(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomRestart(); }
void F_ActionPreviousRoom(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_ActionNextRoom(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }

void F_ActionIfPreviousRoom(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // There is a previous room exactly when the current one is not the first, so no search is
    // made.
    SetResultBool(result, g_RoomIndex != Room_First());
}

void F_ActionIfNextRoom(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultBool(result, g_RoomIndex != Room_Last());
}

// The general path of action_set_alarm. It starts again from the arguments, so it does not matter
// which of the two quick conversions failed.
[[gnu::noinline]] void SetAlarmConverting(CInstance* self, RValue* args)
{
    Action_SetAlarm(self, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_ActionSetAlarm(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Two plain reals, the usual call, convert in place and leave a handler
    // with no call in it; anything else goes through the converters.
    int32_t steps, alarm;
    if (Arg_TryInt32(args, 0, steps) && Arg_TryInt32(args, 1, alarm)) [[likely]]
        return Action_SetAlarm(self, steps, alarm);
    SetAlarmConverting(self, args);
}

void F_ActionSetTimeline(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    self->timeline_index = Arg_GetInt32(args, 0);
    self->timeline_position = Arg_GetFloat(args, 1);
    // This action starts the timeline in any case; action_timeline_set lets an argument decide.
    self->timeline_running = true;
}

void F_ActionSetTimelinePosition(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (self) self->timeline_position = Amount(self->timeline_position, args, 0);
}

void F_ActionSetTimelineSpeed(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (self) self->timeline_speed = Amount(self->timeline_speed, args, 0);
}

void F_ActionTimelineSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    self->timeline_index = Arg_GetInt32(args, 0);
    self->timeline_position = Arg_GetFloat(args, 1);
    // The two options count in opposite senses: 0 in argument 2 means running, while looping needs
    // a 1 in argument 3.
    self->timeline_running = Arg_GetInt32(args, 2) == 0;
    self->timeline_loop = Arg_GetInt32(args, 3) == 1;
}

void F_ActionTimelineStart(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (self) self->timeline_running = true;
}

void F_ActionTimelinePause(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // Pausing keeps the position, so action_timeline_start goes on from there. Stopping below also
    // sets the position back to 0, and both leave timeline_index alone.
    if (self) self->timeline_running = false;
}

void F_ActionTimelineStop(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (!self) return;
    self->timeline_position = 0.0f;
    self->timeline_running = false;
}

// Shows nothing; the only effect is that the input is cleared.
void F_ActionShowInfo(RValue&, CInstance*, CInstance*, int, RValue*) { IO_Clear(); }

// Plays nothing on this platform and reports success: only the input is cleared.
void F_ActionShowVideo(RValue&, CInstance*, CInstance*, int, RValue*) { IO_Clear(); }

void F_ActionEndGame(RValue&, CInstance*, CInstance*, int, RValue*) { Action_EndGame(); }
void F_ActionRestartGame(RValue&, CInstance*, CInstance*, int, RValue*) { Command_GameRestart(); }

// ---------------------------------------------------------------------------
// Tests

void F_ActionIf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The value is copied as it is, not turned into 0 or 1, so the caller decides what counts as
    // true.
    RValue_Copy(result, args[0]);
}

void F_ActionIfQuestion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const bool yes = g_ActionHost.question(HashText(args[0]).c_str());
    // Clearing after the dialog drops the input gathered up to its closing, so that the answer is
    // not also taken as play input. action_message does the same.
    IO_Clear();
    SetResultBool(result, yes);
}

// True with a chance of one in sides: the draw below round(sides * 1000) is
// taken as true when it is below 1000.
void F_ActionIfDice(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double sides = Arg_GetReal(args, 0);
    // One side or fewer is certain, and is answered without using up a random number.
    if (sides <= 1.0) {
        SetResultBool(result, true);
        return;
    }
    // Working in thousandths lets the number of sides have a fraction: 2.5 sides draw from 0 to
    // 2499, of which 1000 values are true, a chance of 0.4.
    SetResultBool(result, Random_Int(int64_t(std::llround(sides * 1000.0))) < 1000);
}

// The difference of two string values as -1, 0 or 1.
[[gnu::noinline]] double StringDifference(const RValue& a, const RValue& b)
{
    const char* sa = RValue_GetString(a);
    const char* sb = RValue_GetString(b);
    // Two values that share one counted string are equal without a comparison; this also settles
    // the case where both pointers are null.
    if (a.pStr == b.pStr) return 0.0;
    // When just one text is null the answer is 1, whichever side it is on.
    if (!sa || !sb) return 1.0;
    const int c = std::strcmp(sa, sb);
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1. The order is by
    // bytes: "10" comes before "9", and "Z" before "a".
    return c < 0 ? -1.0 : (c > 0 ? 1.0 : 0.0);
}

// An operation (1 less, 2 greater, 3 at most, 4 at least, else equal) on a
// difference.
[[gnu::always_inline]] inline bool CompareDifference(double difference, int operation)
{
    // Comparing 3 with 5 gives a difference of -2, which is true for operations 1 and 3 and false
    // for 2, 4 and equality. A difference that is not a number is false for all of them.
    switch (operation) {
    case 1: return difference < 0.0;
    case 2: return difference > 0.0;
    case 3: return difference <= 0.0;
    case 4: return difference >= 0.0;
    default: return difference == 0.0;
    }
}

// The comparison behind action_if_variable, kept small enough to inline: two
// reals subtract in place, strings and the error go out of line.
[[gnu::always_inline]] inline bool CompareValues(const RValue& a, const RValue& b, int operation)
{
    // Nothing is converted to make the two sides match: a real 5 and the string "5" are reported
    // as an error and count as false.
    if (a.kind != b.kind) [[unlikely]] {
        Error_Show_Action("Cannot compare arguments.", false);
        return false;
    }
    return CompareDifference(a.Kind() == VALUE_STRING ? StringDifference(a, b) : a.val - b.val, operation);
}

// The path for strings, kinds that differ, and an operation that needs converting; the operation
// is converted before the values are compared.
[[gnu::noinline]] void IfVariableConverting(RValue& result, RValue* args)
{
    SetResultBool(result, CompareValues(args[0], args[1], Arg_GetInt32(args, 2)));
}

void F_ActionIfVariable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Two plain reals and a plain real operation, the usual call, compare in
    // place; anything else (strings, kinds that differ, an operation to
    // convert) takes the general way with its reports. The real is kind 0, so
    // two kinds are both real exactly when their bits together are 0.
    static_assert(VALUE_REAL == 0);
    int32_t operation;
    if ((args[0].kind | args[1].kind) == VALUE_REAL && Arg_TryInt32(args, 2, operation)) [[likely]]
        return SetResultBool(result, CompareDifference(args[0].val - args[1].val, operation));
    IfVariableConverting(result, args);
}

// Knows only less and greater: operations 3 and 4, which CompareDifference reads as at most and at
// least, are tests for equality here. The 32-bit counts passed in fit a double exactly.
bool CompareNumbers(double a, double b, int operation)
{
    switch (operation) {
    case 1: return a < b;
    case 2: return a > b;
    default: return a == b;
    }
}

void F_ActionSetScore(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t v = Arg_GetInt32(args, 0);
    // With the relative flag the points are added to the score, and CountAmount holds the sum to
    // 32 bits.
    g_Score = CountAmount(g_Score, v);
}

void F_ActionIfScore(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int operation = int(std::lround(args[1].val));
    SetResultBool(result, CompareNumbers(g_Score, Arg_GetReal(args, 0), operation));
}

void F_ActionSetLife(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t before = g_Lives, v = Arg_GetInt32(args, 0);
    g_Lives = CountAmount(g_Lives, v);
    // The event runs only on the step from above zero to zero or below. Going from 1 to 0 raises
    // it, and going on from 0 to -1 does not raise it again. That is why the old count is read
    // before the change.
    if (before > 0 && g_Lives <= 0) PerformEvent_All(kEventOther, 6);
}

void F_ActionIfLife(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The value compared with is converted to a whole number, while the score and health tests
    // keep its fraction.
    SetResultBool(result, CompareNumbers(g_Lives, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)));
}

void F_ActionSetHealth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const double before = g_Health, v = Arg_GetReal(args, 0);
    // Health is a double with no limits applied here, so a relative change can take it below 0 or
    // above any full mark.
    g_Health = Relative() ? g_Health + v : v;
    // The same crossing rule as for lives, with other event 9: health 10 changed by -10 raises it,
    // and further damage does not.
    if (before > 0.0 && g_Health <= 0.0) PerformEvent_All(kEventOther, 9);
}

void F_ActionIfHealth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResultBool(result, CompareNumbers(g_Health, Arg_GetReal(args, 0), Arg_GetInt32(args, 1)));
}

// ---------------------------------------------------------------------------
// Drawing

constexpr uint32_t kHealthColours[17] = {0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                         0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                         0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};

// The index is used directly, 1 to 16. Index 0 and anything outside the range give black.
uint32_t HealthBack(int index) { return index >= 1 && index <= 16 ? kHealthColours[index] : 0x000000; }

void HealthBar(int index, uint32_t& low, uint32_t& mid, uint32_t& high)
{
    // Bar choices 0 and 1 are blends of three colours; the higher ones use a single colour for
    // low, middle and high, so the bar does not change colour with the health.
    if (index == 0) {
        low = 0x0000FF, mid = 0x00FFFF, high = 0x00FF00;
    } else if (index == 1) {
        low = 0x000000, mid = 0x808080, high = 0xFFFFFF;
    } else {
        // The bar's list has one more blend at its start than the background's, so its index is
        // one ahead of the table: bar 5 and background 4 both give 0xFFFFFF. Choices above 17 or
        // below 0 are black.
        low = mid = high = (index >= 2 && index <= 17) ? kHealthColours[index - 1] : 0x000000;
    }
}

// Two corners, both relative to the instance when the flag is set.
void Box(CInstance* self, RValue* args, float& x1, float& y1, float& x2, float& y2)
{
    // Both corners get the same offset, so a relative box keeps its size: 10,10 to 30,20 for an
    // instance at 100,50 becomes 110,60 to 130,70.
    Point(self, args, 0, x1, y1);
    Point(self, args, 2, x2, y2);
}

void F_ActionDrawHealth(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    const int back = Arg_GetInt32(args, 4);
    uint32_t low, mid, high;
    HealthBar(Arg_GetInt32(args, 5), low, mid, high);
    // A background choice of 0 gives the colour black and also turns off the flag passed as back
    // != 0, so choice 0 differs from a chosen black.
    GR_Draw_Healthbar(x1, y1, x2, y2, g_Health, HealthBack(back), low, mid, high, 0, back != 0, true);
}

void F_ActionDrawRectangle(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    GR_Draw_Rectangle(x1, y1, x2, y2, Arg_GetReal(args, 4) > 0.0);
}

void F_ActionDrawGradientHor(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    const uint32_t c1 = Arg_GetUInt32(args, 4), c2 = Arg_GetUInt32(args, 5);
    // The four colours go round the corners, so the first and last belong to one side and the
    // middle two to the other. That makes the change run across; the vertical form pairs them as
    // c1, c1, c2, c2.
    GR_Draw_RectangleColour(x1, y1, x2, y2, c1, c2, c2, c1, false);
}

void F_ActionDrawGradientVert(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    const uint32_t c1 = Arg_GetUInt32(args, 4), c2 = Arg_GetUInt32(args, 5);
    GR_Draw_RectangleColour(x1, y1, x2, y2, c1, c1, c2, c2, false);
}

void F_ActionDrawEllipse(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    GR_Draw_Ellipse(x1, y1, x2, y2, Arg_GetBool(args, 4));
}

void F_ActionDrawEllipseGradient(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    GR_Draw_EllipseColour(x1, y1, x2, y2, Arg_GetUInt32(args, 4), Arg_GetUInt32(args, 5), false);
}

void F_ActionDrawLine(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    GR_Draw_Line(x1, y1, x2, y2);
}

void F_ActionDrawArrow(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x1, y1, x2, y2;
    Box(self, args, x1, y1, x2, y2);
    GR_Draw_Arrow(x1, y1, x2, y2, Arg_GetFloat(args, 4));
}

void F_ActionColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_SetColour(Arg_GetUInt32(args, 0));
}

void F_ActionFont(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Text_SetFont(Arg_GetInt32(args, 0));
    GR_Text_SetHAlign(Arg_GetInt32(args, 1));
}

// ---------------------------------------------------------------------------
// Effects

void F_ActionEffect(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    float x, y;
    // The position is in arguments 1 and 2, after the effect's kind. The host takes argument 5
    // first, so the order of the call is not the order of the arguments.
    Point(self, args, 1, x, y);
    g_ActionHost.effectCreate(Arg_GetBool(args, 5), Arg_GetInt32(args, 0), x, y, Arg_GetInt32(args, 3),
                              Arg_GetInt32(args, 4));
}


// ---------------------------------------------------------------------------
// Paths, scripts, inheritance, messages, window

void F_ActionPathPosition(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) return;
    // The position is a fraction of the path and is held to 0 to 1, not wrapped: 0.75 with a
    // relative 0.5 ends at 1, not at 0.25.
    self->SetPathPosition(std::clamp(Amount(self->path_position, args, 0), 0.0f, 1.0f));
}

void F_ActionPathSpeed(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (self) self->path_speed = Amount(self->path_speed, args, 0);
}

void F_ActionExecuteScript(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // The script works on copies of arguments 1 to 5, so changing its parameters does not reach
    // the caller's array. Each copy is made undefined before it is filled, because CopyInto should
    // not meet leftover contents.
    RValue copies[5];
    for (int i = 0; i < 5; ++i) {
        RValue_SetUndefined(copies[i]);
        RValue_CopyInto(copies[i], args[1 + i]);
    }
    // Five arguments are passed in any case, and the script's answer goes straight into result.
    // The copies are released only after the script has returned, since it reads them while it
    // runs.
    Script_Perform(Arg_GetInt32(args, 0), self, other, 5, &result, copies);
    for (RValue& v : copies) RValue_Release(v);
}

void F_ActionInherited(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    // The search starts from the object whose event is running, not from the instance's own
    // object. With the instance's object, a parent's event that used this action would be sent to
    // that same parent again and never end.
    CObject* object = Object_GetByIndex(g_CurrentEventObject);
    // An object without an existing parent is no error; nothing happens.
    if (!object || !Object_Exists(object->parentIndex)) return;
    PerformEvent_Object(self, other, object->parentIndex, g_CurrentEventType, g_CurrentEventNumber);
}

void F_ActionMessage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    OS_MessageBox("", HashText(args[0]).c_str(), kMessageBoxInfo);
    IO_Clear();
}

void F_ActionSleep(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (args[1].val >= 0.5) {
        // The room is drawn and the frame finished before the wait, so the screen shows the
        // present state during the sleep. A new frame is then begun for whatever is drawn
        // afterwards.
        DrawRoom();
        End_Frame(true);
        Start_Frame();
    }
    // The argument is in milliseconds: 250 becomes 250000 microseconds. The limit below holds one
    // call to 3000000, three seconds.
    const double micros = std::round(Arg_GetReal(args, 0) * 1000.0);
    // Not a number (a text argument) sleeps not at all.
    Timing_Sleep(micros > 0.0 ? int64_t(std::min(micros, 3000000.0)) : 0);
}

void F_ActionSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Flags and texts alternate: arguments 0, 2 and 4 switch score, lives and health on, and 1, 3
    // and 5 are their captions.
    g_ShowScore = Arg_GetBool(args, 0);
    g_ShowLives = Arg_GetBool(args, 2);
    g_ShowHealth = Arg_GetBool(args, 4);
    CountedString* const texts[3] = {CountedString_New(Arg_GetString(args, 1)),
                                     CountedString_New(Arg_GetString(args, 3)),
                                     CountedString_New(Arg_GetString(args, 5))};
    Run_SetCaption(g_CaptionScore, texts[0]);
    Run_SetCaption(g_CaptionLives, texts[1]);
    Run_SetCaption(g_CaptionHealth, texts[2]);
    // The references made here are dropped once the captions are set, so a caption lives on only
    // through the reference Run_SetCaption keeps.
    for (CountedString* t : texts) CountedString_ReleaseChecked(t);
    g_ScoreCaptionSet = true;
}

void F_ActionSetCursor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The cursor sprite and the system cursor are independent: the sprite is set even when
    // argument 1 hides the cursor.
    g_CursorSprite = Arg_GetInt32(args, 0);
    const bool show = Arg_GetReal(args, 1) > 0.0;
    // The choice is stored in the game options as well as applied to the window, so the two stay
    // in step.
    g_GameOptions.showCursor = show;
    GR_Window_SetCursor(show ? 0 : -1);
}

void F_ActionFullscreen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int mode = Arg_GetInt32(args, 0);
    // Mode 1 leaves full screen, mode 2 enters it, and any other mode switches to the opposite of
    // the present state.
    GR_Window_SetFullscreen(mode == 1 ? false : mode == 2 ? true : !GR_Window_GetFullscreen());
}

void F_ActionSnapshot(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_ScreenSave(Arg_GetString(args, 0));
}

// ---------------------------------------------------------------------------
// More tests

void F_ActionIfNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    WithIterator it;
    // The iterator gets the addresses of local copies, since it may change the pointers it is
    // given; self and other stay as they were.
    CInstance* s = self;
    CInstance* o = other;
    // Only the number that Begin reports is wanted, so the iteration is ended at once without
    // visiting anything. A negative report counts as 0 instances.
    const int n = std::max(WithIterator_Begin(&it, &s, &o, Arg_GetInt32(args, 0)), 0);
    WithIterator_End(&it, &s, &o);
    SetResultBool(result, CompareNumbers(n, Arg_GetReal(args, 1), Arg_GetInt32(args, 2)));
}

void F_ActionIfMouse(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int button = Arg_GetInt32(args, 0);
    if (button >= 1 && button <= 3) {
        // The release counts as well as the hold, so the test is still true in the step in which
        // the button is let go.
        SetResultBool(result, IO_ButtonDown(button, 0) || IO_ButtonReleased(button, 0));
        return;
    }
    // Any button number outside 1 to 3 asks whether no button is pressed.
    SetResultBool(result, IO_GetCurrentButton(0) == 0);
}

// Within 0.001 of the multiple of snap nearest by round-half-even.
bool Aligned(float position, double snap)
{
    // A snap of zero or less means that this axis is not tested; it also keeps the division below
    // away from zero.
    if (snap <= 0.0) return true;
    // At position 47.9995 with snap 16 the quotient is about 2.99997, which rounds to 3 and gives
    // 48. The distance of 0.0005 is within the limit, so small errors from moving in fractions do
    // not matter.
    const double multiple = std::nearbyint(double(position) / snap) * snap;
    return std::fabs(double(position) - multiple) <= 0.001;
}

void F_ActionIfAligned(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    if (!self) {
        SetResultBool(result, false);
        return;
    }
    SetResultBool(result, Aligned(self->x, Arg_GetReal(args, 0)) && Aligned(self->y, Arg_GetReal(args, 1)));
}

// ---------------------------------------------------------------------------
// Sprites drawn by actions

void F_ActionDrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, 0));
    if (!sprite) {
        Error_Show_Action("Trying to draw a non-existing sprite.", false);
        return;
    }
    float x, y;
    Point(self, args, 1, x, y);
    int frame = Arg_GetInt32(args, 3);
    // A negative frame means the instance's own, rounded down (2.7 gives 2), or frame 0 without an
    // instance. The sprite is drawn at scale 1, unrotated and opaque, whatever the instance's own
    // settings are.
    if (frame < 0) frame = self ? Real_ToInt32(std::floor(self->image_index)) : 0;
    SpriteDraw(sprite, frame, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}

constexpr int kMostLifeImages = 65536;

void F_ActionDrawLifeImages(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int index = Arg_GetInt32(args, 2);
    CSprite* sprite = Sprite_Data(index);
    int width = 0, height = 0;
    // An unknown sprite draws nothing and reports nothing, unlike action_draw_sprite.
    if (!sprite || !Sprite_Size(index, &width, &height)) return;
    float x, y;
    Point(self, args, 0, x, y);
    // One image a life, side by side, at most kMostLifeImages of them: with
    // a sprite at least a pixel wide the rest would lie past the largest
    // surface, and 2^31 lives would take minutes to draw.
    const int count = std::min(g_Lives, kMostLifeImages);
    // A count of zero or less draws nothing. The offset is multiplied in 64 bits, because 65535
    // images of a sprite 40000 wide would pass the 32-bit range.
    for (int i = 0; i < count; ++i)
        SpriteDraw(sprite, 0, x + float(int64_t(i) * width), y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}


// ---------------------------------------------------------------------------
// Particles: one system of the actions, 16 type and 16 emitter slots

bool Slot(int slot) { return slot >= 0 && slot < kActionParticleSlots; }

// The action system, made when there is none.
int ActionSystem()
{
    // If the host answers a negative id, nothing is remembered as made and the next action tries
    // again.
    if (g_ActionParticleSystem < 0) g_ActionParticleSystem = g_ActionHost.systemCreate();
    return g_ActionParticleSystem;
}

// The type of a slot, made when the slot holds none; -1 for a slot outside 0..15.
int SlotType(int slot)
{
    // The system is made even when the slot turns out to be invalid, because this comes before the
    // slot test.
    ActionSystem();
    if (!Slot(slot)) return -1;
    // The id is kept in the slot, so later actions on the slot change the same type. A failed
    // creation stays negative, and the type handlers give up on any negative answer.
    if (g_ActionParticleTypes[slot] < 0) g_ActionParticleTypes[slot] = g_ActionHost.typeCreate();
    return g_ActionParticleTypes[slot];
}

void F_ActionPartSystCreate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The name must be set before the first service call, because an unconnected service reads it
    // for its log line.
    s_Action = "action_partsyst_create";
    const int system = ActionSystem();
    // Clearing matters when the system already existed: its earlier contents go before the new
    // depth is set.
    g_ActionHost.systemClear(system);
    g_ActionHost.systemDepth(system, Arg_GetReal(args, 0));
    // The slots are marked empty, so the next action on a slot makes a new type or emitter.
    for (int i = 0; i < kActionParticleSlots; ++i) g_ActionParticleTypes[i] = g_ActionParticleEmitters[i] = -1;
}

void F_ActionPartSystDestroy(RValue&, CInstance*, CInstance*, int, RValue*)
{
    s_Action = "action_partsyst_destroy";
    if (g_ActionParticleSystem >= 0) g_ActionHost.systemDestroy(g_ActionParticleSystem);
    // With no id kept, the next action that needs a system makes a new one. A second destroy finds
    // -1 and does nothing.
    g_ActionParticleSystem = -1;
}

void F_ActionPartSystClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    s_Action = "action_partsyst_clear";
    // Makes the system if there is none. Unlike action_partsyst_create, this leaves the type and
    // emitter slots alone.
    g_ActionHost.systemClearParticles(ActionSystem());
}

void F_ActionPartTypeCreateOld(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_parttype_create_old";
    const int type = SlotType(Arg_GetInt32(args, 0));
    if (type < 0) return;
    g_ActionHost.typeShape(type, Arg_GetInt32(args, 1));
    // The last two size values are 0 in this older form; action_parttype_create passes its
    // argument 5 as the first of them.
    g_ActionHost.typeSize(type, Arg_GetReal(args, 2), Arg_GetReal(args, 3), 0.0, 0.0);
    g_ActionHost.typeColour2(type, Arg_GetInt32(args, 4), Arg_GetInt32(args, 5));
}

void F_ActionPartTypeCreate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_parttype_create";
    const int type = SlotType(Arg_GetInt32(args, 0));
    if (type < 0) return;
    g_ActionHost.typeShape(type, Arg_GetInt32(args, 1));
    g_ActionHost.typeSprite(type, Arg_GetInt32(args, 2), true, false, false);
    g_ActionHost.typeSize(type, Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5), 0.0);
}

void F_ActionPartTypeColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_parttype_colour";
    const int type = SlotType(Arg_GetInt32(args, 0));
    if (type < 0) return;
    const int c1 = Arg_GetInt32(args, 2), c2 = Arg_GetInt32(args, 3);
    // The same two colours go to typeColourMix when argument 1 is 0 and to typeColour2 for any
    // other value.
    if (Arg_GetInt32(args, 1) != 0) g_ActionHost.typeColour2(type, c1, c2);
    else g_ActionHost.typeColourMix(type, c1, c2);
    g_ActionHost.typeAlpha2(type, Arg_GetReal(args, 4), Arg_GetReal(args, 5));
}

void F_ActionPartTypeLife(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_parttype_life";
    const int type = SlotType(Arg_GetInt32(args, 0));
    if (type >= 0) g_ActionHost.typeLife(type, Arg_GetReal(args, 1), Arg_GetReal(args, 2));
}

void F_ActionPartTypeSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_parttype_speed";
    const int type = SlotType(Arg_GetInt32(args, 0));
    if (type < 0) return;
    // Argument 5 is a friction, which the type takes as a change of speed, hence the minus sign:
    // 0.1 becomes -0.1.
    g_ActionHost.typeSpeed(type, Arg_GetReal(args, 1), Arg_GetReal(args, 2), -Arg_GetReal(args, 5), 0.0);
    g_ActionHost.typeDirection(type, Arg_GetReal(args, 3), Arg_GetReal(args, 4), 0.0, 0.0);
}

void F_ActionPartTypeGravity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_parttype_gravity";
    const int type = SlotType(Arg_GetInt32(args, 0));
    if (type >= 0) g_ActionHost.typeGravity(type, Arg_GetReal(args, 1), Arg_GetReal(args, 2));
}

// The step and death types come from their slots as they stand.
void F_ActionPartTypeSecondary(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_parttype_secondary";
    const int type = SlotType(Arg_GetInt32(args, 0));
    const int step = Arg_GetInt32(args, 1), death = Arg_GetInt32(args, 3);
    // Both slots must lie in range, or neither secondary type is set. A slot in range that holds
    // no type passes on its -1; no type is made for it, unlike for the main slot.
    if (type < 0 || !Slot(step) || !Slot(death)) return;
    g_ActionHost.typeStep(type, Arg_GetInt32(args, 2), g_ActionParticleTypes[step]);
    g_ActionHost.typeDeath(type, Arg_GetInt32(args, 4), g_ActionParticleTypes[death]);
}

void F_ActionPartEmitCreate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_partemit_create";
    const int system = ActionSystem();
    const int slot = Arg_GetInt32(args, 0);
    if (!Slot(slot)) return;
    // An emitter already in the slot is used again, so calling this action a second time just
    // moves its region.
    if (g_ActionParticleEmitters[slot] < 0) g_ActionParticleEmitters[slot] = g_ActionHost.emitterCreate(system);
    g_ActionHost.emitterRegion(system, g_ActionParticleEmitters[slot], Arg_GetReal(args, 2), Arg_GetReal(args, 3),
                               Arg_GetReal(args, 4), Arg_GetReal(args, 5), Arg_GetInt32(args, 1), 0);
}

void F_ActionPartEmitDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_partemit_destroy";
    const int system = ActionSystem();
    const int slot = Arg_GetInt32(args, 0);
    if (Slot(slot) && g_ActionParticleEmitters[slot] >= 0)
        g_ActionHost.emitterDestroy(system, g_ActionParticleEmitters[slot]);
}

// Burst or stream: only from an emitter that was made.
void Emit(RValue* args, void (*emit)(int, int, int, int))
{
    // The caller chooses burst or stream by the pointer it passes; everything before the last call
    // is common to both.
    const int system = ActionSystem();
    const int slot = Arg_GetInt32(args, 0), typeSlot = Arg_GetInt32(args, 1);
    if (!Slot(slot) || g_ActionParticleEmitters[slot] < 0) {
        Error_Show_Action("The particle emitter must first be created.", false);
        return;
    }
    // The type is read as it stands. An empty slot or one out of range gives -1 and the emit is
    // still called, while an emitter that was never made is reported above.
    const int type = Slot(typeSlot) ? g_ActionParticleTypes[typeSlot] : -1;
    emit(system, g_ActionParticleEmitters[slot], type, Arg_GetInt32(args, 2));
}

void F_ActionPartEmitBurst(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_partemit_burst";
    Emit(args, g_ActionHost.emitterBurst);
}

void F_ActionPartEmitStream(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_partemit_stream";
    Emit(args, g_ActionHost.emitterStream);
}


// ---------------------------------------------------------------------------
// Place tests, random places, contact and bounces

// A random free place in the room, the instance's box kept inside it; a
// range of no width (a box as wide as the room) gives its lower bound.
void F_ActionMoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_move_random";
    if (!self || !g_RunRoom) return;
    const double hsnap = Arg_GetReal(args, 0), vsnap = Arg_GetReal(args, 1);
    double xlo = 0, xhi = g_RunRoom->width, ylo = 0, yhi = g_RunRoom->height;
    if (self->sprite_index >= 0 || self->mask_index >= 0) {
        // The box is brought up to date first, as the limits below are worked out from its
        // distance to the instance's position.
        Compute_BoundingBox(self);
        // The limits are for the instance's position, not its box. At x 100 with a box from 90 to
        // 110 in a room 640 wide, xlo is 10 and xhi is 630, which puts the box between 0 and 640.
        // Without a sprite or mask the whole room is the range.
        xlo = std::round(self->x - float(self->bbox_left));
        xhi = std::round(float(g_RunRoom->width) + self->x - float(self->bbox_right));
        ylo = std::round(self->y - float(self->bbox_top));
        yhi = std::round(float(g_RunRoom->height) + self->y - float(self->bbox_bottom));
    }
    // A box larger than the room would make the range negative; it is held to 0.
    const int64_t width = std::max<int64_t>(int64_t(xhi - xlo), 0);
    const int64_t height = std::max<int64_t>(int64_t(yhi - ylo), 0);
    // After 99 places that are not free the instance stays where it is and nothing is reported, so
    // a crowded room cannot hang the game.
    for (int i = 0; i < 99; ++i) {
        double x = xlo + double(Random_Int(width));
        // Snapping goes down to the multiple at or below: 37 with snap 16 becomes 32. A snap of
        // zero or less leaves the axis free. The snapped point is the one tested and used.
        if (hsnap > 0) x = std::floor(x / hsnap) * hsnap;
        double y = ylo + double(Random_Int(height));
        if (vsnap > 0) y = std::floor(y / vsnap) * vsnap;
        if (g_ActionHost.placeFree(self, float(x), float(y))) {
            self->SetPosition(float(x), float(y));
            return;
        }
    }
}

// The place test at the point: free of solid instances (third argument 0)
// or of all instances.
bool PlaceClear(CInstance* self, RValue* args)
{
    float x, y;
    Point(self, args, 0, x, y);
    return Arg_GetReal(args, 2) == 0.0 ? g_ActionHost.placeFree(self, x, y) : g_ActionHost.placeEmpty(self, x, y);
}

void F_ActionIfEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_if_empty";
    SetResultBool(result, self && PlaceClear(self, args));
}

void F_ActionIfCollision(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_if_collision";
    // Without an instance this answers false, and so does action_if_empty; only with an instance
    // are the two opposites.
    SetResultBool(result, self && !PlaceClear(self, args));
}

void F_ActionIfObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_if_object";
    float x, y;
    Point(self, args, 1, x, y);
    SetResultBool(result, self && g_ActionHost.placeMeeting(self, x, y, Arg_GetInt32(args, 0)));
}

void F_ActionMoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_move_contact";
    if (self) g_ActionHost.moveContact(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetBool(args, 2));
}

void F_ActionBounce(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_bounce";
    if (self) g_ActionHost.bounce(self, Arg_GetBool(args, 0), Arg_GetBool(args, 1));
}


// ---------------------------------------------------------------------------
// Text, CD, saves and the web page

void DrawTextAt(CInstance* self, RValue* args, int firstPoint, const std::string& text)
{
    float x, y;
    Point(self, args, firstPoint, x, y);
    g_ActionHost.textDraw(x, y, text.c_str());
}

void F_ActionDrawVariable(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_draw_variable";
    // The text is a memory-manager block that this handler owns. DrawTextAt works on a std::string
    // copy of it, and the block is freed after the drawing. A "#" in the value is not turned into
    // a line break here.
    char* text = Math_ValueToText(args[0]);
    DrawTextAt(self, args, 1, text ? text : "");
    if (text) MEM_FREE(text);
}

// The caption with "#" as line breaks, then the number.
void DrawCaptionNumber(CInstance* self, RValue* args, int number)
{
    // The caption and number follow each other with nothing between: "Score: " with 250 gives
    // "Score: 250". The position comes first in the arguments here, while action_draw_text has its
    // text first.
    DrawTextAt(self, args, 0, HashText(args[2]) + std::to_string(number));
}

void F_ActionDrawScore(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_draw_score";
    DrawCaptionNumber(self, args, g_Score);
}

void F_ActionDrawLife(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_draw_life";
    DrawCaptionNumber(self, args, g_Lives);
}

void F_ActionDrawText(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_draw_text";
    DrawTextAt(self, args, 1, HashText(args[0]));
}

void F_ActionDrawTextTransformed(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_draw_text_transformed";
    float x, y;
    Point(self, args, 1, x, y);
    g_ActionHost.textDrawTransformed(x, y, HashText(args[0]).c_str(), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                                     Arg_GetFloat(args, 5));
}

void F_ActionCdPlay(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The name is not noted in s_Action, because Action_NoCdPlay names its action itself; the
    // other CD actions note theirs for Action_NoCd.
    g_ActionHost.cdPlay(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
void F_ActionCdStop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    s_Action = "action_cd_stop";
    g_ActionHost.cdStop();
}
void F_ActionCdPause(RValue&, CInstance*, CInstance*, int, RValue*)
{
    s_Action = "action_cd_pause";
    g_ActionHost.cdPause();
}
void F_ActionCdResume(RValue&, CInstance*, CInstance*, int, RValue*)
{
    s_Action = "action_cd_resume";
    g_ActionHost.cdResume();
}
void F_ActionCdPresent(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    s_Action = "action_cd_present";
    SetResultBool(result, g_ActionHost.cdPresent());
}
void F_ActionCdPlaying(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    s_Action = "action_cd_playing";
    SetResultBool(result, g_ActionHost.cdPlaying());
}

void F_ActionSaveGame(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_save_game";
    g_ActionHost.gameSave(Arg_GetString(args, 0));
}

void F_ActionLoadGame(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_load_game";
    g_ActionHost.gameLoad(Arg_GetString(args, 0));
}

void F_ActionWebpage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_webpage";
    const char* address = RValue_GetString(args[0]);
    // An argument without text is reported in the same way as an address that could not be opened.
    if (!address || !g_ActionHost.shellOpen(address)) Error_Show_Action("Failed to open the webpage.", false);
}


// ---------------------------------------------------------------------------
// Paths, motion planning, high scores, backgrounds

void F_ActionPath(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_path";
    if (self)
        g_ActionHost.startPath(self, Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), 1.0f, 0.0f, !Arg_GetBool(args, 3),
                               Arg_GetInt32(args, 2));
}

void F_ActionPathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    s_Action = "action_path_end";
    // A path is ended by starting path -1 at speed 0.
    if (self) g_ActionHost.startPath(self, -1, 0.0f, 1.0f, 0.0f, false, 0);
}

constexpr int kAllObjects = -3;

void F_ActionLinearStep(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_linear_step";
    float x, y;
    Point(self, args, 0, x, y);
    if (self) g_ActionHost.linearStep(self, x, y, Arg_GetFloat(args, 2), kAllObjects, Arg_GetBool(args, 3));
}

void F_ActionPotentialStep(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    s_Action = "action_potential_step";
    float x, y;
    Point(self, args, 0, x, y);
    if (self) g_ActionHost.potentialStep(self, x, y, Arg_GetFloat(args, 2), kAllObjects, Arg_GetReal(args, 3) > 0.0);
}

// The table in a 200 by 200 box at the room's centre; the arguments are not used.
void F_ActionHighscoreShow(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // In a room of 640 by 480 the box runs from 220,140 to 420,340. Without a room the centre is
    // taken as 0,0.
    const float cx = g_RunRoom ? float(g_RunRoom->width) / 2 : 0.0f;
    const float cy = g_RunRoom ? float(g_RunRoom->height) / 2 : 0.0f;
    g_ActionHost.highscoreShow(cx - 100, cy - 100, cx + 100, cy + 100);
}

void F_ActionHighscoreClear(RValue&, CInstance*, CInstance*, int, RValue*) { g_ActionHost.highscoreClear(); }

void F_ActionDrawBackground(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CBackground* background = Background_Data(Arg_GetInt32(args, 0));
    if (!background) {
        Error_Show_Action("Trying to draw a non-existing background.", false);
        return;
    }
    float x, y;
    Point(self, args, 1, x, y);
    // One argument switches tiling on for both directions. The area passed is the room's size, or
    // zero by zero when there is no room.
    const bool tiled = Arg_GetReal(args, 3) > 0.0;
    const float w = g_RunRoom ? float(g_RunRoom->width) : 0.0f, h = g_RunRoom ? float(g_RunRoom->height) : 0.0f;
    background->DrawTiled(x, y, 1.0f, 1.0f, tiled, tiled, 0.0f, 0.0f, w, h, 0xFFFFFF, 1.0f);
}


// ---------------------------------------------------------------------------
// Replacements from files

// The resource must exist and the file be found; reports which is missing.
bool CanReplace(bool exists, const char* file)
{
    // The resource is tested before the file, so a call that fails on both reports only the
    // resource. A file argument without text counts as a file that does not exist.
    if (!exists) {
        Error_Show_Action("Trying to replace non-existing resource.", false);
        return false;
    }
    if (!file || !g_ActionHost.fileExists(file)) {
        Error_Show_Action("File does not exist.", false);
        return false;
    }
    return true;
}

void F_ActionReplaceSprite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_replace_sprite";
    const int sprite = Arg_GetInt32(args, 0);
    const char* file = RValue_GetString(args[1]);
    if (CanReplace(Sprite_Exists(sprite), file)) g_ActionHost.replaceSprite(sprite, file, Arg_GetInt32(args, 2));
}

void F_ActionReplaceSound(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_replace_sound";
    const int sound = Arg_GetInt32(args, 0);
    const char* file = RValue_GetString(args[1]);
    // The legacy sound system is asked whichever sound system the game options choose.
    if (CanReplace(g_ActionHost.legacySoundExists(sound), file)) g_ActionHost.replaceSound(sound, file);
}

void F_ActionReplaceBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_Action = "action_replace_background";
    const int index = Arg_GetInt32(args, 0);
    const char* file = RValue_GetString(args[1]);
    CBackground* background = Background_Data(index);
    // The background keeps its present transparency, smoothing and preload settings, which are
    // read from the old one before it is replaced. CanReplace has refused a null background by
    // then, so reading them is possible.
    if (CanReplace(background != nullptr, file))
        Background_Replace(index, file, background->GetTransparent(), background->GetSmooth(),
                           background->GetPreload());
}

// The count is the number of arguments registered for the action. Handlers index args up to it
// without looking at the number passed, so a handler that starts to read one more argument needs
// its count raised too.
struct ActionRow {
    const char* name;
    BuiltinHandler handler;
    int count;
};

// Every action in its registration order; the obsolete ones share
// F_ActionNoOp.
const ActionRow kActionRows[] = {
    {"action_path_old", F_ActionNoOp, 3},
    {"action_set_sprite", F_ActionSetSprite, 2},
    {"action_draw_font", F_ActionNoOp, 1},
    {"action_draw_font_old", F_ActionNoOp, 6},
    {"action_fill_color", F_ActionNoOp, 1},
    {"action_fill_colour", F_ActionNoOp, 1},
    {"action_line_color", F_ActionNoOp, 1},
    {"action_line_colour", F_ActionNoOp, 1},
    {"action_highscore", F_ActionNoOp, 0},
    {"action_set_relative", F_ActionSetRelative, 1},
    {"action_move", F_ActionMove, 2},
    {"action_set_motion", F_ActionSetMotion, 2},
    {"action_set_hspeed", F_ActionSetHSpeed, 1},
    {"action_set_vspeed", F_ActionSetVSpeed, 1},
    {"action_set_gravity", F_ActionSetGravity, 2},
    {"action_set_friction", F_ActionSetFriction, 1},
    {"action_move_point", F_ActionMovePoint, 3},
    {"action_move_to", F_ActionMoveTo, 2},
    {"action_move_start", F_ActionMoveStart, 0},
    {"action_move_random", F_ActionMoveRandom, 2},
    {"action_snap", F_ActionSnap, 2},
    {"action_wrap", F_ActionWrap, 1},
    {"action_reverse_xdir", F_ActionReverseXDir, 0},
    {"action_reverse_ydir", F_ActionReverseYDir, 0},
    {"action_move_contact", F_ActionMoveContact, 3},
    {"action_bounce", F_ActionBounce, 2},
    {"action_path", F_ActionPath, 4},
    {"action_path_end", F_ActionPathEnd, 0},
    {"action_path_position", F_ActionPathPosition, 1},
    {"action_path_speed", F_ActionPathSpeed, 1},
    {"action_linear_step", F_ActionLinearStep, 4},
    {"action_potential_step", F_ActionPotentialStep, 4},
    {"action_kill_object", F_ActionKillObject, 0},
    {"action_create_object", F_ActionCreateObject, 3},
    {"action_create_object_motion", F_ActionCreateObjectMotion, 5},
    {"action_create_object_random", F_ActionCreateObjectRandom, 6},
    {"action_change_object", F_ActionChangeObject, 2},
    {"action_kill_position", F_ActionKillPosition, 2},
    {"action_sprite_set", F_ActionSpriteSet, 3},
    {"action_sprite_transform", F_ActionSpriteTransform, 4},
    {"action_sprite_color", F_ActionSpriteColour, 2},
    {"action_sprite_colour", F_ActionSpriteColour, 2},
    {"action_sound", F_ActionSound, 2},
    {"action_end_sound", F_ActionEndSound, 1},
    {"action_if_sound", F_ActionIfSound, 1},
    {"action_another_room", F_ActionAnotherRoom, 1},
    {"action_current_room", F_ActionCurrentRoom, 0},
    {"action_previous_room", F_ActionPreviousRoom, 0},
    {"action_next_room", F_ActionNextRoom, 0},
    {"action_if_previous_room", F_ActionIfPreviousRoom, 0},
    {"action_if_next_room", F_ActionIfNextRoom, 0},
    {"action_set_alarm", F_ActionSetAlarm, 2},
    {"action_sleep", F_ActionSleep, 2},
    {"action_set_timeline", F_ActionSetTimeline, 2},
    {"action_set_timeline_position", F_ActionSetTimelinePosition, 1},
    {"action_set_timeline_speed", F_ActionSetTimelineSpeed, 1},
    {"action_timeline_set", F_ActionTimelineSet, 4},
    {"action_timeline_start", F_ActionTimelineStart, 0},
    {"action_timeline_pause", F_ActionTimelinePause, 0},
    {"action_timeline_stop", F_ActionTimelineStop, 0},
    {"action_message", F_ActionMessage, 1},
    {"action_show_info", F_ActionShowInfo, 0},
    {"action_show_video", F_ActionShowVideo, 3},
    {"action_end_game", F_ActionEndGame, 0},
    {"action_restart_game", F_ActionRestartGame, 0},
    {"action_save_game", F_ActionSaveGame, 1},
    {"action_load_game", F_ActionLoadGame, 1},
    {"action_replace_sprite", F_ActionReplaceSprite, 3},
    {"action_replace_sound", F_ActionReplaceSound, 2},
    {"action_replace_background", F_ActionReplaceBackground, 2},
    {"action_if_empty", F_ActionIfEmpty, 3},
    {"action_if_collision", F_ActionIfCollision, 3},
    {"action_if", F_ActionIf, 1},
    {"action_if_number", F_ActionIfNumber, 3},
    {"action_if_object", F_ActionIfObject, 3},
    {"action_if_question", F_ActionIfQuestion, 1},
    {"action_if_dice", F_ActionIfDice, 1},
    {"action_if_mouse", F_ActionIfMouse, 1},
    {"action_if_aligned", F_ActionIfAligned, 2},
    {"action_execute_script", F_ActionExecuteScript, 6},
    {"action_inherited", F_ActionInherited, 0},
    {"action_if_variable", F_ActionIfVariable, 3},
    {"action_draw_variable", F_ActionDrawVariable, 3},
    {"action_set_score", F_ActionSetScore, 1},
    {"action_if_score", F_ActionIfScore, 2},
    {"action_draw_score", F_ActionDrawScore, 3},
    {"action_highscore_show", F_ActionHighscoreShow, 11},
    {"action_highscore_clear", F_ActionHighscoreClear, 0},
    {"action_set_life", F_ActionSetLife, 1},
    {"action_if_life", F_ActionIfLife, 2},
    {"action_draw_life", F_ActionDrawLife, 3},
    {"action_draw_life_images", F_ActionDrawLifeImages, 3},
    {"action_set_health", F_ActionSetHealth, 1},
    {"action_if_health", F_ActionIfHealth, 2},
    {"action_draw_health", F_ActionDrawHealth, 6},
    {"action_set_caption", F_ActionSetCaption, 6},
    {"action_partsyst_create", F_ActionPartSystCreate, 1},
    {"action_partsyst_destroy", F_ActionPartSystDestroy, 0},
    {"action_partsyst_clear", F_ActionPartSystClear, 0},
    {"action_parttype_create_old", F_ActionPartTypeCreateOld, 6},
    {"action_parttype_create", F_ActionPartTypeCreate, 6},
    {"action_parttype_color", F_ActionPartTypeColour, 6},
    {"action_parttype_colour", F_ActionPartTypeColour, 6},
    {"action_parttype_life", F_ActionPartTypeLife, 3},
    {"action_parttype_speed", F_ActionPartTypeSpeed, 6},
    {"action_parttype_gravity", F_ActionPartTypeGravity, 3},
    {"action_parttype_secondary", F_ActionPartTypeSecondary, 5},
    {"action_partemit_create", F_ActionPartEmitCreate, 6},
    {"action_partemit_destroy", F_ActionPartEmitDestroy, 1},
    {"action_partemit_burst", F_ActionPartEmitBurst, 3},
    {"action_partemit_stream", F_ActionPartEmitStream, 3},
    {"action_cd_play", F_ActionCdPlay, 2},
    {"action_cd_stop", F_ActionCdStop, 0},
    {"action_cd_pause", F_ActionCdPause, 0},
    {"action_cd_resume", F_ActionCdResume, 0},
    {"action_cd_present", F_ActionCdPresent, 0},
    {"action_cd_playing", F_ActionCdPlaying, 0},
    {"action_set_cursor", F_ActionSetCursor, 2},
    {"action_webpage", F_ActionWebpage, 1},
    {"action_draw_sprite", F_ActionDrawSprite, 4},
    {"action_draw_background", F_ActionDrawBackground, 4},
    {"action_draw_text", F_ActionDrawText, 3},
    {"action_draw_text_transformed", F_ActionDrawTextTransformed, 6},
    {"action_draw_rectangle", F_ActionDrawRectangle, 5},
    {"action_draw_gradient_hor", F_ActionDrawGradientHor, 6},
    {"action_draw_gradient_vert", F_ActionDrawGradientVert, 6},
    {"action_draw_ellipse", F_ActionDrawEllipse, 5},
    {"action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6},
    {"action_draw_line", F_ActionDrawLine, 4},
    {"action_draw_arrow", F_ActionDrawArrow, 5},
    {"action_color", F_ActionColour, 1},
    {"action_colour", F_ActionColour, 1},
    {"action_font", F_ActionFont, 2},
    {"action_fullscreen", F_ActionFullscreen, 1},
    {"action_snapshot", F_ActionSnapshot, 1},
    {"action_effect", F_ActionEffect, 6},
};
// Adding or removing a row means changing this number. The color and colour spellings are separate
// rows that share a handler.
static_assert(sizeof kActionRows / sizeof kActionRows[0] == 136, "136 action builtins");

} // namespace

// The Action_No routines ignore their arguments, log that the service is not available, and answer
// whatever lets the calling action finish quietly. Some leave the log line to a related routine.
void Action_NoEffect(bool, int, float, float, int, int) { Unavailable("action_effect", "the effect system"); }

int Action_NoSoundPlay(int, double, int)
{
    Unavailable("action_sound", "the sound system");
    return -1;
}

bool Action_NoSoundStop(int)
{
    Unavailable("action_end_sound", "the sound system");
    return false;
}

bool Action_NoSoundPlaying(int)
{
    Unavailable("action_if_sound", "the sound system");
    return false;
}

bool Action_NoQuestion(const char*)
{
    Unavailable("action_if_question", "the question dialog");
    // A question nobody could be asked counts as answered no.
    return false;
}

bool Action_NoPlaceTest(CInstance*, float, float)
{
    Unavailable(s_Action, "the place test");
    // Every place counts as free: action_if_empty is then true, action_if_collision false, and
    // action_move_random takes the first place it draws. Several actions share this test, so the
    // name comes from s_Action.
    return true;
}

bool Action_NoPlaceMeeting(CInstance*, float, float, int)
{
    Unavailable(s_Action, "the place test");
    // Nothing is met, which agrees with the place test above calling every place free.
    return false;
}

void Action_NoMoveContact(CInstance*, float, float, bool) { Unavailable("action_move_contact", "moving to contact"); }
void Action_NoBounce(CInstance*, bool, bool) { Unavailable("action_bounce", "bouncing"); }

void Action_NoTextDraw(float, float, const char*) { Unavailable(s_Action, "text drawing"); }
void Action_NoTextDrawTransformed(float, float, const char*, float, float, float)
{
    Unavailable(s_Action, "text drawing");
}

bool Action_NoCd()
{
    Unavailable(s_Action, "CD audio");
    return false;
}

bool Action_NoCdPlay(int, int)
{
    Unavailable("action_cd_play", "CD audio");
    return false;
}

bool Action_NoGameFile(const char*)
{
    Unavailable(s_Action, "saving and loading the game");
    return false;
}

bool Action_NoShellOpen(const char*)
{
    Unavailable(s_Action, "the shell");
    // F_ActionWebpage takes this false as a failure, so its own error follows the log line.
    return false;
}

void Action_NoPath(CInstance*, int, float, float, float, bool, int) { Unavailable(s_Action, "paths"); }
void Action_NoStep(CInstance*, float, float, float, int, bool) { Unavailable(s_Action, "motion planning"); }
void Action_NoHighscoreShow(float, float, float, float) { Unavailable("action_highscore_show", "the high-score table"); }
void Action_NoHighscoreClear() { Unavailable("action_highscore_clear", "the high-score table"); }

bool Action_NoFile(const char*)
{
    Unavailable(s_Action, "finding files");
    // CanReplace then reports that the file does not exist, in addition to this log line.
    return false;
}
// Without the legacy system no legacy sound exists, so its calls are never reached.
bool Action_NoLegacySound(int) { return false; }
void Action_NoLegacySoundPlay(int, bool) {}
void Action_NoLegacySoundStop(int) {}
bool Action_NoSpriteReplace(int, const char*, int)
{
    Unavailable("action_replace_sprite", "replacing sprites");
    return false;
}
bool Action_NoSoundReplace(int, const char*)
{
    Unavailable("action_replace_sound", "the legacy sound system");
    return false;
}

int Action_NoParticleSystem()
{
    // The one particle routine that logs. Handlers that go on to types or emitters ask for the
    // system first, so one line an action is enough. As -1 is not kept as a made system, the next
    // action asks and logs again.
    Unavailable(s_Action, "the particle system");
    return -1;
}
// The negative id stays in the slot as empty, and the type handlers return before making any
// further call.
int Action_NoParticleType() { return -1; }
bool Action_NoParticleSystemExists(int) { return false; }
void Action_NoParticleCall(int) {}
void Action_NoParticleValue(int, double) {}
void Action_NoParticleRange(int, double, double, double, double) {}
void Action_NoParticleColours(int, int, int) {}
void Action_NoParticlePair(int, double, double) {}
void Action_NoParticleSprite(int, int, bool, bool, bool) {}
void Action_NoParticleSpawn(int, int, int) {}
// The slot stays empty, so a later burst or stream reports that the emitter must first be created.
int Action_NoParticleEmitter(int) { return -1; }
void Action_NoParticleEmitterCall(int, int) {}
void Action_NoParticleRegion(int, int, double, double, double, double, int, int) {}
void Action_NoParticleEmit(int, int, int, int) {}

void Action_ResetParticleState()
{
    // Only the ids are forgotten; nothing is destroyed through the host here.
    g_ActionParticleSystem = -1;
    for (int i = 0; i < kActionParticleSlots; ++i) g_ActionParticleTypes[i] = g_ActionParticleEmitters[i] = -1;
}

void Action_SetRelative(uint8_t flag) { g_ActionRelative = flag != 0; }

void Action_KillObject(CInstance* self)
{
    // Command_InstanceDestroy runs the Destroy event once per instance.
    Command_InstanceDestroy(self);
}

void Action_Sound(int sound, bool loop)
{
    // The loop flag becomes 1 or 0 for the new sound system, which gets the id untested. The
    // legacy system is asked first, so an unknown sound is reported and not played.
    if (g_GameOptions.newAudio) g_ActionHost.playSimpleSound(sound, 1.0, loop ? 1 : 0);
    else if (!g_ActionHost.legacySoundExists(sound)) Error_Show_Action("Trying to play non-existing sound.", false);
    else g_ActionHost.legacySoundPlay(sound, loop);
}

void Action_SetAlarm(CInstance* self, int steps, int alarm)
{
    // An alarm number outside the range is passed over without a report.
    if (!self || alarm < 0 || alarm >= kAlarmCount) return;
    const int current = self->GetAlarm(alarm);
    // A negative alarm is not running, so there is nothing to add to: 5 relative steps on an alarm
    // at 10 give 15, but on one at -1 they give 5, not 4.
    self->SetAlarm(alarm, Relative() && current >= 0 ? current + steps : steps);
}

void Action_EndGame() { Command_GameEnd(); }

// Starts the instance in a random one of the directions marked "1" in a text of nine characters.
// The characters form a three by three pad read from its bottom left, with the stop in the middle:
// "000001000" marks only index 5, direction 0.
void Action_Move(CInstance* self, const RValue& directions, float speed)
{
    // The compass point of each character (45k degrees: 225, 270, 315, 180,
    // stop, 0, 135, 90, 45).
    static const int kCompass[9] = {5, 6, 7, 4, 0, 0, 3, 2, 1};
    const char* text = RValue_GetString(directions);
    // The length is counted in bytes, and the reads of eight bytes and of text[8] below rely on it
    // being nine.
    if (!text || RValue_GetStringLength(directions) != 9) {
        Error_Show_Action("Wrong argument to action_move().", false);
        return;
    }
    // The nine characters as a word and a byte (the string's block ends
    // with its terminator after its nine): a terminator among them makes
    // the text shorter than nine, and a "1" anywhere gives a direction
    // to draw (a word x has a zero byte exactly when
    // (x - 0x01...01) & ~x & 0x80...80 is not zero).
    constexpr uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    uint64_t word;
    // Copying the bytes avoids reading a word from an address that may not be aligned. The byte
    // order does not matter, as the tests only ask whether some byte matches.
    std::memcpy(&word, text, 8);
    // The exclusive or turns each "1" into a zero byte and leaves others non-zero ("0" becomes 1),
    // so the zero-byte test serves for both questions. A borrow may also mark the byte after a
    // zero one, but only when a zero byte is there, so the yes or no stays right.
    const uint64_t ones = word ^ (kLow * '1');
    const bool shorter = ((word - kLow) & ~word & kHigh) != 0 || text[8] == 0;
    const bool any = ((ones - kLow) & ~ones & kHigh) != 0 || text[8] == '1';
    // This comes before the test for a direction, so a text cut short is reported even when it
    // marks none.
    if (shorter) {
        Error_Show_Action("Wrong argument to action_move().", false);
        return;
    }
    // With no direction marked the instance keeps its motion, including its old speed.
    if (!any || !self) return;
    self->SetSpeed(Relative() ? self->speed + speed : speed);
    // Random_Int(9), the draw modulo nine, with the divisor known here.
    uint32_t pick;
    // Draws until a marked character is hit, which gives each marked direction the same chance. It
    // ends because at least one "1" was found above. Each try uses up a random number, so changing
    // the loop changes the random sequence a seeded game sees.
    do {
        pick = Random_Next32() % 9u;
    } while (text[pick] != '1');
    // The middle character means stop: it undoes the speed set above, whether or not that was
    // relative.
    if (pick == 4) {
        self->SetDirection(0.0);
        self->SetSpeed(0.0f);
        return;
    }
    // The table holds steps of 45 degrees: pick 0 gives 5, which is 225 degrees.
    self->SetCompassDirection(kCompass[pick]);
}

void Action_CreateObject(CInstance* self, int object, float x, float y)
{
    if (Relative() && self) {
        x += self->x;
        y += self->y;
    }
    Command_InstanceCreate(object, x, y);
}

void Action_CreateObjectMotion(CInstance* self, int object, float x, float y, float speed, float direction)
{
    // Only the position is relative to the creator; speed and direction are taken as given.
    if (Relative() && self) {
        x += self->x;
        y += self->y;
    }
    // The instance is added to the room directly below, so the object has to be checked here
    // first.
    if (!Object_Exists(object)) {
        Error_Show_Action(Command_Message("Creating instance for non-existing object: ", object).c_str(), false);
        return;
    }
    if (!g_RunRoom) return;
    CInstance* inst = g_RunRoom->AddInstance(x, y, object);
    // The motion is set before the Create event runs, so that the event's code can read it and has
    // the last word on it.
    inst->SetSpeed(speed);
    inst->SetDirection(direction);
    PerformEvent_Object(inst, inst, inst->object_index, kEventCreate, 0);
    // Marked only after the event has returned, so during its own Create event the instance does
    // not count as created yet.
    inst->created = true;
}

bool Action_CompareValues(const RValue& a, const RValue& b, int operation)
{
    return CompareValues(a, b, operation);
}

// Leaves result untouched and reads no argument. It keeps obsolete names registered, so that
// scripts using them still find a function.
void F_ActionNoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

void InitActionFunctions()
{
    // Puts the particle slots into their empty state, which zero-filled arrays are not, so that no
    // action takes id 0 for something it made.
    Action_ResetParticleState();
    for (const ActionRow& row : kActionRows)
        Code_Function_Add(row.name, row.handler, row.count, false);
}
