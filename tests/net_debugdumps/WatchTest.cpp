// Watches (command 10) while the debugger holds the game at a breakpoint
// inside a script that has set a local: an expression on the local, the
// string and function fix-ups, a watch whose code raises an error (the game
// goes on), a watch that never ends (stopped after its budget of
// instructions), and watches refused before they run: a fix-up offset past the
// code, code the verifier refuses, a name that resolves to nothing. And a
// watch with no code paused runs for the private instance.
#include "net_debugger/DebugLinkSupport.h"

#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/VMDebug.h"
#include "core_vm/VMTestSupport.h"
#include "net/Debug_Dumps.h"
#include "runtime/InitFunctions.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"

#include <memory>
#include <utility>

namespace {

struct WatchSpec {
    uint32_t id = 0;
    std::vector<uint8_t> code;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> variables, functions;
    std::vector<std::string> strings;
    std::vector<uint32_t> stringPushes;

    void AppendTo(DebugRequest& q) const
    {
        q.U32(id).Str("expression text");
        q.U32(uint32_t(code.size()));
        q.body.insert(q.body.end(), code.begin(), code.end());
        for (const auto* fixups : {&variables, &functions}) {
            q.U32(uint32_t(fixups->size()));
            for (const auto& f : *fixups) {
                q.Str(f.first).U32(uint32_t(f.second.size()));
                for (uint32_t o : f.second) q.U32(o);
            }
        }
        q.U32(uint32_t(strings.size()));
        for (const std::string& s : strings) q.Str(s);
        q.U32(uint32_t(stringPushes.size()));
        for (uint32_t o : stringPushes) q.U32(o);
    }
};

class Watches : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        Runner_Connect();
        int id;
        if (!Code_Function_Find("string_length", &id)) InitTQLFunctions();
        g_VMDebugHooks.pauseLoop = Debug_PauseLoop;
        Debug_SetServer(&m_server);
        Debug_ClientConnected();
    }
    void TearDown() override
    {
        Debug_ResetState();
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
    std::vector<uint8_t> Assemble(const std::string& source)
    {
        VMAsmUnit unit;
        unit.strings = {"abc"};
        std::string err;
        EXPECT_TRUE(VM_Assemble(source, unit, err)) << err << "\n" << source;
        return unit.code;
    }
    static double F64(DebugReply& r)
    {
        const uint64_t bits = r.U64();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // The answers' (id, value as text) in order.
    static std::vector<std::pair<uint32_t, std::string>> Answers(const std::vector<uint8_t>& reply)
    {
        std::vector<std::pair<uint32_t, std::string>> out;
        DebugReply r(reply);
        r.U32();
        r.U32();
        EXPECT_EQ(r.U32(), 10u);
        const uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok; ++i) {
            const uint32_t id = r.U32();
            const uint32_t kind = r.U32();
            if (kind == VALUE_REAL) out.emplace_back(id, std::to_string(F64(r)));
            else if (kind == VALUE_STRING) out.emplace_back(id, r.Str());
            else out.emplace_back(id, "kind " + std::to_string(kind));
        }
        EXPECT_TRUE(r.ok && r.AtEnd());
        return out;
    }

    FakeDebugServer m_server;
    std::vector<std::unique_ptr<CCode>> m_units;
};

TEST_F(Watches, EvaluatedInThePausedContext)
{
    int stringLength = -1;
    ASSERT_TRUE(Code_Function_Find("string_length", &stringLength));
    std::vector<WatchSpec> watches(8);
    // 1: local 0 + 1.
    watches[0].id = 11;
    watches[0].code = Assemble("push.v local.100000\npush.i.e 1\nconv.i.v\nadd.v.v\n");
    // 2: string_length of the watch's own string 0: the push at 0 becomes a
    // push of a debugger string, the call at 12 takes the function's id.
    watches[1].id = 12;
    watches[1].code = Assemble("push.s \"abc\"\nconv.s.v\ncall.i 0 1\n");
    std::memset(watches[1].code.data() + 4, 0, 4);   // debugger string 0
    watches[1].functions = {{"string_length", {12}}};
    watches[1].strings = {"hello"};
    watches[1].stringPushes = {4};
    // 3: a runtime error while it runs.
    watches[2].id = 13;
    watches[2].code = Assemble("push.i.e 1\npush.i.e 0\ndiv.i.i\n");
    // 4: a fix-up past the code.
    watches[3].id = 14;
    watches[3].code = watches[0].code;
    watches[3].variables = {{"anything", {uint32_t(watches[0].code.size()) - 4}}};
    // 5: code the verifier refuses (a pop from an empty stack).
    watches[4].id = 15;
    watches[4].code = Assemble("popz.v\n");
    // 6: a function that does not exist.
    watches[5].id = 16;
    watches[5].code = watches[1].code;
    watches[5].functions = {{"no_such_function_here", {12}}};
    watches[5].strings = {"x"};
    watches[5].stringPushes = {4};
    // 7: a string push offset before the code's start.
    watches[6].id = 17;
    watches[6].code = watches[0].code;
    watches[6].stringPushes = {2};
    // 8: a loop that never ends: stopped once its budget is spent.
    watches[7].id = 18;
    watches[7].code = Assemble("top:\nb top\n");

    DebugRequest q;
    q.U32(uint32_t(watches.size()));
    for (const WatchSpec& w : watches) w.AppendTo(q);
    bool asked = false;
    m_server.onService = [&] {
        if (!g_DebuggerPause || asked) return;
        asked = true;
        m_server.queue.push_back(q.Packet(10));
        m_server.queue.push_back(DebugRequest().Packet(4));
    };

    // script0: local 0 = 7 (bytes 0-15), then the held line at 16, then it
    // returns local 0.
    AddScript("push.i.e 7\nconv.i.v\npop.v.v local.100000\npush.i.e 1\nconv.i.v\npopz.v\n"
              "push.v local.100000\nret.v\n");
    Register(m_scripts[0], 1);
    VMCode main = Build("push.i.e 2\nconv.i.v\npush.i.e 3\nconv.i.v\ncall.i 100000 2\n", "main");
    Register(main, 0);
    VM_AddBreakpoint(VM_CodeHandle(1, 16));
    VM_PatchBreakpoints();
    VMVerifyTables t = Tables();
    std::string err;
    ASSERT_TRUE(VM_PrepareCode(m_scripts[0], t, err)) << err;
    ASSERT_TRUE(VM_PrepareCode(main, t, err)) << err;
    ScopedValue r;
    VM_Exec(&main, nullptr, nullptr, &r.v, m_locals, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(asked);
    ASSERT_EQ(m_server.link.sent.size(), 1u);
    const auto answers = Answers(m_server.link.sent[0]);
    const std::vector<std::pair<uint32_t, std::string>> want = {
        {11, std::to_string(8.0)},    {12, std::to_string(5.0)},    {13, "Unable to evaluate"},
        {14, "Unable to evaluate"},   {15, "Unable to evaluate"},   {16, "Unable to evaluate"},
        {17, "Unable to evaluate"},   {18, "Unable to evaluate"},
    };
    EXPECT_EQ(answers, want);
    // The game went on: no error ended it, and the script returned its local.
    EXPECT_EQ(s_exits, 0);
    EXPECT_FALSE(g_CodeError);
    EXPECT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 7.0);
}

TEST_F(Watches, WithoutPausedCodeForThePrivateInstance)
{
    WatchSpec w;
    w.id = 3;
    w.code = Assemble("push.i.e 5\nconv.i.v\npush.i.e 4\nconv.i.v\nmul.v.v\n");
    DebugRequest q;
    q.U32(2);
    w.AppendTo(q);
    w.id = 4;
    w.AppendTo(q);
    m_server.queue.push_back(q.Packet(10));
    m_server.Service();
    ASSERT_EQ(m_server.link.sent.size(), 1u);
    const std::vector<std::pair<uint32_t, std::string>> want = {{3, std::to_string(20.0)}, {4, std::to_string(20.0)}};
    EXPECT_EQ(Answers(m_server.link.sent[0]), want);
    // A request cut inside its second watch answers the first one only.
    DebugRequest cut;
    cut.U32(2);
    w.AppendTo(cut);
    cut.U32(9).U32(200);
    m_server.link.sent.clear();
    m_server.queue.push_back(cut.Packet(10));
    m_server.Service();
    ASSERT_EQ(m_server.link.sent.size(), 1u);
    EXPECT_EQ(Answers(m_server.link.sent[0]).size(), 1u);
}

}  // namespace
