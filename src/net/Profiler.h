// The profiler: a call tree of timed sections (builtins, code units and the
// engine's own sections, keyed by kind and id) with call counts and
// microsecond totals, plus per-frame and per-step totals. It runs in one of
// two modes chosen when it starts: with a dump file ("-profiledump FILE
// SECONDS") it rewrites a text report every given number of seconds and once
// more at exit; without one it keeps a per-frame record of the tree for the
// remote debugger, and only while the debugger has capture switched on.
//
// Every measurement has the profiler's own time (the overhead) taken off.
// Engine code reaches it only through core/Profile.h. Main thread only.
#pragma once
#include "core/Profile.h"

#include <cstdint>
#include <string>
#include <vector>

class IBuffer;

// One node of the call tree; node 0 is the root (key 0).
struct ProfileNode {
    uint32_t key = 0;          // kind << 28 | (id & 0x0FFFFFFF)
    uint64_t calls = 0;
    uint64_t totalTime = 0;    // µs
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    uint32_t frameTime = 0;    // µs within the current frame
};

// An open section.
struct ProfileStackEntry {
    uint64_t key = 0;
    uint64_t node = 0;
    uint64_t start = 0;        // µs, after the profiler's own work, less the overhead
};

inline uint32_t Profile_Key(int kind, int id) { return uint32_t(kind) << 28 | (uint32_t(id) & 0x0FFFFFFFu); }

class CProfiler {
public:
    // file null: debugger capture (capture off until SetEnabled); otherwise
    // the dump file (a bare name goes into the save area) and its interval.
    void Init(const char* file, int seconds);
    void FrameStart();
    void FrameEnd();
    void SectionBegin(int kind, int id);
    void SectionEnd();
    void StepBegin();
    void StepEnd();
    int FindOrAddChild(int kind, int id);
    void SetSuspended(bool on);
    // Before Init nothing changes: there are no arrays to profile into.
    void SetEnabled(bool on);
    void Dump();
    void DumpIfFile();
    void WriteToBuffer(IBuffer* buffer);
    void Reset();
    void Shutdown();

    // What tests and the debugger read.
    bool Initialised() const { return m_initialised; }
    bool CaptureEnabled() const { return m_captureEnabled; }
    bool DebuggerCapture() const { return m_debuggerCapture; }
    const std::vector<ProfileNode>& Nodes() const { return m_nodes; }
    const std::vector<int32_t>& CaptureWords() const { return m_capture; }
    size_t CaptureCapacity() const { return m_captureCapacity; }
    int32_t FrameCount() const { return m_frameCount; }
    uint64_t TotalFrameTime() const { return m_totalFrameTime; }
    uint64_t TotalStepTime() const { return m_totalStepTime; }
    uint64_t TotalBetweenFrames() const { return m_totalBetweenFrames; }
    uint64_t LastStepTime() const { return m_lastStepTime; }
    size_t StackDepth() const { return m_stack.size(); }
    const std::string& DumpFileName() const { return m_dumpFile; }

private:
    static uint64_t Now();
    void AddRoot();
    void AppendFrameRecord(uint32_t frameTime);

    uint64_t m_overhead = 0;
    std::vector<ProfileStackEntry> m_stack;
    std::vector<ProfileNode> m_nodes;
    bool m_initialised = false;
    bool m_captureEnabled = false;
    bool m_suspended = false;
    bool m_frameActive = false;
    bool m_debuggerCapture = false;
    bool m_hasDumpFile = false;
    std::string m_dumpFile;
    uint64_t m_lastDumpTime = 0;
    bool m_dumpTimeSet = false;
    std::vector<std::string> m_codeNames;   // by code index; "" for none
    bool m_codeNamesGathered = false;
    int32_t m_dumpInterval = 0;
    int32_t m_frameCount = 0;
    uint64_t m_previousFrameStart = 0;
    uint64_t m_totalFrameTime = 0;
    uint64_t m_totalBetweenFrames = 0;
    uint64_t m_stepStart = 0;
    uint64_t m_totalStepTime = 0;
    uint64_t m_lastStepTime = 0;
    int32_t m_currentNode = 0;
    std::vector<int32_t> m_capture;         // its size is the capture count
    size_t m_captureCapacity = 0;
};

extern CProfiler g_Profiler;

// The platform names of the report, by os_type ("?" past the table).
const char* Profile_PlatformName(int osType);

// The hooks of core/Profile.h pointed at g_Profiler (the timing markers stay
// with the overlay).
void Profiler_InstallHooks();
// Run_Start: the profiler starts with the "-profiledump" file when that
// option was given; otherwise it is never initialised and nothing is timed.
void Profiler_RunStart();
// Program exit and shut-down.
void Profiler_DumpIfFile();
void Profiler_Shutdown();
