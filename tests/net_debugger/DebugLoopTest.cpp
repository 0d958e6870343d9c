// The interpreter under the debugger: the breakpoint table, breakpoints by
// handle (never written into code), the step rules through nested script
// calls, the break request and a break word the code itself carries.
#include "DebugLinkSupport.h"

#include "ConsoleText.h"
#include "core/Code.h"
#include "core/Console.h"
#include "core/DebugInfo.h"
#include "core/Timing.h"
#include "core/VMDebug.h"
#include "core_vm/VMTestSupport.h"
#include "runtime/Run.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Where the pause loop was entered: unit, offset and call depth.
struct Stop {
    std::string code;
    uint32_t pc;
    int32_t depth;
    bool operator==(const Stop& o) const { return code == o.code && pc == o.pc && depth == o.depth; }
};
std::ostream& operator<<(std::ostream& os, const Stop& s) { return os << s.code << ":" << s.pc << "@" << s.depth; }

class DebugLoop : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        g_DebugConsole = &m_debug;
        g_OutputConsole = &m_output;
        g_VMDebugHooks.tick = TickDebugger;
        g_VMDebugHooks.pauseLoop = Debug_PauseLoop;
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
        m_server.onService = [this] { OnService(); };
    }
    void TearDown() override
    {
        m_units.clear();
        VMTest::TearDown();
    }

    // Each service inside the pause loop records where the game is held and
    // sends the next planned command (the last one resumes).
    void OnService()
    {
        if (!g_DebuggerPause || !g_VMCurrent || !g_VMCurrent->code) return;
        m_stops.push_back({g_VMCurrent->code->name, g_VMCurrent->currentPc, g_VMCurrent->callDepth});
        if (m_plan.empty()) {
            m_server.queue.push_back(DebugRequest().Packet(4));
            return;
        }
        const int kind = m_plan.front();
        m_plan.erase(m_plan.begin());
        m_server.queue.push_back(DebugRequest().U32(uint32_t(kind)).Packet(6));
    }

    // Gives a unit its code index, line table and source, and registers a
    // code unit of that index so that handles name it.
    void Describe(VMCode& c, int32_t index, const char* source, std::vector<VMDebugEntry> entries)
    {
        c.index = index;
        c.source = source;
        m_entries.push_back(std::make_unique<std::vector<VMDebugEntry>>(std::move(entries)));
        c.debug = m_entries.back()->data();
        c.debugCount = m_entries.back()->size();
        auto unit = std::make_unique<CCode>(index, false);
        unit->m_pVMCode = new VMCode(c);
        m_units.push_back(std::move(unit));
    }

    // main (index 0): line 1 offsets 0-11, line 2 a call of script0 at 12
    // (its popz at 20), line 3 from 24. script0 (index 1): lines 1 and 2 at
    // 0 and 12.
    static constexpr const char* kLine = "push.i.e 1\nconv.i.v\npopz.v\n";
    void Program()
    {
        AddScript(std::string(kLine) + kLine);
        Describe(m_scripts[0], 1, "x = 1\r\ny = 2\r\n", {{0, 0}, {12, 7}});
        m_mainCode = Build(std::string(kLine) + "call.i 100000 0\npopz.v\n" + kLine, "main");
        Describe(m_mainCode, 0, "a = 1\r\nscript0()\r\nc = 3\r\n", {{0, 0}, {12, 7}, {24, 18}});
    }
    void RunMain()
    {
        VMVerifyTables t = Tables();
        std::string err;
        for (VMCode& s : m_scripts) ASSERT_TRUE(VM_PrepareCode(s, t, err)) << err;
        ASSERT_TRUE(VM_PrepareCode(m_mainCode, t, err)) << err;
        ScopedValue r;
        VM_Exec(&m_mainCode, nullptr, nullptr, &r.v, m_locals, 0, nullptr, 0, nullptr);
    }
    void Break(uint64_t handle)
    {
        VM_AddBreakpoint(handle);
        VM_PatchBreakpoints();
    }

    TErrStreamConsole m_debug;
    TErrStreamConsole m_output;
    FakeDebugServer m_server;
    std::vector<std::unique_ptr<std::vector<VMDebugEntry>>> m_entries;
    std::vector<std::unique_ptr<CCode>> m_units;
    VMCode m_mainCode;
    std::vector<int> m_plan;
    std::vector<Stop> m_stops;
};

TEST_F(DebugLoop, TableKeepsOneSlotPerAddressAndAtMost255)
{
    // A unit of 300 one-word instructions: every multiple of 4 is a start.
    std::string code;
    for (int i = 0; i < 300; ++i) code += "push.i.e 1\npopz.i\n";
    m_mainCode = Build(code, "long");
    Describe(m_mainCode, 2, nullptr, {});
    const uint64_t base = VM_CodeHandle(2, 0);
    VM_AddBreakpoint(base + 8);
    VM_AddBreakpoint(base + 8);
    EXPECT_EQ(VM_BreakpointCount(), 1);
    for (int i = 0; i < 300; ++i) VM_AddBreakpoint(base + 4 * uint64_t(i));
    EXPECT_EQ(VM_BreakpointCount(), 255);
    EXPECT_EQ(g_VMBreakpoints[255].address, kVMNoAddress);   // never used by adding
    VM_RemoveBreakpoint(base + 8);
    EXPECT_EQ(VM_BreakpointCount(), 254);
    VM_AddBreakpoint(base + 4 * 299);   // the freed slot takes the next one
    EXPECT_EQ(VM_BreakpointCount(), 255);
    // Each slot keeps the word at its address (the push and the popz alternate).
    for (const VMBreakpoint& b : g_VMBreakpoints) {
        if (b.address == kVMNoAddress) continue;
        uint32_t word = 0;
        std::memcpy(&word, m_mainCode.bytes + uint32_t(b.address), 4);
        EXPECT_EQ(b.savedWord, word) << uint32_t(b.address);
    }
    EXPECT_EQ(g_VMBreakpoints[0].address, base + 4 * 299);
    g_VMBreakpoints[255].address = base;   // as if a debugger had reached it
    VM_ClearBreakpoints();
    for (const VMBreakpoint& b : g_VMBreakpoints) {
        EXPECT_EQ(b.address, kVMNoAddress);
        EXPECT_EQ(b.savedWord, 0u);
    }
}

TEST_F(DebugLoop, HandlesThatNameNoInstructionArmNothing)
{
    Program();
    struct Case {
        uint64_t handle;
        bool added;
    };
    const Case kCases[] = {
        {VM_CodeHandle(0, 12), true},    // the call's word
        {VM_CodeHandle(0, 16), false},   // the call's operand
        {VM_CodeHandle(0, 13), false},   // inside a word
        {VM_CodeHandle(0, 36), false},   // past the end
        {VM_CodeHandle(7, 0), false},    // no unit 7
        {12, false},                     // a bare offset: no unit
        {~uint64_t(0) - 1, false},
    };
    for (const Case& c : kCases) {
        VM_ClearBreakpoints();
        VM_AddBreakpoint(c.handle);
        EXPECT_EQ(VM_BreakpointCount(), c.added ? 1 : 0) << std::hex << c.handle;
    }
    EXPECT_NE(TestSupport_ConsoleText(m_output).find("names no instruction: ignored"), std::string::npos);
}

TEST_F(DebugLoop, BreakpointPausesBeforeItsInstructionAndLeavesCodeAlone)
{
    Program();
    const std::vector<uint8_t> before(m_mainCode.bytes, m_mainCode.bytes + m_mainCode.size);
    // Through the command, as the debugger sets it: unit address + offset.
    m_server.queue.push_back(DebugRequest().U32(1).U64(VM_CodeHandle(0, 0) + 24).U32(1).Packet(9));
    TickDebugger();
    ASSERT_EQ(VM_BreakpointCount(), 1);
    RunMain();
    EXPECT_EQ(m_stops, (std::vector<Stop>{{"main", 24, 0}}));
    EXPECT_EQ(std::vector<uint8_t>(m_mainCode.bytes, m_mainCode.bytes + m_mainCode.size), before);
    // Removed: the code runs through.
    m_server.queue.push_back(DebugRequest().U32(1).U64(VM_CodeHandle(0, 24)).U32(0).Packet(9));
    TickDebugger();
    EXPECT_EQ(VM_BreakpointCount(), 0);
    m_stops.clear();
    RunMain();
    EXPECT_TRUE(m_stops.empty());
}

TEST_F(DebugLoop, BreakpointInACalledScriptStopsEveryCall)
{
    Program();
    Break(VM_CodeHandle(1, 12));
    RunMain();
    RunMain();
    EXPECT_EQ(m_stops, (std::vector<Stop>{{"script0", 12, 1}, {"script0", 12, 1}}));
}

TEST_F(DebugLoop, StepKindsThroughANestedCall)
{
    Program();
    Break(VM_CodeHandle(0, 12));
    // into: from main line 2 into script0's first line; over: to its line 2;
    // out: back in main after the call (still line 2, another unit); over:
    // main's line 3; then resume.
    m_plan = {0, 1, 2, 1};
    RunMain();
    EXPECT_EQ(m_stops, (std::vector<Stop>{
                           {"main", 12, 0}, {"script0", 0, 1}, {"script0", 12, 1}, {"main", 20, 0}, {"main", 24, 0}}));
}

TEST_F(DebugLoop, StepOverRunsTheCallThrough)
{
    Program();
    Break(VM_CodeHandle(0, 12));
    m_plan = {1};
    RunMain();
    EXPECT_EQ(m_stops, (std::vector<Stop>{{"main", 12, 0}, {"main", 24, 0}}));
}

TEST_F(DebugLoop, StepRules)
{
    VMCode a, b, none;
    a.source = "a";
    b.source = "b";
    VMDebugStepState step;
    step.code = &a;
    step.line = 3;
    step.depth = 1;
    struct Case {
        int kind;
        const VMCode* code;
        int32_t line;
        int32_t depth;
        bool goesOn;
    };
    const Case kCases[] = {
        {0, &a, 3, 1, true},     // the line where the step began
        {0, &a, 4, 1, false},    // into: any other line
        {0, &b, 1, 2, false},
        {0, &none, 1, 0, true},  // no source: never stops there
        {1, &b, 1, 2, true},     // over: deeper calls run through
        {1, &a, 4, 1, false},
        {1, &b, 7, 0, false},
        {2, &a, 9, 1, true},     // out: the same unit runs on
        {2, &b, 1, 2, true},
        {2, &b, 5, 1, false},    // another unit at the same depth or above
        {2, &b, 5, 0, false},
    };
    for (const Case& c : kCases) {
        step.kind = c.kind;
        EXPECT_EQ(VM_StepContinues(step, c.code, c.line, c.depth), c.goesOn)
            << c.kind << " line " << c.line << " depth " << c.depth;
    }
}

TEST_F(DebugLoop, BreakRequestAndACarriedBreakWordPause)
{
    Program();
    g_VMBreakRequest = true;
    RunMain();
    EXPECT_EQ(m_stops, (std::vector<Stop>{{"main", 0, 0}}));
    EXPECT_FALSE(g_VMBreakRequest);
    // A break word with code 0 never reaches the loop from a package: the
    // verifier refuses it, so breakpoints exist only in the armed table.
    std::string why;
    ScopedValue r;
    EXPECT_FALSE(Run("push.i.e 1\nconv.i.v\npopz.v\nbreak 0\npush.i.e 5\nret.i", r.v, &why));
    EXPECT_NE(why.find("breakpoint in package code"), std::string::npos) << why;
}

TEST_F(DebugLoop, WithoutAServerCodeRunsOnThePreparedForm)
{
    Debug_ClientDisconnected();
    Debug_SetServer(nullptr);
    Program();
    Break(VM_CodeHandle(0, 12));
    g_VMBreakRequest = true;
    RunMain();
    EXPECT_TRUE(m_stops.empty());
    EXPECT_TRUE(g_VMBreakRequest);   // nobody looked
}

TEST_F(DebugLoop, PollServicesTheLinkInLongRuns)
{
    // A loop of about 100,000 instructions passes the poll's count several
    // times; the clock stands still, so only the first poll finds half a
    // second passed since the link's last service.
    struct StillClock : ITimeSource {
        int64_t NowMicros() override { return 50000000; }
        void SleepMicros(int64_t) override {}
    } clock;
    Timing_SetSource(&clock);
    g_DebugStepState.lastService = Timing_Time() - 600000;
    const int before = m_server.services;
    ScopedValue r;
    const bool ran = Run(R"(
    push.i.e  0
    conv.i.v
    pop.v.v   local.100000
top:
    push.l.v  local.100000
    push.i    10000
    conv.i.v
    set.v.v   lt
    bf        end
    push.l.v  local.100000
    push.i.e  1
    add.i.v
    pop.v.v   local.100000
    b         top
end:
    push.l.v  local.100000
    ret.v
)", r.v);
    const int services = m_server.services - before;
    Timing_SetSource(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(r.v.val, 10000.0);
    EXPECT_EQ(services, 1);
}

}  // namespace
