// Whole runs through WinMain over writer-made packages with objects and
// rooms: the start-up log, the headless exit after a room creation code, a
// game that ends itself after three steps, game_restart, and the return to
// the game named by "-exit". Time comes from a fake clock, so frames never
// wait for real time.
#include "runtime_startup/StartupFixture.h"

#include "PackageWriter.h"
#include "RoomWriter.h"
#include "audio/Sound_Main.h"
#include "core/Timing.h"
#include "graphics/GR_Window.h"
#include "runtime/Command.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"

#include <unistd.h>

namespace {

// A clock that moves only when slept on, plus a microsecond per reading so
// that waits that watch the clock always end.
class FakeClock : public ITimeSource {
public:
    int64_t NowMicros() override { return ++m_now; }
    void SleepMicros(int64_t micros) override { m_now += micros > 0 ? micros : 0; }
    int64_t m_now = 1000000;
};

std::vector<std::string> g_Events;
int g_Steps = 0;
std::vector<int> g_ScoreAtStep;

std::string Tag()
{
    std::string t = std::to_string(g_CurrentEventType) + "." + std::to_string(g_CurrentEventNumber);
    switch (g_CurrentEventType) {
    case kEventCreate: return "create";
    case kEventStep: return "step";
    case kEventOther:
        switch (g_CurrentEventNumber) {
        case 2: return "game start";
        case 3: return "game end";
        case 4: return "room start";
        case 5: return "room end";
        }
    }
    return t;
}

// Code indices of the compiled test game.
enum Code : int32_t {
    kNote = 0,
    kRoomCode = 1,
    kEndAfterThree = 2,
    kRestartOnce = 3,
    kEndAtOnce = 4,
    kNoteGame = 5,
    kSortAndDestroy = 6,
};

void Note(CInstance*, CInstance*) { g_Events.push_back(Tag()); }
void RoomCode(CInstance*, CInstance*)
{
    g_Events.push_back("room code");
    g_DebugConsole->Output("room creation code ran\n");
}
void EndAfterThree(CInstance*, CInstance*)
{
    g_Events.push_back("step");
    if (++g_Steps == 3) Command_GameEnd();
}
// The first game restarts in its second step; the game after the restart
// ends in its first.
void RestartOnce(CInstance*, CInstance*)
{
    g_Events.push_back("step");
    g_ScoreAtStep.push_back(g_Score);
    g_Score += 7;
    ++g_Steps;
    if (g_Steps == 2) Command_GameRestart();
    if (g_Steps == 3) Command_GameEnd();
}
void EndAtOnce(CInstance*, CInstance*)
{
    g_Events.push_back("step");
    Command_GameEnd();
}
void NoteGame(CInstance*, CInstance*) { g_Events.push_back("game " + g_GameHeader.gameName); }

// Step 1: the first instance goes deeper than the second, the third is
// destroyed. Step 2 notes the room's active list; step 3 ends the game.
std::vector<std::vector<int>> g_ActiveAtStep;
void SortAndDestroy(CInstance* self, CInstance*)
{
    std::vector<int> ids;
    for (CInstance* i = g_RunRoom->activeHead; i; i = i->next) ids.push_back(i->id);
    if (g_ActiveAtStep.empty() || g_ActiveAtStep.back() != ids) g_ActiveAtStep.push_back(ids);
    if (g_StepCount == 0) {
        if (self->id == 100001) self->SetDepth(10);
        if (self->id == 100003) self->destroyed = true;
    }
    if (g_StepCount == 2) Command_GameEnd();
}

const CompiledScriptEntry kScripts[] = {
    {"tql_Run_Note", reinterpret_cast<CompiledFunction>(Note)},
    {"tql_Run_RoomCode", reinterpret_cast<CompiledFunction>(RoomCode)},
    {"tql_Run_EndAfterThree", reinterpret_cast<CompiledFunction>(EndAfterThree)},
    {"tql_Run_RestartOnce", reinterpret_cast<CompiledFunction>(RestartOnce)},
    {"tql_Run_EndAtOnce", reinterpret_cast<CompiledFunction>(EndAtOnce)},
    {"tql_Run_NoteGame", reinterpret_cast<CompiledFunction>(NoteGame)},
    {"tql_Run_SortAndDestroy", reinterpret_cast<CompiledFunction>(SortAndDestroy)},
};

class RunTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        g_bHeadless = true;   // no message boxes in tests
        g_bWindowOffscreen = true;
        Runner_ResetDirectories();
        setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
        Timing_SetSource(&m_clock);
        g_Events.clear();
        g_ScoreAtStep.clear();
        g_Steps = 0;
        m_descriptor = CompiledGameDescriptor{};
        m_descriptor.compiledScriptCount = int32_t(std::size(kScripts));
        m_descriptor.scripts = kScripts;
    }
    void TearDown() override
    {
        Timing_SetSource(nullptr);
        Timing_Init();
        Runner_ResetDirectories();
        unsetenv("XDG_DATA_HOME");
        g_LaunchedFromAnotherGame = false;
        g_RestartRequested = false;
        g_Settings.headless = false;
        g_RunnerHooks = RunnerHooks{};
        StartupTest::TearDown();
    }
    int Run(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return WinMain(int(argv.size()), argv.data(), &m_descriptor);
    }
    // A game of one room holding one instance of an object whose step event
    // runs stepCode; the room runs roomCode when it is 0 or more.
    std::string WriteGame(const std::string& name, int32_t stepCode, int32_t roomCode = -1,
                          int32_t gameStartCode = kNote, int instances = 1)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = name;
        g.displayName = name;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo o;
        o.name = "obj";
        o.events[kEventCreate].push_back({0, kNote});
        o.events[kEventStep].push_back({0, stepCode});
        o.events[kEventOther].push_back({2, gameStartCode});
        o.events[kEventOther].push_back({3, kNote});
        o.events[kEventOther].push_back({4, kNote});
        o.events[kEventOther].push_back({5, kNote});
        pkgw::WriteOBJT(w, {o}, 15);
        pkgw::RoomInfo r;
        r.name = "room0";
        r.speed = 60;
        r.code = roomCode;
        for (int n = 0; n < instances; ++n) {
            pkgw::RoomInstanceInfo i;
            i.id = 100001 + n;
            i.object = 0;
            r.instances.push_back(i);
        }
        pkgw::WriteROOM(w, {r});
        w.AddStrings();
        pkgw::WriteFileBytes(Path(name + ".win"), w.Build());
        return Path(name + ".win");
    }

    FakeClock m_clock;
    CompiledGameDescriptor m_descriptor{};
};

std::vector<std::string> Events(std::initializer_list<const char*> items)
{
    return std::vector<std::string>(items.begin(), items.end());
}

TEST_F(RunTest, GameEndFromStepEndsAfterExactlyThreeSteps)
{
    std::string game = WriteGame("Three", kEndAfterThree);
    EXPECT_EQ(Run({"runner", "-game", game}), 0) << Log();
    EXPECT_EQ(g_Events, Events({"create", "game start", "room start", "step", "step", "step", "room end",
                                "game end"}));
    EXPECT_EQ(g_Running, 0);
    EXPECT_EQ(g_RunRoom, nullptr);
    std::string log = Log();
    EXPECT_NE(log.find("StartGame() - DONE\n"), std::string::npos);
    EXPECT_NE(log.find("**********************************.\nEntering main loop.\n**********************************.\n"
                       "Current Memory Stats\nTotal memory used = "),
              std::string::npos);
}

TEST_F(RunTest, StepSortsByDepthAfterThePhaseAndRemovesDestroyedAtTheEnd)
{
    g_ActiveAtStep.clear();
    std::string game = WriteGame("Sort", kSortAndDestroy, -1, kNote, 3);
    EXPECT_EQ(Run({"runner", "-game", game}), 0) << Log();
    // Within step 1 the list stays as it was; by step 2 the depth change
    // has been applied and the destroyed instance has left the room.
    EXPECT_EQ(g_ActiveAtStep, (std::vector<std::vector<int>>{{100001, 100002, 100003}, {100002, 100001}}));
}

TEST_F(RunTest, GameRestartStartsAgainInTheFirstRoom)
{
    std::string game = WriteGame("Restart", kRestartOnce);
    EXPECT_EQ(Run({"runner", "-game", game}), 0) << Log();
    EXPECT_EQ(g_Events, Events({"create", "game start", "room start", "step", "step", "room end", "game end",
                                "create", "game start", "room start", "step", "room end", "game end"}));
    // The score starts at 0 again after the restart.
    EXPECT_EQ(g_ScoreAtStep, (std::vector<int>{0, 7, 0}));
}

TEST_F(RunTest, RestartThatFindsNoRoomEndsTheLoop)
{
    static int s_inits;
    s_inits = 0;
    // The extensions start the first time only. The wiring connects the
    // extension module's runs, so the test puts its own in place once the
    // wiring is done (the error form's step comes after it).
    g_RunnerHooks.createErrorForm = [] { g_RunnerHooks.extensionsInit = [] { return ++s_inits == 1; }; };
    std::string game = WriteGame("Restart", kRestartOnce);
    EXPECT_EQ(Run({"runner", "-game", game}), 0) << Log();
    EXPECT_EQ(g_Events, Events({"create", "game start", "room start", "step", "step", "room end", "game end"}));
    EXPECT_EQ(s_inits, 2);
    EXPECT_NE(Log().find("Unable to restart the game: there is no room to start in\n"), std::string::npos);
}

TEST_F(RunTest, ExtensionsThatFailToStartEndTheRunWithOne)
{
    // Put in place after the wiring, which connects the extension module.
    g_RunnerHooks.createErrorForm = [] { g_RunnerHooks.extensionsInit = [] { return false; }; };
    std::string game = WriteGame("NoExt", kEndAtOnce);
    EXPECT_EQ(Run({"runner", "-game", game}), 1);
    EXPECT_TRUE(g_Events.empty());
    EXPECT_NE(Log().find("Unable to start the game: there is no room to start in\n"), std::string::npos);
}

TEST_F(RunTest, EndGameHooksRunInOrder)
{
    static std::vector<std::string> s_calls;
    s_calls.clear();
    // Put in place after the wiring, which connects the extension module.
    g_RunnerHooks.createErrorForm = [] {
        g_RunnerHooks.extensionsFinal = [] {
            s_calls.push_back("final");
            return true;
        };
    };
    g_RunnerHooks.resetAfterGame.Add([] { s_calls.push_back("reset"); });
    // The wiring connects the input layer's shut-down and the sound system's
    // end, so the steps named here are replaced by them; the sound system's
    // end is seen where it closes its device (a stand-in that opens nothing).
    g_RunnerHooks.ioShutdown = [] { s_calls.push_back("io"); };
    g_RunnerHooks.soundQuit = [] { s_calls.push_back("sound"); };
    g_SoundDevice.open = [] { return true; };
    g_SoundDevice.close = [] { s_calls.push_back("sound"); };
    g_RunnerHooks.shutdownServices.Add([] { s_calls.push_back("services"); });
    std::string game = WriteGame("Hooks", kEndAtOnce);
    EXPECT_EQ(Run({"runner", "-game", game}), 0);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"final", "reset", "sound", "services"}));
    // Room End and Game End ran before the extensions' final functions.
    EXPECT_EQ(g_Events.back(), "game end");
}

// Every named step of the start and the shut-down runs once per run, in the
// order of the start-up and shut-down sequences.
std::vector<std::string> g_RunSteps;
template <size_t N>
void NoteStep();
constexpr const char* kStepNames[] = {
    "builtinTextures", "temporaryFolderCreate", "particlesInit", "pathsReset", "highScoreReset",
    "saveAreaStart", "backgroundTextures", "spriteTextures", "fontTextures", "ioInit", "splash",
    "particleTextures", "createScoreForm", "createErrorForm", "audioPrepare", "ioShutdown", "soundQuit",
    "shutdownServices", "motionGridsFree", "particlesFree", "spritesFree", "temporaryFolderDelete",
    "vertexFormatsFree", "backgroundsFree", "fontsFree", "filesClose", "timelinesFree", "soundsFree",
};
template <size_t N>
void NoteStep()
{
    g_RunSteps.push_back(kStepNames[N]);
}

TEST_F(RunTest, StartAndShutDownStepsRunOnceInOrder)
{
    g_RunSteps.clear();
    RunnerHooks& h = g_RunnerHooks;
    void (*RunnerHooks::*const kSteps[])() = {
        &RunnerHooks::builtinTextures, &RunnerHooks::temporaryFolderCreate, &RunnerHooks::particlesInit,
        &RunnerHooks::pathsReset, &RunnerHooks::highScoreReset, &RunnerHooks::saveAreaStart,
        &RunnerHooks::backgroundTextures, &RunnerHooks::spriteTextures, &RunnerHooks::fontTextures,
        &RunnerHooks::ioInit, &RunnerHooks::splash, &RunnerHooks::particleTextures,
        &RunnerHooks::createScoreForm, &RunnerHooks::createErrorForm, &RunnerHooks::audioPrepare,
        &RunnerHooks::ioShutdown, &RunnerHooks::soundQuit,
    };
    void (*const kNotes[])() = {NoteStep<0>,  NoteStep<1>,  NoteStep<2>,  NoteStep<3>,  NoteStep<4>,  NoteStep<5>,
                                NoteStep<6>,  NoteStep<7>,  NoteStep<8>,  NoteStep<9>,  NoteStep<10>, NoteStep<11>,
                                NoteStep<12>, NoteStep<13>, NoteStep<14>, NoteStep<15>, NoteStep<16>};
    static_assert(std::size(kSteps) == std::size(kNotes));
    for (size_t i = 0; i < std::size(kSteps); ++i) h.*kSteps[i] = kNotes[i];
    h.shutdownServices.Add(NoteStep<17>);
    void (*RunnerHooks::*const kFrees[])() = {
        &RunnerHooks::motionGridsFree, &RunnerHooks::particlesFree,   &RunnerHooks::spritesFree,
        &RunnerHooks::temporaryFolderDelete, &RunnerHooks::vertexFormatsFree, &RunnerHooks::backgroundsFree,
        &RunnerHooks::fontsFree,       &RunnerHooks::filesClose,      &RunnerHooks::timelinesFree,
        &RunnerHooks::soundsFree,
    };
    void (*const kFreeNotes[])() = {NoteStep<18>, NoteStep<19>, NoteStep<20>, NoteStep<21>, NoteStep<22>,
                                    NoteStep<23>, NoteStep<24>, NoteStep<25>, NoteStep<26>, NoteStep<27>};
    static_assert(std::size(kFrees) == std::size(kFreeNotes));
    for (size_t i = 0; i < std::size(kFrees); ++i) h.*kFrees[i] = kFreeNotes[i];
    // The wiring connects the built-in textures, the save area's start, the
    // background, sprite and font steps, the splash, the input layer's start and
    // shut-down, the particle tables, textures and shut-down, the sound
    // system's preparation and end and the legacy sound table's freeing, the
    // path table's reset, the timelines' end, the closing of open files, the
    // vertex formats' end and the temporary folder's making and deletion at
    // the start of the run: a test that names those steps itself sees the
    // wiring's choice replaced.
    std::string game = WriteGame("Steps", kEndAtOnce);
    EXPECT_EQ(Run({"runner", "-game", game}), 0) << Log();
    const std::vector<std::string> wired = {"builtinTextures", "saveAreaStart",    "backgroundTextures", "spriteTextures",
                                            "fontTextures",    "backgroundsFree",  "spritesFree",        "fontsFree",
                                            "ioInit",          "ioShutdown",       "particlesInit",      "particleTextures",
                                            "particlesFree",   "audioPrepare",     "soundQuit",          "pathsReset",
                                            "timelinesFree",   "filesClose",       "vertexFormatsFree",  "soundsFree",
                                            "temporaryFolderCreate", "temporaryFolderDelete", "splash"};
    std::vector<std::string> expect;
    for (const char* name : kStepNames)
        if (std::find(wired.begin(), wired.end(), name) == wired.end()) expect.push_back(name);
    // So are the high-score table's reset and its form.
    std::erase(expect, std::string("highScoreReset"));
    std::erase(expect, std::string("createScoreForm"));
    EXPECT_EQ(g_RunSteps, expect);
    // The background, sprite and font steps log themselves, in that order,
    // once the device exists.
    EXPECT_NE(Log().find("Graphics initialisation end...\nBackground_InitTextures()\nSprite_InitTextures()\n"
                         "Font_InitTextures()\n"),
              std::string::npos)
        << Log();
}

TEST_F(RunTest, ExitGameRunsAfterTheFirstEnds)
{
    std::string a = WriteGame("GameA", kEndAtOnce, -1, kNoteGame);
    std::string b = WriteGame("GameB", kEndAtOnce, -1, kNoteGame);
    EXPECT_EQ(Run({"runner", "-game", a, "-exit", b}), 0) << Log();
    EXPECT_EQ(g_Events, Events({"create", "game GameA", "room start", "step", "room end", "game end", "create",
                                "game GameB", "room start", "step", "room end", "game end"}));
    std::string log = Log();
    size_t first = log.find("RunnerLoadGame: " + a + "\n");
    size_t second = log.find("RunnerLoadGame: " + b + "\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_NE(log.find("SavePrePend = " + Path("xdg") + "/GameB/\n"), std::string::npos) << log;
    EXPECT_FALSE(g_RestartRequested);
}

TEST_F(RunTest, GameWithoutRoomsNeverRunsAFrame)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Empty";
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    w.AddStrings();
    pkgw::WriteFileBytes(Path("empty.win"), w.Build());
    EXPECT_EQ(Run({"runner", "-game", Path("empty.win")}), 1);
    EXPECT_NE(Log().find("Unable to start the game: there is no room to start in\n"), std::string::npos);
    EXPECT_EQ(Log().find("Entering main loop."), std::string::npos);
}

// "-headless": the process ends with code 0 right after the first room's
// creation code. The run happens in a child process that logs through
// "-debugoutput" into a file; the start-up log is compared line by line.
TEST_F(RunTest, HeadlessExitsZeroAfterRoomCreationCode)
{
    GTEST_FLAG_SET(death_test_style, "fast");   // the child shares this test's folder
    std::string game = WriteGame("Headless", kNote, kRoomCode);
    std::string logFile = Path("debug.log");
    EXPECT_EXIT(
        {
            g_DebugConsole = TestSupport_StartDebugConsole();
            Run({"runner", "-game", game, "-headless", "-debugoutput", logFile});
            std::_Exit(3);   // never reached
        },
        ::testing::ExitedWithCode(0), "");
    std::string log = ReadFile(logFile);
    std::string dir = m_dir.string() + "/";
    std::vector<std::string> lines = {
        Runner_Banner(),
        "RunnerLoadGame: " + game + "\n",
        "RunnerLoadGame() - " + game + "\n",
        "Reading File " + game + "\n",
    };
    const char* kAfterPackage[] = {
        "Get Resolution\n", "Create Window\n", "Init Graphics\n", "GR_D3D_Init()\n", "IO Init\n",
        "Process Messages\n", "Splash!\n", "Start Frame\n", "Part Create Textures\n",
        "Debug Init Remote Interface\n", "VM Init\n", "Create Score Form\n", "Create Load Form\n",
        "Create Error Form\n", "Do The Work\n", "LoadGameData()\n",
    };
    for (const char* l : kAfterPackage) lines.push_back(l);
    // From the preparation on, every line is there and nothing between.
    const std::string kTail = "PrepareGame()\n"
                              "Extension_Prepare() \n"
                              "Code_Constant_Prepare() \n"
                              "Script_Prepare() \n"
                              "TimeLine_Prepare() \n"
                              "Object_Prepare() \n"
                              "Preparing 1 objects:\n"
                              "\tObjects 0: obj\n"
                              "Code_Prepare() \n"
                              "Room_Prepare() \n"
                              "Sound_Prepare() \n"
                              "InitGraphics() \n"
                              "Finished PrepareGame() \n"
                              "Run_Start\n"
                              "StartGame()\n"
                              "room creation code ran\n";
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << line << "\n" << log;
        at = found + line.size();
    }
    size_t tail = log.find(kTail, at);
    ASSERT_NE(tail, std::string::npos) << log;
    EXPECT_EQ(log.substr(tail), kTail);   // the process ended right after the room creation code
}

} // namespace
