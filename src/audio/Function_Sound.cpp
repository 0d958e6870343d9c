/*
 * Gives scripts their sound, audio, CD and recording commands through thin handlers that turn
 * RValue arguments into C++ values, call the engine and write any answer back into the result. The
 * audio handlers mostly return at once when g_AudioDisabled is set, the legacy sound handlers
 * mostly also when g_UseNewAudio is set, and the CD handlers run regardless. The handlers keep no
 * state of their own: voices, emitters, groups and sounds live behind the functions they call.
 * Templates cover handlers that differ only in a constant or in the function called. All handlers
 * are private here, so InitSoundFunctions, which registers them by name from one table, is the
 * only way scripts reach them.
 */
#include "audio/Function_Sound.h"

#include "audio/Audio_Group.h"
#include "audio/Audio_Main.h"
#include "audio/Sound_Main.h"
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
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

// Numeric answers go through here as double, so int, float and bool returns are widened on the way
// in. A handler that never calls it, or RValue_SetString, leaves the result exactly as the caller
// passed it.
void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }

// Handlers without script arguments mark args as unused themselves, because the gate macro only
// covers self, other and argc.
void F_AudioSystem(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    // The gate has to be a macro, since its return must leave the handler itself. It stands ahead
    // of the work in each handler that uses it, so with audio off no argument is converted and no
    // engine call is made. For this builtin that means a script sees undefined, not 0, when audio
    // is disabled.
    AUDIO_GATE();
    SetReal(result, Audio_IsNewSystem());
}

void F_AudioPlaySound(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The number that comes back from the engine is the script's result. The second argument is
    // read as a real and the third as an integer, unlike F_AudioPlaySoundOn, where the first three
    // are integers and the real comes last, so the two argument lists can't be swapped for each
    // other.
    SetReal(result, Audio_PlaySimpleSound(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetInt32(args, 2)));
}

void F_AudioPlaySoundAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Nine arguments: an integer, six reals, an integer and a real, in script order. C++ doesn't
    // fix the order in which the Arg_ calls in one argument list run, so none of them may depend
    // on another having run first.
    SetReal(result, Audio_PlaySoundAt(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                      Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5),
                                      Arg_GetReal(args, 6), Arg_GetInt32(args, 7), Arg_GetReal(args, 8)));
}

void F_AudioStopSound(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The integer is passed on unchecked by this layer; deciding what it refers to is left to
    // Audio_StopSound. The pause and resume handlers below work the same way.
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
    // Nothing is remembered here about what was paused, so F_AudioResumeAll relies wholly on the
    // state kept behind Audio_PauseAll and Audio_ResumeAll.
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
    // Yes/no answers are given to scripts as the reals 1 and 0. With audio off the gate returns
    // first and the result is undefined, so a script that must tell "not playing" from "no audio"
    // can.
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
    // The index is fixed at 0 and the gain is the script's first argument, so
    // audio_master_gain(0.5) makes the same call as audio_set_master_gain(0, 0.5).
    Audio_SetMasterGain(0, Arg_GetReal(args, 0));
}

void F_AudioGetType(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The type is passed on as a plain number; no mapping to names or constants happens here.
    SetReal(result, Audio_GetType(Arg_GetInt32(args, 0)));
}

void F_AudioChannelNum(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Takes effect through Audio_SetChannelCount only; the handler neither limits the count nor
    // reports what was accepted.
    Audio_SetChannelCount(Arg_GetInt32(args, 0));
}

// The music builtins of an older audio interface: one console line each.
template <const char* kLine, bool kGivesZero>
void F_Deprecated(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    // Even the deprecation line is withheld while audio is switched off, because the gate comes
    // before the console output.
    AUDIO_GATE();
    // The text is passed as data to a fixed "%s" format, so a percent sign in a message would be
    // printed and not interpreted.
    g_DebugConsole->Output("%s", kLine);
    // kGivesZero separates a command that asks a question from those that only act:
    // audio_music_is_playing is instantiated with true and answers 0, while the others leave their
    // result undefined.
    if (kGivesZero) SetReal(result, 0.0);
}
// These must be named arrays with static storage, because a string literal can't be used directly
// as a template argument. Each array therefore yields its own F_Deprecated handler, and each text
// carries its own newline, as the format string adds none.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

void F_AudioSoundGain(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The gain is read with Arg_GetFloat where the emitter and master gains use Arg_GetReal; the
    // type follows the engine function being called. The third argument goes along as an integer.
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
    // The false is fixed here, so scripts have no means of asking for the other form of
    // Audio_StopAll.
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
    // The indexed form: the first argument picks what F_AudioMasterGain always sets to 0, and the
    // gain moves to the second place.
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
    // A name is text, so the answer is stored with RValue_SetString and not with SetReal. The same
    // holds for F_AudioGroupName.
    RValue_SetString(result, Audio_GetName(Arg_GetInt32(args, 0)));
}

void F_AudioSoundSetTrackPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The position is read with Arg_GetFloat, the same conversion the gain and pitch setters for
    // sounds use.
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
    // The mask is 32 separate bits, so it is made unsigned before it becomes a double. With all
    // bits set, the signed value -1 reaches the script as 4294967295; without the uint32_t step a
    // mask that uses the top bit would come out negative. The other two mask getters do the same.
    SetReal(result, double(uint32_t(Audio_GetVoiceListenerMask(Arg_GetInt32(args, 0)))));
}

void F_AudioSoundSetListenerMask(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The way back from F_AudioSoundGetListenerMask: the script's number is read as unsigned, so
    // 4294967295 is accepted in full, and the cast then keeps the same 32 bits as the signed -1
    // that the engine function takes. Reading it as a signed integer from the start would put
    // masks with the top bit set out of range.
    Audio_SetVoiceListenerMask(Arg_GetInt32(args, 0), int32_t(Arg_GetUInt32(args, 1)));
}

// Emitters, the listener and falloff.

void F_AudioPlaySoundOn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Three integers and then a real, handed over in script order. The number from Audio_PlaySound
    // is the result, as with the other two play handlers.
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
    // The number returned is the script's only handle on the new emitter. It is what the emitter
    // handlers below expect as their first argument, and F_AudioEmitterFree is the call that gives
    // it up.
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
    // Lets a script test an emitter number before using it; the other emitter handlers pass the
    // number straight on without such a test of their own.
    SetReal(result, Audio_EmitterExists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioEmitterPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The emitter comes first and its three coordinates follow as arguments 1 to 3. They are set
    // together, while reading them back takes one builtin per component through
    // F_AudioEmitterComponent.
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
    // The three reals keep their script order; their meaning and limits belong to
    // Audio_EmitterSetFalloff.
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
    // Both template values are fixed by the table: V chooses velocity over position and C picks
    // the array element. For example audio_emitter_get_vy is the pair true and 1, so it fetches
    // the velocity and answers v[1]. C must stay within 0 to 2, the bounds of the array.
    AUDIO_GATE();
    // The engine fills all components in one call, so a script that reads x, y and z makes three
    // full fetches. Since the buffer is float, a coordinate such as 0.1 comes back as about
    // 0.10000000149, and scripts shouldn't compare it for exact equality.
    float v[3];
    if (V) Audio_EmitterGetVelocity(Arg_GetInt32(args, 0), v);
    else Audio_EmitterGetPosition(Arg_GetInt32(args, 0), v);
    SetReal(result, v[C]);
}

void F_AudioEmitterGetListenerMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Made unsigned first for the same reason as in F_AudioSoundGetListenerMask: a mask of only
    // the top bit reads as 2147483648 and not as its negative.
    SetReal(result, double(uint32_t(Audio_EmitterGetListenerMask(Arg_GetInt32(args, 0)))));
}

void F_AudioEmitterSetListenerMask(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Keeps the bit pattern unchanged between the script's unsigned number and the signed
    // parameter, so a mask taken from the getter can be written back as it is.
    Audio_EmitterSetListenerMask(Arg_GetInt32(args, 0), int32_t(Arg_GetUInt32(args, 1)));
}

void F_AudioListenerPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // This form and the two after it have no listener argument and always address index 0, so
    // coordinates start at argument 0. audio_listener_position(5, 6, 7) thus makes the same call
    // as audio_listener_set_position(0, 5, 6, 7).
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
    // Six reals make up one orientation and are applied in a single call, so no half-updated
    // orientation comes from this handler.
    Audio_ListenerSetOrientation(0, Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                 Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5));
}

void F_AudioListenerSetPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // The indexed counterparts: the listener takes argument 0, which moves each coordinate up by
    // one compared with the forms above.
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
    // The engine's number is returned as it is. The handler itself builds nothing for the script,
    // so whatever that number refers to is made and owned on the engine side.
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
    // Takes no index, unlike the sound and emitter masks: this is the one mask held by the audio
    // system itself.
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
    // The 1 or 0 is only what AudioGroup_BeginLoad returned. Whether the group is loaded, and how
    // far along it is, are separate questions that scripts put to audio_group_is_loaded and
    // audio_group_load_progress.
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
    // Passed through without rescaling, so the range scripts see is the one AudioGroup_GetProgress
    // uses.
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
    // Stopping and gain go to the Audio_ functions, while loading, state and names go to the
    // AudioGroup_ ones. The group number is used for both, so the two sides have to agree on the
    // numbering.
    Audio_StopGroup(Arg_GetInt32(args, 0));
}

void F_AudioGroupSetGain(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    Audio_GroupSetGain(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2));
}

// ---------------------------------------------------------------------------
// The legacy sound system: nothing happens, and the result stays undefined,
// under the audio system of Audio_Main or with audio switched off.

#define LEGACY_GATE()                                  \
    do {                                               \
        (void)self;                                    \
        (void)other;                                   \
        (void)argc;                                    \
        if (g_UseNewAudio || g_AudioDisabled) return;  \
    } while (0)

// The legacy sound an index names; null after the report.
CSound* LegacySound(const RValue* args)
{
    // The error is reported here once, so callers only have to test for null and leave. They must
    // do that before touching the pointer, because a script may pass any number. Error_Show_Action
    // returns control to this function, which is why the null still has to be handed back.
    CSound* s = Sound_Get(Arg_GetInt32(args, 0));
    if (!s) Error_Show_Action("Sound does not exist.", false);
    return s;
}

// sound_play and sound_loop share this body; kLoop is the only difference and is passed straight
// to Sound_PlayResource.
template <bool kLoop>
void F_SoundPlay(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The gate precedes the lookup, so under the newer audio system these commands are silent: no
    // "Sound does not exist." message appears, whatever number the script passes.
    LEGACY_GATE();
    if (CSound* s = LegacySound(args)) Sound_PlayResource(s, kLoop);
}

void F_SoundStop(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    LEGACY_GATE();
    // The sound is identified by both its file name and its hardware slot, and F_SoundIsPlaying
    // passes the same pair, so that stopping and querying refer to the same thing. Change the two
    // together.
    if (CSound* s = LegacySound(args)) Sound_Stop(s->fileName, s->GetHardwareSound());
}

void F_SoundStopAll(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    LEGACY_GATE();
    Sound_StopAll();
}

void F_SoundIsPlaying(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    LEGACY_GATE();
    // Uses Sound_Get directly and not LegacySound, so asking about a sound that doesn't exist is
    // answered with 0 and raises no error message.
    CSound* s = Sound_Get(Arg_GetInt32(args, 0));
    // The && stops at a null sound, which protects both member accesses, and it binds tighter than
    // the ?: so the whole condition selects between 1 and 0.
    SetReal(result, s && Sound_IsPlaying(s->fileName, s->GetHardwareSound()) ? 1.0 : 0.0);
}

void F_SoundVolume(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    LEGACY_GATE();
    CSound* s = LegacySound(args);
    if (!s) return;
    // The volume is stored on the sound as well as sent to its slot, so it outlasts this call.
    // F_SoundFade, by contrast, only sends a volume and leaves the stored one alone.
    s->volume = Arg_GetReal(args, 1);
    // The third argument is fixed at 1 here; F_SoundFade fills the same place with the script's
    // own value.
    Sound_SetVolume(s->GetHardwareSound(), s->volume, 1);
}

void F_SoundFade(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    LEGACY_GATE();
    CSound* s = LegacySound(args);
    if (!s) return;
    const double volume = Arg_GetReal(args, 1);
    // s->volume isn't updated, so after sound_volume sets 0.8 and sound_fade goes to 0.2, the
    // stored field still holds 0.8.
    Sound_SetVolume(s->GetHardwareSound(), volume, Arg_GetInt32(args, 2));
}

void F_SoundGlobalVolume(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    LEGACY_GATE();
    // Applies to the legacy system as a whole, so there is no sound to look up and no error to
    // report.
    Sound_SetMasterVolume(Arg_GetFloat(args, 0));
}

// Panning, effects and 3D placement: the sound is checked, its arguments
// read and its slot taken (so it gets prepared); the operation itself does
// nothing. kArguments counts the arguments after the sound.
template <int kArguments>
void F_SoundAccepted(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    LEGACY_GATE();
    CSound* s = LegacySound(args);
    if (!s) return;
    // The sound is argument 0, so the loop runs from 1 up to and including kArguments.
    // sound_effect_gargle uses 2 and reads arguments 1 and 2, and its table row therefore declares
    // 3 in all. That row count must stay at kArguments plus one, or the loop would read past what
    // the script supplied.
    for (int i = 1; i <= kArguments; ++i) (void)Arg_GetReal(args, i);
    s->GetHardwareSound();
}

// The same under the audio gate alone: with the audio system of Audio_Main
// the legacy table is empty, and the sound is reported missing.
template <int kArguments>
void F_Sound3DAccepted(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Only g_AudioDisabled is tested, so this handler goes on to the lookup even when
    // g_UseNewAudio is set. sound_3d_set_sound_position isn't one of its users: it goes through
    // F_SoundAccepted and stays silent in that case, unlike the velocity, distance and cone
    // commands.
    AUDIO_GATE();
    CSound* s = LegacySound(args);
    // With the legacy table empty, execution ends here after the report and the remaining
    // arguments are never read.
    if (!s) return;
    for (int i = 1; i <= kArguments; ++i) (void)Arg_GetReal(args, i);
    s->GetHardwareSound();
}

void F_SoundBackgroundTempo(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The number is converted and then dropped, so the command is accepted but changes no tempo.
    LEGACY_GATE();
    (void)Arg_GetReal(args, 0);
}

void F_SoundSetSearchDirectory(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // As with the tempo, the argument is read and discarded; no directory is stored, and later
    // lookups aren't affected.
    LEGACY_GATE();
    (void)Arg_GetString(args, 0);
}

#undef LEGACY_GATE

// ---------------------------------------------------------------------------
// Audio CD and raw media commands: no gate.

#define NO_GATE()    \
    do {             \
        (void)self;  \
        (void)other; \
        (void)argc;  \
    } while (0)

// The CD commands without arguments come in three shapes by return type: this one for actions,
// F_CdTest for bool and F_CdNumber for int. A function whose signature doesn't match the template
// parameter exactly won't compile as its argument.
template <void (*kAction)()>
void F_CdAction(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    // Despite its place at the top, this macro has no return in it: it only marks parameters as
    // used. CD commands therefore reach the drive functions even when g_AudioDisabled is set.
    NO_GATE();
    kAction();
}

template <bool (*kTest)()>
void F_CdTest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    NO_GATE();
    // Unlike the audio queries, this always gives the script a number, because no gate can return
    // before the result is set.
    SetReal(result, kTest() ? 1.0 : 0.0);
}

template <int (*kQuery)()>
void F_CdNumber(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    NO_GATE();
    SetReal(result, kQuery());
}

// Provides the plain void() signature that F_CdAction takes as its template argument, whatever
// CD_Init itself returns.
void CdInit() { CD_Init(); }

void F_CdTrackLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    NO_GATE();
    SetReal(result, CD_TrackLength(Arg_GetInt32(args, 0)));
}

void F_CdPlay(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    NO_GATE();
    // Two integers in script order, with no answer given: a script that needs to know whether
    // playback began has to ask cd_playing.
    CD_Play(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_CdSetPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    NO_GATE();
    // Only one number is taken here and in F_CdSetTrackPosition; the two differ just in which CD_
    // function receives it.
    CD_SetPosition(Arg_GetInt32(args, 0));
}

void F_CdSetTrackPosition(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    NO_GATE();
    CD_SetTrackPosition(Arg_GetInt32(args, 0));
}

void F_MciCommand(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    NO_GATE();
    // Arg_GetString may yield null, and the fallback in the next statement turns that into an
    // empty command, so CD_Command is never handed a null pointer.
    const char* text = Arg_GetString(args, 0);
    // The c_str() pointer is used within the same statement that runs the command, so the returned
    // string is still alive while RValue_SetString reads it. Keeping the pointer in a variable for
    // a later statement could leave it dangling.
    RValue_SetString(result, CD_Command(text ? text : "").c_str());
}

#undef NO_GATE

// ---------------------------------------------------------------------------
// Buffer sounds, play queues, streams and recording.
void F_AudioCreateBufferSound(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Six integers describe the sound, and the number given back is the script's means of naming
    // it later, for example to audio_free_buffer_sound.
    SetReal(result, Audio_CreateBufferSound(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                            Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5)));
}

void F_AudioCreatePlayQueue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    SetReal(result, Audio_CreatePlayQueue(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}

void F_AudioQueueSound(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Sends four integers in script order and returns the engine's number. The queue has to exist
    // already, from audio_create_play_queue.
    SetReal(result, Audio_QueueSound(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                     Arg_GetInt32(args, 3)));
}

// The operations of one id that give a number.
template <int (*Operation)(int)>
void F_AudioIdOp(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Serves the free, destroy, start-recording and recorder-info commands, which all take one
    // integer and return one. Adding another such command needs only a table row, provided its
    // function has the int(int) signature.
    SetReal(result, Operation(Arg_GetInt32(args, 0)));
}

void F_AudioCreateStream(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    const char* name = Arg_GetString(args, 0);
    // A null string becomes an empty name, so the engine function always gets a valid pointer.
    SetReal(result, Audio_CreateStream(name ? name : ""));
}

void F_AudioGetRecorderCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    (void)args;
    AUDIO_GATE();
    SetReal(result, Audio_GetRecorderCountWrap());
}

// audio_stop_recording works with audio switched off too.
void F_AudioStopRecording(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The parameters are unnamed because no gate macro is there to mark them as used. Adding the
    // gate would leave a recording running with no script command to stop it if audio were
    // switched off meanwhile.
    SetReal(result, Audio_StopRecording(Arg_GetInt32(args, 0)));
}

// Sync groups and the debug views.
void F_AudioCreateSyncGroup(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Any integer above 0 counts as true, so 1 and 5 both turn the option on, while 0 and -1 turn
    // it off. A plain conversion to bool would treat -1 as true.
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
    // The operations return void, so nothing about success or failure can reach the script: the 0
    // that follows is the same for every group number. It does show that the call got past the
    // gate, since otherwise the result would be undefined.
    Operation(Arg_GetInt32(args, 0));
    SetReal(result, 0.0);
}

void F_AudioSyncGroupGetTrackPos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    AUDIO_GATE();
    // Returns the engine's position unscaled, as F_AudioSoundGetTrackPosition does for a single
    // sound.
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
    // Uses the same above-zero test as F_AudioCreateSyncGroup, so negative numbers switch the
    // debug view off.
    Audio_SetDebug(Arg_GetInt32(args, 0) > 0);
    SetReal(result, 0.0);
}

#undef AUDIO_GATE

} // namespace

// Registers every builtin whatever the audio settings are. The gates read g_AudioDisabled and
// g_UseNewAudio on each call, so this can run before those flags are settled, and a command stays
// registered even where it does nothing.
void InitSoundFunctions()
{
    // One builtin per row. arguments must cover the highest index its handler reads:
    // F_AudioPlaySoundAt reads up to index 8, so its row says 9. The handlers ignore argc, which
    // makes this number the only statement in the code here of how many values a script must pass.
    // It may be larger than what is read, as with audio_play_music, which declares 2 and uses
    // none.
    struct Row {
        const char* name;
        BuiltinHandler handler;
        int arguments;
        bool flag;
    };
    // In the order scripts see them; the flag is 0 for the first eleven
    // legacy rows, audio_play_music, the group, buffer, queue and recorder
    // rows, and the sync-group rows to audio_debug.
    static const Row kRows[] = {
        {"sound_play", F_SoundPlay<false>, 1, false},
        {"sound_loop", F_SoundPlay<true>, 1, false},
        {"sound_stop", F_SoundStop, 1, false},
        {"sound_stop_all", F_SoundStopAll, 0, false},
        {"sound_isplaying", F_SoundIsPlaying, 1, false},
        {"sound_volume", F_SoundVolume, 2, false},
        {"sound_fade", F_SoundFade, 3, false},
        {"sound_pan", F_SoundAccepted<1>, 2, false},
        {"sound_background_tempo", F_SoundBackgroundTempo, 1, false},
        {"sound_global_volume", F_SoundGlobalVolume, 1, false},
        {"sound_set_search_directory", F_SoundSetSearchDirectory, 1, false},
        {"sound_effect_set", F_SoundAccepted<1>, 2, true},
        {"sound_effect_chorus", F_SoundAccepted<7>, 8, true},
        {"sound_effect_compressor", F_SoundAccepted<6>, 7, true},
        {"sound_effect_echo", F_SoundAccepted<5>, 6, true},
        {"sound_effect_flanger", F_SoundAccepted<7>, 8, true},
        {"sound_effect_gargle", F_SoundAccepted<2>, 3, true},
        {"sound_effect_equalizer", F_SoundAccepted<3>, 4, true},
        {"sound_effect_reverb", F_SoundAccepted<4>, 5, true},
        {"sound_3d_set_sound_position", F_SoundAccepted<3>, 4, true},
        {"sound_3d_set_sound_velocity", F_Sound3DAccepted<3>, 4, true},
        {"sound_3d_set_sound_distance", F_Sound3DAccepted<2>, 3, true},
        {"sound_3d_set_sound_cone", F_Sound3DAccepted<6>, 7, true},
        {"cd_init", F_CdAction<CdInit>, 0, true},
        {"cd_present", F_CdTest<CD_Present>, 0, true},
        {"cd_number", F_CdNumber<CD_TrackCount>, 0, true},
        {"cd_playing", F_CdTest<CD_Playing>, 0, true},
        {"cd_paused", F_CdTest<CD_Paused>, 0, true},
        {"cd_track", F_CdNumber<CD_Track>, 0, true},
        {"cd_length", F_CdNumber<CD_Length>, 0, true},
        {"cd_track_length", F_CdTrackLength, 1, true},
        {"cd_position", F_CdNumber<CD_Position>, 0, true},
        {"cd_track_position", F_CdNumber<CD_TrackPosition>, 0, true},
        {"cd_play", F_CdPlay, 2, true},
        {"cd_stop", F_CdAction<CD_Stop>, 0, true},
        {"cd_pause", F_CdAction<CD_Pause>, 0, true},
        {"cd_resume", F_CdAction<CD_Resume>, 0, true},
        {"cd_set_position", F_CdSetPosition, 1, true},
        {"cd_set_track_position", F_CdSetTrackPosition, 1, true},
        {"cd_open_door", F_CdAction<CD_OpenDoor>, 0, true},
        {"cd_close_door", F_CdAction<CD_CloseDoor>, 0, true},
        {"MCI_command", F_MciCommand, 1, true},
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
        {"audio_group_load", F_AudioGroupLoad, 1, false},
        {"audio_group_unload", F_AudioGroupUnload, 1, false},
        {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1, false},
        {"audio_group_load_progress", F_AudioGroupLoadProgress, 1, false},
        {"audio_group_name", F_AudioGroupName, 1, false},
        {"audio_group_stop_all", F_AudioGroupStopAll, 1, false},
        {"audio_group_set_gain", F_AudioGroupSetGain, 3, false},
        {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6, false},
        {"audio_free_buffer_sound", F_AudioIdOp<Audio_FreeBufferSound>, 1, false},
        {"audio_create_play_queue", F_AudioCreatePlayQueue, 3, false},
        {"audio_free_play_queue", F_AudioIdOp<Audio_FreePlayQueue>, 1, false},
        {"audio_queue_sound", F_AudioQueueSound, 4, false},
        {"audio_start_recording", F_AudioIdOp<Audio_StartRecording>, 1, false},
        {"audio_stop_recording", F_AudioStopRecording, 1, false},
        {"audio_get_recorder_count", F_AudioGetRecorderCount, 0, false},
        {"audio_get_recorder_info", F_AudioIdOp<Audio_GetRecorderInfo>, 1, false},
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
        {"audio_create_stream", F_AudioCreateStream, 1, false},
        {"audio_destroy_stream", F_AudioIdOp<Audio_DestroyStream>, 1, false},
        {"audio_debug", F_AudioDebug, 1, false},
    };
    // Goes through the rows from first to last, so the order of the table is the order of
    // registration. The names are string literals and the table is static, so the pointers handed
    // over stay valid for the life of the program.
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.arguments, r.flag);
}
