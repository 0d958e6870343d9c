// The child process of the image memory tests: the runner wired, an
// offscreen window with the OpenGL device on it, and one image loaded from
// a file by one of the loaders scripts reach (sprite_add, sprite_replace,
// background_add, or sprite_add or background_add of a URL whose download
// completes with the file's bytes; sprite_add_beside is sprite_add after the
// same file was added as one frame, and also prints "both <bytes>", the
// resident growth over both loads). Just before the load the process's peak
// resident memory is reset (/proc/self/clear_refs) and its resident memory
// read; after it the peak is read again, so the difference is what the load
// itself held at its worst (a download's body included). Prints one line: "growth <bytes> loaded <0|1> width <w> height <h>";
// the runner's lines go to standard error.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Window.h"
#include "graphics/Image_Decode.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Wiring.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string g_file;

uint8_t* ReadWhole(const char* name, size_t* size)
{
    // Straight into one block, as the runner's own file reads are.
    if (g_file != name) return nullptr;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(size_t(length > 0 ? length : 0) + 1));
    *size = length > 0 ? std::fread(block, 1, size_t(length), f) : 0;
    std::fclose(f);
    return block;
}

bool Exists(const char* name) { return g_file == name; }

HTTP_REQ_CONTEXT* g_request = nullptr;

void StartRequest(const char* url, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                  void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData)
{
    g_request = new HTTP_REQ_CONTEXT(url, 0, completion, cleanup, userData, true);
}

// "VmRSS" or "VmHWM" of this process, in bytes; -1 when unreadable.
long long StatusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atoll(line.c_str() + n + 1) * 1024;
    return -1;
}

class StderrConsole : public tagIConsole {
public:
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s sprite_add|sprite_add_beside|sprite_replace|background_add|sprite_async|background_async FILE [FRAMES TRANSPARENT SMOOTH PRECISE]\n", argv[0]);
        return 2;
    }
    const std::string op = argv[1];
    // Optional: frames, then the transparent, smooth and precise flags (0 or 1).
    const int frames = argc > 3 ? std::atoi(argv[3]) : 1;
    const bool transparent = argc > 4 && std::atoi(argv[4]) != 0;
    const bool smooth = argc > 5 && std::atoi(argv[5]) != 0;
    const bool precise = argc > 6 && std::atoi(argv[6]) != 0;
    g_file = argv[2];
    Runner_Connect();
    static StderrConsole console;
    g_DebugConsole = g_OutputConsole = &console;
    g_bWindowOffscreen = true;
    GR_Window_Create(64, 64);
    if (!g_hMainWindow || !GR_D3D_Init(g_hMainWindow, 64, 64, 0)) {
        std::fprintf(stderr, "no device\n");
        return 2;
    }
    g_SpriteRuntime.fileExists = Exists;
    g_SpriteRuntime.readFile = ReadWhole;
    g_SpriteRuntime.httpGet = StartRequest;
    g_BackgroundFiles.read = ReadWhole;
    // IMAGE_MEMORY_AVAILABLE_MB stands in for the memory the process may still take.
    if (const char* mb = std::getenv("IMAGE_MEMORY_AVAILABLE_MB")) {
        static uint64_t available = uint64_t(std::atoll(mb)) << 20;
        g_pfnImageMemoryAvailable = [] { return available; };
    }
    // sprite_add_beside first adds the same file as one frame, as a game
    // that holds both would: the load measured is the second one.
    long long beforeBoth = -1;
    if (op == "sprite_add_beside") {
        beforeBoth = StatusBytes("VmRSS");
        const int whole = Sprite_Add(g_file.c_str(), 1, precise, transparent, smooth, true, 0, 0);
        const CSprite* s = whole >= 0 ? g_Sprites.sprites[whole] : nullptr;
        if (!s || s->frameCount != 1) {
            std::fprintf(stderr, "the one-frame sprite did not load\n");
            return 2;
        }
    }
    // sprite_replace replaces a sprite that already holds a small image.
    int existing = -1;
    if (op == "sprite_replace") {
        existing = Sprite_AddEmpty();
        const uint32_t small[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
        g_Sprites.sprites[existing]->LoadFromPixels(small, 2, 2, 1, false, false, false, 0, 0, true);
    }

    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0) {
        std::fprintf(stderr, "cannot reset the peak resident memory\n");
        return 2;
    }
    const long long before = StatusBytes("VmRSS");
    bool loaded = false;
    int width = 0, height = 0;
    if (op == "sprite_add" || op == "sprite_add_beside" || op == "sprite_replace" || op == "sprite_async") {
        int index = existing;
        if (op == "sprite_add" || op == "sprite_add_beside") index = Sprite_Add(g_file.c_str(), frames, precise, transparent, smooth, true, 0, 0);
        if (op == "sprite_replace") Sprite_Replace(index, g_file.c_str(), frames, precise, transparent, smooth, true, 0, 0);
        if (op == "sprite_async") {
            index = Sprite_Add("http://localhost/image", frames, precise, transparent, smooth, true, 0, 0);
            if (g_request) {
                size_t size = 0;
                g_request->data = ReadWhole(g_file.c_str(), &size);
                g_request->dataLength = int32_t(size);
                g_request->httpStatus = 200;
                g_request->status.store(kRequestFinished);
                int map = -1;
                g_request->completion(g_request, g_request->userData, &map);
            }
        }
        if (CSprite* s = index >= 0 && index < g_Sprites.count ? g_Sprites.sprites[index] : nullptr) {
            loaded = s->frameCount > 0;
            width = s->width;
            height = s->height;
        }
    } else if (op == "background_add" || op == "background_async") {
        const bool download = op == "background_async";
        const int index = Background_Add(download ? "http://localhost/image" : g_file.c_str(), transparent, smooth,
                                         true);
        if (download && g_request) {
            size_t size = 0;
            g_request->data = ReadWhole(g_file.c_str(), &size);
            g_request->dataLength = int32_t(size);
            g_request->httpStatus = 200;
            g_request->status.store(kRequestFinished);
            int map = -1;
            g_request->completion(g_request, g_request->userData, &map);
        }
        if (CBackground* b = index >= 0 && index < g_Backgrounds.count ? g_Backgrounds.backgrounds[index] : nullptr) {
            loaded = b->GetBitmap() != nullptr;
            width = b->GetWidth();
            height = b->GetHeight();
        }
    }
    const long long peak = StatusBytes("VmHWM");
    std::printf("growth %lld loaded %d width %d height %d\n", peak - before, loaded ? 1 : 0, width, height);
    // Both sprites together: the resident memory grown since before the first.
    if (beforeBoth >= 0) std::printf("both %lld\n", StatusBytes("VmRSS") - beforeBoth);
    std::fflush(stdout);
    std::_Exit(0);   // what the run made is not taken apart: only the load was measured
}
