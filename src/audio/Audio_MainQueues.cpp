// Buffer sounds, play queues and streams: the sounds scripts make while the
// game runs, each kept in a table of its own whose freed slots are taken
// again first.
#include "audio/Audio_Main.h"

#include "audio/Audio_Ogg.h"

#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/Buffer_Pool.h"
#include "files/LoadSave.h"
#include "runtime/AsyncRequests.h"

#include <AL/alc.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

std::vector<CSoundAsset*> g_AudioBufferSounds;
std::vector<CSoundAsset*> g_AudioPlayQueues;
std::vector<CSoundAsset*> g_AudioStreams;

namespace {

constexpr size_t kStreamPathLimit = 2048;

// Streams destroyed while a worker may still hold them: a voice's stop
// reaches the streaming engine only at its next cycle, and a sync group
// keeps its sounds until it is destroyed, so the asset is freed once no
// voice of that id is active and no sync group holds it (or when the
// workers have been joined).
std::vector<std::pair<int, CSoundAsset*>> g_RetiredStreams;

bool HasSource(const CAudioVoice* v) { return v && v->sourceNumber >= 0 && v->sourceNumber < Audio_GetSourceCount(); }

ALuint SourceOf(const CAudioVoice* v) { return Audio_GetSource(v->sourceNumber); }

// The first empty slot, else a new one (the table grows by growth slots).
size_t TakeSlot(std::vector<CSoundAsset*>& table, size_t growth)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) return i;
    const size_t slot = table.size();
    table.resize(slot + growth, nullptr);
    return slot;
}

ALenum BufferFormat(int type, int channels)
{
    const bool stereo = channels == 1;
    if (type == buffer_u8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

void PostQueueEvent(int queueId, int bufferId, bool shutdown)
{
    const AsyncPair pairs[] = {
        {"queue_id", false, double(queueId), nullptr},
        {"buffer_id", false, double(bufferId), nullptr},
        {"queue_shutdown", false, shutdown ? 1.0 : 0.0, nullptr},
    };
    Async_PostMapEvent(g_AsyncHooks.createMap(pairs, int(std::size(pairs))), kAsyncEventPlayQueue);
}

// One buffer taken off a queue's source: its buffer sound is freed and the
// scripts hear of it.
void RetireBuffer(ALuint buffer, const CAudioVoice* voice, int queueId, bool shutdown)
{
    int bufferId = -1;
    for (size_t i = 0; i < g_AudioBufferSounds.size(); ++i) {
        const CSoundAsset* s = g_AudioBufferSounds[i];
        if (s && s->alBuffer == int64_t(buffer)) {
            bufferId = s->bufferId;
            Audio_FreeBufferSound(kSoundBufferBase + int(i));
            break;
        }
    }
    if (Audio_IsPlayQueueId(voice->soundId)) PostQueueEvent(queueId, bufferId, shutdown);
}

// The voice that plays the queue, when it still plays it.
CAudioVoice* QueueVoice(CSoundAsset* queue, int queueId)
{
    if (queue->queueVoice && queue->queueVoice->soundId != queueId) queue->queueVoice = nullptr;
    return queue->queueVoice ? queue->queueVoice : Audio_FindVoiceOfSound(queueId);
}

bool StreamInUse(int id, const CSoundAsset* stream)
{
    for (const CAudioVoice* v : g_AudioVoices)
        if (v->active && v->soundId == id) return true;
    return g_OggAudio.SyncGroupsUseSound(stream);
}

void FreeRetiredStreams(bool all)
{
    for (size_t i = 0; i < g_RetiredStreams.size();) {
        if (all || !StreamInUse(g_RetiredStreams[i].first, g_RetiredStreams[i].second)) {
            delete g_RetiredStreams[i].second;
            g_RetiredStreams.erase(g_RetiredStreams.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Buffer sounds.

int Audio_CreateBufferSound(int bufferId, int type, int rate, int offset, int length, int channels)
{
    if (type != buffer_u8 && type != buffer_s16) {
        Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* buffer = Buffer_Lookup(bufferId);
    if (!buffer) {
        g_DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferId);
        return -1;
    }
    const int used = buffer->GetUsedSize();
    if (used <= 0) {
        g_DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferId);
        return -1;
    }
    rate = std::min(48000, std::max(1000, rate));
    if (channels < 0 || channels > 2) {
        Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // The range is checked in 64 bits, so no sum can wrap past the check.
    if (length < 0 || int64_t(offset) + int64_t(length) > int64_t(used)) {
        g_DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d "
                               "length %d",
                               offset, length);
        return -1;
    }
    if (length == 0) length = used - offset;
    const int sampleBytes = type == buffer_s16 ? 2 : 1;
    const int frameBytes = sampleBytes * (channels == 1 ? 2 : 1);
    length -= length % frameBytes;
    if (!alcGetCurrentContext()) return -1;

    const size_t slot = TakeSlot(g_AudioBufferSounds, kBufferSoundGrowth);
    auto* sound = new CSoundAsset;
    g_AudioBufferSounds[slot] = sound;
    alGetError();
    ALuint al = 0;
    alGenBuffers(1, &al);
    Audio_CheckError("Audio_CreateBufferSound(1)");
    if (al != 0) {
        sound->alBuffer = al;
        alBufferData(al, BufferFormat(type, channels), buffer->GetData() + offset, length, rate);
        if (ALenum e = alGetError()) {
            g_DebugConsole->Output("OpenAL error: %d (%s)\n", int(e), "Audio_CreateBufferSound(2)");
            al = 0;
        }
    }
    if (al == 0) {
        // Without its bytes in OpenAL the sound would play nothing: it goes.
        delete sound;
        g_AudioBufferSounds[slot] = nullptr;
        return -1;
    }
    sound->channels = channels == 1 ? 2 : 1;
    sound->sampleRate = rate;
    sound->sampleCount = length / frameBytes;
    sound->length = float(double(sound->sampleCount) / double(rate));
    sound->bufferId = bufferId;
    buffer->AddUse();
    return kSoundBufferBase + int(slot);
}

int Audio_FreeBufferSound(int soundId)
{
    if (soundId < kSoundBufferBase || soundId >= kSoundQueueBase) return 0;
    CSoundAsset* sound = Audio_GetSound(soundId);
    if (!sound) return 0;
    for (CAudioVoice* v : g_AudioVoices)
        if (v->soundId == soundId) Audio_StopVoice(v, true);
    if (IBuffer* b = Buffer_Lookup(sound->bufferId)) b->ReleaseUse();
    g_AudioBufferSounds[size_t(soundId - kSoundBufferBase)] = nullptr;
    delete sound;
    return 1;
}

// ---------------------------------------------------------------------------
// Play queues.

int Audio_CreatePlayQueue(int type, int rate, int channels)
{
    if (channels < 0 || channels > 2) {
        Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (type != buffer_u8 && type != buffer_s16) {
        Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    const size_t slot = TakeSlot(g_AudioPlayQueues, 1);
    auto* queue = new CSoundAsset;
    queue->alBuffer = 0;
    queue->channels = 1;
    queue->length = 0.0f;
    queue->sampleRate = std::min(rate, 48000);
    queue->queueFormat = type;
    queue->queueChannels = channels;
    queue->isPlayQueue = true;
    g_AudioPlayQueues[slot] = queue;
    const int id = kSoundQueueBase + int(slot);
    g_DebugConsole->Output("create queue %d\n", id);
    return id;
}

int Audio_QueueSound(int queueId, int bufferId, int offset, int length)
{
    if (g_AudioDisabled || !g_UseNewAudio) return -1;
    CSoundAsset* queue = Audio_IsPlayQueueId(queueId) ? Audio_GetSound(queueId) : nullptr;
    if (!queue) {
        g_DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    const int soundId =
        Audio_CreateBufferSound(bufferId, queue->queueFormat, queue->sampleRate, offset, length, queue->queueChannels);
    const CSoundAsset* sound = soundId >= 0 ? Audio_GetSound(soundId) : nullptr;
    if (!sound) {
        g_DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    // A voice the queue had may since have gone to another sound.
    if (queue->queueVoice && queue->queueVoice->soundId != queueId) queue->queueVoice = nullptr;
    CAudioVoice* v = queue->queueVoice;
    if (!v) {
        v = Audio_AllocVoice(queueId, 10.0f);
        if (!v || !HasSource(v)) {
            // Nothing will ever play or retire this sound: its buffer is let go.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        v->voiceId = Audio_TakeVoiceId();
        v->soundId = queueId;
        v->gain = 1.0f;
        v->fadeStep = 0.0f;
        v->fadeFrames = 0;
        v->stopState = 0;
        v->listenerMask = g_ListenerMask;
        v->loop = false;
        v->priority = 10.0f;
        const ALuint src = SourceOf(v);
        alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(src, AL_GAIN, queue->gain);
        alSourcef(src, AL_PITCH, queue->pitch);
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(src, AL_POSITION, 0, 0, 0);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
        queue->queueVoice = v;
    }
    const ALuint src = SourceOf(v);
    if (sound->alBuffer > 0) {
        const ALuint al = ALuint(sound->alBuffer);
        alGetError();
        alSourceQueueBuffers(src, 1, &al);
        if (alGetError() != AL_NO_ERROR) {
            g_DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
            // Not on the source, so never retired: freed here.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        alSourcei(src, AL_LOOPING, AL_FALSE);
    }
    if (alGetError() != AL_NO_ERROR)
        g_DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return v->voiceId;
}

// Takes every buffer the source has finished off it and retires it, in
// order; stops at the first one OpenAL refuses to give back.
static void RetireProcessed(ALuint src, const CAudioVoice* voice, int queueId, bool shutdown)
{
    ALint processed = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    alGetError();
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(src, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) break;
        RetireBuffer(buffer, voice, queueId, shutdown);
    }
}

void Audio_ProcessQueue(CAudioVoice* voice, int queueId, bool shutdown)
{
    if (!voice || !HasSource(voice)) return;
    const ALuint src = SourceOf(voice);
    if (shutdown) {
        // A source that never played counts nothing processed, and letting
        // the voice go would drop its buffers unannounced: playing and
        // stopping it marks them all processed.
        ALint state = AL_INITIAL, queued = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
        if (state == AL_INITIAL && queued > 0) {
            alSourcePlay(src);
            alSourceStop(src);
        }
    }
    RetireProcessed(src, voice, queueId, shutdown);
}

int Audio_FreePlayQueue(int queueId)
{
    CSoundAsset* queue = Audio_IsPlayQueueId(queueId) ? Audio_GetSound(queueId) : nullptr;
    if (!queue) return 0;
    if (CAudioVoice* v = QueueVoice(queue, queueId); v && HasSource(v)) {
        // Playing and stopping marks every queued buffer processed.
        const ALuint src = SourceOf(v);
        alSourcePlay(src);
        alSourceStop(src);
        RetireProcessed(src, v, queueId, true);
        Audio_StopVoice(v, true);
    }
    g_AudioPlayQueues[size_t(queueId - kSoundQueueBase)] = nullptr;
    delete queue;
    return 1;
}

// ---------------------------------------------------------------------------
// Streams.

int Audio_CreateStream(const char* name)
{
    if (!name) name = "";
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(std::string_view(name));
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(std::string_view(name));
    if (path.empty() || path.size() >= kStreamPathLimit) {
        g_DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    const size_t slot = TakeSlot(g_AudioStreams, 1);
    auto* stream = new CSoundAsset;
    stream->streamed = true;
    stream->compressed = true;
    stream->alBuffer = 0;
    stream->channels = 1;
    stream->length = 0.0f;
    stream->fileName = VM_StrDup(path.c_str());
    stream->streamPath = VM_StrDup(path.c_str());
    g_AudioStreams[slot] = stream;
    const int id = kSoundStreamBase + int(slot);
    g_DebugConsole->Output("create stream %d\n", id);
    return id;
}

int Audio_DestroyStream(int streamId)
{
    if (!Audio_IsStreamId(streamId)) {
        g_DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", streamId);
        return -1;
    }
    CSoundAsset* stream = Audio_GetSound(streamId);
    if (!stream) return -1;
    for (CAudioVoice* v : g_AudioVoices)
        if (v->active && v->soundId == streamId) Audio_StopVoice(v, true);
    g_AudioStreams[size_t(streamId - kSoundStreamBase)] = nullptr;
    g_RetiredStreams.emplace_back(streamId, stream);
    FreeRetiredStreams(false);
    return 1;
}

void Audio_FreeRetiredStreams() { FreeRetiredStreams(false); }

// ---------------------------------------------------------------------------

void Audio_FreeRuntimeSounds()
{
    for (CSoundAsset*& s : g_AudioBufferSounds) {
        if (!s) continue;
        if (IBuffer* b = Buffer_Lookup(s->bufferId)) b->ReleaseUse();
        delete s;
        s = nullptr;
    }
    g_AudioBufferSounds.clear();
    for (CSoundAsset* s : g_AudioPlayQueues) delete s;
    g_AudioPlayQueues.clear();
    for (CSoundAsset* s : g_AudioStreams) delete s;
    g_AudioStreams.clear();
    FreeRetiredStreams(true);
}
