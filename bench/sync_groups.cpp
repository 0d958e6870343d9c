// Sync groups of the Ogg streaming engine.
//
// Worker: a group of four mono sounds (Ogg bytes in memory) plays on an
// OpenAL Soft loopback device that the benchmark renders as fast as the
// worker keeps up. The worker's CPU time (the process's less the rendering
// thread's) per second of audio is set against Tremor decoding the same four
// streams alone for the same length ("cpu_per_audio_s", seconds of CPU per
// second of sound). Goal: the group costs at most 15% more than decoding.
//
// Mix: COggSyncGroup::Mix over one block against a plain add-and-clamp
// (std::transform) over the same arrays. Goal: at most 1.2 times as slow.
#define AL_ALEXT_PROTOTYPES
#include "PackageWriter.h"
#include "audio/Audio_Main.h"
#include "audio/Audio_Ogg.h"
#include "audio/Sound_Main.h"
#include "core/Console.h"
#include "core/Thread.h"
#include "runtime/Options.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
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

const char* const kFiles[4] = {
    RUNNER_SOURCE_DIR "/tests/data/audio_sync/tone_a.ogg",
    RUNNER_SOURCE_DIR "/tests/data/audio_sync/tone_b.ogg",
    RUNNER_SOURCE_DIR "/tests/data/audio/loop.ogg",
    RUNNER_SOURCE_DIR "/tests/data/audio/mono22050.ogg",
};
constexpr int kSeconds = 20;

double ProcessCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

ALCdevice* s_device = nullptr;
ALCcontext* s_context = nullptr;

bool OpenLoopback()
{
    if (!alutInitWithoutContext(nullptr, nullptr)) return false;
    s_device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!s_device) return false;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                            ALC_FREQUENCY, 44100, 0};
    s_context = alcCreateContext(s_device, attrs);
    return s_context && alcMakeContextCurrent(s_context);
}

void CloseLoopback()
{
    alcMakeContextCurrent(nullptr);
    if (s_context) alcDestroyContext(s_context);
    if (s_device) alcCloseDevice(s_device);
    s_context = nullptr;
    s_device = nullptr;
    alutExit();
}

void BM_SyncGroupWorkerFourSounds(benchmark::State& state)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_SoundDevice.open = OpenLoopback;
    g_SoundDevice.close = CloseLoopback;
    std::vector<pkgw::SoundRecord> sounds;
    std::vector<pkgw::Bytes> files;
    for (int i = 0; i < 4; ++i) {
        pkgw::SoundRecord s;
        s.name = "snd" + std::to_string(i);
        s.kind = 102;
        s.volume = 0.25f;
        s.audoIndex = i;
        sounds.push_back(s);
        files.push_back(ReadFile(kFiles[i]));
    }
    pkgw::PackageWriter w;
    pkgw::WriteSOND(w, sounds);
    pkgw::WriteAGRP(w, {});
    pkgw::WriteAUDO(w, files);
    pkgw::Bytes package = w.Build();
    std::vector<PackageChunk> chunks;
    std::string error;
    Package_Walk(package.data(), package.size(), chunks, error);
    g_GameOptions.newAudio = true;
    for (const PackageChunk& c : chunks) {
        if (c.tag == Package_Tag("SOND")) Sound_LoadSOND(c, package.data(), uint32_t(package.size()));
        else if (c.tag == Package_Tag("AGRP")) Sound_LoadAGRP(c, package.data(), uint32_t(package.size()));
        else if (c.tag == Package_Tag("AUDO")) Sound_LoadAUDO(c, package.data(), uint32_t(package.size()));
    }
    Sound_Prepare();
    Sound_PrepareAudio();
    if (g_AudioDisabled || !g_UseNewAudio) {
        state.SkipWithError("no loopback device");
        return;
    }
    const int g = Audio_CreateSyncGroup(true);
    for (int i = 0; i < 4; ++i) Audio_PlayInSyncGroup(g, i);
    Audio_StartSyncGroup(g);
    const ALuint src = g_OggAudio.SyncGroup(g)->Source();
    auto waitFed = [&] {
        for (;;) {
            ALint processed = 0, playing = 0;
            alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
            alGetSourcei(src, AL_SOURCE_STATE, &playing);
            ALint queued = 0;
            alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
            if (processed == 0 && queued == 2 && playing == AL_PLAYING) return;
            Thread_Sleep(1);
        }
    };
    std::vector<int16_t> out(4096);
    double worker = 0.0;
    for (auto _ : state) {
        const double p0 = ProcessCpu(), m0 = ThreadCpu();
        for (int frames = 0; frames < kSeconds * 44100; frames += 4096) {
            waitFed();
            alcRenderSamplesSOFT(s_device, out.data(), 4096);
        }
        worker += (ProcessCpu() - p0) - (ThreadCpu() - m0);
    }
    state.counters["cpu_per_audio_s"] = worker / double(state.iterations() * kSeconds);
    state.counters["fails"] = g_OggAudio.SyncGroup(g)->Fails();
    Audio_DestroySyncGroup(g);
    Sound_ResetRunState();
}
BENCHMARK(BM_SyncGroupWorkerFourSounds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same four streams decoded alone, each looping, for the same length.
void BM_TremorFourStreamsAlone(benchmark::State& state)
{
    std::vector<pkgw::Bytes> files;
    for (const char* f : kFiles) files.push_back(ReadFile(f));
    std::vector<char> block(kOggBlockBytes);
    double cpu = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadCpu();
        for (const pkgw::Bytes& bytes : files) {
            OggMemorySource memory{bytes.data(), bytes.size(), 0};
            OggVorbis_File vf{};
            if (ov_open_callbacks(&memory, &vf, nullptr, 0, Ogg_MemoryCallbacks()) < 0) {
                state.SkipWithError("the stream does not open");
                return;
            }
            int64_t left = int64_t(kSeconds) * 44100 * 2;
            while (left > 0) {
                int stream = 0;
                const long r = ov_read(&vf, block.data(), int(std::min<int64_t>(left, kOggBlockBytes)), &stream);
                if (r > 0) left -= r;
                else if (r == 0) ov_raw_seek(&vf, 0);
                else break;
            }
            benchmark::DoNotOptimize(block[100]);
            ov_clear(&vf);
        }
        cpu += ThreadCpu() - t0;
    }
    state.counters["cpu_per_audio_s"] = cpu / double(state.iterations() * kSeconds);
}
BENCHMARK(BM_TremorFourStreamsAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

struct MixArrays {
    std::vector<int16_t> mix, samples;
    MixArrays() : mix(kOggBlockBytes / 2), samples(kOggBlockBytes / 2)
    {
        std::mt19937 rng(55);
        std::uniform_int_distribution<int> d(-20000, 20000);
        for (auto& s : samples) s = int16_t(d(rng));
        for (auto& s : mix) s = int16_t(d(rng));
    }
};

void BM_SyncGroupMix(benchmark::State& state)
{
    MixArrays a;
    const float g0 = state.range(0) == 0 ? 1.0f : 0.5f;
    const float g1 = state.range(0) == 2 ? 0.5f : 1.0f;
    for (auto _ : state) {
        std::vector<int16_t> mix = a.mix;
        COggSyncGroup::Mix(mix.data(), a.samples.data(), kOggBlockBytes, g0, g1);
        benchmark::DoNotOptimize(mix.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(a.samples.size()));
}
// 0: full gain; 1: a gain ramp; 2: a constant gain of 0.5.
BENCHMARK(BM_SyncGroupMix)->Arg(0)->Arg(1)->Arg(2);

void BM_PlainAddAndClamp(benchmark::State& state)
{
    MixArrays a;
    for (auto _ : state) {
        std::vector<int16_t> mix = a.mix;
        std::transform(a.samples.begin(), a.samples.end(), mix.begin(), mix.begin(), [](int16_t s, int16_t m) {
            const int v = int(s) + int(m);
            return int16_t(v < -32767 ? -32767 : (v > 32767 ? 32767 : v));
        });
        benchmark::DoNotOptimize(mix.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(a.samples.size()));
}
BENCHMARK(BM_PlainAddAndClamp);

} // namespace
