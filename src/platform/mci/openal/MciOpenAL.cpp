/*
 * Plays MP3 files on command: the text is split into words, the verb picks a handler, and most
 * handlers work on a Player found by name in g_Players. Open decodes a first block to prove that
 * the file holds sound, Start fills the source's queue, and Refill tops it up as blocks finish.
 * Refill runs from MciOpenAL_Update and from a mode query, so these must come often enough to keep
 * the queue from running dry. A Player owns its decoder and OpenAL objects and frees them when
 * destroyed, which needs the OpenAL context to be current still.
 */
#include "platform/mci/openal/MciOpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBlocks = 8;   // 0.74 s queued at 44.1 kHz: frames may come late
constexpr size_t kBlockFrames = 4096;

// The player's state as commands see it, not the source's own: a source that ran dry has stopped
// in OpenAL while its player is still Playing until Refill decides.
enum class Mode { Stopped, Playing, Paused };

// One open MP3 file: its decoder and the source its blocks are queued on.
struct Player {
    ~Player();

    std::string name;
    mpg123_handle* decoder = nullptr;
    ALuint source = 0;
    ALuint blocks[kBlocks] = {};
    long rate = 44100;
    int channels = 2;
    Mode mode = Mode::Stopped;
    bool repeat = false;
    bool decoderDone = false;     // the decoder gave its last sample (not repeating)
    int volume = 1000;            // 0..1000
    int64_t playedFrames = 0;     // frames of the blocks already played, from the start
    std::vector<int16_t> first;   // the block decoded at open, played first
};

std::vector<std::unique_ptr<Player>> g_Players;
bool g_DecoderLibrary = false;

// The order matters: OpenAL refuses to delete a buffer that is still attached to a source, so the
// source is stopped, emptied and deleted first. A source of 0 means that neither it nor the blocks
// exist, which is how Open leaves a player whose creation failed.
Player::~Player()
{
    if (source) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(kBlocks, blocks);
    }
    if (decoder) {
        mpg123_close(decoder);
        mpg123_delete(decoder);
    }
}

Player* Find(const std::string& name)
{
    for (auto& p : g_Players)
        if (MCI_Same(p->name, name.c_str())) return p.get();
    return nullptr;
}

// Decodes up to one block of frames, going round to the start when the
// player repeats. Empty when the file has no more to give.
std::vector<int16_t> Decode(Player& p)
{
    std::vector<int16_t> out;
    // The decoder already stands behind this block, so it must go out before anything more is
    // read.
    if (!p.first.empty()) {
        out.swap(p.first);
        return out;
    }
    // Counted in samples, not frames: 4096 frames of stereo are 8192.
    const size_t want = kBlockFrames * size_t(p.channels);
    out.resize(want);
    size_t have = 0;
    bool wrapped = false;   // a repeat that found nothing to play must not spin
    while (have < want && !p.decoderDone) {
        size_t done = 0;
        const int r = mpg123_read(p.decoder, reinterpret_cast<unsigned char*>(out.data() + have),
                                  (want - have) * sizeof(int16_t), &done);
        have += done / sizeof(int16_t);
        // Any sound after a wrap permits the next one, so a clip shorter than a block can go round
        // several times within it.
        if (done > 0) wrapped = false;
        if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
        if (r == MPG123_DONE && p.repeat && !wrapped && mpg123_seek(p.decoder, 0, SEEK_SET) >= 0) {
            wrapped = true;
            continue;
        }
        p.decoderDone = true;
    }
    // Keeps whole frames only: 4097 stereo samples become 4096, since a lone sample would put left
    // and right out of step.
    out.resize(have - have % size_t(p.channels));
    return out;
}

// False when the decoder has no more to give; the block then stays off the queue until Start
// queues the blocks afresh.
bool Queue(Player& p, ALuint block)
{
    const std::vector<int16_t> pcm = Decode(p);
    if (pcm.empty()) return false;
    alBufferData(block, p.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                 ALsizei(pcm.size() * sizeof(int16_t)), ALsizei(p.rate));
    alSourceQueueBuffers(p.source, 1, &block);
    return true;
}

// OpenAL lets the queue be detached only while the source is neither playing nor paused, hence the
// stop first. Buffer 0 then releases all the blocks, played or not, for new data.
void Unqueue(Player& p)
{
    alSourceStop(p.source);
    alSourcei(p.source, AL_BUFFER, 0);
}

// Fills up to kBlocks blocks from the decoder's present position. After a seek to the end without
// repeat there may be none, and the player then stays stopped.
void Start(Player& p)
{
    Unqueue(p);
    for (ALuint block : p.blocks)
        if (!Queue(p, block)) break;
    ALint queued = 0;
    alGetSourcei(p.source, AL_BUFFERS_QUEUED, &queued);
    if (queued == 0) {
        p.mode = Mode::Stopped;
        return;
    }
    alSourcef(p.source, AL_GAIN, float(p.volume) / 1000.0f);
    alSourcePlay(p.source);
    p.mode = Mode::Playing;
}

// The queued blocks and the one kept from open belong to the old position, so both go before the
// decoder moves. playedFrames takes the position mpg123 reports afterwards, not the one asked for.
void Rewind(Player& p, int64_t frame)
{
    Unqueue(p);
    p.first.clear();
    p.decoderDone = false;
    mpg123_seek(p.decoder, off_t(std::max<int64_t>(frame, 0)), SEEK_SET);
    const off_t at = mpg123_tell(p.decoder);
    p.playedFrames = at < 0 ? 0 : int64_t(at);
}

void Refill(Player& p)
{
    ALint processed = 0;
    alGetSourcei(p.source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint block = 0;
        alSourceUnqueueBuffers(p.source, 1, &block);
        ALint bytes = 0;
        alGetBufferi(block, AL_SIZE, &bytes);
        // The size is asked for because a last block may be short, and before Queue overwrites it.
        // A full stereo block has 16384 bytes, at 4 a frame 4096 frames.
        p.playedFrames += bytes / ALint(sizeof(int16_t) * size_t(p.channels));
        Queue(p, block);
    }
    ALint state = 0, queued = 0;
    alGetSourcei(p.source, AL_SOURCE_STATE, &state);
    // Read after the refill, so zero means that the decoder had nothing left either.
    alGetSourcei(p.source, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_PLAYING) return;
    if (queued > 0) alSourcePlay(p.source);   // the stream ran dry for a moment
    else p.mode = Mode::Stopped;              // played to its end
}

int64_t LengthMs(const Player& p)
{
    const off_t frames = mpg123_length(p.decoder);
    return frames < 0 ? 0 : int64_t(frames) * 1000 / p.rate;
}

// playedFrames covers the blocks already taken off the queue, and AL_SAMPLE_OFFSET counts from the
// head of what is still queued, so the sum is the place being heard. With repeat the count runs on
// across rounds: 125000 ms in a 60000 ms file gives 5000. A length of 0 means unknown and skips
// both limits.
int64_t PositionMs(const Player& p)
{
    ALint offset = 0;
    if (p.mode != Mode::Stopped) alGetSourcei(p.source, AL_SAMPLE_OFFSET, &offset);
    int64_t ms = (p.playedFrames + offset) * 1000 / p.rate;
    const int64_t length = LengthMs(p);
    if (length > 0 && p.repeat) ms %= length;
    return length > 0 ? std::min(ms, length) : ms;
}

bool IsCd(const MciCommand& c)
{
    return MCI_Same(c.Word(1), "cdaudio") || MCI_Same(c.After("type"), "cdaudio");
}

MciError Open(const MciCommand& c)
{
    const std::string& file = c.Word(1);
    const std::string type = c.After("type");
    if (file.empty()) return kMciErrBadArgument;
    if (!type.empty() && !MCI_Same(type, "mpegvideo")) return kMciErrUnknownType;
    const std::string name = c.Has("alias") ? c.After("alias") : file;
    if (name.empty()) return kMciErrBadArgument;
    if (Find(name)) return kMciErrAliasInUse;
    if (!alcGetCurrentContext()) return kMciErrNoSound;
    const std::string path = g_MciHost.resolveRead(file.c_str());
    if (path.empty()) return kMciErrFileNotOpened;
    if (!g_DecoderLibrary) {
        // Needed by older libmpg123 versions, a no-op for newer ones.
        mpg123_init();
        g_DecoderLibrary = true;
    }
    auto p = std::make_unique<Player>();
    p->name = name;
    p->decoder = mpg123_new(nullptr, nullptr);
    if (!p->decoder) return kMciErrFileNotOpened;
    mpg123_param(p->decoder, MPG123_FLAGS, MPG123_QUIET, 0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(p->decoder, path.c_str()) != MPG123_OK ||
        mpg123_getformat(p->decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 ||
        channels > 2)
        return kMciErrFileNotOpened;
    // Every block comes out as 16-bit samples at the file's own rate.
    mpg123_format_none(p->decoder);
    if (mpg123_format(p->decoder, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return kMciErrFileNotOpened;
    p->rate = rate;
    p->channels = channels;
    // A file shorter than one block sets decoderDone already here; the first play then rewinds and
    // decodes it anew.
    p->first = Decode(*p);
    if (p->first.empty()) return kMciErrFileNotOpened;   // not a sample decodes
    // Clears an error left by earlier calls, which the check below would take for its own.
    alGetError();
    alGenSources(1, &p->source);
    if (alGetError() != AL_NO_ERROR) {
        p->source = 0;
        return kMciErrNoSound;
    }
    alGenBuffers(kBlocks, p->blocks);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &p->source);
        p->source = 0;
        return kMciErrNoSound;
    }
    // Music is heard as it is, wherever the listener stands.
    alSourcei(p->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(p->source, AL_POSITION, 0, 0, 0);
    alSourcef(p->source, AL_ROLLOFF_FACTOR, 0);
    g_Players.push_back(std::move(p));
    return kMciOk;
}

MciError Close(const MciCommand& c)
{
    if (MCI_Same(c.Word(1), "all")) {
        g_Players.clear();
        return kMciOk;
    }
    for (auto it = g_Players.begin(); it != g_Players.end(); ++it)
        if (MCI_Same((*it)->name, c.Word(1).c_str())) {
            g_Players.erase(it);
            return kMciOk;
        }
    return kMciErrNoDevice;
}

// A whole number from a word, or -1 when it is not one.
int64_t Number(const std::string& word)
{
    // Twelve digits at most keep the later product with the rate within 64 bits: 999999999999
    // times 48000 is about 4.8e16. Signs are refused, which leaves -1 free to mean failure.
    if (word.empty() || word.size() > 12) return -1;
    for (char ch : word)
        if (ch < '0' || ch > '9') return -1;
    return std::atoll(word.c_str());
}

MciError Play(Player& p, const MciCommand& c)
{
    if (c.Has("repeat")) p.repeat = true;
    if (c.Has("from")) {
        const int64_t ms = Number(c.After("from"));
        if (ms < 0) return kMciErrBadArgument;
        // Milliseconds to frames: 2000 ms at 44100 Hz is frame 88200.
        Rewind(p, ms * p.rate / 1000);
        Start(p);
        return kMciOk;
    }
    if (p.mode == Mode::Paused) {
        alSourcePlay(p.source);
        p.mode = Mode::Playing;
    } else if (p.mode == Mode::Stopped) {
        if (p.decoderDone) Rewind(p, 0);   // played to its end: from the start again
        Start(p);
    }
    return kMciOk;
}

MciError Status(Player& p, const MciCommand& c, std::string& answer)
{
    const std::string& item = c.Word(2);
    if (MCI_Same(item, "mode")) {
        // Lets a song that has just ended answer "stopped" without waiting for the next update.
        if (p.mode == Mode::Playing) Refill(p);
        answer = p.mode == Mode::Playing ? "playing" : p.mode == Mode::Paused ? "paused" : "stopped";
    } else if (MCI_Same(item, "length")) {
        answer = std::to_string(LengthMs(p));
    } else if (MCI_Same(item, "position")) {
        answer = std::to_string(PositionMs(p));
    } else if (MCI_Same(item, "ready")) {
        answer = "true";
    } else if (MCI_Same(item, "volume")) {
        answer = std::to_string(p.volume);
    } else {
        return kMciErrBadArgument;
    }
    return kMciOk;
}

MciError Set(const MciCommand& c)
{
    // Time is always counted in milliseconds and every seek is exact.
    if (MCI_Same(c.Word(2), "time") && MCI_Same(c.Word(3), "format") &&
        (MCI_Same(c.Word(4), "milliseconds") || MCI_Same(c.Word(4), "ms")))
        return kMciOk;
    if (MCI_Same(c.Word(2), "seek") && MCI_Same(c.Word(3), "exactly")) return kMciOk;
    return kMciErrBadArgument;
}

MciError Command(const MciCommand& c, std::string& answer)
{
    const std::string& verb = c.Word(0);
    if (verb.empty()) return kMciErrEmptyCommand;
    static const char* const kVerbs[] = {"open", "close", "play", "stop", "pause", "resume",
                                         "seek", "status", "set", "setaudio"};
    bool known = false;
    for (const char* v : kVerbs) known = known || MCI_Same(verb, v);
    if (!known) return kMciErrUnknownCommand;
    // Tested before Find, so that cdaudio gives the CD error and not "no device"; an unknown verb
    // has already failed by then.
    if (IsCd(c)) return kMciErrNoCdDrive;
    if (MCI_Same(verb, "open")) return Open(c);
    if (MCI_Same(verb, "close")) return Close(c);
    Player* p = Find(c.Word(1));
    if (!p) return kMciErrNoDevice;
    if (MCI_Same(verb, "play")) return Play(*p, c);
    if (MCI_Same(verb, "stop")) {
        Unqueue(*p);
        p->first.clear();
        p->mode = Mode::Stopped;
        return kMciOk;
    }
    if (MCI_Same(verb, "pause")) {
        if (p->mode == Mode::Playing) {
            alSourcePause(p->source);
            p->mode = Mode::Paused;
        }
        return kMciOk;
    }
    // Only a paused player reacts; for a stopped one the command succeeds and starts nothing.
    if (MCI_Same(verb, "resume")) {
        if (p->mode == Mode::Paused) {
            alSourcePlay(p->source);
            p->mode = Mode::Playing;
        }
        return kMciOk;
    }
    if (MCI_Same(verb, "seek")) {
        const std::string to = c.After("to");
        int64_t frame = 0;
        if (MCI_Same(to, "end")) frame = std::max<int64_t>(int64_t(mpg123_length(p->decoder)), 0);
        else if (!MCI_Same(to, "start")) {
            // A missing value arrives as the empty text and is refused here as -1.
            const int64_t ms = Number(to);
            if (ms < 0) return kMciErrBadArgument;
            frame = ms * p->rate / 1000;
        }
        Rewind(*p, frame);
        // Even a playing file is left stopped at the new place; a later play goes on from there.
        p->mode = Mode::Stopped;
        return kMciOk;
    }
    if (MCI_Same(verb, "status")) return Status(*p, c, answer);
    if (MCI_Same(verb, "set")) return Set(c);
    // setaudio NAME volume to N
    if (!MCI_Same(c.Word(2), "volume")) return kMciErrBadArgument;
    const int64_t v = Number(c.After("to"));
    if (v < 0) return kMciErrBadArgument;
    // Stored as well as applied, because Start sets the gain from it again. 500 gives a gain of
    // 0.5, and values above 1000 count as 1000.
    p->volume = int(std::min<int64_t>(v, 1000));
    alSourcef(p->source, AL_GAIN, float(p->volume) / 1000.0f);
    return kMciOk;
}

} // namespace

MciError MciOpenAL_Send(const char* command, char* reply, unsigned replyLength)
{
    std::string answer;
    const MciError e = Command(MCI_Split(command), answer);
    MCI_WriteReply(reply, replyLength, e == kMciOk ? answer : std::string());
    return e;
}

void MciOpenAL_Update()
{
    // Paused players must be skipped: Refill starts a source that has blocks queued but is not
    // playing.
    for (auto& p : g_Players)
        if (p->mode == Mode::Playing) Refill(*p);
}

void MciOpenAL_CloseAll() { g_Players.clear(); }
