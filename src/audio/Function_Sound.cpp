#include "audio/Function_Sound.h"

#include "audio/Audio_Group.h"
#include "audio/Audio_Main.h"
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"

namespace {

// Every builtin here does nothing, and leaves its result undefined, while
// audio is switched off.
#define AUDIO_GATE()                 \
    do {                             \
        (void)self;                  \
        (void)other;                 \
        (void)argc;                  \
        if (g_AudioDisabled) return; \
    } while (0)

void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }

void F_AudioSystem(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    SetReal(result, Audio_IsNewSystem());
}

void F_AudioPlaySound(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_PlaySimpleSound(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetInt32(args, 2)));
}

void F_AudioPlaySoundAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_PlaySoundAt(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                      Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5),
                                      Arg_GetReal(args, 6), Arg_GetInt32(args, 7), Arg_GetReal(args, 8)));
}

void F_AudioStopSound(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_StopSound(Arg_GetInt32(args, 0));
}

void F_AudioPauseSound(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_PauseSound(Arg_GetInt32(args, 0));
}

void F_AudioResumeSound(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_ResumeSound(Arg_GetInt32(args, 0));
}

void F_AudioPauseAll(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    Audio_PauseAll();
}

void F_AudioResumeAll(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    Audio_ResumeAll();
}

void F_AudioIsPlaying(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_IsPlaying(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioIsPaused(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_IsPaused(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioMasterGain(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetMasterGain(0, Arg_GetReal(args, 0));
}

void F_AudioGetType(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_GetType(Arg_GetInt32(args, 0)));
}

void F_AudioChannelNum(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetChannelCount(Arg_GetInt32(args, 0));
}

// The music builtins of an older audio interface: one console line each.
template <const char* kLine, bool kGivesZero>
void F_Deprecated(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    g_DebugConsole->Output("%s", kLine);
    if (kGivesZero) SetReal(result, 0.0);
}
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

void F_AudioSoundGain(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetGain(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2));
}

void F_AudioSoundPitch(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetPitch(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

void F_AudioStopAll(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    Audio_StopAll(false);
}

void F_AudioSoundLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_GetSoundLength(Arg_GetInt32(args, 0)));
}

void F_AudioSetMasterGain(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetMasterGain(Arg_GetInt32(args, 0), Arg_GetReal(args, 1));
}

void F_AudioGetMasterGain(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_GetMasterGain(Arg_GetInt32(args, 0)));
}

void F_AudioSoundGetGain(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_GetGain(Arg_GetInt32(args, 0)));
}

void F_AudioSoundGetPitch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_GetPitch(Arg_GetInt32(args, 0)));
}

void F_AudioGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    RValue_SetString(result, Audio_GetName(Arg_GetInt32(args, 0)));
}

void F_AudioSoundSetTrackPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetTrackPos(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

void F_AudioSoundGetTrackPosition(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_GetTrackPos(Arg_GetInt32(args, 0)));
}

void F_AudioSoundGetListenerMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, double(uint32_t(Audio_GetVoiceListenerMask(Arg_GetInt32(args, 0)))));
}

void F_AudioSoundSetListenerMask(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetVoiceListenerMask(Arg_GetInt32(args, 0), int32_t(Arg_GetUInt32(args, 1)));
}

// Emitters, the listener and falloff.

void F_AudioPlaySoundOn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_PlaySound(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                    Arg_GetReal(args, 3)));
}

void F_AudioFalloffSetModel(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetFalloffModel(Arg_GetInt32(args, 0));
}

void F_AudioEmitterCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    SetReal(result, Audio_CreateEmitter());
}

void F_AudioEmitterFree(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_FreeEmitter(Arg_GetInt32(args, 0));
}

void F_AudioEmitterExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_EmitterExists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioEmitterPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_EmitterSetPosition(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}

void F_AudioEmitterVelocity(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_EmitterSetVelocity(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}

void F_AudioEmitterGain(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_EmitterSetGain(Arg_GetInt32(args, 0), Arg_GetReal(args, 1));
}

void F_AudioEmitterPitch(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_EmitterSetPitch(Arg_GetInt32(args, 0), Arg_GetReal(args, 1));
}

void F_AudioEmitterFalloff(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_EmitterSetFalloff(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}

void F_AudioEmitterGetGain(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_EmitterGetGain(Arg_GetInt32(args, 0)));
}

void F_AudioEmitterGetPitch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_EmitterGetPitch(Arg_GetInt32(args, 0)));
}

// One component of an emitter's position (velocity when V) as a builtin.
template <bool V, int C>
void F_AudioEmitterComponent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    float v[3];
    if (V) Audio_EmitterGetVelocity(Arg_GetInt32(args, 0), v);
    else Audio_EmitterGetPosition(Arg_GetInt32(args, 0), v);
    SetReal(result, v[C]);
}

void F_AudioEmitterGetListenerMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, double(uint32_t(Audio_EmitterGetListenerMask(Arg_GetInt32(args, 0)))));
}

void F_AudioEmitterSetListenerMask(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_EmitterSetListenerMask(Arg_GetInt32(args, 0), int32_t(Arg_GetUInt32(args, 1)));
}

void F_AudioListenerPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_ListenerSetPosition(0, Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2));
}

void F_AudioListenerVelocity(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_ListenerSetVelocity(0, Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2));
}

void F_AudioListenerOrientation(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_ListenerSetOrientation(0, Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                 Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5));
}

void F_AudioListenerSetPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_ListenerSetPosition(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}

void F_AudioListenerSetVelocity(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_ListenerSetVelocity(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}

void F_AudioListenerSetOrientation(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_ListenerSetOrientation(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                 Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5),
                                 Arg_GetReal(args, 6));
}

void F_AudioListenerGetData(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_ListenerGetData(Arg_GetInt32(args, 0)));
}

void F_AudioGetListenerCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    SetReal(result, Audio_GetListenerCount());
}

void F_AudioGetListenerInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_GetListenerInfo(Arg_GetInt32(args, 0)));
}

void F_AudioGetListenerMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    SetReal(result, double(uint32_t(Audio_GetListenerMask())));
}

void F_AudioSetListenerMask(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetListenerMask(int32_t(Arg_GetUInt32(args, 0)));
}

// Audio groups.

void F_AudioGroupLoad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, AudioGroup_BeginLoad(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioGroupUnload(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, AudioGroup_Unload(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioGroupIsLoaded(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, AudioGroup_IsLoaded(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioGroupLoadProgress(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, AudioGroup_GetProgress(Arg_GetInt32(args, 0)));
}

void F_AudioGroupName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    RValue_SetString(result, AudioGroup_GetName(Arg_GetInt32(args, 0)));
}

void F_AudioGroupStopAll(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_StopGroup(Arg_GetInt32(args, 0));
}

void F_AudioGroupSetGain(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_GroupSetGain(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2));
}

// Sync groups and the debug views.
void F_AudioCreateSyncGroup(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_CreateSyncGroup(Arg_GetInt32(args, 0) > 0));
}

void F_AudioPlayInSyncGroup(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_PlayInSyncGroup(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)));
}

// The group operations that give the real 0.
template <void (*Operation)(int)>
void F_AudioSyncGroupOp(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Operation(Arg_GetInt32(args, 0));
    SetReal(result, 0.0);
}

void F_AudioSyncGroupGetTrackPos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_SyncGroupGetTrackPos(Arg_GetInt32(args, 0)));
}

void F_AudioSyncGroupIsPlaying(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_SyncGroupIsPlaying(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioDebug(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_SetDebug(Arg_GetInt32(args, 0) > 0);
    SetReal(result, 0.0);
}

#undef AUDIO_GATE

} // namespace

void InitSoundFunctions()
{
    struct Row {
        const char* name;
        BuiltinHandler handler;
        int arguments;
        bool flag;
    };
    static const Row kRows[] = {
        {"audio_listener_position", F_AudioListenerPosition, 3, true},
        {"audio_listener_velocity", F_AudioListenerVelocity, 3, true},
        {"audio_listener_orientation", F_AudioListenerOrientation, 6, true},
        {"audio_emitter_position", F_AudioEmitterPosition, 4, true},
        {"audio_emitter_velocity", F_AudioEmitterVelocity, 4, true},
        {"audio_system", F_AudioSystem, 0, true},
        {"audio_emitter_create", F_AudioEmitterCreate, 0, true},
        {"audio_emitter_free", F_AudioEmitterFree, 1, true},
        {"audio_play_sound", F_AudioPlaySound, 3, true},
        {"audio_play_sound_on", F_AudioPlaySoundOn, 4, true},
        {"audio_play_sound_at", F_AudioPlaySoundAt, 9, true},
        {"audio_falloff_set_model", F_AudioFalloffSetModel, 1, true},
        {"audio_stop_sound", F_AudioStopSound, 1, true},
        {"audio_pause_sound", F_AudioPauseSound, 1, true},
        {"audio_resume_sound", F_AudioResumeSound, 1, true},
        {"audio_pause_all", F_AudioPauseAll, 0, true},
        {"audio_resume_all", F_AudioResumeAll, 0, true},
        {"audio_is_playing", F_AudioIsPlaying, 1, true},
        {"audio_is_paused", F_AudioIsPaused, 1, true},
        {"audio_exists", F_AudioExists, 1, true},
        {"audio_master_gain", F_AudioMasterGain, 1, true},
        {"audio_emitter_exists", F_AudioEmitterExists, 1, true},
        {"audio_get_type", F_AudioGetType, 1, true},
        {"audio_emitter_gain", F_AudioEmitterGain, 2, true},
        {"audio_emitter_pitch", F_AudioEmitterPitch, 2, true},
        {"audio_emitter_falloff", F_AudioEmitterFalloff, 4, true},
        {"audio_channel_num", F_AudioChannelNum, 1, true},
        {"audio_play_music", F_Deprecated<kPlayMusic, false>, 2, false},
        {"audio_stop_music", F_Deprecated<kStopMusic, false>, 0, true},
        {"audio_pause_music", F_Deprecated<kPauseMusic, false>, 0, true},
        {"audio_resume_music", F_Deprecated<kResumeMusic, false>, 0, true},
        {"audio_music_is_playing", F_Deprecated<kMusicIsPlaying, true>, 0, true},
        {"audio_music_gain", F_Deprecated<kMusicGain, false>, 2, true},
        {"audio_sound_gain", F_AudioSoundGain, 3, true},
        {"audio_sound_pitch", F_AudioSoundPitch, 2, true},
        {"audio_stop_all", F_AudioStopAll, 0, true},
        {"audio_sound_length", F_AudioSoundLength, 1, true},
        {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1, true},
        {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1, true},
        {"audio_emitter_get_x", F_AudioEmitterComponent<false, 0>, 1, true},
        {"audio_emitter_get_y", F_AudioEmitterComponent<false, 1>, 1, true},
        {"audio_emitter_get_z", F_AudioEmitterComponent<false, 2>, 1, true},
        {"audio_emitter_get_vx", F_AudioEmitterComponent<true, 0>, 1, true},
        {"audio_emitter_get_vy", F_AudioEmitterComponent<true, 1>, 1, true},
        {"audio_emitter_get_vz", F_AudioEmitterComponent<true, 2>, 1, true},
        {"audio_listener_set_position", F_AudioListenerSetPosition, 4, true},
        {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4, true},
        {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7, true},
        {"audio_listener_get_data", F_AudioListenerGetData, 1, true},
        {"audio_set_master_gain", F_AudioSetMasterGain, 2, true},
        {"audio_get_master_gain", F_AudioGetMasterGain, 1, true},
        {"audio_sound_get_gain", F_AudioSoundGetGain, 1, true},
        {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1, true},
        {"audio_get_name", F_AudioGetName, 1, true},
        {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2, true},
        {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1, true},
        {"audio_group_load", F_AudioGroupLoad, 1, true},
        {"audio_group_unload", F_AudioGroupUnload, 1, true},
        {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1, true},
        {"audio_group_load_progress", F_AudioGroupLoadProgress, 1, true},
        {"audio_group_name", F_AudioGroupName, 1, true},
        {"audio_group_stop_all", F_AudioGroupStopAll, 1, true},
        {"audio_group_set_gain", F_AudioGroupSetGain, 3, true},
        {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1, true},
        {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2, true},
        {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1, true},
        {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2, true},
        {"audio_get_listener_mask", F_AudioGetListenerMask, 0, true},
        {"audio_set_listener_mask", F_AudioSetListenerMask, 1, true},
        {"audio_get_listener_info", F_AudioGetListenerInfo, 1, true},
        {"audio_get_listener_count", F_AudioGetListenerCount, 0, true},
        {"audio_create_sync_group", F_AudioCreateSyncGroup, 1, false},
        {"audio_destroy_sync_group", F_AudioSyncGroupOp<Audio_DestroySyncGroup>, 1, false},
        {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 2, false},
        {"audio_start_sync_group", F_AudioSyncGroupOp<Audio_StartSyncGroup>, 1, false},
        {"audio_pause_sync_group", F_AudioSyncGroupOp<Audio_PauseSyncGroup>, 1, false},
        {"audio_resume_sync_group", F_AudioSyncGroupOp<Audio_ResumeSyncGroup>, 1, false},
        {"audio_stop_sync_group", F_AudioSyncGroupOp<Audio_StopSyncGroup>, 1, false},
        {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1, false},
        {"audio_sync_group_debug", F_AudioSyncGroupOp<Audio_SetSyncGroupDebug>, 1, false},
        {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1, false},
        {"audio_debug", F_AudioDebug, 1, false},
    };
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.arguments, r.flag);
}
