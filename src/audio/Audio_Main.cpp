/*
 * Plays the game's sounds through OpenAL. Loading fills the sound table, binds each sound to its
 * embedded bytes and prepares a buffer or compressed data; a play call then claims a voice, sets
 * up the source with the same number and starts it directly or through the streaming engine. The
 * per-frame tick advances fades and soft stops, moves voices with their emitters and returns
 * played queue buffers. Sounds, voices and emitters are shared global tables, and an id's range
 * tells whether it names a sound or a voice. Sources must exist before anything is played.
 */
#include "audio/Audio_Main.h"

#include "audio/Audio_Group.h"
#include "audio/Audio_Ogg.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "files/LoadSave.h"
#include "runtime/AsyncRequests.h"
#include "runtime/MainLoop.h"

#include <AL/alc.h>
#include <AL/alut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

bool g_UseNewAudio = false;
bool g_AudioDisabled = false;
int32_t g_ListenerMask = 1;

std::vector<CSoundAsset*> g_AudioSounds;
std::vector<char*> g_AudioSoundNames;
std::vector<CAudioVoice*> g_AudioVoices;
std::vector<CAudioEmitter*> g_AudioEmitters;
CAudioListener* g_AudioListener = nullptr;

namespace {

// An index into the table in Audio_SetFalloffModel, where 1 is AL_INVERSE_DISTANCE.
int g_FalloffModel = 1;
Mutex g_AlutLock("AlutLock");   // ALUT calls, from the main thread and group workers   // the distance model last chosen (inverse at start)

// Audio_Init asks for one source more than this, 128 in all, and Audio_CreateSources then raises
// the voice limit to the same number.
constexpr int kStartVoiceLimit = 127;
// Nine fields of four bytes each, read one after another in Audio_Load.
constexpr uint32_t kSondRecordSize = 36;
// Far below any usual priority, so a voice that is already stopping is the first to be stolen.
constexpr float kStoppingPriority = -1e9f;

// Indexed by a voice's sourceNumber. The streaming engine is set up with the same array, so that
// number also serves as its channel number.
ALuint* g_Sources = nullptr;
int g_SourceCount = 0;
int g_VoiceLimit = kStartVoiceLimit;
// Counts upward and is not wound back when a voice is reused; only Audio_ResetRunState starts it
// again.
int g_NextVoiceId = kFirstVoiceId;

bool Off() { return g_AudioDisabled || !g_UseNewAudio; }

// Voice ids lie above all ranges of sound ids, so one comparison tells the two apart.
bool IsVoiceId(int id) { return id >= kSoundVoiceBase; }

bool HasSource(const CAudioVoice* v) { return v->sourceNumber >= 0 && v->sourceNumber < g_SourceCount; }

// The caller must have checked HasSource, or hold a voice fresh from Audio_AllocVoice, as the
// index is not tested here.
ALuint SourceOf(const CAudioVoice* v) { return g_Sources[v->sourceNumber]; }

ALint SourceState(const CAudioVoice* v)
{
    // A voice without a source reports AL_INITIAL. Callers that test for playing or paused
    // therefore never go on to use a source that is not there.
    ALint state = AL_INITIAL;
    if (HasSource(v)) alGetSourcei(SourceOf(v), AL_SOURCE_STATE, &state);
    return state;
}

// Logs a pending OpenAL error with a text that takes the error (or nothing).
void LogPending(const char* text)
{
    // alGetError also clears the error, so one that is logged here is not blamed on a later call.
    if (ALenum e = alGetError()) g_DebugConsole->Output(text, int(e));
}
void LogPendingFor(const char* text, int id)
{
    if (alGetError() != AL_NO_ERROR) g_DebugConsole->Output(text, id);
}

// The voice's gain as heard: its own, its sound's and its emitter's.
float PlayingGain(const CAudioVoice* v)
{
    // The three gains multiply: a voice at 0.5 of a sound at 0.8 on an emitter at 0.5 is heard at
    // 0.2.
    float g = v->gain;
    if (const CSoundAsset* s = Audio_GetSound(v->soundId)) g *= s->gain;
    if (v->emitter) g *= v->emitter->gain;
    return g;
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

void DeleteSources()
{
    // The emitters outlive the voices deleted below, so their lists are emptied first.
    for (CAudioEmitter* e : g_AudioEmitters)
        if (e) e->voices.clear();
    if (g_Sources) {
        // OpenAL will not delete a buffer that a source still holds, so the sources let go before
        // the sounds are freed.
        for (int i = 0; i < g_SourceCount; ++i) alSourcei(g_Sources[i], AL_BUFFER, 0);
        alDeleteSources(g_SourceCount, g_Sources);
        delete[] g_Sources;
    }
    g_Sources = nullptr;
    g_SourceCount = 0;
    for (CAudioVoice* v : g_AudioVoices) delete v;
    g_AudioVoices.clear();
    // The queues' voices went with them.
    for (CSoundAsset* q : g_AudioPlayQueues)
        if (q) q->queueVoice = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Assets.

void CSoundAsset::DeleteBuffer()
{
    // Both 0 (no buffer made yet) and -1 (deleted) fail the first test, so a second call does
    // nothing. Without a current context no OpenAL call is made.
    if (alBuffer > 0 && alcGetCurrentContext() && alIsBuffer(ALuint(alBuffer))) {
        const ALuint b = ALuint(alBuffer);
        alDeleteBuffers(1, &b);
    }
    alBuffer = -1;
}

void CSoundAsset::Free()
{
    // The pointers are cleared after freeing, so calling this again is harmless. The embedded
    // bytes are not freed, because they belong to the package or to a group file.
    VM_Free(fileName);
    fileName = nullptr;
    VM_Free(streamPath);
    streamPath = nullptr;
    DeleteBuffer();
    queueVoice = nullptr;
}

bool Audio_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_DebugConsole->Output("Audio_Load()\n");
    // The old tables go first; if the chunk is refused, the game is left with no sounds rather
    // than with the previous ones.
    Audio_FreeSounds();
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    // The count is checked against the chunk before it sizes the two tables.
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("SOND: count %u larger than the chunk", count);
    std::vector<CSoundAsset*> sounds(count, nullptr);
    std::vector<char*> names(count, nullptr);
    // Frees what has been built so far. The global tables are filled only after the last record,
    // so a refused chunk leaves nothing half loaded.
    auto refuse = [&](const char* what, uint32_t i) {
        for (CSoundAsset* s : sounds) delete s;
        for (char* n : names) VM_Free(n);
        return Package_Fail("SOND: sound %u %s", i, what);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        // An offset of 0 keeps an empty slot, so the sounds after it keep their index, which is
        // also their id. Code that walks the table has to expect null.
        if (at == 0) continue;
        ByteReader rec = pkg.at(at, kSondRecordSize);
        const uint32_t nameAt = rec.u32();
        const uint32_t kind = rec.u32();
        rec.u32();   // extension: the legacy system's
        const uint32_t fileAt = rec.u32();
        rec.u32();   // effects
        const float volume = rec.f32();
        rec.f32();   // pan
        const uint32_t group = rec.u32();
        const int32_t audo = rec.i32();
        if (!rec.ok()) return refuse("has a record outside the package", i);
        const char* name = nullptr;
        const char* file = nullptr;
        if (!Package_ReadString(package, size, nameAt, name)) return refuse("has a name outside the package", i);
        if (!Package_ReadString(package, size, fileAt, file)) return refuse("has a file name outside the package", i);
        auto* s = new CSoundAsset;
        s->fileName = VM_StrDup(file);
        s->gain = volume;
        s->audoIndex = audo;
        s->alBuffer = 0;
        // Capped so that a huge unsigned number cannot turn into a negative group.
        s->group = int32_t(std::min<uint32_t>(group, INT32_MAX));
        // Kind 0 is a plain sound, 1 to 99 and 100 are compressed and streamed, 102 is compressed
        // but kept in memory, and 103 is decoded while loading. Other kinds keep the default
        // flags.
        if (kind < 100) {
            s->streamed = s->compressed = kind > 0;
        } else if (kind == 100) {
            s->streamed = s->compressed = true;
        } else if (kind == 102) {
            s->compressed = true;
        } else if (kind == 103) {
            s->decodeOnLoad = true;
        }
        sounds[i] = s;
        names[i] = VM_StrDup(name);
    }
    g_AudioSounds = std::move(sounds);
    g_AudioSoundNames = std::move(names);
    return true;
}

// Points each sound of group g at its bytes. The list gives a count and then offsets that are
// measured from base, not from the list; at each offset stand a length and the data. The sounds
// keep pointers into that memory, so it must stay in place until they are unbound. A bad entry
// costs one sound; only a list too large for its block returns false.
bool Audio_WAVs(const uint8_t* list, size_t listSize, const uint8_t* base, size_t baseSize, int g)
{
    g_DebugConsole->Output("Audio_WAVs()\n");
    ByteReader lr(list, listSize);
    const uint32_t count = lr.u32();
    if (!lr.ok() || !lr.fits(count, 4)) return false;
    const ByteReader block(base, baseSize);
    for (size_t i = 0; i < g_AudioSounds.size(); ++i) {
        CSoundAsset* s = g_AudioSounds[i];
        if (!s) continue;
        if (AudioGroups_Count() == 0) s->group = 0;
        if (s->group != g) continue;
        // Cleared first, so that a sound whose entry turns out to be missing or damaged ends up
        // without data, and not with the bytes of an earlier load.
        s->embedded = nullptr;
        s->embeddedSize = 0;
        // A negative index means that the sound has no embedded entry.
        if (s->audoIndex < 0) continue;
        if (uint32_t(s->audoIndex) >= count) {
            g_DebugConsole->Output("Audio_WAVs: sound %d names entry %d of %u\n", int(i), s->audoIndex, count);
            continue;
        }
        // Skips the count and the entries before it: entry 2 is found at 4 + 4 * 2 = 12.
        ByteReader at = lr.at(4 + 4 * size_t(s->audoIndex), 4);
        const uint32_t offset = at.u32();
        if (offset == 0) continue;
        ByteReader entry = block.from(offset);
        const uint32_t n = entry.u32();
        const uint8_t* bytes = entry.take(n);
        if (!entry.ok() || !bytes) {
            g_DebugConsole->Output("Audio_WAVs: entry %d of sound %d lies outside its block\n", s->audoIndex, int(i));
            continue;
        }
        s->embedded = bytes;
        s->embeddedSize = n;
    }
    return true;
}

bool Audio_LoadWAVs(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    if (!r.ok()) return Package_Fail("AUDO: chunk outside the package");
    // The whole package is the base, since the offsets in the list count from its start.
    if (!Audio_WAVs(package + chunk.offset, chunk.size, package, size, 0))
        return Package_Fail("AUDO: the entry list is larger than the chunk");
    return true;
}

void Audio_FreeSounds()
{
    for (CSoundAsset* s : g_AudioSounds) delete s;
    for (char* n : g_AudioSoundNames) VM_Free(n);
    g_AudioSounds.clear();
    g_AudioSoundNames.clear();
}

// Looks for the sound's file in the game's folder and stores its path when it is there. The path
// that was tried is reported even when the file is missing. On failure an earlier streamPath stays
// as it was.
bool Audio_ResolveStreamPath(CSoundAsset* sound, std::string* tried)
{
    if (!sound->fileName) return false;
    const std::string path = LoadSave_BundlePath(std::string_view(sound->fileName));
    if (tried) *tried = path;
    if (path.empty() || path.size() >= 1024 || !LoadSave_FileExists(path.c_str())) return false;
    VM_Free(sound->streamPath);
    sound->streamPath = VM_StrDup(path.c_str());
    return true;
}

// Turns the bound bytes into what playback needs. It runs on the main thread for group 0 and on a
// group's worker for the others, so it must not rely on state that both threads change.
void Audio_PrepareSound(CSoundAsset* sound, int g)
{
    if (g_AudioDisabled || !sound || !sound->embedded) return;
    if (AudioGroups_Count() > 0) {
        // Sounds of other groups are left for their own load.
        if (sound->group != g) return;
    } else {
        sound->group = 0;
    }
    if (sound->streamed) {
        // The path is dropped here and looked up again when the sound is first played.
        VM_Free(sound->streamPath);
        sound->streamPath = nullptr;
        return;
    }
    if (sound->decodeOnLoad) {
        // The decoder works from these fields, so they are set before it is called.
        sound->compressedData = sound->embedded;
        sound->compressedSize = int32_t(std::min<uint32_t>(sound->embeddedSize, INT32_MAX));
        sound->alBuffer = DecompressOgg(sound);
    } else if (sound->compressed) {
        // Nothing is decoded now; the streaming engine works from the embedded bytes during
        // playback.
        sound->compressedData = sound->embedded;
        sound->compressedSize = int32_t(std::min<uint32_t>(sound->embeddedSize, INT32_MAX));
    } else if (sound->embeddedSize <= INT32_MAX) {
        // ALUT keeps one error state for every thread, and OpenAL one error
        // flag per context, so a group worker and the main thread must not
        // judge by them: the buffer name tells (AL_NONE on failure), and ALUT
        // is entered by one thread at a time.
        ALuint b = AL_NONE;
        {
            MutexLock hold(g_AlutLock);
            b = alutCreateBufferFromFileImage(sound->embedded, ALsizei(sound->embeddedSize));
        }
        // On failure alBuffer keeps its old value, and a sound without a buffer name above 0 is
        // not started.
        if (b != AL_NONE) sound->alBuffer = b;
    }
}

void Audio_PrepareSounds()
{
    if (Off()) return;
    // Has to run after the sound and group tables are loaded, because it fills the lists that
    // AudioGroup_BeginLoad depends on.
    AudioGroups_CollectSounds();
    // Without a group table every sound belongs to the package itself.
    if (AudioGroups_Count() == 0)
        for (CSoundAsset* s : g_AudioSounds)
            if (s) s->group = 0;
    // Only group 0 is prepared now; sounds in other groups wait until their file is loaded.
    for (CSoundAsset* s : g_AudioSounds) Audio_PrepareSound(s, 0);
}

// ---------------------------------------------------------------------------
// Start and end.

void Audio_CheckError(const char* label)
{
    // Without a context there is no error state (capture devices work without one).
    if (!alcGetCurrentContext()) return;
    const ALenum e = alGetError();
    if (e == AL_NO_ERROR) return;
    if (label) g_DebugConsole->Output("OpenAL error: %d (%s)\n", int(e), label);
    else g_DebugConsole->Output("OpenAL error: %d\n", int(e));
}

void Audio_CreateSources(int n)
{
    g_SourceCount = n;
    // Zeroed, so that a failed alGenSources leaves names of 0 rather than random values.
    g_Sources = new ALuint[size_t(n)]();
    // Clears an older error, so that the check below speaks for alGenSources alone.
    alGetError();
    alGenSources(n, g_Sources);
    if (ALenum e = alGetError()) g_DebugConsole->Output("Error creating audio sources %d\n", int(e));
    g_OggAudio.Setup(4, g_Sources, n);
    // Voices and sources are paired one to one, so the limit follows the number of sources.
    g_VoiceLimit = n;
    Audio_CheckError("Audio_CreateSources");
}

void Audio_Init()
{
    if (g_AudioDisabled) {
        // A disabled system is also marked as not in use, so the functions that test only that
        // flag stay idle too.
        g_UseNewAudio = false;
        return;
    }
    if (!g_UseNewAudio) return;
    if (!g_AudioListener) g_AudioListener = new CAudioListener;
    Audio_CreateSources(g_VoiceLimit + 1);
    Audio_SetFalloffModel(1);
    alListener3f(AL_POSITION, 0, 0, 0);
    // The first three numbers are the direction looked in (along +z), the last three the up
    // direction (+y).
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    Audio_CheckError("Audio_Init");
}

void Audio_Shutdown()
{
    if (!g_UseNewAudio) return;
    // The order matters: voices stop first, then the streaming workers, then the group workers.
    // After that nothing reads the sounds' data, and sources can drop their buffers before the
    // sounds are freed.
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    AudioGroups_Destroy();
    DeleteSources();
    Audio_FreeSounds();
    Audio_FreeRuntimeSounds();
}

// Returns the audio state to what it is at program start, including emitters, listener, recorders,
// ids and replaced hooks. Unlike Audio_Shutdown it does its work even when the system is not in
// use.
void Audio_ResetRunState()
{
    // The streaming workers (sync groups among them decode bytes of loaded
    // audio groups) end first, then the group workers, before the sounds
    // they use are freed.
    g_OggAudio.Shutdown();
    AudioGroups_Destroy();
    DeleteSources();
    Audio_FreeSounds();
    Audio_FreeRuntimeSounds();
    Audio_FreeRecorders();
    g_AudioCapture = AudioCapture_OpenAL();
    for (CAudioEmitter* e : g_AudioEmitters) delete e;
    g_AudioEmitters.clear();
    delete g_AudioListener;
    g_AudioListener = nullptr;
    g_ListenerMask = 1;
    g_FalloffModel = 1;
    g_AudioGroupStartThread = AudioGroup_StartThread;
    g_VoiceLimit = kStartVoiceLimit;
    g_NextVoiceId = kFirstVoiceId;
    g_UseNewAudio = false;
    g_AudioDisabled = false;
}

int Audio_TakeVoiceId() { return g_NextVoiceId++; }

int Audio_GetSourceCount() { return g_SourceCount; }
// A number outside the range gives 0, which is not a valid source name.
ALuint Audio_GetSource(int n) { return n >= 0 && n < g_SourceCount ? g_Sources[n] : 0; }

// ---------------------------------------------------------------------------
// Lookups.

CSoundAsset* Audio_GetSound(int id)
{
    // Ids from kSoundBufferBase up name buffer sounds, play queues and
    // streams only, however many sounds the game has.
    if (id >= 0 && id < kSoundBufferBase && size_t(id) < g_AudioSounds.size()) return g_AudioSounds[size_t(id)];
    const std::vector<CSoundAsset*>* table = nullptr;
    int base = 0;
    if (id >= kSoundBufferBase && id < kSoundQueueBase) {
        table = &g_AudioBufferSounds;
        base = kSoundBufferBase;
    } else if (Audio_IsPlayQueueId(id)) {
        table = &g_AudioPlayQueues;
        base = kSoundQueueBase;
    } else if (Audio_IsStreamId(id)) {
        table = &g_AudioStreams;
        base = kSoundStreamBase;
    } else {
        return nullptr;
    }
    // Each kind of runtime sound has its own table, and its id is the table's base plus the slot.
    // A slot past the end or one already emptied gives null.
    const size_t slot = size_t(id - base);
    return slot < table->size() ? (*table)[slot] : nullptr;
}

bool Audio_IsPlayQueueId(int id) { return id >= kSoundQueueBase && id < kSoundStreamBase; }
bool Audio_IsStreamId(int id) { return id >= kSoundStreamBase && id < kSoundVoiceBase; }
// Empty slots are counted too, so the result is one past the highest sound index.
int Audio_GetSoundCount() { return int(g_AudioSoundNames.size()); }

const char* Audio_GetSoundName(int index)
{
    if (index < 0 || size_t(index) >= g_AudioSoundNames.size()) return nullptr;
    return g_AudioSoundNames[size_t(index)];
}

int Audio_FindSoundByName(const char* name)
{
    if (!name) return -1;
    int found = -1;
    for (size_t i = 0; i < g_AudioSoundNames.size(); ++i)
        if (g_AudioSoundNames[i] && std::strcmp(g_AudioSoundNames[i], name) == 0) found = int(i);
    // The search does not stop at the first match, so among equal names the last one wins.
    return found;
}

const char* Audio_GetName(int id)
{
    if (Off()) return "<undefined>";
    if (IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return "<undefined>";
        // From here on a voice is treated as the sound it plays.
        id = v->soundId;
    }
    if (!Audio_GetSound(id)) return "<undefined>";
    // Only sounds of the SOND table have names; other sounds come out as "<undefined>".
    const char* name = Audio_GetSoundName(id);
    return name ? name : "<undefined>";
}

bool Audio_Exists(int id)
{
    if (g_AudioDisabled) return false;
    if (IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        // A voice exists while it is playing or paused. One that is being stopped is no longer
        // found, so it already counts as gone.
        return v && Audio_IsVoicePlaying(v);
    }
    return id >= 0 && size_t(id) < g_AudioSounds.size() && g_AudioSounds[size_t(id)];
}

int Audio_GetType(int id)
{
    if (g_AudioDisabled) return -1;
    const CSoundAsset* s = Audio_GetSound(id);
    if (!s) return -1;
    return s->streamed ? 1 : 0;
}

float Audio_GetSoundGain(int id)
{
    if (g_AudioDisabled) return 1.0f;
    const CSoundAsset* s = Audio_GetSound(id);
    return s ? s->gain : 1.0f;
}

// Gives the length in seconds, or a negative value when it is unknown. The result is stored in the
// sound, so the decoder or the buffer is asked only until a length has been found.
float Audio_GetSoundLength(int id)
{
    if (Off()) return -1.0f;
    if (IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return -1.0f;
        id = v->soundId;
    }
    CSoundAsset* s = Audio_GetSound(id);
    // A loading group's worker is still writing its sounds' fields.
    if (!s || AudioGroup_IsLoading(s->group)) return -1.0f;
    if (s->length >= 0.0f) return s->length;
    if (s->IsOgg()) {
        g_OggAudio.ComputeLength(s);
    } else if (s->alBuffer > 0) {
        ALint bytes = 0, bits = 0, channels = 0, frequency = 0;
        alGetError();
        const ALuint b = ALuint(s->alBuffer);
        alGetBufferi(b, AL_SIZE, &bytes);
        alGetBufferi(b, AL_BITS, &bits);
        alGetBufferi(b, AL_CHANNELS, &channels);
        alGetBufferi(b, AL_FREQUENCY, &frequency);
        if (alGetError() != AL_NO_ERROR) return -1.0f;
        if (channels > 0 && bits >= 8 && frequency > 0) {
            // Bytes divided by channels and by bytes per sample: 176400 bytes of 16-bit stereo are
            // 176400 / 2 / 2 = 44100 samples, one second at 44100 Hz.
            const int samples = bytes / channels / (bits / 8);
            s->length = float(samples) / float(frequency);
        }
    }
    return s->length;
}

int Audio_IsNewSystem() { return g_UseNewAudio ? 1 : 0; }

// ---------------------------------------------------------------------------
// Voices.

CAudioVoice* Audio_FindVoice(int voiceId)
{
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active && v->voiceId == voiceId && v->stopState == 0) return v;
    return nullptr;
}

// Does not ask whether the voice is active: a play queue keeps its voice while it is not playing,
// and buffers may already wait on that source.
CAudioVoice* Audio_FindVoiceOfSound(int soundId)
{
    for (CAudioVoice* v : g_AudioVoices)
        if (v->soundId == soundId && v->stopState == 0) return v;
    return nullptr;
}

// Finds a voice in order of least harm: the queue's own voice, then one that is idle or finished,
// then a new one while sources are left, and at last one stolen from a lower priority. Null means
// that everything in use is at least as important. The voice still carries its old soundId, which
// the caller replaces.
CAudioVoice* Audio_AllocVoice(int soundId, float priority)
{
    const CSoundAsset* sound = Audio_GetSound(soundId);
    const bool wantsEngine = sound && sound->IsOgg();
    // A queue keeps its voice.
    if (sound && sound->isPlayQueue)
        if (CAudioVoice* own = Audio_FindVoiceOfSound(soundId)) return own;
    const size_t length = g_AudioVoices.size();
    for (size_t i = 0; i < length; ++i) {
        CAudioVoice* v = g_AudioVoices[i];
        // Nor is a queue's voice given away while buffers wait on its source.
        if (Audio_IsPlayQueueId(v->soundId) && HasSource(v)) {
            ALint queued = 0;
            alGetSourcei(SourceOf(v), AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        if (!v->ogg) {
            const ALint state = SourceState(v);
            // A plain voice stays marked active after its sound has run out. Only the source
            // knows, so it is asked here and the voice is cleaned up before reuse.
            if (state == AL_STOPPED || state == AL_INITIAL) {
                Audio_ReleaseVoice(v);
                return v;
            }
            continue;
        }
        // An engine voice that was stopped hard can be taken over by another engine sound once its
        // stop count is back at 0. It is taken off its emitter, or that emitter would go on moving
        // it.
        if (v->hardStopped && wantsEngine && v->stopState == 0) {
            if (v->emitter) v->emitter->DetachVoice(v);
            return v;
        }
    }
    if (int(g_AudioVoices.size()) < std::min(g_VoiceLimit, g_SourceCount)) {
        auto* v = new CAudioVoice;
        // The new voice gets the source with its own index. Voices are not removed one at a time,
        // so this pairing holds until all of them are deleted.
        v->sourceNumber = int32_t(g_AudioVoices.size());
        v->listenerMask = g_ListenerMask;
        g_AudioVoices.push_back(v);
        return v;
    }
    // Steal the voice of lowest priority below the new one; the earliest of
    // equals; an engine voice only for another engine sound.
    float bar = priority;
    CAudioVoice* candidate = nullptr;
    for (CAudioVoice* v : g_AudioVoices) {
        // The bar drops with each find. With voices at 5, 2 and 2 and a new sound at 4, the 5 is
        // passed, the first 2 is taken, and the second is not lower than the bar any more.
        if (bar > v->priority && (!v->ogg || wantsEngine)) {
            bar = v->priority;
            candidate = v;
        }
    }
    if (!candidate) return nullptr;
    // Stopped at once, since the source is needed for the new sound straight away.
    Audio_StopVoice(candidate, true);
    return candidate;
}

// Starts the sound on the voice's source in one of three ways: a queue plays its waiting buffers,
// compressed data goes to the streaming engine, and a decoded buffer is attached and played
// directly. The caller sets loop flag and listener mask beforehand, because the engine takes them
// at the start.
bool Audio_StartVoice(CSoundAsset* sound, CAudioVoice* voice)
{
    bool started = false;
    if (sound->isPlayQueue) {
        // Plays whatever buffers are queued on the source.
        if (HasSource(voice)) {
            alSourcePlay(SourceOf(voice));
            started = true;
        }
    } else if (sound->IsOgg()) {
        // The file is looked up on the first play and the path is kept for later ones.
        if (sound->streamed && !sound->streamPath) Audio_ResolveStreamPath(sound);
        started = g_OggAudio.PlaySound(voice->sourceNumber, sound, voice->loop, sound->startOffset,
                                       voice->listenerMask) != -1;
    } else if (sound->alBuffer > 0 && HasSource(voice)) {
        const ALuint src = SourceOf(voice);
        alSourcei(src, AL_BUFFER, ALint(sound->alBuffer));
        if (alGetError() != AL_NO_ERROR) g_DebugConsole->Output("Error setting sample buffer\n");
        alSourcei(src, AL_LOOPING, voice->loop ? AL_TRUE : AL_FALSE);
        // The offset is applied after the buffer is attached, because it refers to a position in
        // that buffer.
        if (sound->startOffset > 0.0f) {
            alSourcef(src, AL_SEC_OFFSET, sound->startOffset);
            Audio_CheckError("set track position offset failed");
        }
        alSourcePlay(src);
        started = true;
    }
    if (started) {
        // Only a sound that really started makes its voice active.
        voice->hardStopped = false;
        voice->ogg = sound->IsOgg();
        voice->active = true;
    }
    return started;
}

// Gives a voice back for reuse. The source must already be stopped or never started, because
// OpenAL refuses to change the buffer of one that is playing or paused.
void Audio_ReleaseVoice(CAudioVoice* voice)
{
    voice->active = false;
    voice->stopState = 0;
    voice->hardStopped = false;
    if (voice->emitter) voice->emitter->DetachVoice(voice);
    // A queue's played buffers are retired before the source lets them go.
    // (Other sources hold a static buffer or the streaming engine's own.)
    if (Audio_IsPlayQueueId(voice->soundId)) Audio_ProcessQueue(voice, voice->soundId, true);
    if (HasSource(voice)) alSourcei(SourceOf(voice), AL_BUFFER, 0);
}

// Stops a voice at once or softly. A soft stop only silences it and lets the tick do the rest; a
// second soft stop changes nothing, while an immediate one may follow it. A queue's voice is
// handled even when inactive, as buffers may still be waiting on it.
void Audio_StopVoice(CAudioVoice* voice, bool immediately)
{
    if (!voice || (!voice->active && !Audio_IsPlayQueueId(voice->soundId))) return;
    if (immediately) {
        voice->hardStopped = true;
        if (voice->ogg) {
            // The engine ends the channel itself, so the voice is not released here. The
            // hardStopped mark lets Audio_AllocVoice take it over later.
            g_OggAudio.StopChannel(voice->sourceNumber);
            return;
        }
        if (HasSource(voice)) {
            alGetError();
            alSourceStop(SourceOf(voice));
            if (ALenum e = alGetError())
                g_DebugConsole->Output("Error stopping sound %d error code %d\n", voice->soundId, int(e));
        }
        Audio_ReleaseVoice(voice);
        return;
    }
    if (voice->stopState != 0) return;
    voice->stopState = 1;
    // A gain of 0 and the lowest priority: the voice is silent from now on and the first choice
    // when another sound needs its source.
    voice->gain = 0.0f;
    voice->priority = kStoppingPriority;
    if (HasSource(voice)) alSourcef(SourceOf(voice), AL_GAIN, 0.0f);
}

namespace {

// The frame shared by the play operations: checks, a voice, its id.
CAudioVoice* PrepareVoice(int soundId, double priority, int loop, bool simple, int* result)
{
    CSoundAsset* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        *result = 0;
        return nullptr;
    }
    // Sounds of a group that is still loading are refused here, which keeps the main thread away
    // from data its worker is writing.
    if (!AudioGroup_IsLoaded(sound->group)) {
        g_DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        *result = simple ? -1 : 0;
        return nullptr;
    }
    // Must come before soundId is replaced, because releasing a reused voice depends on whether
    // its old sound was a play queue.
    CAudioVoice* v = Audio_AllocVoice(soundId, float(priority));
    if (!v) {
        *result = -1;
        return nullptr;
    }
    // A queue that is playing is not started again.
    if (simple && sound->isPlayQueue && SourceState(v) == AL_PLAYING) {
        *result = -1;
        return nullptr;
    }
    // A new id for each play makes older ids of this voice stale, so they cannot reach the sound
    // that now uses it.
    v->voiceId = g_NextVoiceId++;
    v->soundId = soundId;
    v->loop = loop > 0;
    v->priority = float(priority);
    // Fades and stop state of the previous sound are wiped, or the tick would carry them on into
    // this one.
    v->gain = 1.0f;
    v->fadeStep = 0.0f;
    v->fadeFrames = 0;
    v->stopState = 0;
    *result = v->voiceId;
    return v;
}

} // namespace

// Plays a sound without a place in the world. Null results of the shared preparation come back as
// -1 or 0, whichever was set there.
int Audio_PlaySimpleSound(int soundId, double priority, int loop)
{
    if (Off()) return -1;
    int result = -1;
    CAudioVoice* v = PrepareVoice(soundId, priority, loop, true, &result);
    if (!v) return result;
    CSoundAsset* sound = Audio_GetSound(soundId);
    // The queue remembers its voice; DeleteSources clears this link when the voices are deleted.
    if (sound->isPlayQueue) sound->queueVoice = v;
    v->listenerMask = g_ListenerMask;
    const ALuint src = SourceOf(v);
    LogPendingFor("Error before playing sample %d\n", soundId);
    // Relative to the listener and at position 0, so the sound stays with the listener wherever it
    // goes. Sources keep their settings between uses, so each kind of play sets them again.
    alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(src, AL_GAIN, sound->gain);
    alSourcef(src, AL_PITCH, sound->pitch);
    alSource3f(src, AL_POSITION, 0, 0, 0);
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    Audio_StartVoice(sound, v);
    LogPendingFor("Error playing simple sound %d\n", soundId);
    return result;
}

int Audio_PlaySoundAt(int soundId, double x, double y, double z, double falloffReference, double falloffMaximum,
                      double falloffFactor, int loop, double priority)
{
    if (Off()) return -1;
    int result = -1;
    CAudioVoice* v = PrepareVoice(soundId, priority, loop, false, &result);
    if (!v) return result;
    CSoundAsset* sound = Audio_GetSound(soundId);
    const ALuint src = SourceOf(v);
    LogPending("Error prior to playing sample\n");
    // An absolute position, so distance and the falloff values below decide how loud the sound is.
    alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(src, AL_GAIN, sound->gain);
    alSourcef(src, AL_PITCH, sound->pitch);
    LogPending("Error setting sample buffer\n");
    alSourcef(src, AL_MAX_DISTANCE, float(falloffMaximum));
    LogPending("Error playing sample\n");
    alSourcef(src, AL_REFERENCE_DISTANCE, float(falloffReference));
    alSourcef(src, AL_ROLLOFF_FACTOR, float(falloffFactor));
    alSource3f(src, AL_POSITION, float(x), float(y), float(z));
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    LogPending("Error updating sample position\n");
    Audio_StartVoice(sound, v);
    return result;
}

int Audio_PlaySound(int emitter, int soundId, int loop, double priority)
{
    if (Off()) return -1;
    LogPendingFor("Error prior to playing sample 2 %d\n", soundId);
    if (emitter < 0 || emitter >= int(g_AudioEmitters.size())) return -1;
    CAudioEmitter* e = g_AudioEmitters[size_t(emitter)];
    if (!e || !e->active) {
        g_DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitter);
        return -1;
    }
    int result = -1;
    CAudioVoice* v = PrepareVoice(soundId, priority, loop, false, &result);
    if (!v) return result;
    CSoundAsset* sound = Audio_GetSound(soundId);
    // Attached before the start, because the voice takes over the emitter's listener mask and the
    // engine is given that mask when it starts.
    e->AttachVoice(v);
    LogPendingFor("Error prior to playing sample %d\n", soundId);
    const ALuint src = SourceOf(v);
    alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(src, AL_MAX_DISTANCE, e->falloffMaximum);
    // The voice's own gain was just set to 1, so this is the same product that the tick computes
    // from then on.
    alSourcef(src, AL_GAIN, sound->gain * e->gain);
    alSourcef(src, AL_PITCH, e->pitch * sound->pitch);
    alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffReference);
    alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
    alSource3f(src, AL_POSITION, e->x, e->y, e->z);
    alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
    Audio_StartVoice(sound, v);
    return result;
}

// With a voice id one voice stops, with a sound id each voice that plays the sound. The stop is
// soft and finishes in the tick.
void Audio_StopSound(int id)
{
    if (Off()) return;
    if (IsVoiceId(id)) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active && v->soundId == id && !v->hardStopped) Audio_StopVoice(v, false);
}

void Audio_StopAll(bool immediately)
{
    if (Off()) return;
    // Stopping may release voices but does not shorten the list, so the loop stays valid.
    for (CAudioVoice* v : g_AudioVoices) Audio_StopVoice(v, immediately);
}

void Audio_PauseVoice(CAudioVoice* voice)
{
    if (!voice || !voice->active || !Audio_GetSound(voice->soundId)) return;
    if (voice->ogg) {
        // The engine feeds the source from its own channel, so it has to know of the pause.
        g_OggAudio.PauseChannel(voice->sourceNumber);
        return;
    }
    // Ended or already paused sources are left alone.
    if (SourceState(voice) != AL_PLAYING) return;
    alGetError();
    alSourcePause(SourceOf(voice));
    if (ALenum e = alGetError()) g_DebugConsole->Output("Error pausing sound %d error code %d\n", voice->soundId, int(e));
}

void Audio_ResumeVoice(CAudioVoice* voice)
{
    if (!voice || !voice->active || !Audio_GetSound(voice->soundId)) return;
    if (voice->ogg) {
        g_OggAudio.ResumeChannel(voice->sourceNumber);
        return;
    }
    // alSourcePlay on a source that is already playing would restart it from the beginning, so
    // only a paused one is resumed.
    if (SourceState(voice) != AL_PAUSED) return;
    alGetError();
    alSourcePlay(SourceOf(voice));
    if (ALenum e = alGetError())
        g_DebugConsole->Output("Error resuming sound %d error code %d\n", voice->soundId, int(e));
}

void Audio_PauseSound(int id)
{
    if (Off()) return;
    if (IsVoiceId(id)) {
        Audio_PauseVoice(Audio_FindVoice(id));
        return;
    }
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active && v->soundId == id) Audio_PauseVoice(v);
}

void Audio_ResumeSound(int id)
{
    if (Off()) return;
    if (IsVoiceId(id)) {
        Audio_ResumeVoice(Audio_FindVoice(id));
        return;
    }
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active && v->soundId == id) Audio_ResumeVoice(v);
}

void Audio_PauseAll()
{
    if (Off()) return;
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active) Audio_PauseVoice(v);
}

void Audio_ResumeAll()
{
    if (Off()) return;
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active) Audio_ResumeVoice(v);
}

// A paused voice counts as playing. For an engine voice the active flag decides, because its
// source may have run dry for a moment while the sound goes on.
bool Audio_IsVoicePlaying(const CAudioVoice* voice)
{
    if (!voice || !voice->active) return false;
    if (voice->ogg) return true;
    const ALint state = SourceState(voice);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_IsVoicePaused(const CAudioVoice* voice)
{
    return voice && voice->active && SourceState(voice) == AL_PAUSED;
}

bool Audio_IsPlaying(int id)
{
    if (Off()) return false;
    if (IsVoiceId(id)) return Audio_IsVoicePlaying(Audio_FindVoice(id));
    // Voices that are being stopped still count when asked by sound id, but not when asked by
    // voice id, since Audio_FindVoice passes over them.
    for (const CAudioVoice* v : g_AudioVoices)
        if (v->soundId == id && Audio_IsVoicePlaying(v)) return true;
    return false;
}

bool Audio_IsPaused(int id)
{
    if (Off()) return false;
    if (IsVoiceId(id)) return Audio_IsVoicePaused(Audio_FindVoice(id));
    for (const CAudioVoice* v : g_AudioVoices)
        if (v->soundId == id && Audio_IsVoicePaused(v)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Gain, pitch, position.

int Audio_FadeFrames(int ms)
{
    int speed = 30;
    // Without a usable room speed, 30 is assumed.
    if (!g_MainLoopHooks.roomSpeed(&speed) || speed <= 0) speed = 30;
    // Speeds above 1000 would round the step down to 0, so it is held at 1.
    const int step = std::max(1, 1000 / speed);
    return std::max(1, ms / step);
}

void Audio_UpdateVoiceGain(CAudioVoice* voice)
{
    // Leaves a stopping voice alone; otherwise its gain would be raised again just before it ends.
    if (voice && voice->active && voice->stopState == 0 && HasSource(voice))
        alSourcef(SourceOf(voice), AL_GAIN, PlayingGain(voice));
}

void Audio_UpdateSoundGain(int soundId)
{
    for (CAudioVoice* v : g_AudioVoices)
        if (v->soundId == soundId) Audio_UpdateVoiceGain(v);
}

void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int ms)
{
    if (!voice) return;
    if (ms != 0) {
        const int frames = Audio_FadeFrames(ms);
        // The change per tick, added by Audio_Tick: from 1 to 0 in 31 ticks it is about -0.032. A
        // new fade replaces a running one and starts from the gain reached so far.
        voice->fadeStep = (gain - voice->gain) / float(frames);
        voice->fadeFrames = frames;
        return;
    }
    // Equal gain is no reason to return while a fade runs, because this call must also end that
    // fade.
    if (gain == voice->gain && voice->fadeFrames == 0) return;
    voice->gain = gain;
    voice->fadeFrames = 0;
    Audio_UpdateVoiceGain(voice);
}

void Audio_SetGain(int id, float gain, int ms)
{
    if (Off()) return;
    if (IsVoiceId(id)) {
        Audio_SetVoiceGain(Audio_FindVoice(id), gain, ms);
        return;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (!s) return;
    if (ms != 0) {
        const int frames = Audio_FadeFrames(ms);
        s->fadeStep = (gain - s->gain) / float(frames);
        s->fadeFrames = frames;
        return;
    }
    if (gain != s->gain || s->fadeFrames != 0) {
        s->gain = gain;
        s->fadeFrames = 0;
        // A sound's gain is part of what each of its voices plays at, so all of them are updated
        // at once.
        Audio_UpdateSoundGain(id);
    }
}

float Audio_GetGain(int id)
{
    if (Off()) return 0.0f;
    if (IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        return v ? v->gain : 0.0f;
    }
    const CSoundAsset* s = Audio_GetSound(id);
    return s ? s->gain : 0.0f;
}

void Audio_SetPitch(int id, float pitch)
{
    if (Off()) return;
    // Held between 0.0039, about 1/256, and 256, so the pitch is never 0 or negative.
    pitch = std::min(256.0f, std::max(0.0039f, pitch));
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        v->pitch = pitch;
        if (HasSource(v)) alSourcef(SourceOf(v), AL_PITCH, pitch);
        return;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (!s) return;
    // Stored for later plays as well; voices already playing are updated below, each with its
    // emitter's pitch multiplied in.
    s->pitch = pitch;
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active && v->stopState == 0 && v->soundId == id && HasSource(v))
            alSourcef(SourceOf(v), AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
}

float Audio_GetPitch(int id)
{
    if (Off()) return 1.0f;
    if (IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        return v ? v->pitch : 1.0f;
    }
    const CSoundAsset* s = Audio_GetSound(id);
    return s ? s->pitch : 1.0f;
}

// For a voice this moves the playback now; for a sound it sets where later plays begin.
void Audio_SetTrackPos(int id, float seconds)
{
    if (Off()) return;
    if (seconds < 0.0f) seconds = 0.0f;
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        if (v->ogg) {
            // The engine has only part of the sound on the source, so the jump is made in its
            // decoder channel and not on the source.
            g_OggAudio.SeekChannel(v->sourceNumber, seconds);
        } else if (Audio_IsVoicePlaying(v)) {
            alSourcef(SourceOf(v), AL_SEC_OFFSET, seconds);
            Audio_CheckError("Set track position failed");
        }
        return;
    }
    if (Audio_IsPlayQueueId(id)) {
        g_DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    CSoundAsset* s = id >= 0 ? Audio_GetSound(id) : nullptr;
    if (!s) return;
    // A position at or past the end is ignored. An unknown length is -1, so no position passes in
    // that case either.
    if (seconds < Audio_GetSoundLength(id)) s->startOffset = seconds;
}

// For a plain voice the source knows its position. A streamed one knows only its place within the
// queued buffers, so the blocks already played and the starting point are added.
float Audio_GetTrackPos(int id)
{
    if (Off()) return 0.0f;
    const CAudioVoice* v = nullptr;
    if (IsVoiceId(id)) {
        v = Audio_FindVoice(id);
    } else if (Audio_IsPlayQueueId(id)) {
        v = Audio_FindVoiceOfSound(id);
    } else {
        const CSoundAsset* s = id >= 0 ? Audio_GetSound(id) : nullptr;
        return s ? s->startOffset : 0.0f;
    }
    if (!v) return 0.0f;
    CSoundAsset* sound = Audio_GetSound(v->soundId);
    if (!sound || !HasSource(v)) return 0.0f;
    if (!v->ogg) {
        float at = 0.0f;
        alGetSourcef(SourceOf(v), AL_SEC_OFFSET, &at);
        return at;
    }
    if (v->hardStopped) return 0.0f;
    // A sample rate of 0 means that the sound has not been measured yet, and the rate is needed
    // below.
    if (sound->sampleRate == 0) g_OggAudio.ComputeLength(sound);
    ALint offset = 0;
    alGetSourcei(SourceOf(v), AL_SAMPLE_OFFSET, &offset);
    Audio_CheckError("Audio_GetTrackPos");
    int blocks = 0;
    float start = 0.0f;
    if (!g_OggAudio.ChannelPosition(v->sourceNumber, &blocks, &start) || sound->sampleRate <= 0) return 0.0f;
    // Samples are 16 bits wide, so one moment of sound takes channels * 2 bytes, 4 for stereo. At
    // least one channel is assumed, to avoid dividing by 0.
    const int perBlock = kOggBlockBytes / (std::max(1, int(sound->channels)) * 2);
    // Counted in 64 bits, because blocks times samples can outgrow an int in a long run.
    float at = float(double(int64_t(blocks) * perBlock + offset) / double(sound->sampleRate)) + start;
    const float length = Audio_GetSoundLength(v->soundId);
    // The count of blocks keeps growing over loops: at 23.5 seconds in a looped sound of 10
    // seconds the position is 3.5. Without a loop it stops at the length.
    if (length > 0.0f && at > length) at = v->loop ? std::fmod(at, length) : length;
    return at;
}

int32_t Audio_GetVoiceListenerMask(int voiceId)
{
    if (Off()) return 1;
    const CAudioVoice* v = IsVoiceId(voiceId) ? Audio_FindVoice(voiceId) : nullptr;
    return v ? v->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int voiceId, int32_t mask)
{
    if (Off()) return;
    if (CAudioVoice* v = IsVoiceId(voiceId) ? Audio_FindVoice(voiceId) : nullptr) v->listenerMask = mask;
}

// Replaces all sources with n new ones, at least 2. Every voice is lost on the way, so ids from
// before no longer work; asking for the present count changes nothing.
void Audio_SetChannelCount(int n)
{
    if (Off()) return;
    n = std::max(2, n);
    if (n == g_SourceCount) return;
    g_DebugConsole->Output("Audio setting channel count to %d\n", n);
    Audio_StopAll(true);
    // The engine is shut down before the sources it plays on are deleted, and Audio_CreateSources
    // sets it up again with the new ones.
    g_OggAudio.Shutdown();
    DeleteSources();
    Audio_CreateSources(n);
}

// ---------------------------------------------------------------------------
// The tick.

void Audio_Tick()
{
    if (Off()) return;
    AudioGroups_Tick();
    if (g_AudioListener) g_AudioListener->Upload();
    Audio_CheckError("Audio_Tick Start");
    g_OggAudio.Update(g_AudioVoices.data(), int(g_AudioVoices.size()));

    // Sound fades, streams' among them.
    for (const std::vector<CSoundAsset*>* table :
         {&g_AudioSounds, &g_AudioBufferSounds, &g_AudioPlayQueues, &g_AudioStreams}) {
        for (CSoundAsset* s : *table) {
            if (!s || s->fadeFrames <= 0) continue;
            // A fade is kept within 0 and 1, whatever target was asked for.
            s->gain = Clamp01(s->gain + s->fadeStep);
            --s->fadeFrames;
        }
    }

    for (CAudioVoice* v : g_AudioVoices) {
        if (!v->active) continue;
        if (v->stopState != 0) {
            const int old = v->stopState;
            // A soft stop counts 1, 2, 0. The first tick after it moves to 2 and stops the voice
            // hard; a plain voice is released by that and is done. An engine voice keeps the 2 for
            // one more tick, then returns to 0 and can be reused.
            v->stopState = old + 1 > 2 ? 0 : old + 1;
            if (v->stopState != 0 && old == 1) Audio_StopVoice(v, true);
            // A stopping voice gets no gain update, so it stays silent to the end.
            continue;
        }
        if (v->fadeFrames > 0) {
            v->gain = Clamp01(v->gain + v->fadeStep);
            --v->fadeFrames;
        }
        // Sent each tick, which is how changes to a sound's or an emitter's gain reach voices that
        // are already playing.
        if (HasSource(v)) alSourcef(SourceOf(v), AL_GAIN, PlayingGain(v));
    }

    // Voices on emitters follow them; those that ended are let go.
    for (CAudioEmitter* e : g_AudioEmitters) {
        if (!e || !e->active) continue;
        // A reference to the slot, so that a finished voice can be taken out of the list without
        // shifting the others.
        for (CAudioVoice*& v : e->voices) {
            if (!v) continue;
            if (Audio_IsVoicePlaying(v)) {
                alSource3f(SourceOf(v), AL_POSITION, e->x, e->y, e->z);
                alSource3f(SourceOf(v), AL_VELOCITY, e->vx, e->vy, e->vz);
                if (alGetError() != AL_NO_ERROR) g_DebugConsole->Output("Error updating emitter\n");
            } else {
                v->active = false;
                v->stopState = 0;
                v->hardStopped = false;
                v->emitter = nullptr;
                v = nullptr;
            }
        }
    }

    Audio_RecordingTick();
    Audio_FreeRetiredStreams();

    // Play queues: the buffers played since the last tick are handed back.
    for (size_t i = 0; i < g_AudioPlayQueues.size(); ++i) {
        if (!g_AudioPlayQueues[i]) continue;
        const int id = kSoundQueueBase + int(i);
        // Handed the queue's voice whether or not it is playing.
        Audio_ProcessQueue(Audio_FindVoiceOfSound(id), id, false);
    }

    if (ALenum e = alGetError()) g_DebugConsole->Output("OpenAL error: %d (%s)\n", int(e), "Audio_Tick End");
}

// ---------------------------------------------------------------------------
// Emitters and the listener.

void CAudioEmitter::Reset()
{
    *this = CAudioEmitter();
    // The new values would otherwise carry the default mask instead of the one the game has
    // chosen.
    listenerMask = g_ListenerMask;
}

// Links voice and emitter both ways and puts the voice into the first slot that is empty or holds
// an inactive voice, so the list grows only when all are busy.
void CAudioEmitter::AttachVoice(CAudioVoice* voice)
{
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (CAudioVoice*& slot : voices) {
        if (!slot || !slot->active) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CAudioEmitter::DetachVoice(CAudioVoice* voice)
{
    for (CAudioVoice*& slot : voices) {
        if (slot == voice) {
            // The slot is emptied, not erased, so loops over the list stay valid. A voice that is
            // not in this emitter's list is left unchanged.
            slot = nullptr;
            voice->emitter = nullptr;
            return;
        }
    }
}

// The setters only store their values; this sends them once per tick. Each property is checked on
// its own, so the log names the one that failed.
void CAudioListener::Upload() const
{
    if (!alcGetCurrentContext()) return;
    alGetError();
    alListener3f(AL_POSITION, x, y, z);
    if (ALenum e = alGetError()) g_DebugConsole->Output("Error setting listener position %d\n", int(e));
    alListener3f(AL_VELOCITY, vx, vy, vz);
    if (ALenum e = alGetError()) g_DebugConsole->Output("Error setting listener velocity %d\n", int(e));
    alListenerfv(AL_ORIENTATION, orientation);
    if (ALenum e = alGetError()) g_DebugConsole->Output("Error setting listener orientation %d\n", int(e));
}

void CAudioListener::SetGain(float g)
{
    gain = g;
    // Unlike position and orientation, the gain is sent at once and is not part of Upload.
    alListenerf(AL_GAIN, g);
}

void Audio_SetMasterGain(int listener, double gain)
{
    if (Off() || listener != 0 || !g_AudioListener) return;
    // Negative gains are raised to 0; there is no upper limit here.
    g_AudioListener->SetGain(float(std::max(0.0, gain)));
}

float Audio_GetMasterGain(int listener)
{
    if (Off() || listener != 0 || !g_AudioListener) return 0.0f;
    return g_AudioListener->gain;
}

// ---------------------------------------------------------------------------
// Emitter operations.

namespace {

constexpr size_t kEmitterGrowth = 8;

// The emitter at index when its slot holds one in use, else null.
CAudioEmitter* ActiveEmitter(int index)
{
    if (Off() || index < 0 || index >= int(g_AudioEmitters.size())) return nullptr;
    CAudioEmitter* e = g_AudioEmitters[size_t(index)];
    return e && e->active ? e : nullptr;
}

// Active, not being stopped and with a source, so its OpenAL settings may be changed directly.
bool Sounding(const CAudioVoice* v) { return v->active && v->stopState == 0 && HasSource(v); }

} // namespace

int Audio_CreateEmitter()
{
    if (Off()) return -1;
    for (size_t i = 0; i < g_AudioEmitters.size(); ++i) {
        CAudioEmitter*& slot = g_AudioEmitters[i];
        // Slots added by an earlier growth stay empty until one is needed, and the emitter is made
        // then.
        if (!slot) {
            slot = new CAudioEmitter;
            slot->Reset();
        }
        if (!slot->active) {
            slot->active = true;
            return int(i);
        }
    }
    const size_t index = g_AudioEmitters.size();
    // Grows by 8 slots with just the first one filled: when 8 emitters are in use, the table
    // becomes 16 long and the new one gets index 8.
    g_AudioEmitters.resize(index + kEmitterGrowth, nullptr);
    CAudioEmitter* e = new CAudioEmitter;
    e->Reset();
    e->active = true;
    g_AudioEmitters[index] = e;
    return int(index);
}

void Audio_FreeEmitter(int index)
{
    CAudioEmitter* e = ActiveEmitter(index);
    if (!e) return;
    for (CAudioVoice* v : e->voices)
        if (v && Sounding(v)) Audio_StopSound(v->voiceId);
    // The object stays in its slot, so voices that are still stopping keep a valid pointer to it,
    // and Audio_CreateEmitter can hand the slot out again.
    e->active = false;
}

bool Audio_EmitterExists(int index) { return ActiveEmitter(index) != nullptr; }

// Only stores the values; the tick moves the emitter's playing voices.
void Audio_EmitterSetPosition(int index, double x, double y, double z)
{
    if (CAudioEmitter* e = ActiveEmitter(index)) {
        e->x = float(x);
        e->y = float(y);
        e->z = float(z);
    }
}

void Audio_EmitterSetVelocity(int index, double vx, double vy, double vz)
{
    if (CAudioEmitter* e = ActiveEmitter(index)) {
        e->vx = float(vx);
        e->vy = float(vy);
        e->vz = float(vz);
    }
}

void Audio_EmitterGetPosition(int index, float out[3])
{
    const CAudioEmitter* e = ActiveEmitter(index);
    // An index without an active emitter gives zeros, so the caller's array is always filled.
    out[0] = e ? e->x : 0.0f;
    out[1] = e ? e->y : 0.0f;
    out[2] = e ? e->z : 0.0f;
}

void Audio_EmitterGetVelocity(int index, float out[3])
{
    const CAudioEmitter* e = ActiveEmitter(index);
    out[0] = e ? e->vx : 0.0f;
    out[1] = e ? e->vy : 0.0f;
    out[2] = e ? e->vz : 0.0f;
}

void Audio_EmitterSetFalloff(int index, double reference, double maximum, double factor)
{
    CAudioEmitter* e = ActiveEmitter(index);
    if (!e) return;
    e->falloffReference = float(reference);
    e->falloffMaximum = float(maximum);
    e->falloffFactor = float(factor);
    // Sent to the playing voices here, because the tick refreshes position, velocity and gain but
    // not the falloff.
    for (CAudioVoice* v : e->voices) {
        if (!v || !HasSource(v) || !Audio_IsVoicePlaying(v)) continue;
        const ALuint src = SourceOf(v);
        alGetError();
        alSourcef(src, AL_MAX_DISTANCE, e->falloffMaximum);
        alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffReference);
        alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
        if (alGetError() != AL_NO_ERROR) g_DebugConsole->Output("Error updating emitter\n");
    }
}

void Audio_EmitterSetGain(int index, double gain)
{
    CAudioEmitter* e = ActiveEmitter(index);
    // Nothing is sent here: the tick multiplies the new value into the gain of the emitter's
    // voices. Negative values are ignored.
    if (e && gain >= 0.0) e->gain = float(gain);
}

float Audio_EmitterGetGain(int index)
{
    const CAudioEmitter* e = ActiveEmitter(index);
    return e ? e->gain : 0.0f;
}

void Audio_EmitterSetPitch(int index, double pitch)
{
    CAudioEmitter* e = ActiveEmitter(index);
    if (!e || pitch < 0.0) return;
    e->pitch = float(pitch);
    // The tick does not refresh the pitch either, so the voices get it now.
    for (CAudioVoice* v : e->voices) {
        if (!v || !Sounding(v)) continue;
        const CSoundAsset* sound = Audio_GetSound(v->soundId);
        if (sound) alSourcef(SourceOf(v), AL_PITCH, e->pitch * sound->pitch);
    }
}

float Audio_EmitterGetPitch(int index)
{
    const CAudioEmitter* e = ActiveEmitter(index);
    return e ? e->pitch : 1.0f;
}

int32_t Audio_EmitterGetListenerMask(int index)
{
    const CAudioEmitter* e = ActiveEmitter(index);
    return e ? e->listenerMask : 1;
}

void Audio_EmitterSetListenerMask(int index, int32_t mask)
{
    // Voices take the mask over when they are attached, so those already playing keep the old one.
    if (CAudioEmitter* e = ActiveEmitter(index)) e->listenerMask = mask;
}

void Audio_SetFalloffModel(int model)
{
    // The position in this table is the number the game passes, from 0 (no falloff by distance) to
    // 6. The order must therefore not change.
    static const ALenum kModels[] = {
        AL_NONE,
        AL_INVERSE_DISTANCE,
        AL_INVERSE_DISTANCE_CLAMPED,
        AL_LINEAR_DISTANCE,
        AL_LINEAR_DISTANCE_CLAMPED,
        AL_EXPONENT_DISTANCE,
        AL_EXPONENT_DISTANCE_CLAMPED,
    };
    if (Off()) return;
    if (model < 0 || model >= int(std::size(kModels))) {
        g_DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    g_FalloffModel = model;
    alDistanceModel(kModels[model]);
}

int Audio_GetFalloffModel() { return g_FalloffModel; }

// ---------------------------------------------------------------------------
// Listener operations.

namespace {

// There is one listener, number 0. Others give null, as does a system that is switched off or not
// yet initialised.
CAudioListener* Listener(int index) { return Off() || index != 0 ? nullptr : g_AudioListener; }

} // namespace

void Audio_ListenerSetPosition(int listener, double x, double y, double z)
{
    if (CAudioListener* l = Listener(listener)) {
        l->x = float(x);
        l->y = float(y);
        l->z = float(z);
    }
}

void Audio_ListenerSetVelocity(int listener, double vx, double vy, double vz)
{
    if (CAudioListener* l = Listener(listener)) {
        l->vx = float(vx);
        l->vy = float(vy);
        l->vz = float(vz);
    }
}

void Audio_ListenerSetOrientation(int listener, double lookX, double lookY, double lookZ, double upX, double upY,
                                  double upZ)
{
    CAudioListener* l = Listener(listener);
    if (!l) return;
    const double values[6] = {lookX, lookY, lookZ, upX, upY, upZ};
    // OpenAL expects look and up direction together in one array of six, in this order.
    for (int i = 0; i < 6; ++i) l->orientation[i] = float(values[i]);
}

// Returns the id of a new map with the listener's values, or -1 when there is no such listener.
int Audio_ListenerGetData(int listener)
{
    const CAudioListener* l = Listener(listener);
    if (!l) return -1;
    const float* o = l->orientation;
    const AsyncPair pairs[] = {
        {"x", false, l->x, nullptr},          {"y", false, l->y, nullptr},
        {"z", false, l->z, nullptr},          {"vx", false, l->vx, nullptr},
        {"vy", false, l->vy, nullptr},        {"vz", false, l->vz, nullptr},
        {"lookat_x", false, o[0], nullptr},   {"lookat_y", false, o[1], nullptr},
        {"lookat_z", false, o[2], nullptr},   {"up_x", false, o[3], nullptr},
        {"up_y", false, o[4], nullptr},       {"up_z", false, o[5], nullptr},
    };
    return g_AsyncHooks.createMap(pairs, int(std::size(pairs)));
}

int Audio_GetListenerInfo(int listener)
{
    if (!Listener(listener)) return -1;
    const AsyncPair pairs[] = {
        {"name", true, 0.0, "default"},
        {"mask", false, double(1u << listener), nullptr},
        {"index", false, double(listener), nullptr},
    };
    return g_AsyncHooks.createMap(pairs, int(std::size(pairs)));
}

int Audio_GetListenerCount() { return 1; }

int32_t Audio_GetListenerMask() { return g_ListenerMask; }

// Affects voices and emitters set up from now on; those that exist keep the mask they were given.
void Audio_SetListenerMask(int32_t mask) { g_ListenerMask = mask; }

// ---------------------------------------------------------------------------
// Sync groups and the debug views.

int Audio_CreateSyncGroup(bool loop)
{
    if (Off()) return -1;
    const int index = g_OggAudio.CreateSyncGroup(loop);
    Audio_CheckError("Audio_CreateSyncGroup");
    return index;
}

void Audio_DestroySyncGroup(int index)
{
    if (!Off()) g_OggAudio.DestroySyncGroup(index);
}

// Adds a sound to a sync group after checking that the group can mix it: it has to be compressed,
// its audio group loaded, and its format the same as the one already in use. Each refusal returns
// -1.
int Audio_PlayInSyncGroup(int index, int soundId)
{
    if (Off()) return -1;
    CSoundAsset* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->IsOgg()) {
        g_DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        g_DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    // A sound that was never played has no path yet, and measuring it below needs one.
    if (sound->streamed && !sound->streamPath) Audio_ResolveStreamPath(sound);
    COggSyncGroup* group = g_OggAudio.SyncGroup(index);
    if (!group) return -1;
    // The group mixes every sound in one format: another is refused.
    if (sound->sampleRate == 0 && (sound->compressed || sound->streamPath)) g_OggAudio.ComputeLength(sound);
    int channels = 0, rate = 0;
    // If either side's format is unknown, the sound passes. When both are known they must agree
    // fully: a stereo sound at 48000 Hz is refused by a group playing stereo at 44100 Hz.
    if (sound->sampleRate > 0 && group->Format(&channels, &rate) &&
        (sound->channels != channels || sound->sampleRate != rate)) {
        g_DebugConsole->Output("Error: %s has %d channels at %d Hz, but sync group %d plays %d channels at %d Hz\n",
                               Audio_GetName(soundId), int(sound->channels), int(sound->sampleRate), index, channels,
                               rate);
        return -1;
    }
    return g_OggAudio.AddToSyncGroup(index, sound);
}

void Audio_StartSyncGroup(int index)
{
    if (!Off()) g_OggAudio.StartSyncGroup(index);
}

void Audio_StopSyncGroup(int index)
{
    if (!Off()) g_OggAudio.StopSyncGroup(index);
}

void Audio_PauseSyncGroup(int index)
{
    if (!Off()) g_OggAudio.PauseSyncGroup(index);
}

void Audio_ResumeSyncGroup(int index)
{
    if (!Off()) g_OggAudio.ResumeSyncGroup(index);
}

float Audio_SyncGroupGetTrackPos(int index)
{
    if (Off()) return -1.0f;
    return g_OggAudio.SyncGroupGetTrackPos(index);
}

bool Audio_SyncGroupIsPlaying(int index)
{
    if (Off()) return false;
    return g_OggAudio.SyncGroupIsPlaying(index);
}

AudioOverlayHooks g_AudioOverlayHooks;

// Does nothing with the flags.
void Audio_NoOverlayFlags(uint32_t) {}

void Audio_SetSyncGroupDebug(int index)
{
    // An index of -1 switches the view off.
    g_AudioOverlayHooks.setFlags(index != -1 ? kAudioDebugSyncGroup : 0);
    g_OggAudio.SetDebugSyncGroup(index);
}

void Audio_SetDebug(bool on) { g_AudioOverlayHooks.setFlags(on ? kAudioDebugSources : 0); }

void Audio_DrawSyncGroupDebug(int lineHeight, std::vector<AudioDebugLine>* lines, std::vector<AudioDebugBox>* boxes)
{
    const int index = g_OggAudio.DebugSyncGroup();
    // When no group is chosen or it has been destroyed, the lists are left as they are.
    if (COggSyncGroup* g = g_OggAudio.SyncGroup(index)) g->DebugView(index, lineHeight, lines, boxes);
}

std::vector<AudioSourceDebugLine> Audio_DrawSourceDebug(int lineHeight)
{
    std::vector<AudioSourceDebugLine> out;
    int y = 100;
    for (int i = 0; i < g_SourceCount; ++i) {
        const ALuint src = g_Sources[i];
        ALint state = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        // Silent sources take up no line, so the lines below move up.
        if (state != AL_PLAYING) continue;
        ALint buffer = 0, processed = 0, queued = 0, offset = 0;
        ALfloat gain = 0.0f;
        alGetSourcei(src, AL_BUFFER, &buffer);
        alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
        alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
        alGetSourcef(src, AL_GAIN, &gain);
        alGetSourcei(src, AL_SAMPLE_OFFSET, &offset);
        AudioSourceDebugLine line;
        line.y = y;
        char text[32];
        // The gain is shown as a whole number with 65536 standing for 1.0, so 0.5 appears as
        // 32768.
        const long long values[5] = {src, buffer, processed, queued, (long long)(gain * 65536.0f)};
        for (int c = 0; c < 5; ++c) {
            std::snprintf(text, sizeof text, "%lld", values[c]);
            line.columns[c] = text;
        }
        std::snprintf(text, sizeof text, "%08x", unsigned(offset));
        line.columns[5] = text;
        line.queued = queued;
        // These stand in when the source has no buffer; the size of 0 then keeps the marker from
        // being computed.
        ALint bits = 16, channels = 1, size = 0;
        if (buffer != 0) {
            alGetBufferi(ALuint(buffer), AL_BITS, &bits);
            alGetBufferi(ALuint(buffer), AL_CHANNELS, &channels);
            alGetBufferi(ALuint(buffer), AL_SIZE, &size);
        }
        // The place in the buffer in percent: offset 11025 in 176400 bytes of 16-bit stereo gives
        // 11025 * 100 * 2 * 2 / 176400 = 25. The product is made in 64 bits because it can exceed
        // an int.
        if (size > 0) line.markX = int(int64_t(offset) * 100 * (bits / 8) * channels / size);
        // Drops errors caused by these queries, so that the game's own checks do not report them.
        alGetError();
        out.push_back(std::move(line));
        y += lineHeight;
    }
    return out;
}
