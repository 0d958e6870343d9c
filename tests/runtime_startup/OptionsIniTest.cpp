/*
 * Checks how options.ini is found beside the game file, parsed and turned into settings and
 * on-screen buttons. Text goes through Parse into an IniFile, and the readers under test copy its
 * values into globals such as g_Settings, g_VirtualKeys and g_VirtualKeyTexture, which the tests
 * then inspect. Because those globals outlive a test, the settings tests run on a fixture that
 * resets the run state, while the button tests reset the key table themselves. Key names are
 * resolved through the replaceable function pointer g_pfnFindConstant, so a test that swaps it
 * must put the old one back.
 */
#include "StartupFixture.h"

#include "core/Code_Constant.h"
#include "core/IniFile.h"
#include "core/Timing.h"
#include "runtime/OptionsIni.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Variable_Global.h"
#include "runtime/VirtualKeys.h"

#include <cstring>
#include <memory>

namespace {

// The INI reader over a text; returned by pointer, as the reader is not
// copied.
std::unique_ptr<IniFile> Parse(const std::string& text)
{
    // The length is passed along with the pointer, so zero bytes inside the text do not end it
    // early.
    auto ini = std::make_unique<IniFile>();
    ini->OpenFromString(text.data(), text.size());
    return ini;
}

// One INI text and one lookup in it. A null expect means the key must not be found at all, which
// differs from an empty string: A="" is found with an empty value, while A= with nothing behind it
// is not found.
struct ParseCase {
    const char* text;
    const char* section;
    const char* key;
    const char* expect;   // null: missing
};

// options.ini goes through the INI reader: section names are not trimmed,
// the later of equal keys wins, text before the first section and keys
// without a value on their line are ignored.
const ParseCase kParseCases[] = {
    {"[Windows]\nSleepMargin=4\n", "Windows", "SleepMargin", "4"},
    {"[Windows]\r\n  SleepMargin  =  4  \r\n", "Windows", "SleepMargin", "4"},
    {"[ Windows ]\nA=1", "Windows", "A", nullptr},
    {"[ Windows ]\nA=1", " Windows ", "A", "1"},
    {"[Windows]\nA=\"quoted value\"\n", "Windows", "A", "quoted value"},
    {"[Windows]\nA=1\nA=2\n", "Windows", "A", "2"},
    {"[Windows]\n;A=1\n#B=2\n", "Windows", "A", nullptr},
    {"[windows]\nA=1\n", "Windows", "A", nullptr},
    {"[Windows]\na=1\n", "Windows", "A", nullptr},
    {"A=1\n[Windows]\n", "", "A", nullptr},
    {"A=1\n[Windows]\n", "Windows", "A", nullptr},
    {"[Windows\nA=1\n", "Windows", "A", nullptr},
    {"[Windows]\nno equals sign\n=5\nA=x=y\n", "Windows", "A", "x=y"},
    {"[Windows]\nA=\n", "Windows", "A", nullptr},
    {"[Windows]\nA=\"\"\n", "Windows", "A", ""},
    {"", "Windows", "A", nullptr},
};

TEST(OptionsIniParse, Table)
{
    for (const ParseCase& c : kParseCases) {
        auto ini = Parse(c.text);
        // FindKey gets section and key exactly as the row spells them. The match is
        // case-sensitive, so neither [windows] nor a=1 answers a lookup of Windows and A.
        const IniKey* v = ini->FindKey(c.section, c.key);
        if (!c.expect) {
            EXPECT_EQ(v, nullptr) << c.text;
        } else {
            // Stops the test on a missing key, because the next line reads through the pointer.
            ASSERT_NE(v, nullptr) << c.text;
            EXPECT_EQ(v->value, c.expect) << c.text;
        }
    }
}

// A valid section must still be readable after 4096 bytes of noise in front of it.
TEST(OptionsIniParse, BinaryJunkNeverFails)
{
    std::string junk;
    // 131 is odd, so i * 131 + 7 runs through all 256 byte values before it repeats, and 4096
    // steps give 16 full rounds. The noise starts 7, 138, 13 and is the same on each run; it
    // includes zero bytes, line ends, brackets, quotes and equals signs.
    for (int i = 0; i < 4096; ++i) junk.push_back(char((i * 131 + 7) & 0xFF));
    // The junk may leave a '[' open (which ends a parse) or a key name
    // without its '=' (which would take the next header into the name): a
    // ']' and an '=' close both before the options.
    junk += "]=0\n[Windows]\nSleepMargin=2\n";
    auto ini = Parse(junk);
    int v = 0;
    EXPECT_TRUE(OptionsIni_GetInt(*ini, "Windows", "SleepMargin", v));
    EXPECT_EQ(v, 2);
}

// A game path and the options.ini path derived from it. The path is cut at the last separator of
// either kind and joined again with a forward slash, so C:\games\data.win gives
// C:\games/options.ini. An earlier backslash stays as it is, as in /a\b/data.win. A name without a
// folder gives an empty path.
struct PathCase {
    const char* game;
    const char* expect;
};

const PathCase kPathCases[] = {
    {"/games/fennick/data.win", "/games/fennick/options.ini"},
    {"C:\\games\\data.win", "C:\\games/options.ini"},
    {"/a\\b/data.win", "/a\\b/options.ini"},
    {"data.win", ""},
    {"", ""},
};

TEST(OptionsIniPath, Table)
{
    for (const PathCase& c : kPathCases) EXPECT_EQ(OptionsIni_PathFor(c.game), c.expect) << c.game;
}

class OptionsIniTest : public StartupTest {};

TEST_F(OptionsIniTest, WindowsSection)
{
    // The reader returned by Parse is a temporary that lives until the end of this full statement,
    // so the dereferenced object is valid for the whole call.
    IniOptions_ReadWindows(*Parse("[Windows]\nCreateTexturesOnDemand=1\nVertexBufferMethod=2\n"
                                 "AlternateSyncMethod=1\nSleepMargin=7\n"));
    EXPECT_TRUE(g_Settings.createTexturesOnDemand);
    EXPECT_EQ(g_Settings.vertexBufferMethod, kVertexBufferMemory);
    EXPECT_TRUE(g_Settings.manualVSync);
    EXPECT_EQ(g_Settings.sleepMargin, 7);
}

// Values out of range, empty, not numeric or in the wrong section. A buffer method of 7 or -1 ends
// as the ring method, and a negative margin is raised to 0. SleepMargin=abc reads as 0, while
// SleepMargin= counts as missing and leaves the default of 10. This reader ignores the [DEFAULT]
// section.
TEST_F(OptionsIniTest, WindowsSectionEdgeValues)
{
    struct Case {
        const char* text;
        int vbMethod;
        int sleepMargin;
    } cases[] = {
        {"[Windows]\nVertexBufferMethod=7\n", kVertexBufferRing, 10},
        {"[Windows]\nVertexBufferMethod=1\n", kVertexBufferPool, 10},
        {"[Windows]\nVertexBufferMethod=-1\n", kVertexBufferRing, 10},
        {"[Windows]\nSleepMargin=-5\n", kVertexBufferRing, 0},
        {"[Windows]\nSleepMargin=\n", kVertexBufferRing, 10},
        {"[Windows]\nSleepMargin=abc\n", kVertexBufferRing, 0},
        {"[DEFAULT]\nSleepMargin=3\n", kVertexBufferRing, 10},
    };
    for (const Case& c : cases) {
        // Puts the defaults back before each row. Otherwise the margin of 0 from the
        // SleepMargin=-5 row would still stand when the next row expects 10.
        CommandLine_ResetAll();
        IniOptions_ReadWindows(*Parse(c.text));
        EXPECT_EQ(g_Settings.vertexBufferMethod, c.vbMethod) << c.text;
        EXPECT_EQ(g_Settings.sleepMargin, c.sleepMargin) << c.text;
    }
}

// A setting given on the command line is not replaced by the file, whereas one without a switch,
// here CreateTexturesOnDemand, is still taken from it.
TEST_F(OptionsIniTest, CommandLineWins)
{
    // The -5 is taken as the value of -sleepmargin although it starts with a dash. It also stays
    // negative: the raise to 0 applies to the file's value, not to this one.
    Runner_ParseCommandLine({"runner", "-novb", "-sleepmargin", "-5", "-manualvsync"});
    IniOptions_ReadWindows(
        *Parse("[Windows]\nVertexBufferMethod=0\nSleepMargin=20\nAlternateSyncMethod=0\nCreateTexturesOnDemand=1\n"));
    EXPECT_EQ(g_Settings.vertexBufferMethod, kVertexBufferMemory);
    EXPECT_EQ(g_Settings.sleepMargin, -5);
    EXPECT_TRUE(g_Settings.manualVSync);
    EXPECT_TRUE(g_Settings.createTexturesOnDemand);
}

TEST_F(OptionsIniTest, DefaultSection)
{
    // OrientPortrait=2 shows that a value other than 1 also counts as on. Debug=1 sets two
    // settings, debugMode and debugFlags.
    IniOptions_ReadDefault(*Parse("[DEFAULT]\nOrientLandscape=0\nOrientPortrait=2\nDebug=1\nTrace=1\n"
                                 "[Windows]\nSleepMargin=3\n"));
    EXPECT_FALSE(g_Settings.orientation[0]);
    EXPECT_TRUE(g_Settings.orientation[1]);   // missing: on
    EXPECT_TRUE(g_Settings.orientation[2]);
    EXPECT_TRUE(g_Settings.orientation[3]);
    EXPECT_TRUE(g_Settings.debugMode);
    EXPECT_EQ(g_Settings.debugFlags, 2);
    EXPECT_TRUE(g_Settings.trace);
    EXPECT_EQ(g_Settings.sleepMargin, 3);    // the Windows section is read too

    // A second read over the first one's results, without a reset between. Explicit zeros switch
    // debug and trace off again, and the missing OrientLandscape returns to on, so an absent
    // orientation key writes its default and does not keep the earlier 0.
    IniOptions_ReadDefault(*Parse("[DEFAULT]\nDebug=0\nTrace=0\n"));
    EXPECT_FALSE(g_Settings.debugMode);
    EXPECT_FALSE(g_Settings.trace);
    EXPECT_TRUE(g_Settings.orientation[0]);
}

TEST_F(OptionsIniTest, MissingFileIsLoggedAndChangesNothing)
{
    // The fixture's folder is new and empty, so there is no options.ini beside this path. The game
    // file does not exist either, which shows that only its name is used.
    EXPECT_FALSE(OptionsIni_ReadBeside(Path("data.win")));
    std::string ini = Path("options.ini");
    EXPECT_NE(Log().find("Checking if INIFile " + ini + " Exists\n"), std::string::npos);
    EXPECT_NE(Log().find("!!!!No INI File " + ini + "\n"), std::string::npos);
    EXPECT_EQ(g_Settings.sleepMargin, 10);
}

TEST_F(OptionsIniTest, FileBesideGameIsRead)
{
    IO_ResetVirtualKeys();
    // As the runner has it: the game file and its folder are known, so
    // options.ini is a file of the game's folder.
    g_Settings.gameFile = Path("data.win");
    // Drops cached folders first, so that the paths are worked out from the game file set above
    // and not from an earlier test.
    Runner_ResetDirectories();
    Variable_BuiltIn_SetWorkingDirectory(g_Settings.gameFile);
    WriteFile("options.ini", "[Windows]\nSleepMargin=2\n[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n"
                             "[IO_BUTTON_0]\nX=1\nY=2\nW=3\nH=4\nKEY=A\n");
    EXPECT_TRUE(OptionsIni_ReadBeside(Path("data.win")));
    EXPECT_EQ(g_Settings.sleepMargin, 2);
    // The same read also fills the button table: KEY=A is stored as the character code 65.
    EXPECT_EQ(g_VirtualKeys[0].flags, kVirtualKeyInUse);
    EXPECT_EQ(g_VirtualKeys[0].key, 65);
    // The file stays open for the run, and its text is in the log.
    ASSERT_NE(g_OptionsIni, nullptr);
    EXPECT_STREQ(g_OptionsIni->ReadString("IO_BUTTON_0", "KEY", ""), "A");
    EXPECT_NE(Log().find(Path("options.ini") + " file contents: [Windows]\nSleepMargin=2\n"), std::string::npos)
        << Log();
    // Reading again (a new run) replaces it; a missing file drops it.
    std::filesystem::remove(Path("options.ini"));
    EXPECT_FALSE(OptionsIni_ReadBeside(Path("data.win")));
    EXPECT_EQ(g_OptionsIni, nullptr);
    // The key table is global, so the button read here is removed before other tests look for free
    // slots.
    IO_ResetVirtualKeys();
}

// Virtual buttons.

bool FakeConstant(const char* name, double* value)
{
    struct {
        const char* name;
        double value;
    } table[] = {{"vk_left", 37}, {"mb_left", 1}, {"mb_right", 2}, {"vk_big", 0x1234}};
    for (auto& e : table)
        if (strcasecmp(e.name, name) == 0) {
            *value = e.value;
            return true;
        }
    return false;
}

// A key text with the key code and the mouse button it must give; 0 stands for none. The two
// functions are asked separately, so MB_LEFT gives button 1 but key 0.
struct KeyCase {
    const char* text;
    int key;
    int button;
};

// Upper-case VK_ and MB_ prefixes ask the constant lookup; other text gives its first byte. So
// vk_left is 118, the code of v, and mb_right is 109, the code of m. An unknown VK_ name gives 0
// and does not fall back to the V. A constant is cut to its low byte, 0x1234 becoming 0x34, and a
// byte above 127 stays positive, as 0xC3 does. A leading space gives 0.
const KeyCase kKeyCases[] = {
    {"A", 65, 0},
    {"VK_LEFT", 37, 0},
    {"vk_left", 118, 0},
    {"VK_UNKNOWN", 0, 0},
    {"VK_BIG", 0x34, 0},
    {"MB_LEFT", 0, 1},
    {"MB_RIGHT", 0, 2},
    {"mb_right", 109, 0},
    {" A", 0, 0},
    {"", 0, 0},
    {"\xC3\xA9", 0xC3, 0},
};

TEST(VirtualKeyText, Table)
{
    auto saved = g_pfnFindConstant;
    g_pfnFindConstant = FakeConstant;
    for (const KeyCase& c : kKeyCases) {
        EXPECT_EQ(IO_VirtualKeyFromText(c.text), c.key) << c.text;
        EXPECT_EQ(IO_VirtualButtonFromText(c.text), c.button) << c.text;
    }
    // With a lookup that knows no constants, a VK_ name gives 0.
    g_pfnFindConstant = IO_NoConstants;
    EXPECT_EQ(IO_VirtualKeyFromText("VK_LEFT"), 0);
    g_pfnFindConstant = saved;
}

// The same conversion against the runner's own constants. They have to be added before the first
// lookup and are freed at the end. The lookup pointer is not set here, so this relies on the other
// tests having restored it.
TEST(VirtualKeyText, RunnerConstants)
{
    Code_Constant_AddBuiltins();
    EXPECT_EQ(IO_VirtualKeyFromText("VK_LEFT"), 37);
    EXPECT_EQ(IO_VirtualButtonFromText("MB_RIGHT"), 2);
    EXPECT_EQ(IO_VirtualKeyFromText("VK_NOT_A_KEY"), 0);
    Code_Constant_Free();
}

TEST(VirtualButtons, ReadFromIni)
{
    // Starts from an empty table, so that the flags checked below come from this read.
    IO_ResetVirtualKeys();
    auto saved = g_pfnFindConstant;
    g_pfnFindConstant = FakeConstant;
    IO_ReadVirtualButtons(*Parse("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\nTEXTURE=pad.png\n"
                                "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=5\nV=6\nKEY=VK_LEFT\n"
                                "[IO_BUTTON_1]\nX=1\nY=1\nW=1\nH=1\nBUTTON=MB_RIGHT\n"
                                "[IO_BUTTON_2]\nX=1\n"));
    // Names are resolved while the buttons are read, so the lookup can be restored before the
    // results are checked.
    g_pfnFindConstant = saved;
    EXPECT_EQ(g_VirtualKeyTexture, "pad.png");
    const SVirtualKey& a = g_VirtualKeys[0];
    EXPECT_EQ(a.flags, kVirtualKeyInUse);
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(a.x, 10);
    // The file gives a size but the table keeps edges: right is X + W = 10 + 30 = 40, and bottom
    // is Y + H = 20 + 40 = 60.
    EXPECT_EQ(a.right, 40);
    EXPECT_EQ(a.bottom, 60);
    EXPECT_EQ(a.u, 5);
    EXPECT_EQ(a.key, 37);
    EXPECT_EQ(a.button, 0);
    EXPECT_EQ(g_VirtualKeys[1].button, 2);
    EXPECT_EQ(g_VirtualKeys[1].slot, 1);
    EXPECT_EQ(g_VirtualKeys[2].flags, 0);   // only NUM_BUTTONS sections
    IO_ResetVirtualKeys();
    g_VirtualKeyTexture.clear();
}

// A button count far beyond the table and edges that do not fit in 32 bits.
TEST(VirtualButtons, HostileCountsAndSizes)
{
    IO_ResetVirtualKeys();
    IO_ReadVirtualButtons(*Parse("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2000000000\n"
                                "[IO_BUTTON_0]\nX=2147483647\nW=2147483647\nY=-2147483647\nH=-2147483647\n"));
    // The count is limited to the size of the table. Slots without a section of their own are
    // marked in use as well.
    for (const SVirtualKey& k : g_VirtualKeys) EXPECT_EQ(k.flags, kVirtualKeyInUse);
    // The sum 2147483647 + 2147483647 does not fit in 32 bits and is held at INT32_MAX; the
    // negative sum for bottom is held at INT32_MIN. Neither wraps round.
    EXPECT_EQ(g_VirtualKeys[0].right, INT32_MAX);
    EXPECT_EQ(g_VirtualKeys[0].bottom, INT32_MIN);
    EXPECT_EQ(IO_FindFreeVirtualKey(), nullptr);
    IO_DeleteVirtualKey(5);
    // Indexes just below and just above the table are ignored. Slot 5 is then the first free one,
    // which shows that no lower slot was released by them.
    IO_DeleteVirtualKey(-1);
    IO_DeleteVirtualKey(kVirtualKeySlots);
    EXPECT_EQ(IO_FindFreeVirtualKey(), &g_VirtualKeys[5]);
    IO_ClearVirtualKeys();
    EXPECT_EQ(IO_FindFreeVirtualKey(), &g_VirtualKeys[0]);
    IO_ResetVirtualKeys();
}

} // namespace
