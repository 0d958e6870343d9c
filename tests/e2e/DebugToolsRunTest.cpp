// Whole runs of the runner's own debugging tools on the capture runner's
// virtual clock, with a package made by the package writer whose object runs
// a bytecode step event:
// - the profiler's report ("-profiledump FILE SECONDS") lands in the save
//   area, is rewritten each second of game time and once more at exit, and
//   names the engine's sections and the script; without the option nothing is
//   written;
// - the debug overlay (options.ini Debug=1) draws its outlined frame-rate
//   line at the top left over the game's frame, fps_real reads above 0, and
//   the frame-rate figures are printed at shut-down.
#include "BytecodePackage.h"
#include "graphics/Image_PNG.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class DebugToolsRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override
    {
        return "e2e_debugtools_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // One room of 160 x 120 at 60 frames a second with one instance whose
    // step event adds to a global, calls a builtin and logs fps_real.
    // With a sound: a streamed Ogg file beside the package that the room's
    // creation code plays in a loop (the new audio system).
    std::string WritePackage(bool withSound = false)
    {
        BytecodePackage p;
        std::vector<std::string> strings;
        const uint32_t counter = p.Add("counter", false, -5, 0);
        const uint32_t sqrtId = p.Add("sqrt", true);
        std::string step;
        step += "push.v global." + std::to_string(counter) + "\n";
        step += "push.i.e 1\nconv.i.v\nadd.v.v\n";
        step += "pop.v.v global." + std::to_string(counter) + "\n";
        step += "push.i.e 16\nconv.i.v\ncall.i " + std::to_string(sqrtId) + " 1\npopz.v\n";
        const uint32_t fpsReal = p.Add("fps_real", false, -6, 0);
        const uint32_t show = p.Add("show_debug_message", true);
        step += "push.s \"fps_real\"\nconv.s.v\ncall.i " + std::to_string(show) + " 1\npopz.v\n";
        step += "push.b.v self." + std::to_string(fpsReal) + "\ncall.i " + std::to_string(show) + " 1\npopz.v\n";
        std::string create = "push.i.e 0\nconv.i.v\npop.v.v global." + std::to_string(counter) + "\n";
        if (withSound) {
            const uint32_t play = p.Add("audio_play_sound", true);
            create += "push.i.e 1\nconv.i.v\npush.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\ncall.i " +
                      std::to_string(play) + " 3\npopz.v\n";
        }
        p.Unit("tql_Room_room0_Create", create, 0, strings);
        p.Unit("tql_Object_obj_Step_0", step, 0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "ProfRun";
        g.displayName = "ProfRun";
        g.windowWidth = 160;
        g.windowHeight = 120;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::OptionsInfo options;
        if (withSound) options.flags |= 1u << 2;   // the new audio system
        pkgw::WriteOPTN(w, options);
        const std::string folder = Path("ProfRun");
        std::filesystem::create_directories(folder);
        if (withSound) {
            pkgw::SoundRecord r;
            r.name = "sndLoop";
            r.kind = 100;
            r.extension = ".ogg";
            r.file = "sndWon.ogg";
            std::filesystem::copy_file(std::string(RUNNER_SOURCE_DIR) + "/game/assets/sounds/sndWon.ogg",
                                       folder + "/sndWon.ogg", std::filesystem::copy_options::overwrite_existing);
            pkgw::WriteSOND(w, {r});
            pkgw::WriteAGRP(w, {});
        }
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[3].push_back({0, 1, 1});
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 160;
        room.height = 120;
        room.speed = 60;
        room.code = 0;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{1, 0, 0});
        w.AddStrings();
        if (withSound) pkgw::WriteAUDO(w, {});
        pkgw::WriteFileBytes(folder + "/game.win", w.Build());
        return folder + "/game.win";
    }
};

TEST_F(DebugToolsRun, ReportInTheSaveAreaEachSecondAndAtExit)
{
    const std::string game = WritePackage();
    // 150 frames at 60 a second: two and a half seconds of game time.
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "150", Path("frame.png"), "-game", game, "-profiledump",
                                 "prof.txt", "1"});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    const std::string file = Path("xdg/ProfRun/prof.txt");
    EXPECT_EQ(Count(log, "Dumping profile data to " + file + "\n"), 3u) << log;
    const std::string report = ReadText(file);
    ASSERT_FALSE(report.empty()) << log;
    EXPECT_EQ(report.rfind("ProfRun (", 0), 0u) << report;
    EXPECT_NE(report.find("Frame Count:                   15"), std::string::npos) << report;
    for (const char* name : {"\n[DoAStep] ", "\n[DrawRoom] ", "\n[HandleStep] ", "\n[RoomSpeedSync] ",
                             "\ntql_Object_obj_Step_0 ", "\nsqrt "})
        EXPECT_NE(report.find(name), std::string::npos) << name << "\n" << report;
    EXPECT_EQ(report.find("nan"), std::string::npos) << report;
}

TEST_F(DebugToolsRun, NoReportWithoutTheOption)
{
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "90", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    EXPECT_EQ(log.find("Dumping profile data"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(Path("xdg/ProfRun/prof.txt")));
}

} // namespace

namespace {

// Pixels of the top-left corner where the frame-rate line goes: light ink
// and a dark outline, against a frame whose corner is all one colour.
struct Corner {
    int light = 0, dark = 0, likeFirst = 0;
};

Corner CornerOf(const std::string& pngPath)
{
    Corner c;
    const std::string png = ReadText(pngPath);
    PngImage image;
    if (!ReadPNG_Load(png.data(), png.size(), image)) return c;
    const uint32_t first = image.pixels[0] & 0xFFFFFFu;
    for (int y = 0; y < 14 && y < image.height; ++y)
        for (int x = 0; x < 60 && x < image.width; ++x) {
            const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFFu;
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            if (r > 0xE0 && g > 0xE0 && b > 0xE0) ++c.light;
            if (r < 0x60 && g < 0x60 && b < 0x60) ++c.dark;
            if (p == first) ++c.likeFirst;
        }
    ReadPNG_Free(image);
    return c;
}

TEST_F(DebugToolsRun, DebugFromOptionsIniDrawsTheFrameRateLine)
{
    const std::string game = WritePackage();
    std::ofstream(Path("ProfRun/options.ini"), std::ios::binary) << "[DEFAULT]\r\nDebug=1\r\n";
    int code = RunProcess({E2E_CAPTURE_RUNNER, "70", Path("debug.png"), "-afterend", "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    const Corner on = CornerOf(Path("debug.png"));
    EXPECT_GT(on.light, 20) << log;
    EXPECT_GT(on.dark, 10) << log;
    // fps_real is measured once the overlay draws: above 0 after a second.
    const size_t last = log.rfind("fps_real\n");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_GT(std::atof(log.c_str() + last + 9), 0.0) << log.substr(last);
    EXPECT_NE(log.find("minFPS, maxFPS, avgFPS\n"), std::string::npos) << log;

    // The same frame without Debug: the corner is the game's alone.
    std::filesystem::remove(Path("ProfRun/options.ini"));
    code = RunProcess({E2E_CAPTURE_RUNNER, "70", Path("plain.png"), "-afterend", "-game", game});
    ASSERT_EQ(code, 0) << Log();
    const Corner off = CornerOf(Path("plain.png"));
    EXPECT_EQ(off.likeFirst, 60 * 14);
    // The figures are printed at shut-down whatever is shown.
    EXPECT_NE(Log().find("minFPS, maxFPS, avgFPS\n"), std::string::npos) << Log();
}

// "-audiodebug" with a sound playing: the voice view's line of the playing
// source from y 100; without the option nothing is drawn there.
TEST_F(DebugToolsRun, AudioDebugDrawsTheVoiceView)
{
    const std::string game = WritePackage(true);
    auto inkBelow100 = [&](const std::string& png) {
        const std::string bytes = ReadText(png);
        PngImage image;
        int light = 0;
        if (!ReadPNG_Load(bytes.data(), bytes.size(), image)) return -1;
        for (int y = 100; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
                if ((p & 0xFF) > 0xE0 && (p >> 8 & 0xFF) > 0xE0 && (p >> 16 & 0xFF) > 0xE0) ++light;
            }
        ReadPNG_Free(image);
        return light;
    };
    int code = RunProcess({E2E_CAPTURE_RUNNER, "30", Path("audio.png"), "-afterend", "-game", game, "-audiodebug"});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    EXPECT_GT(inkBelow100(Path("audio.png")), 20) << log;
    code = RunProcess({E2E_CAPTURE_RUNNER, "30", Path("quiet.png"), "-afterend", "-game", game});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(inkBelow100(Path("quiet.png")), 0) << Log();
}

} // namespace
