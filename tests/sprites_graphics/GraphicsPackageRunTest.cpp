// A whole headless run of a package whose room creation code sets a colour,
// reads it back, then calls draw_rectangle with two arguments: the call path
// pads the missing ones with undefined values, the converter reports the
// third as the wrong kind, and the run ends with exit code 1.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <cstdlib>

namespace {

class GraphicsPackageRun : public HeadlessPackageRun {
protected:
    std::string Write()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        for (const char* f : {"show_debug_message", "draw_set_colour", "draw_get_colour", "make_colour_rgb",
                              "draw_rectangle"})
            fn[f] = p.Add(f, true);
        std::string c;
        auto num = [&](double d) { c += "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        auto drop = [&] { c += "popz.v\n"; };
        // Arguments are pushed last first.
        num(3), num(2), num(1), call("make_colour_rgb", 3), call("draw_set_colour", 1), drop();
        call("draw_get_colour", 0), call("show_debug_message", 1), drop();
        num(2), num(1), call("draw_rectangle", 2), drop();

        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create", c, 0, strings);

        p.WriteOneRoomGame(Path("graphics.win"), "GraphicsGame", strings, 0);
        return Path("graphics.win");
    }
};

TEST_F(GraphicsPackageRun, MissingArgumentIsReportedAndEndsTheRun)
{
    const std::string game = Write();
    const std::string out = Path("out.log");
    ExpectRunExits(game, out, 1);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("197121\n"), std::string::npos) << text;   // 1 + 2 x 256 + 3 x 65536
    EXPECT_NE(text.find("draw_rectangle argument 3 incorrect type (5)"), std::string::npos) << text;
    EXPECT_EQ(text.find("argument 4"), std::string::npos) << "one report: the run ends at the first\n" << text;
}

}  // namespace
