// The sound chunks as the loaders read them (Fennick's package, broken SOND,
// AUDO and AGRP chunks), the start-up's switches ("-noaudio", a device that
// cannot be opened) and the audio builtins' gate.
#include "AudioFixture.h"

#include "audio/Function_Sound.h"
#include "core/Code_Function.h"
#include "core/ArgConvert.h"
#include "core/RValue.h"

#include <cstdio>

namespace {

// Loads packages, whole, damaged or with gaps, and reads back what the loaders bound to the sound
// indices; then swaps the open and close hooks of g_SoundDevice to see how the start-up and the
// builtins behave with audio on and off.
class SoundLoadTest : public AudioTest {};

TEST_F(SoundLoadTest, FennicksPackageHasThreeStreamedSounds)
{
    // This needs the game package already built in the binary directory; without it the test fails
    // here.
    FILE* f = std::fopen(RUNNER_BINARY_DIR "/game/fennick.win", "rb");
    ASSERT_NE(f, nullptr);
    pkgw::Bytes bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    ASSERT_TRUE(Load(bytes));
    struct Want {
        const char* name;
        float gain;
    };
    // The order counts, since a row's position is the index the sound must have. The gains are
    // float literals because they are compared exactly below.
    const Want kWant[] = {{"sndRight", 0.5f}, {"sndFalse", 0.5f}, {"sndWon", 0.7f}};
    ASSERT_EQ(Audio_GetSoundCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Audio_FindSoundByName(kWant[i].name), i);
        const CSoundAsset* s = Audio_GetSound(i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->gain, kWant[i].gain) << kWant[i].name;
        EXPECT_TRUE(s->streamed && s->compressed) << kWant[i].name;
        // A streamed sound has no data bound from the package, just the name of its file.
        EXPECT_EQ(s->embedded, nullptr);
        EXPECT_EQ(s->group, 0);
        EXPECT_STREQ(s->fileName, (std::string(kWant[i].name) + ".ogg").c_str());
    }
    EXPECT_EQ(Audio_GetSound(3), nullptr);
}

TEST_F(SoundLoadTest, KindsSetHowASoundPlays)
{
    struct Case {
        uint32_t kind;
        bool streamed, compressed, decodeOnLoad;
    };
    // The flags stand in the order streamed, compressed, decodeOnLoad. Compressed does not imply
    // streamed: 102 sets the former alone. Kinds 101 and 104 set none, like 0.
    const Case kCases[] = {
        {0, false, false, false},  {5, true, true, false},    {100, true, true, false},
        {101, false, false, false}, {102, false, true, false}, {103, false, false, true},
        {104, false, false, false},
    };
    // The first seven records match kCases index for index. The second "s0" then gets index 7 and
    // the gap index 8, which the checks at the end rely on.
    std::vector<pkgw::SoundRecord> sounds;
    for (const Case& c : kCases) sounds.push_back(Sound("s" + std::to_string(c.kind), c.kind, 1.0f, -1));
    sounds.push_back(Sound("s0", 0, 0.25f, -1));   // a second "s0": the later one is found
    pkgw::SoundRecord gap;
    gap.present = false;
    sounds.push_back(gap);
    ASSERT_TRUE(Load(Package(sounds, {})));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const CSoundAsset* s = Audio_GetSound(int(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->streamed, kCases[i].streamed) << kCases[i].kind;
        EXPECT_EQ(s->compressed, kCases[i].compressed) << kCases[i].kind;
        EXPECT_EQ(s->decodeOnLoad, kCases[i].decodeOnLoad) << kCases[i].kind;
    }
    EXPECT_EQ(Audio_FindSoundByName("s0"), int(std::size(kCases)));
    // The gap at index 8 gives null but still counts, so the count is 9.
    EXPECT_EQ(Audio_GetSound(int(sounds.size()) - 1), nullptr);
    EXPECT_EQ(Audio_GetSoundCount(), int(sounds.size()));
}

// Damage done to a built package: at the offset of a label or chunk, a word.
struct Damage {
    const char* what;
    // True: Load must fail. False: Load must succeed, with sound 0 left without embedded data.
    bool refused;
    // Gets the writer as well as the bytes, because the writer knows where the chunks landed once
    // Build has run.
    void (*apply)(pkgw::PackageWriter& w, pkgw::Bytes& b);
};

void PutWord(pkgw::Bytes& b, size_t at, uint32_t v) { pkgw::SetU32(b, at, v); }

// Chunks are numbered in the order the test below writes them: 0 is SOND, 1 AGRP, 2 AUDO. A
// chunk's data starts with its count, and the word at +4 is the offset of its first entry.
const Damage kDamage[] = {
    {"SOND count beyond the chunk", true,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) { PutWord(b, w.ChunkDataOffset(0), 1000); }},
    {"SOND record beyond the package", true,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) { PutWord(b, w.ChunkDataOffset(0) + 4, uint32_t(b.size() - 8)); }},
    {"SOND name outside the package", true,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) {
         // Follows the offset at +4 to the sound's record and overwrites that record's first word,
         // the offset of its name.
         PutWord(b, pkgw::GetU32(b, w.ChunkDataOffset(0) + 4), 0xFFFFFF00u);
     }},
    {"AGRP count beyond the chunk", true,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) { PutWord(b, w.ChunkDataOffset(1), 99); }},
    {"AUDO count beyond the chunk", true,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) { PutWord(b, w.ChunkDataOffset(2), 0x40000000u); }},
    // Entries that do not fit bind nothing; the package stays good.
    {"AUDO index beyond the list", false,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) {
         // The AUDO index lies 32 bytes into the record. The package has one entry, so 5 is out of
         // range.
         PutWord(b, pkgw::GetU32(b, w.ChunkDataOffset(0) + 4) + 32, 5);
     }},
    {"AUDO entry offset beyond the package", false,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) { PutWord(b, w.ChunkDataOffset(2) + 4, 0xFFFFFFF0u); }},
    {"AUDO entry size beyond the package", false,
     [](pkgw::PackageWriter& w, pkgw::Bytes& b) {
         // An entry begins with its size, so this leaves the offset good and makes the length run
         // past the end.
         PutWord(b, pkgw::GetU32(b, w.ChunkDataOffset(2) + 4), 0x7FFFFFFFu);
     }},
};

TEST_F(SoundLoadTest, BrokenChunksAreRefusedOrBindNothing)
{
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        pkgw::PackageWriter w;
        // Keep the order SOND, AGRP, AUDO: kDamage addresses the chunks by number.
        pkgw::WriteSOND(w, {Sound("sndA", 0, 1.0f, 0)});
        pkgw::WriteAGRP(w, {"audiogroup_default"});
        pkgw::WriteAUDO(w, {pkgw::Bytes(64, 7)});
        pkgw::Bytes bytes = w.Build();
        ASSERT_TRUE(Load(bytes));
        // The undamaged package must bind its 64 bytes first; otherwise a null after the damage
        // would prove nothing.
        ASSERT_NE(Audio_GetSound(0)->embedded, nullptr);
        EXPECT_EQ(Audio_GetSound(0)->embeddedSize, 64u);
        d.apply(w, bytes);
        EXPECT_EQ(Load(bytes), !d.refused);
        if (!d.refused) {
            EXPECT_EQ(Audio_GetSound(0)->embedded, nullptr);
        }
        Sound_ResetResources();
    }
}

TEST_F(SoundLoadTest, NoAudioOpensNoDevice)
{
    ASSERT_TRUE(Load(Package({Sound("sndA", 0, 1.0f, -1)}, {})));
    // Static, so that the hook's lambda can count without a capture. It is zeroed separately
    // because a static keeps its value if the test runs again in the same process.
    static int opened;
    opened = 0;
    // The hook would succeed if it were called, so a count of 0 shows that the switch kept it from
    // being called.
    g_SoundDevice.open = [] { return ++opened, true; };
    g_SoundDevice.close = [] {};
    g_Settings.noAudio = true;
    // Running without audio is not a failed start: Sound_Prepare still returns true, and plays
    // answer -1.
    ASSERT_TRUE(Sound_Prepare());
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(g_AudioDisabled);
    EXPECT_EQ(Audio_IsNewSystem(), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0, 0), -1);
    SoundTick();
}

// The device opened ahead on a thread: opened once whichever way, taken by
// "Sound_Prepare", closed once by Sound_Quit also when no start reached
// "Sound_Prepare", never opened with "-noaudio"; a device that failed to
// open ahead leaves the run without audio.
TEST_F(SoundLoadTest, TheDeviceOpenedAheadIsTakenOnceAndClosedOnce)
{
    struct Case {
        const char* name;
        bool noAudio, opens, prepared;
        int wantOpened, wantClosed;
        bool wantDisabled;
    };
    // Columns: noAudio, opens, prepared, then the wanted opens, closes and g_AudioDisabled. A
    // failed open counts as opened but leaves nothing to close, hence 1 and 0 in the third row.
    // The second row's last value is not checked, as that case skips Sound_Prepare.
    const Case cases[] = {
        {"opened ahead, then prepared", false, true, true, 1, 1, false},
        {"opened ahead, the start ends before the sounds", false, true, false, 1, 1, true},
        {"failed ahead", false, false, true, 1, 0, true},
        {"-noaudio", true, true, true, 0, 0, true},
    };
    static int opened, closed;
    static bool opens;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(Package({Sound("sndA", 0, 1.0f, -1)}, {})));
        opened = closed = 0;
        opens = c.opens;
        g_SoundDevice.open = [] { return ++opened, opens; };
        g_SoundDevice.close = [] { ++closed; };
        g_Settings.noAudio = c.noAudio;
        // Starts out disabled, so the false wanted in the first row has to come from
        // Sound_Prepare.
        g_AudioDisabled = true;
        Sound_StartOpeningDevice();
        if (c.prepared) {
            ASSERT_TRUE(Sound_Prepare());
            EXPECT_EQ(g_AudioDisabled, c.wantDisabled);
        }
        Sound_Quit();
        // The count is read after Sound_Quit and not right after Sound_StartOpeningDevice, when
        // the thread may not have called the hook yet.
        EXPECT_EQ(opened, c.wantOpened);
        EXPECT_EQ(closed, c.wantClosed);
        Sound_Quit();   // nothing is left to close twice
        EXPECT_EQ(closed, c.wantClosed);
        // The last row turns the switch on, and g_Settings outlives the loop.
        g_Settings.noAudio = false;
        Sound_ResetResources();
    }
}

TEST_F(SoundLoadTest, ADeviceThatCannotBeOpenedRunsWithoutAudio)
{
    ASSERT_TRUE(Load(Package({Sound("sndA", 0, 1.0f, -1)}, {})));
    g_SoundDevice.open = [] { return false; };
    // Nothing was opened ahead here, so Sound_Prepare meets the failing hook itself. It still
    // returns true and turns audio off.
    ASSERT_TRUE(Sound_Prepare());
    EXPECT_TRUE(g_AudioDisabled);
    EXPECT_FALSE(g_UseNewAudio);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0, 0), -1);
    Sound_Quit();
}

TEST_F(SoundLoadTest, BuiltinsLeaveTheirResultUndefinedWhileAudioIsOff)
{
    // Builtins are registered once per process.
    int found = -1;
    if (!Code_Function_Find("audio_sound_get_listener_mask", &found)) InitSoundFunctions();
    Start({Sound("sndA", 0, 1.0f, -1)});
    struct Row {
        const char* name;
        int argc;
        double on;   // the result with audio on
    };
    // 400001 is the first voice id after a start. One row plays a sound, once with audio on; a
    // second such row would have to expect 400002.
    const Row kRows[] = {
        {"audio_system", 0, 1.0},
        {"audio_play_sound", 3, 400001.0},   // a sound without data: the voice id, though nothing starts
        {"audio_music_is_playing", 0, 0.0},
        {"audio_get_master_gain", 1, 1.0},
        {"audio_sound_get_pitch", 1, 1.0},
    };
    for (const Row& r : kRows) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(r.name, &id)) << r.name;
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
        // Three arguments cover the longest row; the others pass a smaller argc over the same
        // array.
        RValue args[3] = {RValue_MakeReal(0), RValue_MakeReal(1), RValue_MakeReal(0)};
        RValue result = RValue_MakeUndefined();
        g_AudioDisabled = false;
        handler(result, nullptr, nullptr, r.argc, args);
        EXPECT_EQ(result.kind, VALUE_REAL) << r.name;
        EXPECT_EQ(RValue_ToReal(result), r.on) << r.name;
        // Cleared again, or the real number from the call with audio on would still be there and
        // hide what the second call does.
        result = RValue_MakeUndefined();
        g_AudioDisabled = true;
        handler(result, nullptr, nullptr, r.argc, args);
        EXPECT_EQ(result.kind, VALUE_UNDEFINED) << r.name;
    }
    g_AudioDisabled = false;
}

} // namespace
