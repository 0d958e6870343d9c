#include "core/Timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A clock that moves only when told: sleeping advances it by the time slept,
// each message pump by a fixed step.
class FakeClock : public ITimeSource {
public:
    int64_t now = 0;
    std::vector<int64_t> sleeps;
    int64_t NowMicros() override { return now; }
    void SleepMicros(int64_t micros) override
    {
        sleeps.push_back(micros);
        now += micros;
    }
};

FakeClock* g_Fake = nullptr;
int g_Pumps = 0;
int64_t g_PumpStep = 1000;

void FakePump()
{
    ++g_Pumps;
    g_Fake->now += g_PumpStep;
}

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Fake = &clock;
        g_Pumps = 0;
        g_PumpStep = 1000;
        clock.now = 5000000000LL;  // the origin is wherever the clock stands
        Timing_SetSource(&clock);
        Timing_Init();
        savedPump = g_pTimingPump;
        g_pTimingPump = FakePump;
        savedMargin = Timing_GetSleepMargin();
    }
    void TearDown() override
    {
        g_pTimingPump = savedPump;
        Timing_SetSleepMargin(savedMargin);
        Timing_SetSource(nullptr);
        Timing_Init();
        g_Fake = nullptr;
    }
    FakeClock clock;
    void (*savedPump)() = nullptr;
    int savedMargin = 10;
};

} // namespace

TEST_F(TimingTest, ClockCountsFromInit)
{
    EXPECT_EQ(Timing_Time(), 0);
    clock.now += 1234567;
    EXPECT_EQ(Timing_Time(), 1234567);
    EXPECT_EQ(Timing_StartReading(), 5000000000LL);
    // Far beyond any 32-bit millisecond range: still exact.
    clock.now += int64_t(1) << 45;
    EXPECT_EQ(Timing_Time(), 1234567 + (int64_t(1) << 45));
}

// How a wait splits into a timer sleep and a pumped remainder.
TEST_F(TimingTest, SleepSplitsIntoTimerAndPumpedMargin)
{
    struct Case {
        const char* name;
        int64_t request;
        int margin;
        std::vector<int64_t> sleeps;
        int pumps;
        int64_t elapsed;
    };
    const Case cases[] = {
        {"timer for what exceeds the margin", 15000, 10, {5000}, 10, 15000},
        {"no timer below the margin", 8000, 10, {}, 8, 8000},
        {"clamped to three seconds", 5000000, 10, {2990000}, 10, 3000000},
        {"just below the clamp stays", 2999999, 10, {2989000}, 11, 2999999 + 1},
        {"zero margin still pumps once", 15000, 0, {15000}, 1, 16000},
        {"negative margin counts as zero", 15000, -5, {15000}, 1, 16000},
        {"zero returns at once", 0, 10, {}, 0, 0},
        {"negative returns at once", -1, 10, {}, 0, 0},
        {"timer in whole milliseconds", 12500, 10, {2000}, 11, 13000},
    };
    for (const Case& c : cases) {
        Timing_SetSleepMargin(c.margin);
        clock.sleeps.clear();
        g_Pumps = 0;
        int64_t start = Timing_Time();
        Timing_Sleep(c.request);
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
        EXPECT_EQ(g_Pumps, c.pumps) << c.name;
        EXPECT_EQ(Timing_Time() - start, c.elapsed) << c.name;
    }
}

TEST_F(TimingTest, ClockGoingBackwardsEndsTheWait)
{
    g_PumpStep = -1000000;
    Timing_Sleep(8000);
    EXPECT_EQ(g_Pumps, 1);
}

TEST_F(TimingTest, FrameWait)
{
    struct Case {
        int64_t elapsed;
        int speed;
        int64_t wait;
    };
    const Case cases[] = {
        {0, 60, 16666}, {6666, 60, 10000}, {20000, 60, 0}, {0, 30, 33333},
        {0, 1, 1000000}, {-5000000, 1, 1000000}, {0, 0, 16666}, {0, -3, 16666}, {999, 1000, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Timing_FrameWait(c.elapsed, c.speed), c.wait) << c.elapsed << " @ " << c.speed;
}

TEST(TimingSystem, ClockMovesForward)
{
    Timing_SetSource(nullptr);
    Timing_Init();
    int64_t a = Timing_Time();
    int64_t b = Timing_Time();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
    EXPECT_EQ(Timing_GetSource(), Timing_SystemSource());
}
