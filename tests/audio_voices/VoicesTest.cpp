// Voices on the loopback device: what a plain (wave) sound renders at a gain,
// fades in ticks, priorities and stealing, voice ids, stopping, pausing.
#include "AudioFixture.h"

#include "audio/Audio_Ogg.h"
#include "runtime/MainLoop.h"

#include <cmath>
#include <cstdlib>

namespace {

// A 440 Hz tone of amplitude 20000, n samples.
std::vector<int16_t> Tone(int n)
{
    // The peak of 20000 stays below the 16-bit limit of 32767, so the tone itself does not clip.
    // One period is 44100 / 440, about 100.2 samples.
    std::vector<int16_t> s(size_t(n), 0);
    for (int i = 0; i < n; ++i) s[size_t(i)] = int16_t(std::lround(20000.0 * std::sin(2 * M_PI * 440.0 * i / 44100.0)));
    return s;
}

class VoicesTest : public AudioTest {
protected:
    // Sound 0: a plain wave at the given volume; sound 1: a compressed Ogg
    // played by the streaming engine (it is never started here).
    void StartWithTone(float volume, int samples = 4410)
    {
        // Kept as a member because the tests compare the rendered samples with it. The default of
        // 4410 samples lasts 0.1 s.
        m_tone = Tone(samples);
        // The last argument of Sound is the index into the data list: sound 0 takes the wave,
        // sound 1 the Ogg file.
        Start({Sound("sndTone", 0, volume, 0), Sound("sndOgg", 102, 1.0f, 1)}, {Wave(m_tone), DataFile("loop.ogg")});
    }
    std::vector<int16_t> m_tone;
};

TEST_F(VoicesTest, WaveAtHalfGainRendersHalfItsSamples)
{
    StartWithTone(0.5f);
    const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
    ASSERT_EQ(voice, kFirstVoiceId);
    SoundTick();
    // Renders 100 samples more than the tone has, to show that the voice ends in exact silence.
    // The tolerance of 2 on the tone itself leaves room for rounding in the mixer.
    const std::vector<int16_t> out = AudioLoopback_Render(int(m_tone.size()) + 100);
    for (size_t i = 0; i < m_tone.size(); ++i) ASSERT_NEAR(out[i], m_tone[i] * 0.5, 2.0) << "sample " << i;
    for (size_t i = m_tone.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "after the end, sample " << i;
}

TEST_F(VoicesTest, SoundGainAndMasterGainScaleWhatIsHeard)
{
    StartWithTone(1.0f);
    Audio_SetGain(0, 0.25f, 0);
    // The two gains multiply: 0.25 * 2.0 gives the factor 0.5 checked below.
    Audio_SetMasterGain(0, 2.0);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 2.0f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
    ASSERT_GT(Audio_PlaySimpleSound(0, 1.0, 0), 0);
    SoundTick();
    const std::vector<int16_t> out = AudioLoopback_Render(1000);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], m_tone[i] * 0.5, 2.0) << "sample " << i;
}

struct FadeCase {
    int speed;       // 0: no room
    int ms;
    int ticks;
};
// Whole-number division sets the ticks: at speed 60 a frame is 1000 div 60 = 16 ms, and 1000 div
// 16 = 62 ticks, not 60. Without a room the result is that of speed 30: 33 ms a frame, 30 ticks. 5
// div 16 is 0, which is raised to 1.
const FadeCase kFades[] = {
    {60, 1000, 62},
    {0, 1000, 30},
    {30, 1000, 30},
    {60, 5, 1},
    {2000, 10, 10},  // 1000 div 2000 is 0 milliseconds a frame: at least 1
};

TEST_F(VoicesTest, FadesTakeTheirTicksAtTheRoomSpeed)
{
    StartWithTone(1.0f, 44100);
    for (const FadeCase& c : kFades) {
        // Static, so that the hook below can read it without a capture.
        static int speed;
        speed = c.speed;
        g_MainLoopHooks.roomSpeed = [](int* s) {
            *s = speed;
            return speed != 0;
        };
        EXPECT_EQ(Audio_FadeFrames(c.ms), c.ticks) << c.speed << " " << c.ms;
        const int voice = Audio_PlaySimpleSound(0, 1.0, 1);
        Audio_SetGain(voice, 0.5f, c.ms);
        int ticks = 0;
        // The fade runs from 1.0 down to 0.5. The limit of 1000 turns a fade that does not end
        // into a failure instead of a hang.
        while (Audio_GetGain(voice) > 0.5f + 1e-4f && ticks < 1000) {
            SoundTick();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks) << "room speed " << c.speed << ", " << c.ms << " ms";
        // One tick more shows that the gain stays at its target and does not step past it.
        SoundTick();
        EXPECT_NEAR(Audio_GetGain(voice), 0.5f, 1e-4f);
        Audio_StopAll(true);
    }
}

TEST_F(VoicesTest, SoundFadesClampAndReachTheirGain)
{
    StartWithTone(1.0f);
    // 100 div 33 ms a frame gives the 3.
    Audio_SetGain(0, 0.0f, 100);   // 3 frames with no room
    for (int i = 0; i < 3; ++i) SoundTick();
    EXPECT_NEAR(Audio_GetGain(0), 0.0f, 1e-6f);
    Audio_SetGain(0, 3.0f, 0);     // set directly: not clamped
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 3.0f);
}

TEST_F(VoicesTest, The129thPlayNeedsAHigherPriority)
{
    StartWithTone(1.0f);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(Audio_PlaySimpleSound(0, 0.0, 1), kFirstVoiceId + i) << i;
    EXPECT_EQ(Audio_GetSourceCount(), 128);
    // An equal priority is not enough to steal. The refused play uses up no id either: the next
    // one gets kFirstVoiceId + 128.
    EXPECT_EQ(Audio_PlaySimpleSound(0, 0.0, 1), -1);
    const int stolen = Audio_PlaySimpleSound(0, 1.0, 1);
    EXPECT_EQ(stolen, kFirstVoiceId + 128);
    // With equal priorities throughout, the first voice is the one replaced. Its slot is reused,
    // so the list stays at 128.
    EXPECT_EQ(g_AudioVoices[0]->voiceId, stolen);
    EXPECT_EQ(g_AudioVoices.size(), 128u);
    // A voice being stopped softly goes first, whatever the priority.
    Audio_StopSound(kFirstVoiceId + 77);
    // -5 is lower than the priority of every voice here, so the stopping voice in slot 77 is the
    // one this play can take.
    const int next = Audio_PlaySimpleSound(0, -5.0, 1);
    EXPECT_EQ(g_AudioVoices[77]->voiceId, next);
}

TEST_F(VoicesTest, EngineVoicesNeverServePlainSounds)
{
    StartWithTone(1.0f);
    // Fills the sources with voices of the Ogg sound, at priority 0.
    for (int i = 0; i < 128; ++i) ASSERT_GT(Audio_PlaySimpleSound(1, 0.0, 1), 0) << i;
    for (const CAudioVoice* v : g_AudioVoices) ASSERT_TRUE(v->ogg);
    // Priority 100 would beat them, yet a plain sound may not take an engine voice. The Ogg sound
    // with the same priority gets slot 0.
    EXPECT_EQ(Audio_PlaySimpleSound(0, 100.0, 0), -1);
    const int engine = Audio_PlaySimpleSound(1, 100.0, 0);
    EXPECT_GT(engine, 0);
    EXPECT_EQ(g_AudioVoices[0]->voiceId, engine);
}

TEST_F(VoicesTest, VoiceIdsCountOnAndAreNeverReused)
{
    StartWithTone(1.0f);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0, 0), 400001);
    Audio_StopAll(true);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0, 0), 400002);
    // The slot is reused although the id is new, so an old id cannot come to mean a later voice.
    EXPECT_EQ(g_AudioVoices.size(), 1u);
}

TEST_F(VoicesTest, StopSoundSilencesThatTick)
{
    StartWithTone(1.0f, 44100);
    const int voice = Audio_PlaySimpleSound(0, 1.0, 1);
    SoundTick();
    std::vector<int16_t> out = AudioLoopback_Render(kLoopbackFramesPerTick);
    // Sample 100 falls just short of a full period, where the tone is about -285: small but not
    // zero.
    EXPECT_NE(out[100], 0);
    Audio_StopSound(voice);
    // The gain reads 0 at once, before a tick has stopped the source.
    EXPECT_EQ(Audio_GetGain(voice), 0.0f);
    // OpenAL fades a gain change over the samples it mixes next, so the tick
    // goes down to silence and the one after it is silent.
    out = AudioLoopback_Render(kLoopbackFramesPerTick);
    // The bound falls in a straight line from 20000 to almost 0, being 10000 halfway through the
    // tick, with 2 added for rounding.
    for (int i = 0; i < kLoopbackFramesPerTick; ++i)
        ASSERT_LE(std::abs(out[size_t(i)]), 20000.0 * (kLoopbackFramesPerTick - i) / kLoopbackFramesPerTick + 2) << i;
    out = AudioLoopback_Render(kLoopbackFramesPerTick);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    // Still stopping: not found by its id, but its source plays on silently
    // until the next tick stops it.
    EXPECT_FALSE(Audio_IsPlaying(voice));
    SoundTick();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    // 0 is a sound index, not a voice id: this asks about the sound as a whole.
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_FALSE(g_AudioVoices[0]->active);
}

TEST_F(VoicesTest, PauseAndResumeKeepThePlace)
{
    StartWithTone(1.0f, 44100);
    const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
    SoundTick();
    AudioLoopback_Render(1000);
    Audio_PauseSound(voice);
    EXPECT_TRUE(Audio_IsPaused(voice));
    // A paused voice still counts as playing.
    EXPECT_TRUE(Audio_IsPlaying(voice));
    const std::vector<int16_t> paused = AudioLoopback_Render(500);
    for (int16_t s : paused) ASSERT_EQ(s, 0);
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(voice));
    // 1000 samples were rendered before the pause, about 0.0227 s. The 500 silent ones must not
    // move the position.
    EXPECT_NEAR(Audio_GetTrackPos(voice), 1000.0f / 44100.0f, 1e-3f);
    const std::vector<int16_t> resumed = AudioLoopback_Render(10);
    for (size_t i = 0; i < resumed.size(); ++i) EXPECT_NEAR(resumed[i], m_tone[1000 + i], 2.0) << i;
}

TEST_F(VoicesTest, LengthPitchAndTrackPositionOfAPlainSound)
{
    StartWithTone(1.0f, 22050);
    // 22050 samples at 44100 a second.
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.5f);
    // Pitch is held between 0.0039 and 256, so 1000 and 0 end up at the two limits.
    Audio_SetPitch(0, 1000.0f);
    EXPECT_EQ(Audio_GetPitch(0), 256.0f);
    Audio_SetPitch(0, 0.0f);
    EXPECT_EQ(Audio_GetPitch(0), 0.0039f);
    // Back to normal speed, or the samples rendered at the end would not line up with m_tone.
    Audio_SetPitch(0, 1.0f);
    Audio_SetTrackPos(0, 0.75f);   // beyond the length: nothing
    EXPECT_EQ(Audio_GetTrackPos(0), 0.0f);
    Audio_SetTrackPos(0, 0.25f);
    EXPECT_EQ(Audio_GetTrackPos(0), 0.25f);
    // A new voice starts at the position set on its sound.
    const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.25f, 1e-3f);
    SoundTick();
    // OpenAL fades in a source that starts inside its buffer over the first
    // samples it mixes; after them the tone goes on from 0.25 s.
    AudioLoopback_Render(100);
    const std::vector<int16_t> out = AudioLoopback_Render(100);
    // 0.25 s is sample 11025, and the 100 samples dropped above make it 11125.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], m_tone[11125 + i], 2.0) << i;
}

TEST_F(VoicesTest, LookupsByIdAndName)
{
    StartWithTone(1.0f);
    EXPECT_EQ(Audio_FindSoundByName("sndOgg"), 1);
    EXPECT_EQ(Audio_FindSoundByName("sndNone"), -1);
    EXPECT_STREQ(Audio_GetName(0), "sndTone");
    EXPECT_STREQ(Audio_GetName(2), "<undefined>");
    EXPECT_TRUE(Audio_Exists(1));
    EXPECT_FALSE(Audio_Exists(2));
    EXPECT_EQ(Audio_GetType(0), 0);
    EXPECT_EQ(Audio_GetType(1), 0);   // compressed, not streamed
    EXPECT_EQ(Audio_GetType(7), -1);
    // Beyond the sound table but below the first voice id.
    EXPECT_EQ(Audio_GetSound(100000), nullptr);
    EXPECT_EQ(Audio_IsNewSystem(), 1);
    // From here the same functions are given a voice id instead of a sound index; the name is then
    // that of the voice's sound.
    const int voice = Audio_PlaySimpleSound(0, 1.0, 1);
    EXPECT_STREQ(Audio_GetName(voice), "sndTone");
    EXPECT_TRUE(Audio_Exists(voice));
    EXPECT_EQ(Audio_GetVoiceListenerMask(voice), 1);
    Audio_SetVoiceListenerMask(voice, 6);
    EXPECT_EQ(Audio_GetVoiceListenerMask(voice), 6);
    // A missing sound gives 0, whereas a play refused for want of a voice gives -1.
    EXPECT_EQ(Audio_PlaySimpleSound(9, 1.0, 0), 0);   // no such sound
}

TEST_F(VoicesTest, ChannelCountRemakesTheSources)
{
    StartWithTone(1.0f);
    Audio_PlaySimpleSound(0, 1.0, 1);
    Audio_SetChannelCount(1);
    // Asking for 1 channel makes 2 sources, and the voice from before is gone. Two plays therefore
    // fit and the third, of equal priority, is refused.
    EXPECT_EQ(Audio_GetSourceCount(), 2);
    EXPECT_TRUE(g_AudioVoices.empty());
    EXPECT_GT(Audio_PlaySimpleSound(0, 1.0, 1), 0);
    EXPECT_GT(Audio_PlaySimpleSound(0, 1.0, 1), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0, 1), -1);
}

TEST_F(VoicesTest, AGroupThatIsNotLoadedRefusesItsSounds)
{
    pkgw::SoundRecord grouped = Sound("sndLater", 0, 1.0f, 0);
    // Group 1 is in the table passed to Start, but nothing loads it.
    grouped.group = 1;
    Start({grouped}, {Wave(Tone(100))}, {"audiogroup_default", "later"});
    // The two ways to play refuse differently: -1 here, 0 from Audio_PlaySoundAt.
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0, 0), -1);
    EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 100, 1000, 1, 0, 1.0), 0);
}

TEST_F(VoicesTest, AGroupNumberWithoutAGroupTableIsThePackage)
{
    pkgw::SoundRecord grouped = Sound("sndGrouped", 0, 1.0f, 0);
    // Start gets no group names this time, so group 3 has no entry to be checked against and the
    // sound plays.
    grouped.group = 3;
    Start({grouped}, {Wave(Tone(100))});
    EXPECT_GT(Audio_PlaySimpleSound(0, 1.0, 0), 0);
}

} // namespace
