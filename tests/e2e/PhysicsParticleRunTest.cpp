// Whole runs of physics particle packages made by the package writer, on the
// capture runner, headless: a room whose creation code fills a box group of
// red particles and whose controller draws them with a 4 x 4 white sprite
// every frame and prints the group's centre. After 30 steps the captured
// frame has red quads where the particles fell to and black around them.
// With a static floor below and the world's debug drawing, the group lands
// on the floor and spreads over it: after 3 s every particle outline lies
// above the floor's bottom and the floor is drawn. Poured into an open static
// box (a floor and two walls, not drawn), a group settles inside it: after
// 5 s every red pixel lies within the box, in its lower half.
#include "PhysicsPackage.h"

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

class PhysicsParticleRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_physics_particles_" + std::to_string(getpid()); }

    // The controller's draw event: the particles drawn with the sprite
    // (debug false) or by the world's debug drawing of shapes, then the
    // group's centre y printed. The creation code: radius 4 px, then the
    // group; with floor, a static floor 400 px wide at y 200. Poured, the
    // group (120 x 80 px about (320, 250)) falls into an open box of inner
    // sides x 200..440 and y 200..400.
    std::string WritePackage(const std::string& file, bool debug, bool floor, bool pour = false)
    {
        physicspkg::Game g;
        g.name = "PhysicsParticleRun";
        g.whiteSprite = true;
        pkgw::ObjectInfo controller;
        controller.name = "oController";
        controller.sprite = -1;
        controller.visible = true;
        pkgw::ObjectInfo ground = physicspkg::Box("oFloor", 0.0f);
        ground.points = {{0.0f, 0.0f}, {400.0f, 0.0f}, {400.0f, 20.0f}, {0.0f, 20.0f}};
        pkgw::ObjectInfo side = physicspkg::Box("oSide", 0.0f);
        side.points = {{0.0f, 0.0f}, {20.0f, 0.0f}, {20.0f, 220.0f}, {0.0f, 220.0f}};
        g.objects = {controller, ground, side};
        BytecodeText& c = g.code;
        const std::string drawCall =
            debug ? c.Do(c.Call("physics_world_draw_debug", {c.Num(1)}))
                  : c.Do(c.Call("physics_particle_draw", {c.Num(0), c.Num(0), c.Num(0), c.Num(0)}));
        const int draw = g.Unit("tql_Object_oController_Draw_0",
                                drawCall + c.Print(c.Call("string_format", {c.Call("physics_particle_group_get_centre_y",
                                                                                   {c.Num(0)}),
                                                                            c.Num(0), c.Num(6)})));
        const int create = g.Unit(
            "tql_Room_room0_Create",
            c.Do(c.Call("physics_particle_set_radius", {c.Num(4)})) +
                c.Do(c.Call("physics_particle_group_begin",
                            {c.Num(0), c.Num(0), c.Num(pour ? 320 : 160), c.Num(pour ? 250 : 100), c.Num(0), c.Num(0), c.Num(0),
                             c.Num(0), c.Num(0x0000FF), c.Num(1), c.Num(1), c.Num(0)})) +
                c.Do(c.Call("physics_particle_group_box", {c.Num(pour ? 60 : 40), c.Num(pour ? 40 : 20)})) +
                c.Print(c.Call("physics_particle_group_end", {})));
        g.On(0, 8, 0, draw);
        pkgw::RoomInfo r = physicspkg::Room("room0", 60, 0.1f, 0.0f, 10.0f);
        r.colour = 0;
        r.code = create;
        r.instances = {physicspkg::At(0, 100001, 0, 0)};
        if (floor) r.instances.push_back(physicspkg::At(1, 100002, 0, 200));
        if (pour) {
            r.instances.push_back(physicspkg::At(1, 100002, 120, 400));
            r.instances.push_back(physicspkg::At(2, 100003, 180, 200));
            r.instances.push_back(physicspkg::At(2, 100004, 440, 200));
        }
        g.rooms = {r};
        pkgw::WriteFileBytes(Path(file), g.Build());
        return Path(file);
    }

    static std::vector<double> Numbers(const std::string& log) { return physicspkg::PrintedNumbers(log); }

    struct Image {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        // The window shows the 640 x 480 room stretched over the capture.
        uint32_t At(double x, double y) const
        {
            const int px = int(std::floor(x * width / 640.0)), py = int(std::floor(y * height / 480.0));
            if (px < 0 || py < 0 || px >= width || py >= height) return 0xDEADu;
            return pixels[size_t(py) * size_t(width) + size_t(px)] & 0xFFFFFFu;
        }
        // Calls f(x, y) at every red sample of the room, half a pixel apart.
        template <typename F>
        void ForRed(F f) const
        {
            for (double y = 0; y < 480; y += 0.5)
                for (double x = 0; x < 640; x += 0.5)
                    if (At(x, y) == 0xFF0000u) f(x, y);
        }
    };
    Image Load(const std::string& path)
    {
        Image out;
        std::ifstream in(path, std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PngImage image;
        if (!ReadPNG_Load(png.data(), png.size(), image)) return out;
        out.width = image.width;
        out.height = image.height;
        out.pixels.assign(image.pixels, image.pixels + size_t(image.width) * size_t(image.height));
        ReadPNG_Free(image);
        return out;
    }
};

TEST_F(PhysicsParticleRun, AFallingBoxGroupIsDrawnWhereTheModelPutsIt)
{
    const std::string game = WritePackage("fall.win", false, false);
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "30", Path("particles.png"), "-game", game}), 0) << Log();
    const std::vector<double> n = Numbers(Log());
    // The group's slot, then one centre a frame.
    ASSERT_GE(n.size(), 10u) << Log();
    EXPECT_EQ(n[0], 0.0);
    // Free fall in sub-steps of 1/60 s at 10 m/s²: after k steps the
    // centre is 100 + 10·(k(k+1)/2)/3600 m·10 px/m below where it began.
    const double centre = n.back();
    const double fallen = centre - 100.0;
    const double k = (-1.0 + std::sqrt(1.0 + 4.0 * 72.0 * fallen)) / 2.0;
    EXPECT_NEAR(k, std::round(k), 1e-3) << centre;
    EXPECT_GE(std::round(k), 28.0);
    const Image img = Load(Path("particles.png"));
    ASSERT_GT(img.width, 200) << Log();
    // 13 columns 6 px apart from x 124, 7 rows 6 px apart about the centre;
    // each a 4 x 4 quad about its particle: red inside, black in the gaps.
    int red = 0, wrong = 0;
    for (int j = -3; j <= 3; ++j)
        for (int i = -6; i <= 6; ++i) {
            const double px = 160 + 6 * i, py = centre + 6 * j;
            const uint32_t inside = img.At(px, py);
            red += inside == 0xFF0000u;
            // Half way between two columns lies a gap.
            const uint32_t gap = img.At(px + 3, py);
            wrong += gap != 0u;
        }
    EXPECT_EQ(red, 91);
    EXPECT_EQ(wrong, 0);
    // Nothing above the top row or where the group began.
    for (int x = 100; x < 220; ++x) {
        EXPECT_EQ(img.At(x, centre - 24), 0u) << x;
        EXPECT_EQ(img.At(x, 78), 0u) << x;
    }
}

TEST_F(PhysicsParticleRun, AGroupLandsOnAStaticFloorAndStaysAboveIt)
{
    const std::string game = WritePackage("floor.win", true, true);
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "180", Path("floor.png"), "-game", game}), 0) << Log();
    const std::vector<double> n = Numbers(Log());
    ASSERT_GE(n.size(), 100u) << Log();
    // The centre came down onto the floor (top at y 200) and stays above it.
    EXPECT_GT(n.back(), 170.0) << Log();
    EXPECT_LT(n.back(), 200.0);
    const Image img = Load(Path("floor.png"));
    ASSERT_GT(img.width, 200) << Log();
    // Red outlines only above the floor's bottom (y 220), some of them
    // resting near its top; the floor itself drawn in the library's static
    // colour.
    int above = 0, below = 0;
    img.ForRed([&](double, double y) { ++(y < 220 ? above : below); });
    EXPECT_GT(above, 100);
    EXPECT_EQ(below, 0);
    EXPECT_NE(img.At(300, 210), 0u);
}

TEST_F(PhysicsParticleRun, AGroupPouredIntoAStaticBoxSettlesInItsLowerHalf)
{
    const std::string game = WritePackage("pour.win", false, false, true);
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "300", Path("pour.png"), "-game", game}), 0) << Log();
    const std::vector<double> n = Numbers(Log());
    ASSERT_GE(n.size(), 200u) << Log();
    const Image img = Load(Path("pour.png"));
    ASSERT_GT(img.width, 200) << Log();
    // Every red pixel inside the box's inner sides, below its middle; the
    // pool covers the floor from wall to wall (but for a particle radius by
    // each wall).
    int inside = 0, outside = 0;
    img.ForRed([&](double x, double y) { ++(x >= 200 && x < 440 && y >= 300 && y < 400 ? inside : outside); });
    EXPECT_GT(inside, 2000);
    EXPECT_EQ(outside, 0);
    int covered = 0;
    for (int x = 208; x < 432; x += 8) {
        bool any = false;
        for (double y = 380; y < 400; y += 0.5)
            for (double dx = 0; dx < 8; dx += 0.5) any |= img.At(x + dx, y) == 0xFF0000u;
        covered += any;
    }
    EXPECT_EQ(covered, 28);
}

}  // namespace
