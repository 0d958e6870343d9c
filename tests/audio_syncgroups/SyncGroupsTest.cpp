// Sync groups of the Ogg streaming engine on the loopback device: the mix
// against a model of the oggdec decodings (tests/data/audio_sync/model.py),
// the mix operation's clamp and gain ramp, the sounds a group refuses, quiet
// sounds that decode nothing, restarts that leak no descriptors, the track
// position, audio groups held while a sync group uses them, and the text of
// the debug views. Rendering waits for the group's worker (never for time):
// before each slice the worker must have taken back the block the last
// slice used up and queued the next.
#include "AudioFixture.h"
#include "ConsoleText.h"

#include "audio/Audio_Group.h"
#include "audio/Audio_Ogg.h"
#include "audio/Function_Sound.h"
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/Thread.h"
#include "net/DebugOverlay.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A slice must stay well below a block: Render checks the queue only between slices, so the two
// queued blocks have to outlast one slice.
constexpr int kSlice = 1024;
// The expected positions in the debug view test rest on this being 32,768 frames: two blocks then
// put the mix position at 65,536.
constexpr int kBlockFrames = kOggBlockBytes / 2;   // mono 16-bit

// Fixture for groups whose source is fed by a worker thread. Tests request something, poll until
// the worker has acted on it, and only then render, so results do not depend on how fast the
// worker is. Console output goes to m_debug, where Debug() reads it back as text.
class SyncGroupsTest : public AudioTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, so the roots and the console put in place below are the
        // ones that hold during the test. The audio group test moves the roots again before it
        // calls Start.
        AudioTest::SetUp();
        s_roots.game = std::string(RUNNER_TEST_DATA) + "/audio_sync/";
        s_roots.working = s_roots.game;
        m_console = g_DebugConsole;
        g_DebugConsole = &m_debug;
        // The hook stores the flags word where the debug view test can read it back.
        g_AudioOverlayHooks.setFlags = [](uint32_t flags) { g_DebugOverlayFlags = flags; };
    }
    void TearDown() override
    {
        // The base class tears down while m_debug is still the console, so lines printed during
        // shutdown go to a live object. The saved console comes back only afterwards.
        AudioTest::TearDown();
        g_DebugConsole = m_console;
        g_AudioOverlayHooks = AudioOverlayHooks();
    }
    // A file that cannot be opened gives an empty result and not an error, so a test that depends
    // on the data has to check its size.
    static pkgw::Bytes SyncData(const std::string& name)
    {
        std::ifstream f(std::string(RUNNER_TEST_DATA) + "/audio_sync/" + name, std::ios::binary);
        return pkgw::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The bytes are copied as they are, so the file holds 16-bit samples in the machine's own byte
    // order. An odd last byte is dropped.
    static std::vector<int16_t> SyncRaw(const std::string& name)
    {
        const pkgw::Bytes b = SyncData(name);
        std::vector<int16_t> s(b.size() / 2);
        std::memcpy(s.data(), b.data(), s.size() * 2);
        return s;
    }
    // Sound 0 tone_a (gain 1), sound 1 tone_b (gain 0.5), both streamed.
    void StartTones(float gainA = 1.0f, float gainB = 0.5f)
    {
        // The default gains are the ones mix.raw is compared at. A test that passes others needs
        // its own expectation.
        Start({Sound("sndA", 100, gainA, -1, "tone_a.ogg"), Sound("sndB", 100, gainB, -1, "tone_b.ogg")});
    }
    // Polls up to 5000 times with 2 ms sleeps, so it gives up after 10 s or a little more. Unlike
    // TickUntil in the streams tests it does not call SoundTick: a condition that depends on ticks
    // must tick by itself.
    static bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000; ++i) {
            if (done()) return true;
            Thread_Sleep(2);
        }
        return false;
    }
    // The group must exist: SyncGroup gives null for a destroyed one, and the result is used here
    // without a check.
    static ALint State(int group)
    {
        ALint state = 0;
        alGetSourcei(g_OggAudio.SyncGroup(group)->Source(), AL_SOURCE_STATE, &state);
        return state;
    }
    // The worker has taken the request: its source plays.
    static bool WaitPlaying(int group)
    {
        return WaitFor([&] { return State(group) == AL_PLAYING; });
    }
    // Two worker cycles have passed: a snapshot was taken after this call.
    static bool WaitCycles(int group)
    {
        // One more cycle is not enough: the cycle under way when the count is read may already be
        // past the point where it looks at the caller's change. The second one to finish began
        // after the call.
        const int64_t from = g_OggAudio.SyncGroup(group)->Cycles();
        return WaitFor([&] { return g_OggAudio.SyncGroup(group)->Cycles() >= from + 2; });
    }
    // Renders frames frames of a playing group slice by slice.
    static std::vector<int16_t> Render(int group, int frames)
    {
        // Gives exactly the frames asked for, since the last slice is cut to what is left: 3000
        // frames are two slices of 1024 and one of 952. The result is shorter only if the worker
        // fails to refill in time. The group has to loop or be far from its end, because a group
        // that is running out no longer keeps two blocks queued and the wait would time out.
        std::vector<int16_t> out;
        const ALuint src = g_OggAudio.SyncGroup(group)->Source();
        while (int(out.size()) < frames) {
            const bool fed = WaitFor([&] {
                ALint processed = 0, queued = 0;
                alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
                alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
                return processed == 0 && queued == 2;
            });
            // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
            // recorded here and the loop is left by hand.
            EXPECT_TRUE(fed) << "the group's worker did not refill its source";
            if (!fed) break;
            const std::vector<int16_t> slice = AudioLoopback_Render(std::min(kSlice, frames - int(out.size())));
            out.insert(out.end(), slice.begin(), slice.end());
        }
        return out;
    }
    // Samples past the end of the shorter vector are not compared, and an empty vector gives 0. A
    // small result therefore proves a match only together with a check of the lengths.
    static int MaxDifference(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t n)
    {
        int worst = 0;
        for (size_t i = 0; i < n && i < got.size() && i < want.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        return worst;
    }
    // The count includes the "." and ".." entries and the descriptor that opendir itself holds.
    // These are the same in each call, so only the difference between two counts has a meaning.
    static int OpenDescriptors()
    {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d)) ++n;
            closedir(d);
        }
        return n;
    }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }

    TErrStreamConsole m_debug;
    // The console that was in place before the test, kept to be put back by TearDown.
    tagIConsole* m_console = nullptr;
};

// The mix is compared over 132,300 frames, which is three passes of tone_a and six of tone_b. The
// gain change has to fall at a fixed place in the output, or the ramp would not lie where the
// model has it.
TEST_F(SyncGroupsTest, TwoTonesMixAsTheModelOfTheirDecodingsSays)
{
    StartTones();
    const std::vector<int16_t> want = SyncRaw("mix.raw");
    ASSERT_EQ(want.size(), 132300u);
    const int g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(g, 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 1), 1);
    // Adding sounds does not start the group. After the start request the group counts as playing
    // at once, while its source starts only when the worker gets to it; hence the separate wait.
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    Audio_StartSyncGroup(g);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    ASSERT_TRUE(WaitPlaying(g));

    // Within the first block tone_b is turned down: the third block ramps.
    std::vector<int16_t> got = Render(g, kBlockFrames - kSlice);
    // Rendering stopped one slice before the end of the first block, and Render saw two blocks
    // queued, so blocks one and two are already mixed at gain 0.5. Waiting for the worker's cycles
    // before going on makes sure that it knows the new gain when it mixes block three; otherwise
    // the ramp could come a block late.
    Audio_SetGain(1, 0.25f, 0);
    SoundTick();
    ASSERT_TRUE(WaitCycles(g));
    const std::vector<int16_t> rest = Render(g, int(want.size()) - int(got.size()));
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_LE(MaxDifference(got, want, want.size()), 2);
    // Half-way through tone_b's second pass of the first cycle it is back at
    // its start: frame 22050 of the output is tone_b's frame 0 again.
    const std::vector<int16_t> b = SyncRaw("tone_b.raw");
    const std::vector<int16_t> a = SyncRaw("tone_a.raw");
    EXPECT_NEAR(got[22050], a[22050] + int(0.5f * float(b[0])), 2);

    // The track position follows what was rendered (to within a block).
    ASSERT_TRUE(WaitFor([&] {
        // Starts at 1 so that a query which writes nothing is not taken for a block that was taken
        // back.
        ALint processed = 1;
        alGetSourcei(g_OggAudio.SyncGroup(g)->Source(), AL_BUFFERS_PROCESSED, &processed);
        return processed == 0;
    }));
    // 132,300 frames at 44,100 Hz are 3 s, although tone_a lasts only one: the position goes on
    // counting across loops. It may be up to a block (about 0.74 s) ahead, but the next check lets
    // it lag by no more than a millisecond.
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(g), 3.0f, float(kBlockFrames) / 44100.0f);
    EXPECT_GE(Audio_SyncGroupGetTrackPos(g), 3.0f - 1e-3f);
    EXPECT_EQ(g_OggAudio.SyncGroup(g)->Fails(), 0);

    Audio_StopSyncGroup(g);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    Audio_DestroySyncGroup(g);
    EXPECT_EQ(g_OggAudio.SyncGroup(g), nullptr);
}

// Mix: g = g0 + (g1 - g0) i / n, v = g x sample + mix truncated, clamped to
// -32767..32767.
TEST_F(SyncGroupsTest, MixClampsAndRampsItsGain)
{
    // The ramp stops one step short of g1: from 0 to 1 over four samples the gains are 0, 0.25,
    // 0.5 and 0.75, and g1 itself is left for the start of the next block. In the falling case the
    // mix is added after the gain, so the second value is 0.75 x 1000 + 100 = 850. The lower limit
    // is -32767, so even a lone sample of -32768 at gain 1 is changed.
    const struct {
        std::vector<int16_t> mix, samples;
        float g0, g1;
        std::vector<int16_t> want;
    } kCases[] = {
        {{30000}, {30000}, 1.0f, 1.0f, {32767}},
        {{-30000}, {-30000}, 1.0f, 1.0f, {-32767}},
        {{0}, {-32768}, 1.0f, 1.0f, {-32767}},
        {{0, 0}, {3, -3}, 0.5f, 0.5f, {1, -1}},                 // truncated toward 0
        {{0, 0, 0, 0}, {1000, 1000, 1000, 1000}, 0.0f, 1.0f, {0, 250, 500, 750}},
        {{100, 100, 100, 100}, {1000, 1000, 1000, 1000}, 1.0f, 0.0f, {1100, 850, 600, 350}},
        {{5, 6}, {7, 8}, 1.0f, 1.0f, {12, 14}},
    };
    for (const auto& c : kCases) {
        std::vector<int16_t> mix = c.mix;
        // The length is in bytes, two for each sample.
        COggSyncGroup::Mix(mix.data(), c.samples.data(), int(c.samples.size() * 2), c.g0, c.g1);
        EXPECT_EQ(mix, c.want) << c.samples[0] << " gain " << c.g0 << " to " << c.g1;
    }
    // An odd byte count mixes the whole samples only; none mixes nothing.
    std::vector<int16_t> mix = {1, 1};
    const int16_t samples[2] = {10, 10};
    // Three bytes hold one whole sample: 1 + 10 = 11, and the second value stays 1.
    COggSyncGroup::Mix(mix.data(), samples, 3, 1.0f, 1.0f);
    EXPECT_EQ(mix, (std::vector<int16_t>{11, 1}));
    COggSyncGroup::Mix(mix.data(), samples, 0, 1.0f, 1.0f);
    EXPECT_EQ(mix, (std::vector<int16_t>{11, 1}));
}

// Mix works on runs of samples at once with a one-by-one tail: every sample
// of every length, at full, steady, ramped, negative and loud gains, lands
// on the formula's value (worked in double; float rounding may move a
// truncation by one), including samples at the edges of the range.
TEST_F(SyncGroupsTest, MixMatchesItsFormulaOnEverySampleOfLongRuns)
{
    // A fixed seed gives the same samples on each run. The upper 16 bits of the state are used,
    // which covers the whole range of int16_t, negative values included.
    uint32_t seed = 55;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int16_t(seed >> 16);
    };
    const struct {
        float g0, g1;
    } kGains[] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {0.3f, 0.3f}, {0.0f, 1.0f}, {1.0f, 0.25f},
                  {-0.7f, 0.6f}, {2.5f, 2.5f}, {0.9f, 1.8f}, {0.0f, 0.0f}};
    // The short lengths lie on and around multiples of eight, so that runs without a tail, tails
    // without a run and both together are covered.
    for (const int n : {1, 7, 8, 9, 16, 17, 31, 1000, kBlockFrames}) {
        std::vector<int16_t> samples(static_cast<size_t>(n)), start(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            samples[size_t(i)] = next();
            start[size_t(i)] = next();
        }
        // Both inputs sit at the same edge of the range, first at the low end and last at the high
        // end, so at positive gains their sum goes beyond the clamp. With a single sample only the
        // low edge is tried, since the first and last sample are the same one.
        samples[0] = -32768;
        start[0] = -32768;
        if (n > 1) samples[size_t(n) - 1] = 32767, start[size_t(n) - 1] = 32767;
        for (const auto& g : kGains) {
            std::vector<int16_t> mix = start;
            COggSyncGroup::Mix(mix.data(), samples.data(), n * 2, g.g0, g.g1);
            int wrong = 0, first = -1;
            for (int i = 0; i < n; ++i) {
                // The difference is multiplied by i before the division, all in double, so i / n
                // is not cut to an integer.
                const double gain = double(g.g0) + (double(g.g1) - double(g.g0)) * i / n;
                const double x = std::trunc(gain * samples[size_t(i)] + start[size_t(i)]);
                const double want = std::clamp(x, -32767.0, 32767.0);
                // A difference of one is allowed because a float result just below a whole number
                // truncates to the value beneath it.
                if (std::abs(double(mix[size_t(i)]) - want) > 1.0) {
                    if (first < 0) first = i;
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << n << " samples, gain " << g.g0 << " to " << g.g1 << ", first wrong at "
                                << first;
        }
    }
}

// Only two sounds exist, so the same sound is added many times over; each addition gets its own
// index, from 0 to 31. The refused one gets -1 and leaves the count at 32.
TEST_F(SyncGroupsTest, With128SourcesThe33rdSoundIsRefused)
{
    StartTones();
    Audio_SetChannelCount(128);
    const int g = Audio_CreateSyncGroup(true);
    ASSERT_GE(g, 0);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(Audio_PlayInSyncGroup(g, i % 2), i);
    EXPECT_EQ(Debug().find("Too many sounds"), std::string::npos);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), -1);
    EXPECT_NE(Debug().find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);
    EXPECT_EQ(g_OggAudio.SyncGroup(g)->SoundCount(), 32);
}

TEST_F(SyncGroupsTest, AGroupOfQuietSoundsPlaysSilenceAndDecodesNothing)
{
    // One gain is zero and the other merely small, so the test also shows that the limit for quiet
    // lies above 0.005. The silence is not a matter of rounding: at that gain a sample of 1000
    // would still come out as 5.
    StartTones(0.005f, 0.0f);
    const int g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 1), 1);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitPlaying(g));
    const std::vector<int16_t> got = Render(g, 3 * kBlockFrames);
    ASSERT_EQ(got.size(), size_t(3 * kBlockFrames));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "frame " << i;
    EXPECT_EQ(g_OggAudio.SyncGroup(g)->DecodedBlocks(), 0);
}

TEST_F(SyncGroupsTest, SoundsThatCannotBeOpenedLeaveTheOthersPlaying)
{
    // Sound 0: Ogg bytes that are not Ogg (added, but never opened); sound 1
    // a streamed file that is missing (refused); sound 2 tone_a.
    const pkgw::Bytes junk(3000, 0x5A);
    Start({Sound("sndJunk", 102, 1.0f, 0), Sound("sndMissing", 100, 1.0f, -1, "missing.ogg"),
           Sound("sndA", 100, 1.0f, -1, "tone_a.ogg")},
          {junk});
    const int g = Audio_CreateSyncGroup(true);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 1), -1);
    EXPECT_NE(Debug().find("COggAudio::PlaySound- could not find audio file for sound missing.ogg\n"),
              std::string::npos);
    // The refused sound took no index: the junk sound holds 0, so tone_a gets 1.
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 2), 1);
    // The first sound has no readable header: the position counts 44,100 Hz.
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(g), 0.0f);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitPlaying(g));
    // The expected output is tone_a alone, as a sound that could not be opened adds nothing to the
    // mix.
    const std::vector<int16_t> a = SyncRaw("tone_a.raw");
    const std::vector<int16_t> got = Render(g, int(a.size()));
    ASSERT_EQ(got.size(), a.size());
    EXPECT_LE(MaxDifference(got, a, a.size()), 2);
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(g), 1.0f, float(kBlockFrames) / 44100.0f);
    // The error about opening the stream is looked for after the group is gone, because the
    // group's own log must have reached the console by then.
    Audio_DestroySyncGroup(g);
    EXPECT_NE(Debug().find("ov_open_callbacks error"), std::string::npos) << "the group's log reaches the console";
}

// The first sound added sets the format, here one channel at 44,100 Hz, and later sounds have to
// match both numbers. The refusals must leave the group as it was, with one sound.
TEST_F(SyncGroupsTest, SoundsTheGroupCannotMixAreRefusedWithALine)
{
    Start({Sound("sndA", 100, 1.0f, -1, "tone_a.ogg"), Sound("snd22k", 100, 1.0f, -1, "tone_22k.ogg"),
           Sound("sndStereo", 102, 1.0f, 0), Sound("sndWave", 0, 1.0f, 1)},
          {DataFile("stereo2s.ogg"), Wave(std::vector<int16_t>(100, 1000))});
    const int g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    // A null line means that only the return value is checked, as for the two groups that do not
    // exist.
    const struct {
        int group, sound;
        const char* line;
    } kCases[] = {
        {g, 1, "Error: snd22k has 1 channels at 22050 Hz, but sync group 0 plays 1 channels at 44100 Hz\n"},
        {g, 2, "Error: sndStereo has 2 channels at 44100 Hz, but sync group 0 plays 1 channels at 44100 Hz\n"},
        {g, 3, "Error: cannot play uncompressed sounds in a sync group\n"},
        {g, 99, "Error: no sound exists for soundid 99\n"},
        {g + 1, 0, nullptr},
        {-1, 0, nullptr},
    };
    for (const auto& c : kCases) {
        // Clearing the console allows an exact comparison below, which also catches extra lines.
        m_debug.Clear();
        EXPECT_EQ(Audio_PlayInSyncGroup(c.group, c.sound), -1) << c.sound;
        if (c.line) {
            EXPECT_EQ(Debug(), c.line);
        }
    }
    EXPECT_EQ(g_OggAudio.SyncGroup(g)->SoundCount(), 1);
    // Bad indices elsewhere.
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(-1), -1.0f);
    // A group that does not exist answers with -1 or false, and the start and destroy requests
    // after this only have to return.
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(7), -1.0f);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(7));
    Audio_StartSyncGroup(7);
    Audio_DestroySyncGroup(7);
}

TEST_F(SyncGroupsTest, RestartsReopenFromTheStartAndLeakNoDescriptors)
{
    StartTones();
    const int g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 1), 1);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitPlaying(g));
    Render(g, 3000);
    // Counted while the group plays, when the files of both sounds are open. The later counts are
    // taken in the same state, so they can be compared for equality.
    const int before = OpenDescriptors();
    for (int i = 0; i < 100; ++i) {
        Audio_StopSyncGroup(g);
        // Without this wait the next start could reach a group whose source still plays, which is
        // the other case, tried at the end.
        ASSERT_TRUE(WaitFor([&] { return State(g) == AL_STOPPED; })) << "cycle " << i;
        // A start while stopped opens every sound again.
        Audio_StartSyncGroup(g);
        ASSERT_TRUE(WaitPlaying(g)) << "cycle " << i;
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // And plays from the beginning.
    const std::vector<int16_t> want = SyncRaw("mix.raw");
    // 4096 frames lie well inside the first block, before the gain change in the model, so mix.raw
    // still fits at the unchanged gains.
    const std::vector<int16_t> got = Render(g, 4096);
    EXPECT_LE(MaxDifference(got, want, 4096), 2);
    // A start while playing restarts it too.
    Audio_StartSyncGroup(g);
    // The source is already playing, so WaitPlaying would return at once with the old blocks still
    // queued. Counting cycles gives the worker time to take the restart.
    ASSERT_TRUE(WaitCycles(g));
    EXPECT_LE(MaxDifference(Render(g, 4096), want, 4096), 2);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(SyncGroupsTest, PauseAndResumeActOnTheGroupsSource)
{
    StartTones();
    const int g = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(g, 0);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitPlaying(g));
    const std::vector<int16_t> want = SyncRaw("mix.raw");
    std::vector<int16_t> got = Render(g, 2048);
    Audio_PauseSyncGroup(g);
    ASSERT_TRUE(WaitFor([&] { return State(g) == AL_PAUSED; }));
    // The silent slice is checked but not added to the collected output, so what comes after the
    // resume must continue at frame 2048 of tone_a for the comparison to hold.
    for (int16_t s : AudioLoopback_Render(kSlice)) ASSERT_EQ(s, 0);
    // A paused group still counts as playing.
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    Audio_ResumeSyncGroup(g);
    ASSERT_TRUE(WaitPlaying(g));
    const std::vector<int16_t> rest = Render(g, 2048);
    got.insert(got.end(), rest.begin(), rest.end());
    // Only tone_a: the model's first block without tone_b.
    const std::vector<int16_t> a = SyncRaw("tone_a.raw");
    EXPECT_LE(MaxDifference(got, a, got.size()), 2);
}

TEST_F(SyncGroupsTest, AGroupThatDoesNotLoopEndsAfterItsLongestSound)
{
    StartTones();
    const int g = Audio_CreateSyncGroup(false);
    Audio_PlayInSyncGroup(g, 0);
    Audio_PlayInSyncGroup(g, 1);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitPlaying(g));
    const std::vector<int16_t> a = SyncRaw("tone_a.raw");
    const std::vector<int16_t> b = SyncRaw("tone_b.raw");
    std::vector<int16_t> got;
    // Render cannot be used here, as it waits for two queued blocks and the group runs out of them
    // at its end. The limit of eight blocks stops the loop if the group never reports its end.
    while (Audio_SyncGroupIsPlaying(g) && got.size() < size_t(8 * kBlockFrames)) {
        // Wait until the worker has refilled or given up the blocks used.
        WaitCycles(g);
        const std::vector<int16_t> slice = AudioLoopback_Render(kSlice);
        got.insert(got.end(), slice.begin(), slice.end());
    }
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    // The 1000 extra frames, expected to be 0, show that silence follows the longest sound.
    ASSERT_GE(got.size(), a.size() + 1000);
    std::vector<int16_t> want(a.size() + 1000, 0);
    // tone_b is heard once and then drops out: it adds nothing after its own length, while tone_a
    // goes on. Truncating its half here before the sum can differ by one from truncating the sum,
    // which the tolerance of 2 covers.
    for (size_t i = 0; i < a.size(); ++i) want[i] = int16_t(a[i] + (i < b.size() ? int(0.5f * float(b[i])) : 0));
    EXPECT_LE(MaxDifference(got, want, want.size()), 2);
}

TEST_F(SyncGroupsTest, AnAudioGroupStaysUnloadingWhileASyncGroupUsesIt)
{
    s_roots.game = std::string(RUNNER_TEST_DATA) + "/audio_groups/";
    s_roots.working = s_roots.game;
    pkgw::SoundRecord loop = Sound("sndLoop", 102, 1.0f, 2);
    loop.group = 1;
    Start({loop}, {}, {"audiogroup_default", "one"});
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    // Loading moves on with the ticks, and WaitFor does not tick, so the condition does it.
    ASSERT_TRUE(WaitFor([] {
        SoundTick();
        return AudioGroup_IsLoaded(1);
    }));
    const int g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitPlaying(g));
    Render(g, 8000);
    // The request is accepted while the sync group still reads the sound, but the unloading must
    // not finish until that group is destroyed. The ticks and slices below give it the chance to
    // finish too early.
    ASSERT_TRUE(AudioGroup_Unload(1));
    for (int i = 0; i < 5; ++i) {
        SoundTick();
        Render(g, kSlice);
    }
    EXPECT_EQ(Debug().find("Audio group 1 -> Unloaded\n"), std::string::npos);
    EXPECT_FALSE(Audio_IsGroupSilent(1));
    Audio_DestroySyncGroup(g);
    for (int i = 0; i < 3; ++i) SoundTick();
    EXPECT_NE(Debug().find("Audio group 1 -> Unloaded\n"), std::string::npos);
}

TEST_F(SyncGroupsTest, TheSourceCountLimitsGroups)
{
    StartTones();
    // Take every source the device has left.
    std::vector<ALuint> taken;
    for (;;) {
        ALuint s = 0;
        // OpenAL keeps an error until it is read, so an old one is cleared first; otherwise it
        // would look as if alGenSources had failed.
        alGetError();
        alGenSources(1, &s);
        if (alGetError() != AL_NO_ERROR) break;
        taken.push_back(s);
        ASSERT_LT(taken.size(), 100000u);
    }
    EXPECT_EQ(Audio_CreateSyncGroup(true), -1);
    EXPECT_NE(Debug().find("Audio_CreateSyncGroup: no OpenAL source left for sync group 0\n"), std::string::npos);
    // The sources go back before the next group is made. Nothing may be left behind by the refused
    // group, which is why the new one gets index 0, and later the slot freed by destroying group 0
    // is used before a higher one.
    alDeleteSources(ALsizei(taken.size()), taken.data());
    // The slot the refused group took is empty again and reused.
    EXPECT_EQ(Audio_CreateSyncGroup(true), 0);
    EXPECT_EQ(Audio_CreateSyncGroup(true), 1);
    Audio_DestroySyncGroup(0);
    EXPECT_EQ(Audio_CreateSyncGroup(true), 0);
}

// The debug views: the flags word, the source view's lines and the sync
// group view's text, also through the builtins.
TEST_F(SyncGroupsTest, TheDebugViewsBuildTheirLines)
{
    int found = -1;
    // The builtins are registered only if they are not there yet, since another test in the same
    // process may have done it.
    if (!Code_Function_Find("audio_debug", &found)) InitSoundFunctions();
    // Calls a builtin by name with real arguments. The argument array has as many entries as the
    // builtin declares, at least one, and those not given are undefined; a caller must not pass
    // more values than that. A result that is not a real comes back as NAN, which the last check
    // uses to recognise undefined.
    auto call = [](const char* name, std::vector<double> values) {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        int arguments = 0;
        Code_Function_GetInfo(id, nullptr, &handler, &arguments, nullptr);
        std::vector<RValue> args(size_t(std::max(arguments, 1)), RValue_MakeUndefined());
        for (size_t i = 0; i < values.size(); ++i) args[i] = RValue_MakeReal(values[i]);
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, arguments, args.data());
        return result.kind == VALUE_REAL ? RValue_ToReal(result) : NAN;
    };
    Start({Sound("sndA", 100, 1.0f, -1, "tone_a.ogg"), Sound("sndB", 100, 0.0f, -1, "tone_b.ogg"),
           Sound("sndWave", 0, 1.0f, 0)},
          {Wave(std::vector<int16_t>(44100, 1000))});

    const int v1 = Audio_PlaySimpleSound(2, 1.0, 1);
    const int v2 = Audio_PlaySimpleSound(2, 1.0, 1);
    ASSERT_GE(v1, kFirstVoiceId);
    ASSERT_GE(v2, kFirstVoiceId);
    EXPECT_EQ(call("audio_debug", {1}), 0.0);
    EXPECT_EQ(g_DebugOverlayFlags, 0x10u);
    const std::vector<AudioSourceDebugLine> sources = Audio_DrawSourceDebug();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].y, 100);
    EXPECT_EQ(sources[1].y, 114);
    for (const AudioSourceDebugLine& l : sources) {
        EXPECT_EQ(std::stoi(l.columns[2]), 0);          // processed
        EXPECT_EQ(std::stoi(l.columns[3]), 1);          // queued: the one buffer
        EXPECT_EQ(l.columns[4], "65536");               // gain 1
        EXPECT_EQ(l.columns[5], "00000000");            // nothing rendered yet
        EXPECT_EQ(l.queued, 1);
        EXPECT_EQ(l.markX, 0);
    }
    EXPECT_NE(sources[0].columns[0], sources[1].columns[0]);
    EXPECT_EQ(sources[0].columns[1], sources[1].columns[1]);   // the same sound's buffer

    const double g = call("audio_create_sync_group", {1});
    ASSERT_EQ(g, 0.0);
    EXPECT_EQ(call("audio_play_in_sync_group", {0, 0}), 0.0);
    EXPECT_EQ(call("audio_play_in_sync_group", {0, 1}), 1.0);
    EXPECT_EQ(call("audio_start_sync_group", {0}), 0.0);
    EXPECT_EQ(call("audio_sync_group_is_playing", {0}), 1.0);
    ASSERT_TRUE(WaitPlaying(0));
    EXPECT_EQ(call("audio_sync_group_debug", {0}), 0.0);
    // The whole word is compared, so the flag 0x10 of the source view must be gone: turning on one
    // view turns off the other.
    EXPECT_EQ(g_DebugOverlayFlags, 0x20u);
    std::vector<AudioDebugLine> lines;
    std::vector<AudioDebugBox> boxes;
    Audio_DrawSyncGroupDebug(14, &lines, &boxes);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Audio Sync Debug 0, 2 channels, 0 fails");
    EXPECT_EQ(lines[0].x, 10);
    EXPECT_EQ(lines[0].y, 100);
    EXPECT_EQ(lines[1].text, "2 buffers queued");
    // Two blocks are mixed at the start: the mix position is 65,536.
    EXPECT_EQ(lines[2].text, "Channel 0 : tone_a.ogg : 0 bytes 1 channels 44100 hz synclen 44100 (21436)");
    EXPECT_EQ(lines[3].text, "Channel 1 : tone_b.ogg : 0 bytes 1 channels 44100 hz synclen 22050 (21436)");
    EXPECT_EQ(lines[2].colour, 0x00FF00u);                 // heard
    EXPECT_EQ(lines[3].colour, 0xFF0000u);                 // gain 0
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].markX, 0);
    EXPECT_EQ(boxes[1].x - boxes[0].x, 105);
    EXPECT_EQ(boxes[1].markX, -1);

    EXPECT_EQ(call("audio_sync_group_get_track_pos", {0}), 0.0);
    EXPECT_EQ(call("audio_sync_group_debug", {-1}), 0.0);
    EXPECT_EQ(g_DebugOverlayFlags, 0u);
    // Emptied first, so that a line found afterwards can only come from the call with the view
    // switched off.
    lines.clear();
    Audio_DrawSyncGroupDebug(14, &lines, &boxes);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(call("audio_debug", {0}), 0.0);
    EXPECT_EQ(g_DebugOverlayFlags, 0u);
    EXPECT_EQ(call("audio_stop_sync_group", {0}), 0.0);
    EXPECT_EQ(call("audio_sync_group_is_playing", {0}), 0.0);
    EXPECT_EQ(call("audio_destroy_sync_group", {0}), 0.0);
    EXPECT_EQ(g_OggAudio.SyncGroup(0), nullptr);

    // With audio switched off the builtins leave their result undefined.
    g_AudioDisabled = true;
    EXPECT_TRUE(std::isnan(call("audio_create_sync_group", {1})));
    g_AudioDisabled = false;
}

} // namespace
