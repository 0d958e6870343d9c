// A whole run of a package made by the package writer whose room creation
// code starts a large firework below everything (effect_create_below with
// ef_firework at (320, 376) in red), while an object prints the live
// particles of the effect system (the first system made, id 0) in every
// step: the step's particle phase ages the firework until none remain.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "graphics/Image_PNG.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ParticleEffectRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_particles_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        const uint32_t show = p.Add("show_debug_message", true);
        const uint32_t effect = p.Add("effect_create_below", true);
        const uint32_t count = p.Add("part_particles_count", true);
        auto num = [](double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto call = [](uint32_t f, int n) { return "call.i " + std::to_string(f) + " " + std::to_string(n) + "\n"; };
        std::vector<std::string> strings;
        // Arguments are pushed last first: colour, size, y, x, kind.
        p.Unit("tql_Room_room0_Create", num(255) + num(2) + num(376) + num(320) + num(3) + call(effect, 5) + "popz.v\n",
               0, strings);
        p.Unit("tql_Object_obj_Step_0", num(0) + call(count, 1) + call(show, 1) + "popz.v\n", 0, strings);

        p.WriteOneObjectGame(Path("game.win"), {"ParticleEffect", "Particle Effect", 640, 480, {{3, 1}}, 0}, strings);
        return Path("game.win");
    }
};

TEST_F(ParticleEffectRun, FireworkLivesThroughTheStepsAndIsGoneNinetyStepsLater)
{
    std::string game = WritePackage();
    int code = RunProcess({E2E_CAPTURE_RUNNER, "100", Path("frame.png"), "-game", game});
    std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    EXPECT_NE(log.find("Part Create Textures\n"), std::string::npos) << log;
    std::vector<int> counts;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) counts.push_back(std::stoi(line));
    ASSERT_GE(counts.size(), 92u) << log;
    // The first step sees the 250 particles of a large firework; they live
    // 30 to 40 steps (60 to 80 at a measured 60 frames a second), so ten
    // steps later all are there and ninety steps later none.
    EXPECT_EQ(counts[0], 250) << log;
    EXPECT_EQ(counts[10], 250) << log;
    EXPECT_EQ(counts[90], 0) << log;
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_LE(counts[i], counts[i - 1]) << i;
}

// Pixels of a capture (0xAARRGGBB as read back) that are not the room's grey,
// counted near (320, 376) and elsewhere, and how many of the near ones are red.
struct FireworkPixels {
    int nearOther = 0, nearRed = 0, farOther = 0;
    bool read = false;
};

FireworkPixels CountFireworkPixels(const std::string& file)
{
    FireworkPixels r;
    std::ifstream f(file, std::ios::binary);
    std::vector<char> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    PngImage image;
    if (png.empty() || !ReadPNG_Load(png.data(), png.size(), image)) return r;
    r.read = true;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            if ((p & 0xFFFFFFu) == 0x404040u) continue;
            const int red = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), blue = int(p & 0xFF);
            if (std::hypot(x - 320.0, y - 376.0) <= 200.0) {
                ++r.nearOther;
                if (red > green && red > blue) ++r.nearRed;
            } else {
                ++r.farOther;
            }
        }
    ReadPNG_Free(image);
    return r;
}

TEST_F(ParticleEffectRun, CapturesShowTheFireworkNearItsPointThenNothing)
{
    // Ten steps after the effect its red particles lie within 200 pixels of
    // (320, 376) and the room's grey is everywhere else; ninety steps later
    // the grey is everywhere.
    std::string game = WritePackage();
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "11", Path("step10.png"), "-game", game}), 0) << Log();
    const FireworkPixels soon = CountFireworkPixels(Path("step10.png"));
    ASSERT_TRUE(soon.read) << Log();
    EXPECT_GT(soon.nearRed, 0);
    // Every changed pixel is tinted red (faint ones over the grey included).
    EXPECT_EQ(soon.nearRed, soon.nearOther);
    EXPECT_EQ(soon.farOther, 0);
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "91", Path("step90.png"), "-game", game}), 0) << Log();
    const FireworkPixels later = CountFireworkPixels(Path("step90.png"));
    ASSERT_TRUE(later.read) << Log();
    EXPECT_EQ(later.nearOther + later.farOther, 0);
}

}  // namespace
