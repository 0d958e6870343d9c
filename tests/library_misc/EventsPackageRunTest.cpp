// A whole run of a bytecode 15 package made by the package writer: objects
// parent, child (of parent) and grandchild (of child), one grandchild in the
// room. Its Create event raises events itself, reads alarms and reaches the
// global "tries" by name, printing with show_debug_message into the output
// log:
// - event_inherited climbs two levels (each parent's Create calls it again);
// - event_user(20) runs other event 30, inherited from parent;
// - event_user(1) runs grandchild's own other event 11, whose
//   event_inherited skips child (no handler) and runs parent's;
// - event_perform(7, 30) runs the inherited handler again, and
//   event_perform_object(parent, 7, 11) runs parent's handler for grandchild;
// - alarm_get(12) is -1, alarm_set(3, 5) then alarm_get(3) is 5;
// - "tries" (global slot 1, listed first in VARI so that its shared-table id
//   would name slot 0, where "other" lives) is read and written by name in
//   the slot the code uses.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <cstdlib>
#include <map>

namespace {

class EventsPackageRun : public HeadlessPackageRun {
protected:
    std::string Write()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        for (const char* f : {"show_debug_message", "event_inherited", "event_user", "event_perform",
                              "event_perform_object", "alarm_get", "alarm_set",
                              "variable_global_get", "variable_global_set", "variable_global_exists"})
            fn[f] = p.Add(f, true);
        std::map<std::string, uint32_t> var;
        var["tries"] = p.Add("tries", false, -5, 1);
        var["other"] = p.Add("other", false, -5, 0);

        std::string c;
        auto num = [&](double d) { c += "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [&](const std::string& s) { c += "push.s \"" + s + "\"\nconv.s.v\n"; };
        auto get = [&](const char* v) { c += "push.v global." + std::to_string(var[v]) + "\n"; };
        auto set = [&](const char* v) { c += "pop.v.v global." + std::to_string(var[v]) + "\n"; };
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        auto drop = [&] { c += "popz.v\n"; };
        auto show = [&] {
            call("show_debug_message", 1);
            drop();
        };
        auto say = [&](const std::string& s) {
            str(s);
            show();
        };
        std::vector<std::string> strings;
        auto unit = [&](const char* name) {
            p.Unit(name, c, 0, strings);
            c.clear();
        };

        // Arguments are pushed last first.
        say("grandchild create");
        call("event_inherited", 0), drop();
        num(20), call("event_user", 1), drop();
        num(1), call("event_user", 1), drop();
        num(30), num(7), call("event_perform", 2), drop();
        num(11), num(7), num(0), call("event_perform_object", 3), drop();
        num(12), call("alarm_get", 1), show();
        num(5), num(3), call("alarm_set", 2), drop();
        num(3), call("alarm_get", 1), show();
        num(1), set("other");
        num(7), set("tries");
        str("tries"), call("variable_global_get", 1), show();
        num(9), str("tries"), call("variable_global_set", 2), drop();
        get("tries"), show();
        get("other"), show();
        str("tries"), call("variable_global_exists", 1), show();
        str("nothing"), call("variable_global_exists", 1), show();
        unit("tql_Object_grandchild_Create_0");              // code 0
        say("child create");
        call("event_inherited", 0), drop();
        unit("tql_Object_child_Create_0");                   // code 1
        say("parent create");
        call("event_inherited", 0), drop();                  // parent has no parent: nothing
        unit("tql_Object_parent_Create_0");                  // code 2
        say("other 30");
        unit("tql_Object_parent_Other_30");                  // code 3
        say("parent user1");
        unit("tql_Object_parent_Other_11");                  // code 4
        say("gc user1");
        call("event_inherited", 0), drop();
        unit("tql_Object_grandchild_Other_11");              // code 5
        say("room code");                                    // a headless run ends after it
        unit("tql_Room_room0_Create");                       // code 6

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "EventsGame";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo parent, child, grandchild;
        parent.name = "parent";
        parent.visible = false;
        parent.events[0].push_back({0, 2, 1});
        parent.events[7].push_back({30, 3, 1});
        parent.events[7].push_back({11, 4, 1});
        child.name = "child";
        child.visible = false;
        child.parent = 0;
        child.events[0].push_back({0, 1, 1});
        grandchild.name = "grandchild";
        grandchild.visible = false;
        grandchild.parent = 1;
        grandchild.events[0].push_back({0, 0, 1});
        grandchild.events[7].push_back({11, 5, 1});
        pkgw::WriteOBJT(w, {parent, child, grandchild}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.code = 6;
        pkgw::RoomInstanceInfo inst;
        inst.object = 2;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{int32_t(var.size()), 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("events.win"), w.Build());
        return Path("events.win");
    }
};

TEST_F(EventsPackageRun, EventsAlarmsAndGlobalsByName)
{
    const std::string game = Write();
    const std::string out = Path("out.log");
    ExpectRunExits(game, out, 0);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("grandchild create\nchild create\nparent create\nother 30\ngc user1\nparent user1\n"
                        "other 30\nparent user1\n"
                        "-1\n5\n7\n9\n1\n1\n0\nroom code\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
}

} // namespace
