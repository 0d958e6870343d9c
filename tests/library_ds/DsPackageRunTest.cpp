// A whole run of a package made by the package writer whose room creation
// code builds a list, a map holding a nested list and a queue, prints them,
// destroys the map (the nested list goes with it, the queue stays), and clears
// a list nested in itself.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "graphics/GR_Window.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"

#include <cstdlib>

namespace {

class DsPackageRun : public HeadlessPackageRun {
protected:
    std::string Write()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        for (const char* f : {"show_debug_message", "ds_list_create", "ds_list_add", "ds_list_size", "ds_list_find_value",
                              "ds_list_mark_as_list", "ds_list_clear", "ds_map_create", "ds_map_add", "ds_map_add_list",
                              "ds_map_find_value", "ds_map_destroy", "ds_queue_create", "ds_queue_enqueue",
                              "ds_queue_dequeue", "ds_queue_size", "ds_exists"})
            fn[f] = p.Add(f, true);
        std::map<std::string, uint32_t> var;
        int slot = 0;
        for (const char* v : {"l", "m", "n", "q", "s"}) var[v] = p.Add(v, false, -5, slot++);

        std::string c;
        auto num = [&](double d) { c += "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [&](const char* s) { c += std::string("push.s \"") + s + "\"\nconv.s.v\n"; };
        auto get = [&](const char* v) { c += "push.v global." + std::to_string(var[v]) + "\n"; };
        auto set = [&](const char* v) { c += "pop.v.v global." + std::to_string(var[v]) + "\n"; };
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        auto drop = [&] { c += "popz.v\n"; };
        auto show = [&] {
            call("show_debug_message", 1);
            drop();
        };
        // Arguments are pushed last first.
        call("ds_list_create", 0), set("l");
        num(3), str("two"), num(1), get("l"), call("ds_list_add", 4), drop();
        get("l"), call("ds_list_size", 1), show();
        num(1), get("l"), call("ds_list_find_value", 2), show();
        call("ds_map_create", 0), set("m");
        call("ds_list_create", 0), set("n");
        num(7), get("n"), call("ds_list_add", 2), drop();
        get("n"), str("inner"), get("m"), call("ds_map_add_list", 3), show();
        call("ds_queue_create", 0), set("q");
        str("second"), str("first"), get("q"), call("ds_queue_enqueue", 3), drop();
        get("q"), str("queue"), get("m"), call("ds_map_add", 3), show();
        num(0), str("inner"), get("m"), call("ds_map_find_value", 2), call("ds_list_find_value", 2), show();
        str("queue"), get("m"), call("ds_map_find_value", 2), call("ds_queue_dequeue", 1), show();
        get("q"), call("ds_queue_size", 1), show();
        get("m"), call("ds_map_destroy", 1), drop();
        num(2), get("n"), call("ds_exists", 2), show();
        num(4), get("q"), call("ds_exists", 2), show();
        num(2), get("l"), call("ds_exists", 2), show();
        num(1), get("m"), call("ds_exists", 2), show();
        // A list that holds itself, marked and cleared: torn down once.
        call("ds_list_create", 0), set("s");
        get("s"), get("s"), call("ds_list_add", 2), drop();
        num(0), get("s"), call("ds_list_mark_as_list", 2), drop();
        get("s"), call("ds_list_clear", 1), drop();
        num(2), get("s"), call("ds_exists", 2), show();

        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create", c, 0, strings);

        p.WriteOneRoomGame(Path("ds.win"), "DsGame", strings, int32_t(var.size()));
        return Path("ds.win");
    }
};

TEST_F(DsPackageRun, ListsMapsAndQueuesFromBytecode)
{
    const std::string game = Write();
    const std::string out = Path("out.log");
    ExpectRunExits(game, out, 0);
    const std::string text = ReadFile(out);
    // size, element 1, add_list, add, the nested list's element, the queue's
    // head, the queue's size; after the map's destroy: the nested list gone,
    // the queue and the first list alive, the map gone; the self-nested list gone.
    EXPECT_NE(text.find("3\ntwo\n1\n1\n7\nfirst\n1\n0\n1\n1\n0\n0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
}

}  // namespace
