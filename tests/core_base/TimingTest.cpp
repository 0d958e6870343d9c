#include "core/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A fixture whose clock is the time source (its origin wherever the clock
// stands) with pump as the margin's pump; the system source, the pump and
// the margin come back afterwards.
template <class Clock>
class SourceTest : public ::testing::Test {
protected:
    void Install(int64_t reading, void (*pump)())
    {
        clock.now = reading;
        Timing_SetSource(&clock);
        Timing_Init();
        savedPump = g_pTimingPump;
        g_pTimingPump = pump;
        savedMargin = Timing_GetSleepMargin();
    }
    void TearDown() override
    {
        g_pTimingPump = savedPump;
        Timing_SetSleepMargin(savedMargin);
        Timing_SetSource(nullptr);
        Timing_Init();
    }
    Clock clock;
    void (*savedPump)() = nullptr;
    int savedMargin = 10;
};

class TimingTest : public SourceTest<FakeClock> {
protected:
    void SetUp() override
    {
        g_Fake = &clock;
        g_Pumps = 0;
        g_PumpStep = 1000;
        Install(5000000000LL, FakePump);
    }
    void TearDown() override
    {
        SourceTest::TearDown();
        g_Fake = nullptr;
    }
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

namespace {

// A clock whose waits in the margin take time as a timer does: each slice
// ends when it is due plus the wake-up latency, or when the next window
// event arrives first (events lie at the times given). A pump takes 1 us.
class SlicedClock : public ITimeSource {
public:
    int64_t now = 0;
    int64_t latency = 0;
    std::vector<int64_t> events;        // when window events arrive
    std::vector<int64_t> slices;        // what each margin wait asked for
    std::vector<int64_t> pumps;         // when each pump ran
    int64_t NowMicros() override { return now; }
    void SleepMicros(int64_t micros) override { now += micros; }
    void WaitSlice(int64_t micros) override
    {
        slices.push_back(micros);
        int64_t until = now + micros + latency;
        for (int64_t e : events)
            if (e > now && e < until) until = e + latency;
        now = until;
    }
};

SlicedClock* g_Sliced = nullptr;

constexpr int64_t kPumpCost = 1;

void SlicedPump()
{
    g_Sliced->pumps.push_back(g_Sliced->now);
    g_Sliced->now += kPumpCost;
}

class SlicedTimingTest : public SourceTest<SlicedClock> {
protected:
    void SetUp() override
    {
        g_Sliced = &clock;
        Install(7000000000LL, SlicedPump);
    }
    void TearDown() override
    {
        SourceTest::TearDown();
        g_Sliced = nullptr;
    }
};

} // namespace

// The margin waits in slices instead of spinning: messages are pumped at
// least once a slice (and right after an event wakes the wait), no slice
// reaches past the end, and the wait ends no later than one wake-up latency
// after it is due.
TEST_F(SlicedTimingTest, TheMarginWaitsInSlicesAndEndsOnTime)
{
    struct Case {
        const char* name;
        int64_t request;
        int margin;
        int64_t latency;
        std::vector<int64_t> events;   // after the start of the wait
    };
    const Case cases[] = {
        {"a frame's wait, exact timer", 15000, 10, 0, {}},
        {"a frame's wait, timer late by 80 us", 15000, 10, 80, {}},
        {"below the margin only", 8000, 10, 50, {}},
        {"a short wait inside one slice", 700, 10, 30, {}},
        {"window events in the margin", 16666, 10, 40, {7100, 7200, 12345, 16600}},
        {"margin of 0", 5000, 0, 60, {}},
        {"margin longer than the wait", 3000, 20, 10, {1500}},
    };
    // The tolerance the frame start is held to: one wake-up latency.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timing_SetSleepMargin(c.margin);
        clock.latency = c.latency;
        clock.slices.clear();
        clock.pumps.clear();
        const int64_t start = Timing_Time();
        clock.events.clear();
        for (int64_t e : c.events) clock.events.push_back(clock.now + e);
        const int64_t startReading = clock.now;
        Timing_Sleep(c.request);
        const int64_t elapsed = Timing_Time() - start;
        EXPECT_GE(elapsed, c.request);
        EXPECT_LE(elapsed, c.request + c.latency + kPumpCost);
        ASSERT_FALSE(clock.pumps.empty());
        EXPECT_GE(clock.pumps.back() + kPumpCost, startReading + c.request);  // the last reading saw the end
        for (int64_t s : clock.slices) {
            EXPECT_GT(s, 0);
            EXPECT_LE(s, kTimingSliceMicros);
        }
        // Within the margin, no two pumps lie more than a slice (and its
        // latency) apart, and every event is pumped within a latency of it.
        const int64_t marginStart = startReading + std::max<int64_t>(0, c.request - int64_t(c.margin) * 1000);
        int64_t last = marginStart;
        for (int64_t p : clock.pumps) {
            EXPECT_LE(p - last, kTimingSliceMicros + c.latency + kPumpCost) << p - startReading;
            last = p;
        }
        for (int64_t e : clock.events) {
            if (e < marginStart || e >= startReading + c.request) continue;
            const auto after = std::lower_bound(clock.pumps.begin(), clock.pumps.end(), e);
            ASSERT_NE(after, clock.pumps.end()) << e - startReading;
            EXPECT_LE(*after - e, c.latency + kPumpCost) << e - startReading;
        }
        // A margin of some length is pumped more than once: it is waited in
        // slices, not in one sleep, and not spun on (a pump a slice, one
        // more for each event that cuts a slice short, the first and the last).
        const int64_t marginLength = startReading + c.request - marginStart;
        if (marginLength > 2 * kTimingSliceMicros) {
            EXPECT_GE(clock.pumps.size(), 3u);
        }
        EXPECT_LE(int64_t(clock.pumps.size()), marginLength / kTimingSliceMicros + int64_t(c.events.size()) + 2);
    }
}

// Frames paced by the main loop's arithmetic on this clock start on time:
// each frame does some work, then waits what is left of its 1/60 s. Every
// period is the frame's length within the stated tolerance (one wake-up
// latency and one pump).
TEST_F(SlicedTimingTest, PacedFramesStartOnTime)
{
    Timing_SetSleepMargin(10);
    clock.latency = 70;
    const int64_t tolerance = clock.latency + kPumpCost;
    const int64_t work[] = {1000, 3000, 9000, 12000, 500, 16000, 2500, 7000};
    std::vector<int64_t> starts;
    int64_t frameStart = Timing_Time();
    for (int64_t w : work) {
        starts.push_back(frameStart);
        clock.now += w;
        Timing_Sleep(Timing_FrameWait(Timing_Time() - frameStart, 60));
        frameStart = Timing_Time();
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 16666) << i;
        EXPECT_LE(starts[i] - starts[i - 1], 16666 + tolerance) << i;
    }
}

// The system source hands its margin waits to the event wait (the window
// layer's, once wired), in slices that never reach past the end.
TEST(TimingSystem, TheMarginWaitsThroughTheEventWait)
{
    static std::vector<int64_t> waits;
    waits.clear();
    Timing_SetSource(nullptr);
    Timing_Init();
    void (*savedWait)(int64_t) = g_pTimingEventWait;
    const int savedMargin = Timing_GetSleepMargin();
    g_pTimingEventWait = [](int64_t micros) {
        waits.push_back(micros);
        Timing_SleepSlice(micros);
    };
    Timing_SetSleepMargin(10);
    const int64_t start = Timing_Time();
    Timing_Sleep(3000);
    EXPECT_GE(Timing_Time() - start, 3000);
    g_pTimingEventWait = savedWait;
    Timing_SetSleepMargin(savedMargin);
    ASSERT_FALSE(waits.empty());
    for (int64_t w : waits) {
        EXPECT_GT(w, 0);
        EXPECT_LE(w, kTimingSliceMicros);
    }
}
