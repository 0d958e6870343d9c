// Fuzz target for the vector sprite reader: CSprite::LoadVectorData on the
// input, then everything a draw or a collision asks of the sprite, drawn on
// the recording device with anti-aliasing on so that every index the data
// hold is followed.
#include "core/Console.h"
#include "files/Support_Stream.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Device.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "sprites/Function_Graphics.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Vector.h"

#include <cstdint>
#include <memory>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Stands in as the vector sprite host's inflate hook. It returns false only for a real inflate
// error; reaching the limit counts as success, and out then holds what was inflated up to that
// point.
bool Inflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    CStream source(0);
    source.WriteBuffer(data, int64_t(size));
    // Writing leaves the position behind the last byte, so the source is rewound before it is
    // read.
    source.Seek(0, 0);
    CStream inflated(0);
    const int rc = CStream::Inflate(&source, &inflated, int64_t(limit));
    if (rc != 0 && rc != kInflateLimitReached) return false;
    // The position of the inflated stream serves as its length, so it must not be rewound before
    // this copy.
    out.assign(inflated.GetMemory(), inflated.GetMemory() + inflated.GetPosition());
    return true;
}

// Builds the device on the first call and hands out the same one afterwards. The static keeps
// ownership; callers only borrow the pointer. The scene is begun once, here, and stays open across
// inputs.
GfxRecordingDevice* Device()
{
    static std::unique_ptr<GfxRecordingDevice> device;
    if (!device) {
        GfxCaps caps;
        caps.maxTextureWidth = caps.maxTextureHeight = 8192;
        caps.maxSimultaneousTextures = 8;
        GfxPresentParams pp;
        pp.backBufferWidth = pp.backBufferHeight = 64;
        device = std::make_unique<GfxRecordingDevice>(caps, pp, GfxRules{});
        device->Initialise();
        device->BeginScene();
    }
    return device.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    // Set again for each input, because the end of the function clears it.
    g_pD3DDevice = Device();
    g_VectorSpriteHost.inflate = Inflate;
    g_RenderWidth = g_RenderHeight = 64;
    g_MatrixWorldViewProj = GfxMatrix::Identity();
    // A scale of 1/32 takes -32..32 to -1..1, and the minus sign below flips y: the point (32, 32)
    // lands on (1, -1).
    g_MatrixWorldViewProj.m[0][0] = 1.0f / 32;
    g_MatrixWorldViewProj.m[1][1] = -1.0f / 32;
    {
        // The inner block ends the sprite's life before the textures are freed and the device
        // pointer is cleared.
        CSprite s;
        if (s.LoadVectorData(data, size, 3, 4)) {
            s.kind = kSpriteVector;
            volatile int64_t sink = int64_t(s.boundingRadius) + s.width + s.height;
            s.ComputeBoundingBox();
            // Frames -1 and frameCount lie outside the sprite's range, so the queries must cope
            // with them as well.
            for (int f : {-1, 0, 1, s.frameCount}) {
                SpriteRect r = s.GetFrameRect(f);
                sink = sink + int64_t(r.left) + r.bottom;
                if (const CollisionMask* m = s.MaskForFrame(f)) sink = sink + int64_t(m->pixels.size());
                sink = sink + s.CollisionPoint(f, {0, 0, 20, 20}, 5, 5, 1, 1, 0, 7, 8);
            }
            for (const VectorItem& item : s.vectorData->items)
                for (const VectorSubShape& sub : item.subShapes)
                    for (const VectorFill& fill : sub.fills) sink = sink + CSprite::GradientColour(fill, 77);
            g_SwfAntialias = 1;
            g_SwfAntialiasLevel = 1.0f;
            // Draws three frames whatever frameCount is, so a sprite with a single frame is also
            // asked for frames 1 and 2.
            for (int f = 0; f < 3; ++f) s.DrawVector(f, 1, 2, 10, 10, 1.5f, -0.5f, 30, 0xFFFFFF, 0.5f);
            s.DrawVectorTiled(0, 0, 0, 1, 1, 0, 0, 64, 64, 0xFFFFFF, 1);
            // Flushed while the sprite still exists and the device pointer is still set.
            GraphicsFlush();
            (void)sink;
        }
    }
    GR_Texture_FreeAll();
    // The device lives across inputs: its log must not (a million inputs
    // grew it past the fuzzer's memory limit).
    Device()->ClearLog();
    // Clears only the global pointer; the device stays in Device().
    g_pD3DDevice = nullptr;
    return 0;
}
