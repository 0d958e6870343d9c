/*
 * Keeps a table of timelines, each a list of moments sorted by time, and runs the moments an
 * instance's position passes over in a step. Loading fills the table from a package chunk, and the
 * add, insert and delete calls change it afterwards, even while a moment is running. For that
 * reason removed events go through a depth counter: between TimeLine_BeginRun and the outermost
 * TimeLine_EndRun they are parked, and only then deleted. TimeLine_RunMoments likewise looks its
 * timeline up afresh before each moment.
 */
#include "runtime/Timeline.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<CTimeLine*> g_TimeLines;
// Runs parallel to g_TimeLines: both have the same length, and a null timeline has an empty name
// here.
std::vector<std::string> g_TimeLineNames;

namespace {

// Nested moment runs in progress, and the actions removed from timelines
// while one was running.
int s_RunDepth = 0;
std::vector<CEvent*> s_Deferred;

// Takes over the event of an action that is leaving its timeline. During a run that event may be
// the one executing, so deleting it at once would pull it from under its caller. Other kinds of
// action hold nothing to free here.
void ReleaseAction(const TimelineAction& action)
{
    if (action.kind != TimelineAction::kEvent || !action.event) return;
    if (s_RunDepth > 0) s_Deferred.push_back(action.event);
    else delete action.event;
}

void FreeDeferred()
{
    std::vector<CEvent*> events;
    // The swap empties the shared list before the first delete, so the loop walks a vector that
    // nothing else can reach.
    events.swap(s_Deferred);
    for (CEvent* e : events) delete e;
}

} // namespace

// ---------------------------------------------------------------------------
// CTimeLine

CTimeLine::~CTimeLine()
{
    Clear();
}

void CTimeLine::Clear()
{
    for (const TimelineAction& a : m_actions) ReleaseAction(a);
    m_times.clear();
    m_actions.clear();
}

bool CTimeLine::LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t record, int index)
{
    Clear();
    ByteReader r = ByteReader(package, size).from(record);
    r.u32(); // name: read by the table
    const uint32_t count = r.u32();
    // The count is checked against 8 bytes per moment (time and action offset) before it sizes the
    // reservations below.
    if (!r.ok() || !r.fits(count, 8))
        return Package_Fail("TMLN: timeline %d has %u moments, more than the package holds", index, count);
    m_times.reserve(count);
    m_actions.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t time = r.i32();
        const uint32_t at = r.u32();
        // Times must rise strictly, because the binary searches below depend on sorted times
        // without duplicates.
        if (!m_times.empty() && time <= m_times.back())
            return Package_Fail("TMLN: timeline %d moment %u at step %d does not come after step %d", index, i, time,
                                m_times.back());
        TimelineAction action;
        if (at != 0) {
            auto* e = new CEvent();
            if (!e->LoadFromChunk(package, size, at)) {
                // The event is not yet in m_actions, so Clear would not find it. Moments read
                // earlier stay in the timeline on failure; TimeLine_Load then drops the whole
                // table.
                delete e;
                return Package_Fail("TMLN: timeline %d moment %u has its actions outside the package", index, i);
            }
            action = TimelineAction::Event(e);
        }
        m_times.push_back(time);
        m_actions.push_back(action);
    }
    return true;
}

int32_t CTimeLine::GetMomentTime(int index) const
{
    // An index out of range gives 0, which is also a valid time, so callers check the index
    // against the count first.
    return index >= 0 && index < GetMomentCount() ? m_times[size_t(index)] : 0;
}

TimelineAction CTimeLine::GetMomentAction(int index) const
{
    return index >= 0 && index < GetMomentCount() ? m_actions[size_t(index)] : TimelineAction::None();
}

int CTimeLine::FindMoment(int32_t time) const
{
    auto it = std::lower_bound(m_times.begin(), m_times.end(), time);
    return it != m_times.end() && *it == time ? int(it - m_times.begin()) : -1;
}

int CTimeLine::FirstMomentAtOrAfter(double position) const
{
    // A position that is not a number lies before every moment.
    if (std::isnan(position)) return 0;
    // The comparison is made in double, which holds every int32 exactly. With times 0, 5, 10 a
    // position of 4.5 gives index 1, and 11 gives 3, the count, meaning none.
    auto it = std::lower_bound(m_times.begin(), m_times.end(), position,
                               [](int32_t t, double p) { return double(t) < p; });
    return int(it - m_times.begin());
}

int CTimeLine::LastMomentAtOrBefore(double position) const
{
    if (std::isnan(position)) return -1;
    // Finds the first later moment and steps back one: with times 0, 5, 10 a position of 4.5 gives
    // index 0, and -1 gives -1, meaning none.
    auto it = std::upper_bound(m_times.begin(), m_times.end(), position,
                               [](double p, int32_t t) { return p < double(t); });
    return int(it - m_times.begin()) - 1;
}

void CTimeLine::Insert(int at, int32_t time, TimelineAction action)
{
    m_times.insert(m_times.begin() + at, time);
    m_actions.insert(m_actions.begin() + at, action);
}

void CTimeLine::InsertScriptMoment(int32_t time, int32_t script)
{
    // The new moment goes right after the last one not later than it: 15 into 10, 20 lands at
    // index 1. A time already present keeps its action.
    const int last = LastMomentAtOrBefore(double(time));
    if (last >= 0 && m_times[size_t(last)] == time) return;
    Insert(last + 1, time, TimelineAction::Script(script));
}

void CTimeLine::DeleteMoment(int32_t time)
{
    if (m_times.empty()) return;
    int i = FirstMomentAtOrAfter(double(time));
    // Past the last moment the index is pulled back into range, and the equality test then rejects
    // it.
    if (i >= GetMomentCount()) i = GetMomentCount() - 1;
    if (m_times[size_t(i)] != time) return;
    ReleaseAction(m_actions[size_t(i)]);
    m_times.erase(m_times.begin() + i);
    m_actions.erase(m_actions.begin() + i);
}

// ---------------------------------------------------------------------------
// The table

void TimeLine_Init()
{
    for (CTimeLine* t : g_TimeLines) delete t;
    g_TimeLines.clear();
    g_TimeLineNames.clear();
}

void TimeLine_Shutdown()
{
    TimeLine_Init();
    g_TimeLines.shrink_to_fit();
    g_TimeLineNames.shrink_to_fit();
}

bool TimeLine_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    TimeLine_Init();
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("TMLN: count %u larger than the chunk", count);
    g_TimeLines.assign(count, nullptr);
    g_TimeLineNames.assign(count, std::string());
    // Records may share their bytes, but all timelines together hold no more
    // moments than the package has room for (8 bytes each): shared records
    // must not multiply what the package makes.
    const uint64_t budget = size / 8;
    uint64_t moments = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        // A zero offset leaves a null entry, so later timelines keep their index.
        if (at == 0) continue;
        ByteReader rec = ByteReader(package, size).from(at);
        const uint32_t nameRef = rec.u32();
        moments += rec.u32();
        const char* name = nullptr;
        if (!rec.ok() || !Package_ReadString(package, size, nameRef, name)) {
            TimeLine_Init();
            return Package_Fail("TMLN: record or name of timeline %u outside the package", i);
        }
        if (moments > budget) {
            TimeLine_Init();
            return Package_Fail("TMLN: the timelines hold more moments than a package of %u bytes can", size);
        }
        auto* t = new CTimeLine();
        // Stored before loading, so that TimeLine_Init frees it when loading fails.
        g_TimeLines[i] = t;
        g_TimeLineNames[i] = name ? name : "";
        if (!t->LoadFromChunk(package, size, at, int(i))) {
            TimeLine_Init();
            return false;
        }
    }
    return true;
}

bool TimeLine_Prepare()
{
    return true;
}

int TimeLine_Count()
{
    return int(g_TimeLines.size());
}

bool TimeLine_Exists(int index)
{
    return TimeLine_Data(index) != nullptr;
}

CTimeLine* TimeLine_Data(int index)
{
    return index >= 0 && index < TimeLine_Count() ? g_TimeLines[size_t(index)] : nullptr;
}

const char* TimeLine_Name(int index)
{
    // The pointer refers into the names vector and must not be kept across calls that change the
    // table.
    return TimeLine_Exists(index) ? g_TimeLineNames[size_t(index)].c_str() : "<undefined>";
}

int TimeLine_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < TimeLine_Count(); ++i)
        if (g_TimeLines[size_t(i)] && g_TimeLineNames[size_t(i)] == name) return i;
    return -1;
}

int TimeLine_Add()
{
    const int id = TimeLine_Count();
    g_TimeLines.push_back(new CTimeLine());
    g_TimeLineNames.push_back("__newtimeline" + std::to_string(id));
    return id;
}

bool TimeLine_Delete(int index)
{
    CTimeLine* t = TimeLine_Data(index);
    if (!t) return false;
    // The slot is emptied rather than erased: other indices stay valid, and TimeLine_Add does not
    // hand this one out again.
    g_TimeLines[size_t(index)] = nullptr;
    g_TimeLineNames[size_t(index)].clear();
    delete t;
    return true;
}

// ---------------------------------------------------------------------------
// Running moments

void TimeLine_BeginRun()
{
    ++s_RunDepth;
}

void TimeLine_EndRun()
{
    // Only the outermost end frees the parked events; an end without a begin changes nothing.
    if (s_RunDepth > 0 && --s_RunDepth == 0) FreeDeferred();
}

int TimeLine_DeferredCount()
{
    return int(s_Deferred.size());
}

bool TimeLine_HasMoments(int index)
{
    const CTimeLine* t = TimeLine_Data(index);
    return t && t->GetMomentCount() > 0;
}

bool TimeLine_LastMomentTime(int index, float* time)
{
    const CTimeLine* t = TimeLine_Data(index);
    if (!t || t->GetMomentCount() == 0) return false;
    *time = float(t->GetMomentTime(t->GetMomentCount() - 1));
    return true;
}

void TimeLine_RunMoments(CInstance* instance, int index, float from, float to)
{
    const double lo = from, hi = to;
    if (std::isnan(lo) || std::isnan(hi) || lo == hi) return;
    if (lo < hi) {
        // [from, to) in ascending time; cursor: the earliest time not yet run.
        double cursor = lo;
        for (;;) {
            // The moment just run may have deleted the timeline or changed its moments, so neither
            // pointer nor index survives a pass.
            const CTimeLine* t = TimeLine_Data(index);
            if (!t) return;
            const int i = t->FirstMomentAtOrAfter(cursor);
            if (i >= t->GetMomentCount()) return;
            const int32_t time = t->GetMomentTime(i);
            // The end is left out because the next step starts there: 5 to 10 runs the moment at
            // 5, and 10 to 15 the one at 10.
            if (double(time) >= hi) return;
            PerformTimelineMoment(instance, instance, index, i);
            // Times are whole, so adding 1 skips nothing, and a moment re-inserted at this time
            // does not run again.
            cursor = double(time) + 1.0;
        }
    }
    // (to, from] from the latest down; cursor: the latest time not yet run.
    double cursor = lo;
    for (;;) {
        const CTimeLine* t = TimeLine_Data(index);
        if (!t) return;
        const int i = t->LastMomentAtOrBefore(cursor);
        if (i < 0) return;
        const int32_t time = t->GetMomentTime(i);
        // Mirrors the forward case: going from 10 to 5 runs the moment at 10 and leaves 5 for the
        // next step.
        if (double(time) <= hi) return;
        PerformTimelineMoment(instance, instance, index, i);
        cursor = double(time) - 1.0;
    }
}
