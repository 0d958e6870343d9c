#include "runtime/AsyncRequests.h"

#include "core/MemoryManager.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"

#include <cstring>
#include <vector>

HTTP_REQ_CONTEXT* g_AsyncRequests = nullptr;
int g_AsyncLoad = -1;
AsyncHooks g_AsyncHooks;

namespace {

int32_t g_NextRequestId = 0;

uint64_t MapSerial(int id)
{
    if (id < 0) return 0;
    return g_AsyncHooks.mapSerial(id);
}

// Destroys the map at id only when it is still the map that had serial.
void DestroyMapIfSame(int id, uint64_t serial)
{
    if (id < 0 || serial == 0) return;
    if (MapSerial(id) != serial) return;
    g_AsyncHooks.destroyMap(id);
}

void Unlink(HTTP_REQ_CONTEXT* request)
{
    for (HTTP_REQ_CONTEXT** link = &g_AsyncRequests; *link; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            request->next = nullptr;
            return;
        }
    }
}

struct PostedEvent {
    int map;
    uint64_t mapSerial;
    int eventNumber;
    int buffer;
};

int32_t PostedComplete(HTTP_REQ_CONTEXT*, void* userData, int* asyncLoad)
{
    auto* posted = static_cast<PostedEvent*>(userData);
    *asyncLoad = posted->map;
    return posted->eventNumber;
}

void PostedCleanup(HTTP_REQ_CONTEXT* request)
{
    auto* posted = static_cast<PostedEvent*>(request->userData);
    if (!posted) return;
    DestroyMapIfSame(posted->map, posted->mapSerial);
    if (posted->buffer >= 0) g_AsyncHooks.deleteBuffer(posted->buffer);
    delete posted;
    request->userData = nullptr;
}

void Post(int map, int eventNumber, int buffer)
{
    auto* posted = new PostedEvent{map, MapSerial(map), eventNumber, buffer};
    auto* request = new HTTP_REQ_CONTEXT(nullptr, 0, PostedComplete, PostedCleanup, posted, true);
    request->status.store(kRequestFinished, std::memory_order_release);
}

void RaiseProgress(HTTP_REQ_CONTEXT* request)
{
    g_AsyncLoad = -1;
    // Progress is reported in a map; without a map store there is nothing to
    // report it in, so no event is raised (a store that fails to make one
    // still raises it, with async_load -1).
    if (!request->completion || g_AsyncHooks.createMap == Async_NoMapStore) return;
    AsyncPair pairs[5] = {
        {"id", false, double(request->id), nullptr},
        {"status", false, 1.0, nullptr},
        {"url", true, 0.0, request->url ? request->url : ""},
        {"contentLength", false, double(request->contentLength.load(std::memory_order_acquire)), nullptr},
        {"sizeDownloaded", false, double(request->sizeDownloaded.load(std::memory_order_acquire)), nullptr},
    };
    int map = g_AsyncHooks.createMap(pairs, 5);
    uint64_t serial = MapSerial(map);
    g_AsyncLoad = map;
    Async_RaiseEvent(kAsyncEventHttp);
    DestroyMapIfSame(map, serial);
    g_AsyncLoad = -1;
}

void Complete(HTTP_REQ_CONTEXT* request)
{
    Unlink(request);
    request->due = false;
    g_AsyncLoad = -1;
    if (request->completion) {
        int made = -1;
        int32_t n = request->completion(request, request->userData, &made);
        uint64_t serial = MapSerial(made);
        g_AsyncLoad = made;
        if (n >= kAsyncEventFirst) Async_RaiseEvent(n);
        DestroyMapIfSame(made, serial);
    }
    g_AsyncLoad = -1;
    if (request->cleanup) request->cleanup(request);
    delete request;
}

} // namespace

int32_t Async_PeekNextId()
{
    return g_NextRequestId;
}

int32_t Async_TakeNextId()
{
    return g_NextRequestId++;
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url_, int32_t dataLength_, AsyncCompletionFn completion_,
                                   AsyncCleanupFn cleanup_, void* userData_, bool append)
    : completion(completion_), cleanup(cleanup_), userData(userData_), dataLength(dataLength_)
{
    if (dataLength_ > 0) {
        data = static_cast<uint8_t*>(MEM_ALLOC(size_t(dataLength_)));
        std::memset(data, 0xFF, size_t(dataLength_));
    } else {
        dataLength = 0;
    }
    id = g_NextRequestId++;
    if (url_) {
        size_t n = std::strlen(url_);
        url = static_cast<char*>(MEM_ALLOC(n + 1));
        std::memcpy(url, url_, n + 1);
    }
    if (append && g_AsyncRequests) {
        HTTP_REQ_CONTEXT* tail = g_AsyncRequests;
        while (tail->next) tail = tail->next;
        tail->next = this;
    } else {
        next = g_AsyncRequests;
        g_AsyncRequests = this;
    }
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    if (data) MEM_FREE(data);
    if (url) MEM_FREE(url);
    if (responseHeaderMap != -1) g_AsyncHooks.destroyMap(responseHeaderMap);
}

void Async_PostMapEvent(int map, int eventNumber)
{
    Post(map, eventNumber, -1);
}

void Async_PostMapBufferEvent(int map, int eventNumber, int buffer)
{
    Post(map, eventNumber, buffer);
}

void Async_PerformEvent(int n)
{
    const ObjectIndexList* objects = ObjectLists_Get(kEventOther, n);
    if (!objects) return;
    const int64_t pass = g_PassCounter++;
    for (int i = 0; i < objects->count; ++i) {
        CObject* object = Object_GetByIndex(objects->items[i]);
        if (!object) continue;
        // Handlers may add, remove or change instances: the list is held.
        object->instances.ForEach([&](CInstance* inst) {
            if (!inst->destroyed && !inst->deactivated && inst->passStamp <= pass)
                PerformEvent(inst, inst, inst->object_index, kEventOther, n);
        });
    }
}

void Async_RaiseEvent(int n)
{
    bool raised = (n >= 60 && n <= 64) || n == 67 || (n >= 69 && n <= 75);
    if (!raised) return;
    g_AsyncHooks.performAsyncEvent(n);
}

void HandleAsyncEvents()
{
    g_AsyncHooks.tick();
    // Mark what has finished now; a request finished later (by a worker, or
    // posted by a handler during delivery) waits for the next step, so the
    // phase always ends. Requests are deleted only by this phase, so the
    // pointers gathered here stay valid while handlers run.
    std::vector<HTTP_REQ_CONTEXT*> inProgress;
    for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r; r = r->next) {
        r->due = false;
        if (!r->active) continue;
        if (r->poll) r->poll(r);
        int32_t status = r->status.load(std::memory_order_acquire);
        r->due = status == kRequestFinished;
        if (status == kRequestInProgress) inProgress.push_back(r);
    }
    for (HTTP_REQ_CONTEXT* r : inProgress) RaiseProgress(r);
    // Deliver the marked requests in list order; the walk starts again from
    // the head after each, since handlers may have changed the list.
    for (;;) {
        HTTP_REQ_CONTEXT* r = g_AsyncRequests;
        while (r && !(r->due && r->active)) r = r->next;
        if (!r) break;
        Complete(r);
    }
    g_AsyncLoad = -1;
}

void Async_FreeAll()
{
    while (g_AsyncRequests) {
        HTTP_REQ_CONTEXT* r = g_AsyncRequests;
        g_AsyncRequests = r->next;
        r->next = nullptr;
        if (r->cleanup) r->cleanup(r);
        delete r;
    }
    g_AsyncLoad = -1;
    g_NextRequestId = 0;
}
