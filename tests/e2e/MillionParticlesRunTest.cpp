// A whole run of the million-particle package: its creation makes 1,000,000
// particles of a default type (a 4 x 4 pixel dot) at (320, 240), an
// emitter's burst of 300,000 over the room and a stream of 300,000 a step,
// and the run goes three steps, each updating and drawing every particle,
// before the package ends itself. Each step prints the live count before its
// particle phase: 1,300,000 at the first, then 300,000 more a step,
// 2,200,000 after the third; nothing is cut at the system's limit. The work
// is bounded by the three steps, not by time (bench_particles_package times
// the same package); under the sanitizers the run takes about five seconds
// because each dot's quad covers only its 8 x 8 texels, not 64 x 64.
#include "MillionParticlesPackage.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class MillionParticlesRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_million_particles_" + std::to_string(getpid()); }
};

TEST_F(MillionParticlesRun, ThreeStepsOfTheMillionPackageRunWithEveryParticle)
{
    const MillionParticlesSpec spec{1000000, 300000, 300000, 3};
    const std::string game = MillionParticles_Write(spec, Path("particles.win"));
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "100", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    std::vector<std::string> seen;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("count ", 0) == 0 || line.rfind("step ", 0) == 0 || line.rfind("mark ", 0) == 0)
            seen.push_back(line);
    const std::vector<std::string> expected = {
        "mark made", "count 1300000", "step 1", "count 1600000", "step 2",
        "count 1900000", "step 3", "count 2200000", "step 4", "mark done",
    };
    EXPECT_EQ(seen, expected) << log;
    EXPECT_EQ(log.find("particle system full"), std::string::npos) << log;
}

}  // namespace
