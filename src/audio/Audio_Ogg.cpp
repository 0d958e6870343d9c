/*
 * Plays Ogg Vorbis through OpenAL in three ways: worker threads stream one sound to each source,
 * sync groups mix several sounds in step into one source, and whole sounds are decoded into a
 * single buffer. The main thread posts commands into channel fields under a lock; a worker takes
 * and clears them in cycles of about 16 ms, then decodes and queues blocks with the lock released.
 * When a sound ends the worker clears its active flag, and Update then releases the voice. Setup
 * must come before any play, and shutting down joins the workers before their memory goes.
 */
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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Tremor's open keeps the serial numbers of the pages it read in a list that
// it forgets to free when the headers turn out bad (4 bytes a page for every
// refused file). The leak is the library's, so in builds with the leak
// checker an open runs with the checker looking away, and nothing else does.
#if defined(__SANITIZE_ADDRESS__)
#define RUNNER_OGG_LEAK_WAIVER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUNNER_OGG_LEAK_WAIVER 1
#endif
#endif
#ifdef RUNNER_OGG_LEAK_WAIVER
#include <sanitizer/lsan_interface.h>
#endif

// Runs on the worker after it has taken a play command and before the source starts, the gap in
// which a pause has to be remembered.
std::atomic<void (*)()> g_OggTakePlayHookForTest{nullptr};
// Runs on the worker between taking back played blocks and reading the source's state, so a test
// can let the source run dry there.
std::atomic<void (*)()> g_OggRefillHookForTest{nullptr};
COggAudio g_OggAudio;

namespace {

#ifdef RUNNER_OGG_LEAK_WAIVER
using OggOpenLeakWaiver = __lsan::ScopedDisabler;
#else
struct OggOpenLeakWaiver {};
#endif

int OpenFile(FILE* f, OggVorbis_File* vf)
{
    [[maybe_unused]] OggOpenLeakWaiver waiver;
    return ov_open(f, vf, nullptr, 0);
}

int OpenCallbacks(void* source, OggVorbis_File* vf, ov_callbacks callbacks)
{
    [[maybe_unused]] OggOpenLeakWaiver waiver;
    return ov_open_callbacks(source, vf, nullptr, 0, callbacks);
}

// Most characters of log text kept between two flushes; what goes beyond is dropped.
constexpr size_t kLogLimit = 2047;
// Damaged pages a block decodes past before it counts the stream as broken.
constexpr int kHolesPerBlock = 64;

// Returns bytes, where fread returns whole items; the two agree when size is 1. With 100 bytes and
// the position at 90, a request for 4,096 copies 10 and the next returns 0, which the decoder
// takes as the end.
size_t MemoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<OggMemorySource*>(source);
    if (size == 0 || count == 0 || m->pos < 0 || size_t(m->pos) >= m->size) return 0;
    const size_t left = m->size - size_t(m->pos);
    // The product is capped at SIZE_MAX instead of wrapping, and the line below cuts it to what is
    // left.
    size_t n = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    n = std::min(n, left);
    std::memcpy(out, m->data + m->pos, n);
    m->pos += int64_t(n);
    return n;
}

// The bytes belong to the sound, so closing the decoder must not free them.
int MemoryClose(void*) { return 0; }

long MemoryTell(void* source) { return long(static_cast<OggMemorySource*>(source)->pos); }

// Whatever is not 1 counts as stereo, so callers pass a channel count already known to be 1 or 2.
ALenum PcmFormat(int channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// A stream this engine can hand to OpenAL: one or two channels at a real rate.
bool PlayableInfo(const vorbis_info* info)
{
    // The upper limit matters where long has 64 bits, since OpenAL takes the rate as a 32-bit
    // integer.
    return info && (info->channels == 1 || info->channels == 2) && info->rate > 0 && info->rate <= INT32_MAX;
}

// A file read straight through, for streams that cannot be read by seeking.
size_t FileRead(void* out, size_t size, size_t count, void* file)
{
    return std::fread(out, size, count, static_cast<FILE*>(file));
}
// Reached through ov_clear: once an open has succeeded, the decoder owns the file.
int FileClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }
long FileTell(void* file) { return std::ftell(static_cast<FILE*>(file)); }

// OpenAL gives back only blocks that have finished, and stopping a source marks its whole queue
// finished. The source must therefore be stopped before this is called.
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

// With 100 bytes, SEEK_END and -10 gives position 90. A target of 120 parks the position at 100
// and returns -1, while a target before the start returns -1 and leaves the position alone.
// Position 100 itself is allowed and reads as the end.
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

// Returned by value, so Open can clear seek_func in its own copy to have a stream read straight
// through.
ov_callbacks Ogg_MemoryCallbacks()
{
    ov_callbacks c;
    c.read_func = MemoryRead;
    c.seek_func = Ogg_MemorySeek;
    c.close_func = MemoryClose;
    c.tell_func = MemoryTell;
    return c;
}

// A Wake that came before the call is remembered in m_wake and ends the rest at once. The flag is
// used up here, so one Wake shortens one rest; the condition also keeps a spurious wake-up from
// ending it early.
void COggRest::Rest(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (milliseconds > 0)
        m_woken.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_wake; });
    m_wake = false;
}

// The flag is set under the lock so that it cannot slip in between the sleeper's check and its
// sleep, where the notification would be lost.
void COggRest::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_wake = true;
    }
    m_woken.notify_one();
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
    // These fields are set without a lock because no worker runs yet. Everything the worker
    // touches has to exist before Start below.
    m_quit = false;
    for (int j = 0; j < capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        const int s = index + 4 * j;
        ch.sourceNumber = s;
        // A channel beyond the last source is kept without one; Start ends any play sent to it at
        // once.
        ch.hasSource = s < sourceCount;
        if (ch.hasSource) ch.source = sources[s];
        Audio_CheckError("SOggChannel before alGenBuffers");
        alGenBuffers(2, ch.buffers);
        // Failing to get buffers does not fail the slot: this channel alone stays silent, since
        // Start tests hasBuffers.
        ch.hasBuffers = alGetError() == AL_NO_ERROR;
        if (!ch.hasBuffers) g_DebugConsole->Output("OpenAL error: generating buffers (SOggChannel alGenBuffers)\n");
        // Two halves of one block each, which DecodeBlock fills in turn.
        ch.pcm = new uint8_t[2 * kOggBlockBytes];
    }
    m_snapshot = new uint8_t[capacity]();
    m_lock = new Mutex("OggMutex");
    m_worker = new CThread();
    // Set before the thread starts, because Destroy returns at once when it is false and the
    // failure path below needs Destroy to free everything.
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
            // Set under the lock since the worker reads it under the lock. Waking it then spares
            // the wait for the rest of its pause, and nothing is freed until it has exited.
            m_quit = true;
        }
        m_rest.Wake();
        m_worker->WaitForExit();
        delete m_worker;
        m_worker = nullptr;
    }
    // After the join, so that lines logged in the worker's last cycle are printed, and before the
    // lock goes, since TakeLog needs it.
    FlushLog();
    for (int j = 0; j < m_capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        if (ch.openState) Close(ch);
        // OpenAL refuses to delete a buffer still attached to a source, so Close must have emptied
        // the queue first.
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

// Replaces whatever command was waiting, so a play posted after a stop wins; the worker then
// closes the old stream before it opens the new one. The active flag is set here and not by the
// worker, or Update could release the voice before the sound has begun.
void COggThread::Play(int channel, CSoundAsset* sound, bool loop, float startOffset, int32_t mask)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    uint8_t c = kOggPlay;
    if (loop) c |= kOggLoop;
    // A negative offset or NaN fails this test and becomes 0.
    if (startOffset > 0.0f) c |= kOggSeek;
    else startOffset = 0.0f;
    ch->command = c;
    ch->startTime = startOffset;
    ch->pendingSound = sound;
    ch->listenerMask = mask;
    ch->active = true;
    ch->blocksPlayed = 0;
}

// Overwrites a play the worker has not taken yet, so that sound is never opened. The channel stays
// active until the worker handles the stop.
void COggThread::Stop(int channel)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    ch->command = kOggStop;
}

// Adds its bit instead of replacing the command, so a play still waiting is kept: a play followed
// by a seek to 5 seconds starts at 5,000 ms.
void COggThread::Seek(int channel, float seconds)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    ch->command |= kOggSeek;
    ch->startTime = seconds;
}

// Covers the time before the source plays. A play still waiting carries the pause in its command;
// one already taken but not started carries it in pauseOnStart. False means neither holds, and the
// caller must act on the source itself.
bool COggThread::SetPausePending(int channel, bool paused)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return false;
    MutexLock lock(*m_lock);
    if (ch->command & kOggPlay) {
        if (paused) ch->command |= kOggPause;
        else ch->command &= uint8_t(~kOggPause);
        return true;
    }
    if (ch->starting) {
        ch->pauseOnStart = paused;
        return true;
    }
    return false;
}

// Clears starting and reads the pause in one hold of the lock, after the source has been told to
// play. A pause request thus either arrives in time to be seen here, or finds starting false and
// pauses the running source itself.
bool COggThread::FinishStart(SOggChannel& ch)
{
    MutexLock lock(*m_lock);
    ch.starting = false;
    return ch.pauseOnStart;
}

bool COggThread::ChannelActive(int channel)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return false;
    MutexLock lock(*m_lock);
    return ch->active;
}

// Blocks count from the last start or seek, so they belong with startTime and both are read under
// one lock. For a channel that does not exist the outputs stay untouched.
void COggThread::ChannelPosition(int channel, int* blocks, float* startTime)
{
    SOggChannel* ch = Channel(channel);
    if (!ch) return;
    MutexLock lock(*m_lock);
    *blocks = ch->blocksPlayed;
    *startTime = ch->startTime;
}

void COggLog::Log(const char* format, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, format);
    // Formatted before the lock is taken, to keep the hold short. A line of more than 255
    // characters is cut.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    MutexLock lock(*m_lock);
    m_logDirty = true;
    // Appends what still fits: with 2,040 characters held, a line of 20 adds its first 7.
    if (m_log.size() < kLogLimit) m_log.append(line, std::min(std::strlen(line), kLogLimit - m_log.size()));
}

bool COggLog::TakeLog(std::string* text)
{
    // There is no lock before Create or after Destroy, and so no log to take.
    if (!m_lock) return false;
    MutexLock lock(*m_lock);
    if (!m_logDirty) return false;
    // The swap hands the text over without copying and puts the caller's old string in m_log,
    // which is why the clear follows.
    text->swap(m_log);
    m_log.clear();
    m_logDirty = false;
    return true;
}

// TakeLog has released the lock by the time the console is called, so slow output does not hold up
// the worker.
void COggThread::FlushLog()
{
    std::string text;
    if (!TakeLog(&text)) return;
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
            // One hold of the lock takes the commands of all channels and clears them, so none
            // posted meanwhile is lost. pendingSound and startTime belong to the posting side; the
            // worker goes on with its own copies, sound and seekMs (1.5 seconds becomes 1,500).
            MutexLock lock(*m_lock);
            quit = m_quit;
            for (int j = 0; j < m_capacity; ++j) {
                SOggChannel& ch = m_channels[j];
                m_snapshot[j] = ch.command;
                if (ch.command) {
                    ch.sound = ch.pendingSound;
                    ch.seekMs = int(ch.startTime * 1000.0f);
                }
                if (ch.command & kOggPlay) {
                    // Set in the same hold that clears the command. Otherwise SetPausePending
                    // could find neither a waiting play nor a start under way, and the pause would
                    // be lost.
                    ch.starting = true;
                    ch.pauseOnStart = (ch.command & kOggPause) != 0;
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
                // A new play on a busy channel also comes here: the old stream must be closed
                // before Start opens over its decoder.
                if (ch.openState) Close(ch);
                if (c & kOggStop) {
                    End(ch);
                    continue;
                }
            }
            if (c & kOggPlay) {
                if (void (*hook)() = g_OggTakePlayHookForTest.load()) hook();
                Start(ch, c & kOggLoop, (c & kOggSeek) ? ch.seekMs : 0);
                FinishStart(ch);  // a start that failed ends too
            }
            else if (c & kOggSeek) SeekTo(ch, ch.seekMs);
            // openState is 0 for closed, 1 for playing once, 2 for looping, and 3 when the data
            // has run out and the last blocks are still playing.
            if (ch.openState) Refill(ch, ch.openState == 2);
        }
        // Counted after the cycle's work, since AwaitWorkerCycles takes a count as proof that the
        // cycle is finished.
        ++m_cycles;
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
        // Fills each cycle up to about 16 ms: 5,300 microseconds of work leave a rest of 11 ms,
        // and 16 ms or more leave none.
        const int wait = 16 - int(spent / 1000);
        if (wait > 0) m_rest.Rest(wait);
    }
    StopAll();
}

void COggThread::StopAll()
{
    for (int j = 0; j < m_capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        if (ch.openState) Close(ch);
        // Also for channels that are not open, so a play taken in the last cycle but never started
        // does not leave its voice active.
        End(ch);
    }
}

void COggThread::End(SOggChannel& ch)
{
    MutexLock lock(*m_lock);
    ch.active = false;
}

// Opens the decoder on the sound's file or memory and leaves openState to the caller. On failure
// the file is closed again, so the caller has nothing to undo.
bool SOggChannel::Open(COggLog& log, bool seekable)
{
    if (!sound) return false;
    int rc;
    if (sound->streamed) {
        FILE* f = sound->streamPath ? std::fopen(sound->streamPath, "rb") : nullptr;
        if (!f) {
            log.Log("Could not open Ogg file %s\n", sound->streamPath ? sound->streamPath : "");
            return false;
        }
        // Without a seek function the decoder treats the stream as one that can be read forward
        // only.
        const ov_callbacks through = {FileRead, nullptr, FileClose, FileTell};
        rc = seekable ? OpenFile(f, &decoder) : OpenCallbacks(f, &decoder, through);
        if (rc < 0) {
            log.Log("ov_open error %d\n", rc);
            // A failed open leaves the file with the caller; after a successful one ov_clear
            // closes it.
            std::fclose(f);
            return false;
        }
    } else {
        // Kept in the channel and not on the stack, because the decoder holds its address and
        // reads through it as long as it is open. A negative size counts as 0.
        memory = {sound->compressedData, size_t(std::max(sound->compressedSize, 0)), 0};
        if (!memory.data) memory.size = 0;
        ov_callbacks callbacks = Ogg_MemoryCallbacks();
        if (!seekable) callbacks.seek_func = nullptr;
        rc = OpenCallbacks(&memory, &decoder, callbacks);
        if (rc < 0) {
            log.Log("ov_open_callbacks error %d\n", rc);
            return false;
        }
    }
    info = ov_info(&decoder, -1);
    if (!PlayableInfo(info)) {
        log.Log("ov_info: %d channels are not played\n", info ? info->channels : 0);
        ov_clear(&decoder);
        return false;
    }
    return true;
}

void SOggChannel::CloseDecoder()
{
    // While openState is 0 there is nothing to clear: Open cleans up after its own failures.
    if (openState) ov_clear(&decoder);
    std::memset(&decoder, 0, sizeof decoder);
    info = nullptr;
    openState = 0;
}

// Opens the sound, fills both blocks before playing, and starts the source. Each way out that
// plays nothing calls End, so the voice is released.
void COggThread::Start(SOggChannel& ch, bool loop, int seekMs)
{
    if (!ch.hasSource || !ch.hasBuffers || !ch.Open(*this, true)) {
        End(ch);
        return;
    }
    ch.openState = loop ? 2 : 1;
    {
        MutexLock lock(*m_lock);
        ch.blocksPlayed = 0;
    }
    // Drops an older error, so that the checks below report their own calls.
    alGetError();
    alSourcei(ch.source, AL_BUFFER, 0);
    if (ALenum e = alGetError()) Log("AL Error %x detaching buffer", e);
    // Looping is done by DecodeBlock. A source that loops by itself would repeat its queue and
    // never report a block as finished.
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
        // The decoder must be cleared before Open writes over it. The stream then begins at its
        // start, whatever offset was asked for, since it can no longer seek.
        ov_clear(&ch.decoder);
        if (!ch.Open(*this, false)) {
            // Open has left no live decoder behind, so the state goes back to 0 to keep it from
            // being cleared again.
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
        // The sound fitted into one block: nothing is left to decode, and the channel ends when
        // that block has played.
        if (second <= 0) ch.openState = 3;
        alSourcePlay(ch.source);
        // A pause asked before the source started (before or after the
        // worker took the play): start paused.
        if (FinishStart(ch)) alSourcePause(ch.source);
    } else {
        Close(ch);
        End(ch);
    }
}

void COggThread::Close(SOggChannel& ch)
{
    if (ch.hasSource) {
        // The order matters: stopping finishes the queue, which lets the blocks be taken off, and
        // an empty queue lets the source be detached.
        alSourceStop(ch.source);
        UnqueueAll(ch.source);
        alSourcei(ch.source, AL_BUFFER, 0);
    }
    ch.CloseDecoder();
    MutexLock lock(*m_lock);
    ch.blocksPlayed = 0;
}

// Fills one half with 16-bit PCM and returns the bytes written. Fewer than a block means the
// stream ended, and -1 means it is broken. With loop set, a sound shorter than a block is repeated
// until the half is full.
int SOggChannel::DecodeBlock(COggLog& log, bool loop)
{
    uint8_t* out = CurrentHalf();
    int got = 0;
    bool rewound = false;
    int gotAtRewind = 0;
    int holes = 0;
    while (got < kOggBlockBytes) {
        int stream = 0;
        // One call gives at most what the decoder has at hand, often far less than asked, so the
        // loop goes on from got.
        const long r = ov_read(&decoder, reinterpret_cast<char*>(out) + got, kOggBlockBytes - got, &stream);
        if (r > 0) {
            got += int(r);
            continue;
        }
        // The 65th hole in one block fails this test and falls through to the error below, which
        // bounds the time spent on a badly damaged stream.
        if (r == OV_HOLE && holes < kHolesPerBlock) {
            // A damaged page: the decoder resumes after it.
            ++holes;
            log.Log("ov_read hole: %d\n", int(r));
            continue;
        }
        if (r < 0) {
            log.Log("ov_read error: %d\n", int(r));
            // Whatever this block had already decoded is given up with it.
            return -1;
        }
        if (!loop) break;
        // A whole pass from the start without one sample: the stream is empty.
        if (rewound && got == gotAtRewind) break;
        if (const int e = ov_raw_seek(&decoder, 0)) {
            log.Log("ov_raw_seek error %d\n", e);
            break;
        }
        rewound = true;
        // Remembered for the test above: if the stream ended at 600 bytes and a whole further pass
        // leaves got at 600, the loop stops instead of rewinding forever.
        gotAtRewind = got;
    }
    return got;
}

// alBufferData copies the samples, so the half is free again at once. The end of the stream and an
// error both return 0, and then the buffer must not be queued.
int COggThread::FillBuffer(SOggChannel& ch, ALuint buffer, bool loop)
{
    const int got = ch.DecodeBlock(*this, loop);
    if (got > 0) alBufferData(buffer, PcmFormat(ch.info->channels), ch.CurrentHalf(), got, ALsizei(ch.info->rate));
    ch.half ^= 1;
    return std::max(got, 0);
}

// Takes finished blocks off the queue, counts them and queues them again with new samples. Once a
// fill gives nothing the state becomes 3, and from then on blocks are taken back without being
// filled.
void COggThread::TakeBackPlayed(SOggChannel& ch, bool loop)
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
}

void COggThread::Refill(SOggChannel& ch, bool loop)
{
    TakeBackPlayed(ch, loop);
    if (void (*hook)() = g_OggRefillHookForTest.load()) hook();
    ALint state = 0;
    alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
    // A paused source leaves here too, so its blocks stay queued until it is resumed.
    if (state != AL_STOPPED) return;
    // Stopped: every block still queued has played (a source stops only
    // when it runs out), also those it played while the blocks above were
    // decoded. They are taken back before the source starts again, since a
    // play starts from the first block queued and would repeat them.
    TakeBackPlayed(ch, loop);
    ALint queued = 0;
    alGetSourcei(ch.source, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0) {
        alSourcePlay(ch.source);   // ran dry before the next block came
    } else {
        Close(ch);                 // played to its end
        End(ch);
    }
}

// Drops what is queued, moves the decoder and fills both blocks anew. A seek on a closed channel
// does nothing, and one that leaves nothing to decode ends the sound.
void COggThread::SeekTo(SOggChannel& ch, int ms)
{
    if (!ch.openState) return;
    ALint state = 0;
    alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
    // Read before the stop below, which would lose it; the source is paused again at the end.
    const bool paused = state == AL_PAUSED;
    alSourceStop(ch.source);
    UnqueueAll(ch.source);
    {
        MutexLock lock(*m_lock);
        ch.blocksPlayed = 0;
    }
    ov_time_seek(&ch.decoder, ms);
    // The data had run out, but the new position may give more, so the state must leave 3 or the
    // blocks would not be refilled.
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
// Sync groups.

bool COggSyncGroup::Create(int index, int capacity)
{
    if (m_created) return true;
    m_index = index;
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        g_DebugConsole->Output("Audio_CreateSyncGroup: no OpenAL source left for sync group %d\n", index);
        return false;
    }
    alGenBuffers(2, m_buffers);
    if (alGetError() != AL_NO_ERROR) {
        g_DebugConsole->Output("Audio_CreateSyncGroup: no OpenAL buffers for sync group %d\n", index);
        alDeleteSources(1, &m_source);
        return false;
    }
    // Silent until Begin has queued the first mix and raises the gain to 1.
    alSourcef(m_source, AL_GAIN, 0.0f);
    // The mix plays as it is, wherever the listener stands.
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    m_capacity = capacity;
    // A channel's PCM halves are allocated when a sound is added to it (on
    // the main thread): a group rarely fills all its channels.
    m_channels = new SOggChannel[size_t(std::max(capacity, 1))];
    // At least one element even when the capacity is 0, so the arrays exist; AddSound then refuses
    // every sound.
    m_snapshot = new uint8_t[size_t(std::max(capacity, 1))]();
    m_targetGain = new float[size_t(std::max(capacity, 1))]();
    m_gainNow = new float[size_t(std::max(capacity, 1))]();
    // As many 16-bit samples as a block has bytes, which makes two halves of one block each.
    m_mix = new int16_t[kOggBlockBytes]();
    m_half = 0;
    m_log.clear();
    m_logDirty = false;
    m_quit = false;
    m_lock = new Mutex("OggMutex");
    m_worker = new CThread();
    // The failures above free their OpenAL names by hand; from here on Destroy does it, and it
    // needs this flag.
    m_created = true;
    if (!m_worker->Start(Run, this)) {
        g_DebugConsole->Output("Error %d creating ogg thread\n", m_worker->LastError());
        Destroy();
        return false;
    }
    return true;
}

void COggSyncGroup::Destroy()
{
    if (!m_created) return;
    if (m_worker) {
        {
            MutexLock lock(*m_lock);
            m_quit = true;
        }
        m_rest.Wake();
        m_worker->WaitForExit();
        delete m_worker;
        m_worker = nullptr;
    }
    std::string text;
    if (TakeLog(&text)) g_DebugConsole->Output("%s", text.c_str());
    for (int j = 0; j < m_capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        if (ch.openState) ch.CloseDecoder();
        delete[] ch.pcm;
    }
    delete[] m_channels;
    m_channels = nullptr;
    delete[] m_snapshot;
    m_snapshot = nullptr;
    delete[] m_targetGain;
    m_targetGain = nullptr;
    delete[] m_gainNow;
    m_gainNow = nullptr;
    delete[] m_mix;
    m_mix = nullptr;
    // The source is stopped, detached and deleted before the buffers, which cannot be deleted
    // while it still uses them.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    alDeleteBuffers(2, m_buffers);
    delete m_lock;
    m_lock = nullptr;
    m_capacity = 0;
    m_created = false;
}

int COggSyncGroup::AddSound(CSoundAsset* sound)
{
    // Held for the whole addition, so the worker sees the count, the command and the gain of a new
    // channel together.
    MutexLock lock(*m_lock);
    const int j = m_soundCount;
    if (j >= m_capacity) {
        g_DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    SOggChannel& ch = m_channels[j];
    // The worker reaches a channel only once the play request below is
    // posted, and never frees its halves.
    if (!ch.pcm) ch.pcm = new uint8_t[2 * kOggBlockBytes];
    ++m_soundCount;
    // The first sound whose rate is known fixes the format of the whole group. Sounds that differ
    // can still be added, but OpenChannels leaves them out of the mix.
    if (m_formatRate == 0 && sound->sampleRate > 0) {
        m_formatChannels = sound->channels == 2 ? 2 : 1;
        m_formatRate = sound->sampleRate;
    }
    // The play request as a thread slot's channel gets it: no loop (the
    // group loops), no start offset.
    ch.command = kOggPlay;
    ch.startTime = 0.0f;
    ch.pendingSound = sound;
    ch.listenerMask = 1;
    ch.active = true;
    ch.blocksPlayed = 0;
    m_targetGain[j] = sound->gain;
    return j;
}

bool COggSyncGroup::Format(int* channels, int* rate)
{
    MutexLock lock(*m_lock);
    if (m_formatRate == 0) return false;
    *channels = m_formatChannels;
    *rate = m_formatRate;
    return true;
}

// Marks the group as playing at once, so IsPlaying is true before the worker has acted. Start and
// stop cancel each other, so the later request wins within a cycle; an empty group ignores the
// start.
void COggSyncGroup::RequestStart()
{
    MutexLock lock(*m_lock);
    if (m_soundCount == 0) return;
    m_startRequest = true;
    m_stopRequest = false;
    m_playing = true;
}

void COggSyncGroup::RequestStop()
{
    MutexLock lock(*m_lock);
    m_stopRequest = true;
    m_startRequest = false;
    m_playing = false;
}

// Pause and resume also cancel each other, so the worker sees at most one of the two.
void COggSyncGroup::RequestPause()
{
    MutexLock lock(*m_lock);
    m_pauseRequest = true;
    m_resumeRequest = false;
}

void COggSyncGroup::RequestResume()
{
    MutexLock lock(*m_lock);
    m_resumeRequest = true;
    m_pauseRequest = false;
}

bool COggSyncGroup::IsPlaying()
{
    MutexLock lock(*m_lock);
    return m_playing;
}

int COggSyncGroup::SoundCount()
{
    MutexLock lock(*m_lock);
    return m_soundCount;
}

// Adds the frames of blocks already taken back to the offset inside the queue: 88,200 played and
// an offset of 22,050 at 44,100 Hz give 2.5 seconds. The count restarts with Begin and runs on
// past a looping sound's length.
float COggSyncGroup::TrackPosition()
{
    int64_t played;
    int rate;
    CSoundAsset* first;
    {
        MutexLock lock(*m_lock);
        played = m_played;
        first = m_soundCount > 0 ? m_channels[0].pendingSound : nullptr;
    }
    rate = 44100;
    if (first) {
        // Outside the lock, because this may open and read a file while the worker needs the lock.
        if (first->sampleRate == 0) OggInfo_Read(first);
        // A first sound whose header cannot be read counts as 44,100 Hz.
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    ALint offset = 0;
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    return float(double(offset + played) / double(rate));
}

// Copies the gains on the calling thread; the worker takes them over once a cycle and fades to
// them within a block.
void COggSyncGroup::UpdateGains()
{
    MutexLock lock(*m_lock);
    for (int j = 0; j < m_soundCount; ++j)
        if (m_channels[j].pendingSound) m_targetGain[j] = m_channels[j].pendingSound->gain;
}

bool COggSyncGroup::UsesAudioGroup(int group)
{
    MutexLock lock(*m_lock);
    for (int j = 0; j < m_soundCount; ++j) {
        const CSoundAsset* s = m_channels[j].pendingSound;
        if (s && s->group == group) return true;
    }
    return false;
}

// A channel keeps its pendingSound after it has ended, so a sound counts as used for as long as
// the group exists.
bool COggSyncGroup::UsesSound(const CSoundAsset* sound)
{
    MutexLock lock(*m_lock);
    for (int j = 0; j < m_soundCount; ++j)
        if (m_channels[j].pendingSound == sound) return true;
    return false;
}

// Adds samples to the mix while the gain moves from g0 towards g1. From 0 to 1 over four samples
// the gains are 0, 0.25, 0.5 and 0.75; the next block starts at g1, so no step is heard. Sums are
// held within -32767..32767. The two arrays must not overlap.
void COggSyncGroup::Mix(int16_t* __restrict mix, const int16_t* __restrict samples, int bytes, float g0, float g1)
{
    const int n = bytes / 2;
    if (n <= 0) return;
    int i = 0;
    if (g0 == 1.0f && g1 == 1.0f) {
        // Full gain, the usual case: the float sum is exact, so whole numbers
        // give the same results. A saturating 16-bit add clamps to
        // -32768..32767; raising -32768 to -32767 finishes the clamp.
#ifdef __SSE2__
        const __m128i floor = _mm_set1_epi16(-32767);
        for (; i + 8 <= n; i += 8) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mix + i), _mm_max_epi16(_mm_adds_epi16(s, m), floor));
        }
#endif
        // Takes the last samples when n is no multiple of 8, or all of them without SSE2. 30,000 +
        // 10,000 becomes 32,767, as in the vector loop.
        for (; i < n; ++i) {
            const int v = int(samples[i]) + int(mix[i]);
            mix[i] = int16_t(v < -32767 ? -32767 : (v > 32767 ? 32767 : v));
        }
        return;
    }
    // Sample i gets the gain g0 + step * i, all in float; clamping the sum
    // before truncating it gives the same integers as the other way round.
    // The vector loop does the same float operations in the same order, so
    // both loops give identical results for every sample.
    const float step = (g1 - g0) / float(n);
#ifdef __SSE2__
    const __m128 lo = _mm_set1_ps(-32767.0f), hi = _mm_set1_ps(32767.0f);
    // Widens four 16-bit samples to floats: each lands in the top half of a
    // 32-bit lane and an arithmetic shift brings it down with its sign.
    auto low = [](__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)); };
    auto high = [](__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)); };
    // Eight samples at gains ga (first four) and gb (last four).
    auto eight = [&](int at, __m128 ga, __m128 gb) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + at));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + at));
        const __m128 xa = _mm_add_ps(_mm_mul_ps(ga, low(s)), low(m));
        const __m128 xb = _mm_add_ps(_mm_mul_ps(gb, high(s)), high(m));
        const __m128i va = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(xa, hi), lo));
        const __m128i vb = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(xb, hi), lo));
        // Packing to 16 bits saturates too, but the values are already within range, so it changes
        // none of them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mix + at), _mm_packs_epi32(va, vb));
    };
    if (g0 == g1) {
        // A steady gain: g0 + 0 * i is g0 itself.
        const __m128 g = _mm_set1_ps(g0);
        for (; i + 8 <= n; i += 8) eight(i, g, g);
    } else {
        const __m128 vg0 = _mm_set1_ps(g0), vstep = _mm_set1_ps(step), by8 = _mm_set1_ps(8.0f);
        // Sample indices as floats; they stay exact far beyond a block.
        __m128 ia = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), ib = _mm_setr_ps(4.0f, 5.0f, 6.0f, 7.0f);
        for (; i + 8 <= n; i += 8) {
            eight(i, _mm_add_ps(vg0, _mm_mul_ps(vstep, ia)), _mm_add_ps(vg0, _mm_mul_ps(vstep, ib)));
            ia = _mm_add_ps(ia, by8);
            ib = _mm_add_ps(ib, by8);
        }
    }
#endif
    // Goes on from the i where the vector loop stopped, so the ramp continues without a break. A
    // gain of 0.5 on a sample of 1,000 over a mix of 200 gives 700.
    for (; i < n; ++i) {
        const float x = (g0 + step * float(i)) * float(samples[i]) + float(mix[i]);
        const float c = x < -32767.0f ? -32767.0f : (x > 32767.0f ? 32767.0f : x);
        mix[i] = int16_t(int(c));
    }
}

int COggSyncGroup::Run(CThread* thread)
{
    static_cast<COggSyncGroup*>(thread->UserData())->Work();
    return 0;
}

void COggSyncGroup::Work()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point began = Clock::now();
        bool quit, start, stop, pause, resume;
        {
            MutexLock lock(*m_lock);
            quit = m_quit;
            start = m_startRequest;
            stop = m_stopRequest;
            pause = m_pauseRequest;
            resume = m_resumeRequest;
            // Cleared in the same hold that reads them, so each request is acted on once.
            m_startRequest = m_stopRequest = m_pauseRequest = m_resumeRequest = false;
            for (int j = 0; j < m_capacity; ++j) {
                SOggChannel& ch = m_channels[j];
                m_snapshot[j] = ch.command;
                if (ch.command) {
                    ch.sound = ch.pendingSound;
                    ch.seekMs = int(ch.startTime * 1000.0f);
                }
                if (ch.command & kOggPlay) {
                    ch.starting = true;
                    ch.pauseOnStart = (ch.command & kOggPause) != 0;
                }
                ch.command = 0;
                // Gains are fixed for the cycle, so mixing needs no lock to read them.
                m_gainNow[j] = m_targetGain[j];
            }
            // The stream's format for this start: the group's first sound
            // with a readable header; mono 44,100 Hz when there is none.
            if (start) {
                m_outChannels = m_formatChannels;
                m_outRate = m_formatRate > 0 ? m_formatRate : 44100;
            }
        }
        if (quit) break;
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (start) {
            Begin();
            // The state read above is from before Begin. Correcting it lets a pause posted along
            // with the start take effect in this cycle.
            state = AL_PLAYING;
        }
        if (stop) {
            alSourceStop(m_source);
            UnqueueAll(m_source);
            alSourcei(m_source, AL_BUFFER, 0);
            // A count of 0 marks the group as idle: the branches below then neither refill nor
            // restart the source.
            m_mixCount = 0;
            m_draining = false;
            for (int j = 0; j < m_capacity; ++j)
                if (m_channels[j].openState) CloseChannel(m_channels[j]);
        } else if (m_mixCount > 0 && state == AL_STOPPED) {
            if (m_draining) {
                // A group that does not loop has played every sound out.
                UnqueueAll(m_source);
                alSourcei(m_source, AL_BUFFER, 0);
                m_mixCount = 0;
                m_draining = false;
                MutexLock lock(*m_lock);
                m_playing = false;
            } else {
                // The source ran dry before the next block came.
                Refill();
                alSourcePlay(m_source);
                ++m_fails;
            }
        } else if (state == AL_PLAYING && m_mixCount > 0) {
            Refill();
        }
        // Acts only on a playing source. The flag is already cleared, so a pause that finds the
        // group stopped is not kept for a later start.
        if (pause && state == AL_PLAYING) alSourcePause(m_source);
        if (resume && state == AL_PAUSED) alSourcePlay(m_source);
        ++m_cycles;
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
        const int wait = 16 - int(spent / 1000);
        if (wait > 0) m_rest.Rest(wait);
    }
    alSourceStop(m_source);
    for (int j = 0; j < m_capacity; ++j)
        if (m_channels[j].openState) CloseChannel(m_channels[j]);
    MutexLock lock(*m_lock);
    m_playing = false;
}

void COggSyncGroup::Begin()
{
    // A restart takes back what the last start queued and closes its
    // decoders before every channel opens again from the beginning.
    alSourceStop(m_source);
    UnqueueAll(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    int n = 0;
    for (int j = 0; j < m_capacity; ++j) {
        SOggChannel& ch = m_channels[j];
        if (ch.openState) CloseChannel(ch);
        // n ends up one past the last channel that has a sound, which is how many channels the mix
        // has to look at.
        if (ch.sound) n = j + 1;
    }
    {
        MutexLock lock(*m_lock);
        m_played = 0;
        for (int j = 0; j < n; ++j)
            if (m_channels[j].sound) m_channels[j].active = true;
    }
    // The byte count covers both halves, since Mix adds to what is there.
    std::memset(m_mix, 0, size_t(kOggBlockBytes) * sizeof(int16_t));
    m_mixPosition = 0;
    m_debugMixPosition = 0;
    m_mixCount = n;
    m_draining = false;
    m_half = 0;
    // Opening a channel also mixes its first block, so this fills half 0 at position 0.
    // MixChannels below fills half 1, one block further on.
    OpenChannels(n, 0);
    Upload(m_buffers[0]);
    m_half = 1;
    m_mixPosition += BlockFrames();
    MixChannels(n);
    Upload(m_buffers[1]);
    m_mixPosition += BlockFrames();
    m_debugMixPosition = m_mixPosition;
    alSourceQueueBuffers(m_source, 2, m_buffers);
    alSourcePlay(m_source);
    alSourcef(m_source, AL_GAIN, 1.0f);
    // Buffer 0 finishes first, so its half is the next one to mix into.
    m_half = 0;
}

// Sends a whole block however little was mixed into it, since the rest is silence. Each buffer
// therefore lasts equally long, and positions can be counted in blocks.
void COggSyncGroup::Upload(ALuint buffer)
{
    alBufferData(buffer, PcmFormat(m_outChannels), MixHalf(), kOggBlockBytes, ALsizei(m_outRate));
}

void COggSyncGroup::OpenChannels(int n, int seekMs)
{
    for (int j = 0; j < n; ++j) {
        SOggChannel& ch = m_channels[j];
        if (!ch.sound) continue;
        // Starts at the current gain, so the first block does not fade in.
        ch.gain = m_gainNow[j];
        ch.half = 0;
        // A sound that cannot be opened is passed over; the others play.
        if (!ch.Open(*this, true)) {
            EndChannel(ch);
            continue;
        }
        // Mix adds sample to sample without converting, so a sound of another rate would play at
        // the wrong speed and one with other channels would be scrambled.
        if (ch.info->channels != m_outChannels || ch.info->rate != m_outRate) {
            Log("Sync group %d: %s has %d channels at %ld Hz, not the group's %d at %d: not mixed\n", m_index,
                ch.sound->fileName ? ch.sound->fileName : "", ch.info->channels, long(ch.info->rate),
                m_outChannels, m_outRate);
            // Cleared by hand because openState is still 0, and CloseDecoder clears an open
            // channel only.
            ov_clear(&ch.decoder);
            std::memset(&ch.decoder, 0, sizeof ch.decoder);
            ch.info = nullptr;
            EndChannel(ch);
            continue;
        }
        ch.openState = 2;
        const ogg_int64_t total = ov_pcm_total(&ch.decoder, -1);
        // 0 stands for an unknown length, and MixChannels ends such a channel.
        ch.sampleCount = total > 0 ? total : 0;
        {
            MutexLock lock(*m_lock);
            ch.blocksPlayed = 0;
        }
        // The decoder stays open at its start. MixChannels moves it to the group's position once
        // the sound can be heard.
        if (ch.gain < 0.01f) continue;   // silent for now: decodes nothing
        if (seekMs > 0) ov_time_seek(&ch.decoder, seekMs);
        if (FillChannel(ch, m_loop) <= 0) {
            CloseChannel(ch);
            EndChannel(ch);
        }
    }
}

// Mixes one block of each open channel into the current half, which the caller has cleared.
// Positions come from the group and not from the single decoders, and that keeps the sounds in
// step.
void COggSyncGroup::MixChannels(int n)
{
    bool any = false;
    for (int j = 0; j < n; ++j) {
        SOggChannel& ch = m_channels[j];
        if (!ch.openState) continue;
        const int64_t count = ch.sampleCount;
        // A stream of unknown length cannot be kept in step: it ends.
        if (count <= 0) {
            CloseChannel(ch);
            EndChannel(ch);
            continue;
        }
        // A group that does not loop ends each sound once the group has
        // passed its length.
        if (!m_loop && m_mixPosition >= count) {
            CloseChannel(ch);
            EndChannel(ch);
            continue;
        }
        any = true;
        // Both gains have to be silent. If only the new one is, this block is still mixed and
        // fades the sound out; if only the old one is, it fades in.
        if (m_gainNow[j] < 0.01f && ch.gain < 0.01f) continue;
        // Each sound wraps at its own length: at group position 250,000 a sound of 100,000 samples
        // is at 50,000.
        const int64_t target = m_mixPosition % count;
        {
            MutexLock lock(*m_lock);
            ++ch.blocksPlayed;
        }
        // A sound mixed in the block before is normally there already. Seeking is costly, and it
        // is needed after blocks that were skipped as silent.
        if (ov_pcm_tell(&ch.decoder) != target) ov_pcm_seek(&ch.decoder, target);
        if (FillChannel(ch, m_loop) <= 0) ch.openState = 3;
        if (ch.openState == 3) {
            CloseChannel(ch);
            EndChannel(ch);
        }
    }
    // Nothing is left to mix. Refill then stops queueing, the source runs out, and Work marks the
    // group as no longer playing.
    if (!any && !m_loop && m_mixCount > 0) m_draining = true;
}

int COggSyncGroup::FillChannel(SOggChannel& ch, bool loop)
{
    const int got = ch.DecodeBlock(*this, loop);
    ++m_decodedBlocks;
    if (got < 0) {
        ch.half ^= 1;
        return 0;
    }
    // The index comes from the channel's address, so ch must be an element of m_channels.
    const int j = int(&ch - m_channels);
    if (got > 0) {
        Mix(MixHalf(), reinterpret_cast<const int16_t*>(ch.CurrentHalf()), got, ch.gain, m_gainNow[j]);
        // Moved on after mixing, so the next ramp begins where this one ended. A block that gave
        // nothing leaves the old gain in place.
        ch.gain = m_gainNow[j];
    }
    ch.half ^= 1;
    return got;
}

void COggSyncGroup::Refill()
{
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(m_source, 1, &b);
        {
            MutexLock lock(*m_lock);
            // Counted while draining as well, so the track position goes on to the end of the
            // sound.
            m_played += BlockFrames();
        }
        // The buffer stays off the queue, which is what lets the source run out and stop.
        if (m_draining) continue;
        // Clears one half: without this the new block would be added on top of the one that just
        // played.
        std::memset(MixHalf(), 0, size_t(kOggBlockBytes));
        MixChannels(m_mixCount);
        if (m_draining) continue;
        alBufferData(b, PcmFormat(m_outChannels), MixHalf(), kOggBlockBytes, ALsizei(m_outRate));
        m_half ^= 1;
        m_mixPosition += BlockFrames();
        m_debugMixPosition = m_mixPosition;
        alSourceQueueBuffers(m_source, 1, &b);
    }
}

// Unlike the Close of a thread slot this leaves the source alone, because the other channels still
// play through it.
void COggSyncGroup::CloseChannel(SOggChannel& ch)
{
    ch.CloseDecoder();
    MutexLock lock(*m_lock);
    ch.blocksPlayed = 0;
}

void COggSyncGroup::EndChannel(SOggChannel& ch)
{
    MutexLock lock(*m_lock);
    ch.active = false;
}

void COggSyncGroup::DebugView(int index, int lineHeight, std::vector<AudioDebugLine>* lines,
                              std::vector<AudioDebugBox>* boxes)
{
    char text[512];
    int y = 100;
    // Sounds are added but not removed while the group exists, so indices below this count stay
    // valid during the loop.
    const int count = SoundCount();
    std::snprintf(text, sizeof text, "Audio Sync Debug %d, %d channels, %d fails", index, count, Fails());
    lines->push_back({10, y, text, 0xFFFFFF});
    y += lineHeight;
    ALint queued = 0, offset = 0, state = 0;
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    for (int b = 0; b < queued; ++b) {
        AudioDebugBox box;
        box.x = 10 + 105 * b;
        box.y = y;
        if (b == 0) {
            int channels = 1, rate = 0;
            Format(&channels, &rate);
            // Turns the offset from frames into bytes and then into hundredths of a block. The
            // remainder by 101 keeps the mark within 0..100 when the offset lies beyond the first
            // block.
            box.markX = int(int64_t(std::max(offset, 0)) * 100 * 2 * channels / kOggBlockBytes) % 101;
        }
        boxes->push_back(box);
    }
    y += lineHeight;
    std::snprintf(text, sizeof text, "%d buffers queued", int(queued));
    lines->push_back({10, y, text, 0xFFFFFF});
    y += lineHeight;
    // The source's state gives a line's shade, its sound's gain its hue.
    const bool dim = state == AL_INITIAL || state == AL_STOPPED;
    const bool paused = state == AL_PAUSED;
    const int64_t mixPosition = m_debugMixPosition.load();
    for (int j = 0; j < count; ++j) {
        CSoundAsset* s;
        {
            MutexLock lock(*m_lock);
            s = m_channels[j].pendingSound;
        }
        const int64_t synclen = m_channels[j].sampleCount.load();
        std::snprintf(text, sizeof text, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", j,
                      s && s->fileName ? s->fileName : "NULL", 0LL, s ? int(s->channels) : 0,
                      s ? int(s->sampleRate) : 0, static_cast<long long>(synclen),
                      static_cast<long long>(synclen > 0 ? mixPosition % synclen : 0));
        const bool heard = s && s->gain > 0.01f;
        uint32_t colour = heard ? 0x00FF00 : 0xFF0000;
        if (paused) colour = heard ? 0x00C0C0 : 0xC0C000;
        else if (dim) colour = heard ? 0x008000 : 0x800000;
        lines->push_back({10, y, text, colour});
        y += lineHeight;
    }
}

// ---------------------------------------------------------------------------
// The engine.

void COggAudio::Setup(int threadCount, const ALuint* sources, int sourceCount)
{
    // The old workers must have ended before the source table changes under them.
    Shutdown();
    m_threadCount = threadCount;
    // The pointer is kept and not the contents, so the caller's table must outlive the workers.
    m_sources = sources;
    m_sourceCount = sourceCount;
    // Rounds up so that each thread has the same number of channels: 130 sources on 4 threads give
    // 33 each, 132 in all. threadCount must be above 0.
    m_channelCount = threadCount * ((sourceCount + threadCount - 1) / threadCount);
    m_threads = new COggThread[threadCount];
}

// Finds a source's slot and channel by division: with 4 threads, source 6 is channel 1 of slot 2.
// The slot's worker is created on first use, so threads that are not needed are not started.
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
    // The channel's index within its slot, not the source number.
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

// A source that has not started cannot be paused, so the request is left with the worker through
// SetPausePending.
void COggAudio::PauseChannel(int sourceNumber)
{
    int channel = 0;
    COggThread* t = GetThread(sourceNumber, &channel);
    if (!t) return;
    ALint state = 0;
    alGetSourcei(m_sources[sourceNumber], AL_SOURCE_STATE, &state);
    // A source not yet started: the worker starts it paused; one it started
    // meanwhile is paused here.
    if (state != AL_PLAYING && state != AL_PAUSED && t->SetPausePending(channel, true)) return;
    // SetPausePending returning false can mean that the source started after the first reading, so
    // the state is read again before it is judged.
    if (state != AL_PLAYING) alGetSourcei(m_sources[sourceNumber], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(m_sources[sourceNumber]);
}

void COggAudio::ResumeChannel(int sourceNumber)
{
    int channel = 0;
    COggThread* t = GetThread(sourceNumber, &channel);
    if (!t) return;
    ALint state = 0;
    alGetSourcei(m_sources[sourceNumber], AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && state != AL_PAUSED && t->SetPausePending(channel, false)) return;
    if (state != AL_PAUSED) alGetSourcei(m_sources[sourceNumber], AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) alSourcePlay(m_sources[sourceNumber]);
}

// Goes past GetThread on purpose of the result: asking for a position does not start a worker, and
// false tells that there is none.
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
            // The reverse of GetThread: channel 1 of slot 2 with 4 threads is voice 6. The number
            // grows with j, so the loop can stop at the first one out of range.
            const int s = t + m_threadCount * j;
            if (s >= voiceCount) break;
            CAudioVoice* v = voices[s];
            // The worker has ended the sound but the voice does not know it yet. Releasing it here
            // keeps voice handling off the worker threads.
            if (v && v->active && v->ogg && !slot.ChannelActive(j)) Audio_ReleaseVoice(v);
        }
    }
    for (COggSyncGroup* g : m_syncGroups)
        if (g) g->UpdateGains();
}

void COggAudio::ComputeLength(CSoundAsset* sound) { OggInfo_Read(sound); }

bool COggAudio::AwaitWorkerCycles(int timeoutMs)
{
    // One deadline for all workers together, not one for each. A negative timeout counts as 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // A cycle under way at the call may have begun before it: the one after
    // it is the first whole cycle, so each worker must count two. The worker
    // is woken while it is waited for, so neither waits out its rest.
    auto await = [&](auto& worker) {
        const int64_t until = worker.Cycles() + 2;
        while (worker.Cycles() < until) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            worker.Wake();
            Thread_Sleep(1);
        }
        return true;
    };
    for (int t = 0; t < m_threadCount; ++t)
        if (m_threads[t].Created() && !await(m_threads[t])) return false;
    for (COggSyncGroup* g : m_syncGroups)
        if (g && !await(*g)) return false;
    return true;
}

// Reuses the first empty slot and never moves a group, because its index is the id that callers
// hold.
int COggAudio::OggSyncGroupList_Add(COggSyncGroup* group)
{
    for (size_t i = 0; i < m_syncGroups.size(); ++i) {
        if (!m_syncGroups[i]) {
            m_syncGroups[i] = group;
            return int(i);
        }
    }
    // The list grows by eight slots when full.
    if (m_syncGroups.size() == m_syncGroups.capacity()) m_syncGroups.reserve(m_syncGroups.size() + 8);
    m_syncGroups.push_back(group);
    return int(m_syncGroups.size()) - 1;
}

int COggAudio::CreateSyncGroup(bool loop)
{
    auto* g = new COggSyncGroup(loop);
    // Listed before Create, which needs the index for its messages; a failure empties the slot
    // again.
    const int index = OggSyncGroupList_Add(g);
    // A group takes as many sounds as one thread slot has channels. Before Setup that is 0, so
    // such a group exists but accepts none.
    const int capacity = m_threadCount > 0 ? m_channelCount / m_threadCount : 0;
    if (!g->Create(index, capacity)) {
        delete g;
        m_syncGroups[size_t(index)] = nullptr;
        return -1;
    }
    return index;
}

// Gives null for an index out of range or a destroyed group. The calls below rely on it to ignore
// an old id.
COggSyncGroup* COggAudio::SyncGroup(int index)
{
    if (index < 0 || size_t(index) >= m_syncGroups.size()) return nullptr;
    return m_syncGroups[size_t(index)];
}

void COggAudio::DestroySyncGroup(int index)
{
    COggSyncGroup* g = SyncGroup(index);
    if (!g) return;
    delete g;
    m_syncGroups[size_t(index)] = nullptr;
}

void COggAudio::DestroySyncGroups()
{
    for (size_t i = 0; i < m_syncGroups.size(); ++i) DestroySyncGroup(int(i));
    m_syncGroups.clear();
    // Ids start again at 0 after the clear, so an old index here could point to a different group
    // later.
    m_debugGroup = -1;
}

int COggAudio::AddToSyncGroup(int index, CSoundAsset* sound)
{
    if (sound->streamed && !sound->streamPath) {
        g_DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                               sound->fileName ? sound->fileName : "");
        return -1;
    }
    COggSyncGroup* g = SyncGroup(index);
    return g ? g->AddSound(sound) : -1;
}

void COggAudio::StartSyncGroup(int index)
{
    if (COggSyncGroup* g = SyncGroup(index)) g->RequestStart();
}

void COggAudio::StopSyncGroup(int index)
{
    if (COggSyncGroup* g = SyncGroup(index)) g->RequestStop();
}

void COggAudio::PauseSyncGroup(int index)
{
    if (COggSyncGroup* g = SyncGroup(index)) g->RequestPause();
}

void COggAudio::ResumeSyncGroup(int index)
{
    if (COggSyncGroup* g = SyncGroup(index)) g->RequestResume();
}

bool COggAudio::SyncGroupIsPlaying(int index)
{
    COggSyncGroup* g = SyncGroup(index);
    return g && g->IsPlaying();
}

float COggAudio::SyncGroupGetTrackPos(int index)
{
    COggSyncGroup* g = SyncGroup(index);
    return g ? g->TrackPosition() : -1.0f;
}

bool COggAudio::SyncGroupsUseSound(const CSoundAsset* sound)
{
    for (COggSyncGroup* g : m_syncGroups)
        if (g && g->UsesSound(sound)) return true;
    return false;
}

bool COggAudio::SyncGroupsUseAudioGroup(int group)
{
    for (COggSyncGroup* g : m_syncGroups)
        if (g && g->UsesAudioGroup(group)) return true;
    return false;
}


void COggAudio::Shutdown()
{
    if (m_threads) {
        // A slot that was never used returns from Destroy at once.
        for (int t = 0; t < m_threadCount; ++t) m_threads[t].Destroy();
        delete[] m_threads;
    }
    m_threads = nullptr;
    // With the counts at 0 and the pointer null, Update and a second Shutdown find nothing to do.
    m_threadCount = 0;
    m_channelCount = 0;
    DestroySyncGroups();
}

// ---------------------------------------------------------------------------
// Whole sounds.

bool Ogg_DecodeMemory(const uint8_t* data, size_t size, const char* name, uint8_t** pcm, size_t* bytes,
                      int* channels, int* rate)
{
    // On success the caller owns *pcm and frees it with delete[]; on failure the outputs are not
    // written. A stream that breaks off early still succeeds, with *bytes set to what was decoded.
    OggMemorySource memory{data, data ? size : 0, 0};
    OggVorbis_File vf{};
    const int rc = OpenCallbacks(&memory, &vf, Ogg_MemoryCallbacks());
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
    // Bytes in one frame: 16 bits for each of one or two channels. 44,100 stereo frames make
    // 176,400 bytes.
    const int frame = info->channels == 1 ? 2 : 4;
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    // The length must be known and the bytes must fit one AL buffer.
    const int64_t expected = total < 0 ? -1 : (total > INT32_MAX / frame ? -1 : total * frame);
    // At least one byte, so that an empty stream still gives a pointer to free. The nothrow form
    // turns a size that cannot be had into the message below.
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
        // A hole loses samples, so the size check after the loop reports the shortfall.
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
    // info points into the decoder, so its values are copied out before this frees them.
    ov_clear(&vf);
    return true;
}

// Returns an OpenAL buffer that the caller must delete, or 0 when there is nothing to play.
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
    // OpenAL has its own copy by now.
    delete[] pcm;
    return buffer;
}

// Reads length and format from the stream without decoding it. When it fails the sound is left as
// it was, so a sampleRate of 0 still means the header has not been read.
void OggInfo_Read(CSoundAsset* sound)
{
    OggVorbis_File vf{};
    // Declared outside the branch because the decoder reads through its address until ov_clear.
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
        if (OpenFile(f, &vf) < 0) {
            std::fclose(f);
            return;
        }
    } else {
        if (!sound->compressedData || sound->compressedSize <= 0) return;
        memory = {sound->compressedData, size_t(sound->compressedSize), 0};
        if (OpenCallbacks(&memory, &vf, Ogg_MemoryCallbacks()) < 0) return;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (info && info->rate > 0) {
        // 66,150 samples at 44,100 Hz give 1.5 seconds; an unknown total gives 0.
        sound->length = total == OV_EINVAL || total < 0 ? 0.0f : float(double(total) / double(info->rate));
        sound->sampleRate = int32_t(std::min<long>(info->rate, INT32_MAX));
        sound->channels = info->channels;
        sound->sampleCount = total < 0 ? 0 : total;
    }
    ov_clear(&vf);
}
