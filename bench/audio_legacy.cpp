// The legacy sound system's sound_play against LÖVE 11's Source:play(), both
// on OpenAL Soft's null driver, in the same run.
//
// BM_LegacySoundPlay: a writer-made legacy package with one second of a
// plain wave sound; each iteration calls the sound_play builtin through its
// handler, which restarts the oldest of the sound's four sources.
// BM_Love11SourcePlay: LÖVE plays a static Source of the same second of
// sound from its start each iteration (stop, then play: play alone does not
// restart a playing Source). Goal: sound_play at most 1.5 times LÖVE's time
// per play. Each reports nanoseconds per play.
#include "PackageWriter.h"
#include "audio/Function_Sound.h"
#include "audio/Sound_Main.h"
#include "audio/Audio_Main.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "runtime/Options.h"

#include "AudioBench.h"
#include "LoveRun.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using audiobench::NullConfig;

pkgw::Bytes OneSecondWave()
{
    std::vector<int16_t> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 2000 - 1000);
    pkgw::Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                        0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const uint32_t data = uint32_t(samples.size() * 2);
    pkgw::SetU32(wave, 4, 36 + data);
    pkgw::SetU32(wave, 40, data);
    wave.insert(wave.end(), reinterpret_cast<uint8_t*>(samples.data()),
                reinterpret_cast<uint8_t*>(samples.data()) + data);
    return wave;
}

void BM_LegacySoundPlay(benchmark::State& state)
{
    audiobench::Quiet();
    audiobench::UseNullDriver();
    pkgw::PackageWriter w;
    pkgw::SoundRecord s;
    s.name = "snd";
    s.file = "snd.wav";
    s.audoIndex = 0;
    s.group = 1;   // preload
    pkgw::WriteSOND(w, {s});
    pkgw::WriteAUDO(w, {OneSecondWave()});
    pkgw::Bytes package = w.Build();
    std::vector<PackageChunk> chunks;
    std::string error;
    Package_Walk(package.data(), package.size(), chunks, error);
    g_GameOptions.newAudio = false;
    Sound_LoadSOND(chunks[0], package.data(), uint32_t(package.size()));
    Sound_LoadAUDO(chunks[1], package.data(), uint32_t(package.size()));
    Sound_Prepare();
    Sound_PrepareAudio();
    if (g_AudioDisabled || !Sound_SlotSample(Sound_Get(0)->slot)) {
        state.SkipWithError("no null device, or the sound did not load");
        Sound_ResetRunState();
        return;
    }
    int id = -1;
    if (!Code_Function_Find("sound_play", &id)) InitSoundFunctions();
    Code_Function_Find("sound_play", &id);
    BuiltinHandler handler = nullptr;
    Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
    RValue arg = RValue_MakeReal(0);
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, 1, &arg);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    Sound_ResetRunState();
}
BENCHMARK(BM_LegacySoundPlay)->UseRealTime();

constexpr const char* kLoveConf = audiobench::kLoveAudioConf;

constexpr const char* kLoveMain = R"(function love.load()
  local data = love.sound.newSoundData(44100, 44100, 16, 1)
  for i = 0, 44099 do data:setSample(i, ((i * 37) % 2000 - 1000) / 32768) end
  local source = love.audio.newSource(data)
  for i = 1, 10000 do source:stop(); source:play() end
  local plays, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    for i = 1, 1000 do source:stop(); source:play() end
    plays = plays + 1000
  end
  print(string.format("ns_per_play %.1f", (love.timer.getTime() - t0) * 1e9 / plays))
  love.event.quit()
end
)";

void BM_Love11SourcePlay(benchmark::State& state)
{
    LoveRun run;
    for (auto _ : state)
        run = Love_Run("legacy_play", {{"conf.lua", kLoveConf}, {"main.lua", kLoveMain}}, {}, {"ALSOFT_CONF=" + NullConfig()});
    if (!Love_Ran(state, run)) return;
    state.counters["ns_per_play"] = run.Value("ns_per_play");
}
BENCHMARK(BM_Love11SourcePlay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
