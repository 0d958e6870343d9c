// Whole runs of the runner as a process with the INI reader and the
// high-score table:
// - options.ini beside a package made by the package writer: its text is
//   logged, Debug=1 turns debug mode on, and a virtual button it declares
//   acts as the key A while the mouse is held down on it;
// - "hiscore.dat": a run that adds 100, 50 and 100 leaves the bytes of
//   tests/data/files/hiscore_run.dat in its save folder (which a Python
//   struct reader checks: check_hiscore.py); the next run reads it at start,
//   and a run that only clears the table does not write it;
// - draw_highscore in a Draw event: the rows where they belong.
#include "BytecodeCalls.h"
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "core/MemoryManager.h"
#include "graphics/Image_PNG.h"

#include "harness/CaptureRunFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string ReadBytes(const std::string& path)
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

// A package of one room (64 x 48 unless set): its creation code, and
// optionally one instance of an object whose Step event (or another event
// type) runs the second code.
class IniScoreRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override
    {
        return "e2e_iniscore_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Builds code with helpers for calls by name; the text is VM assembly.
    using Code = BytecodeCalls;

    std::string WritePackage(const std::string& gameName, const std::function<void(Code&)>& create,
                             const std::function<void(Code&, BytecodePackage&)>& step = nullptr)
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> ids;
        std::vector<std::string> strings;
        Code c{p, ids, ""};
        create(c);
        p.Unit("tql_Room_room0_Create", c.text, 0, strings);
        if (step) {
            Code s{p, ids, ""};
            step(s, p);
            p.Unit("tql_Object_obj_Step_0", s.text, 0, strings);
        }
        std::vector<std::pair<pkgw::Occurrence, uint32_t>> firsts;
        p.Chain(firsts);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = gameName;
        g.displayName = gameName;
        g.windowWidth = m_width;
        g.windowHeight = m_height;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        if (step) {
            pkgw::ObjectInfo obj;
            obj.name = "obj";
            obj.events[m_eventType].push_back({0, 1, 1});   // Step (or Draw): the second unit
            pkgw::WriteOBJT(w, {obj}, 15);
        }
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = m_width;
        room.height = m_height;
        room.speed = 60;
        room.code = 0;
        if (step) {
            pkgw::RoomInstanceInfo inst;
            inst.object = 0;
            inst.id = 100001;
            room.instances.push_back(inst);
        }
        pkgw::WriteROOM(w, {room});
        std::vector<pkgw::Label> code = pkgw::WriteCODE(w, p.units, 15);
        std::vector<pkgw::VariableEntry> vars;
        std::vector<pkgw::FunctionEntry> funcs;
        for (size_t i = 0; i < p.names.size(); ++i) {
            const PackageName& n = p.names[i];
            if (n.function) funcs.push_back({n.name, firsts[i].second, firsts[i].first});
            else vars.push_back({n.name, n.slot, n.scope, firsts[i].second, firsts[i].first});
        }
        pkgw::WriteVARI(w, pkgw::VariableHeader{0, 0, 0}, vars, code, 15);
        pkgw::WriteFUNC(w, funcs, {}, code, 15);
        w.AddStrings();
        const std::string folder = Path(gameName);
        std::filesystem::create_directories(folder);
        pkgw::WriteFileBytes(folder + "/game.win", w.Build());
        return folder + "/game.win";
    }

    int m_eventType = 3;
    int m_width = 64, m_height = 48;
};

TEST_F(IniScoreRun, OptionsIniBesideTheGame)
{
    const std::string game = WritePackage(
        "IniRun", [](Code& c) { c.Str("room").Show(); },
        [](Code& s, BytecodePackage& p) {
            const uint32_t debug = p.Add("debug_mode", false, -6, 0);
            s.Str("step").Show();
            s.Num(65).Call("keyboard_check", 1).Show();
            s.text += "push.b.v self." + std::to_string(debug) + "\n";
            s.Show();
        });
    const std::string ini = "[DEFAULT]\r\nDebug=1\r\n[IO_VIRTUAL_BUTTONS]\r\nNUM_BUTTONS=1\r\n"
                            "[IO_BUTTON_0]\r\nX=8\r\nY=8\r\nW=16\r\nH=12\r\nKEY=A\r\n";
    std::ofstream(Path("IniRun/options.ini"), std::ios::binary) << ini;
    std::ofstream(Path("input.txt")) << "3 move 12 12\n3 down 1 12 12\n8 up 1 12 12\n";
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "14", Path("frame.png"), "-input", Path("input.txt"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    EXPECT_NE(log.find(Path("IniRun/options.ini") + " file contents: " + ini), std::string::npos) << log;
    // Debug mode on from the first step; the button holds A only while the
    // mouse is down on it.
    EXPECT_EQ(Count(log, "step\n0\n0\n"), 0u) << log;
    EXPECT_GE(Count(log, "step\n1\n1\n"), 3u) << log;
    EXPECT_GE(Count(log, "step\n0\n1\n"), 3u) << log;
}

TEST_F(IniScoreRun, HighScoreFileAcrossRuns)
{
    const std::string file = Path("xdg/ScoreRun/hiscore.dat");
    const std::string adds = WritePackage("ScoreRun", [](Code& c) {
        c.Num(1).Call("highscore_name", 1).Show();
        c.Num(100).Str("first").Call("highscore_add", 2).Drop();
        c.Num(50).Str("second").Call("highscore_add", 2).Drop();
        c.Num(100).Str("third").Call("highscore_add", 2).Drop();
    });
    int code = RunProcess({E2E_CAPTURE_RUNNER, "2", Path("frame.png"), "-game", adds});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(Log().find("<nobody>\n"), std::string::npos) << Log();
    const std::string expect = ReadBytes(std::string(RUNNER_TEST_DATA) + "/files/hiscore_run.dat");
    ASSERT_FALSE(expect.empty());
    EXPECT_EQ(ReadBytes(file), expect);

    // The next run finds the table; a clear alone is never saved.
    std::filesystem::remove_all(Path("ScoreRun"));
    const std::string clears = WritePackage("ScoreRun", [](Code& c) {
        c.Num(1).Call("highscore_name", 1).Show();
        c.Num(2).Call("highscore_value", 1).Show();
        c.Call("highscore_clear", 0).Drop();
        c.Num(1).Call("highscore_name", 1).Show();
    });
    code = RunProcess({E2E_CAPTURE_RUNNER, "2", Path("frame.png"), "-game", clears});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(Log().find("first\n100\n<nobody>\n"), std::string::npos) << Log();
    EXPECT_EQ(ReadBytes(file), expect);
}

// Temporary files that killed saves left (".NAME.tql_tmpPID_N") do not
// outlive the next run: a run that saves the high-score table and an ini
// file in a subfolder removes those of ended writers, of these files and of
// any other, and leaves those of a live runner and every other file.
TEST_F(IniScoreRun, TheNextRunRemovesWhatKilledSavesLeft)
{
    const std::string saves = WritePackage("TmpRun", [](Code& c) {
        c.Num(100).Str("first").Call("highscore_add", 2).Drop();
        c.Str("sub/s.ini").Call("ini_open", 1).Drop();
        c.Str("v").Str("k").Str("a").Call("ini_write_string", 3).Drop();
        c.Call("ini_close", 0).Drop();
    });
    // A live runner: another capture run of a game of its own, until the
    // test ends it.
    const std::string idle = WritePackage("IdleRun", [](Code& c) { c.Str("idle").Show(); });
    std::vector<std::string> args = {E2E_CAPTURE_RUNNER, "1000000", Path("idle.png"), "-realclock", "-game", idle};
    struct Live {
        pid_t pid = -1;
        ~Live()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } live;
    ASSERT_EQ(SpawnProcess(args, Path("idle.txt"), std::string(), live.pid), 0);
    // An ended writer: a child that has exited and been reaped.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);

    const std::string area = Path("xdg/TmpRun/");
    const std::string e = std::to_string(ended), l = std::to_string(live.pid);
    struct Left {
        std::string name;
        bool kept;
    };
    const std::vector<Left> files = {
        {".hiscore.dat.tql_tmp" + e + "_0", false},
        {".hiscore.dat.tql_tmp" + e + "_9", false},
        {".hiscore.dat.tql_tmp" + l + "_1", true},
        {"sub/.s.ini.tql_tmp" + e + "_2", false},
        {"sub/.s.ini.tql_tmp" + l + "_3", true},
        {".other.sav.tql_tmp" + e + "_4", false},   // another file's: the start-up sweep
        {"sub/deeper/.x.tql_tmp" + e + "_5", false},
        {"keep.txt", true},
        {".hiscore.dat.tql_tmp" + e + "_x", true},
        {"sub/s.ini.tql_tmp" + e + "_6", true},
    };
    for (const Left& f : files) {
        std::filesystem::create_directories(std::filesystem::path(area + f.name).parent_path());
        std::ofstream(area + f.name) << "partial";
    }
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "2", Path("frame.png"), "-game", saves});
    ASSERT_EQ(code, 0) << Log();
    for (const Left& f : files) EXPECT_EQ(std::filesystem::exists(area + f.name), f.kept) << f.name;
    EXPECT_NE(ReadBytes(area + "sub/s.ini").find("k=\"v\""), std::string::npos) << ReadBytes(area + "sub/s.ini");
    EXPECT_FALSE(ReadBytes(area + "hiscore.dat").empty());
    EXPECT_EQ(kill(live.pid, 0), 0) << "the live runner ended early:\n" << ReadBytes(Path("idle.txt"));
}

// draw_highscore(10, 10, 230, 150) in a Draw event: ten rows 14 pixels apart
// from y = 10, each with its name from x = 10 and its value ending at x = 230.
TEST_F(IniScoreRun, DrawHighscoreRows)
{
    m_eventType = 8;
    m_width = 240;
    m_height = 160;
    const std::string game = WritePackage(
        "DrawRun",
        [](Code& c) {
            c.Num(1234).Str("Fenn").Call("highscore_add", 2).Drop();
            c.Num(56).Str("Rex").Call("highscore_add", 2).Drop();
        },
        [](Code& s, BytecodePackage&) { s.Num(150).Num(230).Num(10).Num(10).Call("draw_highscore", 4).Drop(); });
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "3", Path("frame.png"), "-game", game});
    ASSERT_EQ(code, 0) << Log();
    const std::string png = ReadBytes(Path("frame.png"));
    PngImage image;
    ASSERT_TRUE(ReadPNG_Load(png.data(), png.size(), image)) << Log();
    ASSERT_EQ(image.width, 240);
    ASSERT_EQ(image.height, 160);
    const uint32_t back = image.pixels[0];
    auto ink = [&](int x, int y) { return image.pixels[size_t(y) * 240 + size_t(x)] != back; };
    for (int row = 0; row < 10; ++row) {
        const int top = 10 + 14 * row;
        int nameLeft = 240, nameInk = 0, valueRight = -1;
        for (int y = top; y < top + 14; ++y)
            for (int x = 0; x < 240; ++x) {
                if (!ink(x, y)) continue;
                if (x < 120) {
                    nameLeft = std::min(nameLeft, x);
                    ++nameInk;
                } else {
                    valueRight = std::max(valueRight, x);
                }
            }
        EXPECT_GT(nameInk, 0) << "row " << row;
        EXPECT_GE(nameLeft, 9) << "row " << row;
        EXPECT_LE(nameLeft, 12) << "row " << row;
        EXPECT_GE(valueRight, 224) << "row " << row;
        EXPECT_LE(valueRight, 230) << "row " << row;
    }
    // Nothing above the first row or below the last.
    for (int x = 0; x < 240; ++x) {
        EXPECT_FALSE(ink(x, 0)) << x;
        EXPECT_FALSE(ink(x, 159)) << x;
    }
    ReadPNG_Free(image);
}

} // namespace
