/*
 * Reads time, waits and works out what is left of a frame, through a time source held in an atomic
 * pointer. Timing_Init takes the origin from the current source and Timing_Time subtracts it from
 * later readings, so a new source needs a new origin. Timing_Sleep hands the bulk of a wait to the
 * source, then alternates pumping, reading the clock and short waits until the end.
 */
#include "core/Timing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

int64_t ITimeSource::WallMicros()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool ITimeSource::PassWait(int64_t)
{
    return false;
}

void ITimeSource::WaitSlice(int64_t) {}

void Timing_SleepSlice(int64_t micros)
{
    if (micros <= 0) return;
    timespec ts{time_t(micros / 1000000), long(micros % 1000000) * 1000};
    // An interrupted sleep leaves the remaining time in ts, so the next turn sleeps the rest and
    // not the full time again.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

void (*g_pTimingEventWait)(int64_t micros) = Timing_SleepSlice;

namespace {

class SystemTimeSource : public ITimeSource {
public:
    int64_t NowMicros() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    void SleepMicros(int64_t micros) override { Timing_SleepSlice(micros); }
    void WaitSlice(int64_t micros) override { g_pTimingEventWait(micros); }
};

SystemTimeSource g_SystemSource;
std::atomic<ITimeSource*> g_Source{&g_SystemSource};
std::atomic<int64_t> g_Origin{0};
std::atomic<int> g_SleepMargin{10};

constexpr int64_t kMaxSleep = 3000000;

} // namespace

void (*g_pTimingPump)() = Timing_NoPump;

ITimeSource* Timing_SystemSource()
{
    return &g_SystemSource;
}

void Timing_SetSource(ITimeSource* source)
{
    g_Source.store(source ? source : &g_SystemSource);
}

ITimeSource* Timing_GetSource()
{
    return g_Source.load();
}

void Timing_Init()
{
    g_Origin.store(g_Source.load()->NowMicros());
}

int64_t Timing_Time()
{
    return g_Source.load(std::memory_order_relaxed)->NowMicros() - g_Origin.load(std::memory_order_relaxed);
}

int64_t Timing_StartReading()
{
    return g_Origin.load();
}

int64_t Timing_WallMicros()
{
    return g_Source.load(std::memory_order_relaxed)->WallMicros();
}

void Timing_SetSleepMargin(int ms)
{
    g_SleepMargin.store(ms < 0 ? 0 : ms);
}

int Timing_GetSleepMargin()
{
    return g_SleepMargin.load();
}

void Timing_Sleep(int64_t micros)
{
    if (micros <= 0) return;
    if (micros > kMaxSleep - 1) micros = kMaxSleep;
    ITimeSource* source = g_Source.load();
    // The source has already moved its own clock over the whole, clamped wait, so one pump is all
    // that remains.
    if (source->PassWait(micros)) {
        g_pTimingPump();
        return;
    }
    const int64_t start = Timing_Time();
    const int64_t end = start + micros;
    // A wait of 16000 with a margin of 10 ms sleeps (16000 - 10000) / 1000 = 6 ms and leaves about
    // 10 ms to the loop. A wait within the margin gives 0 or less and skips the sleep.
    int64_t ms = (micros - int64_t(g_SleepMargin.load()) * 1000) / 1000;
    if (ms > 0) source->SleepMicros(ms * 1000);
    for (;;) {
        // Pumping comes before the reading, so messages are handled at least once even if the
        // sleep overran, and the time the pump takes counts towards the wait.
        g_pTimingPump();
        const int64_t now = Timing_Time();
        if (now >= end || now < start) break;
        source->WaitSlice(std::min(kTimingSliceMicros, end - now));
    }
}

int64_t Timing_FrameWait(int64_t elapsed, int roomSpeed)
{
    int64_t frame = 1000000 / (roomSpeed > 0 ? roomSpeed : 60);
    int64_t wait = frame - elapsed;
    if (wait < 0) return 0;
    // The longest frame, at speed 1, is exactly 1000000, so only a negative elapsed gets here. In
    // the usual case, speed 60 gives a frame of 16666, and 5000 elapsed leaves 11666.
    if (wait > 1000000) return 1000000;
    return wait;
}
