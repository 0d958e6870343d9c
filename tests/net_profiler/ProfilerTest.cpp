// The profiler under a clock that moves only when the test says so: the call
// tree, merging in the report, the report and the debugger payload against a
// Python model (tests/data/net_profiler/make_expected.py), the dump interval,
// suspension, and the states before Init.
#include "ConsoleText.h"
#include "RunnerReset.h"

#include "core/Profile.h"
#include "core/Timing.h"
#include "files/IBuffer.h"
#include "files/LoadSave.h"
#include "net/Profiler.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Drives the global profiler with a hand-moved clock and compares its node tree, text report and
// debugger payload with exact figures. The fixture installs the clock before it starts the timing
// layer, gives the running test a folder of its own and undoes both afterwards, because
// g_Profiler, the timing source and the settings are shared by the whole process. A test then
// calls Init, with a path for report mode or null for debugger capture, plays frames and sections
// through Frame or RunScenario, and reads the result. StillClock moves only through Advance or
// SleepMicros, so durations come out exact to the microsecond.
class StillClock : public ITimeSource {
public:
    int64_t NowMicros() override { return m_now; }
    void SleepMicros(int64_t micros) override { m_now += micros > 0 ? micros : 0; }
    int64_t m_now = 5000000;
};

// Gives an empty string for a missing file as well as for an empty one, so callers that compare
// two files first assert that the expected one has content.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class ProfilerTest : public ::testing::Test {
protected:
    // The source has to be in place before Timing_Init, so that timing starts from the test's
    // clock and not from the one used before.
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Timing_SetSource(&m_clock);
        Timing_Init();
        // The process id and the test name keep test processes that run side by side out of each
        // other's folder; remove_all then clears what an earlier process with the same id may have
        // left.
        m_dir = std::filesystem::temp_directory_path() /
                ("net_profiler_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        g_GameHeader.gameName = "ProfileModel";
    }
    // The profiler shuts down while m_clock is still installed. The source is then taken away
    // because m_clock is a member of the fixture and dies with it.
    void TearDown() override
    {
        g_Profiler.Shutdown();
        Timing_SetSource(nullptr);
        Timing_Init();
        TestSupport_ResetRunState();
        // With an error code remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    void Advance(int64_t micros) { m_clock.m_now += micros; }

    // Runs the commands of scenario.txt against g_Profiler.
    void RunScenario()
    {
        std::ifstream in(std::string(RUNNER_TEST_DATA) + "/net_profiler/scenario.txt");
        // A fatal assertion returns from RunScenario only; the calling test goes on and compares
        // whatever the profiler holds by then.
        ASSERT_TRUE(in) << "scenario.txt";
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream s(line);
            std::string what;
            s >> what;
            if (what == "advance") {
                // A missing or unreadable number leaves 0, so the clock then stays where it is.
                int64_t n = 0;
                s >> n;
                Advance(n);
            } else if (what == "frame") {
                g_Profiler.FrameStart();
            } else if (what == "endframe") {
                g_Profiler.FrameEnd();
            } else if (what == "step") {
                g_Profiler.StepBegin();
            } else if (what == "endstep") {
                g_Profiler.StepEnd();
            } else if (what == "begin") {
                int kind = 0, id = 0;
                s >> kind >> id;
                g_Profiler.SectionBegin(kind, id);
            } else if (what == "end") {
                g_Profiler.SectionEnd();
            } else {
                FAIL() << "unknown command " << line;
            }
        }
    }

    // One frame holding a section of (kind 6, id) for the given time.
    void Frame(int id, int64_t micros)
    {
        g_Profiler.FrameStart();
        g_Profiler.SectionBegin(kProfileKindEngine, id);
        Advance(micros);
        g_Profiler.SectionEnd();
        g_Profiler.FrameEnd();
    }

    StillClock m_clock;
    std::filesystem::path m_dir;
};

TEST_F(ProfilerTest, TwoParentsGiveTwoNodesAndOneMergedLine)
{
    g_Profiler.Init(Path("prof.txt").c_str(), 0);
    g_Profiler.FrameStart();
    // Nodes are made in the order the sections open: 0 is the root, 1 the step parent, 2 the
    // collision under it, 3 the alarm parent, 4 the collision under that. The same key under two
    // parents therefore takes two nodes.
    for (int parent : {kProfHandleStep, kProfHandleAlarm}) {
        g_Profiler.SectionBegin(kProfileKindEngine, parent);
        g_Profiler.SectionBegin(kProfileKindEngine, kProfCollisionInstance);
        Advance(10);
        g_Profiler.SectionEnd();
        g_Profiler.SectionEnd();
    }
    g_Profiler.FrameEnd();
    const auto& nodes = g_Profiler.Nodes();
    ASSERT_EQ(nodes.size(), 5u);
    int found = 0;
    for (const ProfileNode& n : nodes)
        if (n.key == Profile_Key(kProfileKindEngine, kProfCollisionInstance)) ++found;
    EXPECT_EQ(found, 2);
    // The root's children: the two parents, linked as siblings.
    EXPECT_EQ(nodes[0].firstChild, 1);
    // Node 2 was made between the two parents, so the sibling link goes from 1 to 3 and not to the
    // next index.
    EXPECT_EQ(nodes[1].nextSibling, 3);
    EXPECT_EQ(nodes[1].firstChild, 2);
    g_Profiler.Dump();
    const std::string report = ReadFile(Path("prof.txt"));
    size_t lines = 0;
    // Searching again from one past the last hit counts the occurrences; a report that did not
    // merge by key would give two.
    for (size_t at = report.find("[Collision_Instance]"); at != std::string::npos;
         at = report.find("[Collision_Instance]", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << report;
    // Two calls of 10 µs make 0.020 ms in total, 0.010 ms a call and 2.000 calls in the single
    // frame. The spaces are part of the check, so the column widths are fixed here too.
    EXPECT_NE(report.find("[Collision_Instance]                               0.020        0.010        2.000"),
              std::string::npos)
        << report;
}

TEST_F(ProfilerTest, ReportMatchesTheModel)
{
    g_Profiler.Init(Path("prof.txt").c_str(), 0);
    RunScenario();
    // Interval 0 writes nothing while frames run, so the report has to be asked for after the
    // scenario.
    g_Profiler.DumpIfFile();
    const std::string expect = ReadFile(std::string(RUNNER_TEST_DATA) + "/net_profiler/expected_dump.txt");
    // Without this, a missing model file and a missing report would both read as empty and compare
    // equal.
    ASSERT_FALSE(expect.empty());
    EXPECT_EQ(ReadFile(Path("prof.txt")), expect);
}

TEST_F(ProfilerTest, PayloadMatchesTheModelAndResets)
{
    // A null file name selects the debugger capture. Its buffer is there at once, but capturing
    // stays off until SetEnabled(true), unlike the dump mode, which starts enabled.
    g_Profiler.Init(nullptr, 0);
    EXPECT_TRUE(g_Profiler.DebuggerCapture());
    EXPECT_FALSE(g_Profiler.CaptureEnabled());
    EXPECT_EQ(g_Profiler.CaptureCapacity(), 32768u);
    g_Profiler.SetEnabled(true);
    RunScenario();
    IBuffer buffer;
    g_Profiler.WriteToBuffer(&buffer);
    const std::string expect = ReadFile(std::string(RUNNER_TEST_DATA) + "/net_profiler/expected_payload.bin");
    ASSERT_FALSE(expect.empty());
    // The size must agree before the next line, which reads expect.size() bytes from the buffer
    // and would run past shorter data.
    ASSERT_EQ(buffer.Position(), int(expect.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), expect.size()), expect);
    // Taken: the totals, the tree and the capture start again.
    EXPECT_EQ(g_Profiler.FrameCount(), 0);
    // The one node left is the root, which a reset keeps.
    EXPECT_EQ(g_Profiler.Nodes().size(), 1u);
    EXPECT_TRUE(g_Profiler.CaptureWords().empty());
    IBuffer again;
    g_Profiler.WriteToBuffer(&again);
    // With no frame since the reset the payload is a single 32-bit zero.
    ASSERT_EQ(again.Position(), 4);
    // Starts at -1 so that the 0 checked below can only come from the buffer.
    int32_t zero = -1;
    std::memcpy(&zero, again.GetData(), 4);
    EXPECT_EQ(zero, 0);
}

TEST_F(ProfilerTest, PayloadInsideAFrameIsAZeroAlone)
{
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    Frame(kProfDrawRoom, 100);
    // Leaves a frame open on purpose: the tree is still changing, so the payload must hold back
    // the finished frame and keep it for a later call.
    g_Profiler.FrameStart();
    IBuffer buffer;
    g_Profiler.WriteToBuffer(&buffer);
    EXPECT_EQ(buffer.Position(), 4);
    EXPECT_EQ(g_Profiler.FrameCount(), 1);   // nothing reset
}

TEST_F(ProfilerTest, IntervalZeroWritesOnlyAtExit)
{
    g_Profiler.Init(Path("prof.txt").c_str(), 0);
    // Ten seconds pass on the clock in five frames. That would be enough for any short interval,
    // so the missing file shows that 0 means no periodic report at all.
    for (int i = 0; i < 5; ++i) Frame(kProfDrawRoom, 2000000);
    EXPECT_FALSE(std::filesystem::exists(Path("prof.txt")));
    g_Profiler.DumpIfFile();
    EXPECT_NE(ReadFile(Path("prof.txt")).find("Frame Count:                   5\n"), std::string::npos);
}

TEST_F(ProfilerTest, IntervalRewritesTheReport)
{
    // Interval of 1 s. The frames end at 0.4, 0.8, 1.2 and 1.6 s; counted from the end of the
    // first, that is 0, 0.4, 0.8 and 1.2 s, so only the fourth is past the interval.
    g_Profiler.Init(Path("prof.txt").c_str(), 1);
    Frame(kProfDrawRoom, 400000);   // the first frame starts the interval
    Frame(kProfDrawRoom, 400000);
    Frame(kProfDrawRoom, 400000);
    EXPECT_FALSE(std::filesystem::exists(Path("prof.txt")));
    Frame(kProfDrawRoom, 400000);   // 1.2 s after the first frame's end
    EXPECT_NE(ReadFile(Path("prof.txt")).find("Frame Count:                   4\n"), std::string::npos);
    Frame(kProfDrawRoom, 400000);
    // The fifth frame ends 0.4 s after the report, so the file still shows 4 frames; a 5 here
    // would mean that the interval had not started again.
    EXPECT_NE(ReadFile(Path("prof.txt")).find("Frame Count:                   4\n"), std::string::npos);
}

TEST_F(ProfilerTest, LargeIntervalDoesNotWrap)
{
    // 3000 s × 1,000,000 does not fit in 32 bits.
    g_Profiler.Init(Path("prof.txt").c_str(), 3000);
    Frame(kProfDrawRoom, 10);
    // In signed 32 bits 3,000,000,000 would become -1,294,967,296, a limit already passed at this
    // frame. Held in full, it is still ahead at 2,000 s and behind at 3,100 s, when the next frame
    // ends.
    Frame(kProfDrawRoom, 2000000000);
    EXPECT_FALSE(std::filesystem::exists(Path("prof.txt")));
    Frame(kProfDrawRoom, 1100000000);
    EXPECT_TRUE(std::filesystem::exists(Path("prof.txt")));
}

// Time between frames is summed from start to start. The starts lie at 1000 and 2000, then, after
// three suspended seconds, at 3002100 and 3002600. The pairs on each side give 1000 and 500; the
// pair across the gap must add nothing, or the total would exceed three million.
TEST_F(ProfilerTest, SuspensionGapLeavesTheFrameToFrameTotalAlone)
{
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    Advance(1000);   // a frame start at 0 would read as none
    Frame(kProfDrawRoom, 100);
    Advance(900);
    Frame(kProfDrawRoom, 100);   // 1000 after the first start
    g_Profiler.SetSuspended(true);
    EXPECT_FALSE(g_ProfileActive);
    // Frame calls go on during suspension as they would in a running game; they must neither
    // switch timing on nor count as frames.
    for (int i = 0; i < 3; ++i) {
        g_Profiler.FrameStart();
        EXPECT_FALSE(g_ProfileActive);
        Advance(1000000);
        g_Profiler.FrameEnd();
    }
    g_Profiler.SetSuspended(false);
    Frame(kProfDrawRoom, 100);
    Advance(400);
    Frame(kProfDrawRoom, 100);   // 500 after the previous start
    // Two frames before the gap and two after it; the three suspended ones are left out.
    EXPECT_EQ(g_Profiler.FrameCount(), 4);
    EXPECT_EQ(g_Profiler.TotalBetweenFrames(), 1500u);
}

TEST_F(ProfilerTest, OverheadIsTakenOffEveryMeasurement)
{
    // A clock that moves 3 µs at each reading: the profiler's own readings
    // inside SectionBegin count as overhead, not as the section's time.
    class TickingClock : public ITimeSource {
    public:
        // Moves first and then returns the new value, so no two readings are equal and the number
        // of readings can be worked out from the times.
        int64_t NowMicros() override { return m_now += 3; }
        void SleepMicros(int64_t) override {}
        int64_t m_now = 1000000;
    } ticking;
    Timing_SetSource(&ticking);
    Timing_Init();
    g_Profiler.Init(Path("prof.txt").c_str(), 0);
    // With this reading at T, SectionBegin reads T+3 and T+6, SectionEnd T+9 and FrameEnd T+12.
    // The section gets 9 - 6 = 3 µs and the frame 12 - 3 = 9 µs. One more reading anywhere in
    // these calls changes the figures.
    g_Profiler.FrameStart();                                  // reads once
    g_Profiler.SectionBegin(kProfileKindEngine, kProfDrawRoom);   // two readings, 3 µs overhead
    g_Profiler.SectionEnd();                                  // one reading
    g_Profiler.FrameEnd();
    const ProfileNode& n = g_Profiler.Nodes()[1];
    EXPECT_EQ(n.calls, 1u);
    EXPECT_EQ(n.totalTime, 3u);   // from the second reading to the third, not from the first
    EXPECT_EQ(g_Profiler.TotalFrameTime(), 9u);   // 12 µs less the 3 µs overhead
    // The ticking clock is a local object, so the timing layer must let go of it before the test
    // returns; TearDown would otherwise run with a pointer to a dead object.
    Timing_SetSource(&m_clock);
}

// Enabling, frames and sections must all be without effect until Init has chosen a mode, and a
// dump without a file name must simply return.
TEST_F(ProfilerTest, EnablingBeforeInitChangesNothing)
{
    g_Profiler.SetEnabled(true);
    EXPECT_FALSE(g_Profiler.CaptureEnabled());
    g_Profiler.FrameStart();
    EXPECT_FALSE(g_ProfileActive);
    g_Profiler.SectionBegin(kProfileKindEngine, kProfDrawRoom);
    g_Profiler.SectionEnd();
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.FrameCount(), 0);
    g_Profiler.DumpIfFile();   // no file, nothing written
}

TEST_F(ProfilerTest, ReportWithoutFramesOrCallsHasNoNan)
{
    g_Profiler.Init(Path("prof.txt").c_str(), 0);
    // No frame has run, so the averages would divide by a frame count of 0; the report has to
    // print 0.00 instead.
    g_Profiler.Dump();
    std::string report = ReadFile(Path("prof.txt"));
    EXPECT_NE(report.find("Average frame time(ms):        0.00\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("nan"), std::string::npos) << report;
    // A section still open when the report is written has 0 calls.
    g_Profiler.FrameStart();
    g_Profiler.SectionBegin(kProfileKindEngine, kProfDrawRoom);
    // These 10 µs belong to a section that has not ended. Time and calls are added when it ends,
    // so its line shows zeros, and the time per call must not become 0 / 0.
    Advance(10);
    g_Profiler.Dump();
    report = ReadFile(Path("prof.txt"));
    EXPECT_NE(report.find("[DrawRoom]                                         0.000        0.000        0.000\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("nan"), std::string::npos) << report;
    EXPECT_EQ(report.find("inf"), std::string::npos) << report;
}

// The debug console's lines go to log while it lives.
struct DebugConsoleCapture {
    // TestSupport_ConsoleText turns what was collected here into a string for the checks.
    TErrStreamConsole log;
    // Initialised before the constructor body runs, so it holds the console in use before the
    // capture and not log itself. The destructor puts it back even when a fatal assertion leaves
    // the test early.
    tagIConsole* const saved = g_DebugConsole;
    DebugConsoleCapture() { g_DebugConsole = &log; }
    ~DebugConsoleCapture() { g_DebugConsole = saved; }
};

// A report that cannot be written whole (the file-size limit stops it at
// its first byte, after one byte, at half) keeps the earlier report byte for
// byte, says so on the debug console and leaves no temporary file; the next
// report that fits replaces it.
TEST_F(ProfilerTest, AFailedReportKeepsTheEarlierOne)
{
    DebugConsoleCapture capture;
    TErrStreamConsole& log = capture.log;

    g_Profiler.Init(Path("prof.txt").c_str(), 0);
    Frame(kProfDrawRoom, 2000);
    g_Profiler.Dump();
    const std::string earlier = ReadFile(Path("prof.txt"));
    ASSERT_NE(earlier.find("Frame Count:                   1\n"), std::string::npos) << earlier;
    // A second frame makes the next report differ from the first, so finding the old bytes
    // afterwards shows that nothing was replaced.
    Frame(kProfDrawRoom, 2000);

    for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(earlier.size() / 2)}) {
        log.Clear();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft
        // one again without special rights.
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the profiler can handle.
        auto* savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        g_Profiler.Dump();
        // The limit holds for the whole process, so it is lifted straight after the dump, before
        // the checks can write output of their own.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);

        EXPECT_EQ(ReadFile(Path("prof.txt")), earlier) << "limit " << limit;
        const std::string text = TestSupport_ConsoleText(log);
        EXPECT_NE(text.find("Dumping profile data to " + Path("prof.txt") + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("...FAILED to write file, the earlier report is kept\n"), std::string::npos) << text;
        size_t entries = 0;
        // The single entry expected is prof.txt; the cast to void only keeps the unused loop
        // variable from causing a warning.
        for (const auto& e : std::filesystem::directory_iterator(m_dir)) (void)e, ++entries;
        EXPECT_EQ(entries, 1u) << "limit " << limit << ": a temporary file was left";
    }

    // Drops the text of the failed rounds, which would otherwise satisfy the search for FAILED
    // below. The new report counts 2 frames, since failed dumps take nothing from the totals.
    log.Clear();
    g_Profiler.Dump();
    EXPECT_NE(ReadFile(Path("prof.txt")).find("Frame Count:                   2\n"), std::string::npos);
    EXPECT_EQ(TestSupport_ConsoleText(log).find("FAILED"), std::string::npos) << TestSupport_ConsoleText(log);
}

// A report whose folder cannot be made (a file stands where it would be)
// gives the open failure line and no report.
TEST_F(ProfilerTest, AReportThatCannotBeOpenedSaysSo)
{
    DebugConsoleCapture capture;
    TErrStreamConsole& log = capture.log;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the profiler tries to make a folder of the same name.
    std::ofstream(Path("blocker")) << "a file, not a folder";
    g_Profiler.Init(Path("blocker/prof.txt").c_str(), 0);
    Frame(kProfDrawRoom, 2000);
    g_Profiler.Dump();
    EXPECT_NE(TestSupport_ConsoleText(log).find("...FAILED to open file\n"), std::string::npos)
        << TestSupport_ConsoleText(log);
    EXPECT_EQ(ReadFile(Path("blocker")), "a file, not a folder");
}

// One section key and the name its report line must start with.
struct NameCase {
    int kind;
    int id;
    const char* name;
};

TEST_F(ProfilerTest, NamesOfKeys)
{
    // Covers engine ids with a name, an engine id without one, code and builtin ids that resolve
    // to nothing here, and a kind outside the three named constants. What has no name must still
    // get a line, as "<?>".
    static const NameCase kCases[] = {
        {kProfileKindEngine, kProfEndFrame, "[End_Frame]"},
        {kProfileKindEngine, kProfHandleCollision, "[HandleCollision]"},
        {kProfileKindEngine, 27, "<?>"},
        {kProfileKindCode, 12345, "<?>"},
        {kProfileKindBuiltin, 0x0FFFFFF, "<?>"},
        {3, 1, "<?>"},
    };
    g_Profiler.Init(Path("prof.txt").c_str(), 0);
    g_Profiler.FrameStart();
    for (const NameCase& c : kCases) {
        g_Profiler.SectionBegin(c.kind, c.id);
        g_Profiler.SectionEnd();
    }
    g_Profiler.FrameEnd();
    g_Profiler.Dump();
    const std::string report = ReadFile(Path("prof.txt"));
    // The newline in front ties the name to the start of a line and the space behind it to the end
    // of the name, so a part of a longer name does not count.
    for (const NameCase& c : kCases) EXPECT_NE(report.find(std::string("\n") + c.name + " "), std::string::npos) << c.name;
}

// 19 is the last number with a name; the one above it and a negative one must give "?" and not
// read outside the names.
TEST_F(ProfilerTest, PlatformNames)
{
    EXPECT_STREQ(Profile_PlatformName(0), "Win32");
    EXPECT_STREQ(Profile_PlatformName(6), "Linux");
    EXPECT_STREQ(Profile_PlatformName(18), "Windows UWP");
    EXPECT_STREQ(Profile_PlatformName(19), "Amazon");
    EXPECT_STREQ(Profile_PlatformName(20), "?");
    EXPECT_STREQ(Profile_PlatformName(-1), "?");
}

// Stands in for the game's folders through g_pfnLoadSaveRoots. The static object keeps the
// returned reference valid after the call, and save ends in a slash because file names are
// appended to it directly.
const LoadSaveRoots& TestRoots()
{
    static LoadSaveRoots roots;
    roots.current = "/";
    roots.save = (std::filesystem::temp_directory_path() / "net_profiler_save").string() + "/";
    return roots;
}

TEST_F(ProfilerTest, BareDumpNameGoesIntoTheSaveArea)
{
    g_pfnLoadSaveRoots = TestRoots;
    g_Profiler.Init("prof.txt", 5);
    EXPECT_EQ(g_Profiler.DumpFileName(), TestRoots().save + "prof.txt");
    // A second Init without a Shutdown replaces the name. A path that is already absolute is taken
    // as it stands, without the save folder in front.
    g_Profiler.Init(Path("other.txt").c_str(), 5);
    EXPECT_EQ(g_Profiler.DumpFileName(), Path("other.txt"));
}

TEST_F(ProfilerTest, CaptureBufferGrowsForLargeTrees)
{
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    g_Profiler.FrameStart();
    // The ids differ, so each section makes a node: 12000 and the root are 12001.
    for (int i = 0; i < 12000; ++i) {
        g_Profiler.SectionBegin(kProfileKindCode, i);
        g_Profiler.SectionEnd();
    }
    g_Profiler.FrameEnd();
    // Three words of header and three for each node make 36006, more than the initial 32768, so
    // the capacity doubles once to 65536.
    EXPECT_EQ(g_Profiler.CaptureWords().size(), 3u + 3u * 12001u);
    EXPECT_GE(g_Profiler.CaptureCapacity(), g_Profiler.CaptureWords().size());
    EXPECT_EQ(g_Profiler.CaptureCapacity(), 65536u);
}

// The first SectionEnd has nothing to close, and Reset then drops a section that is still open, so
// the second one finds nothing either. The depth must stay at 0 and not wrap below it.
TEST_F(ProfilerTest, UnbalancedEndsAreHarmless)
{
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    g_Profiler.FrameStart();
    g_Profiler.SectionEnd();
    g_Profiler.SectionBegin(kProfileKindEngine, kProfDrawRoom);
    g_Profiler.Reset();
    g_Profiler.SectionEnd();
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.StackDepth(), 0u);
    g_Profiler.SetEnabled(false);
    EXPECT_FALSE(g_ProfileActive);
}

} // namespace

namespace {

TEST_F(ProfilerTest, WithoutTheOptionNothingIsTimed)
{
    // An empty file name means the option was not given, so Profiler_RunStart must leave the
    // profiler uninitialised, and the frame hook must still be callable without starting any
    // timing.
    g_Settings.profileDumpFile.clear();
    Profiler_RunStart();
    EXPECT_FALSE(g_Profiler.Initialised());
    g_ProfileHooks.frameStart();
    EXPECT_FALSE(g_ProfileActive);
    g_Profiler.FrameEnd();
    EXPECT_EQ(g_Profiler.FrameCount(), 0);
}

TEST_F(ProfilerTest, TheOptionStartsTheDumpMode)
{
    g_Settings.profileDumpFile = Path("prof.txt");
    g_Settings.profileDumpInterval = 5;
    Profiler_RunStart();
    // The settings return to their defaults at once, so that they do not reach later tests; the
    // profiler must by now have kept what it needs.
    g_Settings = RunnerSettings();
    EXPECT_TRUE(g_Profiler.Initialised());
    EXPECT_TRUE(g_Profiler.CaptureEnabled());
    EXPECT_FALSE(g_Profiler.DebuggerCapture());
    // The dump mode counts as enabled but has no debugger payload to collect, so no capture buffer
    // is set aside.
    EXPECT_EQ(g_Profiler.CaptureCapacity(), 0u);
    g_Profiler.FrameStart();
    EXPECT_TRUE(g_ProfileActive);
    g_Profiler.FrameEnd();
}

} // namespace
