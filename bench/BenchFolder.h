// A benchmark's own folder for its packages and settings:
// bench_<name>_<pid> under the temporary folder, removed when the process
// ends, unless the environment variable named keep is set (the packages then
// stay, for playing or profiling by hand, and the folder is printed). With
// nullSound it holds "alsoft.conf", which puts OpenAL Soft on its null
// backend: no sound card is needed.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

struct BenchFolder {
    std::filesystem::path dir;
    const char* keep = nullptr;

    explicit BenchFolder(const std::string& name, bool nullSound = false, const char* keepVariable = nullptr)
        : dir(std::filesystem::temp_directory_path() / ("bench_" + name + "_" + std::to_string(getpid()))),
          keep(keepVariable)
    {
        std::filesystem::create_directories(dir);
        if (nullSound) std::ofstream(dir / "alsoft.conf") << "[general]\ndrivers=null\n";
    }
    ~BenchFolder()
    {
        const char* kept = keep ? std::getenv(keep) : nullptr;
        if (kept && *kept) {
            std::printf("packages kept in %s\n", dir.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
};
