// The command sequences of CD audio and of legacy music, checked word for
// word against the scripted media-command backend and its fake drive.
#include "LegacyFixture.h"

#include "platform/mci/scripted/MciScripted.h"

namespace {

using Log = std::vector<std::string>;

// Runs the media builtins against a scripted backend that records every command, so that the tests
// can compare the exact words sent.
class MediaCommandsTest : public LegacyTest {
protected:
    void SetUp() override
    {
        LegacyTest::SetUp();
        MciScripted_Install();
        // Ten tracks, each a second longer than the one before, so a length tells which track was
        // asked: track 3 gives 62000, track 10 gives 69000.
        MciScripted_Drive().msTrackLengths = {60000, 61000, 62000, 63000, 64000, 65000, 66000, 67000, 68000, 69000};
    }
    // The commands a call sent.
    template <typename F>
    Log Sent(F call)
    {
        // Cleared first, so the returned copy holds only what the call sent and stays as it is
        // when later calls add to the log.
        MciScripted_ClearLog();
        call();
        return MciScripted_Log();
    }
    // Compares whole commands, not parts of them.
    static bool Contains(const Log& log, const std::string& command)
    {
        return std::find(log.begin(), log.end(), command) != log.end();
    }
    // True when a command mentions the time format anywhere in its text, whatever format it names.
    static bool SetsTimeFormat(const Log& log)
    {
        for (const std::string& c : log)
            if (c.find("time format") != std::string::npos) return true;
        return false;
    }
};

TEST_F(MediaCommandsTest, PlayRangesFollowTheTrackCount)
{
    // A range that ends before it starts still asks for the disc and sets the format, but sends no
    // play command.
    const Log none = Sent([&] { Call("cd_play", {R(3), R(2)}); });
    EXPECT_EQ(none, (Log{"open cdaudio", "status cdaudio media present", "set cdaudio time format tmsf wait"}));

    // A start of 0 is raised to track 1. The last track is meant to be heard, so the command names
    // the track after it: an end of 1 gives "to 2".
    const Log first = Sent([&] { Call("cd_play", {R(0), R(1)}); });
    EXPECT_EQ(first.back(), "play cdaudio from 1 to 2");
    // Track 10 is the last on the disc, so there is no track 11 to stop at and the command plays
    // on to the end.
    const Log toEnd = Sent([&] { Call("cd_play", {R(5), R(10)}); });
    EXPECT_EQ(toEnd.back(), "play cdaudio from 5");
    EXPECT_EQ(MciScripted_Drive().mode, "playing");

    // Without a disc only the presence query is sent.
    MciScripted_Drive().present = false;
    EXPECT_EQ(Sent([&] { Call("cd_play", {R(1), R(2)}); }), (Log{"open cdaudio", "status cdaudio media present"}));
}

TEST_F(MediaCommandsTest, QueriesReadTheDrive)
{
    MciScripted_Drive().msLength = 3600000;
    MciScripted_Drive().msPosition = 125000;
    // One reply serves two queries: cd_track takes its first field, 2, and cd_track_position takes
    // 1 minute 15 seconds, or 75000 ms.
    MciScripted_Drive().tmsfPosition = "02:01:15:00";
    struct Case {
        const char* name;
        std::initializer_list<RValue> args;
        double expect;
    };
    const Case kCases[] = {
        {"cd_present", {}, 1},       {"cd_number", {}, 10},          {"cd_playing", {}, 0},
        {"cd_paused", {}, 1},        // a stopped drive counts as paused
        {"cd_track", {}, 2},         {"cd_length", {}, 3600000},     {"cd_track_length", {R(3)}, 62000},
        {"cd_track_length", {R(10)}, 69000},
        {"cd_position", {}, 125000}, {"cd_track_position", {}, 75000},
    };
    for (const Case& c : kCases) EXPECT_EQ(Real(c.name, c.args), c.expect) << c.name;
    // cd_play names tracks, which needs tmsf, so a query that switches to milliseconds has to
    // switch back.
    EXPECT_EQ(MciScripted_TimeFormat(), "tmsf") << "the queries leave tmsf set";

    for (double bad : {0.0, 99.0, -1.0}) {
        // Starts at -1, so the expected 0 can only have come from the call.
        double length = -1;
        const Log log = Sent([&] { length = Real("cd_track_length", {R(bad)}); });
        EXPECT_EQ(length, 0) << bad;
        // A track outside 1 to 10 is turned away before the format is touched, so there is nothing
        // to restore.
        EXPECT_FALSE(SetsTimeFormat(log)) << bad;
    }

    MciScripted_Drive().mode = "playing";
    EXPECT_EQ(Real("cd_playing", {}), 1);
    EXPECT_EQ(Real("cd_paused", {}), 0);
    // The mode is still "playing", so the zeros below come from the missing disc and not from a
    // stopped drive.
    MciScripted_Drive().present = false;
    for (const char* name : {"cd_present", "cd_number", "cd_playing", "cd_paused", "cd_track", "cd_length",
                             "cd_position", "cd_track_position"})
        EXPECT_EQ(Real(name, {}), 0) << name << " without a disc";
}

// Setting a position depends on the drive's mode: a playing drive goes on from the new place with
// a play command, any other mode tested here gets a seek.
TEST_F(MediaCommandsTest, TrackPositionsAreSentAndRead)
{
    MciScripted_Drive().tmsfPosition = "02:00:03:00";
    const Log seek = Sent([&] { Call("cd_set_track_position", {R(75500)}); });
    // The track comes from the drive's present position, 2, and the time from the argument: 75500
    // ms is 1 minute 15 seconds, with the odd 500 ms dropped.
    EXPECT_TRUE(Contains(seek, "seek cdaudio to 2:1:15"));
    EXPECT_EQ(seek.back(), "set cdaudio time format tmsf");
    MciScripted_Drive().mode = "playing";
    const Log play = Sent([&] { Call("cd_set_track_position", {R(75500)}); });
    EXPECT_TRUE(Contains(play, "play cdaudio from 2:1:15"));

    // The drive is still playing here, hence play; it is set to stopped below to get the seek.
    const Log position = Sent([&] { Call("cd_set_position", {R(90000)}); });
    EXPECT_TRUE(Contains(position, "play cdaudio from 90000"));
    MciScripted_Drive().mode = "stopped";
    EXPECT_TRUE(Contains(Sent([&] { Call("cd_set_position", {R(1234)}); }), "seek cdaudio to 1234"));

    struct Reply {
        const char* text;
        int ms;
    };
    // Minutes and seconds are the second and third fields, and track and frames do not count:
    // 59:59 gives 3599 seconds. A field that is missing or holds no digits counts as 0.
    const Reply kReplies[] = {
        {"02:01:15:00", 75000}, {"10:59:59:74", 3599000}, {"01:00:00:00", 0}, {"02:01", 60000}, {"02:0", 0}, {"", 0}, {"xx:yy:zz", 0},
    };
    for (const Reply& r : kReplies) EXPECT_EQ(CD_TrackPositionFromReply(r.text), r.ms) << r.text;
}

TEST_F(MediaCommandsTest, DoorInitAndRawCommands)
{
    EXPECT_EQ(Sent([&] { Call("cd_open_door", {}); }), (Log{"open cdaudio", "set cdaudio door open"}));
    EXPECT_EQ(Sent([&] { Call("cd_close_door", {}); }), (Log{"open cdaudio", "set cdaudio door closed"}));
    // The close comes first, so that the open after it starts with a fresh device.
    EXPECT_EQ(Sent([&] { Call("cd_init", {}); }), (Log{"close cdaudio", "open cdaudio"}));
    EXPECT_EQ(Sent([&] { Call("cd_stop", {}); }).back(), "stop cdaudio");
    EXPECT_EQ(Sent([&] { Call("cd_pause", {}); }).back(), "pause cdaudio");
    EXPECT_EQ(Sent([&] { Call("cd_resume", {}); }).back(), "play cdaudio");

    RValue reply = Call("MCI_command", {S("status cdaudio number of tracks")});
    EXPECT_STREQ(RValue_GetString(reply), "10");
    RValue_Release(reply);
    reply = Call("MCI_command", {S("")});
    // An empty command must still give a string. The kind is asserted before the text is read,
    // since other kinds have no text to compare.
    ASSERT_EQ(reply.Kind(), unsigned(VALUE_STRING));
    EXPECT_STREQ(RValue_GetString(reply), "");
    RValue_Release(reply);
}

// Plays music that lies in files beside the package, which goes out as media commands on one alias
// instead of through OpenAL.
class LegacyMusicTest : public MediaCommandsTest {
protected:
    void StartMusic()
    {
        // The entry number -1 binds no embedded data, so only the file name is left to play from.
        // The tests use the indices: 0 and 1 are the two MIDI names, 2 is song.mp3 and 3 is
        // other.mp3.
        StartLegacy({Legacy("sndTheme", -1, "theme.mid", 1.0f, 1, ".mid"),
                     Legacy("sndThemeLong", -1, "theme.midi", 1.0f, 1, ".midi"),
                     Legacy("sndSong", -1, "song.mp3", 1.0f, 1, ".mp3"),
                     Legacy("sndOther", -1, "other.mp3", 1.0f, 1, ".mp3")});
    }
    std::string Game() const { return s_roots.game; }
};

TEST_F(LegacyMusicTest, MidiIsHeardAsTheMp3OfItsName)
{
    StartMusic();
    for (int sound : {0, 1}) {
        const Log log = Sent([&] { Call("sound_play", {R(sound)}); });
        ASSERT_FALSE(log.empty());
        const size_t open = log[0] == "status MediaFile1 mode" ? 4 : 0;   // a music playing before is closed first
        // Guards the indexing below, which reaches log[open + 3].
        ASSERT_GT(log.size(), open + 3) << sound;
        EXPECT_EQ(log[open], "open \"" + Game() + "theme.mp3\" type mpegvideo alias MediaFile1") << sound;
        EXPECT_EQ(log[open + 1], "set MediaFile1 time format milliseconds");
        EXPECT_EQ(log[open + 2], "set MediaFile1 seek exactly on");
        EXPECT_EQ(log[open + 3], "play MediaFile1");
        EXPECT_EQ(log.back(), "setaudio MediaFile1 volume to 1000");
        EXPECT_EQ(g_MusicName, "theme.mp3");
    }
    // Both sounds opened theme.mp3, so the two answers cannot differ through g_MusicName; it is
    // the later play that counts.
    EXPECT_EQ(Real("sound_isplaying", {R(1)}), 1);
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 0) << "the music test compares the name sent last";
}

TEST_F(LegacyMusicTest, ASecondMp3ClosesTheFirstBeforeOpening)
{
    StartMusic();
    Call("sound_loop", {R(2)});
    // The fourth command ever sent, after the open and the two settings; a loop differs from a
    // play only in the word repeat.
    EXPECT_EQ(MciScripted_Log()[3], "play MediaFile1 repeat");
    const Log log = Sent([&] { Call("sound_play", {R(3)}); });
    const Log expect = {
        "status MediaFile1 mode",
        "seek MediaFile1 to start",
        "stop MediaFile1",
        "close MediaFile1",
        "open \"" + Game() + "other.mp3\" type mpegvideo alias MediaFile1",
        "set MediaFile1 time format milliseconds",
        "set MediaFile1 seek exactly on",
        "play MediaFile1",
    };
    ASSERT_GE(log.size(), expect.size());
    // Only the leading commands are compared, because the volume command still follows the play.
    EXPECT_EQ(Log(log.begin(), log.begin() + long(expect.size())), expect);
    EXPECT_EQ(MciScripted_Aliases(), Log{"MediaFile1"});

    // Music that played to its end is closed too before the next one.
    MciScripted_SetAliasMode("MediaFile1", "stopped");
    EXPECT_EQ(Real("sound_isplaying", {R(3)}), 0);
    Call("sound_play", {R(2)});
    // Still one alias: had the finished music not been closed, its name would still be taken when
    // the next file opens.
    EXPECT_EQ(MciScripted_Aliases(), Log{"MediaFile1"});

    // Stopping by the name played last closes it; sound_stop_all as well.
    Call("sound_stop", {R(2)});
    EXPECT_TRUE(MciScripted_Aliases().empty());
    EXPECT_EQ(g_MusicAlias, 0);
    EXPECT_TRUE(g_MusicName.empty());
    Call("sound_play", {R(3)});
    Call("sound_stop_all", {});
    EXPECT_TRUE(MciScripted_Aliases().empty());
}

TEST_F(LegacyMusicTest, MusicFadesThroughTheVolumeCommand)
{
    StartMusic();
    RoomSpeed(30);
    Call("sound_play", {R(2)});
    const Log log = Sent([&] {
        Call("sound_fade", {R(2), R(0.5), R(100)});   // three steps
        // Four ticks for three steps: 100 ms div 33 ms is 3, and the fourth tick must send
        // nothing.
        for (int i = 0; i < 4; ++i) SoundTick();
    });
    // The steps add up in single precision and the level is cut to a whole
    // number: the last one lands just below 500.
    EXPECT_EQ(log, (Log{"setaudio MediaFile1 volume to 833", "setaudio MediaFile1 volume to 666",
                        "setaudio MediaFile1 volume to 499"}));
}

TEST_F(LegacyMusicTest, FailedCommandsAreLoggedAndTheRunGoesOn)
{
    StartMusic();
    // Only the open is set to fail. The settings, the play and the volume are sent all the same,
    // and each fails on the alias that was never opened, so five errors are expected.
    MciScripted_FailOpensOf("song.mp3");
    Call("sound_play", {R(2)});
    const std::string path = Game() + "song.mp3";
    const std::string log = Debug();
    EXPECT_NE(log.find("error opening mp3 file " + path + " - "), std::string::npos) << log;
    EXPECT_NE(log.find("error opening set file time format for " + path + " - "), std::string::npos);
    EXPECT_NE(log.find("error opening set file seek exactly for " + path + " - "), std::string::npos);
    EXPECT_NE(log.find("error playing file for " + path + " - "), std::string::npos);
    // The volume appears twice: as the 0 to 1 level and scaled by 1000, as the command sends it.
    EXPECT_NE(log.find("error setting mp3 volume to 1(1000) - "), std::string::npos);
    EXPECT_EQ(Real("sound_isplaying", {R(2)}), 0);

    // A name with a double quote could add words to the open command: it is
    // never sent.
    MciScripted_ClearLog();
    // Drops the errors of the first half, so the message checked next belongs to this call.
    m_debug.Clear();
    Sound_Play("x\" type waveaudio alias MediaFile9 \".mp3", -1, false);
    EXPECT_NE(Debug().find("the file name holds a double quote"), std::string::npos) << Debug();
    // rfind with position 0 matches at the start of the text alone, so this tests that no command
    // begins with open.
    for (const std::string& c : MciScripted_Log()) EXPECT_NE(c.rfind("open", 0), 0u) << c;
}

} // namespace
