// Filled rectangles from bytecode through the builtin table.
//
// BM_DrawRectangleBytecodeGL beside BM_Love11Rectangles in the same run:
// 10,000 filled 32 x 32 rectangles a frame (a code unit of 1,000
// draw_rectangle calls at the positions of QuadWorkload.h, run 10 times), half
// transparent, alpha blended into a 960 x 540 target on the OpenGL device
// headless, one pixel read back a frame; LÖVE 11 draws the same rectangles
// with love.graphics.rectangle("fill") from Lua. Goal: at least LÖVE's
// rectangles per second. Each reports its rectangles per second and the
// process CPU time per rectangle.
//
// BM_DrawRectangleBytecodeRecording: the same code unit on the recording
// device, the cost of the interpreter, the call bridge, the handler and the
// batch without a rasterizer.
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include "QuadTargetGL.h"

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "BytecodeAsm.h"
#include "core/BytecodeVerify.h"
#include "core/Code_Function.h"
#include "core/VM.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "sprites/Function_Graphics.h"

namespace {


// One code unit: draw_rectangle(x, y, x + 31, y + 31, false) at each position.
struct RectangleProgram : BuiltinQuadsProgram {
    bool Build(std::string& error)
    {
        return BuiltinQuadsProgram::Build("draw_rectangle", InitGraphicFunctions,
                                          [](float x, float y) { return std::vector<double>{x, y, x + 31, y + 31, 0}; },
                                          error);
    }
};

void BM_DrawRectangleBytecodeGL(benchmark::State& state)
{
    RectangleProgram program;
    std::string error;
    if (!program.Build(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QuadTargetGL target;
    if (!target.Open(state)) return;
    GR_Draw_SetColour(0x4080FF);
    GR_Draw_SetAlpha(0.5);
    target.RunFrames(state, "rectangle", [&] { program.Run(); });
}
BENCHMARK(BM_DrawRectangleBytecodeGL)->Unit(benchmark::kMillisecond)->UseRealTime();

// LÖVE draws the same rectangles in the same colour from Lua; it reports
// rectangles per second, and the process CPU time per rectangle is measured here.
constexpr const char* kLoveRectanglesMain = R"(function love.run()
  local canvas = love.graphics.newCanvas(960, 540)
  local xs, ys, seed = {}, {}, 12345
  for i = 1, 1000 do
    seed = (seed * 1103515245 + 12345) % 2147483648; xs[i] = seed % 928
    seed = (seed * 1103515245 + 12345) % 2147483648; ys[i] = seed % 508
  end
  love.graphics.setBlendMode("alpha")
  local rects, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.setColor(1, 0.5, 0.25, 0.5)
    for b = 1, 10 do
      for i = 1, 1000 do love.graphics.rectangle("fill", xs[i], ys[i], 32, 32) end
      love.graphics.flushBatch()
    end
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    rects = rects + 10000
  end
  print(string.format("quads_per_second %.0f", rects / (love.timer.getTime() - t0)))
  return function() return 0 end
end
)";

void BM_Love11Rectangles(benchmark::State& state)
{
    RunLoveQuadsPerItem(state, "rectangles", kLoveRectanglesMain, "rectangle");
}
BENCHMARK(BM_Love11Rectangles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawRectangleBytecodeRecording(benchmark::State& state)
{
    RectangleProgram program;
    std::string error;
    if (!program.Build(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QuadTargetRecording target;
    if (!target.Open(state)) return;
    target.RunBatches(state, [&] { program.Run(); });
}
BENCHMARK(BM_DrawRectangleBytecodeRecording);

}  // namespace
