// A whole run whose dialogs are answered by the capture runner's answers
// file. The Create event asks get_integer and get_save_filename (modal, so
// they take the first answers) and prints what they gave, then queues two
// messages, three text inputs and two logins; the asynchronous dialog event
// prints id, status, result, value, username and password of each map.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class DialogAnswersRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_dialogs_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        const uint32_t show = p.Add("show_debug_message", true);
        const uint32_t find = p.Add("ds_map_find_value", true);
        const uint32_t load = p.Add("async_load", false, -6, 0);
        auto id = [](uint32_t v) { return std::to_string(v); };
        auto str = [](const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; };
        const std::string print = "call.i " + id(show) + " 1\npopz.v\n";
        auto call = [&](const char* name, std::vector<std::string> args) {
            const uint32_t f = p.Add(name, true);
            std::string code;
            for (size_t i = args.size(); i-- > 0;) code += str(args[i]);
            return code + "call.i " + id(f) + " " + std::to_string(args.size()) + "\n";
        };
        std::string create = call("get_integer", {"How many?", "3"}) + print +
                             call("get_save_filename", {"Saves|*.sav", ""}) + print;
        for (int i = 0; i < 2; ++i) create += call("show_message_async", {"message"}) + "popz.v\n";
        for (int i = 0; i < 3; ++i) create += call("get_string_async", {"Text?", "default"}) + "popz.v\n";
        for (int i = 0; i < 2; ++i) create += call("get_login_async", {"me", "pw"}) + "popz.v\n";
        std::string dialog;
        for (const char* key : {"id", "status", "result", "value", "username", "password"})
            dialog += str(key) + "push.b.v self." + id(load) + "\ncall.i " + id(find) + " 2\n" + print;
        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        p.Unit("tql_Object_obj_Other_63", dialog, 0, strings);
        std::vector<std::pair<pkgw::Occurrence, uint32_t>> firsts;
        p.Chain(firsts);

        pkgw::PackageWriter w;
        for (size_t i = 0; i < strings.size(); ++i)
            if (w.Intern(strings[i]) != int(i)) throw std::runtime_error("string order");
        pkgw::Gen8Info g;
        g.gameName = "DialogAnswers";
        g.displayName = "Dialog Answers";
        g.windowWidth = 64;
        g.windowHeight = 64;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[0].push_back({0, 0, 1});    // Create
        obj.events[7].push_back({63, 1, 1});   // the asynchronous dialog event
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 64;
        room.height = 64;
        room.speed = 60;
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
        pkgw::WriteVARI(w, pkgw::VariableHeader{0, 0, 0}, vars, code, 15);
        pkgw::WriteFUNC(w, funcs, {}, code, 15);
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game.win"), w.Build());
        return Path("game.win");
    }
};

TEST_F(DialogAnswersRun, AnswersArriveInQueueOrderAsDialogEvents)
{
    std::string game = WritePackage();
    const std::string picked = Path("picked.sav");
    {
        std::ofstream answers(Path("answers.txt"));
        answers << "ok 12abc\n"
                   "path " << picked << "\n"
                   "ok\n"
                   "ok\n"
                   "ok 42\n"
                   "ok abc\n"
                   "cancel\n"
                   "login jo secret\n"
                   "login  pw\n";
    }
    int code = RunProcess({E2E_CAPTURE_RUNNER, "12", Path("frame.png"), "-answers", Path("answers.txt"), "-game", game});
    // The capture runner's per-frame hash lines fall between the event
    // lines; the game's own output is read without them.
    std::string log;
    {
        std::istringstream all(Log());
        for (std::string line; std::getline(all, line);)
            if (line.rfind("frame ", 0) != 0 || line.find(" crc ") == std::string::npos) log += line + "\n";
    }
    ASSERT_EQ(code, 0) << log;
    // The modal answers, printed by the Create event.
    EXPECT_NE(log.find("12\n" + picked + "\n"), std::string::npos) << log;
    const std::string expected = // two messages, ids 0 and 1
                                 "0\n1\nundefined\nundefined\nundefined\nundefined\n"
                                 "1\n1\nundefined\nundefined\nundefined\nundefined\n"
                                 // 42, abc, cancel
                                 "2\n1\n42\n42\nundefined\nundefined\n"
                                 "3\n1\nabc\n0\nundefined\nundefined\n"
                                 "4\n0\n\n0\nundefined\nundefined\n"
                                 // a two-character login, then an empty name
                                 "5\n3\nundefined\nundefined\njo\nsecret\n"
                                 "6\n0\nundefined\nundefined\n\npw\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

}  // namespace
