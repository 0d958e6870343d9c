// The debugger's game structure (command 2) of a writer-made package loaded
// in this process: the seven tags in order ("_REV" on the wire), code units
// with their bytecode padded to 4, objects with events by type and handles,
// scripts, the name tables, rooms with and without creation code, and no
// timelines.
#include "DebugLinkSupport.h"

#include "DebugFixtureGame.h"
#include "ConsoleText.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "RunnerReset.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/VM.h"
#include "core/Console.h"
#include "core/Package.h"
#include "core/VMDebug.h"
#include "net/Debug_GameData.h"
#include "runtime/LoadGameData.h"
#include "runtime/Wiring.h"

#include <algorithm>

namespace {

// Loading is left to each test through Load(), so a test that skips it sees the state right after
// the reset, with no game in it.
class GameStructure : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_bNoStdout = true;
        g_DebugConsole = &m_debug;
        g_OutputConsole = &m_output;
        Runner_Connect();
    }
    void TearDown() override { TestSupport_ResetRunState(); }

    void Load()
    {
        m_package = DebugFixtureGame();
        std::string error;
        // A failed ASSERT here returns from Load() only. The calling test runs on and fails again
        // at its own checks.
        ASSERT_TRUE(DebugFixtureGame_Load(m_package, error)) << error;
    }

    TErrStreamConsole m_debug;
    TErrStreamConsole m_output;
    // Held by the fixture so that the package bytes outlive Load() and last for the whole test.
    pkgw::Bytes m_package;
};

TEST_F(GameStructure, SectionsAgreeWithThePackage)
{
    Load();
    FakeDebugLink link;
    // Starts at 16 bytes, far less than the structure needs, so the writer depends on buffer_grow.
    Buffer_Standard reply(16, buffer_grow, 1);
    Debug_SendGameStructure(&link, &reply);
    ASSERT_EQ(link.sent.size(), 1u);
    const std::vector<uint8_t>& b = link.sent[0];
    EXPECT_NE(TestSupport_ConsoleText(m_debug).find("Debug_SendGameStructure: packet size " + std::to_string(b.size())),
              std::string::npos);
    // The reader keeps a reference to link.sent[0]. Another Send could move the vector's elements
    // and leave it dangling.
    DebugReply r(b);
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), uint32_t(b.size()));
    EXPECT_EQ(r.U32(), 2u);
    // The raw read below bypasses DebugReply's bounds check, so the length is tested first. Offset
    // 12 follows three 4-byte words, and r does not move, so the next U32 reads the same four
    // bytes as a number.
    ASSERT_GE(b.size(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 12), 4), "_REV");
    EXPECT_EQ(r.U32(), kDebugTagVersion);
    EXPECT_EQ(r.U32(), 4u);
    r.U32();   // os_type

    EXPECT_EQ(r.U32(), kDebugTagCode);
    ASSERT_EQ(r.U32(), 3u);
    const char* kUnits[] = {"tql_Room_room0_Create", "tql_Object_obj_Step_0", "tql_Script_helper"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.U32(), i);
        EXPECT_EQ(r.Str(), kUnits[i]);
        const uint32_t length = r.U32();
        const CodeEntry& e = g_CodeEntries[i];
        EXPECT_EQ(length, e.length);
        // Guards the iterators below, which would otherwise run past the packet on a wrong length.
        ASSERT_LE(r.at + length, b.size());
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(r.at), b.begin() + long(r.at + length)),
                  std::vector<uint8_t>(g_Package.data + e.bytecode, g_Package.data + e.bytecode + length));
        // The length word counts the bytes without padding, but the next entry starts on a
        // multiple of 4: a length of 5 skips 8 bytes, a length of 8 skips 8.
        r.Bytes((length + 3) / 4 * 4);
    }

    // The event's unit is one a breakpoint handle can name.
    ASSERT_NE(VM_CodeOfIndex(1), nullptr);

    EXPECT_EQ(r.U32(), kDebugTagObjects);
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);        // index
    EXPECT_EQ(r.U32(), 1u | 2u);   // solid, visible
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    // The signed depth travels as its 32-bit pattern, so -7 arrives as 0xFFFFFFF9.
    EXPECT_EQ(r.U32(), uint32_t(-7));
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Str(), "obj");
    // Every type has a count word even when it has no events. Only type 3 is filled, from the
    // fixture's obj.events[3].
    for (int type = 0; type < 11; ++type) {
        const uint32_t n = r.U32();
        if (type != 3) {
            EXPECT_EQ(n, 0u) << type;
            continue;
        }
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(r.U32(), 0u);   // event number
        EXPECT_EQ(r.U32(), 1u);   // code index
        EXPECT_EQ(r.U64(), VM_CodeHandle(1, 0));
        EXPECT_EQ(r.Str(), "tql_Object_obj_Step_0");
    }

    EXPECT_EQ(r.U32(), kDebugTagScripts);
    ASSERT_EQ(r.U32(), 1u);
    // The code index the fixture wrote after the name in SCPT.
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U64(), VM_CodeHandle(2, 0));
    EXPECT_EQ(r.Str(), "helper");

    EXPECT_EQ(r.U32(), kDebugTagNames);
    const uint32_t functions = r.U32();
    EXPECT_EQ(functions, uint32_t(g_BuiltinFunctionCount));
    // Testing r.ok ends the loop at the first bad string, so a corrupt count cannot keep it
    // spinning.
    for (uint32_t i = 0; i < functions && r.ok; ++i) r.Str();
    const uint32_t variables = r.U32();
    for (uint32_t i = 0; i < variables && r.ok; ++i) r.Str();
    ASSERT_EQ(r.U32(), 1u);   // globals
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Str(), "counter");
    const uint32_t instance = r.U32();
    for (uint32_t i = 0; i < instance && r.ok; ++i) {
        // Each entry is a number and then a name. The numbers have no gaps: the third entry must
        // be 100002.
        EXPECT_EQ(r.U32(), 100000u + i);
        r.Str();
    }
    EXPECT_EQ(r.U32(), 0u);   // ids from 200000
    EXPECT_EQ(r.U64(), 0u);
    const uint32_t strings = r.U32();
    EXPECT_EQ(strings, g_StringCount);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < strings && r.ok; ++i) texts.push_back(r.Str());
    // The literal that the helper script pushes. Its place in the table is not fixed here, only
    // its presence.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "hello"), texts.end());

    EXPECT_EQ(r.U32(), kDebugTagCreation);
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Str(), "room0");
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U64(), VM_CodeHandle(0, 0));
    EXPECT_EQ(r.U32(), 0u);   // its instance has no creation code
    EXPECT_EQ(r.Str(), "room1");
    // Without creation code the index is -1 and no handle follows, so the next word is already the
    // instance count.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0u);

    EXPECT_EQ(r.U32(), kDebugTagTimelines);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.ok);
    // Both checks are needed: ok catches a packet that is too short, AtEnd one with bytes left
    // over.
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(GameStructure, EmptyGameStillWritesEverySection)
{
    Buffer_Standard reply(16, buffer_grow, 1);
    Debug_WriteGameStructure(&reply);
    // Only the bytes up to Position() were written; the buffer itself may be larger.
    std::vector<uint8_t> b(reply.GetData(), reply.GetData() + reply.Position());
    DebugReply r(b);
    r.U32();
    EXPECT_EQ(r.U32(), uint32_t(b.size()));
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), kDebugTagVersion);
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), kDebugTagCode);
    // A zero count has no entries behind it, so the next tag follows directly.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), kDebugTagObjects);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), kDebugTagScripts);
    EXPECT_EQ(r.U32(), 0u);
}

}  // namespace
