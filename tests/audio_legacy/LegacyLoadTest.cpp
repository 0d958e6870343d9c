// Reading SOND and AUDO for the legacy system: the record's fields, and
// broken chunks refused or binding nothing.
#include "LegacyFixture.h"

namespace {

TEST_F(LegacyTest, RecordsFillTheTable)
{
    pkgw::SoundRecord a = Legacy("sndA", 0, "a.wav", 0.75f, 2);
    a.effects = 5;
    a.pan = -0.5f;
    pkgw::SoundRecord b = Legacy("sndB", 7, "music/b.mp3", 1.0f, 1, ".mp3");
    b.group = 0;   // no preload
    // An absent record still takes its place in the list, so sndB lands at index 2 and index 1
    // must read as no sound.
    pkgw::SoundRecord gap;
    gap.present = false;
    ASSERT_TRUE(Load(Package({a, gap, b}, {Wave(Tone(100))}), false));
    EXPECT_TRUE(g_AudioSounds.empty()) << "the new system's table stays empty";
    ASSERT_EQ(Sound_GetCount(), 3);
    const CSound* s = Sound_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 2);
    EXPECT_STREQ(s->extension, ".wav");
    EXPECT_STREQ(s->fileName, "a.wav");
    EXPECT_EQ(s->effects, 5);
    // 0.75 and -0.5 are exact in binary, so comparing for equality survives the change from float
    // to double.
    EXPECT_EQ(s->volume, 0.75);
    EXPECT_EQ(s->pan, -0.5);
    EXPECT_TRUE(s->preload);
    EXPECT_EQ(s->audoIndex, 0);
    EXPECT_NE(s->embedded, nullptr);
    EXPECT_EQ(s->embeddedSize, Wave(Tone(100)).size());
    EXPECT_FALSE(Sound_Exists(1));
    EXPECT_STREQ(Sound_GetName(1), "<undefined>");
    EXPECT_EQ(Sound_Get(2)->embedded, nullptr) << "AUDO index 7 of a list of one";
    EXPECT_FALSE(Sound_Get(2)->preload);
    EXPECT_STREQ(Sound_GetName(2), "sndB");
    EXPECT_NE(Debug().find("Sound_Init()\n"), std::string::npos);
    EXPECT_NE(Debug().find("Wave_Init()\n"), std::string::npos);
}

// Damages one entry of an otherwise good package and checks that the load succeeds, with just that
// sound left unbound.
TEST_F(LegacyTest, AnEntryRunningPastThePackageBindsNothing)
{
    pkgw::PackageWriter w;
    pkgw::WriteSOND(w, {Legacy("sndA", 0), Legacy("sndB", 1)});
    pkgw::WriteAUDO(w, {Wave(Tone(100)), Wave(Tone(100))});
    pkgw::Bytes package = w.Build();
    // The second entry's size word claims more bytes than the package holds.
    std::vector<PackageChunk> chunks;
    std::string error;
    ASSERT_TRUE(Package_Walk(package.data(), package.size(), chunks, error));
    for (const PackageChunk& c : chunks) {
        // The size word is reached through the AUDO table, so the other chunks are passed over.
        if (c.tag != Package_Tag("AUDO")) continue;
        uint32_t entry = 0;
        // The chunk's data starts with the count, then one offset per entry: +4 is entry 0, +8 is
        // entry 1. The offset counts from the start of the package, so it indexes the bytes
        // directly.
        std::memcpy(&entry, &package[c.offset + 8], 4);
        // 0x7FFFFFF0 is still positive as a signed 32-bit number, so a test for negative sizes
        // alone would not catch it.
        pkgw::SetU32(package, entry, 0x7FFFFFF0u);
    }
    ASSERT_TRUE(Load(package, false));
    EXPECT_NE(Sound_Get(0)->embedded, nullptr);
    EXPECT_EQ(Sound_Get(1)->embedded, nullptr);
    EXPECT_NE(Debug().find("Wave_Init: entry 1 of sound 1 lies outside the package"), std::string::npos);
    // Preparing succeeds as a whole even though one sound has no data.
    ASSERT_TRUE(Sound_Prepare());
    EXPECT_EQ(Sound_SlotSample(Sound_Get(1)->GetHardwareSound()), nullptr);
    Call("sound_play", {R(1)});   // a slot without sample plays nothing
    EXPECT_EQ(Real("sound_isplaying", {R(1)}), 0);
}

TEST_F(LegacyTest, BrokenChunksAreRefused)
{
    struct Case {
        const char* what;
        // Receives the positions of the two chunk headers. A header takes 8 bytes, so +8 is the
        // count and +12 the first record's offset.
        void (*damage)(pkgw::Bytes& package, size_t sond, size_t audo);
    };
    const Case kCases[] = {
        {"SOND count past the chunk", [](pkgw::Bytes& p, size_t sond, size_t) { pkgw::SetU32(p, sond + 8, 1000000); }},
        {"SOND record outside", [](pkgw::Bytes& p, size_t sond, size_t) { pkgw::SetU32(p, sond + 12, 0x7FFFFFF0u); }},
        {"AUDO count past the chunk", [](pkgw::Bytes& p, size_t, size_t audo) { pkgw::SetU32(p, audo + 8, 999999); }},
    };
    for (const Case& c : kCases) {
        pkgw::PackageWriter w;
        pkgw::WriteSOND(w, {Legacy("sndA", 0)});
        pkgw::WriteAUDO(w, {Wave(Tone(100))});
        pkgw::Bytes package = w.Build();
        std::vector<PackageChunk> chunks;
        std::string error;
        ASSERT_TRUE(Package_Walk(package.data(), package.size(), chunks, error));
        size_t sond = 0, audo = 0;
        for (const PackageChunk& ch : chunks) {
            // The walk gives the start of a chunk's data; stepping back 8 bytes reaches its
            // header, from which the cases count.
            if (ch.tag == Package_Tag("SOND")) sond = ch.offset - 8;
            if (ch.tag == Package_Tag("AUDO")) audo = ch.offset - 8;
        }
        c.damage(package, sond, audo);
        EXPECT_FALSE(Load(package, false)) << c.what;
        // The cases share the global tables, so what one refused load may have read is dropped
        // before the next.
        Sound_ResetResources();
    }
}

} // namespace
