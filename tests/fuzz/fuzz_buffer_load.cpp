// Arbitrary bytes loaded into a buffer of every kind, as a file (Load) and as
// Base64 text (Base64Decode), at offsets and sizes taken from the input.
// After each: the used size lies within the size; AddressSanitizer reports
// any byte touched outside the buffer's block.
//
// Input: byte 0 the buffer's size, byte 1 its alignment, bytes 2..4 the
// source offset, count and destination offset (small signed numbers, or the
// edges of 32 bits), then the file's bytes (also the text decoded).
#include "core/MemoryManager.h"
#include "files/IBuffer.h"
#include "files/LoadSave.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

LoadSaveRoots g_Roots;
const LoadSaveRoots& Roots() { return g_Roots; }

int Number(uint8_t b)
{
    switch (b >> 6) {
    case 0: return int(b & 63);
    case 1: return -int(b & 63);
    case 2: return INT32_MAX - (b & 63);
    default: return INT32_MIN + (b & 63);
    }
}

void Check(const IBuffer& b)
{
    if (b.GetUsedSize() < 0 || b.GetUsedSize() > b.Size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5) return 0;
    if (g_Roots.save.empty()) {
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("tql_fuzz_bufload_" + std::to_string(getpid()))).string() + "/";
        std::filesystem::create_directories(dir);
        g_Roots = {dir, dir, dir, dir};
        g_pfnLoadSaveRoots = Roots;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_Roots.save, ec);
        });
    }
    const int bufferSize = data[0];
    const int alignment = 1 << (data[1] & 7);
    const int source = Number(data[2]);
    const int count = Number(data[3]);
    const int destination = Number(data[4]);
    const uint8_t* bytes = data + 5;
    const size_t n = size - 5;
    {
        FILE* f = std::fopen((g_Roots.save + "in.bin").c_str(), "wb");
        if (!f) return 0;
        if (n) std::fwrite(bytes, 1, n, f);
        std::fclose(f);
    }
    std::string text(reinterpret_cast<const char*>(bytes), n);
    text = text.c_str();   // up to the first zero byte, as a script's text

    for (int kind = buffer_fixed; kind <= buffer_vbuffer; ++kind) {
        for (int pass = 0; pass < 2; ++pass) {
            // Loads may grow any kind to reach the destination: far ones are
            // brought near, so that one input stays fast and in memory.
            const int at = destination > 4096 ? destination & 4095 : destination;
            std::unique_ptr<IBuffer> b;
            if (kind == buffer_fast) b = std::make_unique<Buffer_Fast>(bufferSize, kind, alignment);
            else b = std::make_unique<Buffer_Standard>(bufferSize, kind, alignment);
            if (pass == 0) {
                b->Load("in.bin", source, count, at);
                b->Load("in.bin", 0, -1, 0);
            } else {
                b->Base64Decode(text.c_str(), at, count);
                b->Base64Decode(text.c_str(), 0, -1);
            }
            Check(*b);
        }
    }
    // A new empty buffer, as buffer_load and buffer_base64_decode make.
    Buffer_Standard empty;
    empty.Load("in.bin", 0, -1, 0);
    Check(empty);
    Buffer_Standard decoded;
    decoded.Base64Decode(text.c_str(), 0, -1);
    Check(decoded);
    return 0;
}
