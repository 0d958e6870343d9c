// Cloud files through the builtin table: steam_file_write then
// steam_file_read of 64 KB, against fwrite and fread of the same bytes to a
// file in the same folder. Goal: within 2x.
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "net/Function_Steam.h"
#include "net/Steam.h"
#include "platform/steam/SteamControl.h"
#include "runtime/LoadGameData.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr size_t kBytes = 64 * 1024;

std::string& Folder()
{
    // The path has static storage, so the folder hook can return it without capturing anything; it
    // is empty until CloudSteam's constructor fills it.
    static std::string folder;
    return folder;
}

struct CloudSteam {
    BuiltinHandler write = nullptr, read = nullptr;
    CloudSteam()
    {
        // The process id keeps the folders of benchmark runs going on at the same time apart. The
        // closing slash matters because BM_StdioWriteRead appends its file name by plain
        // concatenation.
        Folder() = (std::filesystem::temp_directory_path() / ("bench_steam_cloud_" + std::to_string(getpid())))
                       .string() + "/";
        std::filesystem::create_directories(Folder());
        g_GameHeader.steamAppId = 480;
        g_SteamLayerHost.asked = [] { return true; };
        g_SteamLayerHost.appId = [] { return uint32_t(480); };
        g_SteamLayerHost.folder = [] { return Folder(); };
        Steam_Init();
        int id = -1;
        // Both benchmarks build a CloudSteam in one process, so the builtins are registered only
        // when the lookup fails.
        if (!Code_Function_Find("steam_file_write", &id)) InitSteamFunctions();
        Code_Function_Find("steam_file_write", &id);
        Code_Function_GetInfo(id, nullptr, &write, nullptr, nullptr);
        Code_Function_Find("steam_file_read", &id);
        Code_Function_GetInfo(id, nullptr, &read, nullptr, nullptr);
    }
    ~CloudSteam()
    {
        Steam_ResetProcessState();
        SteamControl_Reset();
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
    }
};

std::string Text()
{
    std::string text(kBytes, 'x');
    // The letters repeat every 26 bytes, so index 27 holds 'b'. No byte is zero, so the C string
    // passed to the write builtin keeps its full length.
    for (size_t i = 0; i < kBytes; ++i) text[i] = char('a' + i % 26);
    return text;
}

void BM_SteamFileWriteRead(benchmark::State& state)
{
    CloudSteam steam;
    if (!Steam_IsInitialised() || !steam.write || !steam.read) {
        state.SkipWithError("Steam did not start");
        return;
    }
    RValue args[3];
    RValue_InitString(args[0], "bench.bin");
    RValue_InitString(args[1], Text().c_str());
    args[2] = RValue_MakeReal(double(kBytes));
    for (auto _ : state) {
        RValue result = RValue_MakeReal(0);
        steam.write(result, nullptr, nullptr, 3, args);
        RValue_Release(result);
        // Reading passes a count of 1, so the array filled for the write serves again with just
        // the file name.
        steam.read(result, nullptr, nullptr, 1, args);
        benchmark::DoNotOptimize(RValue_GetStringLength(result));
        RValue_Release(result);
    }
    for (RValue& a : args) RValue_Release(a);
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes) * 2);
}
BENCHMARK(BM_SteamFileWriteRead);

void BM_StdioWriteRead(benchmark::State& state)
{
    // Needed here for its folder, which must exist before the path is built and is removed at the
    // end.
    CloudSteam steam;
    const std::string text = Text();
    const std::string path = Folder() + "plain.bin";
    std::string back(kBytes, '\0');
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        // Closing flushes stdio's buffer, so the read that follows finds all the bytes.
        std::fclose(f);
        f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(back.data(), 1, back.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes) * 2);
}
BENCHMARK(BM_StdioWriteRead);

} // namespace
