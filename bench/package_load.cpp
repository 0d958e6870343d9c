// Loading a package the size of Fennick's (about 280 KB, one 1024 x 2048 PNG
// texture page and a few hundred texture-page entries), split into the
// container passes and the decoding of the page image.
#include "PackageWriter.h"
#include "core/Console.h"
#include "runtime/CodeChunks.h"
#include "runtime/LoadGameData.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// A 1024 x 2048 page: a block of noisy "pictures" (hard to compress, like
// drawn art) on a transparent background.
pkgw::Bytes MakePage()
{
    const int w = 1024, h = 2048;
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    std::mt19937 rng(7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x + (rng() & 31));
            p[1] = uint8_t(y + (rng() & 31));
            p[2] = uint8_t(rng());
            p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    pkgw::Bytes png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
    png.resize(size);
    return png;
}

struct Fixture {
    pkgw::Bytes package;
    pkgw::Bytes page;
    Fixture()
    {
        page = MakePage();
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Fennick";
        g.roomOrder = {0, 1};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, {});
        for (const char* tag : {"EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "SHDR", "FONT", "TMLN",
                                "OBJT", "ROOM"})
            w.AddEmptyList(tag);
        std::vector<pkgw::TPageRecord> recs(400);
        for (size_t i = 0; i < recs.size(); ++i) recs[i] = {int16_t(i % 32 * 32), int16_t(i / 32 * 32), 32, 32, 0, 0, 32, 32, 32, 32, 0};
        pkgw::WriteTPAG(w, recs);
        w.AddStrings();
        pkgw::WriteTXTR(w, {{0, page}});
        package = w.Build();
    }
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

void BM_ParsePackage(benchmark::State& state)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    Fixture& f = Data();
    g_PackageHooks = {};
    g_PackageHooks.textureLoad = [](const uint8_t*, size_t, bool) { return 0; };
    for (auto _ : state) {
        Package_Reset();
        Package_Adopt(f.package.data(), f.package.size());
        bool ok = LoadGameData_FirstPass(g_Package.data, g_Package.size) && LoadGameData();
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.package.size()));
    state.counters["package_bytes"] = double(f.package.size());
}
BENCHMARK(BM_ParsePackage);

void BM_DecodePage(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<uint8_t> out(size_t(1024) * 2048 * 4);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, f.page.data(), f.page.size());
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["png_bytes"] = double(f.page.size());
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);

} // namespace
