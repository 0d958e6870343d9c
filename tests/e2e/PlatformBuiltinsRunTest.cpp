// A whole run of a package that calls the platform builtins: the room's
// creation code prints one result of each stand-in family and of the virtual
// keys and GUI layer; an object's Step prints the GUI x of the mouse and
// os_is_paused each frame while an input script moves the mouse and takes
// the focus away once. Window and room are 1024 x 768 (what the offscreen
// display holds); the GUI is 512 x 384, half the back buffer.
#include "BytecodeCalls.h"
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

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class PlatformBuiltinsRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_platform_" + std::to_string(getpid()); }

    // Builds code with helpers for calls by name; the text is VM assembly.
    using Code = BytecodeCalls;

    std::string WritePackage()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> ids;
        std::vector<std::string> strings;
        Code c{p, ids, ""};
        c.Labelled("available", "achievement_available", 0);
        c.Str("post").Show().Num(3).Str("best").Call("achievement_post", 2).Show();
        c.Labelled("sync1", "cloud_synchronise", 0).Labelled("sync2", "cloud_synchronise", 0);
        c.Num(5).Call("ads_disable", 1).Drop();
        c.Labelled("status", "facebook_status", 0);
        c.Str("tile").Show().Str("x").Call("winphone_tile_count", 1).Show();
        c.Labelled("users", "xboxlive_get_user_count", 0);
        c.Str("win8").Show().Str("c").Str("b").Str("a").Call("win8_share_url", 3).Show();
        c.Str("push").Show().Num(0).Call("push_get_first_local_notification", 1).Show();
        c.Str("key").Show().Num(65).Num(10).Num(10).Num(0).Num(0).Call("virtual_key_add", 5).Show();
        c.Num(0).Call("virtual_key_show", 1).Drop();
        c.Labelled("guiw", "display_get_gui_width", 0);
        c.Num(384).Num(512).Call("display_set_gui_size", 2).Drop();
        c.Labelled("restarted", "nxg_player_restarted", 0);
        p.Unit("tql_Room_room0_Create", c.text, 0, strings);
        Code s{p, ids, ""};
        s.Str("gui").Show().Num(0).Call("device_mouse_x_to_gui", 1).Show();
        s.Labelled("paused", "os_is_paused", 0);
        // Left button held, none held, any held: "buttons" and three results.
        s.Str("buttons").Show();
        for (int b : {1, 0, -1}) s.Num(b).Num(0).Call("device_mouse_check_button", 2).Show();
        p.Unit("tql_Object_obj_Step_0", s.text, 0, strings);
        std::vector<std::pair<pkgw::Occurrence, uint32_t>> firsts;
        p.Chain(firsts);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "PlatformRun";
        g.displayName = "Platform Run";
        g.windowWidth = 1024;
        g.windowHeight = 768;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.events[3].push_back({0, 1, 1});   // Step: the second unit
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 1024;
        room.height = 768;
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
        pkgw::WriteVARI(w, pkgw::VariableHeader{0, 0, 0}, vars, code, 15);
        pkgw::WriteFUNC(w, funcs, {}, code, 15);
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game.win"), w.Build());
        return Path("game.win");
    }
};

TEST_F(PlatformBuiltinsRun, StandInsKeysGuiMappingAndPauseEvent)
{
    const std::string game = WritePackage();
    {
        std::ofstream script(Path("input.txt"));
        script << "2 move 641 300\n"
                  "6 focuslost\n"
                  "8 down 1 641 300\n"
                  "10 up 1 641 300\n";
    }
    const int code =
        RunProcess({E2E_CAPTURE_RUNNER, "12", Path("frame.png"), "-input", Path("input.txt"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    const char* expected[] = {
        "available\n0\n", "post\n0\n", "status\nIDLE\n", "incorrect arguments to winphone_tile_count( count )\n",
        "users\n-1\n", "win8\nWindows8 functionality not supported\n0\n", "push\n-1\n", "key\n1\n",
        "Illegal virtual key handle", "Illegal advertising slot number", "guiw\n1024\n", "restarted\n0\n",
        "InitPushFunctions...", "Pause event has been registered for this frame\n",
        "Pause event has been unregistered\n",
    };
    for (const char* e : expected) EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
    // Both cloud calls answer the same id.
    const size_t s1 = log.find("sync1\n"), s2 = log.find("sync2\n");
    ASSERT_NE(s1, std::string::npos);
    ASSERT_NE(s2, std::string::npos);
    const std::string id1 = log.substr(s1 + 6, log.find('\n', s1 + 6) - s1 - 6);
    const std::string id2 = log.substr(s2 + 6, log.find('\n', s2 + 6) - s2 - 6);
    EXPECT_EQ(id1, id2);
    // Raw x 641 on a 1024-wide back buffer with a 512-wide GUI.
    EXPECT_GE(Count(log, "gui\n320\n"), 1u) << log;
    // One focus loss: os_is_paused is 1 in exactly one frame.
    EXPECT_EQ(Count(log, "paused\n1\n"), 1u) << log;
    EXPECT_GE(Count(log, "paused\n0\n"), 5u) << log;
    // While the left button is down: 1 for button 1, 0 for none, 1 for any;
    // before and after: 0, 1, 0.
    EXPECT_GE(Count(log, "buttons\n1\n0\n1\n"), 1u) << log;
    EXPECT_GE(Count(log, "buttons\n0\n1\n0\n"), 5u) << log;
    EXPECT_EQ(Count(log, "buttons\n"), Count(log, "buttons\n1\n0\n1\n") + Count(log, "buttons\n0\n1\n0\n"))
        << log;
}

} // namespace
