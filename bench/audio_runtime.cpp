// Sounds made while the game runs, on OpenAL Soft's null driver.
//
// BM_CreateBufferSound1sStereo: audio_create_buffer_sound through its
// handler on one second of 16-bit stereo at 44.1 kHz, then
// audio_free_buffer_sound; BM_BareAlBufferData1sStereo: the same bytes into
// an AL buffer made and deleted by hand. Goal: at most 1.2 times the bare
// time.
//
// BM_QueueSoundAndRetire: audio_queue_sound of 0.1 s of 16 kHz mono on a
// queue, which is played and stopped at once, so the buffer is retired
// (its buffer sound freed, event 74 posted and delivered);
// BM_Love11QueueableSourceQueue: LÖVE 11's QueueableSource:queue of the same
// sound data, played and stopped the same way (stopping gives its buffers
// back), in the same run. Goal: at most 1.5 times LÖVE's time per item.
// Both report nanoseconds per item. BM_QueueSoundAndRetireNoMapStore runs
// the same without a ds_map store behind the events, which shows the share of
// event 74's map (made and destroyed once an item; its cost follows its few
// entries, not its 4096 buckets).
#include "PackageWriter.h"
#include "audio/Audio_Main.h"
#include "audio/Function_Sound.h"
#include "audio/Sound_Main.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "files/Buffer_Pool.h"
#include "library/Function_Data_Structures.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Options.h"

#include "AudioBench.h"
#include "LoveRun.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using audiobench::NullConfig;

// The new audio system on the null device with no package sounds; false
// (and the benchmark skipped) without a device.
bool StartAudio(benchmark::State& state)
{
    audiobench::Quiet();
    audiobench::UseNullDriver();
    pkgw::PackageWriter w;
    pkgw::WriteSOND(w, std::vector<pkgw::SoundRecord>{});
    pkgw::Bytes package = w.Build();
    static pkgw::Bytes s_package;
    s_package = package;
    std::vector<PackageChunk> chunks;
    std::string error;
    Package_Walk(s_package.data(), s_package.size(), chunks, error);
    g_GameOptions.newAudio = true;
    if (!chunks.empty()) Sound_LoadSOND(chunks[0], s_package.data(), uint32_t(s_package.size()));
    Sound_Prepare();
    Sound_PrepareAudio();
    if (g_AudioDisabled || !g_UseNewAudio) {
        state.SkipWithError("no null device");
        Sound_ResetRunState();
        return false;
    }
    return true;
}

void Stop()
{
    Sound_ResetRunState();
    Buffer_FreeAll();
    Async_FreeAll();
}

BuiltinHandler Handler(const char* name)
{
    int id = -1;
    if (!Code_Function_Find(name, &id)) InitSoundFunctions();
    Code_Function_Find(name, &id);
    BuiltinHandler handler = nullptr;
    Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
    return handler;
}

std::vector<uint8_t> Samples(size_t count)
{
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const int16_t s = int16_t((i * 37) % 2000 - 1000);
        std::memcpy(&bytes[i * 2], &s, 2);
    }
    return bytes;
}

int MakeBuffer(const std::vector<uint8_t>& bytes)
{
    const int id = Buffer_Create(int(bytes.size()), buffer_fixed, 1);
    std::memcpy(Buffer_Lookup(id)->GetData(), bytes.data(), bytes.size());
    return id;
}

constexpr size_t kStereoSecond = 44100 * 2;   // samples of one second of stereo

void BM_CreateBufferSound1sStereo(benchmark::State& state)
{
    if (!StartAudio(state)) return;
    const int buffer = MakeBuffer(Samples(kStereoSecond));
    BuiltinHandler create = Handler("audio_create_buffer_sound");
    BuiltinHandler release = Handler("audio_free_buffer_sound");
    RValue args[6] = {RValue_MakeReal(buffer), RValue_MakeReal(buffer_s16), RValue_MakeReal(44100),
                      RValue_MakeReal(0),      RValue_MakeReal(0),          RValue_MakeReal(1)};
    for (auto _ : state) {
        RValue id = RValue_MakeUndefined();
        create(id, nullptr, nullptr, 6, args);
        RValue freed = RValue_MakeUndefined();
        release(freed, nullptr, nullptr, 1, &id);
        benchmark::DoNotOptimize(freed);
    }
    state.SetItemsProcessed(state.iterations());
    Stop();
}
BENCHMARK(BM_CreateBufferSound1sStereo)->UseRealTime();

void BM_BareAlBufferData1sStereo(benchmark::State& state)
{
    if (!StartAudio(state)) return;
    const std::vector<uint8_t> bytes = Samples(kStereoSecond);
    for (auto _ : state) {
        ALuint b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, AL_FORMAT_STEREO16, bytes.data(), ALsizei(bytes.size()), 44100);
        alDeleteBuffers(1, &b);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
    Stop();
}
BENCHMARK(BM_BareAlBufferData1sStereo)->UseRealTime();

void NoEvent(int) {}

// withMaps: event 74's payload is a real ds_map (made and destroyed once an
// item); without, the events carry no map, which shows the sound system's
// own share.
void QueueSoundAndRetire(benchmark::State& state, bool withMaps)
{
    if (!StartAudio(state)) return;
    if (withMaps) {
        g_AsyncHooks.createMap = DS_CreateAsyncMap;
        g_AsyncHooks.mapSerial = DS_MapSerial;
        g_AsyncHooks.destroyMap = DS_MapDestroy;
    }
    g_AsyncHooks.performAsyncEvent = NoEvent;
    const int buffer = MakeBuffer(Samples(1600));
    BuiltinHandler queueSound = Handler("audio_queue_sound");
    const int queue = Audio_CreatePlayQueue(buffer_s16, 16000, 0);
    RValue args[4] = {RValue_MakeReal(queue), RValue_MakeReal(buffer), RValue_MakeReal(0), RValue_MakeReal(0)};
    int64_t retired = 0;
    for (auto _ : state) {
        RValue voice = RValue_MakeUndefined();
        queueSound(voice, nullptr, nullptr, 4, args);
        const int played = Audio_PlaySimpleSound(queue, 1.0, 0);
        Audio_StopVoice(Audio_FindVoice(played), true);
        HandleAsyncEvents();
        ++retired;
    }
    if (Buffer_Lookup(buffer)->UseCount() != 0) state.SkipWithError("a queued buffer was not retired");
    state.SetItemsProcessed(retired);
    state.counters["ns_per_item"] =
        benchmark::Counter(double(retired), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Audio_FreePlayQueue(queue);
    Stop();
    g_AsyncHooks = AsyncHooks{};
}
void BM_QueueSoundAndRetire(benchmark::State& state) { QueueSoundAndRetire(state, true); }
BENCHMARK(BM_QueueSoundAndRetire)->UseRealTime();
void BM_QueueSoundAndRetireNoMapStore(benchmark::State& state) { QueueSoundAndRetire(state, false); }
BENCHMARK(BM_QueueSoundAndRetireNoMapStore)->UseRealTime();

constexpr const char* kLoveConf = audiobench::kLoveAudioConf;

constexpr const char* kLoveMain = R"(function love.load()
  local data = love.sound.newSoundData(1600, 16000, 16, 1)
  for i = 0, 1599 do data:setSample(i, ((i * 37) % 2000 - 1000) / 32768) end
  local source = love.audio.newQueueableSource(16000, 16, 1, 8)
  local function item()
    source:queue(data)
    source:play()
    source:stop()
  end
  for i = 1, 10000 do item() end
  local items, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    for i = 1, 1000 do item() end
    items = items + 1000
  end
  print(string.format("ns_per_item %.1f", (love.timer.getTime() - t0) * 1e9 / items))
  love.event.quit()
end
)";

void BM_Love11QueueableSourceQueue(benchmark::State& state)
{
    LoveRun run;
    for (auto _ : state)
        run = Love_Run("audio_queue", {{"conf.lua", kLoveConf}, {"main.lua", kLoveMain}}, {},
                       {"ALSOFT_CONF=" + NullConfig()});
    if (!Love_Ran(state, run)) return;
    state.counters["ns_per_item"] = run.Value("ns_per_item");
}
BENCHMARK(BM_Love11QueueableSourceQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
