// The sound system's start, frame tick and end, and the device it plays on.
// The start opens the device (alutInit in the runner; tests put OpenAL Soft's
// loopback device in its place), then starts the audio system; a device that
// cannot be opened leaves the run as with "-noaudio", with one log line.
//
// Beside it, the legacy sound system of games whose options do not ask for
// the audio system of Audio_Main: its own table of sounds (g_Sounds, CSound),
// loaded from SOND and AUDO or added from files, played by a small back end
// (SoundHardware): wave sounds as one OpenAL buffer played on four sources
// round robin, and music (".mp3", and MIDI sounds heard as the ".mp3" of the
// same name) through media command strings (platform/mci). Volume changes
// fade over frames; effects, panning, 3D placement and tempo are accepted
// and do nothing. And audio CD control, command sequences for the "cdaudio"
// device (a machine without a CD drive answers 0 and false to every query).
#pragma once
#include "core/Package.h"

#include <AL/al.h>

#include <cstdint>
#include <string>
#include <vector>

class CStream;

// Opening and closing the OpenAL device and its current context.
bool Sound_OpenDefaultDevice();
void Sound_CloseDefaultDevice();
struct SoundDeviceHooks {
    bool (*open)() = Sound_OpenDefaultDevice;
    void (*close)() = Sound_CloseDefaultDevice;
};
extern SoundDeviceHooks g_SoundDevice;

// The start-up step "Sound_Prepare": reads "-noaudio" and the game's choice of
// audio system, opens the device and starts the audio system. Always true.
bool Sound_Prepare();
// Starts opening the device on a thread of its own, unless "-noaudio" is
// given: the start-up goes on meanwhile, and "Sound_Prepare" takes the
// result. A device opened so and never prepared is closed by Sound_Quit.
void Sound_StartOpeningDevice();
// The audio system's own sounds, once every resource is prepared.
void Sound_PrepareAudio();
// Once a frame: the audio tick (nothing with audio off).
void SoundTick();
// Stops every voice, joins the streaming workers and closes the device; does
// nothing when the system is not started, so every exit path may call it.
void Sound_Quit();
bool Sound_IsStarted();
// At the end of a run and before a test: the system stopped, the tables
// emptied, the switches and ids back at their start.
void Sound_ResetRunState();
// Before a package is read: its sounds are forgotten.
void Sound_ResetResources();

// The chunk loaders: SOND, AGRP and AUDO as the game's choice of audio system
// reads them.
bool Sound_LoadSOND(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool Sound_LoadAGRP(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool Sound_LoadAUDO(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// asset_get_index for sounds.
int Sound_FindAsset(const char* name);

// ---------------------------------------------------------------------------
// The legacy sound table.

class CSound {
public:
    CSound();
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Back to an empty sound: kind -1, no file, no data, preload on, volume
    // 1, pan 0, no slot, no embedded data.
    void Reset();
    void LoadFromSOND(int kind, const char* extension, const char* fileName, int effects, double volume, double pan,
                      bool preload, int audoIndex);
    // Reads a whole file through the save area, then the game's folder (the
    // same resolution for the test and the read); false when no readable
    // file is there.
    bool LoadFromFile(const char* file, int kind, bool preload);
    // Gives the sound its hardware slot (a sample for wave sounds).
    void Prepare();
    void Preload();
    // Forgets the hardware slot (sound_discard).
    void Release();
    // The slot, preparing the sound first when it has none; -1 when it
    // cannot have one.
    int GetHardwareSound();

    int32_t kind = -1;
    char* extension = nullptr;
    char* fileName = nullptr;
    CStream* data = nullptr;
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t slot = -1;
    const uint8_t* embedded = nullptr;   // the sound file's bytes inside the package
    uint32_t embeddedSize = 0;
    int32_t audoIndex = -1;
};

struct SoundTable {
    int count = 0;
    std::vector<CSound*> sounds;   // null: an empty slot
    std::vector<char*> names;      // memory-manager copies, null for empty slots
};
extern SoundTable g_Sounds;

// SOND as the legacy system reads it: false (package refused) for a record
// or a text outside the package.
bool Sound_Init(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// AUDO: binds each sound's embedded file; an entry whose 4 + size bytes do not
// lie in the package binds nothing. False when the offset list does not fit.
bool Wave_Init(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool Sound_PreloadAll();
int Sound_GetCount();
bool Sound_Exists(int index);
CSound* Sound_Get(int index);
const char* Sound_GetName(int index);   // "<undefined>" when it does not exist
int Sound_Find(const char* name);       // the first index of that name, else -1
// Appends a sound named with the file text loaded from the file; its index,
// or -1 when the file cannot be read (the slot stays, holding an empty sound).
int Sound_Add(const char* file, int kind, bool preload);
bool Sound_Replace(int index, const char* file, int kind, bool preload);
bool Sound_Delete(int index);
void Sound_Clear();
void Sound_FreeAll();

// ---------------------------------------------------------------------------
// Hardware slots and the back end.

// One wave sound on OpenAL: its buffer and four sources played in turn.
struct SoundSample {
    ALuint buffer = 0;
    ALuint sources[4] = {};
    int next = 0;                // the source the next play takes
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeSteps = 0;
};

struct SoundSlot {
    bool used = false;
    int32_t kind = 0;            // 0 or 2 wave, 1 music (kind 3 is kept as 1)
    SoundSample* sample = nullptr;
};
extern std::vector<SoundSlot> g_SoundSlots;

int Sound_AllocSlot(int kind);
SoundSample* Sound_SlotSample(int slot);   // null for a bad slot or one without sample

class SoundHardware {
public:
    void Init();
    void Quit();
    // A sample made from a whole wave file image; null when it does not load.
    SoundSample* Load(const void* image, size_t size);
    void Play(SoundSample* sample, bool loop);
    void Stop(SoundSample* sample);
    bool Playing(SoundSample* sample);
    void SetMasterVolume(float volume);
    float MasterVolume() const { return m_masterVolume; }
    // Fades the sample (null: the music) to volume over ms milliseconds of
    // frames at the room's speed; the volume moves in the following ticks.
    void SetVolume(SoundSample* sample, float volume, int ms);
    void PlayMP3(const char* file, bool loop);
    void PlayMIDI(const char* file, bool loop);
    void StopMusic();
    bool PlayingMP3();
    void Tick();
    bool Initialised() const { return m_initialised; }

private:
    float m_masterVolume = 1.0f;
    bool m_initialised = false;
};
extern SoundHardware* g_SoundHardware;

// The name of the file playing as music (the whole name: stop compares it),
// and the music volume with its fade.
extern std::string g_MusicName;
extern float g_MusicVolume;

// Music through media commands under the aliases "MediaFile%d".
extern int g_MusicAlias;
void MCIMusic_Play(const char* file, bool loop);
void MCIMusic_Stop();
void MCIMusic_SetVolume(float volume);
bool MCIMusic_IsActive();
bool MCIMusic_IsPlaying();

// The front end the builtins and actions call.
void Sound_Play(const char* fileName, int slot, bool loop);
void Sound_Stop(const char* fileName, int slot);
bool Sound_IsPlaying(const char* fileName, int slot);
void Sound_StopAll();
void Sound_SetVolume(int slot, double volume, int ms);
void Sound_SetMasterVolume(float volume);
// sound_play and sound_loop: play, then the sound's own volume in one step.
void Sound_PlayResource(CSound* sound, bool loop);

// asset_get_index for legacy sounds.
int Sound_FindLegacyAsset(const char* name);
// The back end ended and deleted, slots and table emptied, music forgotten
// (part of Sound_ResetRunState).
void Sound_ResetLegacyState();

// ---------------------------------------------------------------------------
// Audio CD through the "cdaudio" device. Error codes of the commands are not
// looked at: a query that fails reads as the empty reply (false, 0).

int CD_Init();
bool CD_Present();
int CD_TrackCount();
bool CD_Playing();
bool CD_Paused();
int CD_Track();
int CD_Length();
int CD_TrackLength(int track);
int CD_Position();
int CD_TrackPosition();
// Milliseconds within the track from a "tt:mm:ss:ff" reply: minutes at
// offset 3, seconds at offset 6 (0 for a reply too short).
int CD_TrackPositionFromReply(const char* reply);
void CD_Play(int first, int last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int ms);
void CD_SetTrackPosition(int ms);
void CD_OpenDoor();
void CD_CloseDoor();
// The MCI_command builtin: the command sent as it is, the reply (possibly
// empty) of at most 255 bytes.
std::string CD_Command(const char* command);
