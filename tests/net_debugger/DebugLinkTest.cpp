// The remote debugger's link over a fake server: closed unless code opens
// it, the commands that change the run (pause, resume, step, restart,
// breakpoints), the batch and its bounds, the instance under the mouse,
// console capture, connection and disconnection, the pending error and the
// service thread around a modal box.
#include "DebugLinkSupport.h"

#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ErrorDialog.h"
#include "core/Timing.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "files/DialogAnswers.h"
#include "files/Function_Dialogs.h"
#include "core/Code_Function.h"
#include "runtime/InitFunctions.h"
#include "runtime/MainLoop.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class DebugLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_bNoStdout = true;
        g_DebugConsole = &m_debug;
        g_OutputConsole = &m_output;
    }
    void TearDown() override { TestSupport_ResetRunState(); }

    void Attach()
    {
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
    }
    void Send(uint32_t command, const DebugRequest& body = {}) { m_server.queue.push_back(body.Packet(command)); }
    std::string Output() const { return TestSupport_ConsoleText(m_output); }
    std::string DebugText() const { return TestSupport_ConsoleText(m_debug); }

    TErrStreamConsole m_debug;
    TErrStreamConsole m_output;
    FakeDebugServer m_server;
};

TEST_F(DebugLink, ClosedUnlessCodeOpensIt)
{
    Debug_InitRemoteInterface();
    EXPECT_EQ(g_DebugServer, nullptr);
    EXPECT_FALSE(g_VMDebugServer);
    EXPECT_FALSE(Debug_IsConnected());
    const int64_t before = g_DebugStepState.lastService;
    TickDebugger();
    EXPECT_EQ(g_DebugStepState.lastService, before);
    EXPECT_EQ(g_DebugFrameTimeCount, 0);
    EXPECT_EQ(Debug_PauseLoop(), 0);
    EXPECT_FALSE(g_DebuggerPause);
    // Without a socket layer's server nothing can be opened.
    EXPECT_FALSE(Debug_OpenServer(0));
    EXPECT_EQ(g_DebugServer, nullptr);
    // The modal boxes start no thread while nobody is connected.
    Debug_ModalBegin();
    Debug_ModalEnd();
}

TEST_F(DebugLink, OpenerMarksTheServerAndStartsCapture)
{
    static FakeDebugServer* s_made = nullptr;
    static int s_port = -1;
    g_pfnDebugServerOpen = [](int port) -> DebugServer* {
        s_port = port;
        s_made = new FakeDebugServer;
        return s_made;
    };
    ASSERT_TRUE(Debug_OpenServer(0));
    EXPECT_EQ(s_port, 0);
    EXPECT_EQ(g_DebugServer, s_made);
    EXPECT_TRUE(g_VMDebugServer);
    EXPECT_NE(DebugText().find("Debugger: listening on 127.0.0.1:0"), std::string::npos);
    TickDebugger();
    EXPECT_EQ(s_made->services, 1);
    Debug_CloseServer();   // deletes what the opener made
    EXPECT_EQ(g_DebugServer, nullptr);
    EXPECT_FALSE(g_VMDebugServer);
}

TEST_F(DebugLink, PauseResumeRestartAndUnknownCommands)
{
    Attach();
    Send(3);
    TickDebugger();
    EXPECT_TRUE(g_DebuggerPause);
    Send(4);
    TickDebugger();
    EXPECT_FALSE(g_DebuggerPause);
    Send(6, DebugRequest().U32(1));
    TickDebugger();
    EXPECT_EQ(g_DebugStepState.kind, 1);
    EXPECT_EQ(g_DebugStepState.line, -1);   // not inside code: no position
    EXPECT_EQ(g_DebugStepState.code, nullptr);
    g_NewRoom = kRoomNoChange;
    Send(14);
    TickDebugger();
    EXPECT_EQ(g_NewRoom, kRoomRestartGame);
    Send(5);
    TickDebugger();
    EXPECT_NE(Output().find("ProcessDebugPacket called with unknown command 5\n"), std::string::npos);
    EXPECT_TRUE(m_server.link.sent.empty());
}

TEST_F(DebugLink, BadPacketsAreIgnoredOrEndTheirCommand)
{
    Attach();
    // Under 16 bytes, a wrong magic or mark: nothing happens.
    std::vector<uint8_t> pause = DebugRequest().Packet(3);
    m_server.queue.push_back(std::vector<uint8_t>(pause.begin(), pause.begin() + 15));
    std::vector<uint8_t> wrongMark = pause;
    wrongMark[4] = 45;
    m_server.queue.push_back(wrongMark);
    TickDebugger();
    EXPECT_FALSE(g_DebuggerPause);
    // A step without its kind changes nothing.
    Send(6);
    TickDebugger();
    EXPECT_EQ(g_DebugStepState.kind, -1);
    // A batch that promises five commands and carries two answers two
    // (array rows and structure contents, each asking for none).
    Send(19, DebugRequest().U32(5).U32(12).U32(0).U32(13).U32(0));
    TickDebugger();
    ASSERT_EQ(m_server.link.sent.size(), 1u);
    DebugReply r(m_server.link.sent[0]);
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), m_server.link.sent[0].size());
    EXPECT_EQ(r.U32(), 19u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 13u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());
    // A breakpoint list whose count passes its body adds what is whole.
    Send(9, DebugRequest().U32(1000).U64(0x123).U32(1).U32(7));
    TickDebugger();
    EXPECT_EQ(VM_BreakpointCount(), 0);   // 0x123 names no unit
}

TEST_F(DebugLink, BatchOfThreeAnswersCountThreeWithThreeCommandWords)
{
    Attach();
    // VM state (flags 0), array rows (none asked) and status (echo 5).
    Send(19, DebugRequest().U32(3).U32(11).U32(0).U32(12).U32(0).U32(1).U32(5).U32(0));
    TickDebugger();
    ASSERT_EQ(m_server.link.sent.size(), 1u);
    const std::vector<uint8_t>& reply = m_server.link.sent[0];
    DebugReply r(reply);
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), uint32_t(reply.size()));
    EXPECT_EQ(r.U32(), 19u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 11u);
    EXPECT_EQ(r.U32(), 0u);   // running
    EXPECT_EQ(r.U32(), 0u);   // globals not asked
    for (int i = 0; i < 6; ++i) r.U32();
    EXPECT_EQ(r.U32(), 0u);   // instances not asked
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(r.U32(), 0u);   // no arrays
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);   // running
    EXPECT_EQ(r.U32(), 5u);   // the echo
    EXPECT_TRUE(r.ok);
}

TEST_F(DebugLink, InstanceUnderTheMouseReply)
{
    Attach();
    g_DebugInstanceUnderMouse = 100007;
    Send(15);
    TickDebugger();
    ASSERT_EQ(m_server.link.sent.size(), 1u);
    DebugReply r(m_server.link.sent[0]);
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), 16u);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.U32(), 100007u);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugLink, ConsoleCaptureKeepsWholeTextsOnly)
{
    // Nothing is captured before a debugger connects.
    g_pDebugAppendOutput("before\n");
    EXPECT_EQ(Debug_CapturedLength(), 0u);
    Attach();
    EXPECT_NE(Output().find("Debugger connected\n"), std::string::npos);
    struct Case {
        size_t length;
        size_t expectTotal;
    };
    // From an empty capture: 32760 fits, 6 more reach 32766 exactly, one
    // more character is dropped whole, not cut.
    const Case kCases[] = {{32760, 32760}, {6, 32766}, {1, 32766}, {10, 32766}};
    for (const Case& c : kCases) {
        Debug_AppendOutput(std::string(c.length, 'x').c_str());
        EXPECT_EQ(Debug_CapturedLength(), c.expectTotal) << c.length;
    }
    Buffer_Standard out(16, buffer_grow, 1);
    Debug_WriteOutput(&out);
    EXPECT_EQ(Debug_CapturedLength(), 0u);
    std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.Position());
    DebugReply r(bytes);
    EXPECT_EQ(r.Str(), std::string(32766, 'x'));
    // The runner's consoles copy their lines while connected.
    TConsole console(false);
    console.Output("line %d\n", 7);
    Buffer_Standard again(16, buffer_grow, 1);
    Debug_WriteOutput(&again);
    std::vector<uint8_t> b2(again.GetData(), again.GetData() + again.Position());
    DebugReply r2(b2);
    EXPECT_EQ(r2.Str(), "line 7\n");
}

TEST_F(DebugLink, DisconnectClearsBreakpointsResumesAndWaitsFramesAgain)
{
    Attach();
    g_FrameSleep = false;
    g_DebuggerPause = true;
    VMBreakpoint& slot = g_VMBreakpoints[3];
    slot.address = 0x100000010ull;
    slot.savedWord = 1;
    Debug_ClientDisconnected();
    EXPECT_EQ(VM_BreakpointCount(), 0);
    EXPECT_FALSE(g_DebuggerPause);
    EXPECT_TRUE(g_FrameSleep);
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_NE(Output().find("Debugger disconnected\n"), std::string::npos);
    Debug_AppendOutput("after\n");
    g_pDebugAppendOutput("after\n");
    Buffer_Standard out(16, buffer_grow, 1);
    Debug_WriteOutput(&out);
}

TEST_F(DebugLink, RuntimeErrorWhileConnectedEntersThePauseLoop)
{
    Attach();
    g_pfnDebuggerTakesError = Debug_TakeError;
    g_bHeadless = true;
    static std::string s_seen;
    static int s_loops = 0;
    s_seen.clear();
    s_loops = 0;
    m_server.onService = [this] {
        ++s_loops;
        s_seen = Debug_PendingError();
        EXPECT_TRUE(g_DebuggerPause);
        Send(4);
    };
    Error_Show("The thing went wrong", false);
    EXPECT_EQ(s_loops, 1);
    EXPECT_NE(s_seen.find("The thing went wrong"), std::string::npos);
    EXPECT_FALSE(g_DebuggerPause);
    Buffer_Standard out(16, buffer_grow, 1);
    Debug_WritePendingError(&out);
    Debug_WritePendingError(&out);   // written once, then the empty text
    std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.Position());
    DebugReply r(bytes);
    EXPECT_NE(r.Str().find("The thing went wrong"), std::string::npos);
    EXPECT_EQ(r.Str(), "");
    // Not connected: the reporter goes its own way.
    Debug_ClientDisconnected();
    s_loops = 0;
    Error_Show("again", false);
    EXPECT_EQ(s_loops, 0);
}

TEST_F(DebugLink, PingSendsToTheNamedSocketOnly)
{
    static int s_sent = 0, s_destroyed = -1;
    s_sent = 0;
    s_destroyed = -1;
    g_DebugPingHost.socketInUse = [](int id) { return id == 4; };
    g_DebugPingHost.sendFramed = [](int, const char*, int, const void* data, int size) {
        EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), "TQS:Ping");
        ++s_sent;
        return size + 12;
    };
    g_DebugPingHost.destroySocket = [](int id) { s_destroyed = id; };
    g_DebugPing.socket = 4;
    g_DebugPing.address = "127.0.0.1";
    g_DebugPing.port = 6510;
    g_DebugPing.last = Timing_Time() - 600000;
    Debug_Ping();
    EXPECT_EQ(s_sent, 1);
    Debug_Ping();   // within half a second: nothing
    EXPECT_EQ(s_sent, 1);
    EXPECT_NE(Output().find("PingIP 127.0.0.1 Port:6510\n"), std::string::npos);
    EXPECT_NE(DebugText().find("---sent= 20\n"), std::string::npos);
    // A connecting debugger drops the ping.
    Attach();
    EXPECT_EQ(s_destroyed, 4);
    EXPECT_EQ(g_DebugPing.socket, -1);
    EXPECT_FALSE(g_DebugPing.on);
    EXPECT_NE(Output().find("DebuggerDestroyIPSocket 4\n"), std::string::npos);
}

TEST_F(DebugLink, FrameTimesAccumulateOnlyWhileRunning)
{
    Attach();
    TickDebugger();
    TickDebugger();
    EXPECT_EQ(g_DebugFrameTimeCount, 2);
    g_DebuggerPause = true;
    TickDebugger();
    EXPECT_EQ(g_DebugFrameTimeCount, 2);
}

// The link is serviced by the service thread while a modal box holds the
// main thread: the box's answer is held back until the debugger has had its
// reply.
TEST_F(DebugLink, ServiceThreadAnswersWhileAModalBoxIsOpen)
{
    static std::mutex s_lock;
    static std::condition_variable s_changed;
    static bool s_replied = false;
    struct ThreadServer : FakeDebugServer {
        void Service() override
        {
            std::lock_guard<std::mutex> hold(s_lock);
            FakeDebugServer::Service();
            if (!link.sent.empty() && !s_replied) {
                s_replied = true;
                s_changed.notify_all();
            }
        }
    };
    ThreadServer s_server;
    s_server.link.sent.clear();
    s_server.queue.clear();
    s_replied = false;
    Runner_Connect();
    InitTQLFunctions();
    Debug_SetServer(&s_server);
    Debug_ClientConnected();
    {
        std::lock_guard<std::mutex> hold(s_lock);
        s_server.queue.push_back(DebugRequest().U32(1).U32(1).Packet(19));
    }
    g_DialogHost.ask = [](const DialogForm&) {
        std::unique_lock<std::mutex> hold(s_lock);
        s_changed.wait_for(hold, std::chrono::seconds(20), [] { return s_replied; });
        return DialogAnswer(true, "");
    };
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("show_message", &id));
    RValue result = RValue_MakeReal(0);
    RValue arg = RValue_MakeReal(1);
    g_BuiltinFunctions[id].handler(result, nullptr, nullptr, 1, &arg);
    {
        std::lock_guard<std::mutex> hold(s_lock);
        EXPECT_TRUE(s_replied);
        ASSERT_EQ(s_server.link.sent.size(), 1u);
        DebugReply r(s_server.link.sent[0]);
        r.U32();
        r.U32();
        EXPECT_EQ(r.U32(), 19u);
    }
    Debug_ClientDisconnected();
    Debug_SetServer(nullptr);
}

}  // namespace
