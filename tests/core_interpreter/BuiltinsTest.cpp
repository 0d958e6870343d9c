// The builtin registration of the package's first pass and the builtins
// registered so far: show_debug_message and game_end, called from bytecode.
#include "Bytecode2Support.h"

#include "runtime/InitFunctions.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"

#include <string>

#include "ConsoleText.h"

using namespace bc2;

namespace {

class Builtins : public Bytecode2Test {
protected:
    void SetUp() override
    {
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        // Before the harness notes the table's size: registration is once per process.
        Runner_Connect();
        InitTQLFunctions();
        Bytecode2Test::SetUp();   // the shared reset points the consoles back at their start
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
    }
    static std::string Text(const TErrStreamConsole& c) { return c.Text() ? std::string(c.Text(), c.Length()) : ""; }
    int Id(const char* name)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        return id;
    }

    TErrStreamConsole m_out, m_debug;
};

TEST_F(Builtins, RegistrationNamesEveryGroupInOrderOnce)
{
    EXPECT_EQ(TestSupport_WithoutPadSlotLines(Text(m_debug)),
              "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
              "Physics..Gamepad..Buffers..Networking..Shaders..InitPushFunctions...Nixa..Fini\n");
    const int count = g_BuiltinFunctionCount;
    InitTQLFunctions();  // a second load of the same process
    EXPECT_EQ(g_BuiltinFunctionCount, count);
}

TEST_F(Builtins, ShowDebugMessageWritesOneLineOfTheValuesText)
{
    const std::string call = Call(Id("show_debug_message"), 1) + "popz.v\n";
    ScopedValue r;
    ASSERT_TRUE(Run("push.s \"plain text\"\nconv.s.v\n" + call + "push.i.e 3\nconv.i.v\n" + call +
                        "push.d 2.5\nconv.d.v\n" + call + "push.b true\nconv.b.v\n" + call + "push.i.e 0",
                    r.v));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    EXPECT_EQ(Text(m_out), "plain text\n3\n2.50\n1\n");
}

TEST_F(Builtins, GameEndAsksForTheEndOfTheGame)
{
    const int saved = g_NewRoom;
    g_NewRoom = -1;
    ScopedValue r;
    ASSERT_TRUE(Run(Call(Id("game_end"), 0) + "ret.v", r.v));
    EXPECT_EQ(g_NewRoom, kRoomEndGame);
    EXPECT_EQ(r.v.Kind(), VALUE_UNDEFINED);
    g_NewRoom = saved;
}

}  // namespace
