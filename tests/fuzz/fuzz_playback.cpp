// Input playback files from outside: any bytes, whole records or not, must
// play back without reading or writing outside the input state, and leave a
// keyboard string that ends inside its buffer with a length to match.
#include "core/Console.h"
#include "runtime/IO.h"
#include "runtime/IO_Record.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_playback_" + std::to_string(getpid()) + ".rec";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    IO_ResetRunState();
    IO_OpenRecording(false, true, path);
    // Every record, the short one at the end, and one step past the end.
    for (size_t step = 0; step <= size / kIORecordSize + 1; ++step) {
        IO_Update();
        if (g_KeyboardStringLength < 0 || g_KeyboardStringLength > kIOKeyboardStringMax) std::abort();
        if (g_InputState.keyboardString[g_KeyboardStringLength] != 0) std::abort();
        if (std::strlen(IO_GetKeyboardString()) > size_t(kIOKeyboardStringMax) * 3) std::abort();
    }
    IO_ResetRunState();
    std::remove(path.c_str());
    return 0;
}
