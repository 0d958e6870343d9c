#include "audio/Audio_Group.h"

#include "audio/Audio_Main.h"
#include "core/Console.h"
#include "core/RValue.h"

namespace {

std::vector<CAudioGroup*> g_AudioGroups;

} // namespace

bool AudioGroup_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_DebugConsole->Output("AudioGroup_Load()\n");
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
    if (g_AudioGroups.empty()) return;
    for (CAudioGroup* g : g_AudioGroups) {
        g->soundCount = 0;
        g->sounds.clear();
    }
    for (CSoundAsset* s : g_AudioSounds) {
        if (!s || s->group < 0 || s->group >= AudioGroups_Count()) continue;
        CAudioGroup* g = g_AudioGroups[size_t(s->group)];
        ++g->soundCount;
        g->sounds.push_back(s);
    }
}

bool AudioGroup_IsLoaded(int group)
{
    if (group == 0) return true;
    return group > 0 && group < AudioGroups_Count() && g_AudioGroups[size_t(group)]->state == 2;
}

const char* AudioGroup_GetName(int group)
{
    if (group < 0 || group >= AudioGroups_Count() || !g_AudioGroups[size_t(group)]->name) return "<undefined>";
    return g_AudioGroups[size_t(group)]->name;
}

void AudioGroups_Tick() {}

void AudioGroups_Destroy()
{
    for (CAudioGroup* g : g_AudioGroups) {
        VM_Free(g->name);
        delete g;
    }
    g_AudioGroups.clear();
}
