// A whole run of a package made by the package writer whose room creation
// code writes and reads outside a grid with the checks on (the out-of-bounds
// lines), again in release mode (silent, and the grid unchanged), and ends
// with a resize to width 0, a fatal report.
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

// Write assembles the room creation code as text, packs it into a one-room game and returns its
// path; the test then runs that game and checks the log it leaves.
class DsGridPackageRun : public HeadlessPackageRun {
protected:
    std::string Write()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        // Calls in the code name a function by the number that Add returns, so every builtin used
        // below must be listed here first.
        for (const char* f : {"show_debug_message", "ds_grid_create", "ds_grid_set", "ds_grid_get", "ds_grid_value_exists",
                              "ds_grid_resize", "tql_release_mode"})
            fn[f] = p.Add(f, true);
        std::map<std::string, uint32_t> var;
        int slot = 0;
        for (const char* v : {"g"}) var[v] = p.Add(v, false, -5, slot++);

        std::string c;
        auto num = [&](double d) { c += "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [&](const char* s) { c += std::string("push.s \"") + s + "\"\nconv.s.v\n"; };
        auto get = [&](const char* v) { c += "push.v global." + std::to_string(var[v]) + "\n"; };
        auto set = [&](const char* v) { c += "pop.v.v global." + std::to_string(var[v]) + "\n"; };
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        auto drop = [&] { c += "popz.v\n"; };
        // Printing leaves a result on the stack, and the drop removes it so that the statements
        // stay balanced.
        auto show = [&] {
            call("show_debug_message", 1);
            drop();
        };
        // Arguments are pushed last first.
        num(5), num(10), call("ds_grid_create", 2), set("g");
        // Read backwards, this is ds_grid_set(g, 10, 0, 1): column 10 is one past the last column
        // of a grid 10 wide.
        num(1), num(0), num(10), get("g"), call("ds_grid_set", 4), drop();
        num(5), num(0), get("g"), call("ds_grid_get", 3), show();
        // This line marks the place in the log from which the test cuts out the release mode part.
        str("checks off"), show();
        num(1), call("tql_release_mode", 1), drop();
        str("x"), num(0), num(10), get("g"), call("ds_grid_set", 4), drop();
        str("x"), num(0), num(-1), get("g"), call("ds_grid_set", 4), drop();
        // 100000 times 100000 does not fit in 32 bits, so an index worked out before the bounds
        // test could wrap round to a cell inside the grid.
        str("x"), num(100000), num(100000), get("g"), call("ds_grid_set", 4), drop();
        num(5), num(0), get("g"), call("ds_grid_get", 3), show();
        // A search of the whole grid, (0,0) to (9,4), prints 0 only if none of the three writes of
        // "x" landed.
        str("x"), num(4), num(9), num(0), num(0), get("g"), call("ds_grid_value_exists", 6), show();
        // The last valid cell must still be written and read with the checks off.
        num(3), num(4), num(9), get("g"), call("ds_grid_set", 4), drop();
        num(4), num(9), get("g"), call("ds_grid_get", 3), show();
        str("resizing"), show();
        num(1), num(0), get("g"), call("ds_grid_resize", 3), drop();

        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create", c, 0, strings);

        p.WriteOneRoomGame(Path("dsgrid.win"), "DsGridGame", strings, int32_t(var.size()));
        return Path("dsgrid.win");
    }
};

TEST_F(DsGridPackageRun, OutOfBoundsLinesOnlyWithChecksAndAFatalResize)
{
    const std::string game = Write();
    const std::string out = Path("out.log");
    ExpectRunExits(game, out, 0);  // a headless run ends as the game ends
    const std::string text = ReadFile(out);
    auto count = [&](const std::string& needle) {
        int n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Grid 0, index out of bounds writing [10,0] - size is [10,5]\n"), 1) << text;
    // This line comes from ds_grid_get; reads and writes share the same wording.
    EXPECT_EQ(count("Grid 0, index out of bounds writing [0,5] - size is [10,5]\n"), 1) << text;
    // A total of two means that the three writes and one read outside the grid in release mode
    // logged nothing.
    EXPECT_EQ(count("index out of bounds"), 2) << text;
    const size_t off = text.find("checks off\n");
    // Stopping here matters because substr throws when given npos.
    ASSERT_NE(off, std::string::npos) << text;
    // In release mode: undefined outside, nothing written outside, 3 inside.
    EXPECT_EQ(text.substr(off, text.find("resizing") - off), "checks off\nundefined\n0\n3\n") << text;
    EXPECT_NE(text.find("FATAL ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("Error: Can not resize a grid with a dimension of <=0"), std::string::npos) << text;
}

}  // namespace
