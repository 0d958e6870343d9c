// Rooms driven by the frame loop: a room request made during a step is
// carried out at the end of that frame; restart and end act there too.
#include "RoomsFixture.h"

#include "runtime/MainLoop.h"

using namespace roomtest;

namespace {

// What the step of each frame does (index = frame number).
std::vector<void (*)()> g_StepActions;
int g_Frame = 0;

void Step()
{
    if (g_Frame < int(g_StepActions.size()) && g_StepActions[size_t(g_Frame)]) g_StepActions[size_t(g_Frame)]();
    ++g_Frame;
}

class FrameLoopRooms : public RoomsTest {
protected:
    void SetUp() override
    {
        RoomsTest::SetUp();
        m_savedHooks = g_MainLoopHooks;
        g_MainLoopHooks = MainLoopHooks{};
        Room_InstallHooks();
        g_MainLoopHooks.doAStep = Step;
        g_MainLoopHooks.startGame = Room_StartGame;
        g_MainLoopHooks.endGame = Room_EndGame;
        g_FrameSleep = false;
        g_Running = 1;
        g_Frame = 0;
        g_StepActions.clear();
    }
    void TearDown() override
    {
        g_MainLoopHooks = m_savedHooks;
        g_FrameSleep = true;
        g_Running = 0;
        RoomsTest::TearDown();
    }
    MainLoopHooks m_savedHooks;
};

} // namespace

TEST_F(FrameLoopRooms, RequestsActAtTheEndOfTheFrame)
{
    std::vector<pkgw::RoomInfo> rooms(3);
    rooms[0].name = "a";
    rooms[0].speed = 30;
    rooms[1].name = "b";
    rooms[1].speed = 45;
    rooms[1].instances = {Inst(100001, 0, 4, 4)};
    rooms[2].name = "c";
    ASSERT_TRUE(Load({LoggingObject("o")}, rooms)) << Log();
    Room_StartGame();
    MainLoop_Begin();

    g_StepActions = {
        [] {
            Command_RoomGotoNext();
            EXPECT_EQ(g_RoomIndex, 0); // still in the first room during the step
        },
        nullptr,
        Command_GameRestart,
        [] { Command_RoomGoto(2); },
        Command_RoomGotoNext, // past the last room
    };
    EXPECT_EQ(MainLoop_Frame(), 45);
    EXPECT_EQ(g_RoomIndex, 1);
    EXPECT_NE(Instance_FindById(100001), nullptr);
    EXPECT_EQ(MainLoop_Frame(), 45);
    EXPECT_EQ(g_RoomIndex, 1);
    g_Log.clear();
    EXPECT_EQ(MainLoop_Frame(), 30); // restarted: the first room again
    EXPECT_EQ(g_RoomIndex, 0);
    EXPECT_EQ(g_Log.front(), "roomend:100001");
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    MainLoop_Frame();
    EXPECT_EQ(g_RoomIndex, 2);
    EXPECT_EQ(g_Running, 1);
    MainLoop_Frame();
    EXPECT_EQ(g_NewRoom, kRoomSwitchGame);
    EXPECT_EQ(g_Running, 0); // the error ends the game at the end of the frame
    EXPECT_NE(LastError().find("Moving to next room after the last room."), std::string::npos);
}
