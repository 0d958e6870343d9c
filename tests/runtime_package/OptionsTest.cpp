// Game options: both layouts of OPTN, the defaults, and the command line's
// window switch.
#include "PackageFixture.h"

namespace {

// Writes GEN8 before OPTN and places no string chunk itself; Build appends STRG when none was
// added, so the texts of any constants still reach the package. The version is narrowed to
// uint8_t, so it has to stay within 0 to 255.
pkgw::Bytes OptionsPackage(const pkgw::OptionsInfo& o, int version = 15)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.bytecodeVersion = uint8_t(version);
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, o);
    return w.Build();
}

// Every flag bit, one at a time, in both layouts: the option it names turns
// on, and the old layout has no bits 19, 24 and 25.
TEST_F(PackageTest, EachFlagInBothLayouts)
{
    // Pairs a bit with a pointer to the member it drives, so one loop can check them all.
    struct Flag {
        int bit;
        bool GameOptions::*member;
    };
    // Bits 10 to 14 and 19 have no row, so the loop does not exercise them.
    const Flag kFlags[] = {
        {0, &GameOptions::fullScreen},        {1, &GameOptions::flag1},
        {2, &GameOptions::newAudio},          {3, &GameOptions::flag3},
        {4, &GameOptions::showCursor},        {5, &GameOptions::flag5},
        {6, &GameOptions::flag6},             {7, &GameOptions::setDisplayMode},
        {8, &GameOptions::flag8},             {9, &GameOptions::altEnterFullScreen},
        {15, &GameOptions::freezeOnLostFocus}, {16, &GameOptions::flag16},
        {17, &GameOptions::flag17},           {18, &GameOptions::flag18},
        {20, &GameOptions::flag20},           {21, &GameOptions::errorsNeverAbort},
        {22, &GameOptions::unsetVariableIsError}, {23, &GameOptions::flag23},
        {24, &GameOptions::flag24},           {25, &GameOptions::flag25},
    };
    for (bool newLayout : {true, false}) {
        for (const Flag& f : kFlags) {
            SCOPED_TRACE(::testing::Message() << (newLayout ? "new" : "old") << " bit " << f.bit);
            for (bool on : {true, false}) {
                Package_Reset();
                // Options_SetDefaults leaves newAudio and flags 23 to 25 as they were, so a value
                // from an earlier load could pass for one that was just read. Clearing the whole
                // struct rules that out.
                g_GameOptions = {};
                pkgw::OptionsInfo o;
                o.newLayout = newLayout;
                // Bit 21, for example, gives 0x200000 in the on pass and 0 in the off pass. The
                // off pass matters most for showCursor, whose default is true: a zero flag word
                // has to turn it off.
                o.flags = on ? (1u << f.bit) : 0;
                pkgw::Bytes b = OptionsPackage(o);
                ASSERT_TRUE(LoadBoth(b)) << Log();
                // Bit 24 switched on must give true in the new layout but false in the old one,
                // where the set bit is ignored. The other rows follow the bit in both layouts.
                bool expect = on && !(!newLayout && (f.bit == 24 || f.bit == 25));
                EXPECT_EQ(g_GameOptions.*f.member, expect);
            }
        }
    }
}

TEST_F(PackageTest, ValuesInBothLayouts)
{
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout);
        Package_Reset();
        pkgw::OptionsInfo o;
        o.newLayout = newLayout;
        o.value16 = 33;
        o.windowColour = 0x123456;
        o.colourDepth = 2;
        o.resolution = 4;
        o.frequency = 5;
        o.value36 = 36;
        o.value40 = 40;
        // The default of value56 is true, so only a zero that was really read from the package can
        // make it false.
        o.value56 = 0;
        o.packageOffset = 8;
        o.constants = {{"VersionMajor", "2"}, {"Speed", "1.5"}};
        pkgw::Bytes b = OptionsPackage(o);
        // The hook is a lambda without captures, which can still reach a static local. It is set
        // back to 0 for each layout so that the second load cannot pass on the colour reported by
        // the first.
        static uint32_t colour;
        colour = 0;
        g_PackageHooks.setWindowColour = [](uint32_t c) { colour = c; };
        ASSERT_TRUE(LoadBoth(b)) << Log();
        const GameOptions& g = g_GameOptions;
        EXPECT_EQ(g.value16, 33);
        EXPECT_EQ(g.windowColour, 0x123456u);
        EXPECT_EQ(colour, 0x123456u);
        // The package stores small codes, not the quantities themselves: depth code 2 stands for
        // 32 bits, resolution code 4 for 1024 by 768 and frequency code 5 for 120 Hz.
        EXPECT_EQ(Options_ColourDepthBits(g.colourDepth), 32);
        int w = 0, h = 0;
        Options_Resolution(g.resolution, w, h);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 768);
        EXPECT_EQ(Options_FrequencyHz(g.frequency), 120);
        EXPECT_EQ(g.value36, 36);
        EXPECT_EQ(g.value40, 40);
        EXPECT_FALSE(g.value56);
        EXPECT_EQ(g.packageOffset, 8u);
        // An ASSERT, because the lines after it index element 1 and must not run on a shorter
        // list.
        ASSERT_EQ(g.constantNames.size(), 2u);
        EXPECT_EQ(g.constantNames[1], "Speed");
        EXPECT_EQ(g.constantValues[1], "1.5");
        // The constant named VersionMajor also sets the global of that meaning, with its text "2"
        // converted to a number.
        EXPECT_EQ(g_VersionMajor, 2);
    }
}

TEST_F(PackageTest, UnknownNewLayoutVersionKeepsDefaults)
{
    pkgw::OptionsInfo o;
    // A layout version the loader does not know is not an error: the load succeeds, but the flags
    // and constants are passed over. Bit 21 and the constant "A" both differ from the defaults, so
    // reading either would show.
    o.layoutVersion = 3;
    o.flags = 1u << 21;
    o.constants = {{"A", "1"}};
    pkgw::Bytes b = OptionsPackage(o);
    ASSERT_TRUE(LoadBoth(b)) << Log();
    EXPECT_FALSE(g_GameOptions.errorsNeverAbort);
    EXPECT_TRUE(g_GameOptions.showCursor);
    EXPECT_TRUE(g_GameOptions.constantNames.empty());
}

TEST_F(PackageTest, InAWindowForcesFullScreenOff)
{
    pkgw::OptionsInfo o;
    o.flags = 1u << 0;
    pkgw::Bytes b = OptionsPackage(o);
    // Has to be set before the load, since the switch is applied while the options are read and
    // overrides bit 0 from the package.
    g_bInAWindow = true;
    ASSERT_TRUE(LoadBoth(b)) << Log();
    EXPECT_FALSE(g_GameOptions.fullScreen);
}

// Below bytecode version 5 option flag 23 is not read; the defaults keep the
// audio system and flags 23 to 25 as they were.
TEST_F(PackageTest, Flag23NeedsVersion5AndDefaultsKeepSome)
{
    pkgw::OptionsInfo o;
    o.flags = 1u << 23;
    pkgw::Bytes b = OptionsPackage(o, 4);
    ASSERT_TRUE(LoadBoth(b)) << Log();
    EXPECT_FALSE(g_GameOptions.flag23);

    // Calls the defaults directly on a struct filled with non-default values, so that members
    // which are reset can be told from those left alone.
    g_GameOptions.newAudio = true;
    g_GameOptions.flag23 = g_GameOptions.flag24 = g_GameOptions.flag25 = true;
    g_GameOptions.errorsNeverAbort = true;
    g_GameOptions.constantNames = {"x"};
    Options_SetDefaults();
    EXPECT_TRUE(g_GameOptions.newAudio);
    EXPECT_TRUE(g_GameOptions.flag23 && g_GameOptions.flag24 && g_GameOptions.flag25);
    EXPECT_FALSE(g_GameOptions.errorsNeverAbort);
    EXPECT_TRUE(g_GameOptions.constantNames.empty());
    EXPECT_EQ(g_GameOptions.value16, 100);
    EXPECT_TRUE(g_GameOptions.value56);
}

} // namespace
