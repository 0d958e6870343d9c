// The Ogg streaming engine on the loopback device: streamed and compressed
// sounds against oggdec's decoding, loops, seeks, pauses, and streams that
// are empty, damaged, cut short or not Ogg at all. Rendering waits for the
// workers (never for time): after each slice the worker runs a whole cycle,
// in which it takes back and refills the blocks the slice used up.
#define AL_ALEXT_PROTOTYPES
#include "AudioFixture.h"

#include "audio/Audio_Ogg.h"

#include <AL/alext.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

constexpr int kSlice = 1024;

class StreamsTest : public AudioTest {
protected:
    // Stereo buffers go to the two output channels as they are.
    void DirectChannels()
    {
        for (int i = 0; i < Audio_GetSourceCount(); ++i)
            alSourcei(Audio_GetSource(i), AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    // Ticks (with short sleeps) until the condition holds; false after 10 s.
    template <class F>
    static bool TickUntil(F done)
    {
        for (int i = 0; i < 2000; ++i) {
            SoundTick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static ALint SourceState(int voiceId)
    {
        const CAudioVoice* v = Audio_FindVoice(voiceId);
        ALint state = 0;
        if (v) alGetSourcei(Audio_GetSource(v->sourceNumber), AL_SOURCE_STATE, &state);
        return state;
    }
    // Waits until the worker has started the voice's source.
    static bool WaitStarted(int voiceId)
    {
        return TickUntil([&] {
            const ALint s = SourceState(voiceId);
            return s == AL_PLAYING || s == AL_PAUSED || !Audio_IsPlaying(voiceId);
        });
    }
    // Lets every worker run a whole cycle (however slow it is), then ticks
    // so that a voice whose stream the worker ended is let go.
    static bool AwaitWorkers()
    {
        const bool ran = g_OggAudio.AwaitWorkerCycles(10000);
        EXPECT_TRUE(ran) << "a worker did not run its cycle";
        SoundTick();
        return ran;
    }
    // Renders a voice slice by slice until it ends or frames have been
    // rendered. Before each slice the worker has run a whole cycle since the
    // last one, so it has refilled what that slice played and the source
    // never runs dry while the test renders: it stops only at the stream's
    // end. With streamFrames, the frames of the stream (-1: not known), the
    // worker must also have queued the blocks ahead: two, or those left.
    std::vector<int16_t> RenderVoice(int voiceId, int frames, int channels, int64_t streamFrames = -1)
    {
        std::vector<int16_t> out;
        const CAudioVoice* v = Audio_FindVoice(voiceId);
        if (!v) return out;
        const ALuint src = Audio_GetSource(v->sourceNumber);
        const int64_t blockFrames = kOggBlockBytes / (2 * channels);
        while (int(out.size()) / channels < frames) {
            if (!AwaitWorkers() || !Audio_IsPlaying(voiceId)) break;
            if (streamFrames >= 0) {
                const int64_t rendered = int64_t(out.size()) / channels;
                const int64_t ahead =
                    std::min<int64_t>(2, (streamFrames - 1) / blockFrames - rendered / blockFrames + 1);
                ALint processed = 0, queued = 0;
                alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
                alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
                EXPECT_GE(queued - processed, ahead) << "the worker did not refill the source";
                if (queued - processed < ahead) break;
            }
            const std::vector<int16_t> slice = AudioLoopback_Render(kSlice);
            out.insert(out.end(), slice.begin(), slice.end());
        }
        return out;
    }
};

class StereoStreamsTest : public StreamsTest {
protected:
    int OutputChannels() const override { return 2; }
};

TEST_F(StereoStreamsTest, TwoSecondsOfStereoAreWhatOggdecDecodes)
{
    Start({Sound("sndStereo", 100, 1.0f, -1, "stereo2s.ogg")});
    DirectChannels();
    const std::vector<int16_t> want = Raw("stereo2s.raw");
    ASSERT_EQ(want.size(), 2u * 88200u);
    const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
    ASSERT_GT(voice, 0);
    ASSERT_TRUE(WaitStarted(voice));
    const std::vector<int16_t> got = RenderVoice(voice, 88200, 2, 88200);
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 2.0) << "sample " << i;
    EXPECT_TRUE(TickUntil([&] { return !Audio_IsPlaying(voice); })) << "the voice was not released at the end";
    EXPECT_NEAR(Audio_GetSoundLength(0), 2.0f, 1e-4f);
}

// Holds the Ogg worker in a refill, after it took back the played blocks and
// before it reads the source's state, once armed, until the test lets it go
// (at most 10 s): the source can then run dry as under a slow worker.
struct HeldRefill {
    static inline std::atomic<bool> armed{false}, taken{false}, released{false};
    static void Hook()
    {
        if (!armed) return;
        taken = true;
        for (int i = 0; i < 2000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        armed = false;
    }
    HeldRefill()
    {
        armed = taken = released = false;
        g_OggRefillHookForTest = &Hook;
    }
    ~HeldRefill()
    {
        released = true;
        g_OggRefillHookForTest = nullptr;
    }
};

// A source that ran dry while its worker was slow starts again with the
// blocks that follow: what it had played is not heard twice, and all of the
// stream is heard once, after a gap of silence.
TEST_F(StereoStreamsTest, ASourceThatRanDryGoesOnWhereItStopped)
{
    Start({Sound("sndStereo", 100, 1.0f, -1, "stereo2s.ogg")});
    DirectChannels();
    const std::vector<int16_t> want = Raw("stereo2s.raw");
    ASSERT_EQ(want.size(), 2u * 88200u);
    const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
    ASSERT_TRUE(WaitStarted(voice));
    std::vector<int16_t> got = RenderVoice(voice, 20000, 2, 88200);
    ASSERT_TRUE(AwaitWorkers());
    const ALuint src = Audio_GetSource(Audio_FindVoice(voice)->sourceNumber);
    HeldRefill held;
    HeldRefill::armed = true;
    ASSERT_TRUE(TickUntil([&] { return HeldRefill::taken.load(); }));
    // The worker is held with two blocks queued: play them out and past them.
    ALint queued = 0, processed = 0, offset = 0;
    alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(src, AL_SAMPLE_OFFSET, &offset);
    ASSERT_EQ(queued, 2);
    ASSERT_EQ(processed, 0);
    const int blockFrames = kOggBlockBytes / 4;
    const int left = 2 * blockFrames - offset;
    ASSERT_EQ(int(got.size()) / 2 + left, 3 * blockFrames);
    const std::vector<int16_t> out = AudioLoopback_Render(left);
    got.insert(got.end(), out.begin(), out.end());
    for (int16_t s : AudioLoopback_Render(2048)) ASSERT_EQ(s, 0) << "the source did not run dry";
    EXPECT_EQ(SourceState(voice), AL_STOPPED);
    HeldRefill::released = true;
    const std::vector<int16_t> after = RenderVoice(voice, 88200, 2, 88200 - 3 * blockFrames);
    got.insert(got.end(), after.begin(), after.end());
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 2.0) << "sample " << i;
    EXPECT_TRUE(TickUntil([&] { return !Audio_IsPlaying(voice); })) << "the voice was not released at the end";
}

TEST_F(StreamsTest, LoopsJoinWithoutAGap)
{
    Start({Sound("sndLoop", 102, 1.0f, 0)}, {DataFile("loop.ogg")});
    const std::vector<int16_t> once = Raw("loop.raw");
    ASSERT_EQ(once.size(), 13230u);
    const int voice = Audio_PlaySimpleSound(0, 1.0, 1);
    ASSERT_TRUE(WaitStarted(voice));
    const int frames = int(once.size()) * 5 / 2;
    const std::vector<int16_t> got = RenderVoice(voice, frames, 1, INT64_MAX);
    ASSERT_GE(int(got.size()), frames);
    for (int i = 0; i < frames; ++i) ASSERT_NEAR(got[size_t(i)], once[size_t(i) % once.size()], 2.0) << "sample " << i;
    // After two and a half loops the position is half-way through the sound.
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.15f + float(got.size() - size_t(frames)) / 44100.0f, 0.01f);
    Audio_StopSound(voice);
    EXPECT_TRUE(TickUntil([&] { return !g_AudioVoices[0]->active; }));
}

TEST_F(StreamsTest, ASeekWhilePausedStaysPaused)
{
    Start({Sound("sndStereo", 100, 1.0f, -1, "stereo2s.ogg")});
    const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
    ASSERT_TRUE(WaitStarted(voice));
    AudioLoopback_Render(kSlice);
    Audio_PauseSound(voice);
    ASSERT_TRUE(Audio_IsPaused(voice));
    Audio_SetTrackPos(voice, 1.0f);
    ASSERT_TRUE(TickUntil([&] {
        float start = 0;
        int blocks = 0;
        g_OggAudio.ChannelPosition(Audio_FindVoice(voice)->sourceNumber, &blocks, &start);
        ALint offset = -1;
        alGetSourcei(Audio_GetSource(Audio_FindVoice(voice)->sourceNumber), AL_SAMPLE_OFFSET, &offset);
        return start == 1.0f && offset == 0 && SourceState(voice) == AL_PAUSED;
    }));
    EXPECT_TRUE(Audio_IsPaused(voice));
    for (int16_t s : AudioLoopback_Render(kSlice)) ASSERT_EQ(s, 0);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 1.0f, 1e-3f);
    Audio_ResumeSound(voice);
    EXPECT_FALSE(Audio_IsPaused(voice));
}

TEST_F(StreamsTest, APauseBeforeTheWorkerTakesThePlayStartsPaused)
{
    Start({Sound("sndLoop", 102, 1.0f, 0)}, {DataFile("loop.ogg")});
    const int voice = Audio_PlaySimpleSound(0, 1.0, 1);
    Audio_PauseSound(voice);
    ASSERT_TRUE(WaitStarted(voice));
    // The worker starts the source and pauses it in two calls, so a look
    // between them sees it playing; it must come to rest paused (a pause
    // that was dropped leaves it playing and fails here).
    EXPECT_TRUE(TickUntil([&] { return SourceState(voice) == AL_PAUSED; }));
    for (int16_t s : AudioLoopback_Render(kSlice)) ASSERT_EQ(s, 0);
    Audio_ResumeSound(voice);
    EXPECT_EQ(SourceState(voice), AL_PLAYING);
}

// Holds the Ogg worker right after it takes a play, before it starts the
// source, until the test lets it go (at most 10 s), so a pause or resume can
// be asked exactly in that window.
struct HeldStart {
    static inline std::atomic<bool> taken{false}, released{false};
    static void Hook()
    {
        taken = true;
        for (int i = 0; i < 2000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    HeldStart()
    {
        taken = false;
        released = false;
        g_OggTakePlayHookForTest = &Hook;
    }
    ~HeldStart()
    {
        released = true;
        g_OggTakePlayHookForTest = nullptr;
    }
};

// A pause or resume asked after the worker took the play but before it
// started the source (the source still looks not started) is applied when
// it starts, not dropped.
TEST_F(StreamsTest, APauseOrResumeWhileTheWorkerStartsThePlayIsKept)
{
    struct Case {
        const char* name;
        bool pauseBeforeTaken;  // asked while the play is still queued
        bool pauseInWindow;     // asked (true) or resumed (false) while held
        ALint settles;
    };
    const Case cases[] = {
        {"paused while starting", false, true, AL_PAUSED},
        {"paused before, resumed while starting", true, false, AL_PLAYING},
        {"paused before and again while starting", true, true, AL_PAUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start({Sound("sndLoop", 102, 1.0f, 0)}, {DataFile("loop.ogg")});
        HeldStart held;
        const int voice = Audio_PlaySimpleSound(0, 1.0, 1);
        if (c.pauseBeforeTaken) Audio_PauseSound(voice);
        ASSERT_TRUE(TickUntil([&] { return HeldStart::taken.load(); }));
        ASSERT_NE(SourceState(voice), AL_PLAYING);
        ASSERT_NE(SourceState(voice), AL_PAUSED);
        if (c.pauseInWindow) Audio_PauseSound(voice);
        else Audio_ResumeSound(voice);
        HeldStart::released = true;
        ASSERT_TRUE(WaitStarted(voice));
        EXPECT_TRUE(TickUntil([&] { return SourceState(voice) == c.settles; }));
        // Settled: a few more worker cycles leave it there.
        for (int i = 0; i < 5; ++i) AwaitWorkers();
        EXPECT_EQ(SourceState(voice), c.settles);
        Audio_StopSound(voice);
        EXPECT_TRUE(TickUntil([&] { return !g_AudioVoices[0]->active; }));
        TestSupport_ResetRunState();
        AudioLoopback_Install(1);
    }
}

TEST_F(StreamsTest, DecodedOnLoadMonoIsTwoBytesASample)
{
    Start({Sound("sndMono", 103, 1.0f, 0)}, {DataFile("mono22050.ogg")});
    const CSoundAsset* s = Audio_GetSound(0);
    ASSERT_GT(s->alBuffer, 0);
    ALint bytes = 0;
    alGetBufferi(ALuint(s->alBuffer), AL_SIZE, &bytes);
    EXPECT_EQ(bytes, 44100);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.5f);
    EXPECT_FALSE(s->IsOgg());
}

// Streams that must neither hang a worker nor crash: each plays (looping or
// not) until the engine lets its voice go, and the workers are joined at the
// end. Decoded whole, those with samples give a buffer.
struct BadStream {
    const char* name;
    bool loop;
    bool streams;    // something is heard when it streams
    bool decodes;    // decoding it whole gives a buffer
};
const BadStream kBadStreams[] = {
    {"empty.ogg", true, false, false},
    {"empty.ogg", false, false, false},
    {"truncated.ogg", false, true, true},
    {"damaged.ogg", true, true, true},
    {"damaged_start.ogg", true, true, false},
    {"damaged_start.ogg", false, true, false},   // read straight through, past the damage
    {"random", true, false, false},
    {"random", false, false, false},
};

TEST_F(StreamsTest, BadStreamsEndTheirVoices)
{
    std::mt19937 random(7);
    pkgw::Bytes noise(20000);
    for (uint8_t& b : noise) b = uint8_t(random());
    std::memcpy(noise.data(), "OggS", 4);
    for (const BadStream& c : kBadStreams) {
        SCOPED_TRACE(std::string(c.name) + (c.loop ? " looping" : ""));
        const pkgw::Bytes bytes = std::string(c.name) == "random" ? noise : DataFile(c.name);
        Start({Sound("sndBad", 102, 1.0f, 0), Sound("sndBadWhole", 103, 1.0f, 0)}, {bytes});
        EXPECT_EQ(Audio_GetSound(1)->alBuffer > 0, c.decodes);
        const int voice = Audio_PlaySimpleSound(0, 1.0, c.loop ? 1 : 0);
        ASSERT_GT(voice, 0);
        std::vector<int16_t> got;
        if (WaitStarted(voice) && Audio_IsPlaying(voice)) got = RenderVoice(voice, 44100 * 8, 1);
        int loud = 0;
        for (int16_t s : got) loud += std::abs(s) > 100;
        EXPECT_EQ(loud > 0, c.streams);
        // A stream that plays ends by itself, unless it loops: then it is stopped.
        if (!c.loop || !c.streams) {
            EXPECT_LT(got.size(), size_t(44100 * 8)) << "a stream without its end";
        }
        if (c.loop) Audio_StopSound(voice);
        EXPECT_TRUE(TickUntil([&] { return !g_AudioVoices[0]->active; })) << "the voice was not let go";
        TestSupport_ResetRunState();
        AudioLoopback_Install(1);
    }
}

TEST_F(StreamsTest, ADamagedPageIsSkippedAndTheRestPlays)
{
    // 6 s of a tone whose first audio page (106,176 samples) is damaged: the
    // decoder skips it and the two pages after it play to the end.
    Start({Sound("sndDamaged", 102, 1.0f, 0)}, {DataFile("damaged.ogg")});
    const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
    ASSERT_TRUE(WaitStarted(voice));
    const std::vector<int16_t> got = RenderVoice(voice, 44100 * 7, 1, 264600 - 106176);
    int loud = 0;
    for (int16_t s : got) loud += std::abs(s) > 100;
    EXPECT_GT(loud, (264600 - 106176) * 9 / 10);
    EXPECT_LT(got.size(), size_t(264600 - 106176 + 2 * kSlice));
}

TEST(OggMemorySource, SeekCallback)
{
    struct Case {
        int64_t from;
        ogg_int64_t offset;
        int whence;
        int result;
        int64_t to;
    };
    const Case kCases[] = {
        {5, 3, SEEK_SET, 0, 3},   {5, 3, SEEK_CUR, 0, 8},    {5, 0, SEEK_END, 0, 10},
        {5, -4, SEEK_END, 0, 6},  {5, -6, SEEK_CUR, -1, 5},  {5, -11, SEEK_END, -1, 5},
        {5, 11, SEEK_SET, -1, 10}, {5, 1, 3, -1, 5},          {5, 10, SEEK_SET, 0, 10},
    };
    const uint8_t bytes[10] = {};
    for (const Case& c : kCases) {
        OggMemorySource m{bytes, sizeof bytes, c.from};
        EXPECT_EQ(Ogg_MemorySeek(&m, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        EXPECT_EQ(m.pos, c.to) << c.offset << " " << c.whence;
    }
}

TEST(OggDecode, DecodesWholeAndRefusesACutHeader)
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/audio/mono22050.ogg", std::ios::binary);
    const pkgw::Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    uint8_t* pcm = nullptr;
    size_t bytes = 0;
    int channels = 0, rate = 0;
    ASSERT_TRUE(Ogg_DecodeMemory(b.data(), b.size(), "mono", &pcm, &bytes, &channels, &rate));
    EXPECT_EQ(bytes, 44100u);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 44100);
    delete[] pcm;
    EXPECT_FALSE(Ogg_DecodeMemory(b.data(), 100, "cut", &pcm, &bytes, &channels, &rate));
}

} // namespace
