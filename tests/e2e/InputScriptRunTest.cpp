// A whole run driven by an input script: the capture runner pushes SDL events
// after given frames, and a package made by the package writer prints what
// its events see. The object prints "click", mouse_x and mouse_y from its
// Glob Left Pressed event, and "step" and keyboard_check_pressed(8) from its
// Step event. The 960 x 540 window shows a 1920 x 1080 room without views.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class InputScriptRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_input_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        const uint32_t show = p.Add("show_debug_message", true);
        const uint32_t pressed = p.Add("keyboard_check_pressed", true);
        const uint32_t mx = p.Add("mouse_x", false, -6, 0);
        const uint32_t my = p.Add("mouse_y", false, -6, 0);
        auto id = [](uint32_t v) { return std::to_string(v); };
        const std::string print = "call.i " + id(show) + " 1\npopz.v\n";
        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Step_0",
               "push.s \"step\"\nconv.s.v\n" + print + "push.i.e 8\nconv.i.v\ncall.i " + id(pressed) + " 1\n" + print,
               0, strings);
        p.Unit("tql_Object_obj_Mouse_53",
               "push.s \"click\"\nconv.s.v\n" + print + "push.b.v self." + id(mx) + "\n" + print + "push.b.v self." +
                   id(my) + "\n" + print,
               0, strings);
        std::vector<std::pair<pkgw::Occurrence, uint32_t>> firsts;
        p.Chain(firsts);

        pkgw::PackageWriter w;
        for (size_t i = 0; i < strings.size(); ++i)
            if (w.Intern(strings[i]) != int(i)) throw std::runtime_error("string order");
        pkgw::Gen8Info g;
        g.gameName = "InputScript";
        g.displayName = "Input Script";
        g.windowWidth = 960;
        g.windowHeight = 540;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[3].push_back({0, 0, 1});    // Step
        obj.events[6].push_back({53, 1, 1});   // Glob Left Pressed
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 1920;
        room.height = 1080;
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

TEST_F(InputScriptRun, ClickTapAndBackspace)
{
    std::string game = WritePackage();
    {
        std::ofstream script(Path("input.txt"));
        script << "# a click held for three frames at the client's centre\n"
                  "3 move 480 270\n"
                  "3 down 1 480 270\n"
                  "6 up 1 480 270\n"
                  "# a tap: down and up within one frame\n"
                  "10 down 1 480 270\n"
                  "10 up 1 480 270\n"
                  "# Backspace held for six frames\n"
                  "14 keydown 42\n"
                  "20 keyup 42\n";
    }
    int code = RunProcess({E2E_CAPTURE_RUNNER, "25", Path("frame.png"), "-input", Path("input.txt"), "-game", game});
    std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    // The click and the tap each raise Glob Left Pressed once, at the room
    // point of the window's centre.
    EXPECT_EQ(Count(log, "click\n"), 2u) << log;
    EXPECT_EQ(Count(log, "click\n960\n540\n"), 2u) << log;
    // Backspace is pressed in exactly one step.
    EXPECT_EQ(Count(log, "step\n1\n"), 1u) << log;
    EXPECT_GE(Count(log, "step\n0\n"), 20u) << log;
}

}  // namespace
