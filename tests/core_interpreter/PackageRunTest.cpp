// A package with bytecode, made by the package writer, run through the
// runner's entry point: CODE, VARI and FUNC with occurrence chains, SCPT, one
// object and one room whose creation code calls show_debug_message.
#include "HeadlessPackageRun.h"

#include "PackageWriter.h"
#include "RoomWriter.h"
#include "BytecodePackage.h"
#include "core/Bytecode.h"
#include "BytecodeAsm.h"
#include "BytecodePackage.h"
#include "graphics/GR_Window.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/wait.h>

namespace {

// Code indexes the package's records name, changed by the refusal test.
struct CodeIndexes {
    int event = 2;
    int room = 0;
    int instance = -1;
};

class PackageRun : public HeadlessPackageRun {
protected:
    // The game: script fib (recursive, through its FUNC chain), an object
    // whose create event sets and prints an instance variable, and a room
    // whose creation code prints a text and fib(20) through script_execute.
    // A headless run ends with code 0 right after the room's creation code.
    // debugFunction names the builtin the room code calls.
    std::string Write(const std::string& file, const std::string& debugFunction, CodeIndexes codes = CodeIndexes())
    {
        BytecodePackage p;
        const uint32_t show = p.Add(debugFunction, true);
        const uint32_t fib = p.Add("fib", true);
        const uint32_t exec = p.Add("script_execute", true);
        const uint32_t arg0 = p.Add("argument0", false, -6, 0);
        const uint32_t result = p.Add("result", false, -5, 0);
        const uint32_t count = p.Add("count", false, -1, 0);
        auto id = [](uint32_t v) { return std::to_string(v); };
        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create",
               "push.s \"room code runs\"\nconv.s.v\ncall.i " + id(show) + " 1\npopz.v\n"
               "push.i.e 20\nconv.i.v\npush.i.e 0\nconv.i.v\ncall.i " + id(exec) + " 2\npop.v.v global." + id(result) + "\n"
               "push.v global." + id(result) + "\ncall.i " + id(show) + " 1\npopz.v\n",
               0, strings);
        const std::string a0 = "push.b.v self." + id(arg0) + "\n";
        p.Unit("tql_Script_fib",
               a0 + "push.i.e 2\nset.i.v lt\nbf rec\n" + a0 + "ret.v\nrec:\n" + a0 + "push.i.e 1\nsub.i.v\ncall.i " +
                   id(fib) + " 1\n" + a0 + "push.i.e 2\nsub.i.v\ncall.i " + id(fib) + " 1\nadd.v.v\nret.v",
               0, strings);
        p.Unit("tql_Object_obj_Create_0",
               "push.i.e 5\nconv.i.v\npop.v.v self." + id(count) + "\npush.v self." + id(count) + "\ncall.i " + id(show) +
                   " 1\npopz.v\n",
               0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "BytecodeGame";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        // SCPT: script 0 "fib" is code unit 1.
        pkgw::Chunk& scpt = w.AddChunk("SCPT");
        std::vector<pkgw::Label> rec = scpt.List(1);
        scpt.Mark(rec[0]).Str("fib").U32(1);
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[0].push_back({0, codes.event, 1});
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.code = codes.room;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        inst.code = codes.instance;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{1, 1, 0});
        w.AddStrings();
        pkgw::Bytes bytes = w.Build();
        pkgw::WriteFileBytes(Path(file), bytes);
        return Path(file);
    }
};

TEST_F(PackageRun, AnUnknownFunctionStopsTheLoadWithExitOne)
{
    const std::string game = Write("bad.win", "show_debug_mesage");
    const std::string out = Path("out.log");
    EXPECT_EQ(RunWinMain({"runner", "-game", game, "-headless", "-output", out}), 1);
    EXPECT_NE(ReadFile(out).find("Unable to find function show_debug_mesage"), std::string::npos) << ReadFile(out);
    EXPECT_EQ(ReadFile(out).find("room code runs"), std::string::npos);
}

TEST_F(PackageRun, CodeIndexesBeyondTheCodeListRefuseThePackage)
{
    // The package has three code units (0 to 2): a record naming another
    // index ends the load with exit 1 and a line naming the record.
    struct Case {
        CodeIndexes codes;
        const char* line;
    };
    const Case cases[] = {
        {{7, 0, -1}, "OBJT: event 0/0 of object obj runs code 7, beyond the 3 code entries"},
        {{2, 9, -1}, "ROOM: room room0: its creation code 9 is beyond the 3 code entries"},
        {{2, 0, 4}, "ROOM: room room0: the creation code 4 of instance 100001 is beyond the 3 code entries"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string game = Write("codes" + std::to_string(n) + ".win", "show_debug_message", c.codes);
        ++n;
        m_log.Clear();
        EXPECT_EQ(RunWinMain({"runner", "-game", game, "-headless"}), 1) << c.line;
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    }
}

}  // namespace

namespace {

TEST_F(PackageRun, RoomAndObjectCodeRunHeadlessAndTheRunEndsWithExitZero)
{
    const std::string game = Write("good.win", "show_debug_message");
    const std::string out = Path("out.log");
    ExpectRunExits(game, out, 0);
    // The instance's create event, then the room's creation code.
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("5\nroom code runs\n6765\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
}

TEST_F(PackageRun, TheRunnerExecutableRunsThePackage)
{
    const std::string game = Write("good.win", "show_debug_message");
    const std::string out = Path("exe.log");
    const std::string exe = std::string(RUNNER_BINARY_DIR) + "/tools/player";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    const std::string cmd = exe + " -game " + game + " -headless -output " + out + " > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find("5\nroom code runs\n6765\n"), std::string::npos) << ReadFile(out);

    const std::string bad = Write("bad.win", "show_debug_mesage");
    const int badStatus = std::system((exe + " -game " + bad + " -headless -output " + Path("bad.log") + " > /dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(badStatus));
    EXPECT_EQ(WEXITSTATUS(badStatus), 1);
    EXPECT_NE(ReadFile(Path("bad.log")).find("Unable to find function show_debug_mesage"), std::string::npos);
}

}  // namespace
