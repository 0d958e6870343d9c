// A whole run of a package made by the package writer whose object's draw
// event builds a vertex format (2D position, colour), fills a vertex buffer
// with two red triangles of a rectangle, submits it and deletes both again,
// in every frame (so the ids it uses are always slot 0: buffer 0 and format
// 0x1000000). The captured frame shows the rectangle on the room colour.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/MemoryManager.h"
#include "graphics/Image_PNG.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class VertexBufferRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_vertexbuffer_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        auto num = [](double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        std::string code;
        // Calls a builtin with arguments (pushed last first) and drops its result.
        auto call = [&](const char* name, std::vector<double> args) {
            const uint32_t f = p.Add(name, true);
            for (auto a = args.rbegin(); a != args.rend(); ++a) code += num(*a);
            code += "call.i " + std::to_string(f) + " " + std::to_string(args.size()) + "\npopz.v\n";
        };
        constexpr double kFormat = 16777216, kBuffer = 0, kRed = 4294901760.0;   // 0xFFFF0000
        call("vertex_format_begin", {});
        call("vertex_format_add_position", {});
        call("vertex_format_add_colour", {});
        call("vertex_format_end", {});
        call("vertex_create_buffer", {});
        call("vertex_begin", {kBuffer, kFormat});
        const double corners[6][2] = {{40, 30}, {120, 30}, {40, 90}, {40, 90}, {120, 30}, {120, 90}};
        for (const auto& c : corners) {
            call("vertex_argb", {kBuffer, kRed});
            call("vertex_position", {kBuffer, c[0], c[1]});
        }
        call("vertex_end", {kBuffer});
        call("vertex_submit", {kBuffer, 4, -1});
        call("vertex_delete_buffer", {kBuffer});
        call("vertex_format_delete", {kFormat});
        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Draw_0", code, 0, strings);

        p.WriteOneObjectGame(Path("game.win"), {"VertexBuffer", "Vertex Buffer", 160, 120, {{8, 0}}, -1}, strings);
        return Path("game.win");
    }
};

TEST_F(VertexBufferRun, TheDrawEventsBufferIsInTheCapturedFrame)
{
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "10", Path("frame.png"), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    std::ifstream f(Path("frame.png"), std::ios::binary);
    std::vector<char> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty()) << log;
    PngImage image;
    ASSERT_TRUE(ReadPNG_Load(png.data(), png.size(), image));
    ASSERT_EQ(image.width, 160);
    ASSERT_EQ(image.height, 120);
    // The rectangle covers x 40..119, y 30..89; the room colour is around it.
    size_t wrong = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const bool inside = x >= 40 && x < 120 && y >= 30 && y < 90;
            wrong += image.pixels[y * 160 + x] != (inside ? 0xFFFF0000u : 0xFF404040u);
        }
    ReadPNG_Free(image);
    EXPECT_EQ(wrong, 0u) << log;
}

}  // namespace
