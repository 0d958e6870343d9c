// The quad workload shared by the device and batch benchmarks, and the same
// workload in LÖVE 11 as the yardstick: 32 x 32 alpha-blended quads into a
// 960 x 540 target, 1,000 to a batch, 10 batches to a frame, one pixel read back
// per frame. LÖVE runs headless through SDL's offscreen driver for two seconds;
// its benchmark is skipped without it.
#pragma once
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "LoveRun.h"
#include "LovePositions.h"
#include "graphics/GR_Matrix.h"

inline constexpr uint32_t kWidth = 960, kHeight = 540, kBatch = 1000, kBatchesPerFrame = 10;

// The same positions LÖVE's script computes.
inline std::vector<std::pair<float, float>> Positions() { return Bench_LovePositions(int(kBatch)); }

// Pixels to clip space with no view matrix: origin top left, y downwards, with
// the renderer's half-pixel shift.
inline GfxMatrix Ortho2D(float w, float h)
{
    GfxMatrix m = Matrix_Ortho(w, -h, 0, 1);
    m.m[3][0] = -1 - 1 / w;
    m.m[3][1] = 1 + 1 / h;
    return m;
}

inline constexpr const char* kLoveQuadsConf = R"(function love.conf(t)
  t.window.width = 960; t.window.height = 540; t.window.vsync = 0
  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false
end
)";

inline constexpr const char* kLoveQuadsMain = R"(function love.run()
  love.graphics.setDefaultFilter("nearest", "nearest")
  local data = love.image.newImageData(32, 32)
  data:mapPixel(function(x, y) return x / 31, y / 31, 0.5, 0.5 end)
  local img = love.graphics.newImage(data)
  local canvas = love.graphics.newCanvas(960, 540)
  local xs, ys, seed = {}, {}, 12345
  for i = 1, 1000 do
    seed = (seed * 1103515245 + 12345) % 2147483648; xs[i] = seed % 928
    seed = (seed * 1103515245 + 12345) % 2147483648; ys[i] = seed % 508
  end
  love.graphics.setBlendMode("alpha")
  local quads, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    for b = 1, 10 do
      for i = 1, 1000 do love.graphics.draw(img, xs[i], ys[i]) end
      love.graphics.flushBatch()
    end
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    quads = quads + 10000
  end
  print(string.format("quads_per_second %.0f", quads / (love.timer.getTime() - t0)))
  return function() return 0 end
end
)";

// Runs the LÖVE workload and reports its quads_per_second counter.
inline void RunLoveQuads(benchmark::State& state, const char* tag)
{
    LoveRun run;
    for (auto _ : state) run = Love_Run(tag, {{"conf.lua", kLoveQuadsConf}, {"main.lua", kLoveQuadsMain}});
    if (!Love_Ran(state, run)) return;
    state.counters["quads_per_second"] = benchmark::Counter(run.Value("quads_per_second"));
}
