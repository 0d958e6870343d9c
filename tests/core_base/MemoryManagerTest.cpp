#include "core/MemoryManager.h"
#include "core/Console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(MemoryManager, ZeroSizeGivesNullAndLeavesCounters)
{
    int64_t bytes = MemoryManager_BytesInUse(), blocks = MemoryManager_BlocksInUse();
    EXPECT_EQ(MemoryManager_Alloc(0, "t", 1, true), nullptr);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(MemoryManager, CountersFollowAllocAndFree)
{
    int64_t bytes = MemoryManager_BytesInUse(), blocks = MemoryManager_BlocksInUse();
    void* p = MemoryManager_Alloc(100, "t", 1, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes + 100);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks + 1);
    EXPECT_TRUE(MemoryManager_IsAllocated(p));
    MemoryManager_Free(p);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(MemoryManager, HeaderHoldsSizeAndGuards)
{
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(24, "t", 1, true));
    uint32_t words[4];
    std::memcpy(words, p - 16, 16);
    EXPECT_EQ(words[0], 24u);
    EXPECT_EQ(words[1], 0xDEADC0DEu);
    EXPECT_EQ(words[2], 0xBAADB00Bu);
    EXPECT_EQ(words[3], 0u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(p[i], 0) << i;
    MemoryManager_Free(p);
}

TEST(MemoryManager, ReAllocNeverShrinksAndZeroFillsGrowth)
{
    struct Case { size_t to; bool samePointer; };
    const Case cases[] = {{32, true}, {0, true}, {64, true}, {100, false}};
    for (const Case& c : cases) {
        auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(64, "t", 1, false));
        for (int i = 0; i < 64; ++i) p[i] = uint8_t(i + 1);
        int64_t bytes = MemoryManager_BytesInUse();
        auto* q = static_cast<uint8_t*>(MemoryManager_ReAlloc(p, c.to, "t", 2));
        EXPECT_EQ(q == p, c.samePointer) << c.to;
        for (int i = 0; i < 64; ++i) EXPECT_EQ(q[i], i + 1) << c.to;
        if (!c.samePointer) {
            for (size_t i = 64; i < c.to; ++i) EXPECT_EQ(q[i], 0) << i;
            EXPECT_EQ(MemoryManager_BytesInUse(), bytes - 64 + int64_t(c.to));
        } else {
            EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
        }
        MemoryManager_Free(q);
    }
}

// Large blocks grow in the C heap (the pointer may or may not move): the
// bytes, the counters and the block's standing with the manager must follow,
// and the growth reads as zero unless the caller asked for no clearing.
TEST(MemoryManager, ReAllocOfLargeBlockKeepsBytesAndCounters)
{
    for (bool clear : {true, false}) {
        const size_t from = 100000, to = 300000;
        auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(from, "t", 1, false));
        for (size_t i = 0; i < from; ++i) p[i] = uint8_t(i * 7 + 1);
        const int64_t bytes = MemoryManager_BytesInUse(), blocks = MemoryManager_BlocksInUse();
        auto* q = static_cast<uint8_t*>(MemoryManager_ReAlloc(p, to, "t", 2, clear));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(MemoryManager_IsAllocated(q));
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes + int64_t(to - from)) << clear;
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks) << clear;
        size_t wrong = 0;
        for (size_t i = 0; i < from; ++i) wrong += q[i] != uint8_t(i * 7 + 1);
        EXPECT_EQ(wrong, 0u) << clear;
        if (clear) {
            size_t nonZero = 0;
            for (size_t i = from; i < to; ++i) nonZero += q[i] != 0;
            EXPECT_EQ(nonZero, 0u);
        }
        uint32_t size;
        std::memcpy(&size, q - 16, 4);
        EXPECT_EQ(size, uint32_t(to));
        MemoryManager_Free(q);
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes - int64_t(from)) << clear;
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks - 1) << clear;
    }
}

TEST(MemoryManager, ReAllocOfNull)
{
    EXPECT_EQ(MemoryManager_ReAlloc(nullptr, 0, "t", 1), nullptr);
    auto* p = static_cast<uint8_t*>(MemoryManager_ReAlloc(nullptr, 8, "t", 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
    MemoryManager_Free(p);
}

TEST(MemoryManager, SetLengthStoresResultAndTablesGrowZeroed)
{
    int* table = nullptr;
    for (size_t n = 4; n <= 64; n *= 2) {
        MemoryManager_SetLengthT(table, n, "t", 1);
        for (size_t i = n / 2; i < n && n > 4; ++i) EXPECT_EQ(table[i], 0);
        for (size_t i = 0; i < n; ++i) table[i] = int(i);
    }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(table[i], i);
    MemoryManager_Free(table);
}

TEST(MemoryManager, NullAndInteriorPointers)
{
    MemoryManager_Free(nullptr);
    EXPECT_FALSE(MemoryManager_IsAllocated(nullptr));

    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(64, "t", 1, true));
    int64_t blocks = MemoryManager_BlocksInUse();
    uint32_t back = 0x80000000u | 16u;
    std::memcpy(block + 12, &back, 4);
    uint8_t* inner = block + 16;
    EXPECT_TRUE(MemoryManager_IsAllocated(inner));
    MemoryManager_Free(inner);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
    EXPECT_EQ(MemoryManager_ReAlloc(inner, 1000, "t", 1), inner);
    MemoryManager_Free(block);
}

TEST(MemoryManagerDeathTest, OutOfMemoryExitsWithMinusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    extern bool g_bHeadless;
    EXPECT_EXIT(
        {
            g_bHeadless = true;
            MemoryManager_FailNextAllocation();
            MemoryManager_Alloc(4096, "t", 1, false);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST(MemoryManagerDeathTest, OutOfMemoryPrintsTheSize)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    extern bool g_bHeadless;
    // The message goes to standard output; the death test checks standard error,
    // so send standard output there inside the child.
    EXPECT_EXIT(
        {
            g_bHeadless = true;
            dup2(2, 1);
            MemoryManager_FailNextAllocation();
            MemoryManager_Alloc(4096, "t", 1, false);
        },
        ::testing::ExitedWithCode(255), "Out of Memory allocating 4096 bytes");
}

// C++ allocations whose size the manager never sees. Each case runs in a
// child process with standard output sent to standard error, where the death
// test reads it; the failure is made without exhausting memory (a sanitizer
// would report a real exhaustion itself, before any handler runs).
namespace {

[[noreturn]] void ChildEndsThrough(void (*fail)())
{
    g_bHeadless = true;
    dup2(2, 1);
    fail();
    std::_Exit(3);   // the failure did not end the process
}

// A worker thread's exception that nothing catches reaches std::terminate.
void ThrowInThread(void (*thrower)())
{
    std::thread worker(thrower);
    worker.join();
}

volatile long g_NegativeCount = -1;

} // namespace

TEST(MemoryManagerDeathTest, FailedAllocationsOfUnknownSizeEndWithOneLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case { const char* name; void (*fail)(); const char* line; };
    static const Case kCases[] = {
        {"operator new's handler", [] { std::get_new_handler()(); },
         "Out of Memory allocating an unknown number of bytes \\(operator new\\)"},
        {"uncaught bad_alloc in a worker", [] { ThrowInThread([] { throw std::bad_alloc(); }); },
         "Out of Memory allocating an unknown number of bytes \\(std::bad_alloc\\)"},
        {"array size that cannot be met", [] {
             ThrowInThread([] {
                 int* p = new int[g_NegativeCount];
                 delete[] p;
             });
         },
         "Out of Memory allocating an unknown number of bytes \\(std::bad_array_new_length\\)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(ChildEndsThrough(c.fail), ::testing::ExitedWithCode(255), c.line);
    }
}

TEST(MemoryManagerDeathTest, OtherUncaughtExceptionsStillAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ChildEndsThrough([] { ThrowInThread([] { throw std::runtime_error("not memory"); }); }),
                ::testing::KilledBySignal(SIGABRT), "not memory");
}

#ifndef RUNNER_SANITIZED
// Without a sanitizer's allocator a request the heap cannot meet reaches
// operator new's handler for real.
TEST(MemoryManagerDeathTest, ImpossibleRequestReachesTheHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ChildEndsThrough([] {
                    static char* volatile sink;
                    sink = new char[size_t(1) << 62];
                    delete[] sink;
                }),
                ::testing::ExitedWithCode(255),
                "Out of Memory allocating an unknown number of bytes \\(operator new\\)");
}
#endif

#ifdef RUNNER_CHECKED
TEST(MemoryManagerDeathTest, ForeignPointerNeverReachesFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static uint64_t notOurs[4] = {};
    EXPECT_DEATH(MemoryManager_Free(&notOurs[2]), "");
}
#endif

// Blocks made on threads that have ended stay counted, and freeing them on
// another thread brings the totals back: each thread counts on its own, the
// totals sum them all, and what a thread counted survives its end. Many
// threads one after another (each made and joined) exercise the hand-back of
// a thread's counters to the next.
TEST(MemoryManager, CountersSumBlocksAcrossThreadsThatEnded)
{
    const int64_t bytes = MemoryManager_BytesInUse(), blocks = MemoryManager_BlocksInUse();
    std::vector<void*> made(40, nullptr);
    for (size_t i = 0; i < made.size(); ++i) {
        std::thread worker([&made, i] {
            void* scratch = MemoryManager_Alloc(7, "t", 1, false);
            made[i] = MemoryManager_Alloc(100 + i, "t", 1, true);
            MemoryManager_Free(scratch);
        });
        worker.join();
    }
    int64_t expected = 0;
    for (size_t i = 0; i < made.size(); ++i) expected += int64_t(100 + i);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes + expected);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks + int64_t(made.size()));
    // Half freed here, half on two threads running at once.
    for (size_t i = 0; i < made.size() / 2; ++i) MemoryManager_Free(made[i]);
    std::thread first([&made] {
        for (size_t i = made.size() / 2; i < made.size(); i += 2) MemoryManager_Free(made[i]);
    });
    std::thread second([&made] {
        for (size_t i = made.size() / 2 + 1; i < made.size(); i += 2) MemoryManager_Free(made[i]);
    });
    first.join();
    second.join();
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}
