// The runner's own media commands: a machine with sound and no CD drive.
// MP3 music is decoded and streamed on the loopback device and measured;
// CD commands fail and every CD query reads 0 or false.
#include "LegacyFixture.h"

#include <fstream>

namespace {

// Drives the media command layer and the script builtins above it, and judges the result by
// measuring the samples it renders. A test that needs sound calls StartLegacy first, sends
// commands through Send or Call, then uses Play to move time forward, since the loopback output
// comes only when it is rendered. Slice and Crossings pick a stretch of that output and count its
// sign changes, while mode queries and error codes are checked against what was heard.
class RunnerMediaTest : public LegacyTest {
protected:
    std::string Send(const std::string& command, MciError* error = nullptr)
    {
        char reply[256];
        // The text is returned whether or not the command succeeded, so MCI_SendString must leave
        // a terminated string in reply on failure too.
        const MciError e = MCI_SendString(command.c_str(), reply, sizeof reply);
        if (error) *error = e;
        return reply;
    }
    // Ticks and renders frames of 735 samples (one frame of a 60 fps game).
    std::vector<int16_t> Play(int frames)
    {
        std::vector<int16_t> out;
        for (int i = 0; i < frames; ++i) {
            // One tick for each 735 samples keeps game time and sound time together: Play(90)
            // gives 66150 samples, which is 1.5 s at 44100 a second.
            SoundTick();
            const std::vector<int16_t> tick = AudioLoopback_Render(kLoopbackFramesPerTick);
            out.insert(out.end(), tick.begin(), tick.end());
        }
        return out;
    }
    static int Crossings(const std::vector<int16_t>& s, size_t from, size_t to)
    {
        int n = 0;
        // A zero sample counts as positive, so digital silence adds no crossings. Starting at from
        // + 1 keeps s[i - 1] inside the stretch.
        for (size_t i = from + 1; i < to && i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
        return n;
    }
    static std::vector<int16_t> Slice(const std::vector<int16_t>& s, size_t from, size_t to)
    {
        // Only the end is clamped to the size; from must already lie within the samples for the
        // range to be valid.
        return std::vector<int16_t>(s.begin() + long(from), s.begin() + long(std::min(to, s.size())));
    }
    const std::string kTone = std::string(RUNNER_TEST_DATA) + "/audio/tone440.mp3";
};

TEST_F(RunnerMediaTest, CdQueriesReadNothingAndRawCommandsAnswerEmpty)
{
    StartLegacy({});
    struct Case {
        const char* name;
        // An initializer_list does not own its elements. They live as long as kQueries here, but a
        // Case copied out of this test would not keep them.
        std::initializer_list<RValue> args;
    };
    const Case kQueries[] = {{"cd_present", {}},  {"cd_number", {}},         {"cd_playing", {}},
                             {"cd_paused", {}},   {"cd_track", {}},          {"cd_length", {}},
                             {"cd_position", {}}, {"cd_track_position", {}}, {"cd_track_length", {R(1)}}};
    for (const Case& c : kQueries) EXPECT_EQ(Real(c.name, c.args), 0) << c.name;
    for (const char* name : {"cd_init", "cd_play", "cd_stop", "cd_open_door"})
        EXPECT_EQ(Call(name, {R(1), R(2)}).Kind(), unsigned(VALUE_UNDEFINED)) << name;

    MciError e = kMciOk;
    EXPECT_EQ(Send("status cdaudio media present", &e), "");
    EXPECT_EQ(e, kMciErrNoCdDrive);
    char text[128];
    MCI_GetErrorString(e, text, sizeof text);
    EXPECT_STREQ(text, "there is no CD drive on this machine");
    // An empty command, a missing drive, an unknown verb and an unknown alias: a script gets an
    // empty string for each, not undefined and not an error text.
    for (const char* command : {"", "open cdaudio", "frobnicate MediaFile1", "status NoSuchAlias mode"}) {
        RValue reply = Call("MCI_command", {S(command)});
        ASSERT_EQ(reply.Kind(), unsigned(VALUE_STRING)) << command;
        EXPECT_STREQ(RValue_GetString(reply), "") << command;
        RValue_Release(reply);
    }
}

TEST_F(RunnerMediaTest, AnMp3PlayedByCommandStringsIsHeard)
{
    StartLegacy({});
    const char* const kCommands[] = {
        "set MediaFile1 time format milliseconds",
        "set MediaFile1 seek exactly on",
        "play MediaFile1",
    };
    MciError e = kMciOk;
    // The quotes keep a path with spaces together as one word of the command.
    Send("open \"" + kTone + "\" type mpegvideo alias MediaFile1", &e);
    ASSERT_EQ(e, kMciOk);
    // atoi turns an empty reply into 0, so a failed status query fails the range check below.
    const int length = std::atoi(Send("status MediaFile1 length").c_str());
    EXPECT_NEAR(length, 1000, 60);
    for (const char* c : kCommands) {
        Send(c, &e);
        EXPECT_EQ(e, kMciOk) << c;
    }
    EXPECT_EQ(Send("status MediaFile1 mode"), "playing");
    const std::vector<int16_t> out = Play(90);   // 1.5 s
    // The tone: half scale, 440 crossings... twice 440 zero crossings a
    // second, over a stretch well inside it.
    const double rms = Rms(Slice(out, 8820, 35280));
    // A sine with a peak of 0.5 * 32767 has an RMS of that peak over the square root of 2, about
    // 11585.
    EXPECT_NEAR(rms, 0.5 * 32767 / std::sqrt(2.0), 600);
    // The stretch is 26460 samples, or 0.6 s, and a sine crosses zero twice a cycle, so about 528
    // crossings are due.
    EXPECT_NEAR(Crossings(out, 8820, 35280), 2 * 440 * 0.6, 4);
    // Then silence, and the file reads as stopped.
    EXPECT_LT(Rms(Slice(out, 50000, out.size())), 5);
    EXPECT_EQ(Send("status MediaFile1 mode"), "stopped");

    // Volume, repeat and pause.
    Send("setaudio MediaFile1 volume to 250");
    Send("play MediaFile1 repeat");
    const std::vector<int16_t> looped = Play(120);   // 2 s: heard all the way
    // Volume 250 against the 1000 of full volume is a quarter. Dividing by the RMS of the first
    // run leaves only the effect of the volume command.
    EXPECT_NEAR(Rms(Slice(looped, 4410, 30000)) / rms, 0.25, 0.02);
    // The first run was already silent from sample 50000, so sound between 52000 and 84000 can
    // come only from the repeat.
    EXPECT_NEAR(Rms(Slice(looped, 52000, 84000)) / rms, 0.25, 0.02) << "the second time round";
    Send("pause MediaFile1");
    EXPECT_EQ(Send("status MediaFile1 mode"), "paused");
    // Exactly zero, not merely quiet: the pause may leave no tail even in the first tick after it.
    EXPECT_EQ(Rms(Play(5)), 0.0);
    Send("close MediaFile1", &e);
    EXPECT_EQ(e, kMciOk);
    Send("status MediaFile1 mode", &e);
    EXPECT_EQ(e, kMciErrNoDevice);
}

TEST_F(RunnerMediaTest, LegacyMp3SoundsPlayThroughTheRunnersCommands)
{
    StartLegacy({Legacy("sndSong", -1, "tone440.mp3", 1.0f, 1, ".mp3")});
    Call("sound_play", {R(0)});
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 1);
    // 30 ticks give 22050 samples, so the slice below runs to the very end of what was rendered.
    const std::vector<int16_t> out = Play(30);
    EXPECT_NEAR(Rms(Slice(out, 8820, 22050)), 0.5 * 32767 / std::sqrt(2.0), 600);
    Call("sound_stop", {R(0)});
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 0);
    EXPECT_LT(Rms(Play(3), 100), 5);
    EXPECT_EQ(Debug().find("error"), std::string::npos) << Debug();
}

TEST_F(RunnerMediaTest, AFileThatDoesNotDecodeLogsItsFailedOpen)
{
    const std::string bad = m_save + "/bad.mp3";
    // The unnamed stream is destroyed at the end of this statement, which writes the text out
    // before sound_play opens the file.
    std::ofstream(bad) << "this is not an MP3 file, only some text\n";
    StartLegacy({Legacy("sndBad", -1, bad, 1.0f, 1, ".mp3")});
    Call("sound_play", {R(0)});
    const std::string log = Debug();
    // A failed open does not end the sequence: the later commands are still sent, and each logs
    // its own failure because the alias was never created. Each entry is used as a format with a
    // single %s for the path.
    const char* const kLines[] = {
        "error opening mp3 file %s - the file cannot be opened or does not hold MP3 audio\n",
        "error opening set file time format for %s - no device is open under that name\n",
        "error opening set file seek exactly for %s - no device is open under that name\n",
        "error playing file for %s - no device is open under that name\n",
        "error setting mp3 volume to 1(1000) - no device is open under that name\n",
    };
    for (const char* line : kLines) {
        char expect[512];
        std::snprintf(expect, sizeof expect, line, bad.c_str());
        EXPECT_NE(log.find(expect), std::string::npos) << expect << "\nin\n" << log;
    }
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 0);

    // A path the file rules refuse is not opened at all.
    g_MciHost.resolveRead = [](const char*) { return std::string(); };
    MciError e = kMciOk;
    // kTone itself opens in the test above, so the failure here comes from the empty path that
    // resolveRead returns.
    Send("open \"" + kTone + "\" type mpegvideo alias Refused", &e);
    EXPECT_EQ(e, kMciErrFileNotOpened);
}

TEST_F(RunnerMediaTest, WithoutASoundDeviceNothingOpens)
{
    MciError e = kMciOk;
    Send("open \"" + kTone + "\" type mpegvideo alias MediaFile1", &e);
    EXPECT_EQ(e, kMciErrNoSound);
    // No test step has started a device here, yet the error differs from the one above: the type
    // is checked before the device.
    Send("open \"" + kTone + "\" type waveaudio alias W", &e);
    EXPECT_EQ(e, kMciErrUnknownType);
}

} // namespace
