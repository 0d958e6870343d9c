/*
 * Finds the handler for an object, event type and number, runs it, and names events for error
 * reports. A typical call goes from PerformEvent_Object through Event_AllowedNow and
 * FindEventHandler to RunHandler, which publishes the event in the g_CurrentEvent globals and
 * calls CEvent::Execute. Handlers can trigger further events, so these globals are saved and
 * restored around each run, and g_EventDepth limits the nesting. Timeline moments use the same
 * globals but store a timeline index in place of an object. FillLocation reads them when an error
 * is reported, so they must describe whatever is running at that time.
 */
#include "runtime/Event.h"

#include "core/ByteReader.h"
#include "core/Code.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/VM.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "core/CompiledGame.h"
#include "runtime/Object_Class.h"
#include "runtime/Run.h"
#include "runtime/Timeline.h"
#include "core/Script.h"

#include <cstdio>

int g_CurrentEventObject = 0;
int g_CurrentEventType = 0;
int g_CurrentEventNumber = 0;
int g_EventDepth = 0;
EventHost g_EventHost;
uint64_t g_ActiveArrayBuilds = 0;

// The action relative flag of the action builtins; cleared while a handler runs.
bool g_ActionRelative = false;

// ---------------------------------------------------------------------------
// CEvent

CEvent::~CEvent()
{
    // An event owns both its code and its name; LoadFromChunk releases them in the same way before
    // replacing them.
    delete code;
    MEM_FREE(name);
}

// The argument actions is an offset into the package, where a count is followed by 4-byte offsets
// of the actions. Only the first action is read, and its code index lies 32 bytes into it. Returns
// false for data that cannot be read.
bool CEvent::LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t actions)
{
    ByteReader pkg(package, size);
    ByteReader list = pkg.from(actions);
    uint32_t count = list.u32();
    if (!list.ok() || !list.fits(count, 4)) return false;
    // An event without actions is valid. It gets no code here, and Execute returns false for an
    // event that has none.
    if (count == 0) return true;
    ByteReader action = pkg.from(list.u32());
    action.skip(32);
    int32_t codeIndex = action.i32();
    if (!action.ok()) return false;
    // With neither bytecode nor a compiled game, the index has nothing to refer to, so loading
    // succeeds without creating code.
    if (!g_bCodePresent && !g_CompiledGame) return true;
    MEM_FREE(name);
    name = nullptr;
    delete code;
    code = new CCode(codeIndex, false);
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    if (!code) return false;
    bool savedRelative = g_ActionRelative;
    // The handler must not inherit the relative flag of the action that triggered it; the caller's
    // value is put back once the handler has returned.
    g_ActionRelative = false;
    RValue scratch = RValue_MakeUndefined();
    bool result = Code_ExecuteAndReport(self, other, code, &scratch, 1);
    RValue_Release(scratch);
    g_ActionRelative = savedRelative;
    return result;
}

// ---------------------------------------------------------------------------
// Dispatch

CEvent* FindEventHandler(int objectIndex, int type, int number, int* holder)
{
    // Preset to the requested object, so the output is defined even when the object does not
    // exist. FindEvent receives the same pointer and can replace it with the object that really
    // holds the handler.
    if (holder) *holder = objectIndex;
    CObject* o = Object_GetByIndex(objectIndex);
    if (!o) return nullptr;
    return o->FindEvent(type, number, holder);
}

namespace {

// Runs a handler found for (type, number) that holder holds.
bool RunHandler(CEvent* handler, int holder, CInstance* self, CInstance* other, int type, int number)
{
    // A handler at depth kEventMaxDepth still runs; the next nested one is reported and refused.
    // Both ways out undo the increment, otherwise the limit would shrink with every refusal.
    if (++g_EventDepth > kEventMaxDepth) {
        Error_Show_Action(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        --g_EventDepth;
        return false;
    }
    // Kept in locals so that each nesting level restores its own caller's event: when a collision
    // handler triggers a user event, the collision is current again afterwards.
    int savedObject = g_CurrentEventObject, savedType = g_CurrentEventType, savedNumber = g_CurrentEventNumber;
    // The holder is recorded, not the object of self, so an inherited handler is reported under
    // the object that defines it.
    g_CurrentEventObject = holder;
    g_CurrentEventType = type;
    g_CurrentEventNumber = number;
    bool result = handler->Execute(self, other);
    --g_EventDepth;
    g_CurrentEventObject = savedObject;
    g_CurrentEventType = savedType;
    g_CurrentEventNumber = savedNumber;
    return result;
}

} // namespace

bool Event_RunHandler(CEvent* handler, int holder, CInstance* self, CInstance* other, int type, int number)
{
    // Gives callers that already have a handler the same depth and state handling. It does not
    // consult Event_AllowedNow.
    return RunHandler(handler, holder, self, other, type, number);
}

// Does not check for a pending room change; PerformEvent_Object and PerformEvent_All do that
// before calling it. Returns false when there is no handler, otherwise the result of running it.
bool PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int number)
{
    int holder = objectIndex;
    CEvent* handler = FindEventHandler(objectIndex, type, number, &holder);
    if (!handler) return false;
    return RunHandler(handler, holder, self, other, type, number);
}

void EventLookup::Lookup(int objectIndex)
{
    m_objectIndex = objectIndex;
    m_holder = objectIndex;
    m_handler = FindEventHandler(objectIndex, m_type, m_number, &m_holder);
    // The version is stored with the result so that a later change to the objects' events can be
    // detected. A null handler is cached as well, and m_known tells "has no handler" apart from
    // "not looked up yet".
    m_version = g_ObjectEventsVersion;
    m_known = true;
}

void EventLookup::PerformSelf(CInstance* self)
{
    if (!self || !Event_AllowedNow(self, m_type)) return;
    int holder = 0;
    // Uses the instance's present object_index, so an instance that has changed its object gets
    // the handler of the new one.
    CEvent* handler = Find(self->object_index, &holder);
    if (handler) RunHandler(handler, holder, self, self, m_type, m_number);
}

bool Event_AllowedNow(const CInstance* instance, int type)
{
    if (g_NewRoom == kRoomNoChange) return true;
    // While a room change is pending, only create, destroy, alarm and other events still run, and
    // only for a persistent instance or in a persistent room. A step event is refused even for a
    // persistent instance. With a null instance the room alone decides.
    bool persistent = (instance && instance->persistent) || g_EventHost.roomPersistent();
    return persistent && (type == kEventCreate || type == kEventDestroy || type == kEventAlarm || type == kEventOther);
}

void PerformEvent_Object(CInstance* self, CInstance* other, int objectIndex, int type, int number)
{
    if (Event_AllowedNow(self, type)) PerformEvent(self, other, objectIndex, type, number);
}

void PerformEvent_Self(CInstance* self, CInstance* other, int type, int number)
{
    if (self) PerformEvent_Object(self, other, self->object_index, type, number);
}

void PerformEvent_All(int type, int number)
{
    if (g_NewRoom != kRoomNoChange) return;
    CInstance* inst = g_EventHost.firstActive();
    while (inst) {
        // Read before the handler runs, because the handler may alter the list or this instance's
        // place in it.
        CInstance* next = inst->next;
        // Event_AllowedNow is asked again for each instance because a handler earlier in this loop
        // may have requested a room change, after which the rest are filtered by its rules.
        if (!inst->destroyed && !inst->deactivated && Event_AllowedNow(inst, type))
            PerformEvent(inst, inst, inst->object_index, type, number);
        inst = next;
    }
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int timeline, int moment)
{
    if (g_NewRoom != kRoomNoChange) return;
    const CTimeLine* t = TimeLine_Data(timeline);
    if (!t) return;
    const TimelineAction action = t->GetMomentAction(moment);
    if (action.IsNone()) return;
    int savedObject = g_CurrentEventObject, savedType = g_CurrentEventType, savedNumber = g_CurrentEventNumber;
    // The object slot holds the timeline index and the number slot the time of the moment, not its
    // position in the timeline. The special type tells readers such as FillLocation not to treat
    // the index as an object.
    g_CurrentEventObject = timeline;
    g_CurrentEventType = kEventTypeTimelineMoment;
    g_CurrentEventNumber = t->GetMomentTime(moment);
    // The moment may clear or delete its own timeline: what it removes is
    // freed once the outermost moment has finished.
    TimeLine_BeginRun();
    if (action.kind == TimelineAction::kScript) {
        // The script's return value is not used, but it must be released because it may own
        // memory.
        RValue result = RValue_MakeUndefined();
        Script_Perform(action.script, self, other, 0, &result, nullptr);
        RValue_Release(result);
    } else {
        action.event->Execute(self, other);
    }
    TimeLine_EndRun();
    g_CurrentEventObject = savedObject;
    g_CurrentEventType = savedType;
    g_CurrentEventNumber = savedNumber;
}

// ---------------------------------------------------------------------------
// Names

const char* Event_KeyName(int key, char (&scratch)[16])
{
    // The result is either a fixed string or text written into scratch, so it must not be used
    // after the caller's buffer is gone or reused.
    switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
    }
    // Letters and digits are their own character codes: 65 gives "A-key". Below, 100 gives
    // "Keypad-4" and 112 gives "F1".
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
        std::snprintf(scratch, sizeof scratch, "%c-key", char(key));
        return scratch;
    }
    if (key >= 96 && key <= 105) {
        std::snprintf(scratch, sizeof scratch, "Keypad-%d", key - 96);
        return scratch;
    }
    if (key >= 112 && key <= 123) {
        std::snprintf(scratch, sizeof scratch, "F%d", key - 111);
        return scratch;
    }
    return "<unknown>";
}

const char* Event_MouseName(int n, char (&scratch)[32])
{
    static const char* const kFixed[] = {
        "Left Button",     "Right Button",     "Middle Button",   "No Button",     "Left Pressed",  "Right Pressed",
        "Middle Pressed",  "Left Released",    "Right Released",  "Middle Released", "Mouse Enter", "Mouse Leave",
    };
    static const char* const kDirections[] = {"Left", "Right", "Up", "Down"};
    static const char* const kGlob[] = {
        "Glob Left Button",   "Glob Right Button",   "Glob Middle Button",   "Glob Left Pressed",  "Glob Right Pressed",
        "Glob Middle Pressed", "Glob Left Released", "Glob Right Released", "Glob Middle Released",
    };
    if (n >= 0 && n <= 11) return kFixed[n];
    for (int stick = 1; stick <= 2; ++stick) {
        // Each stick has four directions from its base, one unused number, then eight buttons. For
        // stick 1, 16 to 19 are directions and 21 is button 21 - 16 - 4 = 1; for stick 2 the base
        // is 31, so 36 is button 1. The gaps at 20 and 35 end up as "<unknown>".
        int base = stick == 1 ? 16 : 31;
        if (n >= base && n < base + 4) {
            std::snprintf(scratch, sizeof scratch, "Joystick %d %s", stick, kDirections[n - base]);
            return scratch;
        }
        if (n >= base + 5 && n <= base + 12) {
            std::snprintf(scratch, sizeof scratch, "Joystick %d Button %d", stick, n - base - 4);
            return scratch;
        }
    }
    if (n >= 50 && n <= 58) return kGlob[n - 50];
    if (n == 60) return "Mouse Wheel Up";
    if (n == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

const char* Event_OtherName(int n, char (&scratch)[32])
{
    static const char* const kFixed[] = {
        "Outside Room", "Intersect Boundary", "Game Start",  "Game End",    "Room Start",
        "Room End",     "No More Lives",      "Animation End", "End Of Path", "No More Health",
    };
    if (n >= 0 && n <= 9) return kFixed[n];
    // The ranges count from zero in the text: 12 gives "User Defined 2", and 40 gives "Outside
    // View 0".
    if (n >= 10 && n <= 25) {
        std::snprintf(scratch, sizeof scratch, "User Defined %d", n - 10);
        return scratch;
    }
    if (n == 30) return "Close Button";
    if (n >= 40 && n <= 47) {
        std::snprintf(scratch, sizeof scratch, "Outside View %d", n - 40);
        return scratch;
    }
    if (n >= 50 && n <= 57) {
        std::snprintf(scratch, sizeof scratch, "Boundary View %d", n - 50);
        return scratch;
    }
    if (n == 58) return "Animation Update";
    return "<unknown>";
}

const char* Event_AsyncName(int n)
{
    switch (n) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return "<unknown>";
    }
}

std::string Event_GetName(int type, int number)
{
    // These buffers may be local because every path returns a std::string, which copies the text
    // before they go out of scope.
    char key[16];
    char scratch[32];
    char buf[64];
    switch (type) {
    case kEventCreate: return "Create Event";
    case kEventDestroy: return "Destroy Event";
    case kEventAlarm:
        std::snprintf(buf, sizeof buf, "Alarm Event for alarm %d", number);
        return buf;
    case kEventStep:
        std::snprintf(buf, sizeof buf, " Step Event%d", number);
        return buf;
    // For a collision the event number is the index of the other object.
    case kEventCollision: return std::string("Collision Event with ") + Object_Name(number);
    case kEventKeyboard: return std::string("Keyboard Event for ") + Event_KeyName(number, key) + " Key";
    case kEventMouse: return std::string("Mouse Event for ") + Event_MouseName(number, scratch);
    case kEventOther:
        // Numbers from 60 upwards share this type with the other events but have their own table
        // of asynchronous names, so 58 is still looked up as an ordinary other event.
        if (number < 60) return std::string("Other Event: ") + Event_OtherName(number, scratch);
        return std::string("Async Event: ") + Event_AsyncName(number);
    case kEventDraw: return "Draw Event";
    case kEventKeyPress: return std::string("Key Press Event for ") + Event_KeyName(number, key) + " Key";
    case kEventKeyRelease: return std::string("Key Release Event for ") + Event_KeyName(number, key) + " Key";
    default: return "<Unknown Event>";
    }
}

// ---------------------------------------------------------------------------
// Error location

namespace {
// The name is kept here so the location's pointer stays valid until the
// next report.
std::string s_LocationEventName;

void FillLocation(ErrorLocation* where)
{
    // Running bytecode names its code unit and, with debug information, its line.
    VM_DescribeLocation(where);
    where->eventType = g_CurrentEventType;
    where->eventNumber = g_CurrentEventNumber;
    // During a timeline moment g_CurrentEventObject is a timeline index, and looking it up as an
    // object would name an unrelated one. The event and object names are left as the caller set
    // them.
    if (g_CurrentEventType == kEventTypeTimelineMoment) return;
    s_LocationEventName = Event_GetName(g_CurrentEventType, g_CurrentEventNumber);
    where->eventName = s_LocationEventName.c_str();
    where->objectName = Object_Exists(g_CurrentEventObject) ? Object_Name(g_CurrentEventObject) : nullptr;
}
} // namespace

void Event_InstallErrorLocation()
{
    // The error code reaches the current event through this pointer, so reports raised before this
    // call do not get their location from FillLocation.
    g_pfnErrorLocation = FillLocation;
}
