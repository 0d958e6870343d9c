// Loading a package the size of Fennick's (about 280 KB, one 1024 x 2048 PNG
// texture page and a few hundred texture-page entries), split into the
// container passes and the decoding of the page image; and whole headless
// starts of a one-room package through the player to the end of its first
// frame, in object mode (GEN8's info flag 0x8000: the standard environment
// and the resource object built as it loads) beside the same start without
// the flag (goal: at most 1.1x), with the environment's own time.
#include "BytecodePackage.h"
#include "HeadlessPlayer.h"
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/StartTrace.h"
#include "runtime/CodeChunks.h"
#include "runtime/LoadGameData.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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

// One start's marks of the start-up timeline, in milliseconds from the spawn.
struct StartMarks {
    double environmentStart = -1, environmentBuilt = -1, firstFrame = -1;
};

// Starts the player headless on game with the start-up timeline on, reads
// its marks until the first frame has ended, then ends it.
bool TimedStart(const std::filesystem::path& dir, const std::string& game, StartMarks& out)
{
    out = StartMarks{};
    std::vector<std::string> args = {PACKAGE_LOAD_PLAYER, "-game", game, "-headless"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env =
        HeadlessPlayer_Environment(dir, {"RUNNER_START_TRACE=" + std::to_string(StartTrace_Now())});
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    FILE* in = fdopen(fds[0], "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
        double ms = 0;
        char what[400] = {0};
        if (std::sscanf(line, "start-trace %lf %399[^\n]", &ms, what) != 2) continue;
        if (std::strcmp(what, "object runtime: start") == 0) out.environmentStart = ms;
        else if (std::strcmp(what, "object runtime: environment built") == 0) out.environmentBuilt = ms;
        else if (std::strcmp(what, "first frame: ended") == 0) {
            out.firstFrame = ms;
            break;
        }
    }
    kill(pid, SIGKILL);
    if (in) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return out.firstFrame > 0;
}

std::string WriteStartPackage(const std::filesystem::path& dir, uint32_t infoFlags)
{
    BytecodePackage p;
    std::vector<std::string> strings;
    p.Unit("tql_Object_obj_Create_0", "exit.i\n", 0, strings);
    BytecodePackage::OneObjectRoom spec;
    spec.gameName = "StartUp";
    spec.events = {{0, 0}};
    spec.infoFlags = infoFlags;
    const std::string path = (dir / (infoFlags ? "objmode.win" : "plain.win")).string();
    p.WriteOneObjectGame(path, spec, strings);
    return path;
}

constexpr int kStartPairs = 31;

void BM_StartObjectModeAgainstPlain(benchmark::State& state)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_package_start_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string objectMode = WriteStartPackage(dir, 0x8000), plain = WriteStartPackage(dir, 0);
    std::vector<double> withFlag, without, environment, ratios;
    for (auto _ : state) {
        // Alternated pairs, the medians kept: the machine is shared, and a
        // pair's two starts meet nearly the same load.
        for (int round = 0; round < kStartPairs; ++round) {
            // Which start goes first alternates too, so that neither side
            // always meets the load the other one left behind.
            StartMarks a, b;
            const bool objectFirst = round % 2 == 0;
            if (!TimedStart(dir, objectFirst ? objectMode : plain, objectFirst ? a : b) ||
                !TimedStart(dir, objectFirst ? plain : objectMode, objectFirst ? b : a)) {
                state.SkipWithError("the player did not reach its first frame");
                return;
            }
            withFlag.push_back(a.firstFrame);
            without.push_back(b.firstFrame);
            ratios.push_back(a.firstFrame / b.firstFrame);
            if (a.environmentStart >= 0 && a.environmentBuilt >= 0)
                environment.push_back(a.environmentBuilt - a.environmentStart);
        }
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return -1.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["object_mode_start_ms"] = median(withFlag);
    state.counters["plain_start_ms"] = median(without);
    state.counters["ratio"] = median(withFlag) / median(without);
    state.counters["pair_ratio"] = median(ratios);
    state.counters["environment_ms"] = median(environment);
    state.counters["environment_share"] = median(environment) / median(withFlag);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_StartObjectModeAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
