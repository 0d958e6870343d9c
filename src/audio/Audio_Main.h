// The audio system: sound assets and the one integer id space scripts name
// them by, voices (playing instances, one per OpenAL source), the listener and
// the emitters voices may follow, and the tick that drives it all once a frame.
//
// Ids: 0..n-1 are the SOND sounds, 100000+ buffer sounds, 200000+ play queues,
// 300000+ streams, 400000 and above voices (the first voice id is 400001).
// Everything here runs on the main thread, except Audio_PrepareSound, which a
// group loader may also run; streamed and compressed sounds are decoded by the
// workers of Audio_Ogg.
#pragma once
#include "core/Package.h"

#include <AL/al.h>

#include <cstdint>
#include <string>
#include <vector>

// The game asked for this audio system (its options), cleared when audio is off.
extern bool g_UseNewAudio;
// "-noaudio", or no sound device could be opened: every operation gives its
// empty result at once.
extern bool g_AudioDisabled;
// The listener mask copied into emitters and voices (masks are only stored).
extern int32_t g_ListenerMask;

constexpr int kSoundBufferBase = 100000;
constexpr int kSoundQueueBase = 200000;
constexpr int kSoundStreamBase = 300000;
constexpr int kSoundVoiceBase = 400000;
constexpr int kFirstVoiceId = 400001;

struct CAudioVoice;

class CSoundAsset {
public:
    CSoundAsset() = default;
    ~CSoundAsset() { Free(); }
    CSoundAsset(const CSoundAsset&) = delete;
    CSoundAsset& operator=(const CSoundAsset&) = delete;

    // Played by the streaming engine (every such sound is Ogg Vorbis).
    bool IsOgg() const { return streamed || compressed; }
    // Releases the name and path copies and the AL buffer; the embedded and
    // compressed bytes belong to the package and stay.
    void Free();
    // Deletes the AL buffer when OpenAL knows it; the sound then has none.
    void DeleteBuffer();

    char* fileName = nullptr;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t audoIndex = -1;
    const uint8_t* embedded = nullptr;   // the sound file's bytes inside the package
    uint32_t embeddedSize = 0;
    int64_t alBuffer = -1;               // an AL buffer name, or -1 (0: preparation failed)
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
    bool streamed = false;               // played from its own file beside the game
    bool compressed = false;             // played from the Ogg bytes in memory
    bool decodeOnLoad = false;           // decoded whole into the AL buffer at preparation
    const uint8_t* compressedData = nullptr;
    int32_t compressedSize = 0;
    char* streamPath = nullptr;          // resolved file of a streamed sound
    float length = -1.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t sampleCount = 0;
    float startOffset = 0.0f;            // seconds: where new voices of this sound start
    int32_t group = 0;
    bool isPlayQueue = false;
    int32_t bufferId = -1;               // buffer sounds: the script buffer the bytes came from
    int32_t queueFormat = 0;             // play queues: buffer_u8 or buffer_s16
    int32_t queueChannels = 0;           // play queues: 0 mono, 1 stereo, 2 3d
    CAudioVoice* queueVoice = nullptr;   // play queues: the voice that plays it, or null
};

class CAudioEmitter;

// One playing instance of a sound on one source.
struct CAudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopState = 0;               // 0 playing; 1 soft stop asked; 2 its first tick passed
    bool ogg = false;
    bool hardStopped = false;
    int32_t sourceNumber = -1;
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
    int32_t listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

// A point in space voices can follow (played on it by the emitter builtins).
class CAudioEmitter {
public:
    void Reset();
    void AttachVoice(CAudioVoice* voice);
    void DetachVoice(CAudioVoice* voice);

    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    std::vector<CAudioVoice*> voices;
};

// The one OpenAL listener.
class CAudioListener {
public:
    void Upload() const;
    void SetGain(float g);

    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float orientation[6] = {0, 0, 1, 0, 1, 0};
    float gain = 1.0f;
};

extern std::vector<CSoundAsset*> g_AudioSounds;     // the SOND table
extern std::vector<char*> g_AudioSoundNames;         // its names (owned copies)
extern std::vector<CAudioVoice*> g_AudioVoices;      // voice i plays on source i
extern std::vector<CAudioEmitter*> g_AudioEmitters;
extern CAudioListener* g_AudioListener;

// Chunk loaders: SOND fills the sound table, AUDO binds embedded sound files
// (group 0, offsets from the package). Malformed chunks refuse the package.
bool Audio_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool Audio_LoadWAVs(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// Binds the embedded data of every sound of group g from an AUDO list
// (count and offsets, counted from base, which holds baseSize bytes). An index
// outside the list, an offset outside the block, or an entry whose size runs
// past it binds nothing. False when the list itself does not fit.
bool Audio_WAVs(const uint8_t* list, size_t listSize, const uint8_t* base, size_t baseSize, int g);

// Starts the system once the device and context exist (nothing but clearing
// g_UseNewAudio when audio is disabled).
void Audio_Init();
void Audio_CreateSources(int n);
void Audio_PrepareSounds();
void Audio_PrepareSound(CSoundAsset* sound, int g);
// Resolves a streamed sound's file beside the game; false when it is missing
// (tried, when given, receives the path looked at).
bool Audio_ResolveStreamPath(CSoundAsset* sound, std::string* tried = nullptr);
// Ends the system: every voice stopped, the streaming workers joined, sources
// deleted, tables emptied.
void Audio_Shutdown();
// Empties the sound tables (before a package is read and at the end of a run).
void Audio_FreeSounds();
// Puts the audio state of a run back as at program start.
void Audio_ResetRunState();

CSoundAsset* Audio_GetSound(int id);
bool Audio_IsPlayQueueId(int id);
bool Audio_IsStreamId(int id);
int Audio_GetSoundCount();
const char* Audio_GetSoundName(int index);
int Audio_FindSoundByName(const char* name);
const char* Audio_GetName(int id);
bool Audio_Exists(int id);
int Audio_GetType(int id);
float Audio_GetSoundGain(int id);
float Audio_GetSoundLength(int id);
int Audio_IsNewSystem();
void Audio_CheckError(const char* label);
int Audio_GetSourceCount();
ALuint Audio_GetSource(int n);

// Voices.
// The next voice id (ids are never given twice).
int Audio_TakeVoiceId();
CAudioVoice* Audio_AllocVoice(int soundId, float priority);
bool Audio_StartVoice(CSoundAsset* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice, bool immediately);
void Audio_ReleaseVoice(CAudioVoice* voice);
CAudioVoice* Audio_FindVoice(int voiceId);
CAudioVoice* Audio_FindVoiceOfSound(int soundId);
// Plays a sound on a voice of its own (audio_play_sound; the play action
// passes priority 1): the voice id, -1 when no voice can be had, 0 when the
// sound does not exist.
int Audio_PlaySimpleSound(int soundId, double priority, int loop);
// Plays a sound on an emitter: the voice takes the emitter's position,
// velocity, falloff, gain and pitch and follows it each tick. -1 for an
// emitter outside the table or not active.
int Audio_PlaySound(int emitter, int soundId, int loop, double priority);
int Audio_PlaySoundAt(int soundId, double x, double y, double z, double falloffReference, double falloffMaximum,
                      double falloffFactor, int loop, double priority);
void Audio_StopSound(int id);
void Audio_StopAll(bool immediately);
void Audio_PauseSound(int id);
void Audio_ResumeSound(int id);
void Audio_PauseAll();
void Audio_ResumeAll();
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
bool Audio_IsPlaying(int id);
bool Audio_IsPaused(int id);
bool Audio_IsVoicePlaying(const CAudioVoice* voice);
bool Audio_IsVoicePaused(const CAudioVoice* voice);
// Frames a fade of ms milliseconds takes at the current room's speed (30
// without a room): ms div (1000 div speed), each at least 1.
int Audio_FadeFrames(int ms);
void Audio_SetGain(int id, float gain, int ms);
void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int ms);
void Audio_UpdateVoiceGain(CAudioVoice* voice);
void Audio_UpdateSoundGain(int soundId);
float Audio_GetGain(int id);
void Audio_SetPitch(int id, float pitch);
float Audio_GetPitch(int id);
void Audio_SetTrackPos(int id, float seconds);
float Audio_GetTrackPos(int id);
int32_t Audio_GetVoiceListenerMask(int voiceId);
void Audio_SetVoiceListenerMask(int voiceId, int32_t mask);
void Audio_SetChannelCount(int n);
void Audio_Tick();

// Sounds made while the game runs. Buffer sounds copy PCM bytes out of a
// script buffer (which stays in use, so undeletable, while the sound lives);
// play queues feed buffer sounds to one voice and announce each one played
// with asynchronous event 74; streams play an Ogg file named at run time.
// Freed slots of each table are taken again first.
extern std::vector<CSoundAsset*> g_AudioBufferSounds;   // id 100000 + slot; grows by 16
extern std::vector<CSoundAsset*> g_AudioPlayQueues;     // id 200000 + slot
extern std::vector<CSoundAsset*> g_AudioStreams;        // id 300000 + slot
constexpr int kBufferSoundGrowth = 16;
constexpr int kAsyncEventRecording = 73;
constexpr int kAsyncEventPlayQueue = 74;
// type: buffer_u8 or buffer_s16; channels: 0 mono, 1 stereo, 2 3d. The
// rate is held to 1000..48000, a negative offset taken as 0, length 0 means
// the rest of the buffer; the bytes taken are rounded down to whole frames.
int Audio_CreateBufferSound(int bufferId, int type, int rate, int offset, int length, int channels);
int Audio_FreeBufferSound(int soundId);
int Audio_CreatePlayQueue(int type, int rate, int channels);
// Copies the bytes into a new buffer sound and queues it on the queue's
// voice (taking one for the queue the first time): the voice id, or -1.
int Audio_QueueSound(int queueId, int bufferId, int offset, int length);
// Takes every buffer the voice's source has played off it, frees their
// buffer sounds and posts event 74 for each (shutdown: the voice is being
// released or the queue freed).
void Audio_ProcessQueue(CAudioVoice* voice, int queueId, bool shutdown);
int Audio_FreePlayQueue(int queueId);
// The file is looked for in the save area, then in the game's folder.
int Audio_CreateStream(const char* name);
int Audio_DestroyStream(int streamId);
// Frees destroyed streams that no voice plays any more (once a tick).
void Audio_FreeRetiredStreams();
// Frees the tables above (the script buffers' use counts given back) and
// the streams kept for the streaming workers.
void Audio_FreeRuntimeSounds();

// Recording. Capture devices are reached through g_AudioCapture, whose
// entries are OpenAL's capture calls unless a test puts a scripted device
// in their place.
struct AudioCaptureCalls {
    // NUL-separated names ending with an empty name (null: none).
    const char* (*deviceNames)();
    void* (*open)(const char* name, uint32_t rate, int format, int samples);
    void (*close)(void* device);
    void (*start)(void* device);
    void (*stop)(void* device);
    int (*available)(void* device);
    void (*take)(void* device, void* out, int samples);
};
extern AudioCaptureCalls g_AudioCapture;
AudioCaptureCalls AudioCapture_OpenAL();

class CAudioRecorder {
public:
    int32_t sampleRate = 16000;
    int32_t format = AL_FORMAT_MONO16;
    char* deviceName = nullptr;          // owned copy
    bool recording = false;
    void* device = nullptr;
};
constexpr int kRecorderRate = 16000;
constexpr int kRecorderRingSamples = 32000;
extern std::vector<CAudioRecorder*> g_AudioRecorders;   // the recorder index is the slot
extern std::vector<char*> g_AudioRecorderNames;         // capture devices, owned copies

int Audio_GetRecorderCount();
int Audio_GetRecorderCountWrap();
int Audio_GetRecorderInfo(int device);
int Audio_StartRecording(int device);
int Audio_StopRecording(int recorder);
// Hands what every recording recorder has captured to the scripts (event
// 73, one new buffer each) once more than 0.1 s of it waits.
void Audio_RecordingTick();
// Closes every recorder and empties the device list (program end).
void Audio_FreeRecorders();

// Emitters: indices into g_AudioEmitters. Every operation ignores (or gives
// the default for) an index outside the table or a slot not in use.
int Audio_CreateEmitter();
void Audio_FreeEmitter(int index);
bool Audio_EmitterExists(int index);
void Audio_EmitterSetPosition(int index, double x, double y, double z);
void Audio_EmitterSetVelocity(int index, double vx, double vy, double vz);
void Audio_EmitterGetPosition(int index, float out[3]);
void Audio_EmitterGetVelocity(int index, float out[3]);
void Audio_EmitterSetFalloff(int index, double reference, double maximum, double factor);
void Audio_EmitterSetGain(int index, double gain);
float Audio_EmitterGetGain(int index);
void Audio_EmitterSetPitch(int index, double pitch);
float Audio_EmitterGetPitch(int index);
int32_t Audio_EmitterGetListenerMask(int index);
void Audio_EmitterSetListenerMask(int index, int32_t mask);
// 0 none, 1 inverse, 2 inverse clamped, 3 linear, 4 linear clamped,
// 5 exponent, 6 exponent clamped; anything else is logged and ignored.
void Audio_SetFalloffModel(int model);
int Audio_GetFalloffModel();

// The listener (only index 0 exists; the others are ignored).
void Audio_ListenerSetPosition(int listener, double x, double y, double z);
void Audio_ListenerSetVelocity(int listener, double vx, double vy, double vz);
void Audio_ListenerSetOrientation(int listener, double lookX, double lookY, double lookZ, double upX, double upY,
                                  double upZ);
// A ds_map of the listener's twelve values; -1 for another index.
int Audio_ListenerGetData(int listener);
// A ds_map {"name", "mask", "index"}; -1 for another index.
int Audio_GetListenerInfo(int listener);
int Audio_GetListenerCount();
int32_t Audio_GetListenerMask();
void Audio_SetListenerMask(int32_t mask);
void Audio_SetMasterGain(int listener, double gain);
float Audio_GetMasterGain(int listener);

// Sync groups (the streaming engine's, by index). Every operation does
// nothing (or gives the result named) when audio is off or this audio system
// is not in use.
struct AudioDebugLine;
struct AudioDebugBox;
int Audio_CreateSyncGroup(bool loop);            // the index, or -1
void Audio_DestroySyncGroup(int index);
// Adds a streamed or compressed sound: its channel in the group, or -1 (no
// such sound, an uncompressed one, its audio group not loaded, no file, the
// group full, or a format other than the group's).
int Audio_PlayInSyncGroup(int index, int soundId);
void Audio_StartSyncGroup(int index);
void Audio_StopSyncGroup(int index);
void Audio_PauseSyncGroup(int index);
void Audio_ResumeSyncGroup(int index);
float Audio_SyncGroupGetTrackPos(int index);     // seconds; -1 for a bad index
bool Audio_SyncGroupIsPlaying(int index);
// The debug views: the overlay shows the sources (flag 0x10, audio_debug)
// or one sync group (flag 0x20, audio_sync_group_debug). Each setter sets
// the whole flags word.
void Audio_SetSyncGroupDebug(int index);
void Audio_SetDebug(bool on);
constexpr uint32_t kAudioDebugSources = 0x10;
constexpr uint32_t kAudioDebugSyncGroup = 0x20;
// What the debug views need of the overlay above this layer, connected by
// the wiring; unconnected, setting the flags does nothing.
void Audio_NoOverlayFlags(uint32_t flags);
struct AudioOverlayHooks {
    void (*setFlags)(uint32_t flags) = Audio_NoOverlayFlags;   // the whole flags word
};
extern AudioOverlayHooks g_AudioOverlayHooks;
// The sync-group view: nothing when the debug group is -1 or no group.
void Audio_DrawSyncGroupDebug(int lineHeight, std::vector<AudioDebugLine>* lines, std::vector<AudioDebugBox>* boxes);
// The source view: one line per playing source from y 100, lineHeight
// apart; its columns are the source, its buffer, the processed and queued
// buffer counts, the gain x 65536 and the sample offset ("%08x").
struct AudioSourceDebugLine {
    int y = 0;
    std::string columns[6];
    int queued = 0;                      // one 100-pixel box each
    int markX = 0;                       // the play position in the first box
};
std::vector<AudioSourceDebugLine> Audio_DrawSourceDebug(int lineHeight = 14);
