// The Ogg streaming engine: four worker threads, each feeding the sources
// assigned to it (source s belongs to slot s mod 4, as its channel s div 4)
// with two alternating 64 KB blocks of decoded PCM. The main thread only
// posts commands (play, loop, pause, stop, seek) into a channel's command
// byte under the slot's lock; every 16 ms the worker takes a snapshot of the
// commands and acts on them. Also here: whole-sound decoding for sounds
// decoded at preparation (DecompressOgg) and reading an Ogg header for a
// sound's length (OggInfo_Read).
//
// Sync groups (COggSyncGroup) are workers of their own: each decodes several
// sounds, mixes them sample-locked into one 16-bit stream and plays it on a
// source of its own.
#pragma once
#include "core/Thread.h"

#include <AL/al.h>
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CSoundAsset;
struct CAudioVoice;

// Command byte bits.
constexpr uint8_t kOggPlay = 1;
constexpr uint8_t kOggLoop = 2;
constexpr uint8_t kOggPause = 4;    // with a pending play: start paused
constexpr uint8_t kOggStop = 8;     // the whole byte
constexpr uint8_t kOggSeek = 0x10;

constexpr int kOggBlockBytes = 65536;

// Ogg bytes in memory read through the decoder's callbacks.
struct OggMemorySource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t pos = 0;
};
// The decoder callbacks over an OggMemorySource (read, seek, close, tell).
ov_callbacks Ogg_MemoryCallbacks();
// The seek callback: whence 0, 1, 2 from the start, the position, the end. A
// position below 0 or any other whence gives -1 and leaves the position; one
// beyond the data is set to the end and gives -1.
int Ogg_MemorySeek(void* source, ogg_int64_t offset, int whence);

// A worker's rest between cycles, which another thread can cut short (so a
// caller that waits for the worker's next cycle need not wait out the rest).
class COggRest {
public:
    // Rests up to milliseconds, less when woken; a wake asked while the
    // worker was busy ends the next rest at once.
    void Rest(int milliseconds);
    void Wake();

private:
    std::mutex m_lock;
    std::condition_variable m_woken;
    bool m_wake = false;
};

// The text a worker collects for the debug console, under its lock.
class COggLog {
public:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The collected text (emptied); false when nothing was logged.
    bool TakeLog(std::string* text);

protected:
    std::string m_log;                   // under m_lock
    bool m_logDirty = false;
    Mutex* m_lock = nullptr;
};

struct SOggChannel {
    // The worker's own state between snapshots.
    OggVorbis_File decoder{};
    vorbis_info* info = nullptr;
    uint8_t* pcm = nullptr;              // two 64 KB halves
    int half = 0;
    ALuint buffers[2] = {0, 0};
    bool hasBuffers = false;
    bool hasSource = false;
    ALuint source = 0;
    int sourceNumber = -1;
    CSoundAsset* sound = nullptr;
    OggMemorySource memory;
    FILE* file = nullptr;                // owned by the decoder once opened
    int openState = 0;                   // 0 closed, 1 open, 2 open looping, 3 last block queued
    int seekMs = 0;
    // Sync-group channels: the gain the last block was mixed with, and the
    // stream's length in sample frames (also read by the debug view).
    float gain = 1.0f;
    std::atomic<int64_t> sampleCount{0};

    // Opens the sound's decoder (its file, or its bytes in memory); seekable
    // false reads it straight through. Failures go to the log.
    bool Open(COggLog& log, bool seekable);
    // Closes an open decoder (open state 0).
    void CloseDecoder();
    // Decodes up to one 64 KB block into the current half, rewinding at the
    // end of the stream when looping: the bytes, or -1 on a decoding error.
    // The caller uploads or mixes them and flips the half.
    int DecodeBlock(COggLog& log, bool loop);
    uint8_t* CurrentHalf() const { return pcm + size_t(half) * kOggBlockBytes; }

    // Shared with the main thread: only under the slot's lock.
    bool active = false;
    uint8_t command = 0;
    CSoundAsset* pendingSound = nullptr;
    int32_t listenerMask = 1;
    int blocksPlayed = 0;
    float startTime = 0.0f;
    // From the worker taking a play until it has started the source: a pause
    // or resume asked meanwhile is kept here for the worker to apply (the
    // main thread sees the source not yet playing and cannot).
    bool starting = false;
    bool pauseOnStart = false;
};

class COggThread : public COggLog {
public:
    COggThread() = default;
    ~COggThread() { Destroy(); }

    // Allocates the channels (source t + 4 j for channel j) and starts the
    // worker; false (and not created) when the thread cannot be started.
    bool Create(int index, int capacity, const ALuint* sources, int sourceCount);
    // Asks the worker to quit, waits for it and frees everything.
    void Destroy();
    bool Created() const { return m_created; }

    void Play(int channel, CSoundAsset* sound, bool loop, float startOffset, int32_t mask);
    void Stop(int channel);
    void Seek(int channel, float seconds);
    // Has a play the worker has not started yet begin paused (or not): true
    // when the worker will apply it; false when the source is past its start
    // and the caller acts on it directly.
    bool SetPausePending(int channel, bool paused);
    bool ChannelActive(int channel);
    // Blocks played and start time of a channel, read under the lock.
    void ChannelPosition(int channel, int* blocks, float* startTime);
    SOggChannel* Channel(int channel) { return channel >= 0 && channel < m_capacity ? &m_channels[channel] : nullptr; }
    int Capacity() const { return m_capacity; }
    // Writes the collected log to the debug console and empties it.
    void FlushLog();
    // Worker cycles run so far (a caller can wait for the next snapshot);
    // Wake has the worker start its next cycle without finishing its rest.
    int64_t Cycles() const { return m_cycles.load(); }
    void Wake() { m_rest.Wake(); }

private:
    static int Run(CThread* thread);
    void Work();
    void StopAll();
    void Start(SOggChannel& ch, bool loop, int seekMs);
    // The pause asked for a starting channel; ends its start.
    bool FinishStart(SOggChannel& ch);
    void Close(SOggChannel& ch);
    void End(SOggChannel& ch);
    int FillBuffer(SOggChannel& ch, ALuint buffer, bool loop);
    void Refill(SOggChannel& ch, bool loop);
    // Takes the played blocks back from the source and queues them refilled
    // (the last block queued: open state 3).
    void TakeBackPlayed(SOggChannel& ch, bool loop);
    void SeekTo(SOggChannel& ch, int ms);

    bool m_quit = false;                 // under m_lock
    bool m_created = false;
    SOggChannel* m_channels = nullptr;
    int m_capacity = 0;
    int m_index = 0;
    uint8_t* m_snapshot = nullptr;
    CThread* m_worker = nullptr;
    std::atomic<int64_t> m_cycles{0};
    COggRest m_rest;
};

// One line of a debug view, placed for the overlay that draws it.
struct AudioDebugLine {
    int x = 10;
    int y = 0;
    std::string text;
    uint32_t colour = 0xFFFFFF;          // 0xRRGGBB
};
// One box of a debug view: a queued buffer, the first with the play position.
struct AudioDebugBox {
    int x = 10;
    int y = 0;
    int width = 100;
    int markX = -1;                      // pixels from the box's left; -1 none
};

// Several sounds decoded, mixed sample-locked into one 16-bit stream and
// played on the group's own source. Channel j plays the j-th sound added.
class COggSyncGroup : public COggLog {
public:
    explicit COggSyncGroup(bool loop) : m_loop(loop) {}
    ~COggSyncGroup() { Destroy(); }
    COggSyncGroup(const COggSyncGroup&) = delete;
    COggSyncGroup& operator=(const COggSyncGroup&) = delete;

    // Makes the channels, the source, its two buffers and the mix buffer and
    // starts the worker; false (logged, nothing kept) when the source, the
    // buffers or the thread cannot be had.
    bool Create(int index, int capacity);
    // Asks the worker to quit, waits for it, writes the collected log to the
    // debug console and frees everything.
    void Destroy();

    // The sound's channel, or -1 when the group is full ("Too many sounds
    // added to sync group, not adding this one.").
    int AddSound(CSoundAsset* sound);
    // The format every sound of the group must have: the first sound whose
    // header could be read; false when there is none yet.
    bool Format(int* channels, int* rate);
    void RequestStart();                 // only when the group has sounds
    void RequestStop();
    void RequestPause();
    void RequestResume();
    bool IsPlaying();
    // Seconds of the group's stream played so far.
    float TrackPosition();
    // Copies each sound's present gain for the worker (main thread, a frame).
    void UpdateGains();
    // Some channel plays a sound of the audio group.
    bool UsesAudioGroup(int group);
    // Some channel plays this sound.
    bool UsesSound(const CSoundAsset* sound);
    int SoundCount();
    int Fails() const { return m_fails.load(); }
    // Blocks decoded since creation (a sound below gain 0.01 decodes none).
    int64_t DecodedBlocks() const { return m_decodedBlocks.load(); }
    // Worker cycles run so far (a caller can wait for the next snapshot);
    // Wake has the worker start its next cycle without finishing its rest.
    int64_t Cycles() const { return m_cycles.load(); }
    void Wake() { m_rest.Wake(); }
    ALuint Source() const { return m_source; }
    // The worker thread (null before Create), e.g. to read its CPU clock.
    CThread* Worker() const { return m_worker; }
    // The debug view's lines and boxes, from y 100 in steps of lineHeight.
    void DebugView(int index, int lineHeight, std::vector<AudioDebugLine>* lines, std::vector<AudioDebugBox>* boxes);

    // Adds bytes/2 samples, with a gain going from g0 to g1 across them, into
    // mix, clamped to -32767..32767.
    static void Mix(int16_t* mix, const int16_t* samples, int bytes, float g0, float g1);

private:
    static int Run(CThread* thread);
    void Work();
    void Begin();
    void OpenChannels(int n, int seekMs);
    void MixChannels(int n);
    int FillChannel(SOggChannel& ch, bool loop);
    void Refill();
    void Upload(ALuint buffer);
    void CloseChannel(SOggChannel& ch);
    void EndChannel(SOggChannel& ch);
    int16_t* MixHalf() { return m_mix + size_t(m_half) * (kOggBlockBytes / 2); }
    int BlockFrames() const { return kOggBlockBytes / (2 * m_outChannels); }

    bool m_loop;
    bool m_created = false;
    int m_index = 0;
    SOggChannel* m_channels = nullptr;
    int m_capacity = 0;
    uint8_t* m_snapshot = nullptr;
    CThread* m_worker = nullptr;
    ALuint m_source = 0;
    ALuint m_buffers[2] = {0, 0};
    int16_t* m_mix = nullptr;            // two halves of one block each
    // Under m_lock.
    bool m_quit = false;
    bool m_startRequest = false, m_stopRequest = false, m_pauseRequest = false, m_resumeRequest = false;
    bool m_playing = false;
    int m_soundCount = 0;
    int64_t m_played = 0;                // sample frames of the blocks taken back from the source
    float* m_targetGain = nullptr;       // each channel's sound gain, copied by the main thread
    int m_formatChannels = 1;            // also set by AddSound before any start
    int m_formatRate = 0;
    // The worker's own.
    int m_outChannels = 1;               // the stream's format since the last start
    int m_outRate = 44100;
    int m_mixCount = 0;                  // channels mixed since the last start
    int m_half = 0;
    int64_t m_mixPosition = 0;           // sample frame of the group the next block starts at
    bool m_draining = false;             // no channel left: the queued blocks play out
    float* m_gainNow = nullptr;          // snapshot of m_targetGain
    std::atomic<int> m_fails{0};
    std::atomic<int64_t> m_debugMixPosition{0};
    std::atomic<int64_t> m_decodedBlocks{0};
    std::atomic<int64_t> m_cycles{0};
    COggRest m_rest;
};

class COggAudio {
public:
    // Four slots for n sources: channel count n rounded up to a multiple of 4.
    void Setup(int threadCount, const ALuint* sources, int sourceCount);
    // The slot of a source (created on first use) and its channel index;
    // null when the slot cannot be created.
    COggThread* GetThread(int sourceNumber, int* channel);
    // -1 when a streamed sound has no file to play; else the channel index.
    int PlaySound(int sourceNumber, CSoundAsset* sound, bool loop, float startOffset, int32_t mask);
    void StopChannel(int sourceNumber);
    void SeekChannel(int sourceNumber, float seconds);
    void PauseChannel(int sourceNumber);
    void ResumeChannel(int sourceNumber);
    // Blocks played and start time of the source's channel; false when its
    // slot was never created.
    bool ChannelPosition(int sourceNumber, int* blocks, float* startTime);
    // Once a frame: the worker logs, and every active engine voice whose
    // channel has ended is released.
    void Update(CAudioVoice* const* voices, int voiceCount);
    // Reads a sound's Ogg header: length, rate, channels, sample count.
    void ComputeLength(CSoundAsset* sound);
    // For a caller that renders the device itself (a loopback device):
    // wakes every streaming worker (thread slots and sync groups) and waits
    // until each has run a whole cycle begun after the call, so that what
    // the last render played has been taken back and refilled, plays posted
    // before it have started and streams played out have ended. False when
    // some worker did not within timeoutMs.
    bool AwaitWorkerCycles(int timeoutMs);
    // Ends every worker and frees the slots.
    void Shutdown();
    int ThreadCount() const { return m_threadCount; }

    // Sync groups, by their index in the list; a bad index is ignored (or
    // gives the result named).
    int CreateSyncGroup(bool loop);      // -1 when it cannot be made
    void DestroySyncGroup(int index);
    COggSyncGroup* SyncGroup(int index); // null for a bad index
    int AddToSyncGroup(int index, CSoundAsset* sound);  // the channel, or -1
    void StartSyncGroup(int index);
    void StopSyncGroup(int index);
    void PauseSyncGroup(int index);
    void ResumeSyncGroup(int index);
    bool SyncGroupIsPlaying(int index);  // false for a bad index
    float SyncGroupGetTrackPos(int index);  // -1 for a bad index
    void SetDebugSyncGroup(int index) { m_debugGroup = index; }
    int DebugSyncGroup() const { return m_debugGroup; }
    // Some sync group plays a sound of the audio group.
    bool SyncGroupsUseAudioGroup(int group);
    bool SyncGroupsUseSound(const CSoundAsset* sound);
    void DestroySyncGroups();

private:
    // The first empty slot of the list, else a new one at its end.
    int OggSyncGroupList_Add(COggSyncGroup* group);

    COggThread* m_threads = nullptr;
    int m_threadCount = 0;
    int m_channelCount = 0;
    const ALuint* m_sources = nullptr;
    int m_sourceCount = 0;
    std::vector<COggSyncGroup*> m_syncGroups;  // an empty slot holds null
    int m_debugGroup = -1;
};
extern COggAudio g_OggAudio;
// Called on a worker thread right after it takes a play and before it
// starts the source, when set (tests hold the worker there to ask a pause in
// that window). Null in the game.
extern std::atomic<void (*)()> g_OggTakePlayHookForTest;
// Called on a worker thread in each refill of a playing channel, after the
// played blocks are taken back and before the source's state is read, when
// set (tests hold the worker there to let the source run dry). Null in the
// game.
extern std::atomic<void (*)()> g_OggRefillHookForTest;

// Decodes a sound's compressed Ogg bytes whole into a new AL buffer; 0 when
// there are none or they cannot be decoded.
ALuint DecompressOgg(CSoundAsset* sound);
// Reads the header of a streamed or compressed sound into it.
void OggInfo_Read(CSoundAsset* sound);
// Decodes Ogg bytes in memory whole into 16-bit PCM; false when they cannot
// be opened or their length is unknown or too large. (DecompressOgg's
// decoding, without OpenAL.)
bool Ogg_DecodeMemory(const uint8_t* data, size_t size, const char* name, uint8_t** pcm, size_t* bytes,
                      int* channels, int* rate);
