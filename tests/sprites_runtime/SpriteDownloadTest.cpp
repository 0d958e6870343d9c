// Sprites from http(s) URLs: the slot answered at once and empty, the
// completion that fills it and makes the async_load map, the answers for
// failed, undecodable and orphaned downloads, and the request that fails at
// once while no HTTP layer is connected. The test plays the HTTP layer: it
// fills the request's data and status and marks it finished.
#include "FakeHttp.h"
#include "RuntimeFixture.h"

using namespace rtsprite;

namespace {

using fake_http::Finish;
using fake_http::g_Started;
using fake_http::MapRecord;
using fake_http::StartRequest;

// Maps in the order RecordMap was called, emptied by SetUp and again inside the table test
// wherever a count has to start from nothing.
std::vector<MapRecord> g_Maps;
std::vector<std::pair<int, int>> g_Events;   // event number, async_load

// Stands in for the game's map creation. The handle is 100 plus the record's position: the first
// map after a clear gives 100 + 1 - 1 = 100, the next 101, so a handle seen in an event tells
// which map it belongs to.
int RecordMap(const AsyncPair* pairs, int count)
{
    g_Maps.push_back(MapRecord::From(pairs, count));
    return 100 + int(g_Maps.size()) - 1;
}

// Event 60 only: a request in progress also reports its progress (event 62).
void RecordEvent(int n)
{
    // g_AsyncLoad is read here, while the event is being performed, so the stored pair holds what
    // a game's handler would see at that moment.
    if (n == kAsyncEventFirst) g_Events.emplace_back(n, g_AsyncLoad);
}

// Connects the three outside ends of a download to recorders: StartRequest takes the place of the
// HTTP layer, RecordMap of the map maker and RecordEvent of the event call. A test adds a sprite,
// calls Finish on the started request, and then runs HandleAsyncEvents, which delivers the result.
class Downloads : public RuntimeSprites {
protected:
    void SetUp() override
    {
        RuntimeSprites::SetUp();
        g_Maps.clear();
        g_Events.clear();
        g_Started.clear();
        g_AsyncHooks.createMap = RecordMap;
        g_AsyncHooks.performAsyncEvent = RecordEvent;
        g_SpriteRuntime.httpGet = StartRequest;
    }
    void TearDown() override
    {
        g_Started.clear();
        RuntimeSprites::TearDown();
    }
};

} // namespace

TEST_F(Downloads, CompletionsFillTheSlotAndTellTheGameWhatHappened)
{
    // With no files on offer, a sprite's pixels can only have come from the request's body.
    Files().clear();
    const pkgw::Bytes png = Fixture("strip.png");
    struct Case {
        const char* url;
        int httpStatus;
        pkgw::Bytes body;
        int frames;          // of the sprite afterwards
        double status;       // the map's "status"
        bool decodeLogged;   // "Failed to decode data in Sprite_Add <url>"
    };
    // The 404 carries a good PNG, so its empty sprite shows that the HTTP status decides before
    // the body is looked at. The first 60 bytes of the PNG keep its signature but not the whole
    // image, so decoding starts and fails. An empty body also fails, but without the decode
    // message.
    const Case cases[] = {
        {"http://example.test/strip.png", 200, png, 3, 0, false},
        {"https://example.test/a.gif", 200, Fixture("index0.gif"), 3, 0, false},
        {"http://example.test/grey.jpg", 200, Fixture("grey128.jpg"), 3, 0, false},
        {"http://example.test/missing.png", 404, png, 0, -1, false},
        {"http://example.test/page.bmp", 200, {'B', 'M', 1, 2, 3}, 0, -1, true},
        {"http://example.test/broken.png", 200, pkgw::Bytes(png.begin(), png.begin() + 60), 0, -1, true},
        {"http://example.test/nothing.png", 200, {}, 0, -1, false},
    };
    for (const Case& c : cases) {
        // A console for each case, so a message from an earlier URL cannot satisfy a later check.
        // It lives only for this pass of the loop, which is why g_DebugConsole goes back to m_log
        // at the end.
        TErrStreamConsole log;
        g_DebugConsole = &log;
        g_Maps.clear();
        g_Events.clear();
        g_Started.clear();
        const int index = Sprite_Add(c.url, 3, true, false, false, true, 4, 5);
        ASSERT_GE(index, 0) << c.url << ": answered at once";
        ASSERT_TRUE(Sprite_Exists(index));
        EXPECT_EQ(Sprite_Data(index)->frameCount, 0) << c.url << ": empty until the download completes";
        EXPECT_STREQ(Sprite_Name(index), ("__newsprite" + std::to_string(index)).c_str());
        ASSERT_EQ(g_Started.size(), 1u);
        HandleAsyncEvents();
        EXPECT_TRUE(g_Events.empty()) << "not finished yet";
        // If this map stayed, the completion's would be the second, with handle 101, and the
        // checks for handle 100 and a single map would fail.
        g_Maps.clear();   // the progress report's
        Finish(g_Started[0], c.httpStatus, c.body);
        HandleAsyncEvents();

        ASSERT_EQ(g_Events.size(), 1u) << c.url;
        EXPECT_EQ(g_Events[0].first, 60);
        EXPECT_EQ(g_Events[0].second, 100) << "the map is async_load while the event runs";
        ASSERT_EQ(g_Maps.size(), 1u);
        const MapRecord& m = g_Maps[0];
        EXPECT_EQ(m.texts.at("filename"), c.url);
        EXPECT_EQ(m.reals.at("id"), double(index));
        EXPECT_EQ(m.reals.at("http_status"), double(c.httpStatus)) << c.url;
        EXPECT_EQ(m.reals.at("status"), c.status) << c.url;
        const CSprite* s = Sprite_Data(index);
        // A failed download leaves the slot in place with 0 frames; the index answered earlier
        // still names a sprite.
        EXPECT_EQ(s->frameCount, c.frames) << c.url;
        if (c.frames > 0) {
            EXPECT_EQ(s->originX, 4);
            EXPECT_EQ(s->name, g_Sprites.names[index]);
            EXPECT_EQ(s->index, index);
        }
        const std::string line = std::string("Failed to decode data in Sprite_Add ") + c.url + "\n";
        EXPECT_EQ(TestSupport_ConsoleText(log).find(line) != std::string::npos, c.decodeLogged) << c.url;
        EXPECT_EQ(g_AsyncRequests, nullptr) << "the request is gone";
        g_DebugConsole = &m_log;
    }
    // The strip arrived as the file would have loaded.
    const CSprite* strip = Sprite_Data(0);
    ASSERT_EQ(strip->bitmaps.size(), 3u);
    // The strip is 300 pixels wide, and 300 / 3 frames = 100.
    EXPECT_EQ(strip->width, 100);
}

TEST_F(Downloads, ASlotDeletedBeforeTheDataArrivesStaysEmpty)
{
    const int index = Sprite_Add("http://example.test/strip.png", 1, false, false, false, true, 0, 0);
    // The request outlives the slot. It still finishes with status 200 and a good picture, so the
    // -1 in the map can only come from the slot being gone.
    ASSERT_TRUE(Sprite_Delete(index));
    Finish(g_Started.at(0), 200, Fixture("strip.png"));
    HandleAsyncEvents();
    EXPECT_FALSE(Sprite_Exists(index));
    ASSERT_EQ(g_Maps.size(), 1u);
    EXPECT_EQ(g_Maps[0].reals.at("id"), double(index));
    EXPECT_EQ(g_Maps[0].reals.at("status"), -1.0);
    EXPECT_EQ(g_Events.size(), 1u) << "the event is raised all the same";
}

TEST_F(Downloads, AReplaceFromAUrlAnswersFalseAndFillsTheSlotLater)
{
    // Added and deleted to get an empty slot inside the table: index 0, with a count of 1.
    const int kept = Sprite_Add("alpha.png", 1, false, false, false, true, 0, 0);
    ASSERT_TRUE(Sprite_Delete(kept));
    // False although the download has started: the answer only says that the slot was not filled
    // during the call.
    EXPECT_FALSE(Sprite_Replace(kept, "https://example.test/s.png", 3, false, false, false, true, 0, 0));
    EXPECT_TRUE(Sprite_Exists(kept)) << "an empty slot gets a sprite at once";
    EXPECT_FALSE(Sprite_Replace(7, "https://example.test/s.png", 3, false, false, false, true, 0, 0));
    ASSERT_EQ(g_Started.size(), 1u) << "nothing starts for a slot outside the table";
    Finish(g_Started[0], 200, Fixture("strip.png"));
    HandleAsyncEvents();
    EXPECT_EQ(Sprite_Data(kept)->frameCount, 3);
    EXPECT_STREQ(Sprite_Data(kept)->name, "__newsprite0");
    // The completion fills the old slot and appends none.
    EXPECT_EQ(Sprite_Count(), 1);
}

TEST_F(Downloads, WithoutHttpARequestFailsAtOnce)
{
    // The add itself still succeeds and gives a slot. The failure arrives through
    // HandleAsyncEvents like that of any other download, with an HTTP status of 0.
    g_SpriteRuntime.httpGet = Sprite_HttpUnavailable;
    const int index = Sprite_Add("http://example.test/strip.png", 1, false, false, false, true, 0, 0);
    ASSERT_GE(index, 0);
    HandleAsyncEvents();
    ASSERT_EQ(g_Maps.size(), 1u);
    EXPECT_EQ(g_Maps[0].reals.at("http_status"), 0.0);
    EXPECT_EQ(g_Maps[0].reals.at("status"), -1.0);
    EXPECT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(Sprite_Data(index)->frameCount, 0);
    // Only the exact lower-case schemes are URLs.
    EXPECT_TRUE(Sprite_IsUrl("https://x"));
    EXPECT_FALSE(Sprite_IsUrl("HTTP://x"));
    EXPECT_FALSE(Sprite_IsUrl("http:/x"));
    // A URL would have been answered with a slot at once, so -1 shows the name was looked up as a
    // file.
    EXPECT_EQ(Sprite_Add("HTTP://example.test/x.png", 1, false, false, false, true, 0, 0), -1) << "a missing file";
}
