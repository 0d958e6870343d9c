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
        // Create is unit 0, the asynchronous dialog event unit 1.
        p.WriteOneObjectGame(Path("game.win"), {"DialogAnswers", "Dialog Answers", 64, 64, {{0, 0}, {7, 1, 63}}}, strings);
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
