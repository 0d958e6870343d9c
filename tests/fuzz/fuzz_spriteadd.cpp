// Fuzz target for sprites made at run time: the input is an image file added
// as a sprite (JPEG, GIF, else PNG by its first bytes) and the body of a
// finished download of the same bytes; whatever decodes is cut into frames,
// duplicated, merged into itself and deleted again. The frame count and flags
// come from the input's size, so the seeds stay plain image files.
// A GIF states its screen in four bytes without needing any pixel data, so a
// tiny input can ask for a screen of up to 2^26 pixels, which every pass of
// the sprite code then walks (linear work, a few minutes under this build's
// instrumentation). Screens above 2^18 pixels are skipped: their decoder
// bound is tested elsewhere, and the fuzzer's time goes to the structure.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Texture.h"
#include "runtime/AsyncRequests.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

#include <cstdint>
#include <cstring>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

const uint8_t* g_Data = nullptr;
size_t g_Size = 0;

bool InputExists(const char* name) { return std::strcmp(name, "input") == 0; }

uint8_t* ReadInput(const char* name, size_t* size)
{
    if (!InputExists(name)) return nullptr;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(g_Size + 1));
    if (g_Size) std::memcpy(block, g_Data, g_Size);
    *size = g_Size;
    return block;
}

void FinishedRequest(const char* url, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                     void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData)
{
    auto* r = new HTTP_REQ_CONTEXT(url, int32_t(g_Size), completion, cleanup, userData, true);
    if (g_Size) std::memcpy(r->data, g_Data, g_Size);
    r->httpStatus = 200;
    r->status.store(kRequestFinished);
}

void NoEvent(int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 10 && std::memcmp(data, "GIF", 3) == 0) {
        const uint32_t width = data[6] | uint32_t(data[7]) << 8, height = data[8] | uint32_t(data[9]) << 8;
        if (width * height > (uint32_t(1) << 18)) return 0;
    }
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    g_Data = data;
    g_Size = size;
    g_SpriteRuntime.fileExists = InputExists;
    g_SpriteRuntime.readFile = ReadInput;
    g_SpriteRuntime.httpGet = FinishedRequest;
    g_AsyncHooks.performAsyncEvent = NoEvent;
    const int frames = int(size % 5);
    const bool transparent = size & 8, precise = size & 16, smooth = size & 32;

    volatile int64_t sink = 0;
    const int index = Sprite_Add("input", frames, precise, transparent, smooth, true, 1, 2);
    if (CSprite* s = Sprite_Data(index)) {
        sink = sink + s->frameCount + s->bboxRight + int64_t(s->bitmaps.size());
        const int copy = Sprite_Duplicate(index);
        if (CSprite* c = Sprite_Data(copy)) {
            c->Merge(*s);
            c->SetAlphaFromSprite(*s);
            sink = sink + c->frameCount;
        }
        Sprite_Delete(index);
    }
    Sprite_Add("http://fuzz.test/input", frames, precise, transparent, smooth, true, 0, 0);
    HandleAsyncEvents();
    Async_FreeAll();
    Sprite_Init();
    GR_TPE_ClearRegistry();
    g_SpriteRuntime = SpriteRuntimeHost{};
    return 0;
}
