// What the sound benchmarks share: a quiet console, an OpenAL Soft
// configuration of their own that picks the null driver (nothing is heard
// and the machine's sound set-up plays no part), plain 16-bit WAV images,
// Ogg Vorbis files made once per run with sox and oggenc (the Debian tools
// the audio fixtures are made with), and the package writer's sound chunks
// read through the sound loaders.
#pragma once
#include "PackageWriter.h"
#include "audio/Audio_Main.h"
#include "audio/Sound_Main.h"
#include "core/Console.h"
#include "core/Package.h"
#include "runtime/Options.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audiobench {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

inline void Quiet()
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
}

// The configuration file (in the temporary folder, named for this process)
// that points OpenAL Soft at its null driver; ALSOFT_CONF names it.
// The file goes when the process ends.
struct NullConfigFile {
    std::string path =
        (std::filesystem::temp_directory_path() / ("bench_audio_null_" + std::to_string(getpid()) + ".conf")).string();
    NullConfigFile() { std::ofstream(path) << "[general]\ndrivers = null\n"; }
    ~NullConfigFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

inline const std::string& NullConfig()
{
    static const NullConfigFile file;
    return file.path;
}

inline void UseNullDriver()
{
    setenv("ALSOFT_CONF", NullConfig().c_str(), 1);
}

inline pkgw::Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return pkgw::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string AsText(const pkgw::Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// A RIFF WAVE image of 16-bit mono samples at 44,100 Hz: a tone of the given
// frequency at a third of full scale.
inline pkgw::Bytes ToneWave(int samples, double hz)
{
    pkgw::Bytes b;
    auto put = [&](const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    const uint32_t data = uint32_t(samples) * 2;
    put("RIFF", 4);
    u32(36 + data);
    put("WAVE", 4);
    put("fmt ", 4);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    put("data", 4);
    u32(data);
    for (int i = 0; i < samples; ++i) {
        const int16_t s = int16_t(std::lround(10000.0 * std::sin(6.283185307179586 * hz * i / 44100.0)));
        u16(uint16_t(s));
    }
    return b;
}

// An Ogg Vorbis file of the given length at 44.1 kHz: stereo is a rising
// sweep on the left, a falling one on the right and soft noise on both (so
// the encoder has something to spend its bits on), mono the left side
// alone. Made once per process with sox and oggenc; empty when either tool
// is missing.
// The folder the Ogg files are made in; it goes when the process ends.
struct OggFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench_audio_ogg_" + std::to_string(getpid()));
    ~OggFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline pkgw::Bytes MadeOgg(int seconds, int channels)
{
    namespace fs = std::filesystem;
    static OggFolder folder;
    const fs::path& dir = folder.path;
    fs::create_directories(dir);
    const std::string stem = (dir / ("s" + std::to_string(seconds) + "c" + std::to_string(channels))).string();
    if (!fs::exists(stem + ".ogg")) {
        const std::string s = std::to_string(seconds);
        std::string cmd = "sox -R -n -r 44100 -b 16 '" + stem + "l.wav' synth " + s +
                          " sine 200-2000 whitenoise vol 0.3 remix 1v0.9,2v0.1 2>/dev/null && ";
        if (channels == 2) {
            cmd += "sox -R -n -r 44100 -b 16 '" + stem + "r.wav' synth " + s +
                   " sine 3000-300 whitenoise vol 0.3 remix 1v0.9,2v0.1 2>/dev/null && ";
            cmd += "sox -R -M '" + stem + "l.wav' '" + stem + "r.wav' '" + stem + ".wav' && ";
        } else {
            cmd += "cp '" + stem + "l.wav' '" + stem + ".wav' && ";
        }
        cmd += "oggenc -Q -q 5 --serial 3001 -o '" + stem + ".ogg' '" + stem + ".wav'";
        const int rc = std::system(cmd.c_str());
        std::error_code ec;
        for (const char* wav : {"l.wav", "r.wav", ".wav"}) fs::remove(stem + wav, ec);
        if (rc != 0) return {};
    }
    return ReadFile(stem + ".ogg");
}

// Reads a writer-made package's sound chunks through the sound loaders (the
// package must outlive the sounds) and starts the sound system on the null
// driver. False when a loader refuses the package or no device opened.
inline bool StartSound(pkgw::Bytes& package)
{
    UseNullDriver();
    std::vector<PackageChunk> chunks;
    std::string error;
    if (!Package_Walk(package.data(), package.size(), chunks, error)) return false;
    g_GameOptions.newAudio = true;
    for (const PackageChunk& c : chunks) {
        bool ok = true;
        if (c.tag == Package_Tag("SOND")) ok = Sound_LoadSOND(c, package.data(), uint32_t(package.size()));
        else if (c.tag == Package_Tag("AGRP")) ok = Sound_LoadAGRP(c, package.data(), uint32_t(package.size()));
        else if (c.tag == Package_Tag("AUDO")) ok = Sound_LoadAUDO(c, package.data(), uint32_t(package.size()));
        if (!ok) return false;
    }
    if (!Sound_Prepare()) return false;
    Sound_PrepareAudio();
    return !g_AudioDisabled;
}

inline pkgw::SoundRecord SoundRecord(const std::string& name, uint32_t kind, int32_t audo, uint32_t group = 0)
{
    pkgw::SoundRecord r;
    r.name = name;
    r.file = name;
    r.kind = kind;
    r.audoIndex = audo;
    r.group = group;
    return r;
}

// The configuration of a LÖVE game that needs only its sound modules.
constexpr const char* kLoveAudioConf = R"(function love.conf(t)
  t.window = false
  t.modules.window = false
  t.modules.graphics = false
  t.modules.joystick = false
  t.modules.physics = false
end
)";

} // namespace audiobench
