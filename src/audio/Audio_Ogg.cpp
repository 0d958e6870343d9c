#include "audio/Audio_Ogg.h"

#include "audio/Audio_Main.h"
#include "core/Console.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

COggAudio g_OggAudio;

namespace {

constexpr size_t kLogLimit = 2047;
// Damaged pages a block decodes past before it counts the stream as broken.
constexpr int kHolesPerBlock = 64;

size_t MemoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<OggMemorySource*>(source);
    if (size == 0 || count == 0 || m->pos < 0 || size_t(m->pos) >= m->size) return 0;
    const size_t left = m->size - size_t(m->pos);
    size_t n = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    n = std::min(n, left);
    std::memcpy(out, m->data + m->pos, n);
    m->pos += int64_t(n);
    return n;
}

int MemoryClose(void*) { return 0; }

long MemoryTell(void* source) { return long(static_cast<OggMemorySource*>(source)->pos); }

ALenum PcmFormat(int channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// A stream this engine can hand to OpenAL: one or two channels at a real rate.
bool PlayableInfo(const vorbis_info* info)
{
    return info && (info->channels == 1 || info->channels == 2) && info->rate > 0 && info->rate <= INT32_MAX;
}

// A file read straight through, for streams that cannot be read by seeking.
size_t FileRead(void* out, size_t size, size_t count, void* file)
{
    return std::fread(out, size, count, static_cast<FILE*>(file));
}
int FileClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }
long FileTell(void* file) { return std::ftell(static_cast<FILE*>(file)); }

void UnqueueAll(ALuint source)
{
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

} // namespace

int Ogg_MemorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<OggMemorySource*>(source);
    int64_t to;
    switch (whence) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = m->pos + offset; break;
    case SEEK_END: to = int64_t(m->size) + offset; break;
    default: return -1;
    }
    if (to < 0) return -1;
    if (uint64_t(to) > m->size) {
        m->pos = int64_t(m->size);
        return -1;
    }
    m->pos = to;
    return 0;
}

ov_callbacks Ogg_MemoryCallbacks()
{
    ov_callbacks c;
    c.read_func = MemoryRead;
    c.seek_func = Ogg_MemorySeek;
    c.close_func = MemoryClose;
    c.tell_func = MemoryTell;
    return c;
}

// ---------------------------------------------------------------------------
// A thread slot.

bool COggThread::Create(int index, int capacity, const ALuint* sources, int sourceCount)
{
    if (m_created) return true;
    m_index = index;
    m_capacity = capacity;
    m_channels = new SOggChannel[capacity];
    m_log.clear();
    m_logDirty = false;
    m_quit = false;
    for (int j = 0; j < capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        const int s = index + 4 * j;
        ch.sourceNumber = s;
        ch.hasSource = s < sourceCount;
        if (ch.hasSource) ch.source = sources[s];
        Audio_CheckError("SOggChannel before alGenBuffers");
        alGenBuffers(2, ch.buffers);
        ch.hasBuffers = alGetError() == AL_NO_ERROR;
        if (!ch.hasBuffers) g_DebugConsole->Output("OpenAL error: generating buffers (SOggChannel alGenBuffers)\n");
        ch.pcm = new uint8_t[2 * kOggBlockBytes];
    }
    m_snapshot = new uint8_t[capacity]();
    m_lock = new Mutex("OggMutex");
    m_worker = new CThread();
    m_created = true;
    if (!m_worker->Start(Run, this)) {
        g_DebugConsole->Output("Error %d creating ogg thread\n", m_worker->LastError());
        Destroy();
        return false;
    }
    return true;
}

void COggThread::Destroy()
{
    if (!m_created) return;
    if (m_worker) {
        {
            MutexLock lock(*m_lock);
            m_quit = true;
        }
        m_worker->WaitForExit();
        delete m_worker;
        m_worker = nullptr;
    }
    FlushLog();
    for (int j = 0; j < m_capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        if (ch.openState) Close(ch);
        if (ch.hasBuffers) alDeleteBuffers(2, ch.buffers);
        delete[] ch.pcm;
    }
    delete[] m_channels;
    m_channels = nullptr;
    delete[] m_snapshot;
    m_snapshot = nullptr;
    delete m_lock;
    m_lock = nullptr;
    m_capacity = 0;
    m_created = false;
}

void COggThread::Play(int channel, CSoundAsset* sound, bool loop, float startOffset, int32_t mask)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    uint8_t c = kOggPlay;
    if (loop) c |= kOggLoop;
    if (startOffset > 0.0f) c |= kOggSeek;
    else startOffset = 0.0f;
    ch->command = c;
    ch->startTime = startOffset;
    ch->pendingSound = sound;
    ch->listenerMask = mask;
    ch->active = true;
    ch->blocksPlayed = 0;
}

void COggThread::Stop(int channel)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    ch->command = kOggStop;
}

void COggThread::Seek(int channel, float seconds)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    ch->command |= kOggSeek;
    ch->startTime = seconds;
}

void COggThread::SetPausePending(int channel, bool paused)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    // Only a play the worker has not taken yet can start paused.
    if (!(ch->command & kOggPlay)) return;
    if (paused) ch->command |= kOggPause;
    else ch->command &= uint8_t(~kOggPause);
}

bool COggThread::ChannelActive(int channel)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return false;
    MutexLock lock(*m_lock);
    return ch->active;
}

void COggThread::ChannelPosition(int channel, int* blocks, float* startTime)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    *blocks = ch->blocksPlayed;
    *startTime = ch->startTime;
}

void COggThread::Log(const char* format, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    MutexLock lock(*m_lock);
    m_logDirty = true;
    if (m_log.size() < kLogLimit) m_log.append(line, std::min(std::strlen(line), kLogLimit - m_log.size()));
}

void COggThread::FlushLog()
{
    if (!m_lock) return;
    std::string text;
    {
        MutexLock lock(*m_lock);
        if (!m_logDirty) return;
        text.swap(m_log);
        m_logDirty = false;
    }
    g_DebugConsole->Output("(%d): ", m_index);
    g_DebugConsole->Output("%s", text.c_str());
}

int COggThread::Run(CThread* thread)
{
    static_cast<COggThread*>(thread->UserData())->Work();
    return 0;
}

void COggThread::Work()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point began = Clock::now();
        bool quit;
        {
            MutexLock lock(*m_lock);
            quit = m_quit;
            for (int j = 0; j < m_capacity; ++j) {
                SOggChannel& ch = m_channels[j];
                m_snapshot[j] = ch.command;
                if (ch.command) {
                    ch.sound = ch.pendingSound;
                    ch.seekMs = int(ch.startTime * 1000.0f);
                }
                ch.command = 0;
            }
        }
        if (quit) break;
        for (int j = 0; j < m_capacity; ++j) {
            SOggChannel& ch = m_channels[j];
            const uint8_t c = m_snapshot[j];
            if (c == 0 && ch.openState == 0) continue;
            // A stop wins over a seek posted after it: the byte is 8 plus
            // perhaps 0x10, and the channel ends either way.
            if ((c & kOggPlay) || (c & kOggStop)) {
                if (ch.openState) Close(ch);
                if (c & kOggStop) {
                    End(ch);
                    continue;
                }
            }
            if (c & kOggPlay) Start(ch, c & kOggLoop, (c & kOggSeek) ? ch.seekMs : 0, c & kOggPause);
            else if (c & kOggSeek) SeekTo(ch, ch.seekMs);
            if (ch.openState) Refill(ch, ch.openState == 2);
        }
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
        const int wait = 16 - int(spent / 1000);
        if (wait > 0) Thread_Sleep(wait);
    }
    StopAll();
}

void COggThread::StopAll()
{
    for (int j = 0; j < m_capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        if (ch.openState) Close(ch);
        End(ch);
    }
}

void COggThread::End(SOggChannel& ch)
{
    MutexLock lock(*m_lock);
    ch.active = false;
}

bool COggThread::Open(SOggChannel& ch, bool seekable)
{
    CSoundAsset* sound = ch.sound;
    if (!sound) return false;
    int rc;
    if (sound->streamed) {
        FILE* f = sound->streamPath ? std::fopen(sound->streamPath, "rb") : nullptr;
        if (!f) {
            Log("Could not open Ogg file %s\n", sound->streamPath ? sound->streamPath : "");
            return false;
        }
        const ov_callbacks through = {FileRead, nullptr, FileClose, FileTell};
        rc = seekable ? ov_open(f, &ch.decoder, nullptr, 0) : ov_open_callbacks(f, &ch.decoder, nullptr, 0, through);
        if (rc < 0) {
            Log("ov_open error %d\n", rc);
            std::fclose(f);
            return false;
        }
    } else {
        ch.memory = {sound->compressedData, size_t(std::max(sound->compressedSize, 0)), 0};
        if (!ch.memory.data) ch.memory.size = 0;
        ov_callbacks callbacks = Ogg_MemoryCallbacks();
        if (!seekable) callbacks.seek_func = nullptr;
        rc = ov_open_callbacks(&ch.memory, &ch.decoder, nullptr, 0, callbacks);
        if (rc < 0) {
            Log("ov_open_callbacks error %d\n", rc);
            return false;
        }
    }
    ch.info = ov_info(&ch.decoder, -1);
    if (!PlayableInfo(ch.info)) {
        Log("ov_info: %d channels are not played\n", ch.info ? ch.info->channels : 0);
        ov_clear(&ch.decoder);
        return false;
    }
    return true;
}

void COggThread::Start(SOggChannel& ch, bool loop, int seekMs, bool paused)
{
    if (!ch.hasSource || !ch.hasBuffers || !Open(ch, true)) {
        End(ch);
        return;
    }
    ch.openState = loop ? 2 : 1;
    {
        MutexLock lock(*m_lock);
        ch.blocksPlayed = 0;
    }
    alGetError();
    alSourcei(ch.source, AL_BUFFER, 0);
    if (ALenum e = alGetError()) Log("AL Error %x detaching buffer", e);
    alSourcei(ch.source, AL_LOOPING, AL_FALSE);
    if (ALenum e = alGetError()) Log("AL Error %x set looping to false", e);
    if (seekMs > 0) ov_time_seek(&ch.decoder, seekMs);
    ch.half = 0;
    int first = FillBuffer(ch, ch.buffers[0], loop);
    if (first <= 0 && ov_pcm_total(&ch.decoder, -1) > 0) {
        // The header promises samples that reading by pages cannot find (a
        // damaged page confuses the decoder's search): read the stream
        // straight through instead, past the damage. It cannot loop then.
        Log("Ogg stream of %s cannot be read by seeking: reading it through\n",
            ch.sound->fileName ? ch.sound->fileName : "");
        ov_clear(&ch.decoder);
        if (!Open(ch, false)) {
            ch.openState = 0;
            End(ch);
            return;
        }
        loop = false;
        ch.openState = 1;
        ch.half = 0;
        first = FillBuffer(ch, ch.buffers[0], false);
    }
    if (first > 0) {
        const int second = FillBuffer(ch, ch.buffers[1], loop);
        alSourceQueueBuffers(ch.source, second > 0 ? 2 : 1, ch.buffers);
        if (second <= 0) ch.openState = 3;
        alSourcePlay(ch.source);
        // A pause asked before the worker took the play: start paused.
        if (paused) alSourcePause(ch.source);
    } else {
        Close(ch);
        End(ch);
    }
}

void COggThread::Close(SOggChannel& ch)
{
    if (ch.hasSource) {
        alSourceStop(ch.source);
        UnqueueAll(ch.source);
        alSourcei(ch.source, AL_BUFFER, 0);
    }
    if (ch.openState) ov_clear(&ch.decoder);
    std::memset(&ch.decoder, 0, sizeof ch.decoder);
    ch.info = nullptr;
    ch.openState = 0;
    MutexLock lock(*m_lock);
    ch.blocksPlayed = 0;
}

int COggThread::FillBuffer(SOggChannel& ch, ALuint buffer, bool loop)
{
    uint8_t* out = ch.pcm + size_t(ch.half) * kOggBlockBytes;
    int got = 0;
    bool rewound = false;
    int gotAtRewind = 0;
    int holes = 0;
    while (got < kOggBlockBytes) {
        int stream = 0;
        const long r = ov_read(&ch.decoder, reinterpret_cast<char*>(out) + got, kOggBlockBytes - got, &stream);
        if (r > 0) {
            got += int(r);
            continue;
        }
        if (r == OV_HOLE && holes < kHolesPerBlock) {
            // A damaged page: the decoder resumes after it.
            ++holes;
            Log("ov_read hole: %d\n", int(r));
            continue;
        }
        if (r < 0) {
            Log("ov_read error: %d\n", int(r));
            ch.half ^= 1;
            return 0;
        }
        if (!loop) break;
        // A whole pass from the start without one sample: the stream is empty.
        if (rewound && got == gotAtRewind) break;
        if (const int e = ov_raw_seek(&ch.decoder, 0)) {
            Log("ov_raw_seek error %d\n", e);
            break;
        }
        rewound = true;
        gotAtRewind = got;
    }
    if (got > 0) alBufferData(buffer, PcmFormat(ch.info->channels), out, got, ALsizei(ch.info->rate));
    ch.half ^= 1;
    return got;
}

void COggThread::Refill(SOggChannel& ch, bool loop)
{
    ALint processed = 0;
    alGetSourcei(ch.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(ch.source, 1, &b);
        {
            MutexLock lock(*m_lock);
            ++ch.blocksPlayed;
        }
        if (ch.openState != 3 && FillBuffer(ch, b, loop) > 0) alSourceQueueBuffers(ch.source, 1, &b);
        else ch.openState = 3;
    }
    ALint state = 0;
    alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        if (ch.openState == 3) {
            Close(ch);
            End(ch);
        } else {
            alSourcePlay(ch.source);   // ran dry before the next block came
        }
    }
}

void COggThread::SeekTo(SOggChannel& ch, int ms)
{
    if (!ch.openState) return;
    ALint state = 0;
    alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
    const bool paused = state == AL_PAUSED;
    alSourceStop(ch.source);
    UnqueueAll(ch.source);
    {
        MutexLock lock(*m_lock);
        ch.blocksPlayed = 0;
    }
    ov_time_seek(&ch.decoder, ms);
    if (ch.openState == 3) ch.openState = 1;
    const bool loop = ch.openState == 2;
    ch.half = 0;
    if (FillBuffer(ch, ch.buffers[0], loop) <= 0) {
        Close(ch);
        End(ch);
        return;
    }
    const int second = FillBuffer(ch, ch.buffers[1], loop);
    alSourceQueueBuffers(ch.source, second > 0 ? 2 : 1, ch.buffers);
    if (second <= 0) ch.openState = 3;
    alSourcePlay(ch.source);
    alSourcei(ch.source, AL_SAMPLE_OFFSET, 0);
    if (paused) alSourcePause(ch.source);
}

// ---------------------------------------------------------------------------
// The engine.

void COggAudio::Setup(int threadCount, const ALuint* sources, int sourceCount)
{
    Shutdown();
    m_threadCount = threadCount;
    m_sources = sources;
    m_sourceCount = sourceCount;
    m_channelCount = threadCount * ((sourceCount + threadCount - 1) / threadCount);
    m_threads = new COggThread[threadCount];
}

COggThread* COggAudio::GetThread(int sourceNumber, int* channel)
{
    if (!m_threads || sourceNumber < 0 || sourceNumber >= m_sourceCount) return nullptr;
    COggThread& t = m_threads[sourceNumber % m_threadCount];
    *channel = sourceNumber / m_threadCount;
    if (!t.Created() && !t.Create(sourceNumber % m_threadCount, m_channelCount / m_threadCount, m_sources, m_sourceCount))
        return nullptr;
    return &t;
}

int COggAudio::PlaySound(int sourceNumber, CSoundAsset* sound, bool loop, float startOffset, int32_t mask)
{
    if (sound->streamed && !sound->streamPath) {
        g_DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                               sound->fileName ? sound->fileName : "");
        return -1;
    }
    int channel = 0;
    COggThread* t = GetThread(sourceNumber, &channel);
    // A slot whose worker cannot start plays nothing: the voice stays free.
    if (!t) return -1;
    t->Play(channel, sound, loop, startOffset, mask);
    return channel;
}

void COggAudio::StopChannel(int sourceNumber)
{
    int channel = 0;
    if (COggThread* t = GetThread(sourceNumber, &channel)) t->Stop(channel);
}

void COggAudio::SeekChannel(int sourceNumber, float seconds)
{
    int channel = 0;
    if (COggThread* t = GetThread(sourceNumber, &channel)) t->Seek(channel, seconds);
}

void COggAudio::PauseChannel(int sourceNumber)
{
    int channel = 0;
    COggThread* t = GetThread(sourceNumber, &channel);
    if (!t) return;
    ALint state = 0;
    alGetSourcei(m_sources[sourceNumber], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(m_sources[sourceNumber]);
    else if (state != AL_PAUSED) t->SetPausePending(channel, true);
}

void COggAudio::ResumeChannel(int sourceNumber)
{
    int channel = 0;
    COggThread* t = GetThread(sourceNumber, &channel);
    if (!t) return;
    ALint state = 0;
    alGetSourcei(m_sources[sourceNumber], AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) alSourcePlay(m_sources[sourceNumber]);
    else if (state != AL_PLAYING) t->SetPausePending(channel, false);
}

bool COggAudio::ChannelPosition(int sourceNumber, int* blocks, float* startTime)
{
    if (!m_threads || sourceNumber < 0 || sourceNumber >= m_sourceCount) return false;
    COggThread& t = m_threads[sourceNumber % m_threadCount];
    if (!t.Created()) return false;
    t.ChannelPosition(sourceNumber / m_threadCount, blocks, startTime);
    return true;
}

void COggAudio::Update(CAudioVoice* const* voices, int voiceCount)
{
    for (int t = 0; t < m_threadCount; ++t) {
        COggThread& slot = m_threads[t];
        if (!slot.Created()) continue;
        slot.FlushLog();
        for (int j = 0; j < slot.Capacity(); ++j) {
            const int s = t + m_threadCount * j;
            if (s >= voiceCount) break;
            CAudioVoice* v = voices[s];
            if (v && v->active && v->ogg && !slot.ChannelActive(j)) Audio_ReleaseVoice(v);
        }
    }
}

void COggAudio::ComputeLength(CSoundAsset* sound) { OggInfo_Read(sound); }

void COggAudio::Shutdown()
{
    if (m_threads) {
        for (int t = 0; t < m_threadCount; ++t) m_threads[t].Destroy();
        delete[] m_threads;
    }
    m_threads = nullptr;
    m_threadCount = 0;
    m_channelCount = 0;
}

// ---------------------------------------------------------------------------
// Whole sounds.

bool Ogg_DecodeMemory(const uint8_t* data, size_t size, const char* name, uint8_t** pcm, size_t* bytes,
                      int* channels, int* rate)
{
    OggMemorySource memory{data, data ? size : 0, 0};
    OggVorbis_File vf{};
    const int rc = ov_open_callbacks(&memory, &vf, nullptr, 0, Ogg_MemoryCallbacks());
    if (rc < 0) {
        g_DebugConsole->Output("Error %d opening ogg stream for %s\n", rc, name);
        return false;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    if (!PlayableInfo(info)) {
        g_DebugConsole->Output("Error %d opening ogg stream for %s\n", OV_EIMPL, name);
        ov_clear(&vf);
        return false;
    }
    const int frame = info->channels == 1 ? 2 : 4;
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    // The length must be known and the bytes must fit one AL buffer.
    const int64_t expected = total < 0 ? -1 : (total > INT32_MAX / frame ? -1 : total * frame);
    uint8_t* out = expected < 0 ? nullptr : new (std::nothrow) uint8_t[size_t(std::max<int64_t>(expected, 1))];
    if (!out) {
        g_DebugConsole->Output("ERROR: failed to allocate buffer of %lld bytes for sound %s\n",
                               static_cast<long long>(total < 0 ? total : total * frame), name);
        ov_clear(&vf);
        return false;
    }
    int64_t got = 0;
    int holes = 0;
    while (got < expected) {
        int stream = 0;
        const int want = int(std::min<int64_t>(expected - got, kOggBlockBytes));
        const long r = ov_read(&vf, reinterpret_cast<char*>(out) + got, want, &stream);
        if (r > 0) {
            got += r;
            continue;
        }
        if (r == OV_HOLE && holes++ < kHolesPerBlock) continue;
        if (r < 0) g_DebugConsole->Output("ov_read error: %d\n", int(r));
        break;
    }
    if (got != expected)
        g_DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", int(got), int(expected));
    *pcm = out;
    *bytes = size_t(got);
    *channels = info->channels;
    *rate = int(info->rate);
    ov_clear(&vf);
    return true;
}

ALuint DecompressOgg(CSoundAsset* sound)
{
    if (!sound->compressedData || sound->compressedSize <= 0) return 0;
    const char* name = sound->fileName ? sound->fileName : "";
    g_DebugConsole->Output("Decoding ogg %s ...\n", name);
    uint8_t* pcm = nullptr;
    size_t bytes = 0;
    int channels = 0, rate = 0;
    if (!Ogg_DecodeMemory(sound->compressedData, size_t(sound->compressedSize), name, &pcm, &bytes, &channels, &rate))
        return 0;
    // A stream without one sample gives no buffer.
    if (bytes == 0) {
        delete[] pcm;
        return 0;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, PcmFormat(channels), pcm, ALsizei(bytes), rate);
    Audio_CheckError("DecompressOgg: alBufferData");
    delete[] pcm;
    return buffer;
}

void OggInfo_Read(CSoundAsset* sound)
{
    OggVorbis_File vf{};
    OggMemorySource memory;
    if (sound->streamed) {
        std::string tried;
        if (!sound->streamPath && !Audio_ResolveStreamPath(sound, &tried)) {
            g_DebugConsole->Output("can't find file for %s at %s\n", sound->fileName ? sound->fileName : "",
                                   tried.c_str());
            return;
        }
        FILE* f = std::fopen(sound->streamPath, "rb");
        if (!f) return;
        if (ov_open(f, &vf, nullptr, 0) < 0) {
            std::fclose(f);
            return;
        }
    } else {
        if (!sound->compressedData || sound->compressedSize <= 0) return;
        memory = {sound->compressedData, size_t(sound->compressedSize), 0};
        if (ov_open_callbacks(&memory, &vf, nullptr, 0, Ogg_MemoryCallbacks()) < 0) return;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (info && info->rate > 0) {
        sound->length = total == OV_EINVAL || total < 0 ? 0.0f : float(double(total) / double(info->rate));
        sound->sampleRate = int32_t(std::min<long>(info->rate, INT32_MAX));
        sound->channels = info->channels;
        sound->sampleCount = total < 0 ? 0 : total;
    }
    ov_clear(&vf);
}
