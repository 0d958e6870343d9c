// The sound builtin table: every name in its place with its argument count
// and flag, and the gates of the legacy, new and CD builtins.
#include "LegacyFixture.h"

#include "platform/mci/scripted/MciScripted.h"

namespace {

// Checks the registered sound builtins against kRows, which lists their names, argument counts and
// flags in id order. The first test looks up each row and requires consecutive ids; the second
// calls legacy builtins while the new audio system runs; the third switches audio off and calls
// the handler of each row directly, sorting the results by name into those that give a value and
// those that stay undefined. A builtin added to the runner's table needs a row at the same place
// here and a new count in the first test.
struct Row {
    const char* name;
    // Also the count handed to the handler in the test without audio, so it may not exceed the
    // nine values prepared there.
    int arguments;
    // Compared as a plain number with the last value Code_Function_GetInfo reports; nothing else
    // here depends on it.
    int flag;
};
// clang-format off
const Row kRows[] = {
    {"sound_play", 1, 0}, {"sound_loop", 1, 0}, {"sound_stop", 1, 0}, {"sound_stop_all", 0, 0},
    {"sound_isplaying", 1, 0}, {"sound_volume", 2, 0}, {"sound_fade", 3, 0}, {"sound_pan", 2, 0},
    {"sound_background_tempo", 1, 0}, {"sound_global_volume", 1, 0}, {"sound_set_search_directory", 1, 0},
    {"sound_effect_set", 2, 1}, {"sound_effect_chorus", 8, 1}, {"sound_effect_compressor", 7, 1},
    {"sound_effect_echo", 6, 1}, {"sound_effect_flanger", 8, 1}, {"sound_effect_gargle", 3, 1},
    {"sound_effect_equalizer", 4, 1}, {"sound_effect_reverb", 5, 1}, {"sound_3d_set_sound_position", 4, 1},
    {"sound_3d_set_sound_velocity", 4, 1}, {"sound_3d_set_sound_distance", 3, 1}, {"sound_3d_set_sound_cone", 7, 1},
    {"cd_init", 0, 1}, {"cd_present", 0, 1}, {"cd_number", 0, 1}, {"cd_playing", 0, 1}, {"cd_paused", 0, 1},
    {"cd_track", 0, 1}, {"cd_length", 0, 1}, {"cd_track_length", 1, 1}, {"cd_position", 0, 1},
    {"cd_track_position", 0, 1}, {"cd_play", 2, 1}, {"cd_stop", 0, 1}, {"cd_pause", 0, 1}, {"cd_resume", 0, 1},
    {"cd_set_position", 1, 1}, {"cd_set_track_position", 1, 1}, {"cd_open_door", 0, 1}, {"cd_close_door", 0, 1},
    {"MCI_command", 1, 1}, {"audio_listener_position", 3, 1}, {"audio_listener_velocity", 3, 1},
    {"audio_listener_orientation", 6, 1}, {"audio_emitter_position", 4, 1}, {"audio_emitter_velocity", 4, 1},
    {"audio_system", 0, 1}, {"audio_emitter_create", 0, 1}, {"audio_emitter_free", 1, 1},
    {"audio_play_sound", 3, 1}, {"audio_play_sound_on", 4, 1}, {"audio_play_sound_at", 9, 1},
    {"audio_falloff_set_model", 1, 1}, {"audio_stop_sound", 1, 1}, {"audio_pause_sound", 1, 1},
    {"audio_resume_sound", 1, 1}, {"audio_pause_all", 0, 1}, {"audio_resume_all", 0, 1},
    {"audio_is_playing", 1, 1}, {"audio_is_paused", 1, 1}, {"audio_exists", 1, 1}, {"audio_master_gain", 1, 1},
    {"audio_emitter_exists", 1, 1}, {"audio_get_type", 1, 1}, {"audio_emitter_gain", 2, 1},
    {"audio_emitter_pitch", 2, 1}, {"audio_emitter_falloff", 4, 1}, {"audio_channel_num", 1, 1},
    {"audio_play_music", 2, 0}, {"audio_stop_music", 0, 1}, {"audio_pause_music", 0, 1},
    {"audio_resume_music", 0, 1}, {"audio_music_is_playing", 0, 1}, {"audio_music_gain", 2, 1},
    {"audio_sound_gain", 3, 1}, {"audio_sound_pitch", 2, 1}, {"audio_stop_all", 0, 1},
    {"audio_sound_length", 1, 1}, {"audio_emitter_get_gain", 1, 1}, {"audio_emitter_get_pitch", 1, 1},
    {"audio_emitter_get_x", 1, 1}, {"audio_emitter_get_y", 1, 1}, {"audio_emitter_get_z", 1, 1},
    {"audio_emitter_get_vx", 1, 1}, {"audio_emitter_get_vy", 1, 1}, {"audio_emitter_get_vz", 1, 1},
    {"audio_listener_set_position", 4, 1}, {"audio_listener_set_velocity", 4, 1},
    {"audio_listener_set_orientation", 7, 1}, {"audio_listener_get_data", 1, 1}, {"audio_set_master_gain", 2, 1},
    {"audio_get_master_gain", 1, 1}, {"audio_sound_get_gain", 1, 1}, {"audio_sound_get_pitch", 1, 1},
    {"audio_get_name", 1, 1}, {"audio_sound_set_track_position", 2, 1}, {"audio_sound_get_track_position", 1, 1},
    {"audio_group_load", 1, 0}, {"audio_group_unload", 1, 0}, {"audio_group_is_loaded", 1, 0},
    {"audio_group_load_progress", 1, 0}, {"audio_group_name", 1, 0}, {"audio_group_stop_all", 1, 0},
    {"audio_group_set_gain", 3, 0}, {"audio_create_buffer_sound", 6, 0}, {"audio_free_buffer_sound", 1, 0},
    {"audio_create_play_queue", 3, 0}, {"audio_free_play_queue", 1, 0}, {"audio_queue_sound", 4, 0},
    {"audio_start_recording", 1, 0}, {"audio_stop_recording", 1, 0}, {"audio_get_recorder_count", 0, 0},
    {"audio_get_recorder_info", 1, 0}, {"audio_sound_get_listener_mask", 1, 1},
    {"audio_sound_set_listener_mask", 2, 1}, {"audio_emitter_get_listener_mask", 1, 1},
    {"audio_emitter_set_listener_mask", 2, 1}, {"audio_get_listener_mask", 0, 1},
    {"audio_set_listener_mask", 1, 1}, {"audio_get_listener_info", 1, 1}, {"audio_get_listener_count", 0, 1},
    {"audio_create_sync_group", 1, 0}, {"audio_destroy_sync_group", 1, 0}, {"audio_play_in_sync_group", 2, 0},
    {"audio_start_sync_group", 1, 0}, {"audio_pause_sync_group", 1, 0}, {"audio_resume_sync_group", 1, 0},
    {"audio_stop_sync_group", 1, 0}, {"audio_sync_group_get_track_pos", 1, 0}, {"audio_sync_group_debug", 1, 0},
    {"audio_sync_group_is_playing", 1, 0}, {"audio_create_stream", 1, 0}, {"audio_destroy_stream", 1, 0},
    {"audio_debug", 1, 0},
};
// clang-format on

TEST_F(LegacyTest, TheTableHoldsEveryNameInOrder)
{
    // A row dropped from either end of kRows would still leave the ids consecutive, so only this
    // count would catch it.
    ASSERT_EQ(sizeof kRows / sizeof kRows[0], 135u);
    // -1 means no row has been seen yet. The first id is not fixed, since other builtins may be
    // registered before these.
    int previous = -1;
    for (const Row& r : kRows) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(r.name, &id)) << r.name;
        // No row holds -2, so a value that Code_Function_GetInfo leaves unset fails the comparison
        // instead of passing by chance.
        int arguments = -2, flag = -2;
        Code_Function_GetInfo(id, nullptr, nullptr, &arguments, &flag);
        EXPECT_EQ(arguments, r.arguments) << r.name;
        EXPECT_EQ(flag, r.flag) << r.name;
        // The first row is compared with itself and passes; from then on each id must be one more
        // than the last. If sound_play had id 500, sound_loop would have to be 501.
        EXPECT_EQ(id, previous < 0 ? id : previous + 1) << r.name << " follows the row before it";
        previous = id;
    }
}

TEST_F(LegacyTest, UnderTheNewSystemLegacyBuiltinsAreInert)
{
    Start({Sound("sndTone", 0, 1.0f, 0)}, {Wave(Tone(4410))});
    EXPECT_EQ(Call("sound_play", {R(0)}).Kind(), unsigned(VALUE_UNDEFINED));
    // Even a query gives undefined here rather than 0, so a script cannot read it as a plain "not
    // playing".
    EXPECT_EQ(Call("sound_isplaying", {R(0)}).Kind(), unsigned(VALUE_UNDEFINED));
    SoundTick();
    // The tick gives a wrongly started sound its chance to begin. The comparison is exact, so the
    // faintest output fails.
    EXPECT_EQ(Rms(AudioLoopback_Render(1000)), 0.0) << "sound_play(0) is silent";
    EXPECT_EQ(Output().find("Sound does not exist."), std::string::npos);
    // These three are not silent like the two above: they report a missing sound, although the
    // package loaded a sound at index 0.
    for (const char* name : {"sound_3d_set_sound_cone", "sound_3d_set_sound_velocity", "sound_3d_set_sound_distance"}) {
        // Cleared on each pass, so every name has to print the message itself and cannot pass on
        // the one before it.
        m_output.Clear();
        // Seven values cover the widest of the three, sound_3d_set_sound_cone; the other two take
        // four and three.
        Call(name, {R(0), R(1), R(2), R(3), R(4), R(5), R(6)});
        EXPECT_NE(Output().find("Sound does not exist."), std::string::npos) << name;
    }
}

TEST_F(LegacyTest, WithoutAudioOnlyTheCdAndRecordingBuiltinsAnswer)
{
    // Set before Load and Sound_Prepare, so that the sound system is prepared with audio already
    // off; the assertion on g_AudioDisabled confirms that it took effect.
    g_Settings.noAudio = true;
    ASSERT_TRUE(Load(Package({Legacy("sndTone", 0)}, {Wave(Tone(4410))}), false));
    ASSERT_TRUE(Sound_Prepare());
    ASSERT_TRUE(g_AudioDisabled);
    // The scripted MCI stands in for a machine with a drive, so the CD builtins have something to
    // answer them while audio is off.
    MciScripted_Install();
    for (const Row& r : kRows) {
        const std::string name = r.name;
        // Nine values because audio_play_sound_at, the widest row, takes nine. Shorter rows use
        // only the first ones.
        RValue args[9] = {R(0), R(0), R(1), R(0), R(0), R(0), R(0), R(0), R(0)};
        int id = -1;
        Code_Function_Find(r.name, &id);
        BuiltinHandler handler = nullptr;
        // The handler is called directly, with exactly the argument count of its row; the null
        // pointers skip the details not needed here.
        Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
        // Starts as undefined, so a handler that returns without writing a result can be told from
        // one that gives a value.
        RValue result = RValue_MakeUndefined();
        if (name == "MCI_command") {
            // The only row that needs text. The string belongs to this test and is released after
            // the call.
            RValue text = S("status cdaudio mode");
            handler(result, nullptr, nullptr, 1, &text);
            RValue_Release(text);
        } else {
            handler(result, nullptr, nullptr, r.arguments, args);
        }
        // The rfind from position 0 is a test for the prefix "cd_". Answering is not the same as
        // giving a value: cd_play answers but stays undefined, cd_track does both, and
        // audio_play_sound does neither.
        const bool answers = name.rfind("cd_", 0) == 0 || name == "MCI_command" || name == "audio_stop_recording";
        const bool gives = name == "cd_present" || name == "cd_number" || name == "cd_playing" ||
                           name == "cd_paused" || name == "cd_track" || name == "cd_length" ||
                           name == "cd_track_length" || name == "cd_position" || name == "cd_track_position" ||
                           name == "MCI_command" || name == "audio_stop_recording";
        EXPECT_EQ(result.Kind() != VALUE_UNDEFINED, answers && gives) << name;
        // Released on every pass, because MCI_command gives a string while the others may give a
        // number or nothing.
        RValue_Release(result);
    }
    // Asked after the loop has run every CD command, including cd_stop and both door commands, so
    // none of them may have left the drive unable to reply.
    EXPECT_EQ(Real("cd_number", {}), 10) << "the drive still answers";
    // Shows that commands really reached the scripted MCI and that the values above were not just
    // defaults.
    EXPECT_FALSE(MciScripted_Log().empty());
}

} // namespace
