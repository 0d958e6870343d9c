// Asynchronous buffer saves and loads in the process: the builtins queue,
// the asynchronous-events phase does the file work and raises event 72 with
// a map that a recording store keeps.
#include "files_handles/FileFixture.h"

#include "files/BufferAsync.h"
#include "files/Buffer_Pool.h"
#include "files/Support_FileM.h"
#include "runtime/AsyncRequests.h"

#include <map>

namespace {

// One raised event as a test sees it afterwards. HandleAsyncEvents makes a map through RecordMap
// and then calls RecordEvent, which copies the map that g_AsyncLoad selects at that moment. The
// tests can therefore read the values after the phase has ended.
struct Event {
    int number;
    std::map<std::string, double> values;
};
// A map's id is its index here. SetUp empties the vector, so the ids of each test start again at
// 0.
std::vector<std::map<std::string, double>> g_Maps;
std::vector<Event> g_Events;
int g_Exits = 0;

// Keeps only the real member of each pair, and a repeated key keeps its last value. The id
// returned is the index just filled: the first map makes the size 1 and gives 0.
int RecordMap(const AsyncPair* pairs, int count)
{
    std::map<std::string, double> m;
    for (int i = 0; i < count; ++i) m[pairs[i].key] = pairs[i].real;
    g_Maps.push_back(m);
    return int(g_Maps.size()) - 1;
}

void RecordEvent(int n)
{
    // A negative g_AsyncLoad means that no map is current, so the event is stored with an empty
    // one instead of indexing g_Maps.
    g_Events.push_back({n, g_AsyncLoad >= 0 ? g_Maps[size_t(g_AsyncLoad)] : std::map<std::string, double>{}});
}

// Call is made public here because the step functions of GroupMisuseIsFatal reach it through a
// BufferAsync pointer. C++ refuses a protected member through a base-class pointer, even inside
// the derived test class.
class BufferAsync : public FileTest {
public:
    using FileTest::Call;

protected:
    void SetUp() override
    {
        FileTest::SetUp();
        g_Maps.clear();
        g_Events.clear();
        g_Exits = 0;
        g_AsyncHooks.createMap = RecordMap;
        // Destroying does nothing, so the maps keep their indexes and a later id cannot refer to
        // another event's map.
        g_AsyncHooks.destroyMap = [](int) {};
        g_AsyncHooks.performAsyncEvent = RecordEvent;
        // A fatal error only raises the counter and returns, so the test process lives on and can
        // check how often an exit was asked for.
        g_ErrorHost.exitProcess = [](int) { ++g_Exits; };
    }
    void TearDown() override
    {
        g_ErrorHost = ErrorHost{};
        FileTest::TearDown();
    }
    // Fills the buffer with the alphabet, starting again at 'a' after 26 bytes, so a file's
    // content shows which range was saved. Create(8) holds "abcdefgh", and bytes 4 to 7 are
    // "efgh". The creation must succeed, since the lookup is used unchecked.
    int Create(int size, int kind = buffer_fixed)
    {
        const int id = int(Real("buffer_create", {size, kind, 1}));
        for (int i = 0; i < size; ++i) Buffer_Lookup(id)->GetData()[i] = uint8_t('a' + i % 26);
        return id;
    }
    // Takes the whole size of the buffer, not just its used part, and passes the length along so
    // that zero bytes are kept. The id must name a live buffer.
    std::string Bytes(int id) const
    {
        IBuffer* b = Buffer_Lookup(id);
        return std::string(reinterpret_cast<const char*>(b->GetData()), size_t(b->Size()));
    }
};

TEST_F(BufferAsync, ASaveOutsideAGroupGoesToDefaultWithTheBytesOfTheCall)
{
    const int b = Create(16);
    const int request = int(Real("buffer_save_async", {b, "one.bin", 0, 16}));
    ASSERT_GE(request, 0);
    Call("buffer_poke", {b, 0, buffer_u8, 'Z'});   // after the call: not saved
    // The call only queues the save. The file must not appear before HandleAsyncEvents runs, and
    // the 'Z' poked in between must not reach it.
    EXPECT_FALSE(Exists(Save("default/one.bin")));
    HandleAsyncEvents();
    EXPECT_EQ(Get(Save("default/one.bin")), "abcdefghijklmnop");
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].number, 72);
    // Compares the complete map, so a further key would fail the test as surely as a wrong value.
    EXPECT_EQ(g_Events[0].values, (std::map<std::string, double>{{"id", request}, {"status", 1}, {"error", 0}}));
}

TEST_F(BufferAsync, AGroupIsOneRequestAndOneEvent)
{
    const int b = Create(8);
    Call("buffer_async_group_begin", {"slot1"});
    // Inside an open group a save returns -1 although it was accepted. The request id comes from
    // buffer_async_group_end and stands for all the files of the group.
    EXPECT_EQ(Real("buffer_save_async", {b, "a.bin", 0, 4}), -1.0);
    EXPECT_EQ(Real("buffer_save_async", {b, "b.bin", 4, 100}), -1.0);   // clamped to the buffer
    const int request = int(Real("buffer_async_group_end"));
    ASSERT_GE(request, 0);
    HandleAsyncEvents();
    EXPECT_EQ(Get(Save("slot1/a.bin")), "abcd");
    EXPECT_EQ(Get(Save("slot1/b.bin")), "efgh");
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].values["id"], request);
    EXPECT_EQ(g_Events[0].values["status"], 1.0);

    // Loads from the group's folder grow a fixed buffer; a missing file gives 0.
    const int target = Create(2, buffer_fixed);
    // The group name selects the folder, so these loads find the files saved as slot1/a.bin and
    // slot1/b.bin above. The size -1 asks for the whole file. b.bin goes to offset 0 and a.bin to
    // offset 4, so the 2-byte target has to become 8 bytes long.
    Call("buffer_async_group_begin", {"slot1"});
    Call("buffer_load_async", {target, "b.bin", 0, -1});
    Call("buffer_load_async", {target, "a.bin", 4, -1});
    const int load = int(Real("buffer_async_group_end"));
    // Held while queued: the delete is refused.
    Call("buffer_delete", {target});
    EXPECT_NE(Reports().find("Cannot delete buffer, it's in use"), std::string::npos);
    HandleAsyncEvents();
    EXPECT_EQ(Bytes(target), "efghabcd");
    ASSERT_EQ(g_Events.size(), 2u);
    EXPECT_EQ(g_Events[1].values["id"], load);
    EXPECT_EQ(g_Events[1].values["status"], 1.0);
    // Finishing the request must give back every use it took on the buffer, otherwise the delete
    // at the end of this test would be refused too.
    EXPECT_EQ(Buffer_Lookup(target)->UseCount(), 0);

    // No group is open here. The load fails, yet its event is still raised, and status 0 is how a
    // script learns of the failure.
    Call("buffer_load_async", {target, "none.bin", 0, -1});
    HandleAsyncEvents();
    ASSERT_EQ(g_Events.size(), 3u);
    EXPECT_EQ(g_Events[2].values["status"], 0.0);
    Call("buffer_delete", {target});
    EXPECT_EQ(Buffer_Lookup(target), nullptr);
}

TEST_F(BufferAsync, LoadsFallBackToTheBareNameAndTheBundle)
{
    // Neither file lies in the folder of group "g": one is in the game's own directory and the
    // other directly in the save area.
    Put(Game("shipped.bin"), "XYZ");
    Put(Save("free.bin"), "12");
    const int target = Create(1, buffer_grow);
    Call("buffer_async_group_begin", {"g"});
    Call("buffer_load_async", {target, "shipped.bin", 0, -1});
    // Offset 3 and size 2 place "12" right behind the three bytes of shipped.bin, which gives
    // "XYZ12".
    Call("buffer_load_async", {target, "free.bin", 3, 2});
    Call("buffer_async_group_end");
    HandleAsyncEvents();
    // Only the first five bytes are compared, because a grow buffer may be larger than what was
    // loaded into it.
    EXPECT_EQ(Bytes(target).substr(0, 5), "XYZ12");
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].values["status"], 1.0);
}

TEST_F(BufferAsync, AnIdThatNamesNoBufferIsRefused)
{
    // This test creates no buffer, so id 7 is free. An accepted call inside a group returns -1 as
    // well, so the report is what tells the refusal apart.
    EXPECT_EQ(Real("buffer_save_async", {7, "x.bin", 0, 4}), -1.0);
    EXPECT_NE(Reports().find("Illegal Buffer Index"), std::string::npos);
    EXPECT_EQ(Real("buffer_load_async", {7, "x.bin", 0, 4}), -1.0);
    EXPECT_NE(Reports().find("Illegal Buffer Index"), std::string::npos);
    HandleAsyncEvents();
    EXPECT_TRUE(g_Events.empty());
    // A refused call must leave nothing in the request list, and so no event follows it.
    EXPECT_EQ(g_AsyncRequests, nullptr);
}

// One wrong sequence of calls. The steps are a plain function pointer, so the lambdas capture
// nothing and get the fixture and a buffer id as arguments. The message is searched for as a part
// of the report.
struct MisuseCase {
    const char* what;
    void (*steps)(BufferAsync* t, int buffer);
    const char* message;
};

TEST_F(BufferAsync, GroupMisuseIsFatal)
{
    const MisuseCase cases[] = {
        {"blank in the name", [](BufferAsync* t, int) { t->Call("buffer_async_group_begin", {"a b"}); },
         "Group name should not contain whitespace or slash characters."},
        {"slash in the name", [](BufferAsync* t, int) { t->Call("buffer_async_group_begin", {"a/b"}); },
         "Group name should not contain whitespace or slash characters."},
        {"second begin",
         [](BufferAsync* t, int) {
             t->Call("buffer_async_group_begin", {"a"});
             t->Call("buffer_async_group_begin", {"b"});
         },
         "only one buffer group at a time"},
        {"end without begin", [](BufferAsync* t, int) { t->Call("buffer_async_group_end"); },
         "no matching buffer_group_begin"},
        {"empty group",
         [](BufferAsync* t, int) {
             t->Call("buffer_async_group_begin", {"a"});
             t->Call("buffer_async_group_end");
         },
         "no content in group to save"},
        {"load into saves",
         [](BufferAsync* t, int b) {
             t->Call("buffer_async_group_begin", {"a"});
             t->Call("buffer_save_async", {b, "x", 0, 1});
             t->Call("buffer_load_async", {b, "x", 0, 1});
         },
         "mixing async save and loads in the same group"},
        {"save into loads",
         [](BufferAsync* t, int b) {
             t->Call("buffer_async_group_begin", {"a"});
             t->Call("buffer_load_async", {b, "x", 0, 1});
             t->Call("buffer_save_async", {b, "x", 0, 1});
         },
         "mixing async save and loads in the same group"},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh run state, since a sequence such as the second begin stops
        // with a group still open. The hooks, consoles and counter are set again after the reset,
        // so that nothing it clears is missing when the steps run.
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        g_AsyncHooks.createMap = RecordMap;
        g_AsyncHooks.performAsyncEvent = RecordEvent;
        g_ErrorHost.exitProcess = [](int) { ++g_Exits; };
        g_Exits = 0;
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
        // Reading the reports also empties them, so the message found below must come from this
        // case's steps.
        Reports();
        c.steps(this, Create(4));
        // The replaced exit returns, so the builtin runs on after the error. Exactly one exit
        // means that it raised no second fatal error on the way out.
        EXPECT_EQ(g_Exits, 1);
        EXPECT_NE(Reports().find(c.message), std::string::npos);
    }
}

TEST_F(BufferAsync, GroupOptions)
{
    EXPECT_EQ(Real("buffer_async_group_option", {"showdialog", 1}), 1.0);
    EXPECT_TRUE(g_BufferGroup.options.showDialog);
    EXPECT_EQ(Real("buffer_async_group_option", {"subtitle", "Saving"}), 1.0);
    EXPECT_EQ(g_BufferGroup.options.subtitle, "Saving");
    // A title that is not a string still returns 1, but it is not taken as a title.
    EXPECT_EQ(Real("buffer_async_group_option", {"slottitle", 3}), 1.0);
    EXPECT_FALSE(g_BufferGroup.options.hasSlotTitle);
    // The result is not a sign of success: this option returns 0 and stores its value all the
    // same.
    EXPECT_EQ(Real("buffer_async_group_option", {"saveslotsize", 4096}), 0.0);
    EXPECT_EQ(g_BufferGroup.options.saveSlotSize, 4096);
    EXPECT_EQ(Real("buffer_async_group_option", {3, 1}), 0.0);
    DebugLines();
    EXPECT_EQ(Real("buffer_async_group_option", {"colour", 1}), 0.0);
    EXPECT_NE(DebugLines().find("unknown option colour passed to F_BUFFER_Async_Group_Option\n"), std::string::npos);
}

TEST_F(BufferAsync, TempLocationOnlyInsideTheTemporaryFolder)
{
    // The temporary folder has to exist before the table is built, because several paths are made
    // from its name.
    ASSERT_TRUE(TempDir_CreateUnder(m_root.c_str()));
    const std::string inside = std::string(TempDir_Get()) + "/cache";
    // Begins with the same characters as the temporary folder but names another directory beside
    // it, so comparing the text alone would wrongly let it in.
    const std::string sibling = std::string(TempDir_Get()) + "x/cache";
    const struct {
        std::string path;
        bool added;
    } cases[] = {{inside, true}, {"/", false}, {"", false}, {"relative/dir", false},
                 {std::string(TempDir_Get()) + "/../escape", false}, {sibling, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptied for each case, so that an entry added by the accepted path cannot make a later
        // one match.
        Whitelist_Clear(g_SaveWhitelist);
        DebugLines();
        EXPECT_EQ(Real("buffer_async_group_option", {"temprloc", c.path.c_str()}), 0.0);
        EXPECT_EQ(Whitelist_MatchPrefix(g_SaveWhitelist, c.path + "/file"), c.added);
        // A refused location writes a debug line, and an accepted one stays silent.
        EXPECT_EQ(DebugLines().empty(), c.added);
    }
    Whitelist_Clear(g_SaveWhitelist);
    TempDir_Delete();
}

TEST_F(BufferAsync, TempLocationOfTheTemporaryFolderItselfTakesNoSibling)
{
    ASSERT_TRUE(TempDir_CreateUnder(m_root.c_str()));
    const std::string temp = TempDir_Get();   // without a trailing '/'
    EXPECT_EQ(Real("buffer_async_group_option", {"temprloc", temp.c_str()}), 0.0);
    const int b = Create(8);
    // Inside the folder the writes land; a sibling named from the folder's
    // text plus a letter is neither the temporary folder nor the save area.
    Call("buffer_save", {b, (temp + "/in/out.bin").c_str()});
    EXPECT_EQ(Get(temp + "/in/out.bin"), "abcdefgh");
    // The paths continue the folder's name with a letter or a digit where a '/' would have to
    // stand. '0' is the character directly after '/' in ASCII, so it tests the boundary as closely
    // as possible.
    struct Case {
        const char* builtin;
        std::string path;
    } cases[] = {
        {"buffer_save", temp + "X/out.bin"},
        {"file_text_open_write", temp + "X/out.txt"},
        {"buffer_save", temp + "0/out.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (std::string(c.builtin) == "buffer_save") {
            Call("buffer_save", {b, c.path.c_str()});
        } else {
            const double file = Real("file_text_open_write", {c.path.c_str()});
            // A refused open gives a negative handle. If one is opened after all, it is closed, so
            // that the remaining cases still run without a file left open.
            EXPECT_LT(file, 0.0);
            if (file >= 0) Call("file_text_close", {file});
        }
        // The parent folder is checked instead of the file, because a refused write must not
        // create the directory either.
        EXPECT_FALSE(Exists(std::filesystem::path(c.path).parent_path()));
    }
    Whitelist_Clear(g_SaveWhitelist);
    TempDir_Delete();
}

} // namespace
