// Emitters, the listener and the falloff models on the loopback device: what
// a looping 1 kHz tone renders at a distance under each model, the emitter
// table and its settings, voices following and leaving their emitters, the
// listener's values as ds_maps, and the builtins over all of them.
#include "AudioFixture.h"
#include "ConsoleText.h"

#include "audio/Function_Sound.h"
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"
#include "runtime/AsyncRequests.h"

#include <cmath>

namespace {

// About half of the int16_t range, so the tone at a gain of 1 stays well below clipping. Its RMS
// is 16000 / sqrt(2), about 11314.
constexpr double kAmplitude = 16000.0;
constexpr int kPeriods = 4410;   // 100 periods of 1 kHz at 44,100 Hz

// A sine that starts at phase zero. 441 samples hold exactly 10 periods, so lengths of 4410 and
// 44100 end on a whole period and a looped buffer wraps without a jump. Keep other lengths to
// multiples of 441 if they are to loop.
std::vector<int16_t> Tone1k(int n)
{
    std::vector<int16_t> s(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
    return s;
}

// Over whole periods the RMS of a sine does not depend on the phase at which the stretch begins.
// The input must not be empty: 0 / 0 would give NaN.
double Rms(const std::vector<int16_t>& s)
{
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

// Adds to the audio fixture a console that catches debug output, two test tones, and helpers that
// measure the rendered sound and read ds_maps. A test calls StartTones itself before it uses
// sounds or emitters.
class EmittersTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        g_DebugConsole = &m_debug;
        g_AsyncHooks.createMap = DS_CreateAsyncMap;
    }
    // Sound 0: a long 1 kHz tone; sound 1: a short one (a tenth of a second).
    void StartTones()
    {
        Start({Sound("sndLong", 0, 1.0f, 0), Sound("sndShort", 0, 1.0f, 1)}, {Wave(Tone1k(44100)), Wave(Tone1k(4410))});
    }
    // The RMS of a settled stretch of what plays now.
    static double Heard()
    {
        // The tick comes first so that pending emitter and listener changes reach OpenAL. One
        // tick's worth of frames is then rendered and thrown away, because OpenAL fades changes in
        // and the fade would spoil the measurement.
        SoundTick();
        AudioLoopback_Render(kLoopbackFramesPerTick);
        return Rms(AudioLoopback_Render(kPeriods));
    }
    // A missing map or key gives NAN, which equals nothing, so an EXPECT_EQ on the result fails
    // instead of passing by chance.
    static double MapReal(int map, const char* key)
    {
        CDS_Map* m = DS_GetMap(map);
        if (!m) return NAN;
        RValue k = RValue_MakeUndefined();
        RValue_SetString(k, key);
        DsMapEntry* e = m->Find(k);
        RValue_Release(k);
        return e ? RValue_ToReal(e->value) : NAN;
    }
    static std::string MapText(int map, const char* key)
    {
        CDS_Map* m = DS_GetMap(map);
        RValue k = RValue_MakeUndefined();
        RValue_SetString(k, key);
        DsMapEntry* e = m ? m->Find(k) : nullptr;
        RValue_Release(k);
        // RValue_GetString is tested before use because a std::string must not be built from a
        // null pointer. The text is copied into the result.
        return e && RValue_GetString(e->value) ? RValue_GetString(e->value) : "";
    }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }
    TErrStreamConsole m_debug;
};

// The OpenAL 1.1 gains, clamped to 1, of a source at 50, 100, 200 and 400
// with reference 100, maximum 300 and rolloff 1.
struct FalloffCase {
    int model;
    // One gain for each entry of kDistances, in the same order.
    double gain[4];
};
const double kDistances[4] = {50, 100, 200, 400};
// At 400 the inverse models give 100 / 400 = 0.25, or 100 / 300 when the distance is first clamped
// to the maximum (models 2 and 6). The linear ones give 1 - (400 - 100) / (300 - 100) = -0.5,
// which ends as 0. At 50 the inverse formula gives 100 / (100 - 50) = 2, limited to 1. With
// rolloff 1 the exponent models 5 and 6 match the inverse models 1 and 2 at these distances.
const FalloffCase kFalloffs[] = {
    {0, {1, 1, 1, 1}},
    {1, {1, 1, 0.5, 0.25}},
    {2, {1, 1, 0.5, 1.0 / 3.0}},
    {3, {1, 1, 0.5, 0}},
    {4, {1, 1, 0.5, 0}},
    {5, {1, 1, 0.5, 0.25}},
    {6, {1, 1, 0.5, 1.0 / 3.0}},
};

// Measures each gain as a ratio to the same tone played without an emitter, so that any constant
// scaling in the mix cancels out.
TEST_F(EmittersTest, EachFalloffModelRendersTheOpenAlGain)
{
    StartTones();
    EXPECT_EQ(Audio_GetFalloffModel(), 1);
    // What a voice with no distance sounds like.
    const int plain = Audio_PlaySimpleSound(0, 1.0, 1);
    const double full = Heard();
    // Makes sure that the reference is the tone at nearly full level, at least about 11200, before
    // it is used as a divisor.
    ASSERT_GT(full, kAmplitude / std::sqrt(2.0) * 0.99);
    // The reference voice has to be gone before the next measurement, or its tone would add to the
    // emitter's.
    Audio_StopSound(plain);
    SoundTick();

    const int e = Audio_CreateEmitter();
    // These are the reference, maximum and rolloff for which kFalloffs was worked out; change them
    // together.
    Audio_EmitterSetFalloff(e, 100, 300, 1);
    // The voice loops because the 28 measurements need far more than the 44100 samples of the
    // sound.
    const int voice = Audio_PlaySound(e, 0, 1, 1.0);
    ASSERT_GE(voice, kFirstVoiceId);
    for (const FalloffCase& c : kFalloffs) {
        Audio_SetFalloffModel(c.model);
        EXPECT_EQ(Audio_GetFalloffModel(), c.model);
        for (int i = 0; i < 4; ++i) {
            // Only z is used, so the distance to the listener at the origin is exactly
            // kDistances[i].
            Audio_EmitterSetPosition(e, 0, 0, -kDistances[i]);
            EXPECT_NEAR(Heard() / full, c.gain[i], 1e-3) << "model " << c.model << " at " << kDistances[i];
        }
    }
    // Models run from 0 to 6. A number outside that range leaves the last valid model, here 6, in
    // force.
    Audio_SetFalloffModel(7);
    EXPECT_EQ(Audio_GetFalloffModel(), 6);
    EXPECT_NE(Debug().find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
    Audio_SetFalloffModel(-1);
    EXPECT_EQ(Audio_GetFalloffModel(), 6);
}

TEST_F(EmittersTest, EmitterGainZeroSilencesFromTheNextTick)
{
    StartTones();
    const int e = Audio_CreateEmitter();
    // 50 is inside the default reference distance of 100, so distance takes nothing off the tone.
    Audio_EmitterSetPosition(e, 0, 0, -50);
    ASSERT_GE(Audio_PlaySound(e, 0, 1, 1.0), kFirstVoiceId);
    // Shows that the voice is audible first; otherwise the silence checked below would prove
    // nothing.
    EXPECT_GT(Heard(), 1000.0);
    // A negative gain is refused, not clamped: the old value of 1 stays.
    Audio_EmitterSetGain(e, -1);
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(e), 1.0f);
    Audio_EmitterSetGain(e, 0);
    SoundTick();
    AudioLoopback_Render(kLoopbackFramesPerTick);   // OpenAL fades the change in
    for (int16_t s : AudioLoopback_Render(kLoopbackFramesPerTick)) ASSERT_EQ(s, 0);
}

TEST_F(EmittersTest, TheTableGrowsByEightAndReusesFreedSlots)
{
    StartTones();
    // Indices are handed out from 0 upwards. The ninth emitter no longer fits in the first eight
    // slots, so the table grows to 16 and the slots not yet used hold null.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(g_AudioEmitters.size(), 16u);
    for (size_t i = 9; i < 16; ++i) EXPECT_EQ(g_AudioEmitters[i], nullptr) << i;

    // A fresh emitter holds the defaults.
    const CAudioEmitter* fresh = g_AudioEmitters[8];
    EXPECT_EQ(fresh->falloffReference, 100.0f);
    EXPECT_EQ(fresh->falloffMaximum, 100000.0f);
    EXPECT_EQ(fresh->falloffFactor, 1.0f);
    EXPECT_EQ(Audio_EmitterGetGain(8), 1.0f);
    EXPECT_EQ(Audio_EmitterGetPitch(8), 1.0f);
    EXPECT_EQ(Audio_EmitterGetListenerMask(8), 1);

    Audio_EmitterSetPosition(2, 5, 6, 7);
    Audio_EmitterSetVelocity(2, 1, 2, 3);
    Audio_EmitterSetGain(2, 0.25);
    Audio_FreeEmitter(2);
    EXPECT_FALSE(Audio_EmitterExists(2));
    float p[3];
    Audio_EmitterGetPosition(2, p);
    EXPECT_EQ(p[0], 0.0f);   // a freed emitter reads as the defaults of a missing one
    // A missing emitter reads as gain 0, but as pitch 1 and mask 1 in the checks further down.
    EXPECT_EQ(Audio_EmitterGetGain(2), 0.0f);
    // The freed slot is taken before the unused ones from 9 on.
    EXPECT_EQ(Audio_CreateEmitter(), 2);
    Audio_EmitterGetPosition(2, p);
    // Reuse does not restore the defaults: position, velocity and gain are those set before the
    // slot was freed. Code that needs a clean emitter must set them itself.
    EXPECT_EQ(p[0], 5.0f);
    EXPECT_EQ(p[2], 7.0f);
    Audio_EmitterGetVelocity(2, p);
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(Audio_EmitterGetGain(2), 0.25f);
    EXPECT_EQ(Audio_CreateEmitter(), 9);

    // Indices outside the table give the defaults and change nothing.
    for (int bad : {-1, 16, 1000}) {
        // -1 lies just below the table of 16 and 16 just past its end.
        EXPECT_FALSE(Audio_EmitterExists(bad));
        Audio_EmitterSetPosition(bad, 1, 1, 1);
        Audio_FreeEmitter(bad);
        Audio_EmitterGetVelocity(bad, p);
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(Audio_EmitterGetPitch(bad), 1.0f);
        EXPECT_EQ(Audio_EmitterGetListenerMask(bad), 1);
        EXPECT_EQ(Audio_PlaySound(bad, 0, 0, 1.0), -1);
    }
    // Slot 3 is inside the table but freed, a different case from a bad index. Playing on it also
    // fails with -1, and leaves a message on the debug console.
    Audio_FreeEmitter(3);
    EXPECT_EQ(Audio_PlaySound(3, 0, 0, 1.0), -1);
    EXPECT_NE(Debug().find("Audio_PlaySound Attempting to play sound on inactive emitter 3\n"), std::string::npos);
}

TEST_F(EmittersTest, VoicesTakeTheEmittersPitchMaskAndFollowIt)
{
    StartTones();
    Audio_SetListenerMask(5);
    const int e = Audio_CreateEmitter();
    // A new emitter starts with the global listener mask of that moment. Its own mask, set next,
    // is the one the voice takes.
    EXPECT_EQ(Audio_EmitterGetListenerMask(e), 5);
    Audio_EmitterSetListenerMask(e, 6);
    Audio_SetPitch(0, 1.5f);
    const int voice = Audio_PlaySound(e, 0, 1, 1.0);
    ASSERT_GE(voice, kFirstVoiceId);
    EXPECT_EQ(Audio_GetVoiceListenerMask(voice), 6);
    const CAudioVoice* v = Audio_FindVoice(voice);
    ASSERT_NE(v, nullptr);
    const ALuint src = Audio_GetSource(v->sourceNumber);
    Audio_EmitterSetPitch(e, 2);
    float pitch = 0;
    alGetSourcef(src, AL_PITCH, &pitch);
    // The source gets the product of the sound's pitch and the emitter's, 1.5 * 2 = 3. No tick has
    // run since the emitter's pitch was set, so the setter itself reaches voices already playing.
    EXPECT_FLOAT_EQ(pitch, 3.0f);
    Audio_EmitterSetPitch(e, -1);
    // As with the gain, a negative pitch is refused and the old value stays.
    EXPECT_EQ(Audio_EmitterGetPitch(e), 2.0f);

    Audio_EmitterSetPosition(e, 10, 20, 30);
    Audio_EmitterSetVelocity(e, 1, 2, 3);
    SoundTick();
    float at[3] = {}, vel[3] = {};
    alGetSource3f(src, AL_POSITION, &at[0], &at[1], &at[2]);
    alGetSource3f(src, AL_VELOCITY, &vel[0], &vel[1], &vel[2]);
    EXPECT_EQ(at[1], 20.0f);
    EXPECT_EQ(vel[2], 3.0f);

    // Falloff settings also reach the playing source at once; there is no tick before they are
    // read back.
    Audio_EmitterSetFalloff(e, 10, 20, 0.5);
    float ref = 0, max = 0, factor = 0;
    alGetSourcef(src, AL_REFERENCE_DISTANCE, &ref);
    alGetSourcef(src, AL_MAX_DISTANCE, &max);
    alGetSourcef(src, AL_ROLLOFF_FACTOR, &factor);
    EXPECT_EQ(ref, 10.0f);
    EXPECT_EQ(max, 20.0f);
    EXPECT_EQ(factor, 0.5f);

    // Freeing the emitter stops its voices softly.
    Audio_FreeEmitter(e);
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

TEST_F(EmittersTest, AFinishedVoiceIsDetachedByTheNextTick)
{
    StartTones();
    const int e = Audio_CreateEmitter();
    // Sound 1 without looping, so that the voice ends by itself after 4410 frames.
    const int voice = Audio_PlaySound(e, 1, 0, 1.0);
    ASSERT_GE(voice, kFirstVoiceId);
    CAudioVoice* v = Audio_FindVoice(voice);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(g_AudioEmitters[size_t(e)]->voices.size(), 1u);
    EXPECT_EQ(g_AudioEmitters[size_t(e)]->voices[0], v);
    AudioLoopback_Render(4410 + 100);   // past its end
    // Rendering past the end does not change the voice's record. The end is only noticed in
    // SoundTick, so until then a finished voice still counts as active.
    EXPECT_TRUE(v->active);
    SoundTick();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->emitter, nullptr);
    // Both sides of the link are cleared, but the emitter's list keeps its entry as null. Code
    // that walks the voices must expect null entries.
    EXPECT_EQ(g_AudioEmitters[size_t(e)]->voices[0], nullptr);
}

TEST_F(EmittersTest, TheListenerReportsItsValuesAsMaps)
{
    StartTones();
    const int data = Audio_ListenerGetData(0);
    ASSERT_GE(data, 0);
    const struct {
        const char* key;
        double value;
    } kStart[] = {
        {"x", 0}, {"y", 0}, {"z", 0}, {"vx", 0}, {"vy", 0}, {"vz", 0},
        {"lookat_x", 0}, {"lookat_y", 0}, {"lookat_z", 1}, {"up_x", 0}, {"up_y", 1}, {"up_z", 0},
    };
    for (const auto& k : kStart) EXPECT_EQ(MapReal(data, k.key), k.value) << k.key;
    EXPECT_EQ(Audio_ListenerGetData(1), -1);
    EXPECT_EQ(Audio_ListenerGetData(-1), -1);

    Audio_ListenerSetPosition(0, 1, 2, 3);
    Audio_ListenerSetVelocity(0, 4, 5, 6);
    // The first three values after the index are the look-at vector, the last three the up vector.
    Audio_ListenerSetOrientation(0, 0, 0, -1, 0, 1, 0);
    Audio_ListenerSetPosition(1, 9, 9, 9);   // only listener 0 exists
    const int moved = Audio_ListenerGetData(0);
    // 3 and not 9 also shows that the call for listener 1 did not fall through to listener 0.
    EXPECT_EQ(MapReal(moved, "z"), 3);
    EXPECT_EQ(MapReal(moved, "vx"), 4);
    EXPECT_EQ(MapReal(moved, "lookat_z"), -1);
    SoundTick();
    float at[3] = {};
    alGetListener3f(AL_POSITION, &at[0], &at[1], &at[2]);
    EXPECT_EQ(at[2], 3.0f);

    const int info = Audio_GetListenerInfo(0);
    EXPECT_EQ(MapText(info, "name"), "default");
    EXPECT_EQ(MapReal(info, "mask"), 1);
    EXPECT_EQ(MapReal(info, "index"), 0);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    EXPECT_EQ(Audio_GetListenerCount(), 1);

    // Unlike an emitter's negative gain, a negative master gain is clamped to 0.
    Audio_SetMasterGain(0, -0.5);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    EXPECT_EQ(Audio_GetListenerMask(), 1);
    Audio_SetListenerMask(int32_t(0x80000001u));
    // Compared as unsigned because the mask is stored in a signed int, where a set top bit reads
    // as a negative number.
    EXPECT_EQ(uint32_t(Audio_GetListenerMask()), 0x80000001u);
}

TEST_F(EmittersTest, NothingHappensWhileAudioIsOff)
{
    StartTones();
    // Switched off only after the sounds are set up, so the refusals below come from this flag and
    // not from missing data.
    g_AudioDisabled = true;
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_EQ(Audio_ListenerGetData(0), -1);
    Audio_SetFalloffModel(3);
    g_AudioDisabled = false;
    // Read with audio on again: the change to model 3 was dropped, not kept for later.
    EXPECT_EQ(Audio_GetFalloffModel(), 1);
    EXPECT_TRUE(g_AudioEmitters.empty());
}

// The builtins sit in their places among the audio rows, with their argument
// counts, and reach the engine.
TEST_F(EmittersTest, TheBuiltinsAreRegisteredInOrder)
{
    int found = -1;
    // Registers the builtins only if this one is not found, so that rows already in the function
    // table are not added again.
    if (!Code_Function_Find("audio_sound_get_listener_mask", &found)) InitSoundFunctions();
    const struct {
        const char* name;
        int arguments;
    } kRows[] = {
        {"audio_listener_position", 3}, {"audio_listener_velocity", 3}, {"audio_listener_orientation", 6},
        {"audio_emitter_position", 4}, {"audio_emitter_velocity", 4}, {"audio_system", 0},
        {"audio_emitter_create", 0}, {"audio_emitter_free", 1}, {"audio_play_sound", 3},
        {"audio_play_sound_on", 4}, {"audio_play_sound_at", 9}, {"audio_falloff_set_model", 1},
        {"audio_master_gain", 1}, {"audio_emitter_exists", 1}, {"audio_get_type", 1},
        {"audio_emitter_gain", 2}, {"audio_emitter_pitch", 2}, {"audio_emitter_falloff", 4},
        {"audio_sound_length", 1}, {"audio_emitter_get_gain", 1}, {"audio_emitter_get_pitch", 1},
        {"audio_emitter_get_x", 1}, {"audio_emitter_get_y", 1}, {"audio_emitter_get_z", 1},
        {"audio_emitter_get_vx", 1}, {"audio_emitter_get_vy", 1}, {"audio_emitter_get_vz", 1},
        {"audio_listener_set_position", 4}, {"audio_listener_set_velocity", 4},
        {"audio_listener_set_orientation", 7}, {"audio_listener_get_data", 1}, {"audio_set_master_gain", 2},
        {"audio_group_load", 1}, {"audio_group_unload", 1}, {"audio_group_is_loaded", 1},
        {"audio_group_load_progress", 1}, {"audio_group_name", 1}, {"audio_group_stop_all", 1},
        {"audio_group_set_gain", 3}, {"audio_sound_set_listener_mask", 2},
        {"audio_emitter_get_listener_mask", 1}, {"audio_emitter_set_listener_mask", 2},
        {"audio_get_listener_mask", 0}, {"audio_set_listener_mask", 1}, {"audio_get_listener_info", 1},
        {"audio_get_listener_count", 0},
    };
    int last = -1;
    for (const auto& r : kRows) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(r.name, &id)) << r.name;
        // No row has -2, so a count that was never filled in fails the comparison.
        int arguments = -2;
        Code_Function_GetInfo(id, nullptr, nullptr, &arguments, nullptr);
        EXPECT_EQ(arguments, r.arguments) << r.name;
        // Ids must rise strictly from row to row, but gaps are allowed, so other builtins may
        // stand between two of these.
        EXPECT_GT(id, last) << r.name << " comes after the row before it";
        last = id;
    }

    StartTones();
    // Calls a builtin by name through its registered handler. It passes the registered argument
    // count, not the number of values given; arguments left out stay undefined. Give no more
    // values than the builtin declares, or the copy runs past the end of args. A result that is
    // not a real number comes back as NAN.
    auto call = [](const char* name, std::vector<double> values) {
        int id = -1;
        Code_Function_Find(name, &id);
        BuiltinHandler handler = nullptr;
        int arguments = 0;
        Code_Function_GetInfo(id, nullptr, &handler, &arguments, nullptr);
        // At least one element, so that a builtin without arguments still gets a pointer to a real
        // RValue.
        std::vector<RValue> args(size_t(std::max(arguments, 1)), RValue_MakeUndefined());
        for (size_t i = 0; i < values.size(); ++i) args[i] = RValue_MakeReal(values[i]);
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, arguments, args.data());
        return result.kind == VALUE_REAL ? RValue_ToReal(result) : NAN;
    };
    EXPECT_EQ(call("audio_emitter_create", {}), 0);
    call("audio_emitter_position", {0, 1, 2, 3});
    call("audio_emitter_velocity", {0, 4, 5, 6});
    EXPECT_EQ(call("audio_emitter_get_y", {0}), 2);
    EXPECT_EQ(call("audio_emitter_get_vz", {0}), 6);
    call("audio_emitter_gain", {0, 0.5});
    EXPECT_EQ(call("audio_emitter_get_gain", {0}), 0.5);
    call("audio_emitter_set_listener_mask", {0, 4294967295.0});
    // All 32 bits set must come back as 4294967295 and not as -1, so the mask is returned as an
    // unsigned number.
    EXPECT_EQ(call("audio_emitter_get_listener_mask", {0}), 4294967295.0);
    EXPECT_EQ(call("audio_play_sound_on", {0, 0, 1, 1}), kFirstVoiceId);
    EXPECT_EQ(call("audio_emitter_exists", {0}), 1);
    call("audio_emitter_free", {0});
    EXPECT_EQ(call("audio_emitter_exists", {0}), 0);
    call("audio_falloff_set_model", {4});
    EXPECT_EQ(Audio_GetFalloffModel(), 4);
    call("audio_listener_position", {7, 8, 9});
    // This form takes the listener index first, then look-at and up; audio_listener_position above
    // has no index and acts on listener 0.
    call("audio_listener_set_orientation", {0, 1, 0, 0, 0, 0, 1});
    const double map = call("audio_listener_get_data", {0});
    EXPECT_EQ(MapReal(int(map), "y"), 8);
    EXPECT_EQ(MapReal(int(map), "lookat_x"), 1);
    EXPECT_EQ(MapReal(int(map), "up_z"), 1);
    EXPECT_EQ(call("audio_get_listener_count", {}), 1);
    EXPECT_EQ(call("audio_get_listener_info", {1}), -1);
    call("audio_set_listener_mask", {2});
    EXPECT_EQ(call("audio_get_listener_mask", {}), 2);
    // Loading group 0 returns 0 although the group already counts as loaded, with its progress at
    // 100.
    EXPECT_EQ(call("audio_group_load", {0}), 0);
    EXPECT_EQ(call("audio_group_is_loaded", {0}), 1);
    EXPECT_EQ(call("audio_group_load_progress", {0}), 100);
}

} // namespace
