// Fennick's sounds in a whole game: the capture runner's player plays a deal
// with the sound on and a deal with it switched off (on again after the
// fireworks), on the real clock, with OpenAL Soft writing into a wave file
// (mono, 16-bit, 44,100 Hz). The file must hold, in the order of the player's
// log, sndFalse for each miss and sndRight for each match of the first deal,
// sndWon after its game over, nothing during the quiet deal, and sndRight
// when the sound is switched on; each found against oggdec's decoding of the
// game's files (tests/data/audio/fennick).
#include "harness/CaptureRunFixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Samples = std::vector<int16_t>;

Samples ReadRaw(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Samples s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// The samples of a RIFF WAVE file's data chunk (empty when there is none).
Samples ReadWave(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &b[at + 4], 4);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            Samples s(n);
            std::memcpy(s.data(), &b[at + 8], n * 2);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

constexpr int kRate = 44100;
constexpr int kTolerance = 2;

// Where ref at gain starts in the wave at or after from: the first loud
// sample, then the start within the 50 ms before it whose first 1024 samples
// agree; -1 when there is none.
long Find(const Samples& wave, const Samples& ref, float gain, size_t from)
{
    size_t loud = from;
    while (loud < wave.size() && std::abs(wave[loud]) <= 50) ++loud;
    if (loud == wave.size()) return -1;
    const size_t probe = std::min<size_t>(1024, ref.size());
    for (long start = long(loud) - kRate / 20; start <= long(loud); ++start) {
        if (start < long(from) || size_t(start) + probe > wave.size()) continue;
        bool same = true;
        for (size_t k = 0; k < probe && same; ++k) same = std::abs(wave[size_t(start) + k] - ref[k] * gain) <= kTolerance;
        if (same) return start;
    }
    return -1;
}

size_t Agreeing(const Samples& wave, const Samples& ref, float gain, size_t start)
{
    size_t k = 0;
    while (k < ref.size() && start + k < wave.size() && std::abs(wave[start + k] - ref[k] * gain) <= kTolerance) ++k;
    return k;
}

bool SilentBetween(const Samples& wave, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < wave.size(); ++i)
        if (std::abs(wave[i]) > kTolerance) return false;
    return true;
}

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
    std::ofstream(Path("alsoft.conf")) << "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\n"
                                          "frequency = 44100\ndither = false\noutput-limiter = false\n[wave]\nfile = "
                                       << Path("out.wav") << "\n";
    std::filesystem::create_directories(Path("screens"));
    const int code = RunProcess({E2E_FENNICK_CAPTURE, "30000", Path("last.png"), "-play", "1,1q", Path("screens"),
                                 FENNICK_PICTURES, "-realclock"});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    ASSERT_EQ(log.find("player: failed"), std::string::npos) << log;

    // What the game should have played, in order, from the player's log.
    const std::string refs = FENNICK_SOUND_REFERENCES;
    struct Sound {
        Samples samples;
        float gain;
    };
    const Sound right{ReadRaw(refs + "/sndRight.raw"), 0.5f};
    const Sound wrong{ReadRaw(refs + "/sndFalse.raw"), 0.5f};
    const Sound won{ReadRaw(refs + "/sndWon.raw"), 0.7f};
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

    const Samples wave = ReadWave(Path("out.wav"));
    ASSERT_GT(wave.size(), size_t(10 * kRate)) << log;
    size_t from = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Sound& s = *expected[i];
        const long start = Find(wave, s.samples, s.gain, from);
        ASSERT_GE(start, 0) << "sound " << i << " of " << names;
        // Nothing sounds between one and the next: the quiet deal included.
        EXPECT_TRUE(SilentBetween(wave, from, size_t(start))) << "sound " << i << " of " << names;
        const size_t heard = Agreeing(wave, s.samples, s.gain, size_t(start));
        // sndWon may be cut by the sound switch of the next deal; the others
        // play whole.
        if (&s != &won) EXPECT_EQ(heard, s.samples.size()) << "sound " << i << " of " << names;
        from = QuietFrom(wave, size_t(start) + heard);
    }
    EXPECT_TRUE(SilentBetween(wave, from, wave.size())) << "a sound after the last one of " << names;
}

}  // namespace
