// The player, run as a process of its own with OpenAL Soft writing into a
// wave file (mono, 16-bit, 44,100 Hz), plays a package made by the package
// writer: Fennick's three SOND records with its .ogg files beside the
// package, and an object whose Step event plays them as the game does,
// behind the game's guard (only when the sound is not playing and sound is
// on). What the file holds is measured against oggdec's decoding of the
// sounds. Where the test measures when sounds are heard, the runner is the
// capture runner, whose sound is recorded in step with its clock (the wave
// backend writes in real time, so a late frame on a busy machine moves
// everything after it).
#include "WaveSamples.h"
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "e2e/harness/CaptureRunFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = kWaveRate;
constexpr int kTolerance = kWaveTolerance;

class PlayerWave : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "audio_player_" + std::to_string(getpid()); }

    // The Step event counts steps in global t (60 a second) and acts on
    // steps 1 (sound on, sndRight twice), 60 (sndFalse), 120 (sndWon at
    // priority 1, unguarded), 126 (audio_stop_all, sound off), 150 (sndRight
    // while off), 190 (sound on, sndRight) and 240 (game_end).
    // roomCode adds room creation code that starts sndWon looping (a
    // headless run ends right after it).
    void WritePackage(bool roomCode = false)
    {
        BytecodePackage p;
        auto id = [](uint32_t v) { return std::to_string(v); };
        const std::string play = id(p.Add("audio_play_sound", true));
        const std::string playing = id(p.Add("audio_is_playing", true));
        const std::string stopAll = id(p.Add("audio_stop_all", true));
        const std::string end = id(p.Add("game_end", true));
        const std::string t = id(p.Add("t", false, -5, 0));
        const std::string on = id(p.Add("on", false, -5, 1));
        int labels = 0;
        auto set = [&](const std::string& var, int v) {
            return "push.i.e " + std::to_string(v) + "\nconv.i.v\npop.v.v global." + var + "\n";
        };
        auto playSound = [&](int sound, int priority) {
            return "push.i.e 0\nconv.i.v\npush.i.e " + std::to_string(priority) + "\nconv.i.v\npush.i.e " +
                   std::to_string(sound) + "\nconv.i.v\ncall.i " + play + " 3\npopz.v\n";
        };
        auto guarded = [&](int sound) {
            const std::string skip = "g" + std::to_string(labels++);
            return "push.v global." + on + "\npush.i.e 1\nset.i.v eq\nbf " + skip + "\npush.i.e " +
                   std::to_string(sound) + "\nconv.i.v\ncall.i " + playing + " 1\npush.i.e 0\nset.i.v eq\nbf " + skip +
                   "\n" + playSound(sound, 10) + skip + ":\n";
        };
        auto at = [&](int step, const std::string& body) {
            const std::string skip = "s" + std::to_string(labels++);
            return "push.v global." + t + "\npush.i.e " + std::to_string(step) + "\nset.i.v eq\nbf " + skip + "\n" +
                   body + skip + ":\n";
        };
        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Create_0", set(t, 0) + set(on, 0), 0, strings);
        const std::string step = "push.v global." + t + "\npush.i.e 1\nadd.i.v\npop.v.v global." + t + "\n" +
                                 at(1, set(on, 1) + guarded(0) + guarded(0)) + at(60, guarded(1)) +
                                 at(120, playSound(2, 1)) + at(126, "call.i " + stopAll + " 0\npopz.v\n" + set(on, 0)) +
                                 at(150, guarded(0)) + at(190, set(on, 1) + guarded(0)) +
                                 at(240, "call.i " + end + " 0\npopz.v\n");
        p.Unit("tql_Object_obj_Step_0", step, 0, strings);
        if (roomCode)
            p.Unit("tql_Room_room0_Create",
                   "push.i.e 1\nconv.i.v\npush.i.e 10\nconv.i.v\npush.i.e 2\nconv.i.v\ncall.i " + play + " 3\npopz.v\n",
                   0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "SoundCheck";
        g.windowWidth = 320;
        g.windowHeight = 240;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::OptionsInfo options;
        options.flags |= 1u << 2;   // the new audio system
        pkgw::WriteOPTN(w, options);
        const struct {
            const char* name;
            float volume;
        } kSounds[] = {{"sndRight", 0.5f}, {"sndFalse", 0.5f}, {"sndWon", 0.7f}};
        std::vector<pkgw::SoundRecord> sounds;
        for (const auto& s : kSounds) {
            pkgw::SoundRecord r;
            r.name = s.name;
            r.kind = 100;
            r.extension = ".ogg";
            r.file = std::string(s.name) + ".ogg";
            r.volume = s.volume;
            sounds.push_back(r);
            std::filesystem::copy_file(std::string(RUNNER_SOURCE_DIR) + "/game/assets/sounds/" + r.file, Path(r.file));
        }
        pkgw::WriteSOND(w, sounds);
        pkgw::WriteAGRP(w, {});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[0].push_back({0, 0, 1});   // Create
        obj.events[3].push_back({0, 1, 1});   // Step
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 320;
        room.height = 240;
        room.speed = 60;
        if (roomCode) room.code = 2;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{2, 0, 0});
        w.AddStrings();
        pkgw::WriteAUDO(w, {});
        pkgw::WriteFileBytes(Path("sound.win"), w.Build());
    }
    void WriteSoundConfig(const std::string& waveFile)
    {
        std::ofstream(Path("alsoft.conf")) << "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\n"
                                              "frequency = 44100\ndither = false\noutput-limiter = false\n[wave]\nfile = "
                                           << waveFile << "\n";
    }
    int Run(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {RUNNER_PLAYER, "-game", Path("sound.win")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProcess(args);
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(PlayerWave, TheWaveFileHoldsWhatTheGamePlayed)
{
    WritePackage();
    std::ofstream(Path("alsoft.conf")) << "[general]\ndrivers = null\ndither = false\noutput-limiter = false\n";
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "100000", Path("last.png"), "-wave", Path("out.wav"), "-game",
                          Path("sound.win")}),
              0)
        << Log();
    const Samples wave = ReadWaveSamples(Path("out.wav"));
    ASSERT_GT(wave.size(), size_t(3 * kRate)) << Log();
    const std::string refs = std::string(RUNNER_TEST_DATA) + "/audio/fennick/";
    const Samples right = ReadRawSamples(refs + "sndRight.raw");
    const Samples wrong = ReadRawSamples(refs + "sndFalse.raw");
    const Samples won = ReadRawSamples(refs + "sndWon.raw");

    // sndRight once at gain 0.5 (the second play waited behind the guard).
    const long r1 = FindSound(wave, right, 0.5f, 0);
    ASSERT_GE(r1, 0);
    EXPECT_EQ(AgreeingSamples(wave, right, 0.5f, size_t(r1)), right.size());
    const size_t r1End = size_t(r1) + right.size();
    // sndFalse about a second after it, and nothing in between.
    const long f = FindSound(wave, wrong, 0.5f, r1End);
    ASSERT_GT(f, 0);
    EXPECT_TRUE(SilentBetween(wave, r1End, size_t(f)));
    EXPECT_NEAR(double(f - r1) / kRate, 1.0, 0.25);
    EXPECT_EQ(AgreeingSamples(wave, wrong, 0.5f, size_t(f)), wrong.size());
    const size_t fEnd = size_t(f) + wrong.size();
    // sndWon at 0.7, cut by audio_stop_all 6 steps (0.1 s) after it was
    // played: it is heard from when its stream starts until at most 0.1 s
    // after that.
    const long w = FindSound(wave, won, 0.7f, fEnd);
    ASSERT_GT(w, 0);
    EXPECT_TRUE(SilentBetween(wave, fEnd, size_t(w)));
    const size_t heard = AgreeingSamples(wave, won, 0.7f, size_t(w));
    EXPECT_GT(heard, size_t(kRate / 100));
    EXPECT_LT(heard, size_t(kRate / 5));
    // The cut fades out over what OpenAL mixes next; then 10 ms of silence.
    size_t lastSound = size_t(w) + heard;
    while (lastSound < wave.size() && !SilentBetween(wave, lastSound, lastSound + kRate / 100)) ++lastSound;
    EXPECT_LT(lastSound - size_t(w), size_t(kRate / 5));
    // Silence (the play while sound is off), then sndRight again.
    const long r2 = FindSound(wave, right, 0.5f, lastSound);
    ASSERT_GT(r2, 0);
    EXPECT_TRUE(SilentBetween(wave, lastSound, size_t(r2)));
    EXPECT_NEAR(double(r2 - w) / kRate, 70.0 / 60.0, 0.25);
    EXPECT_EQ(AgreeingSamples(wave, right, 0.5f, size_t(r2)), right.size());
    EXPECT_TRUE(SilentBetween(wave, size_t(r2) + right.size(), wave.size()));
}

TEST_F(PlayerWave, TheHeadlessExitClosesTheDevice)
{
    // The run ends right after the room's creation code, while a stream
    // plays: its worker is joined and the device closed, so OpenAL finishes
    // the wave file (its header then gives the sizes of what it holds).
    WritePackage(true);
    WriteSoundConfig(Path("out.wav"));
    ASSERT_EQ(Run({"-headless"}), 0) << Log();
    std::ifstream f(Path("out.wav"), std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 44u);
    uint32_t riff = 0;
    std::memcpy(&riff, &b[4], 4);
    EXPECT_EQ(riff, b.size() - 8);
}

TEST_F(PlayerWave, NoAudioWritesNoWaveFile)
{
    WritePackage();
    WriteSoundConfig(Path("out.wav"));
    ASSERT_EQ(Run({"-noaudio"}), 0) << Log();
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}

TEST_F(PlayerWave, ADeviceThatCannotBeOpenedIsOneLine)
{
    WritePackage();
    WriteSoundConfig(Path("no_such_folder/out.wav"));
    ASSERT_EQ(Run(), 0) << Log();
    EXPECT_EQ(Count(Log(), "No sound device could be opened"), 1u) << Log();
}

} // namespace
