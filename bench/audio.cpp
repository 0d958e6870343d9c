// The sound system's costs: decoding a whole Ogg Vorbis sound as sounds that
// are decoded at start-up are (60 s of 44.1 kHz stereo, as thirty passes over
// a 2 s stream), and a voice started and stopped on OpenAL Soft's null
// device.
//
// Against LÖVE 11 in the same run:
// BM_DecompressOgg60s / BM_Love11NewSoundData60s: DecompressOgg of one 60 s
// stereo file made with sox and oggenc (decoded into one AL buffer) beside
// love.sound.newSoundData of the same file's bytes. Goal: at most 1.5 times
// LÖVE's time (1.3 times here).
// BM_AudioPlayStopBuiltins / BM_Love11SourcePlayStop: audio_play_sound then
// audio_stop_sound through Builtin_Call (and the audio tick that completes
// the stop) beside Source:play() then Source:stop() of a static source of the
// same second of sound, both on OpenAL Soft's null driver. Goal: at most 1.5
// times LÖVE's time per pair.
#include "AudioBench.h"
#include "LoveRun.h"
#include "PackageWriter.h"
#include "audio/Function_Sound.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "audio/Audio_Main.h"
#include "audio/Audio_Ogg.h"
#include "audio/Sound_Main.h"
#include "core/Console.h"
#include "runtime/Options.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <chrono>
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

// One WAV sound ("snd", 1 s of a tone) in a package, with the system started
// on the null driver.
struct OneSound {
    pkgw::Bytes package;
    bool ok = false;
    OneSound()
    {
        audiobench::Quiet();
        pkgw::PackageWriter w;
        pkgw::WriteSOND(w, {audiobench::SoundRecord("snd", 0, 0)});
        pkgw::WriteAUDO(w, {audiobench::ToneWave(44100, 440)});
        package = w.Build();
        ok = audiobench::StartSound(package);
    }
    ~OneSound() { Sound_ResetRunState(); }
};

void BM_DecompressOgg60s(benchmark::State& state)
{
    const pkgw::Bytes ogg = audiobench::MadeOgg(60, 2);
    if (ogg.empty()) {
        state.SkipWithError("sox or oggenc is missing");
        return;
    }
    OneSound sound;
    if (!sound.ok) {
        state.SkipWithError("no null device");
        return;
    }
    CSoundAsset asset;
    asset.compressedData = ogg.data();
    asset.compressedSize = int32_t(ogg.size());
    ALint bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ALuint buffer = DecompressOgg(&asset);
        if (!buffer) {
            state.SkipWithError("the file does not decode");
            break;
        }
        alGetBufferi(buffer, AL_SIZE, &bytes);
        alDeleteBuffers(1, &buffer);
    }
    asset.compressedData = nullptr;
    asset.compressedSize = 0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_decode"] = ms / double(state.iterations());
    state.counters["pcm_bytes"] = bytes;
}
BENCHMARK(BM_DecompressOgg60s)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kLoveDecodeMain = R"(function love.load()
  local file = love.filesystem.newFileData("long.ogg")
  local warm = love.sound.newSoundData(file)
  print(string.format("pcm_bytes %d", warm:getSize()))
  warm:release()
  local n, t0 = 0, love.timer.getTime()
  while n < 5 or love.timer.getTime() - t0 < 3 do
    local data = love.sound.newSoundData(file)
    data:release()
    n = n + 1
  end
  print(string.format("ms_per_decode %.3f", (love.timer.getTime() - t0) * 1000 / n))
  love.event.quit()
end
)";

void BM_Love11NewSoundData60s(benchmark::State& state)
{
    const pkgw::Bytes ogg = audiobench::MadeOgg(60, 2);
    if (ogg.empty()) {
        state.SkipWithError("sox or oggenc is missing");
        return;
    }
    LoveRun run;
    for (auto _ : state)
        run = Love_Run("decode60", {{"conf.lua", audiobench::kLoveAudioConf}, {"main.lua", kLoveDecodeMain},
                                    {"long.ogg", audiobench::AsText(ogg)}},
                       {}, {"ALSOFT_CONF=" + audiobench::NullConfig()});
    if (!Love_Ran(state, run)) return;
    state.counters["ms_per_decode"] = run.Value("ms_per_decode");
    state.counters["pcm_bytes"] = run.Value("pcm_bytes");
}
BENCHMARK(BM_Love11NewSoundData60s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AudioPlayStopBuiltins(benchmark::State& state)
{
    OneSound sound;
    if (!sound.ok) {
        state.SkipWithError("no null device");
        return;
    }
    int play = -1, stop = -1;
    if (!Code_Function_Find("audio_play_sound", &play)) InitSoundFunctions();
    Code_Function_Find("audio_play_sound", &play);
    Code_Function_Find("audio_stop_sound", &stop);
    RValue snd = RValue_MakeReal(0), priority = RValue_MakeReal(0), loop = RValue_MakeReal(0);
    RValue* playArgs[] = {&snd, &priority, &loop};
    RValue voice = RValue_MakeUndefined(), ignored = RValue_MakeUndefined();
    RValue* stopArgs[] = {&voice};
    double ids = 0;
    // audio_stop_sound lets the voice fall silent at once and stops its
    // source at the next audio tick: a tick after each pair (as if each pair
    // had a frame of its own) completes the stop, as Source:stop() does.
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &voice, 3, play, playArgs);
        ids += voice.val;
        Builtin_Call(nullptr, nullptr, &ignored, 1, stop, stopArgs);
        Audio_Tick();
    }
    benchmark::DoNotOptimize(ids);
    if (ids < 400001.0 * double(state.iterations())) state.SkipWithError("a play gave no voice");
}
BENCHMARK(BM_AudioPlayStopBuiltins)->UseRealTime();

constexpr const char* kLovePlayStopMain = R"(function love.load()
  local data = love.sound.newSoundData(44100, 44100, 16, 1)
  for i = 0, 44099 do data:setSample(i, 10000 / 32768 * math.sin(2 * math.pi * 440 * i / 44100)) end
  local source = love.audio.newSource(data)
  for i = 1, 10000 do source:play(); source:stop() end
  local pairs, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    for i = 1, 1000 do source:play(); source:stop() end
    pairs = pairs + 1000
  end
  print(string.format("ns_per_pair %.1f", (love.timer.getTime() - t0) * 1e9 / pairs))
  love.event.quit()
end
)";

void BM_Love11SourcePlayStop(benchmark::State& state)
{
    LoveRun run;
    for (auto _ : state)
        run = Love_Run("play_stop", {{"conf.lua", audiobench::kLoveAudioConf}, {"main.lua", kLovePlayStopMain}}, {},
                       {"ALSOFT_CONF=" + audiobench::NullConfig()});
    if (!Love_Ran(state, run)) return;
    state.counters["ns_per_pair"] = run.Value("ns_per_pair");
}
BENCHMARK(BM_Love11SourcePlayStop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
