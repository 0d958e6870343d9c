// Streams named at run time (found in the save area before the game's
// folder, played and faded like streamed package sounds) and recorders on a
// scripted capture device that hands out the samples a test gives it.
#include "RuntimeSoundsFixture.h"

#include "audio/Audio_Ogg.h"
#include "core/Thread.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Checks streams opened by file name and recorders reading from a capture device. The stream tests
// put files in temporary game and save folders and create streams by name; a worker decodes them
// while the test ticks, so they wait with TickUntil instead of counting frames. The recording
// tests replace the capture hooks with functions over one shared ScriptedDevice, whose sample
// count they set before running a Frame. The tick then takes the samples and posts an event, and
// the fixture copies the bytes while the event's buffer still exists.
class RuntimeStreamsTest : public RuntimeSoundsTest {
protected:
    void SetUp() override
    {
        RuntimeSoundsTest::SetUp();
        // An unset or empty TMPDIR falls back to /tmp.
        const char* base = std::getenv("TMPDIR");
        std::string where = std::string(base && *base ? base : "/tmp") + "/rtstreamXXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable array ending
        // in NUL.
        std::vector<char> name(where.begin(), where.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_dir = name.data();
        fs::create_directories(m_dir + "/game");
        fs::create_directories(m_dir + "/save");
        // The game and working roots are the same folder, which leaves the save folder as the only
        // other place a name can be found.
        s_roots.game = m_dir + "/game/";
        s_roots.working = s_roots.game;
        s_roots.save = m_dir + "/save/";
    }
    void TearDown() override
    {
        RuntimeSoundsTest::TearDown();
        std::error_code ec;
        // m_dir stays empty when mkdtemp failed, and then there is nothing to remove. The
        // error_code form keeps a failed removal from throwing.
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
        // Cleared so that the save root does not go on naming a removed folder.
        s_roots.save.clear();
    }
    static void Copy(const std::string& data, const std::string& to)
    {
        fs::copy_file(std::string(RUNNER_TEST_DATA) + "/audio/" + data, to, fs::copy_options::overwrite_existing);
    }
    // Ticks (with short sleeps) until the condition holds; false after 10 s.
    template <class F>
    static bool TickUntil(F done)
    {
        // The tick comes before the check, so at least one tick runs even if the condition already
        // holds. The sleep of 5 ms gives the decoding thread real time; 2000 rounds make up the 10
        // s.
        for (int i = 0; i < 2000; ++i) {
            SoundTick();
            if (done()) return true;
            Thread_Sleep(5);
        }
        return false;
    }
    std::string m_dir;
};

TEST_F(RuntimeStreamsTest, TheSaveAreaComesBeforeTheGameFolder)
{
    StartAudio();
    // The same name goes into both folders with different recordings, so the path found tells
    // which folder was searched first.
    Copy("loop.ogg", m_dir + "/game/tune.ogg");
    Copy("stereo2s.ogg", m_dir + "/save/tune.ogg");
    Copy("loop.ogg", m_dir + "/game/only.ogg");
    const double both = CallBuiltinNumber("audio_create_stream", {"tune.ogg"});
    ASSERT_EQ(both, kSoundStreamBase);
    const CSoundAsset* s = Audio_GetSound(int(both));
    ASSERT_NE(s, nullptr);
    // Compared as paths, so a doubled separator between folder and name makes no difference.
    EXPECT_EQ(fs::path(s->streamPath), fs::path(m_dir + "/save/tune.ogg"));
    EXPECT_STREQ(s->fileName, s->streamPath);
    EXPECT_TRUE(s->streamed && s->compressed);
    EXPECT_EQ(Audio_GetType(int(both)), 1);
    const int only = Audio_CreateStream("only.ogg");
    EXPECT_EQ(only, kSoundStreamBase + 1);
    EXPECT_EQ(fs::path(Audio_GetSound(only)->streamPath), fs::path(m_dir + "/game/only.ogg"));
    EXPECT_EQ(Audio_CreateStream("missing.ogg"), -1);
    EXPECT_NE(Debug().find("audio_create_stream : could not file file 'missing.ogg'\n"), std::string::npos);
    // The failed create used no id: the two good ones are 300000 and 300001, logged one after the
    // other.
    EXPECT_NE(Debug().find("create stream 300000\ncreate stream 300001\n"), std::string::npos);
    // Names that leave both folders find nothing.
    EXPECT_EQ(Audio_CreateStream("../../../../etc/passwd"), -1);
}

TEST_F(RuntimeStreamsTest, AStreamPlaysWhatOggdecDecodesAndFades)
{
    StartAudio();
    Copy("loop.ogg", m_dir + "/game/loop.ogg");
    const int stream = Audio_CreateStream("loop.ogg");
    ASSERT_GE(stream, kSoundStreamBase);
    EXPECT_EQ(Audio_GetSoundLength(stream), 0.0f);   // not measured before a play
    const std::vector<int16_t> want = Raw("loop.raw");
    const int voice = Audio_PlaySimpleSound(stream, 1.0, 0);
    ASSERT_GE(voice, kFirstVoiceId);
    const CAudioVoice* v = Audio_FindVoice(voice);
    ASSERT_NE(v, nullptr);
    // The AL source is asked directly, because the voice exists before the worker has queued
    // anything on it.
    const ALuint src = Audio_GetSource(v->sourceNumber);
    // The worker queues the whole (short) stream before the test renders it.
    ASSERT_TRUE(TickUntil([&] {
        ALint state = 0, queued = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
        return state == AL_PLAYING && queued >= 1;
    }));
    // Half is rendered first, so that the position can be asked for in the middle of the stream.
    std::vector<int16_t> got = AudioLoopback_Render(int(want.size()) / 2);
    // Its header is read by the first position asked for.
    EXPECT_NEAR(Audio_GetTrackPos(voice), float(got.size()) / 44100.0f, 0.01f);
    // Takes what is left rather than a second half, so an odd number of samples is still covered
    // in full.
    const std::vector<int16_t> rest = AudioLoopback_Render(int(want.size() - got.size()));
    got.insert(got.end(), rest.begin(), rest.end());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 2) << "sample " << i;
    // Before the play this was 0; now that the header has been read, the length is known.
    EXPECT_NEAR(Audio_GetSoundLength(stream), 0.3f, 1e-3f);

    // A fade of the stream's gain runs in the tick like any sound's.
    const int looping = Audio_PlaySimpleSound(stream, 1.0, 1);
    ASSERT_GE(looping, kFirstVoiceId);
    Audio_SetGain(stream, 0.0f, 1000);   // 30 frames without a room
    // After 15 of the 30 steps the gain is 1 - 15/30 = 0.5. Only the tick moves a fade, so nothing
    // needs to be rendered.
    for (int f = 0; f < 15; ++f) SoundTick();
    EXPECT_NEAR(Audio_GetGain(stream), 0.5f, 1e-4f);
    ALfloat gain = -1.0f;
    // The asset's gain and the playing source are checked separately: a fade that changed only the
    // asset would not be heard.
    alGetSourcef(Audio_GetSource(Audio_FindVoice(looping)->sourceNumber), AL_GAIN, &gain);
    EXPECT_NEAR(gain, 0.5f, 1e-4f);
    for (int f = 0; f < 15; ++f) SoundTick();
    // Compared exactly: the last step must land on the target and leave no rounding remainder.
    EXPECT_EQ(Audio_GetGain(stream), 0.0f);
}

TEST_F(RuntimeStreamsTest, DestroyingStopsItsVoicesAndRefusesBadIds)
{
    StartAudio();
    Copy("loop.ogg", m_dir + "/game/loop.ogg");
    const int stream = Audio_CreateStream("loop.ogg");
    const int voice = Audio_PlaySimpleSound(stream, 1.0, 1);
    ASSERT_GE(voice, kFirstVoiceId);
    // 5 is below the stream base and base + 7 is a slot never used; both are refused with -1.
    EXPECT_EQ(CallBuiltinNumber("audio_destroy_stream", {5}), -1.0);
    EXPECT_NE(Debug().find("audio_destroy_stream : Invalid stream id: 5\n"), std::string::npos);
    EXPECT_EQ(Audio_DestroyStream(kSoundStreamBase + 7), -1);
    EXPECT_EQ(CallBuiltinNumber("audio_destroy_stream", {stream}), 1.0);
    EXPECT_EQ(Audio_DestroyStream(stream), -1);
    EXPECT_EQ(Audio_GetSound(stream), nullptr);
    // The id stops resolving at once, but the voice may need some ticks to end, hence the wait.
    EXPECT_TRUE(TickUntil([&] { return !Audio_IsPlaying(voice); }));
    // The slot is taken again, and the old stream's voice is gone.
    Copy("stereo2s.ogg", m_dir + "/game/other.ogg");
    EXPECT_EQ(Audio_CreateStream("other.ogg"), stream);
    // A condition that is true from the start runs exactly one tick, here with the slot already
    // taken by the new stream.
    EXPECT_TRUE(TickUntil([] { return true; }));
}

TEST_F(RuntimeStreamsTest, ASyncGroupKeepsADestroyedStreamUntilTheGroupGoes)
{
    StartAudio();
    Copy("loop.ogg", m_dir + "/game/loop.ogg");
    const int stream = Audio_CreateStream("loop.ogg");
    const int group = Audio_CreateSyncGroup(true);
    ASSERT_GE(group, 0);
    ASSERT_GE(Audio_PlayInSyncGroup(group, stream), 0);
    // The destroy succeeds although the group still refers to the stream; freeing the asset has to
    // wait for the group.
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    // The group's worker opens the stream's file when it starts: the asset
    // must still be there.
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(TickUntil([&] { return Audio_SyncGroupIsPlaying(group); }));
    COggSyncGroup* g = g_OggAudio.SyncGroup(group);
    ASSERT_NE(g, nullptr);
    const int64_t cycles = g->Cycles();
    // The worker's cycle count must keep rising by more than two, which shows that it goes on
    // running after the stream was destroyed.
    EXPECT_TRUE(TickUntil([&] { return g->Cycles() > cycles + 2; }));
    Audio_DestroySyncGroup(group);
    // One more tick runs with the group gone, when nothing holds the destroyed stream any longer.
    SoundTick();
}

// ---------------------------------------------------------------------------
// A scripted capture device: named devices, a sample count the test sets,
// samples counting up from where the last take ended.

struct ScriptedDevice {
    std::string names;          // NUL-separated, ending with an empty name
    // Samples said to be waiting. The tests set it and ScriptedTake lowers it; all opened devices
    // share it.
    int available = 0;
    // The value of the next sample handed out. It carries on from take to take, so a lost or
    // repeated sample would break the count.
    int16_t next = 1;
    int opened = 0, closed = 0, started = 0, stopped = 0;
    bool refuseOpen = false;
    std::string lastOpened;
    // The ring size the recorder asked for at the last open, in samples.
    int lastRingSamples = 0;
};
// The capture hooks are plain functions without a place for test state, so they reach it through
// this one object.
ScriptedDevice s_device;
// Only its address matters: a handle that is not null. Every open returns the same one, so the
// hooks cannot tell devices apart.
int s_handle = 0;

const char* ScriptedNames() { return s_device.names.c_str(); }
// Accepts only 16000 Hz, 16-bit mono, so a recorder asking for anything else fails to open. Null
// means failure, and a refused open leaves the counters alone.
void* ScriptedOpen(const char* name, uint32_t rate, int format, int samples)
{
    if (s_device.refuseOpen || rate != 16000 || format != AL_FORMAT_MONO16) return nullptr;
    ++s_device.opened;
    s_device.lastOpened = name;
    s_device.lastRingSamples = samples;
    return &s_handle;
}
void ScriptedClose(void*) { ++s_device.closed; }
void ScriptedStart(void*) { ++s_device.started; }
void ScriptedStop(void*) { ++s_device.stopped; }
int ScriptedAvailable(void*) { return s_device.available; }
// Writes the requested number of samples whatever was available, then lowers the count, stopping
// at 0.
void ScriptedTake(void*, void* out, int samples)
{
    auto* s = static_cast<int16_t*>(out);
    for (int i = 0; i < samples; ++i) s[i] = s_device.next++;
    s_device.available = std::max(0, s_device.available - samples);
}

class RecordingTest : public RuntimeSoundsTest {
protected:
    void SetUp() override
    {
        RuntimeSoundsTest::SetUp();
        // Starts each test with fresh counters and with sample values beginning at 1 again.
        s_device = ScriptedDevice{};
        // The length is given because the text contains NULs: 12 + 1 for the first name, 10 + 1
        // for the second and 1 for the empty name make 25. Without it the string would end after
        // the first name.
        s_device.names = std::string("Scripted Mic\0Second Mic\0\0", 25);
        // The functions fill the table by position, so their order must match its members.
        g_AudioCapture = {ScriptedNames, ScriptedOpen, ScriptedClose, ScriptedStart,
                          ScriptedStop,  ScriptedAvailable, ScriptedTake};
    }
};

TEST_F(RecordingTest, DevicesAreListedAndDescribed)
{
    StartAudio();
    // Counting also builds the device list that the info and start calls look in.
    EXPECT_EQ(CallBuiltinNumber("audio_get_recorder_count"), 2.0);
    const double map = CallBuiltinNumber("audio_get_recorder_info", {1});
    ASSERT_GE(map, 0.0);
    RaisedEvent info;
    ReadMap(int(map), info);
    EXPECT_EQ(info.texts["name"], "Second Mic");
    EXPECT_EQ(info.Get("index"), 1.0);
    EXPECT_EQ(info.Get("data_format"), buffer_s16);
    EXPECT_EQ(info.Get("sample_rate"), 16000.0);
    EXPECT_EQ(info.Get("channels"), 0.0);
    // Index 2 is one past the two devices and gets a message of its own; 3 and -1 are reported as
    // not available.
    EXPECT_EQ(Audio_GetRecorderInfo(2), -1);
    EXPECT_NE(Debug().find("audio_get_recorder_info: device 2 no longer attached\n"), std::string::npos);
    EXPECT_EQ(Audio_GetRecorderInfo(3), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(-1), -1);
    EXPECT_NE(Debug().find("audio_get_recorder_info: device 3 not available\n"), std::string::npos);
    EXPECT_NE(Debug().find("audio_get_recorder_info: device -1 not available\n"), std::string::npos);
    // The list is rebuilt by each count.
    s_device.names = std::string("\0", 1);
    EXPECT_EQ(Audio_GetRecorderCount(), 0);
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_NE(Debug().find("audio_start_recording: device 0 not available\n"), std::string::npos);
}

TEST_F(RecordingTest, CapturedAudioArrivesOnceMoreThanATenthOfASecondWaits)
{
    StartAudio();
    ASSERT_EQ(Audio_GetRecorderCount(), 2);
    const double recorder = CallBuiltinNumber("audio_start_recording", {0});
    // The result is the recorder's slot, not a success flag, so 0 is a valid recorder.
    ASSERT_EQ(recorder, 0.0);
    EXPECT_EQ(s_device.lastOpened, "Scripted Mic");
    // 32000 samples are 2 s at 16000 Hz.
    EXPECT_EQ(s_device.lastRingSamples, 32000);
    EXPECT_EQ(s_device.started, 1);
    // A device records in one slot at a time; a second start is refused and leaves the first
    // running.
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_NE(Debug().find("audio_start_recording: device 0 already recording\n"), std::string::npos);
    EXPECT_EQ(Audio_StartRecording(2), -1);
    EXPECT_NE(Debug().find("audio_start_recording: device 2 not available\n"), std::string::npos);
    EXPECT_EQ(Audio_StartRecording(3), -1);
    EXPECT_NE(Debug().find("audio_start_recording: device 3 out of range\n"), std::string::npos);

    // The limit is 16000 / 10 = 1600 samples, and the count has to exceed it.
    s_device.available = 1600;   // exactly 0.1 s: not yet
    Frame();
    EXPECT_TRUE(EventsOf(kAsyncEventRecording).empty());
    s_device.available = 1601;
    Frame();
    std::vector<RaisedEvent> events = EventsOf(kAsyncEventRecording);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Get("channel_index"), 0.0);
    // The length is in bytes: 1601 samples of 2 bytes are 3202.
    EXPECT_EQ(events[0].Get("data_len"), 3202.0);
    ASSERT_EQ(events[0].bufferBytes.size(), 3202u);
    std::vector<int16_t> samples(1601);
    std::memcpy(samples.data(), events[0].bufferBytes.data(), 3202);
    // The first sample is 1, so nothing was taken in the frame before, when only 1600 were
    // waiting.
    for (int i = 0; i < 1601; ++i) ASSERT_EQ(samples[size_t(i)], i + 1);
    // The buffer went with the event.
    EXPECT_EQ(Buffer_Lookup(int(events[0].Get("buffer_id"))), nullptr);

    // A device that claims more than its ring gives the ring.
    s_device.available = 68719476;
    Frame();
    events = EventsOf(kAsyncEventRecording);
    ASSERT_EQ(events.size(), 2u);
    // The take is held to the ring's 32000 samples, which are 64000 bytes.
    EXPECT_EQ(events[1].Get("data_len"), 64000.0);
    EXPECT_EQ(events[1].bufferBytes.size(), 64000u);

    EXPECT_EQ(CallBuiltinNumber("audio_stop_recording", {recorder}), 0.0);
    EXPECT_EQ(s_device.stopped, 1);
    EXPECT_EQ(s_device.closed, 1);
    EXPECT_EQ(Audio_StopRecording(0), -1);
    EXPECT_NE(Debug().find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
    // Samples waiting after the stop are no longer collected, so the number of events stays at
    // two.
    s_device.available = 5000;
    Frame();
    EXPECT_EQ(EventsOf(kAsyncEventRecording).size(), 2u);
}

TEST_F(RecordingTest, TheReturnedRecorderIsTheSlotNotTheDevice)
{
    StartAudio();
    ASSERT_EQ(Audio_GetRecorderCount(), 2);
    // Device 1 is started first and gets slot 0, so from here on slot and device numbers are
    // crossed.
    EXPECT_EQ(Audio_StartRecording(1), 0);
    EXPECT_EQ(Audio_StartRecording(0), 1);
    EXPECT_EQ(Audio_StartRecording(0), -1);   // device 0 records in slot 1
    EXPECT_EQ(Audio_StopRecording(0), 0);      // device 1's slot
    // Device 1 is free to record again and gets the slot it left, since that is the first one
    // empty.
    EXPECT_EQ(Audio_StartRecording(1), 0);
    EXPECT_EQ(Audio_StopRecording(1), 0);      // device 0's slot
    EXPECT_EQ(Audio_StopRecording(1), -1);
    EXPECT_EQ(Audio_StartRecording(0), 1);
    // Stopped slots were used again, so the table never needed a third entry.
    EXPECT_EQ(g_AudioRecorders.size(), 2u);
}

TEST_F(RecordingTest, RecordersTakeTheFirstFreeSlotAndOpenFailuresAreSaid)
{
    StartAudio();
    // The count itself is not needed, but the call builds the list, without which no device could
    // be started.
    Audio_GetRecorderCount();
    EXPECT_EQ(Audio_StartRecording(0), 0);
    EXPECT_EQ(Audio_StartRecording(1), 1);
    EXPECT_EQ(Audio_StopRecording(0), 0);
    EXPECT_EQ(Audio_StartRecording(1), -1);   // still recording in slot 1
    EXPECT_EQ(Audio_StartRecording(0), 0);
    EXPECT_EQ(Audio_StopRecording(0), 0);
    s_device.refuseOpen = true;
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_NE(Debug().find("audio_start_recording : Unable to open recording device 'Scripted Mic'\n"),
              std::string::npos);
    s_device.refuseOpen = false;
    // The refused open kept no slot, so the next start gets slot 0 again.
    EXPECT_EQ(Audio_StartRecording(0), 0);
    // Both recorders hand out their audio in slot order.
    s_device.available = 2000;
    Frame();
    const std::vector<RaisedEvent> events = EventsOf(kAsyncEventRecording);
    ASSERT_EQ(events.size(), 1u);   // the first took every sample there was
    EXPECT_EQ(events[0].Get("channel_index"), 0.0);
    // The end of the run closes every recorder.
    const int closedBefore = s_device.closed;
    Audio_FreeRecorders();
    EXPECT_EQ(s_device.closed, closedBefore + 2);
    EXPECT_TRUE(g_AudioRecorders.empty());
}

} // namespace
