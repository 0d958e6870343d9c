// Audio groups and emitters against what they stand on, in the same run, on
// OpenAL Soft's null driver:
//
// BM_AudioGroupLoad20 / BM_Love11StaticSources20: a group file of 20 sounds
// (ten 1 s WAVs and ten decode-on-load Oggs of 3 s of stereo) loaded from
// the game's folder by AudioGroup_BeginLoad on its worker, the audio tick
// polled until the group is loaded; beside LÖVE 11 making a static Source of
// each of the same 20 files from its game folder. Goal: at most 1.5 times
// LÖVE's time per group.
//
// BM_AudioTick16Emitters8Voices / BM_BareOpenALTick: Audio_Tick with 16
// emitters each playing 8 looping voices (all 128 voices), beside the OpenAL
// calls that tick makes written out bare over 128 sources of their own: the
// listener's position, velocity and orientation, each source's gain, then
// its state, position and velocity. Goal: at most 1.5 times the bare calls.
#include "AudioBench.h"
#include "LoveRun.h"
#include "audio/Audio_Group.h"
#include "files/LoadSave.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The order, WAVs first and then Oggs, is a rule shared by the group file, the package's sound
// records and the LÖVE file names: index i is a WAV when i < kWaves. kLoveGroupMain writes the
// same counts as literals (0 to 19, split at 10), so a change here needs one there.
constexpr int kWaves = 10;
constexpr int kOggs = 10;

// The 20 sound files: WAVs at 220 Hz and up, then the Ogg ten times.
std::vector<pkgw::Bytes> GroupSounds()
{
    std::vector<pkgw::Bytes> files;
    for (int i = 0; i < kWaves; ++i) files.push_back(audiobench::ToneWave(44100, 220.0 + 55.0 * i));
    // One Ogg is made and copied ten times. Without it the list comes back empty, even though the
    // WAVs are ready, and both callers take an empty list as the sign to skip.
    const pkgw::Bytes ogg = audiobench::MadeOgg(3, 2);
    if (ogg.empty()) return {};
    for (int i = 0; i < kOggs; ++i) files.push_back(ogg);
    return files;
}

// A group file: "FORM", its size, "AUDO", the list's size, then the list of
// entries {size, bytes} with offsets from the start of the file.
pkgw::Bytes GroupFile(const std::vector<pkgw::Bytes>& entries)
{
    // Appends v with its low byte first, so 300 becomes 2C 01 00 00.
    auto put32 = [](pkgw::Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    pkgw::Bytes audo;
    put32(audo, uint32_t(entries.size()));
    // The first entry follows the two 8-byte headers (16), the entry count (4) and one 4-byte
    // offset per entry. With 20 entries that is 16 + 4 + 80 = 100.
    uint32_t at = 16 + 4 + 4 * uint32_t(entries.size());
    pkgw::Bytes body;
    for (const pkgw::Bytes& e : entries) {
        // Taken before the entry is appended to the body, so the offset points at the entry's size
        // word and not at its bytes. If the first entry holds 10 bytes at offset 100, the second
        // one's offset is 100 + 4 + 10 = 114; no padding goes between them.
        put32(audo, at + uint32_t(body.size()));
        put32(body, uint32_t(e.size()));
        body.insert(body.end(), e.begin(), e.end());
    }
    audo.insert(audo.end(), body.begin(), body.end());
    pkgw::Bytes file = {'F', 'O', 'R', 'M'};
    // Counts everything after this size field: the 8 bytes of AUDO's tag and size, then the list.
    // FORM's own 8 bytes are left out.
    put32(file, uint32_t(8 + audo.size()));
    file.insert(file.end(), {'A', 'U', 'D', 'O'});
    put32(file, uint32_t(audo.size()));
    file.insert(file.end(), audo.begin(), audo.end());
    return file;
}

// At namespace scope because the roots hook returns a reference to it from a lambda that captures
// nothing.
LoadSaveRoots g_Roots;

// Times only the span from AudioGroup_BeginLoad to the poll that sees the group loaded. The length
// checks and the unload that readies the next iteration run after the clock is read.
void BM_AudioGroupLoad20(benchmark::State& state)
{
    audiobench::Quiet();
    const std::vector<pkgw::Bytes> files = GroupSounds();
    if (files.empty()) {
        state.SkipWithError("sox or oggenc is missing");
        return;
    }
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("bench_audio_group_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        const pkgw::Bytes group = GroupFile(files);
        std::ofstream(dir / "audiogroup1.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(group.data()), std::streamsize(group.size()));
    }
    g_Roots.game = g_Roots.working = g_Roots.current = dir.string() + "/";
    g_pfnLoadSaveRoots = []() -> const LoadSaveRoots& { return g_Roots; };

    // Record i carries index i, matching the order of entries in the group file: 0 to 9 are the
    // WAVs, 10 to 19 the Oggs.
    std::vector<pkgw::SoundRecord> sounds;
    for (int i = 0; i < kWaves + kOggs; ++i)
        sounds.push_back(audiobench::SoundRecord("snd" + std::to_string(i), i < kWaves ? 0 : 103, i, 1));
    pkgw::PackageWriter w;
    pkgw::WriteSOND(w, sounds);
    // "music" is at index 1, the number used in audiogroup1.dat and in the load, poll and unload
    // calls below.
    pkgw::WriteAGRP(w, {"audiogroup_default", "music"});
    // The package's own list is empty, as the sound bytes are in the group file.
    pkgw::WriteAUDO(w, {});
    pkgw::Bytes package = w.Build();
    if (!audiobench::StartSound(package)) {
        state.SkipWithError("no null device, or the package was refused");
        Sound_ResetRunState();
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
        return;
    }
    // A failure is only noted in the loop and turned into SkipWithError after it, so that the
    // clean-up at the end still runs.
    bool loadedAll = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!AudioGroup_BeginLoad(1)) {
            loadedAll = false;
            break;
        }
        // The tick has to be called here while the worker loads, as no game loop is running; the
        // yield gives the worker a chance at the processor between polls.
        while (!AudioGroup_IsLoaded(1)) {
            AudioGroups_Tick();
            std::this_thread::yield();
        }
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        for (int i = 0; i < kWaves + kOggs; ++i)
            if (Audio_GetSoundLength(i) <= 0.0f) loadedAll = false;
        // Nothing plays: the next tick finishes the unload.
        AudioGroup_Unload(1);
        AudioGroups_Tick();
    }
    if (!loadedAll) state.SkipWithError("the group did not load every sound");
    Sound_ResetRunState();
    // The hook is global to the process, so it is put back before another benchmark runs.
    g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_AudioGroupLoad20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first load() is an untimed warm-up. Then whole groups are loaded until both 5 loads and 3
// seconds are reached, and the mean is printed: 150 loads in 3 s give 20.000. Releasing the
// sources is inside the timed part.
constexpr const char* kLoveGroupMain = R"(function love.load()
  local names = {}
  for i = 0, 19 do names[#names + 1] = string.format("snd%d.%s", i, i < 10 and "wav" or "ogg") end
  local function load()
    local sources = {}
    for _, name in ipairs(names) do sources[#sources + 1] = love.audio.newSource(name, "static") end
    for _, s in ipairs(sources) do s:release() end
  end
  load()
  local n, t0 = 0, love.timer.getTime()
  while n < 5 or love.timer.getTime() - t0 < 3 do
    load()
    n = n + 1
  end
  print(string.format("ms_per_group %.3f", (love.timer.getTime() - t0) * 1000 / n))
  love.event.quit()
end
)";

// LÖVE runs as a program of its own, so one iteration is enough: the script repeats the work
// itself. The figure to compare is the ms_per_group counter, since the benchmark's own time also
// covers LÖVE starting and quitting.
void BM_Love11StaticSources20(benchmark::State& state)
{
    const std::vector<pkgw::Bytes> files = GroupSounds();
    if (files.empty()) {
        state.SkipWithError("sox or oggenc is missing");
        return;
    }
    std::vector<std::pair<std::string, std::string>> game = {{"conf.lua", audiobench::kLoveAudioConf},
                                                             {"main.lua", kLoveGroupMain}};
    // These names must match the ones the script builds: snd0.wav to snd9.wav, then snd10.ogg to
    // snd19.ogg.
    for (int i = 0; i < kWaves + kOggs; ++i)
        game.push_back({"snd" + std::to_string(i) + (i < kWaves ? ".wav" : ".ogg"), audiobench::AsText(files[size_t(i)])});
    LoveRun run;
    for (auto _ : state) run = Love_Run("group20", game, {}, {"ALSOFT_CONF=" + audiobench::NullConfig()});
    if (!Love_Ran(state, run)) return;
    state.counters["ms_per_group"] = run.Value("ms_per_group");
}
BENCHMARK(BM_Love11StaticSources20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both tick benchmarks take their sizes from these two, which keeps the bare side at the same 16 *
// 8 = 128 sources.
constexpr int kEmitters = 16;
constexpr int kVoicesEach = 8;

void BM_AudioTick16Emitters8Voices(benchmark::State& state)
{
    audiobench::Quiet();
    pkgw::PackageWriter w;
    pkgw::WriteSOND(w, {audiobench::SoundRecord("snd", 0, 0)});
    pkgw::WriteAUDO(w, {audiobench::ToneWave(44100, 440)});
    pkgw::Bytes package = w.Build();
    if (!audiobench::StartSound(package)) {
        state.SkipWithError("no null device");
        Sound_ResetRunState();
        return;
    }
    int playing = 0;
    for (int e = 0; e < kEmitters; ++e) {
        const int emitter = Audio_CreateEmitter();
        Audio_EmitterSetPosition(emitter, 10.0 * e, 5.0, 0.0);
        Audio_EmitterSetVelocity(emitter, 1.0, 0.0, 0.0);
        for (int v = 0; v < kVoicesEach; ++v)
            if (Audio_PlaySound(emitter, 0, 1, 1.0) >= 0) ++playing;
    }
    // With fewer voices the tick would have less to do and the comparison with 128 bare sources
    // would not hold.
    if (playing != kEmitters * kVoicesEach) {
        state.SkipWithError("not every voice started");
        Sound_ResetRunState();
        return;
    }
    for (auto _ : state) Audio_Tick();
    state.counters["voices"] = playing;
    Sound_ResetRunState();
}
BENCHMARK(BM_AudioTick16Emitters8Voices)->Unit(benchmark::kMicrosecond);

void BM_BareOpenALTick(benchmark::State& state)
{
    audiobench::UseNullDriver();
    // The driver is chosen before this call because nullptr asks for the default device.
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context) {
        state.SkipWithError("no null device");
        if (device) alcCloseDevice(device);
        return;
    }
    alcMakeContextCurrent(context);
    const pkgw::Bytes wave = audiobench::ToneWave(44100, 440);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // Skips the 44-byte WAV header, as alBufferData takes bare samples.
    alBufferData(buffer, AL_FORMAT_MONO16, wave.data() + 44, ALsizei(wave.size() - 44), 44100);
    constexpr int kSources = kEmitters * kVoicesEach;
    ALuint sources[kSources];
    alGenSources(kSources, sources);
    // All the sources share one buffer, and they loop so that they are still playing however long
    // the benchmark runs.
    for (int i = 0; i < kSources; ++i) {
        alSourcei(sources[i], AL_BUFFER, ALint(buffer));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[i]);
    }
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    int playing = 0;
    for (auto _ : state) {
        // The alGetError results are dropped on purpose: the calls are part of the work being
        // measured, so removing them would make the bare side cheaper.
        alGetError();
        alListener3f(AL_POSITION, 0, 0, 0);
        alGetError();
        alListener3f(AL_VELOCITY, 0, 0, 0);
        alGetError();
        alListenerfv(AL_ORIENTATION, orientation);
        alGetError();
        alGetError();
        for (int i = 0; i < kSources; ++i) alSourcef(sources[i], AL_GAIN, 1.0f);
        playing = 0;
        for (int i = 0; i < kSources; ++i) {
            // Eight sources in a row stand for one emitter: source 17 gives 17 / 8 = 2, so x = 20,
            // where the other benchmark puts emitter 2.
            const int e = i / kVoicesEach;
            ALint st = 0;
            alGetSourcei(sources[i], AL_SOURCE_STATE, &st);
            if (st != AL_PLAYING) continue;
            ++playing;
            alSource3f(sources[i], AL_POSITION, 10.0f * float(e), 5.0f, 0.0f);
            alSource3f(sources[i], AL_VELOCITY, 1.0f, 0.0f, 0.0f);
            alGetError();
        }
        alGetError();
    }
    state.counters["voices"] = playing;
    // The order matters: OpenAL refuses to delete a buffer still attached to a source, so the
    // sources go first. The context is then made not current before it is destroyed, and the
    // device is closed last.
    alSourceStopv(kSources, sources);
    alDeleteSources(kSources, sources);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_BareOpenALTick)->Unit(benchmark::kMicrosecond);

} // namespace
