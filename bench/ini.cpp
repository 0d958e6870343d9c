// INI files: ini_open and ini_close of a 10,000-key file (100 sections of 100
// keys) against one std::getline pass over the same file; goal: within 10x.
// And IniFile::FindKey of the key at the end of a 1,000-key section's list
// (the lists are searched in order).
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/IniFile.h"
#include "core/RValue.h"
#include "files/Function_File.h"
#include "files/Function_Ini.h"
#include "files/LoadSave.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Times opening and closing a large INI file through the builtin-call path, against plain line
// reading, and one key lookup in a parsed file. Both file benchmarks call Use first: it installs
// silent consoles, builds one shared Setup that writes the file and finds the two builtins, and
// points the file code at that Setup's folders. The lookup benchmark parses text from memory and
// needs none of this.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

struct Setup {
    std::string root;
    LoadSaveRoots roots;
    int open = -1, close = -1;
    RValue name = RValue_MakeUndefined();
    Setup()
    {
        // The process id keeps two runs at the same time out of each other's folder, which the
        // destructor deletes whole.
        root = (fs::temp_directory_path() / ("tql_bench_ini_" + std::to_string(getpid()))).string();
        for (const char* d : {"cur", "game", "save"}) fs::create_directories(root + "/" + d);
        roots = {root + "/cur", root + "/game/", root + "/game/", root + "/save/"};
        std::ofstream f(root + "/save/big.ini", std::ios::binary);
        for (int s = 0; s < 100; ++s) {
            f << "[section" << s << "]\r\n";
            // Values count on through the file: key 34 of section 12 holds "value 1234 of the
            // file".
            for (int k = 0; k < 100; ++k) f << "key" << k << "=\"value " << s * 100 + k << " of the file\"\r\n";
        }
        // The text has to leave the stream's buffer before anything reads the file by its path.
        f.close();
        g_IniFileStorage.read = Ini_ReadSaveAreaFile;
        g_IniFileStorage.write = Ini_WriteSaveAreaFile;
        Ini_BringFileRows();
        InitFileFunctions();
        Code_Function_Find("ini_open", &open);
        Code_Function_Find("ini_close", &close);
        RValue_SetString(name, "big.ini");
    }
    ~Setup()
    {
        RValue_Release(name);
        fs::remove_all(root);
    }
};
Setup& TheSetup()
{
    static Setup s;
    return s;
}
const LoadSaveRoots& BenchRoots() { return TheSetup().roots; }

void Use()
{
    static QuietConsole quiet;
    // The consoles go in before TheSetup, whose constructor already calls into the runtime.
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    TheSetup();
    g_pfnLoadSaveRoots = BenchRoots;
}

void BM_IniOpenClose(benchmark::State& state)
{
    Use();
    Setup& s = TheSetup();
    for (auto _ : state) {
        RValue* args[] = {&s.name};
        RValue result = RValue_MakeUndefined();
        Builtin_Call(nullptr, nullptr, &result, 1, s.open, args);
        // The second call gets the same variable for its result, so the first result is released
        // before it.
        RValue_Release(result);
        Builtin_Call(nullptr, nullptr, &result, 0, s.close, args);
        benchmark::DoNotOptimize(RValue_GetStringLength(result));
        RValue_Release(result);
    }
}
BENCHMARK(BM_IniOpenClose)->Unit(benchmark::kMicrosecond);

void BM_GetlinePass(benchmark::State& state)
{
    Use();
    const std::string path = TheSetup().root + "/save/big.ini";
    for (auto _ : state) {
        // Opened anew each turn, so that the cost of opening counts here too.
        std::ifstream f(path, std::ios::binary);
        std::string line;
        size_t bytes = 0;
        while (std::getline(f, line)) bytes += line.size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_GetlinePass)->Unit(benchmark::kMicrosecond);

void BM_FindKeyLastOf1000(benchmark::State& state)
{
    std::string text = "[s]\n";
    for (int k = 0; k < 1000; ++k) text += "key" + std::to_string(k) + "=" + std::to_string(k) + "\n";
    IniFile ini;
    // Parsed once, outside the timed loop, so only the search is measured.
    ini.OpenFromString(text.data(), text.size());
    // The first key of the file is the last of the section's list.
    for (auto _ : state) benchmark::DoNotOptimize(ini.FindKey("s", "key0"));
}
BENCHMARK(BM_FindKeyLastOf1000);

} // namespace
