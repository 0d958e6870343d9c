// The legacy sound system: its sound table, the hardware slots with their
// samples, the back end and the music played through media commands.
#include "audio/Audio_Main.h"
#include "audio/Sound_Main.h"
#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "files/LoadSave.h"
#include "files/Support_Stream.h"
#include "platform/mci/Mci.h"

#include <AL/alut.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

// sounds and names run in parallel and both hold count entries. A deleted sound leaves nulls
// behind, so the indices of the others never shift.
SoundTable g_Sounds;
std::vector<SoundSlot> g_SoundSlots;
SoundHardware* g_SoundHardware = nullptr;
std::string g_MusicName;
float g_MusicVolume = 1.0f;
// 0 means no music is open. MCIMusic_Play adds one and MCIMusic_Stop returns to 0, so music
// started after a stop is "MediaFile1" again.
int g_MusicAlias = 0;

namespace {

// The nine four-byte fields that Sound_Init reads from a record: 9 * 4 = 36.
constexpr uint32_t kSondRecordSize = 36;

float g_MusicFadeStep = 0.0f;
int g_MusicFadeSteps = 0;
// The file-name text of the sound last sent to the music path.
std::string g_FrontMusicText;

// Initialised is false before Init and after Quit, so the front end may be called at either time
// and does nothing.
bool HardwareOff() { return g_AudioDisabled || !g_SoundHardware || !g_SoundHardware->Initialised(); }

void SoundHardware_CheckError()
{
    const ALenum al = alGetError();
    if (al != AL_NO_ERROR) g_DebugConsole->Output("AL Error : %08x(%d)\n", unsigned(al), int(al));
    const ALenum alut = alutGetError();
    if (alut != ALUT_ERROR_NO_ERROR) g_DebugConsole->Output("ALUT Error : %s\n", alutGetErrorString(alut));
}

// The order matters: OpenAL refuses to delete a buffer that is still attached to a source, so the
// sources are stopped and detached before anything is deleted.
void FreeSample(SoundSample* sample)
{
    if (!sample) return;
    alSourceStopv(4, sample->sources);
    for (ALuint s : sample->sources) alSourcei(s, AL_BUFFER, 0);
    alDeleteSources(4, sample->sources);
    alDeleteBuffers(1, &sample->buffer);
    delete sample;
}

// The entry is blanked, not erased, so other sounds' slot numbers stay valid and Sound_AllocSlot
// can hand this one out again. A slot of -1 or one past the end is ignored.
void FreeSlot(int slot)
{
    if (slot < 0 || size_t(slot) >= g_SoundSlots.size()) return;
    SoundSlot& s = g_SoundSlots[size_t(slot)];
    FreeSample(s.sample);
    s = SoundSlot{};
}

// The comparison is case-sensitive: "a.mp3" ends with ".mp3", "a.MP3" does not.
bool EndsWith(const char* text, const char* tail)
{
    const size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::memcmp(text + n - m, tail, m) == 0;
}

// The part of a path after its last slash or backslash.
const char* NamePart(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// A slot is taken even when no sample comes of it. Music (stored kind 1, which also covers kind 3)
// has no sample because it plays by file name, and a wave that fails to load leaves the sample
// null.
int Sound_LoadSlotFromData(const uint8_t* bytes, uint32_t size, int kind)
{
    const int slot = Sound_AllocSlot(kind);
    const int stored = g_SoundSlots[size_t(slot)].kind;
    if (stored != 1 && bytes && g_SoundHardware)
        g_SoundSlots[size_t(slot)].sample = g_SoundHardware->Load(bytes, size);
    return slot;
}

int Sound_LoadSlotFromStream(CStream* stream, int kind)
{
    const int slot = Sound_AllocSlot(kind);
    if (g_SoundHardware)
        g_SoundSlots[size_t(slot)].sample =
            g_SoundHardware->Load(stream->GetMemory(), size_t(std::max<int64_t>(stream->GetSize(), 0)));
    return slot;
}

// Deleting a CSound also releases its hardware slot through Reset, so a sound that is still
// playing is stopped here. The names belong to the table and are freed separately.
void FreeTable()
{
    for (CSound* s : g_Sounds.sounds) delete s;
    for (char* n : g_Sounds.names) VM_Free(n);
    g_Sounds = SoundTable{};
}

} // namespace

// ---------------------------------------------------------------------------
// CSound

CSound::CSound() { Reset(); }
CSound::~CSound() { Reset(); }

// Also run by the constructor, where the member initialisers have already set slot to -1 and the
// pointers to null. The embedded bytes are only forgotten, since they belong to the package.
void CSound::Reset()
{
    Release();
    VM_Free(extension);
    VM_Free(fileName);
    extension = fileName = nullptr;
    if (data) CStream::Delete(data);
    data = nullptr;
    kind = -1;
    preload = true;
    effects = 0;
    volume = 1.0;
    pan = 0.0;
    embedded = nullptr;
    embeddedSize = 0;
    audoIndex = -1;
}

// Meant for a fresh CSound: it overwrites extension and fileName without freeing them. No slot is
// taken here; that waits for Sound_PreloadAll or the first GetHardwareSound.
void CSound::LoadFromSOND(int kind_, const char* extension_, const char* fileName_, int effects_, double volume_,
                          double pan_, bool preload_, int audoIndex_)
{
    kind = kind_;
    extension = VM_StrDup(extension_);
    fileName = VM_StrDup(fileName_);
    effects = effects_;
    volume = volume_;
    pan = pan_;
    preload = preload_;
    audoIndex = audoIndex_;
}

bool CSound::LoadFromFile(const char* file, int kind_, bool preload_)
{
    // Resetting before any check means that a failed load leaves an empty sound, not the previous
    // one.
    Reset();
    if (!file || !*file) return false;
    // One resolution for the test and the read: the save area's file, else
    // the game folder's; nothing else is looked at.
    const std::string path = LoadSave_ReadOrderPath(file);
    if (path.empty()) return false;
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (!bytes) return false;
    // SoundHardware::Load has the same limit, because ALUT takes the length as a 32-bit signed
    // number.
    if (size > size_t(INT32_MAX)) {
        VM_Free(bytes);
        return false;
    }
    // The dot is looked for in the name only, so a dot in a folder does not count:
    // "my.dir/theme.mp3" gives the name "theme.mp3" and the extension ".mp3", and "my.dir/theme"
    // gives an empty extension.
    const char* name = NamePart(file);
    const char* dot = std::strrchr(name, '.');
    extension = VM_StrDup(dot ? dot : "");
    fileName = VM_StrDup(name);
    data = new CStream(int64_t(size));
    data->WriteBuffer(bytes, int64_t(size));
    data->Seek(0, 0);
    VM_Free(bytes);
    kind = kind_;
    preload = preload_;
    if (preload) Prepare();
    return true;
}

void CSound::Prepare()
{
    // A sound prepared again gives its old slot back first.
    Release();
    // Music needs a slot only to carry its kind, so no bytes are passed. Other sounds need
    // embedded or file data; without either, or with the kind -1 of an empty sound, slot stays -1.
    if (kind != 0 && extension && std::strncmp(extension, ".mp3", 4) == 0) {
        slot = Sound_LoadSlotFromData(nullptr, 0, kind);
    } else if (kind == 0 || kind == 1 || kind == 2) {
        if (embedded) slot = Sound_LoadSlotFromData(embedded, embeddedSize, kind);
        else if (data) slot = Sound_LoadSlotFromStream(data, kind);
    } else if (kind == 3) {
        slot = Sound_LoadSlotFromData(nullptr, 0, kind);
    }
    // Effects and panning are accepted and do nothing.
    if (slot >= 0) Sound_SetVolume(slot, volume, 0);
}

void CSound::Preload()
{
    if (preload) Prepare();
}

void CSound::Release()
{
    FreeSlot(slot);
    slot = -1;
}

int CSound::GetHardwareSound()
{
    // A sound that got no slot is prepared again at each call. One that got a slot without a
    // sample is not, because its slot is no longer negative.
    if (slot < 0) Prepare();
    return slot;
}

// ---------------------------------------------------------------------------
// The table

bool Sound_Init(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_DebugConsole->Output("Sound_Init()\n");
    // The old table goes before the new one is checked, so a refused package leaves no legacy
    // sounds at all.
    FreeTable();
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    // Checked before the table is sized, so a damaged count cannot ask for a huge allocation.
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("SOND: count %u larger than the chunk", count);
    SoundTable table;
    table.sounds.assign(count, nullptr);
    table.names.assign(count, nullptr);
    table.count = int(count);
    // The new table stays local until it is complete, so a refusal must free the sounds and names
    // built so far.
    auto refuse = [&](const char* what, uint32_t i) {
        for (CSound* s : table.sounds) delete s;
        for (char* n : table.names) VM_Free(n);
        return Package_Fail("SOND: sound %u %s", i, what);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        // A zero offset marks an empty slot. It keeps its index with a null sound and a null name.
        if (at == 0) continue;
        ByteReader rec = pkg.at(at, kSondRecordSize);
        const uint32_t nameAt = rec.u32();
        const int32_t kind = rec.i32();
        const uint32_t extensionAt = rec.u32();
        const uint32_t fileAt = rec.u32();
        const int32_t effects = rec.i32();
        const float volume = rec.f32();
        const float pan = rec.f32();
        const uint32_t preload = rec.u32();
        const int32_t audo = rec.i32();
        if (!rec.ok()) return refuse("has a record outside the package", i);
        // All three texts are checked before the CSound is created, so a refusal here has no
        // half-built sound to free.
        const char* name = nullptr;
        const char* extension = nullptr;
        const char* file = nullptr;
        if (!Package_ReadString(package, size, nameAt, name)) return refuse("has a name outside the package", i);
        if (!Package_ReadString(package, size, extensionAt, extension))
            return refuse("has an extension outside the package", i);
        if (!Package_ReadString(package, size, fileAt, file)) return refuse("has a file name outside the package", i);
        auto* s = new CSound;
        s->LoadFromSOND(kind, extension, file, effects, volume, pan, preload != 0, audo);
        table.sounds[i] = s;
        table.names[i] = VM_StrDup(name);
    }
    g_Sounds = std::move(table);
    return true;
}

// Works on the sounds already in g_Sounds, so Sound_Init has to run first.
bool Wave_Init(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_DebugConsole->Output("Wave_Init()\n");
    const ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("AUDO: count %u larger than the chunk", count);
    const ByteReader list = r;
    for (int i = 0; i < g_Sounds.count; ++i) {
        CSound* s = g_Sounds.sounds[size_t(i)];
        if (!s) continue;
        // The old binding is dropped before the checks, so a sound without a usable entry does not
        // keep a pointer from an earlier call.
        s->embedded = nullptr;
        s->embeddedSize = 0;
        if (s->audoIndex < 0 || uint32_t(s->audoIndex) >= count) continue;
        // The first 4 bytes of the chunk are the count, so index 3 reads its offset at 4 + 4 * 3 =
        // 16.
        ByteReader slot = list.at(4 + 4 * size_t(s->audoIndex), 4);
        const uint32_t offset = slot.u32();
        if (offset == 0) continue;
        // The entry's size word and all its bytes must lie in the package.
        ByteReader entry = pkg.from(offset);
        const uint32_t n = entry.u32();
        const uint8_t* bytes = entry.take(n);
        // A bad entry costs only its own sound: it is logged, and the package is still accepted.
        if (!entry.ok() || !bytes) {
            g_DebugConsole->Output("Wave_Init: entry %d of sound %d lies outside the package\n", s->audoIndex, i);
            continue;
        }
        // Points into the package without copying. The package memory must outlive the sound,
        // because Prepare may read these bytes much later.
        s->embedded = bytes;
        s->embeddedSize = n;
    }
    return true;
}

// Has to follow both Wave_Init and SoundHardware::Init. Preparing a wave earlier would give it a
// slot without a sample, and GetHardwareSound would not try again.
bool Sound_PreloadAll()
{
    for (CSound* s : g_Sounds.sounds)
        if (s) s->Preload();
    return true;
}

int Sound_GetCount() { return g_Sounds.count; }

bool Sound_Exists(int index)
{
    return index >= 0 && index < g_Sounds.count && g_Sounds.sounds[size_t(index)] != nullptr;
}

CSound* Sound_Get(int index) { return Sound_Exists(index) ? g_Sounds.sounds[size_t(index)] : nullptr; }

const char* Sound_GetName(int index)
{
    if (!Sound_Exists(index)) return "<undefined>";
    const char* name = g_Sounds.names[size_t(index)];
    // The name can be null for an existing sound: Sound_Replace can fill a deleted slot, and it
    // does not set a name.
    return name ? name : "<undefined>";
}

int Sound_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_Sounds.count; ++i) {
        const char* n = g_Sounds.names[size_t(i)];
        if (n && std::strcmp(n, name) == 0) return i;
    }
    return -1;
}

int Sound_FindLegacyAsset(const char* name) { return Sound_Find(name); }

int Sound_Add(const char* file, int kind, bool preload)
{
    // The new sound's index is the old count, and count grows even if the load fails: with 5
    // sounds a failed add returns -1 but leaves 6 entries.
    const int index = g_Sounds.count;
    g_Sounds.sounds.push_back(new CSound);
    g_Sounds.names.push_back(VM_StrDup(file ? file : ""));
    ++g_Sounds.count;
    return g_Sounds.sounds.back()->LoadFromFile(file, kind, preload) ? index : -1;
}

bool Sound_Replace(int index, const char* file, int kind, bool preload)
{
    if (index < 0 || index >= g_Sounds.count) return false;
    // The old sound goes first, so a failed load leaves an empty sound at this index. The name in
    // the table is not changed.
    delete g_Sounds.sounds[size_t(index)];
    auto* s = new CSound;
    g_Sounds.sounds[size_t(index)] = s;
    return s->LoadFromFile(file, kind, preload);
}

bool Sound_Delete(int index)
{
    if (!Sound_Exists(index)) return false;
    delete g_Sounds.sounds[size_t(index)];
    VM_Free(g_Sounds.names[size_t(index)]);
    g_Sounds.sounds[size_t(index)] = nullptr;
    g_Sounds.names[size_t(index)] = nullptr;
    return true;
}

void Sound_Clear() { FreeTable(); }
void Sound_FreeAll() { FreeTable(); }

// ---------------------------------------------------------------------------
// Slots

int Sound_AllocSlot(int kind)
{
    // The lowest free slot is taken: with 0 and 2 in use the result is 1. Growing the vector may
    // move it, so no reference to a slot may be kept across this call.
    size_t i = 0;
    while (i < g_SoundSlots.size() && g_SoundSlots[i].used) ++i;
    if (i == g_SoundSlots.size()) g_SoundSlots.emplace_back();
    g_SoundSlots[i].used = true;
    g_SoundSlots[i].kind = kind == 3 ? 1 : kind;
    g_SoundSlots[i].sample = nullptr;
    return int(i);
}

// The sample stays owned by its slot; the pointer is invalid once the slot is freed.
SoundSample* Sound_SlotSample(int slot)
{
    if (slot < 0 || size_t(slot) >= g_SoundSlots.size() || !g_SoundSlots[size_t(slot)].used) return nullptr;
    return g_SoundSlots[size_t(slot)].sample;
}

// ---------------------------------------------------------------------------
// The back end

void SoundHardware::Init()
{
    // With audio off m_initialised stays false, which makes Load, Tick and the front end do
    // nothing.
    if (g_AudioDisabled) return;
    m_initialised = true;
    g_MusicName.clear();
    SoundHardware_CheckError();
}

void SoundHardware::Quit()
{
    if (!m_initialised) return;
    MCIMusic_Stop();
    g_MusicName.clear();
    g_FrontMusicText.clear();
    MCI_CloseAll();
    // The sounds outlive their slots here. A slot number kept past this point could later name
    // another sound's slot, and Release would free that one; with -1 the sound is simply prepared
    // again when needed.
    for (CSound* s : g_Sounds.sounds)
        if (s) s->slot = -1;
    for (size_t i = 0; i < g_SoundSlots.size(); ++i) FreeSlot(int(i));
    g_SoundSlots.clear();
    m_initialised = false;
}

namespace {

// Packs the first character into the lowest byte, to match words read in little-endian order:
// "RIFF" becomes 0x46464952. The array size of 5 is four characters and the terminator.
constexpr uint32_t FourCC(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

enum class RiffCheck { kNotRiff, kGood, kDataCut, kDamaged };

// ALUT's wave reader walks the chunks of a "RIFF" image until it meets the
// samples ("data"), trusting every chunk length, so an image cut short sends
// it past the end of the block. Here the walk is made first: every chunk
// header and body up to the samples must lie inside the image, and a format
// chunk must come before them. A data chunk that claims more than the image
// holds (a file cut short, or a writer that never filled in the length) is
// kDataCut; dataLengthAt is then the offset of its length word and
// blockAlign the format's bytes per sample frame.
RiffCheck CheckRiffChunks(const uint8_t* image, size_t size, size_t* dataLengthAt, uint32_t* blockAlign)
{
    ByteReader r(image, size);
    if (size < 4 || r.u32() != FourCC("RIFF")) return RiffCheck::kNotRiff;
    r.u32();   // the RIFF length: the chunks say what is there
    if (r.u32() != FourCC("WAVE")) return RiffCheck::kDamaged;
    bool format = false;
    while (r.ok()) {
        const uint32_t id = r.u32();
        // Noted before the length is read, so that Load can overwrite this very word.
        const size_t lengthAt = r.pos();
        const uint32_t length = r.u32();
        if (!r.ok()) return RiffCheck::kDamaged;
        if (id == FourCC("data")) {
            if (!format) return RiffCheck::kDamaged;
            if (length <= r.remaining()) return RiffCheck::kGood;
            *dataLengthAt = lengthAt;
            return RiffCheck::kDataCut;
        }
        if (id == FourCC("fmt ")) {
            if (length < 16) return RiffCheck::kDamaged;
            // Reads through a second reader, so r stays at the start of the body for the skip
            // below. A length that runs past the image is caught by the check after this block.
            ByteReader f = r.at(r.pos(), length);
            // Format tag, channels, sample rate and byte rate take 2 + 2 + 4 + 4 = 12 bytes; the
            // block alignment follows. For 16-bit stereo it is 4.
            f.skip(12);
            *blockAlign = f.u16();
            format = true;
        }
        if (length > r.remaining()) return RiffCheck::kDamaged;
        r.skip(length);
        // A chunk of 5 bytes takes up 6. The padding byte may be absent at the very end of the
        // image, hence the test of what remains.
        if ((length & 1) && r.remaining() > 0) r.skip(1);   // chunks are padded to an even length
    }
    return RiffCheck::kDamaged;
}

} // namespace

SoundSample* SoundHardware::Load(const void* image, size_t size)
{
    if (g_AudioDisabled || !m_initialised || !image || size == 0 || size > size_t(INT32_MAX)) return nullptr;
    size_t dataLengthAt = 0;
    uint32_t blockAlign = 1;
    // Declared outside the switch because image may point into it until ALUT has read the data.
    std::vector<uint8_t> mended;
    switch (CheckRiffChunks(static_cast<const uint8_t*>(image), size, &dataLengthAt, &blockAlign)) {
    case RiffCheck::kNotRiff:
    case RiffCheck::kGood:
        break;
    case RiffCheck::kDataCut: {
        // The whole sample frames there are played: a copy whose data length
        // is what is left.
        const uint8_t* bytes = static_cast<const uint8_t*>(image);
        mended.assign(bytes, bytes + size);
        // For an image of 1047 bytes with its data length word at 40, 1047 - 44 = 1003 bytes are
        // left. With 4 bytes per frame the odd 3 are dropped and 1000 is written as the length.
        uint32_t left = uint32_t(size - (dataLengthAt + 4));
        if (blockAlign > 1) left -= left % blockAlign;
        std::memcpy(mended.data() + dataLengthAt, &left, 4);
        image = mended.data();
        break;
    }
    case RiffCheck::kDamaged:
        g_DebugConsole->Output("Sound load: the wave file's chunks run past its end\n");
        return nullptr;
    }
    // Clears errors left by earlier calls, which would otherwise make this load look failed.
    alGetError();
    alutGetError();
    const ALuint buffer = alutCreateBufferFromFileImage(image, ALsizei(size));
    const ALenum alut = alutGetError();
    if (alut != ALUT_ERROR_NO_ERROR) {
        g_DebugConsole->Output("ALUT error on load %08x(%d) : %s\n", unsigned(alut), int(alut),
                               alutGetErrorString(alut));
        if (buffer) alDeleteBuffers(1, &buffer);
        return nullptr;
    }
    const ALenum al = alGetError();
    if (al != AL_NO_ERROR || buffer == AL_NONE) {
        g_DebugConsole->Output("AL error on load %08x(%d)\n", unsigned(al), int(al));
        if (buffer) alDeleteBuffers(1, &buffer);
        return nullptr;
    }
    auto* sample = new SoundSample;
    sample->buffer = buffer;
    alGenSources(4, sample->sources);
    SoundHardware_CheckError();
    for (ALuint s : sample->sources) {
        alSourcei(s, AL_BUFFER, ALint(buffer));
        SoundHardware_CheckError();
    }
    return sample;
}

void SoundHardware::Play(SoundSample* sample, bool loop)
{
    if (g_AudioDisabled || !sample) return;
    const ALuint source = sample->sources[sample->next];
    // Runs 0, 1, 2, 3 and back to 0. Up to four plays overlap; a fifth takes the first source
    // again and restarts it if it is still sounding.
    sample->next = (sample->next + 1) & 3;
    alSourcef(source, AL_GAIN, sample->volume * m_masterVolume);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(source);
}

void SoundHardware::Stop(SoundSample* sample)
{
    if (g_AudioDisabled || !sample) return;
    alSourceStopv(4, sample->sources);
}

bool SoundHardware::Playing(SoundSample* sample)
{
    if (g_AudioDisabled || !sample) return false;
    // One of the four sources playing is enough, as earlier plays may overlap with later ones.
    for (ALuint s : sample->sources) {
        ALint state = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return true;
    }
    return false;
}

// Sources already playing keep their gain until a fade step or a new play sets it. Music does not
// use this volume.
void SoundHardware::SetMasterVolume(float volume) { m_masterVolume = volume; }

void SoundHardware::SetVolume(SoundSample* sample, float volume, int ms)
{
    if (g_AudioDisabled) return;
    const int steps = Audio_FadeFrames(ms);
    // Only the step is worked out here, and Tick applies it. From 1.0 to 0.4 in 3 frames the step
    // is -0.2. A new call replaces a running fade and starts from the volume reached so far.
    if (sample) {
        sample->fadeStep = (volume - sample->volume) / float(steps);
        sample->fadeSteps = steps;
    } else {
        g_MusicFadeStep = (volume - g_MusicVolume) / float(steps);
        g_MusicFadeSteps = steps;
    }
}

void SoundHardware::PlayMP3(const char* file, bool loop)
{
    if (g_AudioDisabled) return;
    // Only one piece of music plays at a time. Without the stop, MCIMusic_Play would move on to
    // the next alias and the old one could no longer be closed by MCIMusic_Stop.
    if (!g_MusicName.empty()) StopMusic();
    g_MusicName = file;
    MCIMusic_Play(file, loop);
}

void SoundHardware::PlayMIDI(const char* file, bool loop)
{
    if (g_AudioDisabled) return;
    if (!g_MusicName.empty()) StopMusic();
    // A MIDI sound is heard through the ".mp3" file of the same name.
    std::string name = file;
    // Everything after the last dot is replaced: "songs/a.midi" becomes "songs/a.mp3".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.replace(dot + 1, std::string::npos, "mp3");
    g_MusicName = name;
    MCIMusic_Play(name.c_str(), loop);
}

void SoundHardware::StopMusic()
{
    if (g_AudioDisabled) return;
    g_MusicName.clear();
    MCIMusic_Stop();
}

bool SoundHardware::PlayingMP3() { return !g_AudioDisabled && MCIMusic_IsPlaying(); }

void SoundHardware::Tick()
{
    if (g_AudioDisabled || !m_initialised) return;
    Audio_CheckError("SoundHardware::Tick");
    for (SoundSlot& slot : g_SoundSlots) {
        SoundSample* s = slot.sample;
        if (!slot.used || !s || s->fadeSteps <= 0) continue;
        // Clamped at each step, so rounding or a target outside 0 to 1 cannot push the gain out of
        // range.
        s->volume = std::clamp(s->volume + s->fadeStep, 0.0f, 1.0f);
        --s->fadeSteps;
        for (ALuint source : s->sources) {
            ALint state = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            // Idle sources are left alone, since Play sets the gain from the sample's volume when
            // it next uses them.
            if (state == AL_PLAYING) alSourcef(source, AL_GAIN, s->volume * m_masterVolume);
        }
    }
    if (g_MusicFadeSteps > 0) {
        --g_MusicFadeSteps;
        g_MusicVolume += g_MusicFadeStep;
        MCIMusic_SetVolume(g_MusicVolume);
    }
    // Music streams take their next blocks.
    MCI_Update();
}

// ---------------------------------------------------------------------------
// Music through media commands

namespace {

// The format must suit the subject: two %s (subject, then error text) when there is one, a single
// %s for the error text when it is null.
void SendLogged(const char* command, const char* format, const char* subject, char* reply = nullptr,
                unsigned replyLength = 0)
{
    const MciError e = MCI_SendString(command, reply, replyLength);
    if (e == kMciOk) return;
    char text[1024];
    MCI_GetErrorString(e, text, sizeof text);
    if (subject) g_DebugConsole->Output(format, subject, text);
    else g_DebugConsole->Output(format, text);
}

std::string MusicPath(const char* file)
{
    if (file[0] == '/' || file[0] == '\\') return file;
    // Nothing is put between the two parts, so the game folder's text must already end with a
    // separator.
    return g_pfnLoadSaveRoots().game + file;
}

std::string Command(const char* format, int n)
{
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// "status MediaFile%d mode", its reply in lower case; empty when it fails.
std::string MusicMode()
{
    if (g_MusicAlias == 0) return {};
    char reply[1024] = {};
    SendLogged(Command("status MediaFile%d mode", g_MusicAlias).c_str(), "error getting mp3 status - %s\n", nullptr,
               reply, sizeof reply);
    std::string mode = reply;
    for (char& ch : mode) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return mode;
}

} // namespace

void MCIMusic_Play(const char* file, bool loop)
{
    const std::string path = MusicPath(file);
    // The alias is set even if the open command fails, so a later MCIMusic_Stop still sends a
    // close for it.
    const int n = g_MusicAlias + 1;
    g_MusicAlias = n;
    // The path goes inside quotes: a name holding one could add words of its
    // own to the command, so it is not sent.
    if (path.find('"') != std::string::npos) {
        g_DebugConsole->Output("error opening mp3 file %s - %s\n", path.c_str(), "the file name holds a double quote");
    } else {
        const std::string open = "open \"" + path + "\" type mpegvideo alias MediaFile" + std::to_string(n);
        SendLogged(open.c_str(), "error opening mp3 file %s - %s\n", path.c_str());
    }
    SendLogged(Command("set MediaFile%d time format milliseconds", n).c_str(),
               "error opening set file time format for %s - %s\n", path.c_str());
    SendLogged(Command("set MediaFile%d seek exactly on", n).c_str(), "error opening set file seek exactly for %s - %s\n",
               path.c_str());
    SendLogged(Command(loop ? "play MediaFile%d repeat" : "play MediaFile%d", n).c_str(),
               "error playing file for %s - %s\n", path.c_str());
    // The new alias has not been given a volume yet, so the current music volume is sent again for
    // each file.
    MCIMusic_SetVolume(g_MusicVolume);
}

void MCIMusic_Stop()
{
    if (g_MusicAlias == 0) return;
    const int n = g_MusicAlias;
    // Asked before anything is sent, as only playing or paused music needs the seek and the stop.
    if (MCIMusic_IsActive()) {
        SendLogged(Command("seek MediaFile%d to start", n).c_str(), "error stopping mp3 file seeking - %s\n", nullptr);
        SendLogged(Command("stop MediaFile%d", n).c_str(), "error stopping mp3 - %s\n", nullptr);
        SendLogged(Command("close MediaFile%d", n).c_str(), "error closing mp3 - %s\n", nullptr);
    } else {
        // A file that played to its end (or never opened) is closed too, so
        // that finished music does not keep its decoder and source.
        MCI_SendString(Command("close MediaFile%d", n).c_str(), nullptr, 0);
    }
    g_MusicAlias = 0;
}

void MCIMusic_SetVolume(float volume)
{
    if (g_MusicAlias == 0) return;
    // The command takes thousandths: a volume of 0.75 is sent as 750. Further decimals are cut
    // off.
    const int level = int(volume * 1000.0f);
    const std::string command = "setaudio MediaFile" + std::to_string(g_MusicAlias) + " volume to " +
                                std::to_string(level);
    const MciError e = MCI_SendString(command.c_str(), nullptr, 0);
    if (e == kMciOk) return;
    char text[1024];
    MCI_GetErrorString(e, text, sizeof text);
    g_DebugConsole->Output("error setting mp3 volume to %g(%d) - %s\n", double(volume), level, text);
}

bool MCIMusic_IsActive()
{
    const std::string mode = MusicMode();
    return mode == "playing" || mode == "paused";
}

bool MCIMusic_IsPlaying() { return MusicMode() == "playing"; }

// ---------------------------------------------------------------------------
// The front end

void Sound_Play(const char* fileName, int slot, bool loop)
{
    if (HardwareOff()) return;
    const char* text = fileName ? fileName : "";
    // The file name decides before the slot does, so music plays even when slot is -1, and a wave
    // sound needs a slot with a sample.
    if (EndsWith(text, ".mp3")) {
        g_FrontMusicText = text;
        g_SoundHardware->PlayMP3(text, loop);
    } else if (EndsWith(text, ".mid") || EndsWith(text, ".midi")) {
        // Keeps the name as the caller gave it. For MIDI g_MusicName holds the ".mp3" name, so
        // Sound_Stop and Sound_IsPlaying could not match "a.mid" against it.
        g_FrontMusicText = text;
        g_SoundHardware->PlayMIDI(text, loop);
    } else if (SoundSample* sample = Sound_SlotSample(slot)) {
        g_SoundHardware->Play(sample, loop);
    }
}

void Sound_Stop(const char* fileName, int slot)
{
    if (HardwareOff()) return;
    const char* text = fileName ? fileName : "";
    // The test for an empty text matters: with no music started, a sound without a file name would
    // otherwise match and its sample would never be stopped.
    if (!g_FrontMusicText.empty() && g_FrontMusicText == text) {
        g_SoundHardware->StopMusic();
        g_FrontMusicText.clear();
    } else if (SoundSample* sample = Sound_SlotSample(slot)) {
        g_SoundHardware->Stop(sample);
    }
}

bool Sound_IsPlaying(const char* fileName, int slot)
{
    if (HardwareOff()) return false;
    const char* text = fileName ? fileName : "";
    // The text stays set after music has played to its end, so the device is asked whether it is
    // still playing.
    if (!g_FrontMusicText.empty() && g_FrontMusicText == text) return g_SoundHardware->PlayingMP3();
    if (SoundSample* sample = Sound_SlotSample(slot)) return g_SoundHardware->Playing(sample);
    return false;
}

void Sound_StopAll()
{
    if (HardwareOff()) return;
    for (SoundSlot& s : g_SoundSlots)
        if (s.used && s.sample) g_SoundHardware->Stop(s.sample);
    g_SoundHardware->StopMusic();
}

void Sound_SetVolume(int slot, double volume, int ms)
{
    if (HardwareOff() || slot < 0 || size_t(slot) >= g_SoundSlots.size()) return;
    const SoundSlot& s = g_SoundSlots[size_t(slot)];
    if (!s.used) return;
    // Music has one volume for all its sounds, so setting it on any music slot changes whatever
    // music is playing.
    if (s.kind == 1) g_SoundHardware->SetVolume(nullptr, float(volume), ms);
    else if (s.sample) g_SoundHardware->SetVolume(s.sample, float(volume), ms);
}

void Sound_SetMasterVolume(float volume)
{
    // Does not ask for an initialised back end, so a volume set before Init is kept for later
    // plays.
    if (g_AudioDisabled || !g_SoundHardware) return;
    g_SoundHardware->SetMasterVolume(volume);
}

void Sound_PlayResource(CSound* sound, bool loop)
{
    if (!sound) return;
    // Fetched first because this may prepare the sound and create its sample. The result may be
    // -1: Sound_Play can still play music by name, and Sound_SetVolume ignores it.
    const int slot = sound->GetHardwareSound();
    Sound_Play(sound->fileName, slot, loop);
    Sound_SetVolume(slot, sound->volume, 1);
}

// Run-state reset of the legacy parts (called from Sound_ResetRunState).
void Sound_ResetLegacyState()
{
    if (g_SoundHardware) g_SoundHardware->Quit();
    delete g_SoundHardware;
    g_SoundHardware = nullptr;
    // Quit returns early when the back end was never initialised, for example with audio off, yet
    // sounds may have taken slots; they are freed here.
    for (size_t i = 0; i < g_SoundSlots.size(); ++i) FreeSlot(int(i));
    g_SoundSlots.clear();
    // The sounds may still hold old slot numbers, but g_SoundSlots is empty by now, so FreeSlot
    // finds them out of range and ignores them.
    FreeTable();
    g_MusicName.clear();
    g_FrontMusicText.clear();
    g_MusicVolume = 1.0f;
    g_MusicFadeStep = 0.0f;
    g_MusicFadeSteps = 0;
    g_MusicAlias = 0;
}
