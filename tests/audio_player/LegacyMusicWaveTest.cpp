// The runner, run as a process of its own (the capture runner, on its
// virtual clock) with its sound recorded into a wave file in step with that
// clock, plays a package of the older sound system whose object opens and
// plays an MP3 beside the package through MCI_command, with the very command
// strings the legacy music code sends. What the wave file holds is measured:
// a 440 Hz tone at half scale for about a second. Recorded in step with the
// run, the file is the same however busy the machine is (a real-time
// device's file would hold a gap wherever a frame came late).
#include "WaveSamples.h"
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "e2e/harness/CaptureRunFixture.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class LegacyMusicWave : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "legacy_music_wave_" + std::to_string(getpid()); }

    // Create: the four commands of the music path; Step: counts steps in
    // global t and ends the game at step 120 (two seconds at 60 a second).
    void WritePackage()
    {
        BytecodePackage p;
        auto id = [](uint32_t v) { return std::to_string(v); };
        const std::string mci = id(p.Add("MCI_command", true));
        const std::string end = id(p.Add("game_end", true));
        const std::string t = id(p.Add("t", false, -5, 0));
        auto command = [&](const std::string& text) {
            return "push.s \"" + text + "\"\nconv.s.v\ncall.i " + mci + " 1\npopz.v\n";
        };
        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Create_0",
               "push.i.e 0\nconv.i.v\npop.v.v global." + t + "\n" +
                   command("open \\\"tone440.mp3\\\" type mpegvideo alias MediaFile1") +
                   command("set MediaFile1 time format milliseconds") + command("set MediaFile1 seek exactly on") +
                   command("play MediaFile1") + command("setaudio MediaFile1 volume to 1000"),
               0, strings);
        p.Unit("tql_Object_obj_Step_0",
               "push.v global." + t + "\npush.i.e 1\nadd.i.v\npop.v.v global." + t + "\npush.v global." + t +
                   "\npush.i.e 120\nset.i.v eq\nbf done\ncall.i " + end + " 0\npopz.v\ndone:\n",
               0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "LegacyMusic";
        g.windowWidth = 320;
        g.windowHeight = 240;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});   // the older sound system
        pkgw::WriteSOND(w, {});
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
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{1, 0, 0});
        w.AddStrings();
        pkgw::WriteAUDO(w, {});
        pkgw::WriteFileBytes(Path("music.win"), w.Build());
        std::filesystem::copy_file(std::string(RUNNER_TEST_DATA) + "/audio/tone440.mp3", Path("tone440.mp3"));
        std::ofstream(Path("alsoft.conf")) << "[general]\ndrivers = null\ndither = false\noutput-limiter = false\n";
    }
};

TEST_F(LegacyMusicWave, TheMp3IsHeardInTheWaveFile)
{
    WritePackage();
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "100000", Path("last.png"), "-wave", Path("out.wav"), "-game",
                          Path("music.win")}),
              0)
        << Log();
    EXPECT_EQ(Log().find("error"), std::string::npos) << Log();
    const Samples wave = ReadWaveSamples(Path("out.wav"));
    ASSERT_GT(wave.size(), size_t(44100)) << Log();
    size_t first = 0;
    while (first < wave.size() && std::abs(wave[first]) < 1000) ++first;
    size_t last = wave.size();
    while (last > first && std::abs(wave[last - 1]) < 1000) --last;
    ASSERT_LT(first, wave.size()) << "nothing was heard";
    // About one second of sound: the tone, then silence.
    EXPECT_NEAR(double(last - first) / 44100.0, 1.0, 0.1);
    // Over the middle of it: half scale, 440 Hz.
    const size_t from = first + 8820, to = first + 35280;
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(wave[i]) * wave[i];
        crossings += (wave[i - 1] < 0) != (wave[i] < 0);
    }
    EXPECT_NEAR(std::sqrt(sum / double(to - from)), 0.5 * 32767 / std::sqrt(2.0), 600);
    EXPECT_NEAR(crossings, 2 * 440 * 0.6, 6);
}

} // namespace
