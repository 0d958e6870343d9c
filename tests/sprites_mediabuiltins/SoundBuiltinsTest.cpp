// The sound resource builtins once per audio system: the legacy table answers
// every one of them; under the new audio system only the queries answer and
// sound_add, _replace, _delete, _discard and _restore leave their result
// undefined and change nothing.
#include "audio_legacy/LegacyFixture.h"

#include "runtime/Wiring.h"
#include "sprites/Function_Resource.h"

#include <cstring>
#include <fstream>

namespace {

// Marks a case that expects no result. The exact comparison in Run is sound because the value is
// only passed along and never computed; no case may expect it as a real number.
constexpr double kUndefined = -12345.678;

class SoundResources : public LegacyTest {
protected:
    void SetUp() override
    {
        LegacyTest::SetUp();
        Runner_Connect();   // the sound host reaches both audio systems
        int id = -1;
        // Registers the builtins only if a look-up fails, so that they are not entered a second
        // time when an earlier test or the base set-up has done it.
        if (!Code_Function_Find("sound_exists", &id)) InitMediaResourceFunctions();
    }
    // Run looks at text first, then at kUndefined, then at real, so real does not count when text
    // is set. The error must not be null, because Run reads its first character.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double real;          // kUndefined: no result
        const char* text;     // a text result instead
        const char* error;    // "" for no report
    };
    // Runs the cases and releases their arguments.
    void Run(std::vector<Case> cases)
    {
        // The cases run in order on the same sound table, so a row may rely on what earlier rows
        // did. The output is cleared each time to tie a report to its own case.
        for (Case& c : cases) {
            m_output.Clear();
            int id = -1;
            EXPECT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
            std::vector<RValue*> ptrs;
            // The builtin takes pointers to its arguments. They point into c.args, which must not
            // grow between here and the call.
            for (RValue& v : c.args) ptrs.push_back(&v);
            // Starts out undefined, so a builtin that never writes its result counts as giving
            // none.
            RValue r = RValue_MakeUndefined();
            Builtin_Call(nullptr, nullptr, &r, int(ptrs.size()), id, ptrs.data());
            if (c.text) {
                EXPECT_EQ(r.Kind(), unsigned(VALUE_STRING)) << c.name;
                if (r.Kind() == VALUE_STRING) EXPECT_STREQ(RValue_GetString(r), c.text) << c.name;
            } else if (c.real == kUndefined) {
                EXPECT_EQ(r.Kind(), unsigned(VALUE_UNDEFINED)) << c.name;
            } else {
                EXPECT_EQ(r.Kind(), unsigned(VALUE_REAL)) << c.name;
                if (r.Kind() == VALUE_REAL) EXPECT_EQ(r.val, c.real) << c.name;
            }
            if (*c.error) EXPECT_NE(Output().find(c.error), std::string::npos) << c.name << ": " << Output();
            else EXPECT_EQ(Output(), "") << c.name;
            RValue_Release(r);
        }
        // The arguments are released here once and for all; a caller must not use the same values
        // again after Run.
        for (Case& c : cases)
            for (RValue& v : c.args) RValue_Release(v);
    }
};

TEST_F(SoundResources, LegacyTableAnswersEveryBuiltin)
{
    // The two sounds take indices 0 and 1, so 2 does not exist at first and is the index the first
    // successful sound_add gives.
    StartLegacy({Legacy("sndA", 0), Legacy("sndB", 1)}, {Wave(Tone(4410)), Wave(Tone(2000))});
    const pkgw::Bytes wave = Wave(Tone(441));
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before sound_add opens it.
    std::ofstream(m_save + "/added.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                                  std::streamsize(wave.size()));
    g_GameOptions.newAudio = false;
    // Shows that sound 0 holds a slot beforehand; without this, the -1 after sound_discard would
    // prove nothing.
    ASSERT_GE(Sound_Get(0)->slot, 0);
    // The order of the rows matters. Sound 2 is added before its preload flag is read, sound 1
    // turns from preloaded to not by sound_replace, and it is deleted before the last look-up. For
    // the unknown index 40, sound_replace gives 0 silently, while sound_delete gives 0 with a
    // report.
    std::vector<Case> cases = {
        {"sound_exists", {R(0)}, 1, nullptr, ""},
        {"sound_exists", {R(2)}, 0, nullptr, ""},
        {"sound_name", {R(1)}, 0, "sndB", ""},
        {"sound_get_name", {R(7)}, 0, "<undefined>", ""},
        {"sound_get_kind", {R(0)}, 0, nullptr, ""},
        {"sound_get_kind", {R(-1)}, -1, nullptr, ""},
        {"sound_get_preload", {R(0)}, 1, nullptr, ""},
        {"sound_get_preload", {R(9)}, 0, nullptr, ""},
        {"sound_discard", {R(0)}, kUndefined, nullptr, ""},
        {"sound_add", {S("added.wav"), R(0), R(0.7)}, 2, nullptr, ""},
        {"sound_get_preload", {R(2)}, 1, nullptr, ""},   // 0.7 is true
        {"sound_add", {S("missing.wav"), R(0), R(1)}, -1, nullptr, ""},
        {"sound_replace", {R(40), S("added.wav"), R(0), R(1)}, 0, nullptr, ""},
        {"sound_replace", {R(1), S("added.wav"), R(0), R(0)}, 1, nullptr, ""},
        {"sound_get_preload", {R(1)}, 0, nullptr, ""},
        {"sound_delete", {R(40)}, 0, nullptr, "Trying to delete non-existing sound."},
        {"sound_delete", {R(1)}, 1, nullptr, ""},
        {"sound_exists", {R(1)}, 0, nullptr, ""},
    };
    Run(std::move(cases));
    EXPECT_EQ(Sound_Get(0)->slot, -1) << "discarded";
    // Runs apart from the list above because the slot has to be inspected between discarding and
    // restoring.
    Run({{"sound_restore", {R(0)}, kUndefined, nullptr, ""}});
    EXPECT_GE(Sound_Get(0)->slot, 0) << "restored";
}

TEST_F(SoundResources, WaveFilesCutShortAreCheckedBeforeTheyAreRead)
{
    // The chunks of a wave file must lie inside it before its samples are
    // read; one whose samples are cut short plays what is there.
    StartLegacy({Legacy("sndA", 0)}, {Wave(Tone(100))});
    g_GameOptions.newAudio = false;
    const pkgw::Bytes whole = Wave(Tone(441));
    // Gives the first n bytes; n must not exceed the size of the whole file.
    auto cut = [&](size_t n) { return pkgw::Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)); };
    pkgw::Bytes longFormat = whole;
    longFormat[16] = 200;   // the format chunk's length runs past the end
    pkgw::Bytes noFormat = whole;
    // Overwrites the format chunk's four-letter name, which follows the 12 bytes of the RIFF
    // header. Its length field stays intact, so the data chunk can still be reached by stepping
    // over this one.
    std::memcpy(noFormat.data() + 12, "junk", 4);
    struct Case {
        const char* what;
        pkgw::Bytes bytes;
        bool plays;
    };
    // The cuts follow the layout: 12 bytes of RIFF header, 8 of chunk header and 16 of format make
    // 36, and 40 ends after the name in the data chunk's header, before its length. Taking 101
    // bytes off the end leaves all headers whole and shortens only the samples.
    const Case cases[] = {
        {"the RIFF header alone", cut(12), false},
        {"no data chunk", cut(36), false},
        {"a data header cut in two", cut(40), false},
        {"a format chunk past the end", longFormat, false},
        {"samples without a format", noFormat, false},
        {"samples cut short", cut(whole.size() - 101), true},
        {"a whole file", whole, true},
    };
    // Every case writes the same file name; opening the stream for output empties the file, so no
    // bytes of a longer case remain.
    for (const Case& c : cases) {
        std::ofstream(m_save + "/cut.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        m_debug.Clear();
        RValue r = Call("sound_add", {S("cut.wav"), R(0), R(1)});
        ASSERT_EQ(r.Kind(), unsigned(VALUE_REAL)) << c.what;
        const int id = int(r.val);
        // Even a refused file gets an index and a slot. Whether its samples were taken shows only
        // in Sound_SlotSample, hence the separate check below.
        ASSERT_GE(id, 0) << c.what;
        ASSERT_GE(Sound_Get(id)->slot, 0) << c.what;
        EXPECT_EQ(Sound_SlotSample(Sound_Get(id)->slot) != nullptr, c.plays) << c.what << ": " << Debug();
        EXPECT_EQ(Debug().find("the wave file's chunks run past its end") != std::string::npos, !c.plays)
            << c.what << ": " << Debug();
        // Removes the sound again, so that cases do not pile up in the table.
        Call("sound_delete", {R(id)});
    }
}

TEST_F(SoundResources, NewAudioSystemOnlyAnswersQueries)
{
    Start({Sound("sndA", 0, 1.0f, 0), Sound("sndWon", 0, 1.0f, 1)}, {Wave(Tone(4410)), Wave(Tone(2000))});
    // Taken before the calls: an undefined result alone would not reveal a sound that was added or
    // removed all the same.
    const int count = Audio_GetSoundCount();
    // Deleting the unknown index 40 stays silent here, unlike in the legacy table. The last row
    // asks for sound 0 again, after it was to be replaced, deleted and discarded.
    std::vector<Case> cases = {
        {"sound_exists", {R(1)}, 1, nullptr, ""},
        {"sound_exists", {R(2)}, 0, nullptr, ""},
        {"sound_get_name", {R(1)}, 0, "sndWon", ""},
        {"sound_name", {R(5)}, 0, "<undefined>", ""},
        {"sound_get_kind", {R(0)}, -1, nullptr, ""},     // no legacy sound
        {"sound_get_preload", {R(0)}, 0, nullptr, ""},
        {"sound_add", {S("added.wav"), R(0), R(1)}, kUndefined, nullptr, ""},
        {"sound_replace", {R(0), S("added.wav"), R(0), R(1)}, kUndefined, nullptr, ""},
        {"sound_delete", {R(0)}, kUndefined, nullptr, ""},
        {"sound_delete", {R(40)}, kUndefined, nullptr, ""},
        {"sound_discard", {R(0)}, kUndefined, nullptr, ""},
        {"sound_restore", {R(0)}, kUndefined, nullptr, ""},
        {"sound_exists", {R(0)}, 1, nullptr, ""},
    };
    Run(std::move(cases));
    EXPECT_EQ(Audio_GetSoundCount(), count);
}

} // namespace
