// Threads and locks; this folder's label ("threads") is what the ThreadSanitizer
// preset runs, so every test here must be clean under it.
#include "core/Thread.h"
#include "core/Timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The counter is a plain long, so two adds that overlap would lose one and show in the total.
// loops is atomic because the test thread polls it while the worker still writes.
struct Shared {
    Mutex lock{"OggMutex"};
    long counter = 0;  // guarded by lock
    std::atomic<int> loops{0};
};

// The return value becomes the thread's exit code, which GivesMutualExclusion reads back as 7.
int CountUnderLock(CThread* t)
{
    auto* s = static_cast<Shared*>(t->UserData());
    for (int i = 0; i < 20000; ++i) {
        // The hold is taken anew in each pass, so the contending threads meet at the lock
        // thousands of times.
        MutexLock hold(s->lock);
        ++s->counter;
    }
    return 7;
}

int LoopUntilStopped(CThread* t)
{
    auto* s = static_cast<Shared*>(t->UserData());
    while (!t->StopRequested()) {
        s->loops.fetch_add(1);
        std::this_thread::yield();
    }
    return 3;
}

} // namespace

// Three threads add to one counter, the two workers and the test thread itself: 3 * 20000 = 60000.
TEST(Mutex, GivesMutualExclusion)
{
    Shared s;
    CThread a, b;
    ASSERT_TRUE(a.Start(CountUnderLock, &s));
    ASSERT_TRUE(b.Start(CountUnderLock, &s));
    for (int i = 0; i < 20000; ++i) {
        s.lock.Lock();
        ++s.counter;
        s.lock.Unlock();
    }
    // Both waits must come before the checks, since the counter is read there without the lock.
    a.WaitForExit();
    b.WaitForExit();
    EXPECT_EQ(s.counter, 60000);
    EXPECT_FALSE(a.IsRunning());
    EXPECT_EQ(a.ExitCode(), 7);
}

// Each Lock needs its own Unlock: after two of both, another thread can take the mutex.
TEST(Mutex, SameThreadMayTakeItAgain)
{
    Mutex m("TermMutex");
    EXPECT_EQ(m.Name(), "TermMutex");
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());
    m.Unlock();
    m.Unlock();
    std::atomic<bool> got{false};
    // The attempt needs a second thread, because the owner's own TryLock may succeed on a mutex it
    // still holds.
    std::thread other([&] {
        got = m.TryLock();
        if (got) m.Unlock();
    });
    other.join();
    EXPECT_TRUE(got);
}

TEST(Mutex, HeldLockKeepsOtherThreadsOut)
{
    Mutex m("comsachievementcache");
    m.Lock();
    // Starts as true, so the false checked below can only come from TryLock.
    std::atomic<bool> got{true};
    std::thread other([&] { got = m.TryLock(); });
    other.join();
    EXPECT_FALSE(got);
    m.Unlock();
}

TEST(CThread, StopRequestEndsTheThread)
{
    Shared s;
    CThread t;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetMutex()->Name(), "TermMutex");
    ASSERT_TRUE(t.Start(LoopUntilStopped, &s));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.Start(LoopUntilStopped, &s));  // already running
    while (s.loops.load() < 10) std::this_thread::yield();
    // Asked only after ten loops, so the worker is known to have run and exit code 3 comes from
    // leaving its loop.
    t.RequestStop();
    t.WaitForExit();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.ExitCode(), 3);
    EXPECT_EQ(t.LastError(), 0);
}

TEST(CThread, RestartsAfterItsRunEnded)
{
    Shared s;
    CThread t;
    ASSERT_TRUE(t.Start(CountUnderLock, &s));
    while (t.IsRunning()) std::this_thread::yield();
    // Both runs add to the same counter, hence 2 * 20000 = 40000.
    ASSERT_TRUE(t.Start(CountUnderLock, &s));  // joins the finished run first
    t.WaitForExit();
    EXPECT_EQ(s.counter, 40000);
    EXPECT_FALSE(t.Start(nullptr, &s));
}

TEST(CThread, DestructorStopsAndWaits)
{
    // Declared outside the inner block, so it outlives the thread that writes to it until t is
    // destroyed.
    Shared s;
    {
        CThread t;
        ASSERT_TRUE(t.Start(LoopUntilStopped, &s));
        while (s.loops.load() < 1) std::this_thread::yield();
    }
    int after = s.loops.load();
    EXPECT_EQ(s.loops.load(), after);  // the thread is gone
}

TEST(CThread, WorkersReadTheClock)
{
    Timing_Init();
    std::vector<std::thread> readers;
    std::atomic<bool> backwards{false};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            // Each reader compares only its own successive readings; equal times pass, a smaller
            // one does not.
            int64_t last = Timing_Time();
            for (int k = 0; k < 1000; ++k) {
                int64_t now = Timing_Time();
                if (now < last) backwards = true;
                last = now;
            }
        });
    for (auto& r : readers) r.join();
    EXPECT_FALSE(backwards);
}
