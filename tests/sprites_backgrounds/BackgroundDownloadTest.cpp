// Backgrounds from http(s) URLs: the slot answered at once and 0 x 0, the
// completion that decodes into it and makes the async_load map, the answers
// for a 404 page, junk and no data, a slot deleted before the data arrives,
// a replace from a URL, and the request that fails at once while no HTTP
// layer is connected. The test plays the HTTP layer.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "runtime/AsyncRequests.h"
#include "sprites/Background.h"
#include "sprites/Sprite_Runtime.h"
#include "ConsoleText.h"
#include "FakeHttp.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using fake_http::Finish;
using fake_http::g_Started;
using fake_http::MapRecord;
using fake_http::StartRequest;

// Tests background images that arrive by download, with a fake in place of the HTTP layer. Adding
// or replacing from a URL leaves a request in g_Started; Finish gives it a status and a body, and
// after HandleAsyncEvents the slot and the two hooks show the outcome. The hooks keep each map in
// g_Maps and each async_load value in g_Events, so a test can compare what the game is told with
// what the slot holds. Results must be read in that order: start, Finish, HandleAsyncEvents, then
// look.
std::vector<MapRecord> g_Maps;
std::vector<int> g_Events;

int RecordMap(const AsyncPair* pairs, int count)
{
    g_Maps.push_back(MapRecord::From(pairs, count));
    // The first map after a clear gets id 200, the next 201. A test that expects 200 in g_Events
    // thus checks that the event saw the very map made for it.
    return 200 + int(g_Maps.size()) - 1;
}

void RecordEvent(int n)
{
    // Stores the global as it is during the event, since that is the moment at which a game would
    // read it. Other event numbers are passed over.
    if (n == kAsyncEventFirst) g_Events.push_back(g_AsyncLoad);
}

class BackgroundDownloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Background_Init();
        g_DebugConsole = &m_log;
        g_Maps.clear();
        g_Events.clear();
        g_Started.clear();
        g_AsyncHooks.createMap = RecordMap;
        g_AsyncHooks.performAsyncEvent = RecordEvent;
        g_SpriteRuntime.httpGet = StartRequest;
    }
    void TearDown() override
    {
        // A test may end with requests unfinished and slots filled; both are dropped here so that
        // the next test starts with an empty table and no pending request.
        g_Started.clear();
        Async_FreeAll();
        Background_Init();
        TestSupport_ResetRunState();
    }
    static pkgw::Bytes Fixture(const char* name)
    {
        return pkgw::ReadFileBytes(std::string(RUNNER_TEST_DATA) + "/backgrounds/" + name);
    }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
};

} // namespace

TEST_F(BackgroundDownloads, CompletionsDecodeIntoTheSlotAndTellTheGameWhatHappened)
{
    const pkgw::Bytes png = Fixture("grey.png");
    struct Case {
        const char* url;
        int httpStatus;
        pkgw::Bytes body;
        int width, height;   // of the background afterwards
        double status;
        bool decodeLogged;   // "Failed to decode data in Sprite_Add <url>"
    };
    // The 404 case carries a valid PNG, so it is the status that refuses it and not the body. The
    // cut PNG has 40 bytes: the 8 of the signature, the 25 of the header chunk and 7 more, so its
    // size can be read but its pixels are missing. An empty body fails as well, but without the
    // decode message, because there was nothing to decode.
    const Case cases[] = {
        {"http://example.test/grey.png", 200, png, 4, 2, 0, false},
        {"https://example.test/index0.gif", 200, Fixture("index0.gif"), 5, 3, 0, false},
        {"http://example.test/grey128.jpg", 200, Fixture("grey128.jpg"), 8, 8, 0, false},
        {"http://example.test/missing.png", 404, png, 0, 0, -1, false},
        {"http://example.test/page.bmp", 200, {'B', 'M', 1, 2, 3}, 0, 0, -1, true},
        {"http://example.test/cut.png", 200, pkgw::Bytes(png.begin(), png.begin() + 40), 0, 0, -1, true},
        {"http://example.test/nothing.png", 200, {}, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A log for this pass alone, so that a decode message from an earlier case cannot match.
        // The global console points at it only until the end of the pass, where it must be set
        // back before this object goes away.
        TErrStreamConsole log;
        g_DebugConsole = &log;
        g_Maps.clear();
        g_Events.clear();
        g_Started.clear();
        // Slots are not removed between the cases, so the index grows by one each pass, from 0 to
        // 6, and slot 0 still holds the first PNG after the loop.
        const int before = Background_Count();
        const int index = Background_Add(c.url, false, false, false);
        ASSERT_EQ(index, before) << "a new slot, answered at once";
        EXPECT_STREQ(Background_Name(index), ("__newbackground" + std::to_string(index)).c_str());
        EXPECT_EQ(Background_Data(index)->GetWidth(), 0) << "0 x 0 until the image is decoded";
        EXPECT_EQ(Background_Data(index)->GetBitmap(), nullptr);
        ASSERT_EQ(g_Started.size(), 1u);
        HandleAsyncEvents();
        EXPECT_TRUE(g_Events.empty()) << "not finished yet";
        // Only events are ruled out before the request finishes. Maps are cleared here so that the
        // single one expected below belongs to the completion.
        g_Maps.clear();
        Finish(g_Started[0], c.httpStatus, c.body);
        HandleAsyncEvents();

        ASSERT_EQ(g_Events.size(), 1u);
        EXPECT_EQ(g_Events[0], 200) << "the map is async_load while the event runs";
        ASSERT_EQ(g_Maps.size(), 1u);
        const MapRecord& m = g_Maps[0];
        EXPECT_EQ(m.texts.at("filename"), c.url);
        // The id in the map is the slot's index, by which a game can tell which of its requests
        // has ended.
        EXPECT_EQ(m.reals.at("id"), double(index));
        EXPECT_EQ(m.reals.at("http_status"), double(c.httpStatus));
        EXPECT_EQ(m.reals.at("status"), c.status);
        const CBackground* b = Background_Data(index);
        EXPECT_EQ(b->GetWidth(), c.width);
        EXPECT_EQ(b->GetHeight(), c.height);
        // A failed download leaves the slot in the table but 0 x 0 and without a bitmap; a bitmap
        // is there exactly when the width is above 0.
        EXPECT_EQ(b->GetBitmap() != nullptr, c.width > 0);
        const std::string line = std::string("Failed to decode data in Sprite_Add ") + c.url + "\n";
        EXPECT_EQ(TestSupport_ConsoleText(log).find(line) != std::string::npos, c.decodeLogged)
            << TestSupport_ConsoleText(log);
        EXPECT_EQ(g_AsyncRequests, nullptr) << "the request is gone";
        g_DebugConsole = &m_log;
    }
    // The PNG kept its own alpha (not transparent) and its pixels.
    ASSERT_NE(Background_Data(0)->GetBitmap(), nullptr);
    EXPECT_EQ(Background_Data(0)->GetBitmap()->Pixel(1, 0), 0xFF505050u);
}

TEST_F(BackgroundDownloads, TheRequestCarriesTheFlags)
{
    // The flags are given here but can act only when the image is decoded, so they have to last
    // until the completion.
    const int index = Background_Add("http://example.test/index0.gif", true, true, true);
    Finish(g_Started.at(0), 200, Fixture("index0.gif"));
    HandleAsyncEvents();
    const CBackground* b = Background_Data(index);
    EXPECT_TRUE(b->GetTransparent());
    EXPECT_TRUE(b->GetSmooth());
    EXPECT_TRUE(b->GetPreload());
    ASSERT_NE(b->GetBitmap(), nullptr);
    // The image is 5 x 3, so (0, 2) is the bottom-left pixel. The shift leaves only the alpha, and
    // 0 means fully transparent.
    EXPECT_EQ(b->GetBitmap()->Pixel(0, 2) >> 24, 0u) << "the bottom-left colour removed";
}

TEST_F(BackgroundDownloads, ASlotDeletedBeforeTheDataArrivesStaysEmpty)
{
    const int index = Background_Add("http://example.test/grey.png", false, false, false);
    // The request is still under way at this point; its completion must neither bring the slot
    // back nor put an image in it.
    ASSERT_TRUE(Background_Delete(index));
    Finish(g_Started.at(0), 200, Fixture("grey.png"));
    HandleAsyncEvents();
    EXPECT_FALSE(Background_Exists(index));
    ASSERT_EQ(g_Maps.size(), 1u);
    EXPECT_EQ(g_Maps[0].reals.at("id"), double(index));
    EXPECT_EQ(g_Maps[0].reals.at("status"), -1.0);
    EXPECT_EQ(g_Events.size(), 1u) << "the event is raised all the same";
}

TEST_F(BackgroundDownloads, AReplaceFromAUrlAnswersFalseAndFillsTheSlotLater)
{
    const int first = Background_AddEmpty();
    Background_Data(first)->CreateColour(3, 3, 0x0000FF, false);
    // False here means that the image is not there yet. The call for slot 9 gives the same answer
    // for a slot that cannot be filled, so only the number of started requests tells the two
    // apart.
    EXPECT_FALSE(Background_Replace(first, "http://example.test/grey.png", false, false, false));
    EXPECT_EQ(Background_Data(first)->GetWidth(), 3) << "the old image stays until the new one arrives";
    const int deleted = Background_AddEmpty();
    ASSERT_TRUE(Background_Delete(deleted));
    EXPECT_FALSE(Background_Replace(deleted, "https://example.test/index0.gif", false, false, false));
    EXPECT_TRUE(Background_Exists(deleted)) << "an empty slot gets a background at once";
    EXPECT_FALSE(Background_Replace(9, "https://example.test/x.png", false, false, false));
    ASSERT_EQ(g_Started.size(), 2u) << "nothing starts for a slot outside the table";

    // A 404 leaves the old image; the other arrives.
    Finish(g_Started[0], 404, Fixture("grey.png"));
    // The requests stand in the order of the calls: 0 is for the slot with the old image, 1 for
    // the deleted one. Both are finished before a single HandleAsyncEvents, which must deal with
    // the two of them.
    Finish(g_Started[1], 200, Fixture("index0.gif"));
    HandleAsyncEvents();
    EXPECT_EQ(Background_Data(first)->GetWidth(), 3);
    // CreateColour took 0x0000FF with red in the lowest byte. A pixel has alpha on top and red
    // next to it, so the same red reads 0xFFFF0000.
    EXPECT_EQ(Background_Data(first)->GetBitmap()->Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(Background_Data(deleted)->GetWidth(), 5);
    // Replacing filled the deleted slot again and added none, so the two slots made at the start
    // are the whole table.
    EXPECT_EQ(Background_Count(), 2);
}

TEST_F(BackgroundDownloads, WithoutHttpARequestFailsAtOnce)
{
    g_SpriteRuntime.httpGet = Sprite_HttpUnavailable;
    const int index = Background_Add("http://example.test/grey.png", false, false, false);
    // The add itself still succeeds and gives a slot. The failure is told later through the map
    // and the event, just as for a download that went wrong, with an http_status of 0.
    ASSERT_GE(index, 0);
    HandleAsyncEvents();
    ASSERT_EQ(g_Maps.size(), 1u);
    EXPECT_EQ(g_Maps[0].texts.at("filename"), "http://example.test/grey.png");
    EXPECT_EQ(g_Maps[0].reals.at("http_status"), 0.0);
    EXPECT_EQ(g_Maps[0].reals.at("status"), -1.0);
    EXPECT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(Background_Data(index)->GetWidth(), 0);
    EXPECT_EQ(Background_Add("HTTP://example.test/x.png", false, false, false), -1) << "a file, and missing";
}
