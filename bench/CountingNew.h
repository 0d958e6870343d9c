// Replaces a benchmark executable's global operator new with one that counts
// its calls (Bench_NewCount()), so a bench can show that a path allocates
// nothing. Include it in exactly one source file of the executable.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<uint64_t> g_BenchNews{0};

inline uint64_t Bench_NewCount() { return g_BenchNews.load(std::memory_order_relaxed); }

void* operator new(size_t size)
{
    g_BenchNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replaced new hands out malloc's blocks, so free is the matching release;
// GCC cannot see that once both are inlined into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
