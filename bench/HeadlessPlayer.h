// The environment of a headless player run that a benchmark starts: SDL's
// offscreen driver, the save area and OpenAL Soft's configuration (the null
// backend, written there) in the benchmark's own folder, plus any extra
// variables; everything else inherited.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>  // environ

inline std::vector<std::string> HeadlessPlayer_Environment(const std::filesystem::path& dir,
                                                           const std::vector<std::string>& extra = {})
{
    std::filesystem::create_directories(dir / "xdg");
    const std::filesystem::path conf = dir / "alsoft.conf";
    if (!std::filesystem::exists(conf)) std::ofstream(conf) << "[general]\ndrivers = null\n";
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "XDG_DATA_HOME=" + (dir / "xdg").string(),
                                    "ALSOFT_CONF=" + conf.string()};
    env.insert(env.end(), extra.begin(), extra.end());
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        for (size_t i = 0; i < env.size() && !replaced; ++i) replaced = v.rfind(env[i].substr(0, env[i].find('=') + 1), 0) == 0;
        if (!replaced) env.push_back(v);
    }
    return env;
}
