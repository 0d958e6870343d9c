// Whole runs with the profiler's report ("-profiledump FILE SECONDS") on the
// capture runner's virtual clock: a package made by the package writer whose
// object runs a bytecode step event. The report lands in the save area, is
// rewritten each second of game time and once more at exit, and names the
// engine's sections and the script; without the option nothing is written.
#include "BytecodePackage.h"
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

class ProfileDumpRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override
    {
        return "e2e_profiledump_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // One room of 64 x 48 at 60 frames a second with one instance whose step
    // event adds to a global and calls a builtin.
    std::string WritePackage()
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
        p.Unit("tql_Room_room0_Create", "push.i.e 0\nconv.i.v\npop.v.v global." + std::to_string(counter) + "\n", 0,
               strings);
        p.Unit("tql_Object_obj_Step_0", step, 0, strings);
        std::vector<std::pair<pkgw::Occurrence, uint32_t>> firsts;
        p.Chain(firsts);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "ProfRun";
        g.displayName = "ProfRun";
        g.windowWidth = 64;
        g.windowHeight = 48;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[3].push_back({0, 1, 1});
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 64;
        room.height = 48;
        room.speed = 60;
        room.code = 0;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        std::vector<pkgw::Label> code = pkgw::WriteCODE(w, p.units, 15);
        std::vector<pkgw::VariableEntry> vars;
        std::vector<pkgw::FunctionEntry> funcs;
        for (size_t i = 0; i < p.names.size(); ++i) {
            const PackageName& n = p.names[i];
            if (n.function) funcs.push_back({n.name, firsts[i].second, firsts[i].first});
            else vars.push_back({n.name, n.slot, n.scope, firsts[i].second, firsts[i].first});
        }
        pkgw::WriteVARI(w, pkgw::VariableHeader{1, 0, 0}, vars, code, 15);
        pkgw::WriteFUNC(w, funcs, {}, code, 15);
        w.AddStrings();
        const std::string folder = Path("ProfRun");
        std::filesystem::create_directories(folder);
        pkgw::WriteFileBytes(folder + "/game.win", w.Build());
        return folder + "/game.win";
    }
};

TEST_F(ProfileDumpRun, ReportInTheSaveAreaEachSecondAndAtExit)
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

TEST_F(ProfileDumpRun, NoReportWithoutTheOption)
{
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "90", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    EXPECT_EQ(log.find("Dumping profile data"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(Path("xdg/ProfRun/prof.txt")));
}

} // namespace
