// A whole run of a package whose object draws in 3D: its draw event starts
// 3D mode, sets a perspective projection looking at the origin and draws a
// red block there, then leaves 3D mode; its create event builds a model,
// saves it into the save area and loads it back (and a name that exists
// nowhere), printing the two load results.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "graphics/Image_PNG.h"
#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class Draw3DRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_draw3d_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        auto num = [](double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [](const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; };
        // A call with its arguments' code, pushed last first.
        auto call = [&](const char* name, std::vector<std::string> args) {
            const uint32_t f = p.Add(name, true);
            std::string code;
            for (size_t i = args.size(); i-- > 0;) code += args[i];
            return code + "call.i " + std::to_string(f) + " " + std::to_string(args.size()) + "\n";
        };
        auto nums = [&](std::initializer_list<double> values) {
            std::vector<std::string> out;
            for (double d : values) out.push_back(num(d));
            return out;
        };
        const std::string drop = "popz.v\n";
        std::string create = call("d3d_model_create", {}) + drop;
        create += call("d3d_model_block", nums({0, -10, -10, -10, 10, 10, 10, 1, 1})) + drop;
        create += call("d3d_model_save", {num(0), str("models/box.mod")}) + drop;
        create += call("d3d_model_load", {num(0), str("models/box.mod")}) + call("show_debug_message", {""}) + drop;
        create += call("d3d_model_load", {num(0), str("nowhere.mod")}) + call("show_debug_message", {""}) + drop;

        std::string draw = call("d3d_start", {}) + drop;
        draw += call("d3d_set_projection_ext", nums({0, -100, 0, 0, 0, 0, 0, 0, 1, 90, 1, 1, 1000})) + drop;
        draw += call("draw_set_colour", nums({255})) + drop;
        draw += call("d3d_draw_block", nums({-20, -20, -20, 20, 20, 20, -1, 1, 1})) + drop;
        draw += call("d3d_end", {}) + drop;

        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        p.Unit("tql_Object_obj_Draw_0", draw, 0, strings);

        p.WriteOneObjectGame(Path("game.win"), {"Draw3D", "Draw 3D", 64, 64, {{0, 0}, {8, 1}}, -1}, strings);
        return Path("game.win");
    }
};

TEST_F(Draw3DRun, DrawEventDrawsABlockAndAModelRoundTrips)
{
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "5", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    EXPECT_NE(log.find("\n1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("d3d_model_load - unable to find file nowhere.mod"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    std::ifstream f(Path("frame.png"), std::ios::binary);
    std::vector<char> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty()) << log;
    PngImage image;
    ASSERT_TRUE(ReadPNG_Load(png.data(), png.size(), image));
    ASSERT_EQ(image.width, 64);
    auto at = [&](int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFF; };
    // The block's near face spans a fifth of the view round its centre; the room colour lies around it.
    EXPECT_EQ(at(32, 32), 0xFF0000u);
    EXPECT_EQ(at(28, 36), 0xFF0000u);
    EXPECT_EQ(at(2, 2), 0x404040u);
    EXPECT_EQ(at(61, 61), 0x404040u);
    ReadPNG_Free(image);
}

}  // namespace
