/*
 * Builds one call tree over many frames and gives it out either as a text report or as words in a
 * buffer. FrameStart decides whether a frame is measured and publishes that in g_ProfileActive.
 * Within it SectionBegin and SectionEnd move m_currentNode down and up the tree, while m_stack
 * holds the open sections, so sections must close in reverse order of opening. FrameEnd adds the
 * frame's total and then appends a debugger record or rewrites the report when it is due. All
 * timings share m_overhead, the profiler's own time so far in this frame. Dump leaves the totals
 * running; WriteToBuffer clears them.
 */
#include "net/Profiler.h"

#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "files/IBuffer.h"
#include "files/LoadSave.h"
#include "platform/OSInfo.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

CProfiler g_Profiler;

namespace {

constexpr size_t kStackStart = 10;
constexpr size_t kStackGrowth = 10;
constexpr size_t kNodesStart = 128;
// Counted in 32-bit words, not bytes.
constexpr size_t kCaptureStart = 32768;
constexpr int kLineBuffer = 1022;

// The position in the table is the number Profile_PlatformName looks up, so a name inserted in the
// middle would shift all those after it.
const char* const kPlatformNames[] = {
    "Win32",   "MacOSX", "PSP",  "iOS",   "Android", "Symbian", "Linux",   "WindowsPhone", "Tizen",       "Windows8Native",
    "WiiU",    "3DS",    "PSVita", "BB10", "PS4",    "XboxOne", "PS3",     "Xbox360",      "Windows UWP", "Amazon",
};

// One report line: formatted into the line buffer, then a newline.
void WriteLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(std::string& out, const char* format, ...)
{
    char line[kLineBuffer];
    va_list ap;
    va_start(ap, format);
    // A line that does not fit is cut to 1021 characters and its zero byte; the newline is added
    // afterwards, so even a cut line ends properly.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    out += line;
    out += '\n';
}

// a / b, 0 when b is 0 (no nan or inf in the report).
double Ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

} // namespace

const char* Profile_PlatformName(int osType)
{
    if (osType < 0 || osType >= int(sizeof kPlatformNames / sizeof kPlatformNames[0])) return "?";
    return kPlatformNames[osType];
}

uint64_t CProfiler::Now() { return uint64_t(Timing_Time()); }

// Clearing keeps the vector's capacity. The root must exist before any section opens, because
// FindOrAddChild reads the node at m_currentNode without a check.
void CProfiler::AddRoot()
{
    m_nodes.clear();
    m_nodes.push_back(ProfileNode{});
    m_currentNode = 0;
}

void CProfiler::Init(const char* file, int seconds)
{
    if (m_initialised) Shutdown();
    m_initialised = true;
    m_debuggerCapture = file == nullptr;
    m_hasDumpFile = file != nullptr;
    // With a dump file measuring starts at the next FrameStart; in debugger mode it waits for
    // SetEnabled.
    m_captureEnabled = m_hasDumpFile;
    m_suspended = false;
    m_frameActive = false;
    m_overhead = 0;
    m_frameCount = 0;
    m_previousFrameStart = 0;
    m_totalFrameTime = m_totalBetweenFrames = 0;
    m_stepStart = m_totalStepTime = m_lastStepTime = 0;
    m_lastDumpTime = 0;
    m_dumpTimeSet = false;
    m_dumpInterval = seconds;
    m_codeNames.clear();
    m_codeNamesGathered = false;
    m_stack.clear();
    m_stack.reserve(kStackStart);
    m_nodes.reserve(kNodesStart);
    AddRoot();
    m_capture.clear();
    m_captureCapacity = 0;
    if (!file) {
        m_captureCapacity = kCaptureStart;
        m_capture.reserve(m_captureCapacity);
        m_dumpFile.clear();
        return;
    }
    const std::string name = file;
    // A bare name goes into the save area; a path is used as given (the
    // person starting the runner chose it).
    if (name.find('/') == std::string::npos) m_dumpFile = LoadSave_SavePath(name);
    else m_dumpFile = name;
}

void CProfiler::FrameStart()
{
    if (!m_captureEnabled || m_suspended || !m_initialised) {
        g_ProfileActive = false;
        // Zero means that no measured frame came before, so the pause is not counted as time
        // between frames.
        m_previousFrameStart = 0;
        return;
    }
    g_ProfileActive = true;
    m_frameActive = true;
    g_ProfileLastOverhead = m_overhead;
    m_overhead = 0;
    // Starts on the stack are relative to the overhead just zeroed, so sections left open from the
    // last frame are dropped rather than closed with a wrong time. The tree itself stays and goes
    // on collecting.
    m_stack.clear();
    m_currentNode = 0;
    const uint64_t t = Now();
    // Measured from start to start, so it includes the frame's own work as well as the wait after
    // it.
    if (m_previousFrameStart != 0) m_totalBetweenFrames += t - m_previousFrameStart;
    m_previousFrameStart = t;
}

void CProfiler::FrameEnd()
{
    // Cleared before the test below, so that a frame switched off halfway does not leave
    // WriteToBuffer believing a frame is still running.
    m_frameActive = false;
    if (!g_ProfileActive) return;
    ++m_frameCount;
    const uint64_t now = Now();
    // m_previousFrameStart is this frame's own start by now. A start at 1000, an end at 17000 and
    // 400 of overhead give 15600 µs.
    const uint64_t frameTime = now - m_overhead - m_previousFrameStart;
    m_totalFrameTime += frameTime;
    if (m_debuggerCapture) AppendFrameRecord(uint32_t(frameTime));
    if (m_hasDumpFile && m_dumpInterval > 0) {
        // The first measured frame only starts the clock. Later the clock is set to the time taken
        // before the report was written, so writing time counts towards the next interval.
        if (!m_dumpTimeSet) {
            m_dumpTimeSet = true;
            m_lastDumpTime = now;
        } else if (now - m_lastDumpTime > uint64_t(m_dumpInterval) * 1000000u) {
            // The interval in 64 bits: no limit at 2147 seconds.
            Dump();
            m_lastDumpTime = now;
        }
    }
}

// Adds three words (frame time, step time, node count) and, when the tree has more than its root,
// three words per node, root included. A tree of 5 nodes takes 18 words, and a reader finds the
// next record from the node count. m_captureCapacity must not be zero here, since doubling zero
// would never end; Init sets it in debugger mode.
void CProfiler::AppendFrameRecord(uint32_t frameTime)
{
    const size_t n = m_nodes.size();
    while (m_captureCapacity < 3 * n + m_capture.size() + 3) m_captureCapacity *= 2;
    m_capture.reserve(m_captureCapacity);
    m_capture.push_back(int32_t(frameTime));
    m_capture.push_back(int32_t(m_lastStepTime));
    m_capture.push_back(int32_t(n));
    if (n <= 1) return;
    for (ProfileNode& node : m_nodes) {
        const uint32_t kind = node.key >> 28, id = node.key & 0x0FFFFFFFu;
        // Kind and id become one decimal number: kind 2 with id 17 gives 200017.
        m_capture.push_back(int32_t(kind * 100000u + id));
        m_capture.push_back(int32_t(node.frameTime));
        // Zeroed once recorded, so the next record holds only its own frame's time; totalTime
        // keeps adding up.
        node.frameTime = 0;
        // Next sibling in the upper half, first child in the lower, 16 bits each. A link of -1
        // becomes 0xFFFF: sibling 5 without a child gives 0x0005FFFF.
        m_capture.push_back(int32_t((uint32_t(node.nextSibling) & 0xFFFFu) << 16 | (uint32_t(node.firstChild) & 0xFFFFu)));
    }
}

// Looks for the key among the current node's children only, so the same function called from two
// places has two nodes. Children are linked in order of first call: opening A, B and A again under
// the root makes nodes 1 and 2, and the third call returns 1.
int CProfiler::FindOrAddChild(int kind, int id)
{
    const uint32_t key = Profile_Key(kind, id);
    ProfileNode& parent = m_nodes[size_t(m_currentNode)];
    int last = -1;
    for (int c = parent.firstChild; c >= 0; c = m_nodes[size_t(c)].nextSibling) {
        if (m_nodes[size_t(c)].key == key) return c;
        last = c;
    }
    // The array doubles when its count reaches its capacity less one.
    if (m_nodes.size() + 1 >= m_nodes.capacity()) m_nodes.reserve(std::max(kNodesStart, m_nodes.capacity() * 2));
    const int index = int(m_nodes.size());
    ProfileNode node;
    node.key = key;
    m_nodes.push_back(node);
    // Indexed afresh because the reserve or push_back above may have moved the array, leaving the
    // parent reference dangling.
    if (last < 0) m_nodes[size_t(m_currentNode)].firstChild = index;
    else m_nodes[size_t(last)].nextSibling = index;
    return index;
}

// The start is stored less the overhead so far, so that SectionEnd can subtract whatever overhead
// nested sections add later. Opened from 100 to 103 with no overhead before, a section gets
// overhead 3 and start 100. A child opened from 110 to 112 raises the overhead to 5. If the parent
// ends at 130 it gets 130 - (5 + 100) = 25 µs: the 27 since 103 less the child's 2.
void CProfiler::SectionBegin(int kind, int id)
{
    if (!m_initialised) return;
    const uint64_t t0 = Now();
    const int node = FindOrAddChild(kind, id);
    m_currentNode = node;
    if (m_stack.size() == m_stack.capacity()) m_stack.reserve(m_stack.capacity() + kStackGrowth);
    // Pushed with a start of 0 and filled in below, so that the time for growing the stack and the
    // tree falls before t1 and counts as overhead.
    m_stack.push_back(ProfileStackEntry{Profile_Key(kind, id), uint64_t(node), 0});
    const uint64_t t1 = Now();
    m_overhead += t1 - t0;
    m_stack.back().start = t1 - m_overhead;
}

void CProfiler::SectionEnd()
{
    // A section whose stack was emptied meanwhile (a reset, a new frame)
    // closes nothing.
    if (m_stack.empty()) return;
    const uint64_t t = Now();
    const ProfileStackEntry e = m_stack.back();
    m_stack.pop_back();
    if (e.node < m_nodes.size()) {
        ProfileNode& node = m_nodes[size_t(e.node)];
        const uint64_t spent = t - (m_overhead + e.start);
        node.calls += 1;
        node.totalTime += spent;
        node.frameTime += uint32_t(spent);
    }
    // Back to the enclosing section, or to the root when none is open.
    m_currentNode = m_stack.empty() ? 0 : int(m_stack.back().node);
    if (size_t(m_currentNode) >= m_nodes.size()) m_currentNode = 0;
}

void CProfiler::StepBegin()
{
    // Taken before the step's own section opens, with the overhead removed as in SectionBegin, so
    // StepEnd can subtract the later overhead the same way.
    m_stepStart = Now() - m_overhead;
    m_lastStepTime = 0;
    SectionBegin(kProfileKindEngine, kProfDoAStep);
}

void CProfiler::StepEnd()
{
    SectionEnd();
    const uint64_t stepTime = Now() - m_overhead - m_stepStart;
    m_totalStepTime += stepTime;
    m_lastStepTime = stepTime;
}

// Switching off acts at once, and FrameEnd then leaves the current frame out of the count.
// Switching on again waits for the next FrameStart, so no frame is measured from its middle.
void CProfiler::SetSuspended(bool on)
{
    m_suspended = on;
    if (on) g_ProfileActive = false;
}

void CProfiler::SetEnabled(bool on)
{
    if (!m_initialised) return;
    m_captureEnabled = on;
    if (!on) g_ProfileActive = false;
}

void CProfiler::Dump()
{
    g_DebugConsole->Output("Dumping profile data to %s\n", m_dumpFile.c_str());
    // The report replaces the earlier one whole: it is written beside it and
    // renamed over it once every byte is down, so a failed write keeps the
    // earlier report. Missing folders (the save folder before any save) are made.
    LoadSaveWriter writer;
    if (!LoadSave_OpenWrite(m_dumpFile, writer)) {
        g_DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    // Names are gathered once per Init, at the first report; code units added to the list later
    // appear as "<?>". When two units share an index, the first name found stays.
    if (!m_codeNamesGathered) {
        m_codeNamesGathered = true;
        for (CCode* c = g_pFirstCode; c; c = c->m_pNext) {
            if (c->m_index < 0 || c->m_index > 0x0FFFFFFF) continue;
            if (size_t(c->m_index) >= m_codeNames.size()) m_codeNames.resize(size_t(c->m_index) + 1);
            if (c->m_pName && m_codeNames[size_t(c->m_index)].empty()) m_codeNames[size_t(c->m_index)] = c->m_pName;
        }
    }
    struct Merged {
        uint32_t key;
        uint64_t calls;
        uint64_t total;
    };
    // Nodes with the same key are added together wherever they sit in the tree; the loop starts at
    // 1 to skip the root. Times include nested sections, so the rows can add up to more than the
    // frame total.
    std::vector<Merged> merged;
    std::unordered_map<uint32_t, size_t> where;
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const ProfileNode& n = m_nodes[i];
        auto [it, fresh] = where.emplace(n.key, merged.size());
        if (fresh) merged.push_back({n.key, n.calls, n.totalTime});
        else {
            merged[it->second].calls += n.calls;
            merged[it->second].total += n.totalTime;
        }
    }
    // Longest total first; equal totals keep the order in which the sections were first seen.
    std::stable_sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) { return a.total > b.total; });

    std::string report;
    WriteLine(report, "%s (%s)\n", g_GameHeader.gameName.c_str(), Profile_PlatformName(OS_GetType()));
    const double frames = double(m_frameCount);
    const double frameMs = double(m_totalFrameTime) / 1000.0;
    const double stepMs = double(m_totalStepTime) / 1000.0;
    WriteLine(report, "%-30s %d", "Frame Count:", m_frameCount);
    WriteLine(report, "%-30s %d", "Frame total ms:", int(float(frameMs)));
    WriteLine(report, "%-30s %.2f", "Average frame time(ms):", Ratio(frameMs, frames));
    WriteLine(report, "%-30s %.2f", "Average step time(ms):", Ratio(stepMs, frames));
    WriteLine(report, "%s", "");
    WriteLine(report, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Merged& m : merged) {
        const uint32_t kind = m.key >> 28, id = m.key & 0x0FFFFFFFu;
        std::string name = "<?>";
        if (kind == uint32_t(kProfileKindEngine)) {
            if (id < uint32_t(kProfSectionCount)) name = std::string("[") + ProfileSectionNames[id] + "]";
        } else if (kind == uint32_t(kProfileKindCode)) {
            if (id < m_codeNames.size() && !m_codeNames[id].empty()) name = m_codeNames[id];
        } else if (kind == uint32_t(kProfileKindBuiltin)) {
            if (id < uint32_t(g_BuiltinFunctionCount) && g_BuiltinFunctions[id].name[0])
                name = g_BuiltinFunctions[id].name;
        }
        // Totals are in µs, hence the factor 0.001. A total of 6000 µs over 12 calls in 4 frames
        // prints 1.500, 0.500 and 3.000.
        WriteLine(report, "%-50s %-12.3f %-12.3f %.3f", name.c_str(), Ratio(double(m.total), frames) * 0.001,
                  Ratio(double(m.total), double(m.calls)) * 0.001, Ratio(double(m.calls), frames));
    }
    if (!writer.Write(report.data(), report.size()) || !writer.Commit())
        g_DebugConsole->Output("...FAILED to write file, the earlier report is kept\n");
}

void CProfiler::DumpIfFile()
{
    if (m_initialised && m_hasDumpFile && !m_dumpFile.empty()) Dump();
}

void CProfiler::WriteToBuffer(IBuffer* buffer)
{
    if (!buffer) return;
    auto s32 = [&](double v) { buffer->Write(buffer_s32, RValue_MakeReal(v)); };
    auto u32 = [&](double v) { buffer->Write(buffer_u32, RValue_MakeReal(v)); };
    auto f32 = [&](double v) { buffer->Write(buffer_f32, RValue_MakeReal(v)); };
    // A single 0 in place of the frame count tells the reader that nothing follows, and the
    // collected data stays for a later call.
    if (m_frameActive || m_frameCount == 0) {
        s32(0);
        return;
    }
    s32(m_frameCount);
    f32(double(m_totalFrameTime) / 1000.0);
    f32(double(m_totalStepTime) / 1000.0);
    f32(double(m_totalBetweenFrames) / 1000.0);
    const size_t n = m_nodes.size();
    s32(double(n));
    if (n > 1) {
        for (const ProfileNode& node : m_nodes) {
            const uint32_t kind = node.key >> 28, id = node.key & 0x0FFFFFFFu;
            u32(double(kind * 100000u + id));
            u32(double(uint32_t(node.calls)));
            u32(double(uint32_t(node.totalTime)));
            s32(node.firstChild);
            s32(node.nextSibling);
        }
    }
    if (m_debuggerCapture) {
        u32(1);
        if (!m_capture.empty()) buffer->WriteBytes(m_capture.data(), 4, int(m_capture.size()));
        m_capture.clear();
    } else {
        u32(0);
    }
    // Each successful write starts a new period: the tree is rebuilt from its root, so node
    // numbers from one write do not carry over to the next.
    Reset();
}

void CProfiler::Reset()
{
    m_frameCount = 0;
    m_totalFrameTime = m_totalStepTime = m_totalBetweenFrames = 0;
    m_stack.clear();
    AddRoot();
}

void CProfiler::Shutdown()
{
    if (!m_initialised) return;
    m_initialised = false;
    m_captureEnabled = false;
    m_frameActive = false;
    g_ProfileActive = false;
    // Swapping with an empty vector gives the memory back, which clear would not. With the nodes
    // gone, m_initialised is what keeps SectionBegin from reading an empty tree.
    std::vector<ProfileStackEntry>().swap(m_stack);
    std::vector<ProfileNode>().swap(m_nodes);
    std::vector<int32_t>().swap(m_capture);
    m_captureCapacity = 0;
    std::vector<std::string>().swap(m_codeNames);
    m_codeNamesGathered = false;
    m_dumpFile.clear();
    m_dumpFile.shrink_to_fit();
    m_hasDumpFile = m_debuggerCapture = false;
    m_frameCount = 0;
    m_totalFrameTime = m_totalStepTime = m_totalBetweenFrames = 0;
    m_previousFrameStart = m_lastStepTime = 0;
}

// Only the step hooks test g_ProfileActive here. The section hooks pass every call on, and
// SectionBegin itself checks only that Init has run.
void Profiler_InstallHooks()
{
    g_ProfileHooks.frameStart = [] { g_Profiler.FrameStart(); };
    g_ProfileHooks.frameEnd = [] { g_Profiler.FrameEnd(); };
    g_ProfileHooks.stepBegin = [] { if (g_ProfileActive) g_Profiler.StepBegin(); };
    g_ProfileHooks.stepEnd = [] { if (g_ProfileActive) g_Profiler.StepEnd(); };
    g_ProfileHooks.sectionBegin = [](int kind, int id) { g_Profiler.SectionBegin(kind, id); };
    g_ProfileHooks.sectionEnd = [] { g_Profiler.SectionEnd(); };
}

void Profiler_RunStart()
{
    // An interval of zero or less gives no reports while running, only the one from
    // Profiler_DumpIfFile.
    if (!g_Settings.profileDumpFile.empty())
        g_Profiler.Init(g_Settings.profileDumpFile.c_str(), g_Settings.profileDumpInterval);
}

// Must come before Profiler_Shutdown, which forgets the file name and so turns this into a no-op.
void Profiler_DumpIfFile() { g_Profiler.DumpIfFile(); }

void Profiler_Shutdown() { g_Profiler.Shutdown(); }
