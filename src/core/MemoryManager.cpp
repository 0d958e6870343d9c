#include "core/MemoryManager.h"
#include "core/Console.h"
#include "core/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>

#ifdef RUNNER_CHECKED
#include <cassert>
#include <mutex>
#include <unordered_set>
#endif

namespace {

struct BlockHeader {
    uint32_t size;
    uint32_t guard1;
    uint32_t guard2;
    uint32_t zero;
};
static_assert(sizeof(BlockHeader) == kMemHeaderSize);

// The counters. Worker threads (audio, HTTP) allocate too, but a locked
// read-modify-write per allocation and per free costs more than the C heap's
// own work on the common small block, so each thread counts into a pair of its
// own with plain loads and stores, and the totals are the sums over all pairs.
// A pair is never freed: when its thread ends it is handed back with its
// counts (blocks outlive the thread that made them) and the next new thread
// carries it on. The list of pairs only grows, so reading walks it without a
// lock.
struct CounterPair {
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> blocks{0};
    std::atomic<bool> inUse{true};
    CounterPair* next = nullptr;
};
std::atomic<CounterPair*> g_Pairs{nullptr};
// Counts of a thread that has no pair: its pair was handed back at its end
// and a destructor that runs later still frees blocks.
std::atomic<int64_t> g_SharedBytes{0};
std::atomic<int64_t> g_SharedBlocks{0};

thread_local CounterPair* t_Pair = nullptr;
thread_local bool t_PairReturned = false;

struct PairReturn {
    ~PairReturn()
    {
        if (t_Pair) t_Pair->inUse.store(false, std::memory_order_release);
        t_Pair = nullptr;
        t_PairReturned = true;
    }
};

CounterPair* ClaimPair()
{
    if (t_PairReturned) return nullptr;
    CounterPair* pair = nullptr;
    for (CounterPair* p = g_Pairs.load(std::memory_order_acquire); p && !pair; p = p->next) {
        bool idle = false;
        if (!p->inUse.load(std::memory_order_relaxed) &&
            p->inUse.compare_exchange_strong(idle, true, std::memory_order_acquire))
            pair = p;
    }
    if (!pair) {
        pair = new CounterPair;
        CounterPair* head = g_Pairs.load(std::memory_order_relaxed);
        do pair->next = head;
        while (!g_Pairs.compare_exchange_weak(head, pair, std::memory_order_release, std::memory_order_relaxed));
    }
    t_Pair = pair;
    // Hands the pair back when the thread ends.
    static thread_local PairReturn handBack;
    (void)handBack;
    return pair;
}

inline void Count(int64_t bytes, int64_t blocks)
{
    CounterPair* p = t_Pair;
    if (!p) p = ClaimPair();
    if (!p) {
        g_SharedBytes.fetch_add(bytes, std::memory_order_relaxed);
        g_SharedBlocks.fetch_add(blocks, std::memory_order_relaxed);
        return;
    }
    // Only this thread writes the pair: no locked operation is needed.
    p->bytes.store(p->bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    p->blocks.store(p->blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

int64_t SumOf(std::atomic<int64_t> CounterPair::*field, const std::atomic<int64_t>& shared)
{
    int64_t total = shared.load(std::memory_order_relaxed);
    for (CounterPair* p = g_Pairs.load(std::memory_order_acquire); p; p = p->next)
        total += (p->*field).load(std::memory_order_relaxed);
    return total;
}

std::atomic<bool> g_FailNext{false};
bool g_Initialised = false;

#ifdef RUNNER_CHECKED
// The checked build remembers every live block so that a pointer the manager did
// not hand out (from new, a static, mmap, or one already freed) is caught before
// it reaches the C heap.
std::mutex& LiveLock()
{
    static std::mutex m;
    return m;
}
std::unordered_set<const void*>& LiveBlocks()
{
    static auto* s = new std::unordered_set<const void*>();
    return *s;
}
#endif

inline const BlockHeader* HeaderOf(const void* data)
{
    return reinterpret_cast<const BlockHeader*>(static_cast<const uint8_t*>(data) - kMemHeaderSize);
}

bool HasGuards(const void* data)
{
    const BlockHeader* h = HeaderOf(data);
    if (h->guard1 != kMemGuard1 || h->guard2 != kMemGuard2) return false;
#ifdef RUNNER_CHECKED
    std::lock_guard<std::mutex> lk(LiveLock());
    return LiveBlocks().count(data) != 0;
#else
    return true;
#endif
}

// A pointer into a block's data is preceded by a word with the top bit set and
// the distance back to the data start (below 8192) in the low 31 bits.
bool IsInteriorPointer(const void* p)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(p) - 4, 4);
    if (!(word & 0x80000000u)) return false;
    uint32_t dist = word & 0x7fffffffu;
    if (dist >= 8192) return false;
    return HasGuards(static_cast<const uint8_t*>(p) - dist);
}

void* RawAlloc(size_t total)
{
    // A plain load first: the exchange is a locked operation, and the test
    // hook is almost never armed.
    if (g_FailNext.load(std::memory_order_relaxed) && g_FailNext.exchange(false)) return nullptr;
    return std::malloc(total);
}

// operator new found no memory; it does not tell how much it asked for.
void NewHandler()
{
    MemoryManager_OutOfMemoryUnknownSize("operator new");
}

#ifndef RUNNER_LIBFUZZER
// A std::bad_alloc that no code caught (thrown by a library, or a
// std::bad_array_new_length from an array size that cannot be met) ends as out
// of memory; anything else ends as it would without this handler.
std::terminate_handler g_PreviousTerminate = nullptr;

void OnTerminate()
{
    MemoryManager_ReportUncaughtBadAlloc();
    if (g_PreviousTerminate) g_PreviousTerminate();
    std::abort();
}
#endif

// The line goes out without the C streams' buffers, which may need memory
// that is not there; what was printed before is flushed first.
void WriteLine(const char* text)
{
    std::fflush(stdout);
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

[[noreturn]] void EndOutOfMemory(const char* line)
{
    if (!g_bHeadless) OS_MessageBox("Fatal Memory Error", "Out of Memory!", kMessageBoxError);
    WriteLine(line);
    std::_Exit(-1);
}

// Large blocks grow through the C heap's own realloc, which can extend a block
// where it lies or move its pages without copying or touching them; the data
// pointer may change. Small blocks are copied into a fresh block instead.
constexpr size_t kGrowInPlaceBytes = 64 * 1024;

void* GrowInPlace(void* p, uint32_t old, size_t size, bool clear)
{
    if (size > 0xffffffffu - kMemHeaderSize) MemoryManager_OutOfMemory(size);
    BlockHeader* h = const_cast<BlockHeader*>(HeaderOf(p));
#ifdef RUNNER_CHECKED
    {
        std::lock_guard<std::mutex> lk(LiveLock());
        LiveBlocks().erase(p);
    }
#endif
    // The guards go first, so that the old place is never taken for a block
    // once the heap has moved the data; a failed realloc ends the program.
    h->guard1 = 0;
    h->guard2 = 0;
    const bool fail = g_FailNext.load(std::memory_order_relaxed) && g_FailNext.exchange(false);
    void* raw = fail ? nullptr : std::realloc(h, size + kMemHeaderSize);
    if (!raw) MemoryManager_OutOfMemory(size);
    h = static_cast<BlockHeader*>(raw);
    h->size = uint32_t(size);
    h->guard1 = kMemGuard1;
    h->guard2 = kMemGuard2;
    uint8_t* data = static_cast<uint8_t*>(raw) + kMemHeaderSize;
    if (clear) std::memset(data + old, 0, size - old);
    Count(int64_t(size) - int64_t(old), 0);
#ifdef RUNNER_CHECKED
    std::lock_guard<std::mutex> lk(LiveLock());
    LiveBlocks().insert(data);
#endif
    return data;
}

struct StaticInit {
    StaticInit() { MemoryManager_Init(); }
} g_StaticInit;

} // namespace

void MemoryManager_Init()
{
    std::set_new_handler(NewHandler);
#ifndef RUNNER_LIBFUZZER
    // Under libFuzzer an uncaught exception must abort, so that the fuzzer
    // reports it and keeps the input.
    std::terminate_handler previous = std::set_terminate(OnTerminate);
    if (previous != OnTerminate) g_PreviousTerminate = previous;
#endif
    g_Initialised = true;
}

void* MemoryManager_Alloc(size_t size, const char* /*file*/, int /*line*/, bool clear)
{
    if (size == 0) return nullptr;
    if (size > 0xffffffffu - kMemHeaderSize) MemoryManager_OutOfMemory(size);
    void* raw = RawAlloc(size + kMemHeaderSize);
    if (!raw) MemoryManager_OutOfMemory(size);
    BlockHeader* h = static_cast<BlockHeader*>(raw);
    h->size = uint32_t(size);
    h->guard1 = kMemGuard1;
    h->guard2 = kMemGuard2;
    h->zero = 0;
    void* data = static_cast<uint8_t*>(raw) + kMemHeaderSize;
    if (clear) std::memset(data, 0, size);
    Count(int64_t(size), 1);
#ifdef RUNNER_CHECKED
    std::lock_guard<std::mutex> lk(LiveLock());
    LiveBlocks().insert(data);
#endif
    return data;
}

void MemoryManager_Free(void* p)
{
    if (!p) return;
    if (HasGuards(p)) {
        BlockHeader* h = const_cast<BlockHeader*>(HeaderOf(p));
        Count(-int64_t(h->size), -1);
        // Clear the guards so a stale copy of the pointer is never taken for a block.
        h->guard1 = 0;
        h->guard2 = 0;
#ifdef RUNNER_CHECKED
        {
            std::lock_guard<std::mutex> lk(LiveLock());
            LiveBlocks().erase(p);
        }
#endif
        std::free(h);
        return;
    }
    if (IsInteriorPointer(p)) return;
#ifdef RUNNER_CHECKED
    assert(!"MemoryManager_Free: pointer was not handed out by the memory manager");
    std::abort();
#else
    std::free(p);
#endif
}

bool MemoryManager_IsAllocated(const void* p)
{
    if (!p) return false;
    return HasGuards(p) || IsInteriorPointer(p);
}

void* MemoryManager_ReAlloc(void* p, size_t size, const char* file, int line, bool clear)
{
    if (!p) return size == 0 ? nullptr : MemoryManager_Alloc(size, file, line, clear);
    if (HasGuards(p)) {
        uint32_t old = HeaderOf(p)->size;
        if (old >= size) return p;
        if (size >= kGrowInPlaceBytes) return GrowInPlace(p, old, size, clear);
        void* n = MemoryManager_Alloc(size, file, line, false);
        std::memcpy(n, p, old);
        if (clear) std::memset(static_cast<uint8_t*>(n) + old, 0, size - old);
        MemoryManager_Free(p);
        return n;
    }
    if (IsInteriorPointer(p)) return p;
    // Resizing memory the manager never handed out is a programming error.
    std::abort();
}

void* MemoryManager_SetLength(void** pp, size_t size, const char* file, int line, bool clear)
{
    *pp = MemoryManager_ReAlloc(*pp, size, file, line, clear);
    return *pp;
}

size_t MemoryManager_BlockSize(const void* p)
{
    if (!p || !HasGuards(p)) return 0;
    return HeaderOf(p)->size;
}

void MemoryManager_LogTotal()
{
    int64_t total = MemoryManager_BytesInUse();
    g_DebugConsole->Output("Total memory used = %d(0x%08lx) bytes\n", int(total), (unsigned long)total);
}

void MemoryManager_OnMainLoop() {}
void MemoryManager_OnFrame() {}

void MemoryManager_OutOfMemory(size_t size)
{
    char line[96];
    std::snprintf(line, sizeof line, "Out of Memory allocating %llu bytes\n", (unsigned long long)size);
    EndOutOfMemory(line);
}

void MemoryManager_OutOfMemoryUnknownSize(const char* what)
{
    char line[160];
    std::snprintf(line, sizeof line, "Out of Memory allocating an unknown number of bytes (%s)\n", what);
    EndOutOfMemory(line);
}

void MemoryManager_ReportUncaughtBadAlloc()
{
    std::exception_ptr e = std::current_exception();
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc& failure) {
        MemoryManager_OutOfMemoryUnknownSize(failure.what());
    } catch (...) {
    }
}

int64_t MemoryManager_BytesInUse() { return SumOf(&CounterPair::bytes, g_SharedBytes); }
int64_t MemoryManager_BlocksInUse() { return SumOf(&CounterPair::blocks, g_SharedBlocks); }
void MemoryManager_FailNextAllocation() { g_FailNext = true; }
