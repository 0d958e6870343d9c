/*
 * Exercises the queue of asynchronous requests with an in-memory map store and an event recorder
 * plugged into g_AsyncHooks. Tests queue requests by constructing them or through the Async_Post
 * functions, then call HandleAsyncEvents, and Perform turns a delivery into a line of g_Events to
 * compare. The tests do not delete a request themselves: its constructor links it into
 * g_AsyncRequests, and it leaves that list once its completion has been handled. Queue, hooks and
 * fake store are globals, so the fixture clears them around a test.
 */
#include "runtime/AsyncRequests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A small map store standing in for ds_map: ids are slots that are reused,
// serials are never reused.
struct FakeMap {
    // Tells apart two maps that held the same id one after the other.
    uint64_t serial;
    std::map<std::string, std::string> pairs;
};
std::map<int, FakeMap> g_Maps;
// Starts at 1 because MapSerial answers 0 for an id that has no map.
uint64_t g_NextSerial = 1;
std::vector<std::string> g_Events;   // "n:map" per raised event, map pairs flattened
std::vector<int> g_Destroyed;
void (*g_OnEvent)(int n) = nullptr;

// Takes the lowest free id, so a destroyed id is handed out again at once: with 0 and 1 in use and
// 0 destroyed, the next map is 0 again, under a new serial.
int NewMap()
{
    int id = 0;
    while (g_Maps.count(id)) ++id;
    g_Maps[id] = FakeMap{g_NextSerial++, {}};
    return id;
}

// Numbers are cut to int and kept as text, so 250.0 is stored as "250". With a count of 0 the
// pairs are not read, so a null pointer is fine.
int CreateMap(const AsyncPair* pairs, int count)
{
    int id = NewMap();
    for (int i = 0; i < count; ++i)
        g_Maps[id].pairs[pairs[i].key] = pairs[i].isString ? pairs[i].text : std::to_string(int(pairs[i].real));
    return id;
}

uint64_t MapSerial(int id)
{
    auto it = g_Maps.find(id);
    return it == g_Maps.end() ? 0 : it->second.serial;
}

void DestroyMap(int id)
{
    g_Destroyed.push_back(id);
    g_Maps.erase(id);
}

// Records the event before g_OnEvent runs, so a handler that destroys the delivered map cannot
// change the recorded text. The pairs come out in key order because the store is a std::map,
// whatever order they were added in.
void Perform(int n)
{
    std::string e = std::to_string(n) + ":" + std::to_string(g_AsyncLoad);
    auto it = g_Maps.find(g_AsyncLoad);
    if (it != g_Maps.end())
        for (auto& [k, v] : it->second.pairs) e += " " + k + "=" + v;
    g_Events.push_back(e);
    if (g_OnEvent) g_OnEvent(n);
}

class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Async_FreeAll();
        g_Maps.clear();
        g_Events.clear();
        g_Destroyed.clear();
        g_OnEvent = nullptr;
        g_AsyncHooks = {};
        g_AsyncHooks.createMap = CreateMap;
        g_AsyncHooks.mapSerial = MapSerial;
        g_AsyncHooks.destroyMap = DestroyMap;
        g_AsyncHooks.performAsyncEvent = Perform;
    }
    void TearDown() override
    {
        // Runs while the fake hooks are still installed, so anything it releases through them
        // reaches the fake store.
        Async_FreeAll();
        g_AsyncHooks = {};
        g_OnEvent = nullptr;
    }
    static int Count()
    {
        int n = 0;
        for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r; r = r->next) ++n;
        return n;
    }
};

TEST_F(AsyncTest, RequestDefaultsAndLinking)
{
    // The last argument picks the end of the list: false links at the head, true at the tail.
    // Making a, b, c this way gives the order b, a, c, while the ids follow creation: 0, 1, 2.
    auto* a = new HTTP_REQ_CONTEXT("http://a", 4, nullptr, nullptr, nullptr, false);
    auto* b = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);   // head
    auto* c = new HTTP_REQ_CONTEXT(nullptr, -3, nullptr, nullptr, nullptr, true);   // tail
    EXPECT_EQ(g_AsyncRequests, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(c->id, 2);
    EXPECT_STREQ(a->url, "http://a");
    EXPECT_EQ(b->url, nullptr);
    ASSERT_NE(a->data, nullptr);
    // A new buffer is filled with 0xFF, not zero. A length of 0 or below gives no buffer, and -3
    // is stored as length 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a->data[i], 0xFF);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(c->dataLength, 0);
    EXPECT_TRUE(a->active);
    EXPECT_EQ(a->status.load(), kRequestNew);
    EXPECT_EQ(a->httpStatus, 200);
    EXPECT_EQ(a->responseHeaderMap, -1);
    EXPECT_EQ(a->contentLength.load(), -1);
    EXPECT_EQ(a->sizeDownloaded.load(), 0);
}

TEST_F(AsyncTest, PostedEventsInOrderEachWithItsMap)
{
    // The store is empty here, so the two maps get ids 0 and 1, which is where "70:0" and "72:1"
    // below come from.
    int m1 = NewMap();
    g_Maps[m1].pairs["which"] = "first";
    int m2 = NewMap();
    g_Maps[m2].pairs["which"] = "second";
    Async_PostMapEvent(m1, 70);
    Async_PostMapEvent(m2, 72);
    // Posting just queues: the load id stays -1 until the delivery, and goes back to -1 after it.
    EXPECT_EQ(g_AsyncLoad, -1);
    HandleAsyncEvents();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"70:0 which=first", "72:1 which=second"}));
    EXPECT_EQ(g_AsyncLoad, -1);
    EXPECT_TRUE(g_Maps.empty());
    EXPECT_EQ(Count(), 0);
}

TEST_F(AsyncTest, EventNumbersThatAreNotRaised)
{
    // A number outside the raised set still uses up its request, and the map is destroyed without
    // a handler having seen it; otherwise such posts would leak maps.
    for (int n : {59, 65, 66, 68, 76, 1000}) {
        g_Events.clear();
        int m = NewMap();
        Async_PostMapEvent(m, n);
        HandleAsyncEvents();
        EXPECT_TRUE(g_Events.empty()) << n;
        EXPECT_EQ(g_Maps.count(m), 0u) << n;   // the map is still destroyed
    }
    for (int n : {60, 61, 62, 63, 64, 67, 69, 75}) {
        g_Events.clear();
        Async_PostMapEvent(NewMap(), n);
        HandleAsyncEvents();
        EXPECT_EQ(g_Events.size(), 1u) << n;
    }
}

TEST_F(AsyncTest, EventPostedDuringDeliveryWaitsForNextStep)
{
    // Posts for 70 alone, so the delivery of 71 queues nothing further.
    g_OnEvent = [](int n) {
        if (n == 70) Async_PostMapEvent(NewMap(), 71);
    };
    Async_PostMapEvent(NewMap(), 70);
    HandleAsyncEvents();
    EXPECT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(Count(), 1);
    HandleAsyncEvents();
    ASSERT_EQ(g_Events.size(), 2u);
    EXPECT_EQ(g_Events[1].substr(0, 3), "71:");
}

TEST_F(AsyncTest, HandlerThatAlwaysPostsCannotHangThePhase)
{
    // Each delivery queues another request, so a phase that ran until the list was empty would not
    // return. One event per call shows that new requests wait.
    g_OnEvent = [](int) { Async_PostMapEvent(NewMap(), 70); };
    Async_PostMapEvent(NewMap(), 70);
    for (int step = 1; step <= 5; ++step) {
        HandleAsyncEvents();
        EXPECT_EQ(int(g_Events.size()), step);
    }
}

TEST_F(AsyncTest, DestroysOnlyTheMapTheCompletionMade)
{
    // The handler destroys the delivered map and makes a new one, which takes
    // the same slot; the phase must leave the new map alone.
    static int s_newMap;
    // Static because the handler is a plain function pointer: its lambda cannot capture, but it
    // can use a static local.
    s_newMap = -1;
    g_OnEvent = [](int) {
        DestroyMap(g_AsyncLoad);
        s_newMap = NewMap();
    };
    int m = NewMap();
    Async_PostMapEvent(m, 70);
    HandleAsyncEvents();
    EXPECT_EQ(s_newMap, m);
    EXPECT_EQ(g_Maps.count(s_newMap), 1u);
    // Old and new map share the id m and differ just in serial. A phase that destroyed by id alone
    // would add a second m here and lose the new map.
    EXPECT_EQ(g_Destroyed, (std::vector<int>{m}));   // only the handler's destroy
}

TEST_F(AsyncTest, ProgressEventsWhileInProgress)
{
    // The completion callback returns the number of the event to raise. For progress the map comes
    // from the createMap hook, so the callback leaves its load pointer alone.
    auto* r = new HTTP_REQ_CONTEXT("http://x/file", 0, [](HTTP_REQ_CONTEXT*, void*, int*) { return 62; }, nullptr,
                                   nullptr, true);
    r->status.store(kRequestInProgress);
    r->contentLength.store(1000);
    r->sizeDownloaded.store(250);
    HandleAsyncEvents();
    r->sizeDownloaded.store(500);
    HandleAsyncEvents();
    ASSERT_EQ(g_Events.size(), 2u);
    EXPECT_EQ(g_Events[0], "62:0 contentLength=1000 id=0 sizeDownloaded=250 status=1 url=http://x/file");
    EXPECT_NE(g_Events[1].find("sizeDownloaded=500"), std::string::npos);
    EXPECT_TRUE(g_Maps.empty());
    // A request in progress raises one event per call with a fresh map, destroyed afterwards, and
    // stays queued until its status changes.
    EXPECT_EQ(Count(), 1);   // the request stays
    EXPECT_EQ(g_AsyncLoad, -1);
}

TEST_F(AsyncTest, InactiveAndOtherStatesAreLeftAlone)
{
    static int polls;
    polls = 0;
    auto* inactive = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
    inactive->active = false;
    inactive->status.store(kRequestFinished);
    inactive->poll = [](HTTP_REQ_CONTEXT*) { ++polls; };
    auto* other = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
    other->status.store(5);
    other->poll = [](HTTP_REQ_CONTEXT*) { ++polls; };
    HandleAsyncEvents();
    EXPECT_EQ(Count(), 2);
    // Both polls add to the same counter, so 1 means that one of the two requests was polled,
    // though both remain in the list.
    EXPECT_EQ(polls, 1);
}

TEST_F(AsyncTest, PollThatFinishesIsDeliveredSameStep)
{
    static int cleanups;
    cleanups = 0;
    auto* r = new HTTP_REQ_CONTEXT(
        nullptr, 0,
        [](HTTP_REQ_CONTEXT*, void*, int* load) {
            *load = CreateMap(nullptr, 0);
            return 63;
        },
        [](HTTP_REQ_CONTEXT*) { ++cleanups; }, nullptr, true);
    // The poll runs before the status is acted on, so a request that finishes inside it is
    // delivered by the same call. The callback's *load becomes the load id and its result the
    // event number, giving "63:0"; then the cleanup runs once.
    r->poll = [](HTTP_REQ_CONTEXT* q) { q->status.store(kRequestFinished); };
    HandleAsyncEvents();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"63:0"}));
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(g_Maps.empty());
    EXPECT_EQ(Count(), 0);
}

TEST_F(AsyncTest, WorkerThreadFinishesRequest)
{
    auto* r = new HTTP_REQ_CONTEXT("http://w", 16, [](HTTP_REQ_CONTEXT* q, void*, int* load) {
        *load = CreateMap(nullptr, 0);
        g_Maps[*load].pairs["first"] = std::to_string(q->data[0]);
        return 62;
    }, nullptr, nullptr, true);
    r->status.store(kRequestInProgress);
    std::thread worker([r] {
        r->data[0] = 42;
        r->sizeDownloaded.store(16, std::memory_order_relaxed);
        // The release store comes last, so a thread that reads this status with acquire order also
        // sees the buffer and size written before it. Here the join gives that order as well.
        r->status.store(kRequestFinished, std::memory_order_release);
    });
    worker.join();
    HandleAsyncEvents();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"62:0 first=42"}));
}

TEST_F(AsyncTest, BufferEventDeletesItsBuffer)
{
    static std::vector<int> buffers;
    buffers.clear();
    g_AsyncHooks.deleteBuffer = [](int id) { buffers.push_back(id); };
    Async_PostMapBufferEvent(NewMap(), 72, 9);
    // A buffer id of -1 means there is none, so the hook is called for 9 alone.
    Async_PostMapBufferEvent(NewMap(), 72, -1);
    HandleAsyncEvents();
    EXPECT_EQ(buffers, (std::vector<int>{9}));
}

TEST_F(AsyncTest, ResponseHeaderMapGoesWithTheRequest)
{
    auto* r = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
    // This map belongs to the request and is destroyed with it, even though there is no callback
    // and no event.
    r->responseHeaderMap = NewMap();
    r->status.store(kRequestFinished);
    HandleAsyncEvents();
    EXPECT_TRUE(g_Maps.empty());
    EXPECT_TRUE(g_Events.empty());
}

// Progress is reported in a map: without a map store no progress event is
// raised; a store that fails to make the map still raises it, with -1.
TEST_F(AsyncTest, ProgressNeedsAMapStore)
{
    auto* r = new HTTP_REQ_CONTEXT("u", 0, [](HTTP_REQ_CONTEXT*, void*, int*) { return 62; }, nullptr, nullptr, true);
    r->status.store(kRequestInProgress);
    g_AsyncHooks.createMap = Async_NoMapStore;
    HandleAsyncEvents();
    EXPECT_TRUE(g_Events.empty());
    g_AsyncHooks.createMap = [](const AsyncPair*, int) { return -1; };
    HandleAsyncEvents();
    // With id -1 Perform finds no map, so the line has no pairs.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"62:-1"}));
    EXPECT_EQ(Count(), 1);
}

TEST_F(AsyncTest, WithoutHooksNothingBreaks)
{
    g_AsyncHooks = {};
    Async_PostMapEvent(3, 70);
    auto* r = new HTTP_REQ_CONTEXT("u", 0, [](HTTP_REQ_CONTEXT*, void*, int*) { return 62; }, nullptr, nullptr, true);
    r->status.store(kRequestInProgress);
    HandleAsyncEvents();
    // The posted event is used up even with default hooks; the one left is the request in
    // progress.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(g_AsyncLoad, -1);
}

} // namespace
