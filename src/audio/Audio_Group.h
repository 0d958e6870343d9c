// Audio groups: sounds whose data travels in a file of their own beside the
// game. Group 0 is the package itself and always loaded. This runner reads the
// AGRP table (names, which sounds belong where); groups 1 and up are never
// loaded by it, so their sounds stay refused.
#pragma once
#include "core/Package.h"

#include <cstdint>
#include <vector>

class CSoundAsset;

class CAudioGroup {
public:
    int32_t state = 0;                   // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t number = 0;
    int32_t soundCount = 0;
    char* name = nullptr;
    std::vector<CSoundAsset*> sounds;
};

// The AGRP chunk: a count, then offsets to records whose first word is the
// offset of the group's name (0: none). Malformed chunks refuse the package.
bool AudioGroup_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
int AudioGroups_Count();
// Counts and lists the SOND sounds of each group (when there are groups).
void AudioGroups_CollectSounds();
// True for group 0 and for a group in state 2.
bool AudioGroup_IsLoaded(int group);
const char* AudioGroup_GetName(int group);
// Once a frame from the audio tick (no group changes state in this runner).
void AudioGroups_Tick();
void AudioGroups_Destroy();
