// The capture runner's clock: a time source that makes a whole run
// repeatable. Its reading starts at a fixed value and moves only when the
// runner passes a wait (the frame wait, sleep), by exactly that wait, so
// delta_time, current_time, fps, get_timer and the seed of randomize come out
// the same in every run. Without a display the wait takes no real time; with
// one it also really passes, so that a person can watch. Other threads that
// sleep through the source sleep for real and never move the clock. The
// wall clock is a fixed date plus the clock's own time.
#pragma once
#include "core/Timing.h"

#include <atomic>
#include <cstdint>

class VirtualClock : public ITimeSource {
public:
    static constexpr int64_t kStartReading = 1000000000;               // microseconds
    static constexpr int64_t kWallStart = int64_t(1767323045) * 1000000;   // 2026-01-02 03:04:05 UTC

    explicit VirtualClock(bool realWaits) : m_realWaits(realWaits) {}

    int64_t NowMicros() override { return kStartReading + m_elapsed.load(std::memory_order_relaxed); }
    void SleepMicros(int64_t micros) override { Timing_SystemSource()->SleepMicros(micros); }
    int64_t WallMicros() override { return kWallStart + m_elapsed.load(std::memory_order_relaxed); }
    bool PassWait(int64_t micros) override
    {
        if (micros <= 0) return true;
        if (m_realWaits) Timing_SystemSource()->SleepMicros(micros);
        m_elapsed.fetch_add(micros, std::memory_order_relaxed);
        return true;
    }

private:
    bool m_realWaits;
    std::atomic<int64_t> m_elapsed{0};
};
