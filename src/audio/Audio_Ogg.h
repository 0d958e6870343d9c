// The Ogg streaming engine: four worker threads, each feeding the sources
// assigned to it (source s belongs to slot s mod 4, as its channel s div 4)
// with two alternating 64 KB blocks of decoded PCM. The main thread only
// posts commands (play, loop, pause, stop, seek) into a channel's command
// byte under the slot's lock; every 16 ms the worker takes a snapshot of the
// commands and acts on them. Also here: whole-sound decoding for sounds
// decoded at preparation (DecompressOgg) and reading an Ogg header for a
// sound's length (OggInfo_Read).
#pragma once
#include "core/Thread.h"

#include <AL/al.h>
#include <tremor/ivorbisfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

class COggThread;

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
    // Shared with the main thread: only under the slot's lock.
    bool active = false;
    uint8_t command = 0;
    CSoundAsset* pendingSound = nullptr;
    int32_t listenerMask = 1;
    int blocksPlayed = 0;
    float startTime = 0.0f;
};

class COggThread {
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
    void SetPausePending(int channel, bool paused);
    bool ChannelActive(int channel);
    // Blocks played and start time of a channel, read under the lock.
    void ChannelPosition(int channel, int* blocks, float* startTime);
    SOggChannel* Channel(int channel) { return channel >= 0 && channel < m_capacity ? &m_channels[channel] : nullptr; }
    int Capacity() const { return m_capacity; }
    // Writes the collected log to the debug console and empties it.
    void FlushLog();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    static int Run(CThread* thread);
    void Work();
    void StopAll();
    void Start(SOggChannel& ch, bool loop, int seekMs, bool paused);
    void Close(SOggChannel& ch);
    void End(SOggChannel& ch);
    int FillBuffer(SOggChannel& ch, ALuint buffer, bool loop);
    void Refill(SOggChannel& ch, bool loop);
    void SeekTo(SOggChannel& ch, int ms);
    // Opens the channel's sound; seekable false reads it straight through.
    bool Open(SOggChannel& ch, bool seekable);

    std::string m_log;                   // under m_lock
    bool m_logDirty = false;
    bool m_quit = false;                 // under m_lock
    bool m_created = false;
    SOggChannel* m_channels = nullptr;
    int m_capacity = 0;
    int m_index = 0;
    uint8_t* m_snapshot = nullptr;
    Mutex* m_lock = nullptr;
    CThread* m_worker = nullptr;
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
    // Ends every worker and frees the slots.
    void Shutdown();
    int ThreadCount() const { return m_threadCount; }

private:
    COggThread* m_threads = nullptr;
    int m_threadCount = 0;
    int m_channelCount = 0;
    const ALuint* m_sources = nullptr;
    int m_sourceCount = 0;
};
extern COggAudio g_OggAudio;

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
