// Helpers shared by the graphics device tests: the renderer's 2D view and
// projection, vertex records and read-back of targets.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/GR_Matrix.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/gl/GLDevice.h"

namespace gfxtest {

// A GL system without a window and a device on it with a w x h back buffer
// (the default depth-stencil), for ASSERT_TRUE: a failure says which step
// failed. With reference, the device draws the general way
// (GfxGLOptions::reference), where two draws of the same pixels by other
// primitives or layouts give the same bits; the default drawing's fast
// paths round and take sample ties their own way per draw.
inline ::testing::AssertionResult OpenHeadlessDevice(uint32_t w, uint32_t h, std::unique_ptr<GfxSystem>& system,
                                                     std::unique_ptr<GfxDevice>& device, bool reference = false)
{
    system = Gfx_CreateGLSystem(GfxGLOptions{true, reference});
    if (!system) return ::testing::AssertionFailure() << "no OpenGL 3.3 core context could be made headless";
    GfxPresentParams pp;
    pp.backBufferWidth = w;
    pp.backBufferHeight = h;
    const GfxResult r = system->CreateDevice(0, nullptr, GfxCreate_HardwareVertexProcessing, pp, device);
    if (r != GfxResult::Ok) return ::testing::AssertionFailure() << "the device could not be made: " << int(r);
    return ::testing::AssertionSuccess();
}

struct V16 { float x, y, z; uint32_t colour; };
struct V24 { float x, y, z; uint32_t colour; float u, v; };
struct V36 { float x, y, z; float nx, ny, nz; uint32_t colour; float u, v; };

// The renderer's default 2D view of a w x h target: room pixels map to target
// pixels, y downwards, with its half-pixel shift applied to the projection.
// The states the 2D renderer draws with: no lighting, culling or depth test,
// and texture stage 0 as texture times vertex colour.
inline void Set2DStates(GfxDevice& d)
{
    d.SetRenderState(GfxRS::Lighting, 0);
    d.SetRenderState(GfxRS::CullMode, GfxCull_None);
    d.SetRenderState(GfxRS::ZEnable, 0);
    d.SetTextureStageState(0, GfxTSS::ColorOp, GfxTOP_Modulate);
    d.SetTextureStageState(0, GfxTSS::ColorArg1, GfxTA_Texture);
    d.SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
    d.SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
    d.SetTextureStageState(0, GfxTSS::AlphaArg1, GfxTA_Texture);
    d.SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
}

inline void Set2DView(GfxDevice& d, float w, float h, bool halfPixelShift = true)
{
    d.SetTransform(GfxTransform::View, Matrix_LookAt(w / 2, h / 2, -16000, w / 2, h / 2, 0, 0, 1, 0));
    GfxMatrix p = Matrix_Ortho(w, -h, 1, 32000);
    if (halfPixelShift) {
        p.m[3][0] -= 1.0f / w;
        p.m[3][1] += 1.0f / h;
    }
    d.SetTransform(GfxTransform::Projection, p);
    d.SetTransform(GfxTransform::World, GfxMatrix::Identity());
}

// The 32-bit pixels (0xAARRGGBB) of a render target, top row first.
inline std::vector<uint32_t> ReadTarget(GfxDevice& d, GfxSurface* target)
{
    const GfxSurfaceDesc& desc = target->Desc();
    GfxRef<GfxSurface> copy;
    EXPECT_EQ(d.CreateOffscreenPlainSurface(desc.width, desc.height, GfxFormat::A8R8G8B8, GfxPool::SystemMem, copy.out()),
              GfxResult::Ok);
    EXPECT_EQ(d.GetRenderTargetData(target, copy.get()), GfxResult::Ok);
    std::vector<uint32_t> px(size_t(desc.width) * desc.height);
    GfxLockedRect lr;
    if (copy->LockRect(lr, nullptr, GfxLock_ReadOnly) != GfxResult::Ok) return px;
    for (uint32_t y = 0; y < desc.height; ++y)
        memcpy(&px[size_t(y) * desc.width], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, desc.width * 4);
    copy->UnlockRect();
    return px;
}

inline std::vector<uint32_t> ReadBackBuffer(GfxDevice& d)
{
    GfxRef<GfxSurface> bb;
    d.GetBackBuffer(bb.out());
    return ReadTarget(d, bb.get());
}

inline int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// Each channel within tolerance.
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance)
{
    for (int s = 0; s < 32; s += 8)
        if (std::abs(Channel(got, s) - Channel(want, s)) > tolerance)
            return ::testing::AssertionFailure() << "got 0x" << std::hex << got << " want 0x" << want;
    return ::testing::AssertionSuccess();
}

inline void Quad24(V24 out[6], float x0, float y0, float x1, float y1, uint32_t colour, float z = 0)
{
    const V24 tl{x0, y0, z, colour, 0, 0}, tr{x1, y0, z, colour, 1, 0}, br{x1, y1, z, colour, 1, 1},
        bl{x0, y1, z, colour, 0, 1};
    out[0] = tl; out[1] = tr; out[2] = br; out[3] = br; out[4] = bl; out[5] = tl;
}

}  // namespace gfxtest
