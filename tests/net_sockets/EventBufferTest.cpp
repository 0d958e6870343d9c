// The data event's buffer and map as a script sees them, however the event
// before treated them: the buffer is new to the script every time (its bytes,
// size and position; the lowest free id) and gone after the event, unless the
// script deleted it and made a buffer of its own, or still uses it; the map
// comes whole even when clearing it destroyed it.
#include "NetFixture.h"

#include <string>

namespace {

class EventBuffers;
EventBuffers* g_test = nullptr;

class EventBuffers : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        g_test = this;
        std::memcpy(from.addressText, "127.0.0.1", 10);
        from.port = 6510;
        from.id = 3;
    }
    void Deliver(const std::string& payload)
    {
        Network_DeliverPayload(from, reinterpret_cast<const uint8_t*>(payload.data()), int(payload.size()));
    }
    static int LowestFreeBuffer()
    {
        for (int i = 0; i < g_Buffers.count; ++i)
            if (!g_Buffers.slots[i]) return i;
        return g_Buffers.count;
    }
    void TearDown() override
    {
        g_test = nullptr;
        NetTest::TearDown();
    }
    nxSocket from{kNetTcp};
};

TEST_F(EventBuffers, EachEventsBufferIsNewWhateverTheEventBeforeDid)
{
    struct Case {
        const char* name;
        std::string payload;
        bool keepOne;   // the event makes a buffer of the script's own, which stays
    };
    const Case cases[] = {
        {"large", std::string(300, 'L'), false},
        {"smaller, after the script wrote past it", "abc", true},
        {"empty", "", false},
        {"larger again", std::string(70, 'x') + "end", true},
        {"one byte", "z", false},
    };
    std::vector<int> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int expectedId = LowestFreeBuffer();
        bool checked = false;
        onEvent = [&](const NetEvent& e) {
            const int id = e.Int("buffer");
            EXPECT_EQ(id, expectedId);
            IBuffer* b = Buffer_Lookup(id);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->Size(), c.payload.empty() ? 1 : int(c.payload.size()));
            EXPECT_EQ(b->Position(), 0);
            EXPECT_EQ(b->GetUsedSize(), b->Size());
            EXPECT_EQ(b->Kind(), buffer_fixed);
            EXPECT_EQ(b->Alignment(), 1);
            EXPECT_EQ(e.payload, c.payload);
            if (c.payload.empty()) {
                EXPECT_EQ(b->GetData()[0], 0);
            }
            // What a script may do to it, for the next event to not see.
            b->Seek(0, b->Size());
            std::memset(b->GetData(), 0xEE, size_t(b->Size()));
            b->WriteString("left behind");
            if (c.keepOne) kept.push_back(Buffer_Create(8, buffer_grow, 1));
            checked = true;
        };
        Deliver(c.payload);
        EXPECT_TRUE(checked);
        EXPECT_EQ(Buffer_Lookup(expectedId), nullptr);
    }
    for (int id : kept) {
        EXPECT_NE(Buffer_Lookup(id), nullptr);
        Buffer_Delete(id);
    }
}

TEST_F(EventBuffers, ABufferTheScriptMadeInTheEventBuffersPlaceStays)
{
    // buffer_delete of the event's buffer, then buffer_create: the new buffer
    // takes the same id, and perhaps the same memory; it is the script's.
    int mine = -1;
    onEvent = [&](const NetEvent& e) {
        const int id = e.Int("buffer");
        Buffer_Delete(id);
        mine = Buffer_Create(int(e.payload.size()), buffer_fixed, 1);
        EXPECT_EQ(mine, id);
        std::memcpy(Buffer_Lookup(mine)->GetData(), e.payload.data(), e.payload.size());
    };
    Deliver("kept by the script");
    IBuffer* b = Buffer_Lookup(mine);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetData()), size_t(b->Size())), "kept by the script");
    // The next event has a buffer of its own, in the next free slot.
    onEvent = [&](const NetEvent& e) { EXPECT_NE(e.Int("buffer"), mine); };
    Deliver("next");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].payload, "next");
    EXPECT_EQ(Buffer_Lookup(mine), b);
    Buffer_Delete(mine);
}

TEST_F(EventBuffers, ABufferInUseAfterTheEventStaysWithItsUser)
{
    // As buffer_delete refuses a buffer that a sound or a load still uses.
    IBuffer* used = nullptr;
    int usedId = -1;
    onEvent = [&](const NetEvent& e) {
        usedId = e.Int("buffer");
        used = Buffer_Lookup(usedId);
        used->AddUse();
    };
    Deliver("in use");
    ASSERT_EQ(Buffer_Lookup(usedId), used);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(used->GetData()), size_t(used->Size())), "in use");
    onEvent = nullptr;
    Deliver("after");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[1].Int("buffer"), usedId);
    EXPECT_EQ(events[1].payload, "after");
    EXPECT_EQ(Buffer_Lookup(usedId), used);
    used->ReleaseUse();
    Buffer_Delete(usedId);
}

TEST_F(EventBuffers, AMapThatItsClearDestroysIsReplacedWhole)
{
    // A map nested in itself goes with its own clear.
    Deliver("a");
    ASSERT_EQ(events.size(), 1u);
    g_NetworkHost.clearMap = [](int map) { g_test->DestroyMap(map); };
    Deliver("b");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[1].map, events[0].map);
    EXPECT_EQ(events[1].Keys(), "type,id,buffer,size,ip,port");
    EXPECT_EQ(events[1].Get("ip"), "127.0.0.1");
    EXPECT_EQ(events[1].payload, "b");
}

}  // namespace
