// Timelines: resources of moments, steps at which an action runs. An
// instance with a running timeline fires the moments its position passes
// during the timeline phase of each step (StepPhases.h); the timeline decides
// which moments an interval holds and runs them through PerformTimelineMoment
// (Event.h).
//
// The table g_TimeLines comes from the package's TMLN chunk and grows with
// TimeLine_Add. A moment's action is a CEvent owned by its timeline or a
// script index. A moment may clear, edit or delete its own timeline while it
// runs: actions taken out of a timeline during a run are freed only when the
// outermost run ends, and the walk finds its next moment by time, never by a
// remembered index.
#pragma once
#include "core/Package.h"

#include <cstdint>
#include <string>
#include <vector>

class CEvent;
class CInstance;

// What a moment runs: nothing, a CEvent (owned by the timeline) or a script.
struct TimelineAction {
    enum Kind : uint8_t { kNone, kEvent, kScript };
    Kind kind = kNone;
    CEvent* event = nullptr;   // kEvent
    int32_t script = -1;       // kScript

    static TimelineAction None() { return {}; }
    static TimelineAction Event(CEvent* e) { return {kEvent, e, -1}; }
    static TimelineAction Script(int32_t index) { return {kScript, nullptr, index}; }
    bool IsNone() const { return kind == kNone; }
};

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Reads a timeline record at offset record of the package: name, moment
    // count and (time, event record) pairs in strictly ascending time. An
    // event record offset of 0 is a moment without action. False (with the
    // reason logged through Package_Fail) when the record does not fit or the
    // times do not ascend.
    bool LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t record, int index);

    // Frees every CEvent action (scripts are only dropped); no moments left.
    void Clear();
    int GetMomentCount() const { return int(m_times.size()); }
    // 0 / no action for an index outside the moments.
    int32_t GetMomentTime(int index) const;
    TimelineAction GetMomentAction(int index) const;
    // The index whose time equals time, -1 when none.
    int FindMoment(int32_t time) const;
    // 0 for an empty timeline, the count past the last time, else the first
    // index whose time >= position.
    int FirstMomentAtOrAfter(double position) const;
    // -1 for an empty timeline or a position before the first time, else the
    // last index whose time <= position.
    int LastMomentAtOrBefore(double position) const;
    // Inserts a script moment after the last moment whose time <= time;
    // nothing when that moment has the same time.
    void InsertScriptMoment(int32_t time, int32_t script);
    // Removes the moment at exactly time (freeing its action); nothing when
    // there is none (also on an empty timeline).
    void DeleteMoment(int32_t time);

private:
    void Insert(int at, int32_t time, TimelineAction action);

    std::vector<int32_t> m_times;          // ascending
    std::vector<TimelineAction> m_actions; // parallel to m_times
};

// The table: a slot per id (null = empty) and the names beside it (empty
// for an empty slot).
extern std::vector<CTimeLine*> g_TimeLines;
extern std::vector<std::string> g_TimeLineNames;

// Empties the table (start of every package load).
void TimeLine_Init();
// The TMLN chunk loader.
bool TimeLine_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// Native and bytecode moments need no preparation: always true.
bool TimeLine_Prepare();
int TimeLine_Count();
bool TimeLine_Exists(int index);
// "<undefined>" for an empty slot or an id outside the table.
const char* TimeLine_Name(int index);
// The lowest id holding a timeline of exactly that name, -1 when none.
int TimeLine_Find(const char* name);
CTimeLine* TimeLine_Data(int index);
// A new empty timeline at id = count, named "__newtimeline<id>".
int TimeLine_Add();
// False for an id holding no timeline; else frees it and its name, leaving
// an empty slot (later ids keep theirs).
bool TimeLine_Delete(int index);
// Frees the table (shut-down).
void TimeLine_Shutdown();

// A moment run in progress: actions removed from a timeline meanwhile are
// kept until the outermost run ends (PerformTimelineMoment brackets each
// moment with these).
void TimeLine_BeginRun();
void TimeLine_EndRun();
// Actions waiting for the end of the running moment (for tests).
int TimeLine_DeferredCount();

// The timeline phase's view (StepPhases.h).
bool TimeLine_HasMoments(int index);
bool TimeLine_LastMomentTime(int index, float* time);
// Runs the moments of timeline index lying between from and to for the
// instance: from < to runs [from, to) in ascending time; from > to runs
// (to, from] from the latest to the earliest; equal runs nothing. Each next
// moment is looked up by time after the previous one ran, so a moment that
// edits or deletes the timeline never makes the walk read a freed moment.
void TimeLine_RunMoments(CInstance* instance, int index, float from, float to);
