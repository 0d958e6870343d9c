// Sprites made at run time from image files.
//
// BM_SpriteAddPNG and BM_SpriteAddJPEG: a 1024 x 1024 picture loaded as a
// sprite the way sprite_add does it (decode into 32-bit pixels, the
// background colour removed, a texture made on the OpenGL device headless,
// the box and a precise collision mask), beside BM_Love11NewImage in the same
// run, where LÖVE 11 loads the same two files with love.graphics.newImage
// (decode and texture). Goal: each at most 1.5 times LÖVE's time per image.
// The /1 runs load the sprite as sprite_add does with transparent and precise
// set (background removal, masks); the /0 runs without either (decode,
// texture and box only), the closest to what LÖVE does.
// The pictures are made here (libpng, libjpeg) into a temporary folder.
#include "EncodedPictures.h"
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/gl/GLDevice.h"
#include "sprites/Sprite.h"

namespace {

constexpr int kSide = 1024;

// A picture with smooth shading, rings and a plain background colour at the
// bottom-left, so that the decoders, the background removal and the mask all
// have real work: red, green, blue bytes.
std::vector<uint8_t> PictureRGB()
{
    std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kSide + x) * 3];
            const double d = std::hypot(x - 512.0, y - 512.0);
            if (d > 480) {
                p[0] = 255, p[1] = 0, p[2] = 255;
                continue;
            }
            p[0] = uint8_t(x / 4);
            p[1] = uint8_t(y / 4);
            p[2] = uint8_t(128 + 100 * std::sin(d / 9.0));
        }
    return rgb;
}

using Files = bench_pictures::EncodedPair;
const Files& TheFiles()
{
    static const Files files(PictureRGB(), kSide, kSide);
    return files;
}

// The OpenGL device headless, as the runner has it.
struct Device {
    std::unique_ptr<GfxSystem> system = Gfx_CreateGLSystem(GfxGLOptions{true});
    std::unique_ptr<GfxDevice> dev;
    bool Open()
    {
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        if (!system || system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) return false;
        g_pD3DDevice = dev.get();
        return true;
    }
    ~Device()
    {
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
    }
};

void RunSpriteAdd(benchmark::State& state, bool jpeg)
{
    const bool masks = state.range(0) != 0;
    const std::vector<uint8_t>& data = jpeg ? TheFiles().jpeg : TheFiles().png;
    Device device;
    if (!device.Open()) {
        state.SkipWithError("no OpenGL 3.3 core context could be made headless");
        return;
    }
    CSprite sprite;
    for (auto _ : state) {
        const bool ok = jpeg ? sprite.LoadJPEG(data.data(), data.size(), 1, masks, masks, false, 0, 0, !masks)
                             : sprite.LoadPNG(data.data(), data.size(), 1, masks, masks, false, 0, 0, !masks);
        if (!ok || sprite.textures.empty() || sprite.textures[0] < 0 || sprite.masksBuilt != masks) {
            state.SkipWithError("the sprite did not load");
            break;
        }
    }
    sprite.Clear();
    state.counters["file_bytes"] = double(data.size());
}

void BM_SpriteAddPNG(benchmark::State& state) { RunSpriteAdd(state, false); }
void BM_SpriteAddJPEG(benchmark::State& state) { RunSpriteAdd(state, true); }
BENCHMARK(BM_SpriteAddPNG)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpriteAddJPEG)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kLoveConf = R"(function love.conf(t)
  t.window.width = 64; t.window.height = 64; t.window.vsync = 0
  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false
end
)";

// Loads each file 20 times after one warm-up load and prints the mean time
// of one load in milliseconds.
constexpr const char* kLoveMain = R"(function love.run()
  for _, name in ipairs({"picture.png", "picture.jpg"}) do
    love.graphics.newImage(name):release()
    local t0 = love.timer.getTime()
    for i = 1, 20 do love.graphics.newImage(name):release() end
    print(name .. " " .. (love.timer.getTime() - t0) * 1000 / 20)
  end
  return function() return 0 end
end
)";

void BM_Love11NewImage(benchmark::State& state)
{
    const std::string png(TheFiles().png.begin(), TheFiles().png.end());
    const std::string jpeg(TheFiles().jpeg.begin(), TheFiles().jpeg.end());
    LoveRun run;
    for (auto _ : state)
        run = Love_Run("sprite_runtime", {{"conf.lua", kLoveConf}, {"main.lua", kLoveMain},
                                          {"picture.png", png}, {"picture.jpg", jpeg}});
    if (!Love_Ran(state, run)) return;
    state.counters["png_ms_per_image"] = run.Value("picture.png");
    state.counters["jpeg_ms_per_image"] = run.Value("picture.jpg");
}
BENCHMARK(BM_Love11NewImage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
