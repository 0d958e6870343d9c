// The builtins and the queue: a load waits for the start of the next step,
// one load at a time, with the messages of each refusal.
#include "BuiltinCalls.h"
#include "GameSaveFixture.h"
#include "SaveRoots.h"
#include "files/LoadSave.h"
#include "library/Function_Action.h"
#include "runtime/StepPhases.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace savetest;

namespace {

constexpr int kBufferGrow = 1;

class GameSaveQueueTest : public GameSaveTest {
protected:
    void SetUp() override
    {
        GameSaveTest::SetUp();
        m_root = TestSupport_MakeSaveRoots("tql_gamesave", s_roots);
        g_pfnLoadSaveRoots = Roots;
    }
    void TearDown() override
    {
        LoadSave_ResetRunState();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        GameSaveTest::TearDown();
    }
    static const LoadSaveRoots& Roots() { return s_roots; }

    static int NewBuffer(int alignment = 1)
    {
        return int(CallBuiltinNumber("buffer_create", {Value(64), Value(kBufferGrow), Value(alignment)}));
    }
    static void Rewind(int buffer) { CallBuiltin("buffer_seek", {Value(buffer), Value(0), Value(0)}); }

    static inline LoadSaveRoots s_roots;
    std::string m_root;
};

} // namespace

TEST_F(GameSaveQueueTest, LoadWaitsForTheStepAndASecondLoadIsIgnored)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> first = Snapshot();
    const int a = NewBuffer();
    CallBuiltin("game_save_buffer", {Value(a)});
    g_Score = 5;
    const int b = NewBuffer();
    CallBuiltin("game_save_buffer", {Value(b)});
    Rewind(a);
    Rewind(b);
    ChangeEverything();
    const std::vector<uint8_t> changed = Snapshot();

    CallBuiltin("game_load_buffer", {Value(a)});
    // Code after the load in the same event still sees the old game.
    EXPECT_EQ(g_Score, 0);
    EXPECT_EQ(g_RoomIndex, 2);
    EXPECT_EQ(GameLoad_QueuedBuffer(), a);
    CallBuiltin("game_load_buffer", {Value(b)});
    EXPECT_NE(Log().find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos)
        << Log();
    EXPECT_EQ(Snapshot(), changed);

    // The start of the next step applies the first.
    EXPECT_TRUE(GameLoad_ApplyQueued());
    EXPECT_EQ(Snapshot(), first);
    EXPECT_EQ(g_Score, 1234);
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(GameLoad_QueuedBuffer(), -1);
    EXPECT_FALSE(GameLoad_ApplyQueued());
    // A buffer of game_load_buffer stays with the game.
    EXPECT_NE(Buffer_Lookup(a), nullptr);
}

TEST_F(GameSaveQueueTest, AlignedBufferLoadsBackThroughGameLoadBuffer)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> saved = Snapshot();
    const int buffer = NewBuffer(4);
    CallBuiltin("game_save_buffer", {Value(buffer)});
    IBuffer* b = Buffer_Lookup(buffer);
    ASSERT_NE(b, nullptr);
    // Texts and 2-byte values leave gaps up to each next multiple of 4.
    EXPECT_GT(size_t(b->GetUsedSize()), saved.size());
    EXPECT_EQ(b->GetUsedSize() % 4, 0);
    const int end = b->Position();
    Rewind(buffer);
    ChangeEverything();
    CallBuiltin("game_load_buffer", {Value(buffer)});
    ASSERT_TRUE(GameLoad_ApplyQueued()) << Log();
    EXPECT_EQ(Snapshot(), saved);
    // The buffer's position moved past the save.
    EXPECT_GE(b->Position(), end - 3);
    EXPECT_LE(b->Position(), end);
}

TEST_F(GameSaveQueueTest, FileSaveAndLoadThroughTheSaveArea)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> saved = Snapshot();
    CallBuiltin("game_save", {Value("slots/one.sav")});
    const std::string path = m_root + "/save/slots/one.sav";
    ASSERT_TRUE(std::filesystem::exists(path));
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Alignment 1: the file is the plain save.
    ASSERT_EQ(file.size(), saved.size());
    for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(file[i], saved[i]) << "at " << i;

    ChangeEverything();
    CallBuiltin("game_load", {Value("slots/one.sav")});
    const int queued = GameLoad_QueuedBuffer();
    ASSERT_GE(queued, 0);
    // A second game_load is dropped along with the buffer it read.
    CallBuiltin("game_load", {Value("slots/one.sav")});
    EXPECT_NE(Log().find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
    EXPECT_EQ(Buffer_Lookup(queued + 1), nullptr);
    ASSERT_TRUE(GameLoad_ApplyQueued()) << Log();
    EXPECT_EQ(Snapshot(), saved);
    // The buffer game_load made is gone once applied.
    EXPECT_EQ(Buffer_Lookup(queued), nullptr);

    // The save and load actions go the same way.
    g_ActionHost.gameSave = GameSave_ToFile;
    g_ActionHost.gameLoad = GameLoad_File;
    CallBuiltin("action_save_game", {Value("action.sav")});
    EXPECT_TRUE(std::filesystem::exists(m_root + "/save/action.sav"));
    ChangeEverything();
    CallBuiltin("action_load_game", {Value("action.sav")});
    ASSERT_TRUE(GameLoad_ApplyQueued()) << Log();
    EXPECT_EQ(Snapshot(), saved);
}

TEST_F(GameSaveQueueTest, RefusalsGiveTheirLinesAndQueueNothing)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> before = Snapshot();
    struct Case {
        const char* what;
        void (*call)();
        const char* line;
    };
    const Case cases[] = {
        {"null name", [] { CallBuiltin("game_load", {Value(3)}); }, "WARNING: Game load failed, null filename passed\n"},
        {"missing file", [] { CallBuiltin("game_load", {Value("nothere.sav")}); },
         "WARNING: Game load failed,  not found\n"},
        {"missing buffer", [] { CallBuiltin("game_load_buffer", {Value(99)}); },
         "WARNING: No buffer available for 99\n"},
    };
    for (const Case& c : cases) {
        m_log.Clear();
        c.call();
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.what << ": " << Log();
        EXPECT_EQ(GameLoad_QueuedBuffer(), -1) << c.what;
        EXPECT_FALSE(GameLoad_ApplyQueued()) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
    }
    // Saving into a missing buffer writes nothing and does not fail loudly.
    CallBuiltin("game_save_buffer", {Value(77)});
    EXPECT_EQ(Buffer_Lookup(77), nullptr);

    // A queued buffer that the script deletes before the step.
    const int buffer = NewBuffer();
    CallBuiltin("game_save_buffer", {Value(buffer)});
    Rewind(buffer);
    CallBuiltin("game_load_buffer", {Value(buffer)});
    CallBuiltin("buffer_delete", {Value(buffer)});
    m_log.Clear();
    EXPECT_FALSE(GameLoad_ApplyQueued());
    EXPECT_NE(Log().find("WARNING: No buffer available for"), std::string::npos) << Log();
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(GameSaveQueueTest, SavingARoomWithPhysicsReportsAndStillWrites)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    g_ShowErrors = false;
    const std::vector<uint8_t> plain = Snapshot();
    EXPECT_FALSE(g_ErrorOccurred);
    g_RunRoom->physics = true;
    const std::vector<uint8_t> withPhysics = Snapshot();
    EXPECT_NE(LastError().find("ERROR: game_save unavailable for rooms using physics"), std::string::npos)
        << LastError();
    // The room is written all the same, without its world.
    EXPECT_EQ(withPhysics, plain);
}

TEST_F(GameSaveQueueTest, WiringConnectsTheStepTheActionsAndTheBuffers)
{
    Runner_Connect();
    EXPECT_NE(g_StepHooks.applyQueuedLoad, &Step_NoQueuedLoad);
    EXPECT_EQ(g_ActionHost.gameSave, &GameSave_ToFile);
    EXPECT_EQ(g_ActionHost.gameLoad, &GameLoad_File);
    EXPECT_EQ(g_GameSaveHost.bufferBytes, &GameSaveBuffer_Bytes);
}
