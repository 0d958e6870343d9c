// The VM state answer (command 11) while the debugger holds the game at a
// breakpoint inside a script called with two arguments that has set a
// local: the running unit's handle and pc, the locals, the call stack with
// its one caller frame, and the sections that follow.
#include "net_debugger/DebugLinkSupport.h"

#include "core/Code.h"
#include "core/VMDebug.h"
#include "core_vm/VMTestSupport.h"
#include "net/Debug_Dumps.h"
#include "runtime/Run.h"

#include <memory>

namespace {

class VMState : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        g_VMDebugHooks.pauseLoop = Debug_PauseLoop;
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
        m_server.onService = [this] {
            if (!g_DebuggerPause || m_asked) return;
            m_asked = true;
            m_server.queue.push_back(DebugRequest().U32(16 | 64).Packet(11));
            m_server.queue.push_back(DebugRequest().U32(0).Packet(11));
            m_server.queue.push_back(DebugRequest().Packet(4));
        };
    }
    void TearDown() override
    {
        m_units.clear();
        VMTest::TearDown();
    }
    void Register(VMCode& c, int32_t index)
    {
        c.index = index;
        auto unit = std::make_unique<CCode>(index, false);
        unit->m_pVMCode = new VMCode(c);
        m_units.push_back(std::move(unit));
    }
    // Registers the scripts (script n under code index n + 1) and main
    // (index 0), holds the game at the line at pc 16 of script0, and runs
    // main until the debugger has asked what it asks.
    void RunHeldInScript0(const std::string& mainSource)
    {
        for (size_t i = 0; i < m_scripts.size(); ++i) Register(m_scripts[i], int32_t(i + 1));
        VMCode main = Build(mainSource, "main");
        Register(main, 0);
        VM_AddBreakpoint(VM_CodeHandle(1, 16));
        VM_PatchBreakpoints();
        VMVerifyTables t = Tables();
        std::string err;
        for (VMCode& c : m_scripts) ASSERT_TRUE(VM_PrepareCode(c, t, err)) << err;
        ASSERT_TRUE(VM_PrepareCode(main, t, err)) << err;
        ScopedValue r;
        VM_Exec(&main, nullptr, nullptr, &r.v, m_locals, 0, nullptr, 0, nullptr);
    }
    FakeDebugServer m_server;
    std::vector<std::unique_ptr<CCode>> m_units;
    bool m_asked = false;
};

double Real(DebugReply& r)
{
    const uint64_t bits = r.U64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

TEST_F(VMState, PausedInsideACalledScript)
{
    // script0: local 0 = 7 (bytes 0-15), then the held line at 16.
    AddScript("push.i.e 7\nconv.i.v\npop.v.v local.100000\npush.i.e 1\nconv.i.v\npopz.v\n");
    RunHeldInScript0("push.i.e 2\nconv.i.v\npush.i.e 3\nconv.i.v\ncall.i 100000 2\npopz.v\n");
    ASSERT_TRUE(m_asked);
    ASSERT_EQ(m_server.link.sent.size(), 2u);

    DebugReply a(m_server.link.sent[0]);
    a.U32();
    EXPECT_EQ(a.U32(), uint32_t(m_server.link.sent[0].size()));
    EXPECT_EQ(a.U32(), 11u);
    EXPECT_EQ(a.U32(), 1u);   // paused
    a.U32();                  // heap
    EXPECT_EQ(a.U64(), 0u);
    EXPECT_EQ(a.U64(), VM_CodeHandle(1, 0));
    EXPECT_EQ(a.U32(), 16u);
    EXPECT_EQ(a.U32(), 0u);   // no self
    EXPECT_EQ(a.U32(), 0u);
    ASSERT_EQ(a.U32(), 1u);   // one local
    EXPECT_EQ(a.U32(), 200000u);
    EXPECT_EQ(a.U32(), uint32_t(VALUE_REAL));
    EXPECT_EQ(Real(a), 7.0);
    EXPECT_EQ(a.U32(), 0u);   // no self record
    // The call stack: this call's two arguments, then the caller's frame.
    ASSERT_EQ(a.U32(), 2u);
    double args[2];
    for (double& v : args) {
        EXPECT_EQ(a.U32(), uint32_t(VALUE_REAL));
        v = Real(a);
    }
    EXPECT_EQ(args[0] + args[1], 5.0);
    EXPECT_NE(args[0], args[1]);
    ASSERT_EQ(a.U32(), 1u);
    EXPECT_EQ(a.U64(), VM_CodeHandle(0, 0));
    EXPECT_EQ(a.U32(), 24u);  // the caller goes on after its call
    EXPECT_EQ(a.U32(), 0u);
    EXPECT_EQ(a.U32(), 0u);
    EXPECT_EQ(a.U32(), 0u);   // the caller's own arguments
    EXPECT_EQ(a.U32(), 0u);   // and locals
    EXPECT_EQ(a.U32(), 0u);   // globals not asked
    EXPECT_EQ(a.Str(), "");   // output
    for (int i = 0; i < 6; ++i) a.U32();
    EXPECT_EQ(a.U32(), 0u);   // instances not asked
    EXPECT_EQ(a.U32(), 0u);   // render states
    EXPECT_EQ(a.U32(), 0u);   // surfaces
    EXPECT_EQ(a.Str(), "");   // no pending error
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(a.AtEnd());

    // Without the bits: a bare 0 for the locals and 0xFFFFFFFF for the stack.
    DebugReply b(m_server.link.sent[1]);
    for (int i = 0; i < 4; ++i) b.U32();
    b.U32();
    b.U64();
    b.U64();
    b.U32();
    b.U32();
    b.U32();
    EXPECT_EQ(b.U32(), 0u);
    EXPECT_EQ(b.U32(), 0u);
    EXPECT_EQ(b.U32(), 0xFFFFFFFFu);
}

TEST_F(VMState, PausedTwoCallsDeepListsEachCallersArguments)
{
    // main calls script1 with 4 and 5, which calls script0 with 2 and 3;
    // the game is held inside script0. Each frame of the stack names its
    // own caller with that caller's arguments, innermost first.
    AddScript("push.i.e 7\nconv.i.v\npop.v.v local.100000\npush.i.e 1\nconv.i.v\npopz.v\n");
    AddScript("push.i.e 2\nconv.i.v\npush.i.e 3\nconv.i.v\ncall.i 100000 2\npopz.v\n", 0);
    RunHeldInScript0("push.i.e 4\nconv.i.v\npush.i.e 5\nconv.i.v\ncall.i 100001 2\npopz.v\n");
    ASSERT_TRUE(m_asked);
    ASSERT_FALSE(m_server.link.sent.empty());

    DebugReply a(m_server.link.sent[0]);
    for (int i = 0; i < 5; ++i) a.U32();  // framing, command, paused, heap
    EXPECT_EQ(a.U64(), 0u);
    EXPECT_EQ(a.U64(), VM_CodeHandle(1, 0));
    EXPECT_EQ(a.U32(), 16u);
    a.U32();
    a.U32();
    ASSERT_EQ(a.U32(), 1u);  // script0's one local
    a.U32();
    a.U32();
    Real(a);
    EXPECT_EQ(a.U32(), 0u);  // no self record
    // Each argument list: its count, then kind and real of each.
    auto sumOfArguments = [&a](uint32_t count) {
        EXPECT_EQ(a.U32(), count);
        double sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(a.U32(), uint32_t(VALUE_REAL));
            sum += Real(a);
        }
        return sum;
    };
    EXPECT_EQ(sumOfArguments(2), 5.0);  // the held call's own
    ASSERT_EQ(a.U32(), 2u);             // two caller frames
    struct Frame {
        uint64_t handle;
        uint32_t argCount;
        double argSum;
    };
    const Frame frames[] = {{VM_CodeHandle(2, 0), 2, 9.0}, {VM_CodeHandle(0, 0), 0, 0.0}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.handle);
        EXPECT_EQ(a.U64(), f.handle);
        EXPECT_EQ(a.U32(), 24u);  // each goes on after its call
        EXPECT_EQ(a.U32(), 0u);
        EXPECT_EQ(a.U32(), 0u);
        EXPECT_EQ(sumOfArguments(f.argCount), f.argSum);
        EXPECT_EQ(a.U32(), 0u);  // no locals set
    }
    EXPECT_TRUE(a.ok);
}

}  // namespace
