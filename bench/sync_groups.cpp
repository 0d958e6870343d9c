// Sync groups of the Ogg streaming engine.
//
// Worker: a group of four mono sounds (Ogg bytes in memory) plays on an
// OpenAL Soft loopback device that the benchmark renders as fast as the
// worker keeps up. The worker thread's CPU time (its thread CPU clock) per
// second of audio is set against Tremor decoding the same four streams the
// way the worker does: four decoders open at once, each asked in turn for one
// 64 KB block (reads of what is left of the block) into a pair of 64 KB
// halves, rewinding at the end of a stream, at the same stream positions.
// Tremor runs twice in every pair of turns:
// - paced: on a thread shaped like the worker (a 16 ms cycle), beside it,
//   one block each time the worker is asked for one. Same work, same rhythm,
//   same machine load: the difference is what the group adds. Goal: "ratio"
//   (worker / paced) at most 1.15.
// - warm: the same blocks straight through on the benchmark's thread (no
//   wake-ups, caches kept warm), in a turn of its own before or after the
//   worker's, alternately: "ratio_warm" shows what waking every 16 ms costs
//   the decoder itself.
// The counters are medians over the pairs; each is CPU seconds per second of
// sound.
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
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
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
// One block of the group's mono 16-bit stream: 32768 sample frames.
constexpr int kBlockFrames = kOggBlockBytes / 2;
constexpr int kRenderFrames = 4096;
constexpr int kBlocksPerTurn = 27;   // about 20 seconds of sound
constexpr int kPairs = 41;
constexpr double kAudioPerTurn = double(kBlocksPerTurn) * kBlockFrames / 44100.0;

double ClockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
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

// The same four streams decoded by Tremor alone, as the worker decodes them.
class TremorAlone {
public:
    bool Open(const std::vector<pkgw::Bytes>& files)
    {
        for (size_t i = 0; i < files.size(); ++i) {
            m_memory[i] = OggMemorySource{files[i].data(), files[i].size(), 0};
            if (ov_open_callbacks(&m_memory[i], &m_decoder[i], nullptr, 0, Ogg_MemoryCallbacks()) < 0) return false;
            m_open = int(i) + 1;
            m_count[i] = ov_pcm_total(&m_decoder[i], -1);
            if (m_count[i] <= 0) return false;
            m_pcm[i].resize(2 * size_t(kOggBlockBytes));
        }
        return true;
    }
    ~TremorAlone()
    {
        for (int i = 0; i < m_open; ++i) ov_clear(&m_decoder[i]);
    }

    // Decodes the next block of every stream; false on a decoding error.
    bool Blocks(int blocks)
    {
        for (int b = 0; b < blocks; ++b, m_position += kBlockFrames) {
            for (int i = 0; i < m_open; ++i) {
                // The worker checks where the decoder stands before each
                // block and seeks only when it is elsewhere.
                if (ov_pcm_tell(&m_decoder[i]) != m_position % m_count[i]) ++m_offTarget;
                char* out = m_pcm[i].data() + size_t(m_half[i]) * kOggBlockBytes;
                int got = 0;
                while (got < kOggBlockBytes) {
                    int stream = 0;
                    const long r = ov_read(&m_decoder[i], out + got, kOggBlockBytes - got, &stream);
                    if (r > 0) got += int(r);
                    else if (r == 0) ov_raw_seek(&m_decoder[i], 0);
                    else return false;
                }
                benchmark::DoNotOptimize(out);
                m_half[i] ^= 1;
            }
        }
        return true;
    }
    int64_t OffTarget() const { return m_offTarget; }

private:
    OggMemorySource m_memory[4]{};
    OggVorbis_File m_decoder[4]{};
    int64_t m_count[4]{};
    std::vector<char> m_pcm[4];
    int m_half[4]{};
    int m_open = 0;
    int64_t m_position = 0;
    int64_t m_offTarget = 0;
};

// Tremor alone on a thread of its own shaped like the group's worker: it
// wakes every 16 ms and decodes the blocks asked of it since its last cycle.
// It runs beside the worker, one block each time the worker is asked for
// one, so both decode with the same rhythm under the same machine load.
class PacedTremor {
public:
    TremorAlone tremor;

    bool Start()
    {
        m_thread = std::thread([this] { Run(); });
        return pthread_getcpuclockid(m_thread.native_handle(), &m_clock) == 0;
    }
    ~PacedTremor()
    {
        m_quit.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    void Ask() { m_asked.fetch_add(1); }
    // Every block asked for decoded, and a whole cycle ended since.
    void Settle()
    {
        while (m_done.load() < m_asked.load()) Thread_Sleep(1);
        const int64_t c = m_cycles.load();
        while (m_cycles.load() < c + 2) Thread_Sleep(1);
    }
    double Cpu() const { return ClockSeconds(m_clock); }
    bool Failed() const { return m_failed.load(); }

private:
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        while (!m_quit.load()) {
            const Clock::time_point began = Clock::now();
            while (m_done.load() < m_asked.load()) {
                if (!tremor.Blocks(1)) m_failed.store(true);
                m_done.fetch_add(1);
            }
            m_cycles.fetch_add(1);
            const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
            const int wait = 16 - int(spent / 1000);
            if (wait > 0) Thread_Sleep(wait);
        }
    }

    std::thread m_thread;
    clockid_t m_clock{};
    std::atomic<bool> m_quit{false}, m_failed{false};
    std::atomic<int> m_asked{0}, m_done{0};
    std::atomic<int64_t> m_cycles{0};
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Each pair: a turn of the group's worker with Tremor paced beside it, and a
// turn of Tremor decoding the same blocks straight through on this thread
// (warm caches, no wake-ups), in alternating order. Every turn covers the
// same blocks of the same streams.
void BM_SyncGroupWorkerAgainstTremor(benchmark::State& state)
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
    PacedTremor paced;
    TremorAlone warm;
    // The group's Begin decodes the first two blocks of every stream: Tremor
    // starts from the same place.
    if (!paced.tremor.Open(files) || !warm.Open(files) || !paced.tremor.Blocks(2) || !warm.Blocks(2) ||
        !paced.Start()) {
        state.SkipWithError("Tremor cannot decode the streams");
        Sound_ResetRunState();
        return;
    }
    const int g = Audio_CreateSyncGroup(true);
    for (int i = 0; i < 4; ++i) Audio_PlayInSyncGroup(g, i);
    Audio_StartSyncGroup(g);
    COggSyncGroup* group = g_OggAudio.SyncGroup(g);
    const ALuint src = group->Source();
    clockid_t workerClock{};
    if (pthread_getcpuclockid(group->Worker()->NativeHandle(), &workerClock) != 0) {
        state.SkipWithError("no CPU clock for the worker");
        Audio_DestroySyncGroup(g);
        Sound_ResetRunState();
        return;
    }
    // Both buffers queued, none played: the worker has mixed all it can.
    auto waitFed = [&] {
        for (;;) {
            ALint processed = 0, playing = 0, queued = 0;
            alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
            alGetSourcei(src, AL_SOURCE_STATE, &playing);
            alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
            if (processed == 0 && queued == 2 && playing == AL_PLAYING) return;
            Thread_Sleep(1);
        }
    };
    // Fed, and the worker has since ended a whole cycle: its mixing is done.
    auto settle = [&] {
        waitFed();
        const int64_t c = group->Cycles();
        while (group->Cycles() < c + 2) Thread_Sleep(1);
        paced.Settle();
    };
    std::vector<int16_t> out(kRenderFrames);
    auto workerTurn = [&](double* workerCpu, double* pacedCpu, int64_t* decoded) {
        settle();
        const double w0 = ClockSeconds(workerClock), p0 = paced.Cpu();
        const int64_t d0 = group->DecodedBlocks();
        for (int b = 0; b < kBlocksPerTurn; ++b) {
            for (int frames = 0; frames < kBlockFrames; frames += kRenderFrames) {
                waitFed();
                alcRenderSamplesSOFT(s_device, out.data(), kRenderFrames);
            }
            // One block played: the worker mixes the next, Tremor decodes it.
            paced.Ask();
        }
        settle();
        *workerCpu = ClockSeconds(workerClock) - w0;
        *pacedCpu = paced.Cpu() - p0;
        *decoded = group->DecodedBlocks() - d0;
    };
    auto warmTurn = [&](double* cpu) {
        const double t0 = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
        const bool ok = warm.Blocks(kBlocksPerTurn);
        *cpu = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        return ok;
    };
    std::vector<double> workerCpu, pacedCpu, warmCpu, ratio, ratioWarm;
    int64_t wrongCounts = 0;
    for (auto _ : state) {
        for (int p = 0; p < kPairs; ++p) {
            double wc = 0.0, pc = 0.0, tc = 0.0;
            int64_t decoded = 0;
            bool ok;
            if (p % 2 == 0) {
                workerTurn(&wc, &pc, &decoded);
                ok = warmTurn(&tc);
            } else {
                ok = warmTurn(&tc);
                workerTurn(&wc, &pc, &decoded);
            }
            if (!ok || paced.Failed()) {
                state.SkipWithError("Tremor fails to decode");
                break;
            }
            // Each turn the worker decodes one block of every stream per
            // block played, as Tremor does.
            if (decoded != 4 * kBlocksPerTurn) ++wrongCounts;
            workerCpu.push_back(wc / kAudioPerTurn);
            pacedCpu.push_back(pc / kAudioPerTurn);
            warmCpu.push_back(tc / kAudioPerTurn);
            ratio.push_back(wc / pc);
            ratioWarm.push_back(wc / tc);
        }
    }
    if (!ratio.empty()) {
        state.counters["worker_cpu_per_audio_s"] = Median(workerCpu);
        state.counters["tremor_paced_cpu_per_audio_s"] = Median(pacedCpu);
        state.counters["tremor_warm_cpu_per_audio_s"] = Median(warmCpu);
        state.counters["ratio"] = Median(ratio);
        state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
        state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
        state.counters["ratio_warm"] = Median(ratioWarm);
    }
    state.counters["pairs"] = double(ratio.size());
    state.counters["turns_off_count"] = double(wrongCounts);
    state.counters["off_target_blocks"] = double(paced.tremor.OffTarget() + warm.OffTarget());
    state.counters["fails"] = group->Fails();
    Audio_DestroySyncGroup(g);
    Sound_ResetRunState();
}
BENCHMARK(BM_SyncGroupWorkerAgainstTremor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
