/*
 * Prints timed start-up marks to the standard error. The environment is read once, by whichever
 * call first asks for the state, and the result never changes after that. Marks are measured from
 * the origin given there, or else from an atomic that the first mark fills in, so threads share
 * one zero point.
 */
#include "core/StartTrace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct TraceState {
    bool on = false;
    long long origin = -1;   // -1: the first mark sets it
};

const TraceState& State()
{
    static const TraceState state = [] {
        TraceState s;
        const char* value = std::getenv("RUNNER_START_TRACE");
        if (!value) return s;
        s.on = true;
        char* end = nullptr;
        errno = 0;
        const long long origin = std::strtoll(value, &end, 10);
        // The whole value has to be a positive decimal number that fits. With "12x", "0" or an
        // overflowing number tracing stays on, but the origin stays -1.
        if (end != value && *end == '\0' && errno == 0 && origin > 0) s.origin = origin;
        return s;
    }();
    return state;
}

} // namespace

long long StartTrace_Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool StartTrace_On() { return State().on; }

void StartTrace_Mark(const char* what)
{
    const TraceState& s = State();
    if (!s.on) return;
    // Marks may come from several threads; the first one fixes the origin.
    static std::atomic<long long> firstMark{-1};
    const long long now = StartTrace_Now();
    long long expected = -1;
    // One thread's exchange finds -1 and stores its reading; the others load that value below. A
    // thread that read the clock earlier but lost the race prints a small negative time.
    if (s.origin < 0) firstMark.compare_exchange_strong(expected, now);
    const long long origin = s.origin >= 0 ? s.origin : firstMark.load();
    // Without the line ends and blanks some callers' texts end in.
    const char* text = what ? what : "";
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
    // Nanoseconds become milliseconds: a difference of 12345678 prints as 12.35.
    std::fprintf(stderr, "start-trace %8.2f %.*s\n", double(now - origin) / 1e6, int(length), text);
}
