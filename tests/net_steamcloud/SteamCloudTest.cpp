// Steam cloud files, workshop publishing and workshop items in whole runs
// of writer-made packages with "-steam": cloud files live in the save
// area's "steam/cloud" folder, one file per cloud name; the local workshop
// refuses every request (result 2) unless a test cans its answers through
// the layer's control header.
#include "SteamPackageRun.h"
#include "WriteTemporaries.h"

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "files/LoadSave.h"
#include "net/Steam_RemoteStorage.h"
#include "net/Steam_UGC.h"
#include "platform/steam/SteamStore.h"
#include "runtime/LoadGameData.h"

#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The searched text must not be
// empty, since the search would then never move on.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Fixture for whole runs with the cloud and the workshop. It adds helpers that print an
// asynchronous event from inside the game, build a canned workshop item, and compare the printed
// events with a table kept outside the C++ code.
class SteamCloud : public SteamPackageRun {
protected:
    // The default argument starts Steam; the game's app id comes from the package.
    int RunSteam(Code& c, const Game& g, std::vector<std::string> extra = {"-steam"})
    {
        return Run(WriteGame(c, g), extra);
    }
    std::string Cloud() const { return Save() + "steam/cloud/"; }
    // The Steam event's map as JSON text, one line; JSON text has no int64
    // values, so each int64 key follows as a line "@key" and its value.
    static std::string PrintEvent(Code& c)
    {
        // Both names have to be added to the package first, because the hand-written instructions
        // refer to them by the index that Add returns. The code pushes the event's map, calls
        // json_encode with that one argument, and prints the string it gives.
        const uint32_t load = c.p.Add("async_load", false, -6, 0);
        std::string code = c.Print("push.b.v self." + std::to_string(load) + "\ncall.i " +
                                   std::to_string(c.p.Add("json_encode", true)) + " 1\n");
        // The keys are printed for every event, whatever its type, so each event yields the same
        // number of lines.
        for (const char* key : {"published_file_id", "steam_id_owner", "handle_file", "handle_preview_file",
                                "ugc_handle", "ugc_query_handle"})
            code += c.Print(c.Str(std::string("@") + key)) + c.Print(AsyncValue(c, key));
        return code;
    }
    // Text fields are derived from the title and the file handle from the id: Item(501, "First",
    // ...) has the description "about First", the file "First.bin" and the handle 1401. The
    // remaining details are the same for all items, so events about different items differ just in
    // these fields. Changing a value here changes what the canned events contain.
    static SteamCannedItem Item(uint64_t id, const char* title, uint32_t state, const std::string& folder)
    {
        SteamCannedItem item;
        item.details.m_nPublishedFileId = id;
        // snprintf is bounded by the size of the array, so a long title is cut and still ends in a
        // null.
        std::snprintf(item.details.m_rgchTitle, sizeof item.details.m_rgchTitle, "%s", title);
        std::snprintf(item.details.m_rgchDescription, sizeof item.details.m_rgchDescription, "about %s", title);
        std::snprintf(item.details.m_rgchTags, sizeof item.details.m_rgchTags, "maps,hard");
        std::snprintf(item.details.m_pchFileName, sizeof item.details.m_pchFileName, "%s.bin", title);
        std::snprintf(item.details.m_rgchURL, sizeof item.details.m_rgchURL, "local://%s", title);
        item.details.m_eFileType = 0;
        item.details.m_nCreatorAppID = 12345;
        item.details.m_nConsumerAppID = 12345;
        item.details.m_ulSteamIDOwner = kSteamLocalUserId;
        item.details.m_rtimeCreated = 1000;
        item.details.m_rtimeUpdated = 2000;
        item.details.m_eVisibility = 0;
        item.details.m_bAcceptedForUse = true;
        item.details.m_hFile = 900 + id;
        item.details.m_nFileSize = 64;
        item.details.m_unVotesUp = 3;
        item.details.m_flScore = 0.5f;
        item.state = state;
        // For a legacy item this is the path of a file, not of a folder.
        item.folder = folder;
        item.sizeOnDisk = 4096;
        item.downloaded = 10;
        item.total = 20;
        return item;
    }
    // Checks the event lines of the game's output against the table of
    // tests/data/net_steamcloud/events.py; "" when they match.
    std::string CheckEvents(const std::string& table)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the script opens it.
        std::ofstream(Path("events.txt"), std::ios::binary) << Out();
        const std::string cmd = std::string("/usr/bin/python3 ") + RUNNER_TEST_DATA +
                                "/net_steamcloud/check_events.py " + table + " " + Path("events.txt") + " > " +
                                Path("check.txt") + " 2>&1";
        // The script's exit status decides. On a mismatch its output, errors included, becomes the
        // returned text, which the caller's EXPECT_EQ then shows.
        return std::system(cmd.c_str()) == 0 ? std::string() : ReadFile(Path("check.txt"));
    }
};

TEST_F(SteamCloud, CloudFilesStayInTheCloudFolder)
{
    std::filesystem::create_directories(Save());
    // The two files share a name but not their text, so the read of "copied" shows which one
    // steam_file_write_file took: the save area comes before the game folder.
    std::ofstream(Save() + "local.txt") << "from the save area";
    std::ofstream(Path("local.txt")) << "from the game folder";
    Code c;
    Game g;
    g.steps = 1;
    // The third argument of steam_file_write is a length that is fitted to the text. 5 cuts "hello
    // world" to "hello", 99 is reduced to the three bytes of "abc", and -4 writes an empty file,
    // which succeeds and has size 0.
    g.create = c.Print(c.Call("steam_is_cloud_enabled_for_app", {})) +
               c.Print(c.Call("steam_is_cloud_enabled_for_account", {})) +
               c.Print(c.Call("steam_get_quota_total", {})) +
               c.Print(c.Call("steam_get_quota_free", {})) +
               c.Print(c.Call("steam_file_write", {c.Str("notes.txt"), c.Str("hello world"), c.Num(5)})) +
               c.Print(c.Call("steam_file_read", {c.Str("notes.txt")})) +
               c.Print(c.Call("steam_file_size", {c.Str("notes.txt")})) +
               c.Print(c.Call("steam_file_exists", {c.Str("notes.txt")})) +
               c.Print(c.Call("steam_file_persisted", {c.Str("notes.txt")})) +
               c.Print(c.Call("steam_get_quota_free", {})) +
               c.Print(c.Call("steam_file_read", {c.Str("missing.txt")})) +
               c.Print(c.Call("steam_file_write", {c.Str("../x"), c.Str("abc"), c.Num(99)})) +
               c.Print(c.Call("steam_file_read", {c.Str("../x")})) +
               c.Print(c.Call("steam_file_write", {c.Str("neg"), c.Str("abc"), c.Num(-4)})) +
               c.Print(c.Call("steam_file_size", {c.Str("neg")})) +
               c.Print(c.Call("steam_file_write_file", {c.Str("copied"), c.Str("local.txt")})) +
               c.Print(c.Call("steam_file_read", {c.Str("copied")})) +
               c.Print(c.Call("steam_file_write_file", {c.Str("none"), c.Str("nothere.txt")})) +
               c.Print(c.Call("steam_file_delete", {c.Str("neg")})) +
               c.Print(c.Call("steam_file_exists", {c.Str("neg")}));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    std::istringstream lines(Out());
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    ASSERT_EQ(out.size(), 20u) << Out();
    // One entry for each Print above. 104857600 is 100 * 1024 * 1024 bytes. The empty entries at 3
    // and 9 are placeholders for the free quota, while the one at 10 is a real expectation:
    // reading a missing file gives an empty string.
    const std::vector<std::string> expect = {"1", "1", "104857600", "", "1", "hello", "5", "1", "1", "",
                                             "",  "1", "abc",       "1", "0", "1",     "from the save area",
                                             "0", "1", "0"};
    // The free quota is not compared with a fixed number; the difference between its two readings
    // is checked below.
    for (size_t i = 0; i < expect.size(); ++i)
        if (i != 3 && i != 9) {
            EXPECT_EQ(out[i], expect[i]) << "line " << i << "\n" << Out();
        }
    // The free quota falls by the five bytes written.
    EXPECT_EQ(std::stod(out[3]) - std::stod(out[9]), 5.0) << Out();
    EXPECT_NE(Log().find("File read failed: file does not exist\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Failed to find local file nothere.txt\n"), std::string::npos) << Log();
    // "../x" is one file inside the cloud folder; nothing beside it.
    EXPECT_EQ(ReadFile(Cloud() + "%2E.%2Fx"), "abc");
    EXPECT_FALSE(std::filesystem::exists(Save() + "steam/x"));
    EXPECT_EQ(ReadFile(Cloud() + "notes.txt"), "hello");
}

// A cloud file whose name is what a write's temporary file could be called
// outlives the write of the file it is named after.
TEST_F(SteamCloud, AWriteLeavesOtherCloudFilesAlone)
{
    // The runner works inside the test process, so this process id is the one a temporary name of
    // its own writer would carry.
    const std::string lookalike = "notes.txt.tmp" + std::to_string(getpid());
    Code c;
    Game g;
    g.steps = 1;
    // The lookalike is written first, so that it already exists when notes.txt is written. Both
    // are read back afterwards to show that neither write touched the other file.
    g.create = c.Print(c.Call("steam_file_write", {c.Str(lookalike), c.Str("keep me"), c.Num(7)})) +
               c.Print(c.Call("steam_file_write", {c.Str("notes.txt"), c.Str("new"), c.Num(3)})) +
               c.Print(c.Call("steam_file_read", {c.Str(lookalike)})) +
               c.Print(c.Call("steam_file_read", {c.Str("notes.txt")}));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "1\n1\nkeep me\nnew\n");
}

// A cloud write removes the temporary files that killed writes of the same
// cloud file left, and leaves those of live writers and every other file.
TEST(SteamStoreWrite, RemovesTheTemporariesThatEndedWritersOfTheFileLeft)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("net_steamcloud_store_" + std::to_string(getpid())))
                                   .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Deletes the folder when the test returns, which includes the early return of a failed
    // ASSERT.
    struct Remove {
        std::string folder;
        ~Remove() { std::filesystem::remove_all(folder); }
    } remove{folder};
    // Has to outlive the write: whether a temporary file may be removed depends on whether its
    // writer is still alive.
    TestSupport_TemporaryOwners owners;
    ASSERT_TRUE(owners.Ready());
    const auto files = TestSupport_TemporariesBeside(owners, "x.txt");
    for (const TestSupport_LeftFile& f : files) std::ofstream(folder + "/" + f.name) << "partial";
    // Calls the store directly, without a game or a Steam start, so the files beside x.txt are
    // exactly those made above.
    ASSERT_TRUE(SteamStore_WriteFile(folder + "/x.txt", "new", 3));
    TestSupport_ExpectLeft(folder, files, "x.txt", "new", "cloud write");
}

// The builtin answers 1 as soon as the upload has been requested, and the success line is logged
// when the call result arrives. That is why the game runs for two steps. A name that was never
// written is refused at once with 0.
TEST_F(SteamCloud, SharingLogsItsProgress)
{
    Code c;
    Game g;
    g.steps = 2;
    g.create = c.Print(c.Call("steam_file_write", {c.Str("shared.txt"), c.Str("abc"), c.Num(3)})) +
               c.Print(c.Call("steam_file_share", {c.Str("shared.txt")})) +
               c.Print(c.Call("steam_file_share", {c.Str("ghost.txt")}));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "1\n1\n0\n");
    EXPECT_NE(Log().find("Uploading shared.txt to cloud...\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("File share success\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("File share failed: \"ghost.txt\" does not exist, must write first\n"), std::string::npos)
        << Log();
}

// Sharing needs a logged-on user, but writing and reading do not. The refusal is immediate, so one
// step is enough.
TEST_F(SteamCloud, LoggedOffSharingFailsWhileFilesWork)
{
    SteamControl_SetLoggedOn(false);
    Code c;
    Game g;
    g.steps = 1;
    g.create = c.Print(c.Call("steam_file_write", {c.Str("a"), c.Str("abc"), c.Num(3)})) +
               c.Print(c.Call("steam_file_share", {c.Str("a")})) + c.Print(c.Call("steam_file_read", {c.Str("a")}));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "1\n0\nabc\n");
    EXPECT_NE(Log().find("File share failed: must be logged on\n"), std::string::npos) << Log();
}

// One publish attempt, with the number of shares that should succeed and whether the publish
// request itself should go out.
struct PublishCase {
    const char* what;
    const char* preview;
    int failShares;              // call results answered with result 2
    size_t shareSuccesses;
    // True when the publish request is sent, not when it succeeds: the local workshop still
    // answers it with result 2.
    bool published;
};
// The file is shared first, then the preview if one is named, and each share logs one success: 2,
// then 1. In the last case the file's share fails, so no publish request follows.
const PublishCase kPublishCases[] = {
    {"file and preview", "preview.png", 0, 2, true},
    {"no preview", "", 0, 1, true},
    {"a failed share", "", 1, 0, false},
};

TEST_F(SteamCloud, PublishingSharesThenPublishes)
{
    for (const PublishCase& p : kPublishCases) {
        SCOPED_TRACE(p.what);
        // The cases share one process, so the Steam state, the canned answers, the log and the
        // output file all have to be cleared before each of them.
        Steam_ResetProcessState();
        SteamControl_Reset();
        g_SteamHost.programDirectory = [] { return ProgramFolder(); };
        m_log.Clear();
        std::filesystem::remove(Path("out.log"));
        // Has to follow SteamControl_Reset, which would otherwise drop the canned failure. The
        // first call result of the run is that of the file's share, so this is the one that fails.
        if (p.failShares) SteamControl_NextCallResults(p.failShares, false, 2, 0);
        Code c;
        Game g;
        g.steps = 3;
        // Both cloud files are written in each case, so the preview argument alone decides whether
        // a second share happens. The second publish call comes while the first is still waiting
        // for its answers, and is refused with 0.
        g.create = c.Do(c.Call("steam_file_write", {c.Str("item.dat"), c.Str("item"), c.Num(4)})) +
                   c.Do(c.Call("steam_file_write", {c.Str("preview.png"), c.Str("png"), c.Num(3)})) +
                   c.Print(c.Call("steam_publish_workshop_file",
                                  {c.Str("item.dat"), c.Str(p.preview), c.Str("Title"), c.Str("About")})) +
                   c.Print(c.Call("steam_publish_workshop_file",
                                  {c.Str("item.dat"), c.Str(p.preview), c.Str("Title"), c.Str("About")}));
        // Once the answers are in, a new publish may start.
        g.alarm = c.Print(c.Call("steam_publish_workshop_file", {c.Str("missing"), c.Str(""), c.Str(""), c.Str("")}));
        ASSERT_EQ(RunSteam(c, g), 0) << Log();
        // 1 for the publish that starts, 0 for the one that finds it in progress, and 0 for the
        // alarm's, whose file was never written.
        EXPECT_EQ(Out(), "1\n0\n0\n");
        const std::string log = Log();
        EXPECT_NE(log.find("Workshop publish already in progress...\n"), std::string::npos) << log;
        EXPECT_NE(log.find("workshop publish - uploading to cloud...\n"), std::string::npos) << log;
        EXPECT_EQ(Count(log, "File share success\n"), p.shareSuccesses) << log;
        // Compares two truth values: the line must be there when the request was sent and must be
        // absent when a share failed.
        EXPECT_EQ(log.find("Error publishing to workshop - error code 2\n") != std::string::npos, p.published) << log;
        if (p.failShares) {
            EXPECT_NE(log.find("File share failed with error: 2\n"), std::string::npos) << log;
        }
        // The alarm's publish got past the in-progress test.
        EXPECT_NE(log.find("Write file \"missing\" to remote storage first\n"), std::string::npos) << log;
        // The flag has to be cleared on the failure paths too, or one failed share would block
        // later publishes.
        EXPECT_FALSE(g_WorkshopPublish.inProgress);
    }
}

// Without canned answers every asynchronous workshop request completes,
// failed with result 2, within two steps.
TEST_F(SteamCloud, ThePlainWorkshopRefusesEveryRequest)
{
    Code c;
    Game g;
    g.steps = 2;
    // Game code that makes an int64 of 501, not the number itself. It is inserted into several
    // calls below.
    const std::string item = c.Call("int64", {c.Num(501)});
    g.create = c.Print(c.Call("steam_ugc_num_subscribed_items", {})) +
               c.Print(c.Call("steam_ugc_create_item", {c.Num(12345), c.Num(0)})) +
               c.Print(c.Call("steam_ugc_submit_item_update",
                              {c.Call("steam_ugc_start_item_update", {c.Num(12345), item}), c.Str("note")})) +
               c.Print(c.Call("steam_ugc_subscribe_item", {item})) +
               c.Print(c.Call("steam_ugc_unsubscribe_item", {item})) +
               c.Print(c.Call("steam_ugc_request_item_details", {item, c.Num(0)})) +
               c.Print(c.Call("steam_ugc_send_query",
                              {c.Call("steam_ugc_create_query_all", {c.Num(0), c.Num(0), c.Num(1)})})) +
               c.Print(c.Call("steam_ugc_download", {c.Call("int64", {c.Num(77)}), c.Str("dl/x.bin")}));
    // The result is printed right after the type, so a search for the type followed by 2 ties each
    // result to its own event.
    g.async = c.Print(AsyncValue(c, "event_type")) + c.Print(AsyncValue(c, "result"));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    const std::string out = Out();
    // An rfind that may start at position 0 alone is a test for a prefix: the count of subscribed
    // items is the first line printed.
    EXPECT_EQ(out.rfind("0\n", 0), 0u) << out;
    // The "ugc_" prefix keeps the names apart: the event for "ugc_unsubscribe_item" does not
    // contain the text "ugc_subscribe_item".
    for (const char* type : {"ugc_create_item", "ugc_update_item", "ugc_subscribe_item", "ugc_unsubscribe_item",
                             "ugc_item_details", "ugc_query", "ugc_download"})
        EXPECT_NE(out.find(std::string(type) + "\n2\n"), std::string::npos) << type << "\n" << out;
    EXPECT_FALSE(std::filesystem::exists(Save() + "dl/x.bin"));
}

TEST_F(SteamCloud, CannedWorkshopAnswersFillTheirMaps)
{
    // Turns the default refusal, result 2, into success for the requests below.
    SteamControl_SetWorkshopResult(1);
    const std::string folder = Save() + "workshop/501";
    const std::string legacyFile = Save() + "workshop/legacy/502.bin";
    // The four items cover the folder cases: 501 and 503 share a folder, 502 is a legacy item
    // whose path is a file, and 504 is installed but not subscribed, so the start-up does not
    // count it.
    SteamControl_AddItem(Item(501, "First", kItemStateSubscribed | kItemStateInstalled, folder));
    SteamControl_AddItem(Item(502, "Second", kItemStateSubscribed | kItemStateInstalled | kItemStateLegacy, legacyFile));
    SteamControl_AddItem(Item(503, "Third", kItemStateSubscribed | kItemStateInstalled, folder));
    SteamControl_AddItem(Item(504, "Fourth", kItemStateInstalled, Save() + "workshop/504"));
    SteamControl_SetQueryResults({501, 502, 503}, 7);
    SteamControl_AddContent(77, "orig.bin", "DATA");
    // Both payloads name item 504 and differ in the app id. If the handler did not filter by app,
    // the installed line checked below would be logged twice.
    ItemInstalled_t installed{12345, 504};
    SteamControl_Raise(ItemInstalled_t::k_iCallback, &installed, sizeof installed);
    ItemInstalled_t otherApp{999, 504};
    SteamControl_Raise(ItemInstalled_t::k_iCallback, &otherApp, sizeof otherApp);
    Code c;
    Game g;
    g.steps = 3;
    const std::string item = c.Call("int64", {c.Num(501)});
    // Requests sent with Do discard the returned id; what matters is the event that each one leads
    // to. The download to "../escape.bin" is printed because it is refused before any request is
    // made and so is the one to show through its return value.
    g.create = c.Do(c.Call("steam_ugc_create_item", {c.Num(12345), c.Num(0)})) +
               c.Do(c.Call("steam_ugc_submit_item_update",
                           {c.Call("steam_ugc_start_item_update", {c.Num(12345), item}), c.Str("note")})) +
               c.Do(c.Call("steam_ugc_subscribe_item", {item})) +
               c.Do(c.Call("steam_ugc_unsubscribe_item", {c.Call("int64", {c.Num(502)})})) +
               c.Do(c.Call("steam_ugc_request_item_details", {item, c.Num(0)})) +
               c.Do(c.Call("steam_ugc_send_query",
                           {c.Call("steam_ugc_create_query_user", {c.Num(0), c.Num(0), c.Num(0), c.Num(1)})})) +
               c.Do(c.Call("steam_ugc_send_query", {c.Call("steam_ugc_create_query_all_ex",
                                                           {c.Num(0), c.Num(0), c.Num(9), c.Num(1), c.Num(1)})})) +
               c.Print(c.Call("steam_ugc_download", {c.Call("int64", {c.Num(77)}), c.Str("../escape.bin")})) +
               c.Do(c.Call("steam_ugc_download", {c.Call("int64", {c.Num(77)}), c.Str("dl/item.bin")}));
    g.async = PrintEvent(c);
    // Three steps leave time for the call results to arrive and for their events to be printed.
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    const std::string problems = CheckEvents("canned");
    EXPECT_EQ(problems, "") << Out();
    // The content is stored under the name the game chose, not under its own name orig.bin.
    EXPECT_EQ(ReadFile(Save() + "dl/item.bin"), "DATA");
    EXPECT_FALSE(std::filesystem::exists(Save() + "../escape.bin"));
    EXPECT_FALSE(std::filesystem::exists(Path("xdg/escape.bin")));
    const std::string log = Log();
    // The start-up whitelists the subscribed items' folders: 501's and
    // 503's are one, 502's is the folder of its file; the installed
    // callback adds 504's; the other app's payload is ignored.
    EXPECT_EQ(Count(log, "Adding Workshop Item to whitelist: " + folder + "\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Adding Workshop Item to whitelist: " + Save() + "workshop/legacy"), 1u) << log;
    EXPECT_EQ(Count(log, "Adding Workshop Item to whitelist: " + Save() + "workshop/504\n"), 1u) << log;
    // The item id is logged in hexadecimal: 504 is 1f8.
    EXPECT_EQ(Count(log, "SteamUGC - an item was installed (1f8)\n"), 1u) << log;
    EXPECT_NE(log.find("Found 3 subscribed items\n"), std::string::npos) << log;
    EXPECT_NE(log.find("steam_ugc_download: the destination ../escape.bin is not in the save area\n"),
              std::string::npos)
        << log;
}

// A successful query with no hits still raises its event with "num_results" and "result", but the
// map has no results_list key. A game has to look at the count before it reads the list.
TEST_F(SteamCloud, AQueryOfNoResultsHasNoList)
{
    SteamControl_SetWorkshopResult(1);
    SteamControl_SetQueryResults({}, 0);
    Code c;
    Game g;
    g.steps = 2;
    g.create = c.Do(c.Call("steam_ugc_send_query",
                           {c.Call("steam_ugc_create_query_all", {c.Num(0), c.Num(0), c.Num(1)})}));
    g.async = PrintEvent(c);
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_NE(Out().find("\"num_results\""), std::string::npos) << Out();
    EXPECT_NE(Out().find("\"result\""), std::string::npos) << Out();
    EXPECT_EQ(Out().find("results_list"), std::string::npos) << Out();
}

// The map and list builtins, and tags from an array, with Steam started by
// hand: each call goes through the builtin table.
class SteamWorkshopCalls : public SteamPackageRun {
protected:
    void SetUp() override
    {
        SteamPackageRun::SetUp();
        Game game;
        // App id 0 keeps Steam from being started by this run, so the test can call Steam_Init
        // later, after its items are in place.
        game.appId = 0;
        game.steps = 1;
        Run(WriteGame(m_code, game), {});   // registers the builtins and connects the hosts
        // Filled before the pointer below is set, since from then on file lookups read these
        // roots.
        Roots() = {Path(""), Path(""), Path("") + "/", Save()};
        g_pfnLoadSaveRoots = [] () -> const LoadSaveRoots& { return Roots(); };
        g_GameHeader.steamAppId = 12345;
        g_SteamLayerHost.asked = [] { return true; };
        g_SteamLayerHost.appId = [] { return uint32_t(12345); };
        g_SteamLayerHost.folder = [] { return Roots().save + "steam/"; };
    }
    void TearDown() override
    {
        // Steam's state is reset first, while the hooks of this fixture are still in place. The
        // globals are then restored, because later tests in the process use them too.
        Steam_ResetProcessState();
        g_SteamLayerHost = SteamLayerHost{};
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
        SteamPackageRun::TearDown();
    }
    // The hooks are functions without captures and cannot reach the fixture object, so the roots
    // live in a static that they can name.
    static LoadSaveRoots& Roots()
    {
        static LoadSaveRoots roots;
        return roots;
    }
    // Looks the builtin up by name and calls its handler with the arguments, without any self or
    // other instance. The arguments are released after the call, so the test does not release the
    // arrays and strings it passes in. The result is the caller's to release.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
        RValue result = RValue_MakeReal(0);
        handler(result, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args) RValue_Release(a);
        return result;
    }
    Code m_code;
};

TEST_F(SteamWorkshopCalls, TagsListsAndMaps)
{
    const std::string folder = Path("installed");
    SteamCannedItem item;
    item.details.m_nPublishedFileId = 601;
    item.state = kItemStateSubscribed | kItemStateInstalled | kItemStateNeedsUpdate;
    item.folder = folder;
    item.sizeOnDisk = 123;
    item.downloaded = 5;
    item.total = 9;
    SteamControl_AddItem(item);
    Steam_Init();
    ASSERT_TRUE(Steam_IsInitialised()) << Log();

    // The app id is given as a real and the item id as an int64, since a 64-bit id may not fit a
    // real exactly. The handle also comes back as an int64.
    RValue handle = Call("steam_ugc_start_item_update", {RValue_MakeReal(12345), RValue_MakeInt64(601)});
    ASSERT_EQ(handle.Kind(), uint32_t(VALUE_INT64));
    RValue tags = RValue_MakeUndefined();
    RValue* cells = RValue_NewArrayRow(tags, 3);
    RValue_SetString(cells[0], "maps");
    RValue_SetString(cells[1], "hard");
    // A cell that is not a string is skipped without failing the call: the tags sent are "maps"
    // and "hard", and the answer is still 1.
    cells[2] = RValue_MakeReal(3);
    RValue handleCopy = handle;
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {handleCopy, tags}).val, 1);
    EXPECT_EQ(SteamControl_LastTags(), (std::vector<std::string>{"maps", "hard"}));
    // A value that is not an array is refused with 0, and so is an array without a single string,
    // as the next call shows.
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {handle, RValue_MakeReal(4)}).val, 0);
    RValue noStrings = RValue_MakeUndefined();
    RValue_NewArrayRow(noStrings, 2);
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {handle, noStrings}).val, 0);

    // The list is emptied first.
    const int list = g_SteamHost.createList();
    g_SteamHost.listAddInt64(list, 99);
    g_SteamHost.listAddInt64(list, 98);
    EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {RValue_MakeReal(list)}).val, 1);
    // -1 names no list, so the call answers 0.
    EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {RValue_MakeReal(-1)}).val, 0);

    const int map = g_SteamHost.createMap();
    g_SteamHost.mapAddReal(map, "old", 1);
    // Called twice on the same map: both calls succeed, and filling a map that already has entries
    // is no error.
    EXPECT_EQ(Call("steam_ugc_get_item_install_info", {RValue_MakeInt64(601), RValue_MakeReal(map)}).val, 1);
    EXPECT_EQ(Call("steam_ugc_get_item_install_info", {RValue_MakeInt64(601), RValue_MakeReal(map)}).val, 1);
    // The log has not been cleared since Steam_Init, so this counts the start-up and both calls
    // together. The folder is whitelisted once, and repeats add no line.
    EXPECT_EQ(Count(Log(), "Adding Workshop Item to whitelist: " + folder + "\n"), 1u) << Log();
    // Item 999 was never added, so there is no install information and the answer is 0.
    EXPECT_EQ(Call("steam_ugc_get_item_install_info", {RValue_MakeInt64(999), RValue_MakeReal(map)}).val, 0);
    EXPECT_EQ(Call("steam_ugc_get_item_update_info", {RValue_MakeInt64(601), RValue_MakeReal(map)}).val, 1);
    EXPECT_EQ(Call("steam_ugc_get_item_update_progress", {handle, RValue_MakeReal(map)}).val, 1);
    // Content folders and previews: the save area, then the game's files.
    std::filesystem::create_directories(Save() + "content");
    RValue name = RValue_MakeUndefined();
    RValue_SetString(name, "content");
    // The relative name is found below the save area, where the folder was just created. The
    // answer 1 goes with the "SetItemContent result=1" line checked below.
    EXPECT_EQ(Call("steam_ugc_set_item_content", {handle, name}).val, 1);
    RValue missing = RValue_MakeUndefined();
    RValue_SetString(missing, "nofolder");
    // A folder found in neither place is reported in the log and answered with 0.
    EXPECT_EQ(Call("steam_ugc_set_item_content", {handle, missing}).val, 0);
    EXPECT_NE(Log().find("ERROR:failed to find content directory nofolder\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("SetItemContent result=1\n"), std::string::npos) << Log();
    RValue_Release(handle);
    // No run ends here, so the test itself has to shut down the Steam it started.
    Steam_Shutdown();
}

} // namespace
