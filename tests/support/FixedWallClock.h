// A time source whose wall clock reads a fixed number of microseconds (the
// monotonic clock stays at 0 and waits return at once), for tests of what
// the calendar time gives.
#pragma once
#include "core/Timing.h"

#include <cstdint>

class FixedWallClock : public ITimeSource {
public:
    explicit FixedWallClock(int64_t micros) : m_Micros(micros) {}
    int64_t NowMicros() override { return 0; }
    void SleepMicros(int64_t) override {}
    int64_t WallMicros() override { return m_Micros; }

private:
    int64_t m_Micros;
};
