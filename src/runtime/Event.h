// Events and their dispatch. An event is named by a type and a number; a
// handler is a CEvent holding one code unit. PerformEvent finds the handler
// for an instance's object (or the nearest ancestor that has one), guards
// against runaway recursion, records the running event for error texts and
// the event builtins, and runs the code with self and other. The wrappers add
// the rule that only some events run while a room change is pending.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CCode;
class CInstance;

enum EventType : int {
    kEventCreate = 0,
    kEventDestroy = 1,
    kEventAlarm = 2,
    kEventStep = 3,
    kEventCollision = 4,
    kEventKeyboard = 5,
    kEventMouse = 6,
    kEventOther = 7,
    kEventDraw = 8,
    kEventKeyPress = 9,
    kEventKeyRelease = 10,
    kEventTrigger = 11,
};

// While a timeline moment runs, the current event type is this.
constexpr int kEventTypeTimelineMoment = 100000;
// Nested PerformEvent calls beyond this many are refused.
constexpr int kEventMaxDepth = 32;

class CEvent {
public:
    CEvent() = default;
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads the event's code from its action list at offset actions of the
    // package: the code index is the 32-bit word at byte 32 of the first
    // action record. Code is made only when the package has a CODE chunk or
    // the game's code is compiled in. False when the list does not fit.
    bool LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t actions);
    // Runs the code unit with self and other; false when there is none.
    bool Execute(CInstance* self, CInstance* other);

    CCode* code = nullptr; // owned; a handler exists only when this is set
    char* name = nullptr;  // memory-manager copy, or null
};

// The running event. Saved and restored around every dispatch.
extern int g_CurrentEventObject; // the object whose handler runs (or timeline)
extern int g_CurrentEventType;
extern int g_CurrentEventNumber;
// Nested PerformEvent calls in progress.
extern int g_EventDepth;
// The action relative flag of the action builtins (argument_relative); it is
// cleared while a handler runs and restored afterwards.
extern bool g_ActionRelative;

// Without a running room: the room is not persistent and no instance is
// active.
inline bool Event_NoPersistentRoom() { return false; }
inline CInstance* Event_NoActiveInstances() { return nullptr; }
inline CInstance* const* Event_NoActiveArray(size_t*, uint64_t*) { return nullptr; }

// What event dispatch needs of the running room. (Whether a room change is
// pending is the run state's g_NewRoom.)
struct EventHost {
    bool (*roomPersistent)() = Event_NoPersistentRoom;
    // The head of the running room's active list; the list continues through
    // CInstance::next.
    CInstance* (*firstActive)() = Event_NoActiveInstances;
    // The active list as an array in list order (built when the list changed
    // since the last build), its length and its build number; null without
    // one. The array stays readable while g_ActiveArrayBuilds gives that
    // number.
    CInstance* const* (*activeArray)(size_t* count, uint64_t* build) = Event_NoActiveArray;
};
extern EventHost g_EventHost;

// Counts the builds of rooms' active arrays, and the rooms deleted with
// one: an array that activeArray handed out at one count stays readable
// while the count stays. A plain number, since walks read it once per
// instance.
extern uint64_t g_ActiveArrayBuilds;

// The handler for (type, number) of object a or its nearest ancestor that has
// one (for collisions also those for the other object's ancestors); holder
// receives the index of the object that holds it. Null when none.
CEvent* FindEventHandler(int objectIndex, int type, int number, int* holder);

bool PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int number);
// What PerformEvent does once FindEventHandler found handler (held by
// holder): runs it with self and other as the current event.
bool Event_RunHandler(CEvent* handler, int holder, CInstance* self, CInstance* other, int type, int number);

// The handler lookup of one event for the walks that dispatch it to many
// instances: the handler found for the last object asked about is kept while
// g_ObjectEventsVersion (Object_Class.h) stays, since only those changes
// make another handler the one to run.
extern uint64_t g_ObjectEventsVersion;   // Object_Class.h

class EventLookup {
public:
    EventLookup(int type, int number) : m_type(type), m_number(number) {}
    // FindEventHandler for (type, number) of objectIndex. The walks ask once
    // per instance, mostly for the object asked about last: that answer is
    // given here, without a call.
    CEvent* Find(int objectIndex, int* holder)
    {
        if (!m_known || objectIndex != m_objectIndex || m_version != g_ObjectEventsVersion)
            Lookup(objectIndex);
        *holder = m_holder;
        return m_handler;
    }
    // Whether instances of objectIndex have a handler for the event.
    bool Has(int objectIndex)
    {
        int holder = 0;
        return Find(objectIndex, &holder) != nullptr;
    }
    // PerformEvent_Self(self, self, type, number).
    void PerformSelf(CInstance* self);

private:
    void Lookup(int objectIndex);
    int m_type, m_number;
    bool m_known = false;
    int m_objectIndex = 0;
    int m_holder = 0;
    CEvent* m_handler = nullptr;
    uint64_t m_version = 0;
};
void PerformEvent_Object(CInstance* self, CInstance* other, int objectIndex, int type, int number);
void PerformEvent_Self(CInstance* self, CInstance* other, int type, int number);
void PerformEvent_All(int type, int number);
// Runs moment index of timeline t (Timeline.h) with self and other: a script
// moment calls the script without arguments, an event moment runs its code.
// While it runs the current event is the timeline, type
// kEventTypeTimelineMoment and the moment's time. Nothing while a room change
// is pending, for a missing timeline or a moment without action.
void PerformTimelineMoment(CInstance* self, CInstance* other, int t, int index);
// True when an event of that type may run for the instance now (the rule
// while a room change is pending).
bool Event_AllowedNow(const CInstance* instance, int type);

// Readable name of an event, e.g. "Alarm Event for alarm 3".
std::string Event_GetName(int type, int number);
// The names behind event numbers ("<unknown>" for numbers without one).
const char* Event_KeyName(int key, char (&scratch)[16]);
const char* Event_MouseName(int number, char (&scratch)[32]);
const char* Event_OtherName(int number, char (&scratch)[32]);
const char* Event_AsyncName(int number);

// Makes the error reports name the running event and object.
void Event_InstallErrorLocation();
