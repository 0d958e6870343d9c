// Whole runs of a physics package made by the package writer: a room with
// physics on, a static floor and two falling boxes whose step events print
// their y; the runner is the capture runner, headless. The boxes fall under
// the room's gravity, come to rest on the floor, and two runs print the same
// positions to the last digit.
#include "PhysicsPackage.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class PhysicsRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_physics_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        physicspkg::Game g;
        g.name = "PhysicsRun";
        pkgw::ObjectInfo floor = physicspkg::Box("oFloor", 0.0f);
        floor.points = {{0.0f, 0.0f}, {400.0f, 0.0f}, {400.0f, 20.0f}, {0.0f, 20.0f}};
        pkgw::ObjectInfo box = physicspkg::Box("oBox", 0.5f);
        box.points = {{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}};
        g.objects = {floor, box};
        BytecodeText& c = g.code;
        const uint32_t y = c.p.Add("y", false, -6, 0);
        const std::string yValue = "push.v self." + std::to_string(y) + "\n";
        const int step = g.Unit("tql_Object_oBox_Step_0",
                                c.Print(c.Call("string_format", {yValue, c.Num(0), c.Num(10)})));
        const int hit = g.Unit("tql_Object_oBox_Collision_0", "push.d 0\nconv.d.v\npopz.v\n");
        g.On(1, 3, 0, step);
        g.On(1, 4, 0, hit);
        pkgw::RoomInfo r = physicspkg::Room("room0", 60, 0.1f, 0.0f, 30.0f);
        r.instances = {physicspkg::At(0, 100001, 100, 400), physicspkg::At(1, 100002, 150, 100),
                       physicspkg::At(1, 100003, 300, 200)};
        g.rooms = {r};
        pkgw::WriteFileBytes(Path("game.win"), g.Build());
        return Path("game.win");
    }

    // The printed numbers, in order.
    static std::vector<double> Numbers(const std::string& log)
    {
        std::vector<double> out;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789.-") == std::string::npos)
                out.push_back(std::stod(line));
        return out;
    }
};

TEST_F(PhysicsRun, BoxesFallAndRestOnTheFloorAlikeInTwoRuns)
{
    const std::string game = WritePackage();
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "150", Path("frame.png"), "-game", game}), 0) << Log();
    const std::vector<double> first = Numbers(Log());
    ASSERT_GE(first.size(), 2u * 140) << Log();
    // The first step events see the room's places, the second ones the
    // first fall.
    EXPECT_EQ(first[0], 100.0);
    EXPECT_EQ(first[1], 200.0);
    EXPECT_GT(first[2], 100.0);
    EXPECT_LT(first[2], 101.0);
    EXPECT_GT(first[3], 200.0);
    // At the end both lie on the floor's top (y 400) with their 16 pixels.
    const double a = first[first.size() - 2], b = first.back();
    EXPECT_NEAR(a, 384.0, 0.5) << Log();
    EXPECT_NEAR(b, 384.0, 0.5);
    // Resting: the last steps do not move them.
    EXPECT_NEAR(first[first.size() - 4], a, 0.01);
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "150", Path("frame2.png"), "-game", game}), 0) << Log();
    const std::vector<double> second = Numbers(Log());
    EXPECT_EQ(first, second);
}

}  // namespace
