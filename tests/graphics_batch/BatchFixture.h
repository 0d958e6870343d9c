// Shared set-up of the batch tests: a recording device that keeps a copy of
// every draw (kind, count, vertices, bound texture), and a fixture that points
// the batch, the texture table and the 2D cores at it with fresh state.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "RunnerReset.h"

namespace batchtest {

// Lets a batch test look at what reached the device. CapturingDevice turns each DoDraw call into a
// Draw with its own copy of the vertex bytes, then hands the call on to the recording device.
// BatchFixture installs such a device as g_pD3DDevice inside an open scene, with caches, buffer
// method and statistics at known values. A test then queues geometry, flushes, and reads
// dev->draws in the order of submission.
struct Draw {
    GfxPrimitive kind;
    uint32_t     primitives;
    uint32_t     stride;
    bool         userPointer;
    GfxTexture*  texture;
    std::vector<uint8_t> bytes;

    template <class V>
    std::vector<V> Vertices() const
    {
        // Nothing compares V with stride, so the caller must pick the matching type: three 24-byte
        // vertices read as a 16-byte type would give four misaligned elements (72 / 16, rounded
        // down).
        std::vector<V> out(bytes.size() / sizeof(V));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(V));
        return out;
    }
};

class CapturingDevice : public GfxRecordingDevice {
public:
    using GfxRecordingDevice::GfxRecordingDevice;
    std::vector<Draw> draws;

protected:
    GfxResult DoDraw(const GfxDrawCall& call) override
    {
        Draw d{call.kind, call.primitiveCount, call.stride, call.userPointer, GetTexture(0), {}};
        // Copied during the call, because the batch writes later runs into the same buffer memory;
        // a kept pointer would show those instead.
        d.bytes.assign(call.vertices, call.vertices + size_t(call.vertexCount) * call.stride);
        draws.push_back(std::move(d));
        return GfxRecordingDevice::DoDraw(call);
    }
};

inline GfxCaps Caps(uint32_t maxTexture = 8192)
{
    GfxCaps c;
    c.maxTextureWidth = c.maxTextureHeight = maxTexture;
    c.maxSimultaneousTextures = 8;
    return c;
}

struct BatchFixture : ::testing::Test {
    std::unique_ptr<CapturingDevice> dev;
    uint32_t maxTexture = 8192;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        GfxRules rules;
        // A draw counts only between BeginScene and EndScene, which is why the scene opens here
        // and TearDown flushes before closing it.
        rules.refuseDrawOutsideScene = true;
        dev = std::make_unique<CapturingDevice>(Caps(maxTexture), pp, rules);
        ASSERT_EQ(dev->Initialise(), GfxResult::Ok);
        ASSERT_EQ(dev->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = dev.get();
        g_DrawingDepth = 0;
        g_RenderStateCache.Reset();
        GraphicsFlush();   // the cache's defaults reach the device; nothing is pending
        g_VertexBufferMethod = 0;
        g_bOneBatchPerBuffer = false;
        g_bCreateTexturesOnDemand = false;
        g_bShaderCornerIds = false;
        g_BatchStats = BatchStats{};
        GR_Draw_Init();
    }
    void TearDown() override
    {
        GraphicsFlush();
        // Buffers and textures go while the device is still installed and alive; the pointer is
        // cleared and the device destroyed after them.
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GR_TPE_ClearRegistry();
        g_pD3DDevice = nullptr;
        if (dev) dev->EndScene();
        dev.reset();
        TestSupport_ResetRunState();
    }
};

}  // namespace batchtest
