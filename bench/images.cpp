// Decoding images into 32-bit pixels, and gradients.
//
// BM_DecodePNG and BM_DecodeJPEG: a 1024 x 2048 picture (smooth shading and
// rings, as a texture page might hold) decoded from memory into 0xAARRGGBB
// words, beside BM_Love11NewImageData in the same run, where LÖVE 11 decodes
// the same two files with love.image.newImageData. Goal: at most 1.2 times
// LÖVE's time per image.
// BM_Gradient: a 1024 x 1024 gradient of each kind; goal: kind 3 (ellipse)
// within 3 times kind 0 (horizontal).
// BM_RemoveBackground: the 1024 x 1024 top of the picture, its corners in the
// background colour, made opaque with the background removed and the colour
// bled into it, as a sprite or background loaded with transparent set.
// The pictures are made here (libpng, libjpeg).
#include "EncodedPictures.h"
#include "LoveRun.h"

#include <benchmark/benchmark.h>


#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/Bitmap32.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"

namespace {

constexpr int kWidth = 1024, kHeight = 2048;

std::vector<uint8_t> PictureRGB()
{
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            const double d = std::hypot(x - 512.0, y - 1024.0);
            p[0] = uint8_t(x / 4);
            p[1] = uint8_t(y / 8);
            p[2] = uint8_t(128 + 100 * std::sin(d / 9.0));
        }
    return rgb;
}

using Files = bench_pictures::EncodedPair;
const Files& TheFiles()
{
    static const Files files(PictureRGB(), kWidth, kHeight);
    return files;
}

void BM_DecodePNG(benchmark::State& state)
{
    const std::vector<uint8_t>& data = TheFiles().png;
    for (auto _ : state) {
        PngImage image;
        if (!ReadPNG_Load(data.data(), data.size(), image) || image.width != kWidth) {
            state.SkipWithError("the PNG did not decode");
            ReadPNG_Free(image);
            break;
        }
        benchmark::DoNotOptimize(image.pixels[size_t(kWidth) * kHeight - 1]);
        ReadPNG_Free(image);
    }
    state.counters["file_bytes"] = double(data.size());
}
BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeJPEG(benchmark::State& state)
{
    const std::vector<uint8_t>& data = TheFiles().jpeg;
    for (auto _ : state) {
        DecodedImage image;
        if (!JPEG_Decode(data.data(), data.size(), image) || image.width != kWidth) {
            state.SkipWithError("the JPEG did not decode");
            break;
        }
        benchmark::DoNotOptimize(image.pixels.back());
    }
    state.counters["file_bytes"] = double(data.size());
}
BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kLoveConf = R"(function love.conf(t)
  t.window = false
  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false
  t.modules.graphics = false; t.modules.window = false
end
)";

// Decodes each file 20 times after one warm-up and prints the mean time of
// one decode in milliseconds.
constexpr const char* kLoveMain = R"(function love.run()
  for _, name in ipairs({"picture.png", "picture.jpg"}) do
    local bytes = love.filesystem.newFileData(name)
    love.image.newImageData(bytes):release()
    local t0 = love.timer.getTime()
    for i = 1, 20 do love.image.newImageData(bytes):release() end
    print(name .. " " .. (love.timer.getTime() - t0) * 1000 / 20)
  end
  return function() return 0 end
end
)";

void BM_Love11NewImageData(benchmark::State& state)
{
    const std::string png(TheFiles().png.begin(), TheFiles().png.end());
    const std::string jpeg(TheFiles().jpeg.begin(), TheFiles().jpeg.end());
    LoveRun run;
    for (auto _ : state)
        run = Love_Run("images", {{"conf.lua", kLoveConf}, {"main.lua", kLoveMain}, {"picture.png", png},
                                  {"picture.jpg", jpeg}});
    if (!Love_Ran(state, run)) return;
    state.counters["png_ms_per_image"] = run.Value("picture.png");
    state.counters["jpeg_ms_per_image"] = run.Value("picture.jpg");
}
BENCHMARK(BM_Love11NewImageData)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gradient(benchmark::State& state)
{
    const int kind = int(state.range(0));
    for (auto _ : state) {
        const CBitmap32 b = CBitmap32::ConstructGradient(1024, 1024, 0x102030, 0xF0E0D0, kind);
        benchmark::DoNotOptimize(b.GetData()[1024 * 512 + 512]);
    }
}
BENCHMARK(BM_Gradient)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

void BM_RemoveBackground(benchmark::State& state)
{
    const int side = 1024;
    std::vector<uint32_t> px(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x - 512.0, y - 512.0);
            px[size_t(y) * side + x] = d > 480 ? 0x00FF00FFu : 0xFF000000u | uint32_t(x / 4) << 16 | uint32_t(y / 4) << 8;
        }
    const bool smooth = state.range(0) != 0;
    for (auto _ : state) {
        const CBitmap32 b = CBitmap32::ConstructFromAnyBitmap({px.data(), side, side}, true, smooth);
        benchmark::DoNotOptimize(b.GetData()[0]);
    }
}
BENCHMARK(BM_RemoveBackground)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
