// Audio groups: sounds whose data travels in a file of their own beside the
// game ("audiogroup%d.dat"). Group 0 is the package itself and always loaded.
// Groups 1 and up are loaded on a worker thread of their own that prepares
// each sound and counts its progress under the thread's mutex; the audio tick
// sees the worker end (CThread::IsRunning), marks the group loaded and posts
// the asynchronous event. Unloading waits until no voice plays a sound of the
// group, then deletes the buffers and frees the file.
//
// The state of a group is read and written on the main thread only; while a
// group is loading, the main thread keeps away from its sounds (they cannot
// be played, and their length is unknown) until the tick has seen the worker
// end.
#pragma once
#include "core/Package.h"
#include "core/Thread.h"

#include <cstdint>
#include <vector>

class CSoundAsset;

constexpr int kAsyncEventAudioGroup = 72;

enum AudioGroupState : int32_t {
    kGroupUnloaded = 0,
    kGroupLoading = 1,
    kGroupLoaded = 2,
    kGroupUnloading = 3,
};

class CAudioGroup {
public:
    ~CAudioGroup();
    // Stores the state and logs the change ("Audio group %d -> %s").
    void SetState(int32_t s);
    // 100 when loaded; while loading, the worker's count; else 0.
    int GetProgress();
    // The worker's step: one more sound prepared (under the thread's mutex).
    void AddProgress();
    bool StartLoader();

    int32_t state = kGroupUnloaded;
    int32_t number = 0;
    int32_t soundCount = 0;
    int32_t prepared = 0;                // guarded by the loader's mutex while loading
    int32_t progress = 0;                // likewise
    uint8_t* fileData = nullptr;         // the whole group file while loading or loaded
    size_t fileSize = 0;
    char* name = nullptr;
    CThread* loader = nullptr;           // made on the first load, reused later
    std::vector<CSoundAsset*> sounds;
};

// Starts a group's worker thread; tests replace it to see a start that fails.
bool AudioGroup_StartThread(CThread* thread, CThread::Function function, void* userData);
extern bool (*g_AudioGroupStartThread)(CThread* thread, CThread::Function function, void* userData);

// The AGRP chunk: a count, then offsets to records whose first word is the
// offset of the group's name (0: none). Malformed chunks refuse the package.
bool AudioGroup_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
int AudioGroups_Count();
// Counts and lists the SOND sounds of each group (when there are groups).
void AudioGroups_CollectSounds();
// The size of the AUDO data of a group file (its list starts at offset 16),
// or 0 when the bytes are not a group file: shorter than 16 bytes, another
// tag where "AUDO" belongs, a size of 0 or one that runs past the end.
uint32_t AudioGroup_CheckFile(const uint8_t* data, size_t size);
// Reads "audiogroup<N>.dat" from the game's folder, binds the group's sounds
// to it and starts the worker: true when a load started.
bool AudioGroup_BeginLoad(int group);
// Starts unloading a loaded group (its voices are stopped softly): true when
// it started.
bool AudioGroup_Unload(int group);
// True for group 0 and for a group in state 2.
bool AudioGroup_IsLoaded(int group);
// True while a group's worker may still be writing its sounds.
bool AudioGroup_IsLoading(int group);
int AudioGroup_GetProgress(int group);
const char* AudioGroup_GetName(int group);
void Audio_StopGroup(int group);
void Audio_GroupSetGain(int group, float gain, int ms);
bool Audio_IsGroupSilent(int group);
// Once a frame from the audio tick: finishes unloads and loads.
void AudioGroups_Tick();
// Waits for running workers, then frees every group.
void AudioGroups_Destroy();
