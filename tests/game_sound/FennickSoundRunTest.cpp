// Fennick's sounds in a whole game: the capture runner's player plays a deal
// with the sound on and a deal with it switched off (on again after the
// fireworks), on the capture runner's clock, with its sound recorded into a
// wave file (mono, 16-bit, 44,100 Hz) in step with that clock, so that the
// file is the same however busy the machine is. It must hold, in the order
// of the player's log, sndFalse for each miss and sndRight for each match of
// the first deal, sndWon after its game over, nothing during the quiet deal,
// and sndRight when the sound is switched on; each found against oggdec's
// decoding of the game's files (tests/data/audio/fennick).
#include "WaveSamples.h"
#include "harness/CaptureRunFixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = kWaveRate;
constexpr int kTolerance = kWaveTolerance;

// The first sample from which 10 ms are silent.
size_t QuietFrom(const Samples& wave, size_t from)
{
    size_t quiet = from;
    for (size_t i = from; i < wave.size() && i < quiet + kRate / 100; ++i)
        if (std::abs(wave[i]) > kTolerance) quiet = i + 1;
    return quiet;
}

class FennickSoundRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_fennick_sound_" + std::to_string(getpid()); }
};

TEST_F(FennickSoundRun, TheWaveFileFollowsTheGame)
{
    std::ofstream(Path("alsoft.conf")) << "[general]\ndrivers = null\ndither = false\noutput-limiter = false\n";
    std::filesystem::create_directories(Path("screens"));
    const int code = RunProcess({E2E_FENNICK_CAPTURE, "30000", Path("last.png"), "-wave", Path("out.wav"), "-play",
                                 "1,1q", Path("screens"), FENNICK_PICTURES});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    ASSERT_EQ(log.find("player: failed"), std::string::npos) << log;

    // What the game should have played, in order, from the player's log.
    const std::string refs = FENNICK_SOUND_REFERENCES;
    struct Sound {
        Samples samples;
        float gain;
    };
    const Sound right{ReadRawSamples(refs + "/sndRight.raw"), 0.5f};
    const Sound wrong{ReadRawSamples(refs + "/sndFalse.raw"), 0.5f};
    const Sound won{ReadRawSamples(refs + "/sndWon.raw"), 0.7f};
    std::vector<const Sound*> expected;
    std::string names;
    size_t at = 0;
    for (std::string line; at < log.size(); at = log.find('\n', at) + 1) {
        line = log.substr(at, log.find('\n', at) - at);
        if (line.rfind("player: deal 1: miss", 0) == 0) expected.push_back(&wrong), names += 'F';
        else if (line.rfind("player: deal 1: match", 0) == 0) expected.push_back(&right), names += 'R';
        else if (line.rfind("player: deal 1: game over", 0) == 0) expected.push_back(&won), names += 'W';
        else if (line.rfind("player: deal 2: sound switched on", 0) == 0) expected.push_back(&right), names += 'R';
        if (log.find('\n', at) == std::string::npos) break;
    }
    ASSERT_GE(expected.size(), size_t(8)) << log;   // six matches, game over, the switch

    const Samples wave = ReadWaveSamples(Path("out.wav"));
    ASSERT_GT(wave.size(), size_t(10 * kRate)) << log;
    size_t from = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Sound& s = *expected[i];
        const long start = FindSound(wave, s.samples, s.gain, from);
        ASSERT_GE(start, 0) << "sound " << i << " of " << names;
        // Nothing sounds between one and the next: the quiet deal included.
        EXPECT_TRUE(SilentBetween(wave, from, size_t(start))) << "sound " << i << " of " << names;
        const size_t heard = AgreeingSamples(wave, s.samples, s.gain, size_t(start));
        // sndWon may be cut by the sound switch of the next deal; the others
        // play whole.
        if (&s != &won) EXPECT_EQ(heard, s.samples.size()) << "sound " << i << " of " << names;
        from = QuietFrom(wave, size_t(start) + heard);
    }
    EXPECT_TRUE(SilentBetween(wave, from, wave.size())) << "a sound after the last one of " << names;
}

}  // namespace
