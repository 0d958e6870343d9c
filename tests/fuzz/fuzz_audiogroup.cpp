// Fuzz target for the audio-group file reader: the bytes as a whole group
// file, checked (AudioGroup_CheckFile) and, when it passes, its entry list
// bound to four sounds naming entries 0 to 3 (Audio_WAVs). Every bound entry
// must lie inside the bytes.
#include "audio/Audio_Group.h"
#include "audio/Audio_Main.h"
#include "core/Console.h"

#include <cstdint>
#include <cstdlib>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    const uint32_t audoSize = AudioGroup_CheckFile(data, size);
    if (audoSize == 0) return 0;
    for (int i = 0; i < 4; ++i) {
        auto* s = new CSoundAsset;
        s->audoIndex = i;
        g_AudioSounds.push_back(s);
    }
    Audio_WAVs(data + 16, audoSize, data, size, 0);
    for (CSoundAsset* s : g_AudioSounds) {
        if (s->embedded && (s->embedded < data || s->embedded + s->embeddedSize > data + size)) std::abort();
        delete s;
    }
    g_AudioSounds.clear();
    return 0;
}
