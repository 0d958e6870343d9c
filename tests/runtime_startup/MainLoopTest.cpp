/*
 * Runs the main loop one frame at a time on a clock the tests control, and checks pacing, frame
 * counting, hook order and the handling of room codes and resizes. MainLoop_Begin sets the loop
 * up, and MainLoop_Frame then waits, calls the hooks and returns the speed it used. The step hook
 * records when a step starts and then moves the clock by g_StepCost, so distances between starts
 * show the pacing. Hooks reach the test state through globals; g_Clock points into the fixture and
 * is valid just between SetUp and TearDown.
 */
#include "StartupFixture.h"

#include "core/Timing.h"
#include "runtime/MainLoop.h"
#include "runtime/Run.h"

#include <vector>

namespace {

// A clock that moves only when slept on, by message pumps, and by the work a
// step does.
class FakeClock : public ITimeSource {
public:
    int64_t now = 0;
    // Reading the time does not move the clock, so a loop that did nothing but read it would not
    // end.
    int64_t NowMicros() override { return now; }
    void SleepMicros(int64_t micros) override { now += micros; }
};

FakeClock* g_Clock = nullptr;
std::vector<int64_t> g_StepStarts;
int64_t g_StepCost = 0;
std::vector<std::string> g_Calls;
int g_RoomSpeed = 0;        // 0: no room
bool g_PresentSeen = false;
void (*g_OnStep)() = nullptr;

class MainLoopTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        g_Clock = &clock;
        clock.now = 1000000000;   // wherever the clock stands
        // The source is set before Timing_Init so that the timing code starts on the fake clock.
        // TearDown keeps the same order when it goes back to the default source.
        Timing_SetSource(&clock);
        Timing_Init();
        m_savedPump = g_pTimingPump;
        // One microsecond passes per pump, which lets a wait that spins on the pump come to its
        // end.
        g_pTimingPump = [] { g_Clock->now += 1; };
        m_savedMargin = Timing_GetSleepMargin();
        Timing_SetSleepMargin(2);
        g_StepStarts.clear();
        g_Calls.clear();
        g_StepCost = 0;
        g_RoomSpeed = 0;
        g_OnStep = nullptr;
        Run_InitGlobals();
        g_MainLoopHooks = {};
        g_MainLoopHooks.roomSpeed = [](int* speed) {
            // False means there is no room; the loop then runs at 60.
            if (g_RoomSpeed == 0) return false;
            *speed = g_RoomSpeed;
            return true;
        };
        g_MainLoopHooks.doAStep = [] {
            // Taken before the step's cost is added, so the distance to the next start includes
            // this step's work.
            g_StepStarts.push_back(Timing_Time());
            if (g_OnStep) g_OnStep();
            g_Clock->now += g_StepCost;
        };
        g_Running = 1;
        MainLoop_Begin();
    }
    void TearDown() override
    {
        g_MainLoopHooks = {};
        g_pTimingPump = m_savedPump;
        Timing_SetSleepMargin(m_savedMargin);
        // The clock is a member of the fixture and dies with it, so the timing code must let go of
        // it here.
        Timing_SetSource(nullptr);
        Timing_Init();
        Run_ResetGlobals();
        g_Clock = nullptr;
        StartupTest::TearDown();
    }
    // Gives one entry fewer than there were steps: 12 starts make 11 distances. Entry i is the
    // time from step i to step i + 1.
    std::vector<int64_t> Periods() const
    {
        std::vector<int64_t> out;
        for (size_t i = 1; i < g_StepStarts.size(); ++i) out.push_back(g_StepStarts[i] - g_StepStarts[i - 1]);
        return out;
    }
    FakeClock clock;
    void (*m_savedPump)() = nullptr;
    int m_savedMargin = 10;
};

struct WaitCase {
    int speed;
    int64_t elapsed;
    int64_t expect;
};

// The wait is the whole part of 1,000,000 / speed, less the elapsed time, held between 0 and
// 1,000,000. At speed 60 a frame is 16666 us, so 100 us elapsed leaves 16566, and 20000 leaves 0.
// An elapsed time of -3000000 would give 3016666 and is cut to one second.
const WaitCase kWaitCases[] = {
    {60, 0, 16666},
    {60, 100, 16566},
    {60, 16666, 0},
    {60, 20000, 0},
    {30, 0, 33333},
    {1, 0, 1000000},
    {0, 0, 1000000},       // speed 0 paces as 1
    {-5, 0, 1000000},
    {1000, 0, 1000},
    {2000000, 0, 0},
    {60, -3000000, 1000000},   // capped at one second
    {7, 0, 142857},
};

TEST(FrameWait, Table)
{
    for (const WaitCase& c : kWaitCases)
        EXPECT_EQ(MainLoop_FrameWait(c.speed, c.elapsed), c.expect) << c.speed << " " << c.elapsed;
}

TEST_F(MainLoopTest, LogsEntry)
{
    // The banner was written during SetUp, which calls MainLoop_Begin.
    EXPECT_NE(Log().find("**********************************.\nEntering main loop.\n"
                         "**********************************.\n"),
              std::string::npos);
}

struct PacingCase {
    int roomSpeed;       // 0: no room
    int64_t stepCost;
    int64_t period;      // expected distance between step starts
};

// The period is the larger of the frame time and the step cost. At speed 120 a frame is 8333 us,
// so a step of 8000 leaves a wait of 333; at 60 a step of 20000 is longer than the frame and sets
// the period itself.
const PacingCase kPacingCases[] = {
    {0, 0, 16666},
    {60, 0, 16666},
    {60, 5000, 16666},
    {30, 1000, 33333},
    {1, 0, 1000000},
    {60, 20000, 20000},   // late every frame: no wait, next frame at once
    {120, 8000, 8333},
};

TEST_F(MainLoopTest, PacingTable)
{
    for (const PacingCase& c : kPacingCases) {
        g_RoomSpeed = c.roomSpeed;
        g_StepCost = c.stepCost;
        g_StepStarts.clear();
        // Starts the pacing anew, so the frame times of the previous row do not reach into this
        // one.
        MainLoop_Begin();
        for (int i = 0; i < 12; ++i) MainLoop_Frame();
        std::vector<int64_t> periods = Periods();
        ASSERT_EQ(periods.size(), 11u);
        // The first frame may take up the slack of the set-up; after it every
        // frame is due one period after the previous one was due.
        for (size_t i = 1; i < periods.size(); ++i)
            EXPECT_NEAR(double(periods[i]), double(c.period), 2.0) << "speed " << c.roomSpeed << " cost " << c.stepCost;
    }
}

TEST_F(MainLoopTest, ReturnsRoomSpeedOrSixty)
{
    EXPECT_EQ(MainLoop_Frame(), 60);
    g_RoomSpeed = 30;
    EXPECT_EQ(MainLoop_Frame(), 30);
    g_RoomSpeed = -3;
    EXPECT_EQ(MainLoop_Frame(), 1);
}

TEST_F(MainLoopTest, OneLateFrameDoesNotShiftTheRest)
{
    g_RoomSpeed = 50;   // 20,000 us
    for (int i = 0; i < 3; ++i) MainLoop_Frame();
    // This is the fourth step, so its cost shows in p[3], the distance to the fifth. The fifth
    // starts 30000 us late; keeping the old schedule would make the following frames come early to
    // catch up.
    g_StepCost = 50000;   // one long step
    MainLoop_Frame();
    g_StepCost = 0;
    for (int i = 0; i < 3; ++i) MainLoop_Frame();
    std::vector<int64_t> p = Periods();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_NEAR(double(p[3]), 50000.0, 2.0);   // the frame after the long step starts at once
    EXPECT_NEAR(double(p[4]), 20000.0, 2.0);   // then paced from that frame's start
    EXPECT_NEAR(double(p[5]), 20000.0, 2.0);
}

TEST_F(MainLoopTest, FpsCountsFramesOfLastWholeSecond)
{
    g_RoomSpeed = 30;
    // 31 frames at 33333 us take just over a second, and the first may be short, hence the range.
    // The next 60 span about two more seconds, so the last whole second holds a full count of 30.
    for (int i = 0; i < 31; ++i) MainLoop_Frame();
    EXPECT_GE(g_Fps, 29);
    EXPECT_LE(g_Fps, 31);
    for (int i = 0; i < 60; ++i) MainLoop_Frame();
    EXPECT_EQ(g_Fps, 30);
}

TEST_F(MainLoopTest, ClockGoingBackResetsReference)
{
    MainLoop_Frame();
    clock.now -= 5000000;
    MainLoop_Frame();   // must not wait for the lost time
    // Drops the starts around the jump, so the distance below is between two frames made after the
    // loop has taken its new reference.
    g_StepStarts.clear();
    MainLoop_Frame();
    MainLoop_Frame();
    ASSERT_EQ(g_StepStarts.size(), 2u);
    EXPECT_NEAR(double(g_StepStarts[1] - g_StepStarts[0]), 16666.0, 2.0);
}

TEST_F(MainLoopTest, QuitDuringWaitSkipsTheStep)
{
    // The pump runs inside the wait, so this clears g_Running between the start of the frame and
    // its step. The frame still returns its speed.
    g_pTimingPump = [] {
        g_Clock->now += 1;
        g_Running = 0;
    };
    EXPECT_EQ(MainLoop_Frame(), 60);
    EXPECT_TRUE(g_StepStarts.empty());
}

TEST_F(MainLoopTest, OrderOfAFrame)
{
    g_MainLoopHooks.soundTick = [] { g_Calls.push_back("sound"); };
    g_MainLoopHooks.startFrame = [] { g_Calls.push_back("start"); };
    g_MainLoopHooks.doAStep = [] { g_Calls.push_back("step"); };
    g_MainLoopHooks.drawVirtualKeys = [] { g_Calls.push_back("vkeys"); };
    g_MainLoopHooks.endFrame = [](bool present) { g_Calls.push_back(present ? "end+present" : "end"); };
    MainLoop_Frame();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"sound", "start", "step", "vkeys", "end+present"}));
}

struct RoomCodeCase {
    int code;
    bool running;
    const char* calls;
};

// The special codes still present the frame. Ending or switching the game also clears g_Running,
// while a restart runs endGame, announceGamePads and startGame in that order and goes on. Other
// codes, such as 3 and 0, are room numbers: the frame ends without presenting and switchRoom gets
// the number.
const RoomCodeCase kRoomCodeCases[] = {
    {kRoomNoChange, true, "end+present"},
    {kRoomEndGame, false, "end+present"},
    {kRoomSwitchGame, false, "end+present"},
    {kRoomRestartGame, true, "end+present endgame pads startgame"},
    {3, true, "end switch3"},
    {0, true, "end switch0"},
};

TEST_F(MainLoopTest, PendingRoomCode)
{
    static int s_code;
    for (const RoomCodeCase& c : kRoomCodeCases) {
        g_Calls.clear();
        // An earlier row may have stopped the loop, so it is set running again.
        g_Running = 1;
        g_NewRoom = kRoomNoChange;
        s_code = c.code;
        // The code is set during the step, so the expected calls show it being handled at the end
        // of that same frame.
        g_MainLoopHooks.doAStep = [] { g_NewRoom = s_code; };
        g_MainLoopHooks.endFrame = [](bool present) { g_Calls.push_back(present ? "end+present" : "end"); };
        g_MainLoopHooks.endGame = [] { g_Calls.push_back("endgame"); };
        g_MainLoopHooks.announceGamePads = [] { g_Calls.push_back("pads"); };
        g_MainLoopHooks.startGame = [] { g_Calls.push_back("startgame"); };
        g_MainLoopHooks.switchRoom = [](int room) { g_Calls.push_back("switch" + std::to_string(room)); };
        MainLoop_Frame();
        std::string joined;
        for (const std::string& s : g_Calls) joined += (joined.empty() ? "" : " ") + s;
        EXPECT_EQ(joined, c.calls) << c.code;
        EXPECT_EQ(g_Running == 1, c.running) << c.code;
    }
}

TEST_F(MainLoopTest, GameSwitchEndsTheLoop)
{
    // Has the same result as a step that sets kRoomSwitchGame itself.
    g_MainLoopHooks.gameSwitchPending = [] { return true; };
    MainLoop_Frame();
    EXPECT_EQ(g_NewRoom, kRoomSwitchGame);
    EXPECT_EQ(g_Running, 0);
}

TEST_F(MainLoopTest, NotPresentedWithDrawingOff)
{
    g_DrawEnabled = false;
    g_MainLoopHooks.endFrame = [](bool present) { g_PresentSeen = present; };
    // Starts as true, so a false afterwards must come from the hook.
    g_PresentSeen = true;
    MainLoop_Frame();
    EXPECT_FALSE(g_PresentSeen);
}

TEST_F(MainLoopTest, DebuggerPauseRunsNoStep)
{
    g_DebuggerPause = true;
    g_MainLoopHooks.soundTick = [] { g_Calls.push_back("sound"); };
    MainLoop_Frame();
    EXPECT_TRUE(g_StepStarts.empty());
    // The sound tick goes on during a pause, though no step runs.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"sound"}));
    g_DebuggerPause = false;
}

TEST_F(MainLoopTest, PendingResize)
{
    g_MainLoopHooks.applyPendingResize = [] { g_Calls.push_back("resize"); };
    g_MainLoopHooks.resetDevice = [] { g_Calls.push_back("reset"); };
    // Counts down by one per frame: the first two frames apply the resize, the third reaches 0 and
    // resets the device instead, and the fourth does nothing.
    g_PendingResize = 3;
    for (int i = 0; i < 4; ++i) MainLoop_Frame();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"resize", "resize", "reset"}));
    EXPECT_EQ(g_PendingResize, 0);
}

TEST_F(MainLoopTest, DeltaTimeBetweenStepStarts)
{
    // The first call sets the reference; the second stores the microseconds since then, here
    // 16000.
    MainLoop_StepTime();
    clock.now += 16000;
    MainLoop_StepTime();
    EXPECT_EQ(g_DeltaTime, 16000);
}

} // namespace
