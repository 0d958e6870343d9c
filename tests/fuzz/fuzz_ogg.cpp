// Fuzz target for the Ogg readers of the sound system: the bytes as a sound's
// compressed data, decoded whole (DecompressOgg, without a sound device) and
// measured from its header (OggInfo_Read).
#include "audio/Audio_Main.h"
#include "audio/Audio_Ogg.h"
#include "core/Console.h"

#include <cstdint>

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
    CSoundAsset sound;
    sound.compressed = true;
    sound.compressedData = data;
    sound.compressedSize = int32_t(size > INT32_MAX ? INT32_MAX : size);
    DecompressOgg(&sound);
    OggInfo_Read(&sound);
    return 0;
}
