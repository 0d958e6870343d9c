// Playing legacy sounds on the loopback device: four sources per sound taken
// in turn, fades counted in frames of the room's speed, the global volume,
// the playing test, and sounds added from the save area.
#include "LegacyFixture.h"

#include <fstream>

namespace {

// Starts at -1 because OpenAL leaves the variable alone when a query fails; a bad source then
// cannot pass for one at sample 0.
ALint Offset(ALuint source)
{
    ALint offset = -1;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    return offset;
}

// Starts at 0, which is none of OpenAL's source states, so a failed query matches no expected
// state.
ALint State(ALuint source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

TEST_F(LegacyTest, FivePlaysTakeSourcesZeroToThreeThenZeroAgain)
{
    // One second of sound, far longer than the 4000 samples rendered below, so no source ends by
    // itself during the test.
    StartLegacy({Legacy("sndTone", 0)}, {Wave(Tone(44100))});
    CSound* s = Sound_Get(0);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->slot, 0) << "a preloaded sound has its slot at start";
    SoundSample* sample = Sound_SlotSample(s->slot);
    ASSERT_NE(sample, nullptr);
    for (int play = 0; play < 5; ++play) {
        EXPECT_EQ(sample->next, play % 4) << "play " << play;
        Call("sound_play", {R(0)});
        // Nothing is rendered after the fifth play, so source 0 stays at its fresh start. Source 1
        // began after 1000 of the 4000 samples and so stands at 3000.
        if (play < 4) AudioLoopback_Render(1000);
    }
    EXPECT_EQ(sample->next, 1);
    // Source 0 restarted last; the others went on from when each started.
    EXPECT_EQ(Offset(sample->sources[0]), 0);
    EXPECT_EQ(Offset(sample->sources[1]), 3000);
    EXPECT_EQ(Offset(sample->sources[2]), 2000);
    EXPECT_EQ(Offset(sample->sources[3]), 1000);
    for (ALuint source : sample->sources) EXPECT_EQ(State(source), AL_PLAYING);
}

struct FadeCase {
    int speed;
    int ms;
    int steps;
};
// The frame time is 1000 div speed, and the steps are the fade time div that: at 30, 1000 div 33
// is 30; at 60, 1000 div 16 is 62. A fade of 0 ms still takes one step.
const FadeCase kFades[] = {
    {30, 1000, 30},
    {60, 1000, 62},   // 1000 div 16
    {30, 0, 1},
    {0, 1000, 30},    // no room: the default speed
};

TEST_F(LegacyTest, FadesRunTheirStepsAtTheRoomSpeed)
{
    StartLegacy({Legacy("sndTone", 0)}, {Wave(Tone(44100))});
    SoundSample* sample = Sound_SlotSample(Sound_Get(0)->slot);
    ASSERT_NE(sample, nullptr);
    for (const FadeCase& c : kFades) {
        RoomSpeed(c.speed);
        // The previous case ended at 0.5, so without this reset the next fade would have no
        // distance to cover.
        sample->volume = 1.0f;
        Call("sound_fade", {R(0), R(0.5), R(c.ms)});
        EXPECT_EQ(sample->fadeSteps, c.steps) << c.speed << " " << c.ms;
        // Runs all steps but the last; with a single step it runs none, and the volume must still
        // be 1.0.
        for (int i = 1; i < c.steps; ++i) SoundTick();
        // With 62 steps the volume stands near 0.508 here, well clear of the tolerance.
        EXPECT_GT(sample->volume, 0.5f + 1e-4f) << "one step is still to come: " << c.speed << " " << c.ms;
        SoundTick();
        EXPECT_NEAR(sample->volume, 0.5f, 1e-4f) << c.speed << " " << c.ms;
        EXPECT_EQ(sample->fadeSteps, 0);
        SoundTick();
        EXPECT_NEAR(sample->volume, 0.5f, 1e-4f) << "the fade ends there";
    }
    // sound_fade leaves the stored volume; sound_volume sets it.
    EXPECT_EQ(Sound_Get(0)->volume, 1.0);
    Call("sound_volume", {R(0), R(0.25)});
    EXPECT_EQ(Sound_Get(0)->volume, 0.25);
}

TEST_F(LegacyTest, TheFadeIsHeardOnPlayingSources)
{
    StartLegacy({Legacy("sndTone", 0)}, {Wave(Tone(44100))});
    RoomSpeed(60);
    Call("sound_loop", {R(0)});
    SoundTick();
    // 4410 samples hold exactly 44 periods of the 440 Hz tone, so the measured level does not
    // depend on where in the wave the window starts.
    const double full = Rms(AudioLoopback_Render(4410));
    // A sine's RMS is its amplitude divided by the square root of two, here about 14142.
    ASSERT_NEAR(full, 20000 / std::sqrt(2.0), 200);
    // With 0 ms the whole fade is one step, taken by the next SoundTick and not by the call
    // itself.
    Call("sound_fade", {R(0), R(0.25), R(0)});
    EXPECT_NEAR(Rms(AudioLoopback_Render(1024)) / full, 1.0, 0.01) << "the volume moves in the tick";
    SoundTick();
    AudioLoopback_Render(1024);   // the mixer glides to the new gain
    EXPECT_NEAR(Rms(AudioLoopback_Render(4410)) / full, 0.25, 0.01);
}

TEST_F(LegacyTest, GlobalVolumeScalesLaterPlays)
{
    StartLegacy({Legacy("sndTone", 0)}, {Wave(Tone(44100))});
    Call("sound_play", {R(0)});
    SoundTick();
    const double full = Rms(AudioLoopback_Render(4410));
    // The first play must end here, or its source would add to the level measured for the second.
    Call("sound_stop", {R(0)});
    Call("sound_global_volume", {R(0.5)});
    AudioLoopback_Render(100);
    Call("sound_play", {R(0)});
    SoundTick();
    EXPECT_NEAR(Rms(AudioLoopback_Render(4410)) / full, 0.5, 0.01);
}

TEST_F(LegacyTest, IsPlayingFollowsTheSources)
{
    StartLegacy({Legacy("sndShort", 0)}, {Wave(Tone(1000))});
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 0);
    Call("sound_play", {R(0)});
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 1);
    // Twice the length of the sound, so it has surely ended; the 5000 samples below pass a loop's
    // end several times.
    AudioLoopback_Render(2000);
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 0) << "played to its end";
    Call("sound_loop", {R(0)});
    AudioLoopback_Render(5000);
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 1) << "a loop goes on";
    Call("sound_stop_all", {});
    EXPECT_EQ(Real("sound_isplaying", {R(0)}), 0);
    // A missing sound is simply not playing, without a report.
    EXPECT_EQ(Real("sound_isplaying", {R(7)}), 0);
    EXPECT_EQ(Output().find("Sound does not exist."), std::string::npos);
}

TEST_F(LegacyTest, MissingSoundsAreReportedAndPlayNothing)
{
    StartLegacy({Legacy("sndTone", 0)}, {Wave(Tone(4410))});
    const char* const kNames[] = {"sound_play", "sound_loop", "sound_stop", "sound_volume", "sound_fade",
                                  "sound_pan", "sound_effect_set", "sound_effect_reverb",
                                  "sound_3d_set_sound_position", "sound_3d_set_sound_cone"};
    for (const char* name : kNames) {
        // Cleared for each name, so that a report left by an earlier builtin cannot satisfy the
        // check.
        m_output.Clear();
        RValue r = Call(name, {R(5)});
        EXPECT_EQ(r.Kind(), unsigned(VALUE_UNDEFINED)) << name;
        EXPECT_NE(Output().find("Sound does not exist."), std::string::npos) << name;
    }
    EXPECT_EQ(Rms(AudioLoopback_Render(1000)), 0.0);
}

TEST_F(LegacyTest, AnAddedSaveAreaWavePlays)
{
    StartLegacy({Legacy("sndTone", 0)}, {Wave(Tone(4410))});
    const pkgw::Bytes wave = Wave(Tone(44100));
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // on disk before Sound_Add reads it.
    std::ofstream(m_save + "/added.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                                  std::streamsize(wave.size()));
    RValue file = S("added.wav");
    const int index = Sound_Add(RValue_GetString(file), 0, true);
    RValue_Release(file);
    ASSERT_EQ(index, 1);
    EXPECT_STREQ(Sound_GetName(1), "added.wav");
    EXPECT_STREQ(Sound_Get(1)->extension, ".wav");
    Call("sound_play", {R(1)});
    SoundTick();
    EXPECT_NEAR(Rms(AudioLoopback_Render(4410)), 20000 / std::sqrt(2.0), 200);

    // Files that cannot be read add an empty sound and give -1: missing,
    // outside the save area and the game's folder, a folder.
    const char* const kUnreadable[] = {"missing.wav", "/etc/hostname", "../audio_legacy_outside.wav", ""};
    for (const char* name : kUnreadable) {
        // The old count is also the index of the entry that a failed add appends.
        const int count = Sound_GetCount();
        EXPECT_EQ(Sound_Add(name, 0, true), -1) << name;
        EXPECT_EQ(Sound_GetCount(), count + 1) << name;
        EXPECT_EQ(Sound_Get(count)->fileName, nullptr) << name;
    }
}

TEST_F(LegacyTest, ReplaceAndDeleteKeepTheSlotsInPlace)
{
    // The name sndA stands at 0 and 2, so the search can be seen to move on to 2 once 0 is
    // deleted.
    StartLegacy({Legacy("sndA", 0), Legacy("sndB", 1), Legacy("sndA", 1)}, {Wave(Tone(4410)), Wave(Tone(2000))});
    EXPECT_EQ(Sound_Find("sndA"), 0) << "the lower of two indices";
    EXPECT_EQ(Sound_Find("sndB"), 1);
    EXPECT_EQ(Sound_Find("snda"), -1) << "names compare with their case";
    EXPECT_EQ(Sound_FindLegacyAsset("sndB"), 1);

    const pkgw::Bytes wave = Wave(Tone(300));
    std::ofstream(m_save + "/other.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                                  std::streamsize(wave.size()));
    EXPECT_TRUE(Sound_Replace(1, "other.wav", 0, false));
    EXPECT_STREQ(Sound_GetName(1), "sndB") << "the slot keeps its name";
    EXPECT_STREQ(Sound_Get(1)->fileName, "other.wav");
    EXPECT_EQ(Sound_Get(1)->slot, -1) << "not preloaded";
    // Asking for the hardware sound makes the slot on demand for a sound that was not preloaded.
    EXPECT_GE(Sound_Get(1)->GetHardwareSound(), 0);
    // 3 is one past the last index and -1 lies below the first; a replacement never extends the
    // table.
    EXPECT_FALSE(Sound_Replace(3, "other.wav", 0, false));
    EXPECT_FALSE(Sound_Replace(-1, "other.wav", 0, false));

    EXPECT_TRUE(Sound_Delete(0));
    EXPECT_FALSE(Sound_Delete(0));
    EXPECT_FALSE(Sound_Exists(0));
    EXPECT_STREQ(Sound_GetName(0), "<undefined>");
    EXPECT_EQ(Sound_Find("sndA"), 2);
    // A deletion leaves a gap and does not close up the table, so the indices held elsewhere keep
    // their meaning.
    EXPECT_EQ(Sound_GetCount(), 3);
}

TEST_F(LegacyTest, DiscardedSlotsAreGivenBackAndReused)
{
    StartLegacy({Legacy("sndA", 0), Legacy("sndB", 0)}, {Wave(Tone(4410))});
    CSound* a = Sound_Get(0);
    const int slot = a->slot;
    ASSERT_GE(slot, 0);
    const size_t slots = g_SoundSlots.size();
    // Each round must give the slot back and get the same one again. If Release kept it, the table
    // would grow with every round.
    for (int i = 0; i < 20; ++i) {
        a->Release();
        EXPECT_EQ(a->slot, -1);
        a->Prepare();
        EXPECT_EQ(a->slot, slot);
    }
    EXPECT_EQ(g_SoundSlots.size(), slots);
    ASSERT_NE(Sound_SlotSample(slot), nullptr);
}

} // namespace
