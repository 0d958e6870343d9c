// The runtime's guarded block allocator. Every block carries a 16-byte header
// (size, guards 0xDEADC0DE and 0xBAADB00B, 0) in front of the data the caller
// sees; blocks never shrink, growth may move them, and growth zero-fills unless
// the caller writes it before use (clear false). Two process-wide counters
// track the bytes and blocks in use.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kMemGuard1 = 0xDEADC0DEu;
constexpr uint32_t kMemGuard2 = 0xBAADB00Bu;
constexpr size_t kMemHeaderSize = 16;

void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void MemoryManager_Free(void* p);
bool MemoryManager_IsAllocated(const void* p);
void* MemoryManager_ReAlloc(void* p, size_t size, const char* file, int line, bool clear = true);
void* MemoryManager_SetLength(void** pp, size_t size, const char* file, int line, bool clear = true);
// The size a block was last given (blocks never shrink); 0 for null or for
// memory the manager did not hand out.
size_t MemoryManager_BlockSize(const void* p);
void MemoryManager_LogTotal();
void MemoryManager_Init();
void MemoryManager_OnMainLoop();
void MemoryManager_OnFrame();
// Ends the process with exit code -1 after "Out of Memory allocating N bytes"
// on standard output (and a message box unless headless).
[[noreturn]] void MemoryManager_OutOfMemory(size_t size);
// The same end when the size is not known (operator new's handler, an
// uncaught std::bad_alloc): the line names what failed instead.
[[noreturn]] void MemoryManager_OutOfMemoryUnknownSize(const char* what);
// Called from a terminate handler: when the exception being handled is a
// std::bad_alloc, ends the process as out of memory; otherwise returns. The
// manager installs a terminate handler that does this at start-up; another
// terminate handler that replaces it calls this first.
void MemoryManager_ReportUncaughtBadAlloc();

// Counters: bytes in use (sum of recorded sizes) and live blocks.
int64_t MemoryManager_BytesInUse();
int64_t MemoryManager_BlocksInUse();

// Test hook: makes the next non-zero allocation behave as if the heap were exhausted.
void MemoryManager_FailNextAllocation();

// Typed convenience for tables resized in place.
template <typename T>
inline T* MemoryManager_SetLengthT(T*& p, size_t count, const char* file, int line)
{
    void* raw = p;
    MemoryManager_SetLength(&raw, count * sizeof(T), file, line);
    p = static_cast<T*>(raw);
    return p;
}

#define MEM_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(p, size) MemoryManager_ReAlloc((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager_Free(p)
