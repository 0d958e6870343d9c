// A recording device installed as the renderer's device, for tests of the
// engine side that need a device but no pixels.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/GR_Device.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "RunnerReset.h"

namespace grtest {

// Gives engine tests a device that records calls instead of drawing. Capabilities start from what
// the recording system reports, with the raster bits replaced by the caller's, so a test can take
// fog support away. The fixture builds its device from them, points the engine's global device and
// size variables at it, and returns the transforms and cached states to their defaults. Only then
// does it empty the log and the counters, so that a test sees just its own calls.
inline GfxCaps RecordingCapsWith(uint32_t rasterCaps)
{
    std::unique_ptr<GfxSystem> sys = Gfx_CreateRecordingSystem();
    GfxCaps c;
    sys->GetDeviceCaps(0, c);
    c.rasterCaps = rasterCaps;
    return c;
}

struct RecordingDeviceFixture : ::testing::Test {
    std::unique_ptr<GfxRecordingDevice> device;

    void Install(const GfxCaps& caps, int w = 640, int h = 480)
    {
        GfxPresentParams pp;
        pp.backBufferWidth = uint32_t(w);
        pp.backBufferHeight = uint32_t(h);
        GfxRules rules;
        device = std::make_unique<GfxRecordingDevice>(caps, pp, rules);
        ASSERT_EQ(device->Initialise(), GfxResult::Ok);
        // The engine gets a plain pointer while the fixture keeps ownership, so TearDown has to
        // clear it before the device member is destroyed.
        g_pD3DDevice = device.get();
        g_RenderWidth = g_DeviceWidth = w;
        g_RenderHeight = g_DeviceHeight = h;
        GR_Transform_ResetAll();
        g_RenderStateCache.Reset();
        g_RenderStateCache.Flush();
        device->ClearLog();
        device->ResetStats();
    }
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Install(RecordingCapsWith(GfxRasterCaps_FogVertex | GfxRasterCaps_FogTable | GfxRasterCaps_FogRange));
    }
    void TearDown() override
    {
        g_pD3DDevice = nullptr;
        g_RenderWidth = g_RenderHeight = g_DeviceWidth = g_DeviceHeight = 0;
        GR_Transform_ResetAll();
        g_RenderStateCache.Reset();
        TestSupport_ResetRunState();
    }
    size_t CountLog(const char* prefix) const
    {
        size_t n = 0;
        for (const std::string& line : device->Log())
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

inline ::testing::AssertionResult MatrixNear(const GfxMatrix& got, const GfxMatrix& want, float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(got.m[r][c] - want.m[r][c]) > tol)
                return ::testing::AssertionFailure() << "element [" << r << "][" << c << "] is " << got.m[r][c]
                                                     << ", expected " << want.m[r][c];
    return ::testing::AssertionSuccess();
}

// Values go in row by row, the first four being row 0. The list must not hold more than sixteen.
inline GfxMatrix Rows(std::initializer_list<float> v)
{
    GfxMatrix m;
    int i = 0;
    for (float f : v) (&m.m[0][0])[i++] = f;
    return m;
}

}  // namespace grtest
