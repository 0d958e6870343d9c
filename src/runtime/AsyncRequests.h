// The asynchronous request list. Work that finishes after the builtin call
// that started it (HTTP, dialogs, buffer saves and loads, audio groups, Steam,
// game pads) is one HTTP_REQ_CONTEXT in g_AsyncRequests. Once a step
// HandleAsyncEvents polls the active requests, reports HTTP progress, and
// completes the requests that had finished when the phase began: a request's
// completion callback fills the ds_map that scripts read as async_load and
// names the asynchronous event to raise; the phase raises it, then destroys
// that map and the request.
//
// Worker threads write only their own record; status, size downloaded and
// content length are atomics, so the main thread reads them without a lock.
// The list itself is touched only on the main thread.
//
// The ds_map store and the platform and HTTP ticks belong to other modules and
// are reached through g_AsyncHooks, whose entries start at the named defaults
// below (no tick, no map store: no map is made and no progress is reported).
#pragma once
#include <atomic>
#include <cstdint>

// Request states the phase acts on; other values belong to subclasses.
constexpr int32_t kRequestNew = 1;
constexpr int32_t kRequestInProgress = 3;
constexpr int32_t kRequestFinished = 7;

// Asynchronous other-event numbers.
constexpr int kAsyncEventFirst = 60;
constexpr int kAsyncEventHttp = 62;

struct HTTP_REQ_CONTEXT;
using AsyncCompletionFn = int32_t (*)(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad);
using AsyncCleanupFn = void (*)(HTTP_REQ_CONTEXT* request);
using AsyncPollFn = void (*)(HTTP_REQ_CONTEXT* request);

struct HTTP_REQ_CONTEXT {
    // Fills the defaults, allocates a data buffer of dataLength bytes filled
    // with 0xFF when the length is above 0, takes the next id, copies the url,
    // and links the request: at the tail when append is set, else at the head.
    HTTP_REQ_CONTEXT(const char* url, int32_t dataLength, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
                     void* userData, bool append);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    bool active = true;
    std::atomic<int32_t> status{kRequestNew};
    AsyncCompletionFn completion = nullptr;
    AsyncCleanupFn cleanup = nullptr;
    AsyncPollFn poll = nullptr;
    void* userData = nullptr;
    char* url = nullptr;                 // memory-manager copy, or null
    int32_t id = 0;
    int32_t httpStatus = 200;
    int32_t responseHeaderMap = -1;      // ds_map id, deleted with the request
    int32_t word = 0;                    // for subclasses
    uint8_t* data = nullptr;
    int32_t dataLength = 0;
    std::atomic<int32_t> sizeDownloaded{0};
    std::atomic<int32_t> contentLength{-1};
    bool due = false;                    // finished when the running phase began
};

extern HTTP_REQ_CONTEXT* g_AsyncRequests;   // head of the list
extern int g_AsyncLoad;                     // async_load: the map being delivered, -1 when none

// One key and value of a map built for a script.
struct AsyncPair {
    const char* key;
    bool isString;
    double real;
    const char* text;
};

// Runs other event n for every instance of the objects of the per-event list
// (7, n), in object order, skipping instances destroyed, deactivated or made
// during this pass. The room-change rule of the other dispatchers does not
// apply here.
void Async_PerformEvent(int n);
// The id the next request will receive (none is taken).
int32_t Async_PeekNextId();
// Takes the next id without making a request (services whose replies carry
// the id in a map of their own).
int32_t Async_TakeNextId();

inline void Async_NoTick() {}
inline int Async_NoMapStore(const AsyncPair*, int) { return -1; }
// Without serials every id in use is taken for the map that was made there.
inline uint64_t Async_TrustMapIds(int) { return 1; }
inline void Async_NoMapToDestroy(int) {}
inline void Async_NoBufferToDelete(int) {}

struct AsyncHooks {
    // Runs the platform services' queued callbacks and the HTTP tick.
    void (*tick)() = Async_NoTick;
    // Makes a ds_map holding the pairs; its id, or -1.
    int (*createMap)(const AsyncPair* pairs, int count) = Async_NoMapStore;
    // A number that names the map now at id, different for every map ever
    // made; 0 when the slot is empty. Lets the phase destroy only the very map
    // a completion made, even when a handler destroyed it and a new map took
    // its slot.
    uint64_t (*mapSerial)(int id) = Async_TrustMapIds;
    void (*destroyMap)(int id) = Async_NoMapToDestroy;
    void (*deleteBuffer)(int id) = Async_NoBufferToDelete;
    // Raises an asynchronous event; tests replace it.
    void (*performAsyncEvent)(int n) = Async_PerformEvent;
};
extern AsyncHooks g_AsyncHooks;

// Appends a finished request carrying a ready map (and a buffer, -1: none):
// its completion sets async_load and returns the event number; its cleanup
// destroys the map (when it is still the same map) and the buffer.
void Async_PostMapEvent(int map, int eventNumber);
void Async_PostMapBufferEvent(int map, int eventNumber, int buffer);

// The asynchronous-event phase of a step.
void HandleAsyncEvents();
// Raises asynchronous event n (only 60..64, 67 and 69..75; others do nothing).
void Async_RaiseEvent(int n);

// Destroys every request, running its cleanup (shut-down, tests), and resets
// the id counter. Workers must have stopped writing their records first.
void Async_FreeAll();
