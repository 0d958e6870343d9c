// What the vector sprite tests share: the fixtures written by
// tests/data/sprites_vector/make_vector_fixtures.py, the lines of
// vector.expect, and a recording device with the 2D view of a 64 x 64 target
// whose render states can be followed call by call.
#pragma once
#include "ConsoleText.h"
#include "PackageWriter.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "graphics/GR_Matrix.h"
#include "sprites/Function_Graphics.h"
#include "graphics_batch/BatchFixture.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Vector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vectortest {

// The run state the tests here change beyond what the shared reset covers:
// the anti-aliasing switch and level.
inline void ResetVectorState()
{
    TestSupport_ResetRunState();
    Graphics_ResetState();
}

inline std::string DataDir() { return std::string(RUNNER_TEST_DATA) + "/sprites_vector/"; }

inline pkgw::Bytes Fixture(const std::string& name) { return pkgw::ReadFileBytes(DataDir() + name); }

// Every line of vector.expect starting with the tag, split into words.
inline std::vector<std::vector<std::string>> ExpectLines(const std::string& tag)
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(DataDir() + "vector.expect");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::vector<std::string> words;
        std::string w;
        while (l >> w) words.push_back(w);
        if (!words.empty() && words[0] == tag) out.push_back(words);
    }
    return out;
}

// The engine's 2D view of a w x h target in the three matrices the edge
// width reads, and the render size.
inline void EngineView(int w, int h)
{
    const GfxMatrix view = Matrix_LookAt(w / 2.0f, h / 2.0f, -16000, w / 2.0f, h / 2.0f, 0, 0, 1, 0);
    const GfxMatrix proj = Matrix_Ortho(float(w), float(-h), 1, 32000);
    g_MatrixWorldViewProj = Gfx_Multiply(view, proj);
    g_RenderWidth = w;
    g_RenderHeight = h;
}

// A recording device that also keeps the render states in the order sent.
class StateDevice : public batchtest::CapturingDevice {
public:
    using CapturingDevice::CapturingDevice;
    struct Change {
        GfxRS state;
        uint32_t value;
        size_t drawsBefore;   // how many draws came before it
    };
    std::vector<Change> changes;
    // The stencil and colour-write states each draw was made with.
    struct Stencil {
        uint32_t enable, func, pass, ref, colourWrite;
        bool operator==(const Stencil&) const = default;
    };
    std::vector<Stencil> stencil;

protected:
    GfxResult DoDraw(const GfxDrawCall& call) override
    {
        stencil.push_back({GetRenderState(GfxRS::StencilEnable), GetRenderState(GfxRS::StencilFunc),
                           GetRenderState(GfxRS::StencilPass), GetRenderState(GfxRS::StencilRef),
                           GetRenderState(GfxRS::ColorWriteEnable)});
        return CapturingDevice::DoDraw(call);
    }
    void OnChange(GfxChange what, uint32_t a, uint32_t b) override
    {
        if (what == GfxChange::RenderState) changes.push_back({GfxRS(a), b, draws.size()});
        CapturingDevice::OnChange(what, a, b);
    }
};

struct VectorDevice : ::testing::Test {
    std::unique_ptr<StateDevice> dev;
    TErrStreamConsole log;

    void SetUp() override
    {
        ResetVectorState();
        g_DebugConsole = &log;
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        GfxRules rules;
        dev = std::make_unique<StateDevice>(batchtest::Caps(), pp, rules);
        ASSERT_EQ(dev->Initialise(), GfxResult::Ok);
        ASSERT_EQ(dev->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = dev.get();
        g_DrawingDepth = 0;
        g_RenderStateCache.Reset();
        GraphicsFlush();
        g_VertexBufferMethod = 0;
        g_bOneBatchPerBuffer = false;
        g_bCreateTexturesOnDemand = false;
        GR_Draw_Init();
        EngineView(64, 64);
        dev->changes.clear();
        dev->draws.clear();
        dev->stencil.clear();
    }
    void TearDown() override
    {
        GraphicsFlush();
        Sprite_Init();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (dev) dev->EndScene();
        dev.reset();
        ResetVectorState();
    }
    std::string Log() const { return TestSupport_ConsoleText(log); }
};

}  // namespace vectortest
