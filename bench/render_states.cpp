// The render-state cache: a state change is a comparison and a bit operation;
// nothing reaches the device until a flush. Also the transform stack and a
// world-transform change with no device (pure matrix work).
#include <benchmark/benchmark.h>

#include "graphics/GR_Matrix.h"
#include "graphics/GR_RenderState.h"

namespace {

void BM_StateToggleSetBack(benchmark::State& state)
{
    g_RenderStateCache.Reset();
    g_RenderStateCache.Flush();
    for (auto _ : state) {
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 1);
        benchmark::DoNotOptimize(g_RenderStateCache.DirtyMask());
    }
}
BENCHMARK(BM_StateToggleSetBack);

void BM_BlendModeAndFlushWithoutDevice(benchmark::State& state)
{
    g_RenderStateCache.Reset();
    int mode = 0;
    for (auto _ : state) {
        GR_Draw_SetBlendMode(mode);
        mode = (mode + 1) & 3;
        g_RenderStateCache.Flush();
    }
}
BENCHMARK(BM_BlendModeAndFlushWithoutDevice);

void BM_MatrixMultiply(benchmark::State& state)
{
    GfxMatrix a = Matrix_RotationZ(30), b = Matrix_Translation(1, 2, 3), out;
    for (auto _ : state) {
        Matrix_Multiply(out, a, b);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixMultiply);

}  // namespace
