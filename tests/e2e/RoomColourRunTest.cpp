// Whole runs of the runner as a process of its own, headless: a package made
// by the package writer with one room, run for ten frames; the back buffer of
// the tenth presented frame (saved by the capture runner) holds the room
// colour everywhere, and the log shows the window and device start-up.
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/MemoryManager.h"
#include "graphics/Image_PNG.h"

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

// Checks, from a RunCase that gives the room size, its colour in both byte orders and any extra
// arguments, that a started runner paints the room background exactly. WritePackage turns the case
// into game.win, RunProcess starts the capture runner on it, and the test then judges what that
// process left: exit code, log and saved PNG. The package holds no objects or instances, so the
// expected picture is the background colour alone. The package must be on disk before the run, and
// the log and PNG are read only after it.
struct RunCase {
    const char* name;
    int width, height;          // window and room size
    uint32_t roomColour;        // 0x00BBGGRR as the room stores it
    uint32_t expectPixel;       // 0xAARRGGBB as read back
    std::vector<std::string> extraArgs;
    bool manualClears;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Each colour pair is one colour in two byte orders. 0x336699 has blue 0x33, green 0x66 and red
// 0x99, so it reads back as 0xFF996633 with full alpha; 0x0000FF is pure red and reads back as
// 0xFFFF0000. Swapped channels would fail both.
const RunCase kCases[] = {
    {"plain", 160, 120, 0x336699, 0xFF996633u, {}, false},
    {"other_size_and_colour", 96, 200, 0x0000FF, 0xFFFF0000u, {}, false},
    // Clears drawn as quads must give the same pixels.
    {"manual_clears", 160, 120, 0x336699, 0xFF996633u, {"-intel"}, true},
};

class RoomColourRun : public CaptureRunTest<::testing::TestWithParam<RunCase>> {
protected:
    // The process id separates parallel test processes, and the case name separates the cases run
    // within one process.
    std::string FolderName() const override
    {
        return std::string("e2e_") + std::to_string(getpid()) + "_" + GetParam().name;
    }

    std::string WritePackage(const RunCase& c)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "RoomColour";
        g.displayName = "Room Colour";
        g.windowWidth = uint32_t(c.width);
        g.windowHeight = uint32_t(c.height);
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::RoomInfo room;
        room.name = "room_only";
        room.width = c.width;
        room.height = c.height;
        room.speed = 60;
        room.colour = c.roomColour;
        room.showColour = 1;
        pkgw::WriteROOM(w, {room});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game.win"), w.Build());
        return Path("game.win");
    }
};

TEST_P(RoomColourRun, TenthFrameHasTheRoomColourAndTheLogShowsTheDevice)
{
    const RunCase& c = GetParam();
    std::string game = WritePackage(c);
    std::vector<std::string> args = {E2E_CAPTURE_RUNNER, "10", Path("frame10.png"), "-game", game};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    int code = RunProcess(args);
    std::string log = Log();
    ASSERT_EQ(code, 0) << log;

    // The start-up and device lines, in order.
    char resolution[64];
    std::snprintf(resolution, sizeof resolution, "Selected Resolution: %dx%d\n", c.width, c.height);
    const std::string lines[] = {
        "Create Window\n",
        "Init Graphics\n",
        "GR_D3D_Init()\n",
        "Create D3D9 interface\n",
        "Enumerate Adapters\n",
        resolution,
        "Prepare to create device\n",
        "Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, Hardware vertex processing\n",
        "Creating screen render target\n",
        "Get Device Caps\n",
        "Graphics initialisation end...\n",
        "Start Frame\n",
        "Entering main loop.\n",
        std::string("capture: frame 10 saved, ") + std::to_string(c.width) + "x" + std::to_string(c.height) +
            ", manual clears " + (c.manualClears ? "on" : "off") + "\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        // Each search starts where the last match ended, so the lines must come in this order,
        // though other output may stand between them.
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << line << "\n" << log;
        at = found + line.size();
    }
    EXPECT_EQ(log.find("recording device"), std::string::npos) << "the OpenGL device did not start\n" << log;

    std::ifstream f(Path("frame10.png"), std::ios::binary);
    std::vector<char> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty()) << log;
    PngImage image;
    ASSERT_TRUE(ReadPNG_Load(png.data(), png.size(), image));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    size_t wrong = 0;
    uint32_t firstWrong = 0;
    // Mismatches are counted and only the first is kept, so a wrong frame gives one failure
    // instead of one for each pixel. The bounds come from the image itself, so a size mismatch
    // reported above does not lead to reads outside it.
    for (int i = 0; i < image.width * image.height; ++i) {
        if (image.pixels[i] == c.expectPixel) continue;
        if (wrong++ == 0) firstWrong = image.pixels[i];
    }
    ReadPNG_Free(image);
    EXPECT_EQ(wrong, 0u) << std::hex << "first wrong pixel 0x" << firstWrong;
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(OneRoom, RoomColourRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

}  // namespace
