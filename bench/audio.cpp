// The sound system's costs: decoding a whole Ogg Vorbis sound as sounds that
// are decoded at start-up are (60 s of 44.1 kHz stereo, as thirty passes over
// a 2 s stream), and a voice started and stopped on OpenAL Soft's null
// device.
#include "PackageWriter.h"
#include "audio/Audio_Main.h"
#include "audio/Audio_Ogg.h"
#include "audio/Sound_Main.h"
#include "core/Console.h"
#include "runtime/Options.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

pkgw::Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return pkgw::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void BM_DecodeOgg60sStereo(benchmark::State& state)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    const pkgw::Bytes ogg = ReadFile(RUNNER_SOURCE_DIR "/tests/data/audio/stereo2s.ogg");
    for (auto _ : state) {
        for (int pass = 0; pass < 30; ++pass) {
            uint8_t* pcm = nullptr;
            size_t bytes = 0;
            int channels = 0, rate = 0;
            if (!Ogg_DecodeMemory(ogg.data(), ogg.size(), "bench", &pcm, &bytes, &channels, &rate)) {
                state.SkipWithError("the stream does not decode");
                return;
            }
            benchmark::DoNotOptimize(pcm[bytes / 2]);
            delete[] pcm;
        }
    }
    state.SetItemsProcessed(state.iterations() * 30 * 88200);   // sample frames
}
BENCHMARK(BM_DecodeOgg60sStereo)->Unit(benchmark::kMillisecond);

void BM_PlayAndStopOnTheNullDevice(benchmark::State& state)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    const std::string config = "/tmp/bench_audio_null.conf";
    std::ofstream(config) << "[general]\ndrivers = null\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
    // One second of a plain wave sound.
    std::vector<int16_t> samples(44100, 1000);
    pkgw::Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                        0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const uint32_t data = uint32_t(samples.size() * 2);
    pkgw::SetU32(wave, 4, 36 + data);
    pkgw::SetU32(wave, 40, data);
    wave.insert(wave.end(), reinterpret_cast<uint8_t*>(samples.data()),
                reinterpret_cast<uint8_t*>(samples.data()) + data);
    pkgw::PackageWriter w;
    pkgw::SoundRecord s;
    s.name = "snd";
    s.audoIndex = 0;
    pkgw::WriteSOND(w, {s});
    pkgw::WriteAUDO(w, {wave});
    pkgw::Bytes package = w.Build();
    std::vector<PackageChunk> chunks;
    std::string error;
    Package_Walk(package.data(), package.size(), chunks, error);
    g_GameOptions.newAudio = true;
    Sound_LoadSOND(chunks[0], package.data(), uint32_t(package.size()));
    Sound_LoadAUDO(chunks[1], package.data(), uint32_t(package.size()));
    Sound_Prepare();
    Sound_PrepareAudio();
    if (g_AudioDisabled) {
        state.SkipWithError("no null device");
        return;
    }
    for (auto _ : state) {
        const int voice = Audio_PlaySimpleSound(0, 1.0, 0);
        Audio_StopVoice(Audio_FindVoice(voice), true);
    }
    Sound_ResetRunState();
}
BENCHMARK(BM_PlayAndStopOnTheNullDevice);

} // namespace
