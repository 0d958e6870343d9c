// The million-particle package played whole by the player: part_particles_create
// of 1,000,000 particles, an emitter's burst of 300,000 and its stream of
// 300,000 a step, then three steps, each updating and drawing every particle
// (1.6, 1.9 and 2.2 million). Goal: the three steps in under 5 seconds.
//
// BM_MillionParticlesPackage: wall and processor time from the first step
// ("mark made", after the creation) to the end of the third ("mark done"),
// the whole run's wall time, its peak resident memory, and the live count
// the last step printed. PARTICLES_BASELINE names a second player (another
// build) run alternately with the same package, reported as base_*;
// PARTICLES_DIVISOR=n divides the three counts by n.
#include "BenchFolder.h"
#include "WholeGameRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "MillionParticlesPackage.h"

namespace {

namespace fs = std::filesystem;

const BenchFolder& Folder()
{
    static const BenchFolder folder("particles_package", true);
    return folder;
}

std::string Player()
{
    const char* p = std::getenv("PARTICLES_PLAYER");
    return p && *p ? p : PARTICLES_PLAYER;
}

void Report(benchmark::State& state, const SampledRun& r, const std::string& prefix)
{
    state.counters[prefix + "steps_wall_s"] = r.Wall("made", "done");
    state.counters[prefix + "steps_cpu_s"] = r.ProcessCpu("made", "done");
    state.counters[prefix + "run_wall_s"] = r.wallSeconds;
    state.counters[prefix + "peak_MB"] = r.peakResidentMB;
    state.counters[prefix + "live"] = r.Value("count");
}

void BM_MillionParticlesPackage(benchmark::State& state)
{
    const fs::path& dir = Folder().dir;
    MillionParticlesSpec spec;
    if (const char* d = std::getenv("PARTICLES_DIVISOR"); d && std::atoi(d) > 1) {   // a smaller run, for a look
        spec.created /= std::atoi(d);
        spec.burst /= std::atoi(d);
        spec.stream /= std::atoi(d);
    }
    const std::string game = MillionParticles_Write(spec, (dir / "particles.win").string());
    fs::create_directories(dir / "xdg");
    const std::vector<std::string> env = {"ALSOFT_CONF=" + (dir / "alsoft.conf").string(),
                                          "XDG_DATA_HOME=" + (dir / "xdg").string()};
    const char* base = std::getenv("PARTICLES_BASELINE");
    SampledRun ours, baseline;
    for (auto _ : state) {
        ours = RunSampled(Player(), {"-game", game}, env, 600);
        if (base && *base) baseline = RunSampled(base, {"-game", game}, env, 600);
    }
    if (!ours.ran) {
        state.SkipWithError("the player did not finish the package");
        return;
    }
    Report(state, ours, "");
    if (base && *base) Report(state, baseline, "base_");
}
BENCHMARK(BM_MillionParticlesPackage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
