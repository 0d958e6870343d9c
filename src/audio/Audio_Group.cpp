/*
 * Keeps the table of audio groups and moves each one through unloaded, loading, loaded and
 * unloading. A load reads the group file, points the group's sounds into its bytes and starts a
 * worker that prepares them one by one; the tick later sees the worker end and announces the
 * group. An unload only asks the voices to stop, and a later tick frees the file once they are
 * silent. The sound lists must be collected before a load is begun, because a group with no listed
 * sounds is refused.
 */
#include "audio/Audio_Group.h"

#include "audio/Audio_Main.h"
#include "audio/Audio_Ogg.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "files/LoadSave.h"
#include "runtime/AsyncRequests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Called through a pointer so that the start of the thread can be replaced; Audio_ResetRunState
// points it back here.
bool (*g_AudioGroupStartThread)(CThread*, CThread::Function, void*) = AudioGroup_StartThread;

namespace {

std::vector<CAudioGroup*> g_AudioGroups;

// The group record of a number 1 and up, or null.
CAudioGroup* Group(int group)
{
    // Group 0 has a record in the table as well, but it is refused here, so the load and unload
    // paths cannot touch the package's own sounds.
    if (group <= 0 || group >= AudioGroups_Count()) return nullptr;
    return g_AudioGroups[size_t(group)];
}

const char* StateName(int32_t s)
{
    switch (s) {
    case kGroupUnloaded: return "Unloaded";
    case kGroupLoading: return "Loading...";
    case kGroupLoaded: return "Loaded";
    case kGroupUnloading: return "Unloading...";
    default: return "?";
    }
}

// The group's sounds let go of the file's bytes (which are about to be freed).
void UnbindSounds(CAudioGroup* g)
{
    for (CSoundAsset* s : g->sounds) {
        s->embedded = nullptr;
        s->embeddedSize = 0;
        s->compressedData = nullptr;
        s->compressedSize = 0;
    }
}

void FreeFile(CAudioGroup* g)
{
    VM_Free(g->fileData);
    g->fileData = nullptr;
    g->fileSize = 0;
}

// The worker: prepares every sound of the group in SOND order.
int LoaderProc(CThread* thread)
{
    auto* g = static_cast<CAudioGroup*>(thread->UserData());
    for (CSoundAsset* s : g->sounds) {
        // The sound is finished before it is counted, so the progress never runs ahead of the
        // work.
        Audio_PrepareSound(s, g->number);
        g->AddProgress();
    }
    return 0;
}

} // namespace

bool AudioGroup_StartThread(CThread* thread, CThread::Function function, void* userData)
{
    return thread->Start(function, userData);
}

CAudioGroup::~CAudioGroup()
{
    // The worker walks this object's sounds and reads the file's bytes, so it has to end before
    // either is freed.
    if (loader) loader->WaitForExit();
    delete loader;
    VM_Free(fileData);
    VM_Free(name);
}

void CAudioGroup::SetState(int32_t s)
{
    // Setting the same state again logs nothing.
    if (s == state) return;
    state = s;
    g_DebugConsole->Output("Audio group %d -> %s\n", number, StateName(s));
}

int CAudioGroup::GetProgress()
{
    if (state == kGroupLoaded) return 100;
    // The mutex belongs to the thread object, so without a loader there is nothing to lock and no
    // count to read.
    if (state != kGroupLoading || !loader) return 0;
    MutexLock hold(*loader->GetMutex());
    return progress;
}

void CAudioGroup::AddProgress()
{
    MutexLock hold(*loader->GetMutex());
    ++prepared;
    // Integer division rounds down: with 3 sounds the steps are 33, 66 and 100.
    progress = soundCount > 0 ? prepared * 100 / soundCount : 100;
}

bool CAudioGroup::StartLoader()
{
    if (!loader) loader = new CThread;
    return g_AudioGroupStartThread(loader, LoaderProc, this);
}

bool AudioGroup_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_DebugConsole->Output("AudioGroup_Load()\n");
    // A second load replaces the earlier table, and waits for its workers while doing so.
    AudioGroups_Destroy();
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("AGRP: count %u larger than the chunk", count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        ByteReader rec = pkg.at(at, 4);
        const uint32_t nameAt = rec.u32();
        const char* name = nullptr;
        if (!rec.ok() || !Package_ReadString(package, size, nameAt, name)) {
            AudioGroups_Destroy();
            return Package_Fail("AGRP: group %u lies outside the package", i);
        }
        auto* g = new CAudioGroup;
        g->number = int32_t(i);
        g->name = VM_StrDup(name);
        g_AudioGroups.push_back(g);
    }
    return true;
}

int AudioGroups_Count() { return int(g_AudioGroups.size()); }

void AudioGroups_CollectSounds()
{
    // Without a group table, Audio_PrepareSounds puts the sounds into group 0 itself.
    if (g_AudioGroups.empty()) return;
    for (CAudioGroup* g : g_AudioGroups) {
        g->soundCount = 0;
        g->sounds.clear();
    }
    for (CSoundAsset* s : g_AudioSounds) {
        // Empty slots and sounds that name a group outside the table are listed nowhere, so no
        // group load prepares them.
        if (!s || s->group < 0 || s->group >= AudioGroups_Count()) continue;
        CAudioGroup* g = g_AudioGroups[size_t(s->group)];
        ++g->soundCount;
        g->sounds.push_back(s);
    }
}

uint32_t AudioGroup_CheckFile(const uint8_t* data, size_t size)
{
    // "FORM", a size, "AUDO", the size of the AUDO data (not 0, and inside
    // the file), then the data.
    ByteReader head = ByteReader(data, size).at(8, 8);
    const uint8_t* tag = head.take(4);
    const uint32_t audoSize = head.u32();
    // The ok() test comes first: it proves that 16 bytes are there, so size - 16 cannot wrap. A
    // file of 116 bytes may hold at most 100 bytes of AUDO data.
    if (!head.ok() || std::memcmp(tag, "AUDO", 4) != 0 || audoSize == 0 || audoSize > size - 16) return 0;
    return audoSize;
}

bool AudioGroup_BeginLoad(int group)
{
    CAudioGroup* g = Group(group);
    // A group that is loading, loaded or still unloading cannot be loaded again until it has
    // returned to the unloaded state.
    if (!g || g->soundCount == 0 || g->state != kGroupUnloaded) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", group);
    size_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    if (!data) {
        g_DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    const uint32_t audoSize = AudioGroup_CheckFile(data, size);
    if (audoSize == 0) {
        g_DebugConsole->Output("Format error loading %s\n", name);
        VM_Free(data);
        return false;
    }
    g->fileData = data;
    g->fileSize = size;
    g->prepared = 0;
    g->progress = 0;
    // The sounds are bound before the worker starts, since it skips a sound without bytes. The
    // list begins at byte 16, but its offsets count from the start of the file.
    Audio_WAVs(data + 16, audoSize, data, size, group);
    // Set before the thread runs, so that the main thread already leaves the sounds alone.
    g->SetState(kGroupLoading);
    if (!g->StartLoader()) {
        g_DebugConsole->Output("Audio group %d: the loader thread could not start\n", group);
        // Undoes the binding before the bytes go, and leaves the group ready for another attempt.
        UnbindSounds(g);
        FreeFile(g);
        g->SetState(kGroupUnloaded);
        return false;
    }
    return true;
}

bool AudioGroup_Unload(int group)
{
    CAudioGroup* g = Group(group);
    if (!g || g->state != kGroupLoaded) return false;
    g->SetState(kGroupUnloading);
    // The voices are only marked here. The next tick stops a plain voice for good after the groups
    // had their turn, so the tick after that is the first to find the group silent.
    Audio_StopGroup(group);
    return true;
}

bool AudioGroup_IsLoaded(int group)
{
    if (group == 0) return true;
    const CAudioGroup* g = Group(group);
    return g && g->state == kGroupLoaded;
}

bool AudioGroup_IsLoading(int group)
{
    const CAudioGroup* g = Group(group);
    return g && g->state == kGroupLoading;
}

int AudioGroup_GetProgress(int group)
{
    // Group 0 arrives with the package, so it counts as complete even when there is no group
    // table.
    if (group == 0) return 100;
    CAudioGroup* g = Group(group);
    return g ? g->GetProgress() : 0;
}

const char* AudioGroup_GetName(int group)
{
    if (group < 0 || group >= AudioGroups_Count() || !g_AudioGroups[size_t(group)]->name) return "<undefined>";
    return g_AudioGroups[size_t(group)]->name;
}

void Audio_StopGroup(int group)
{
    for (CAudioVoice* v : g_AudioVoices) {
        if (!v->active) continue;
        const CSoundAsset* s = Audio_GetSound(v->soundId);
        // A soft stop changes the voice but not the voice list, so stopping while walking the list
        // is fine.
        if (s && s->group == group) Audio_StopSound(v->voiceId);
    }
}

void Audio_GroupSetGain(int group, float gain, int ms)
{
    for (size_t i = 0; i < g_AudioSounds.size(); ++i) {
        const CSoundAsset* s = g_AudioSounds[i];
        // Goes through the sound's id, so a fade time applies to each sound from its own present
        // gain.
        if (s && s->group == group) Audio_SetGain(int(i), gain, ms);
    }
}

bool Audio_IsGroupSilent(int group)
{
    for (const CAudioVoice* v : g_AudioVoices) {
        if (!v->active) continue;
        const CSoundAsset* s = Audio_GetSound(v->soundId);
        if (s && s->group == group) return false;
    }
    // A sync group decodes its sounds' bytes until it is destroyed.
    return !g_OggAudio.SyncGroupsUseAudioGroup(group);
}

void AudioGroups_Tick()
{
    // Starts at 1, because group 0 is never loaded or unloaded.
    for (int n = 1; n < AudioGroups_Count(); ++n) {
        CAudioGroup* g = g_AudioGroups[size_t(n)];
        if (g->state == kGroupUnloading && Audio_IsGroupSilent(n)) {
            for (CSoundAsset* s : g->sounds) s->DeleteBuffer();
            UnbindSounds(g);
            FreeFile(g);
            g->SetState(kGroupUnloaded);
        } else if (g->state == kGroupLoading && g->loader && !g->loader->IsRunning()) {
            // The state changes before the event is posted, so whoever handles the event finds the
            // group loaded.
            g->SetState(kGroupLoaded);
            const AsyncPair pairs[] = {
                {"type", true, 0.0, "audiogroup_load"},
                {"group_id", false, double(n), nullptr},
            };
            Async_PostMapEvent(g_AsyncHooks.createMap(pairs, 2), kAsyncEventAudioGroup);
        }
    }
}

void AudioGroups_Destroy()
{
    for (CAudioGroup* g : g_AudioGroups) delete g;
    g_AudioGroups.clear();
}
