// move_contact_solid, move_outside_all and the plain move_bounce against a
// Python model of their unit steps in single precision
// (tests/data/instances/motion_cases.txt, made by make_motion_cases.py).
#include "InstancesFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace insttest;

namespace {

// Each data line becomes one small scene in a room that stays entered throughout: the text before
// the arrow gives the call and the placement, the text after it the expected result. The mover,
// walls and non-solid boxes are placed, one builtin is called on the mover, and position, plus
// velocity for a bounce, must match exactly. The room is emptied before the next line, so no case
// sees another's boxes.
class MotionCases : public InstancesTest {};

// The list carries its own length in front. A short or malformed list leaves the stream failed,
// which the caller tests once after both lists.
std::vector<std::pair<float, float>> ReadPairs(std::istringstream& s)
{
    int n = 0;
    s >> n;
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < n; ++i) {
        float x = 0, y = 0;
        s >> x >> y;
        out.emplace_back(x, y);
    }
    return out;
}

// Words go through strtod because it accepts hexadecimal floats, which carry a single precision
// value without decimal rounding.
std::vector<float> ReadHexFloats(const std::string& text)
{
    std::istringstream s(text);
    std::vector<float> out;
    for (std::string word; s >> word;) out.push_back(float(std::strtod(word.c_str(), nullptr)));
    return out;
}

TEST_F(MotionCases, AgreeWithTheModelOfUnitSteps)
{
    Enter();
    std::ifstream in(RUNNER_TEST_DATA "/instances/motion_cases.txt");
    ASSERT_TRUE(in) << "motion_cases.txt";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" -> ");
        ASSERT_NE(arrow, std::string::npos) << line;
        std::istringstream s(line.substr(0, arrow));
        const std::vector<float> want = ReadHexFloats(line.substr(arrow + 4));
        std::string kind;
        s >> kind;
        double dir = 0;
        int maxdist = 0;
        float xp = 0, yp = 0, x = 0, y = 0, hs = 0, vs = 0;
        if (kind == "bounce") s >> xp >> yp >> x >> y >> hs >> vs;
        else s >> dir >> maxdist >> x >> y;
        const auto walls = ReadPairs(s);
        const auto others = ReadPairs(s);
        ASSERT_FALSE(s.fail()) << line;
        CInstance* m = Make(kMover, x, y);
        for (auto [wx, wy] : walls) Make(kWall, wx, wy);
        for (auto [ox, oy] : others) Make(kOther, ox, oy);
        if (kind == "contact") {
            Call("move_contact_solid", {dir, double(maxdist)}, m);
        } else if (kind == "outside") {
            Call("move_outside_all", {dir, double(maxdist)}, m);
        } else {
            ASSERT_EQ(kind, "bounce") << line;
            // A bounce that starts inside a wall steps back to the previous position, so this must
            // be set before the call.
            m->xprevious = xp;
            m->yprevious = yp;
            m->SetHSpeed(hs);
            m->SetVSpeed(vs);
            Call("move_bounce", {0}, m);
            ASSERT_EQ(want.size(), 4u) << line;
            EXPECT_EQ(m->hspeed, want[2]) << line;
            EXPECT_EQ(m->vspeed, want[3]) << line;
        }
        ASSERT_GE(want.size(), 2u) << line;
        EXPECT_EQ(m->x, want[0]) << line;
        EXPECT_EQ(m->y, want[1]) << line;
        // Instances are only marked during the walk and removed after it, so the next links stay
        // valid.
        for (CInstance* i = g_RunRoom->activeHead; i; i = i->next) i->destroyed = true;
        g_RunRoom->RemoveDestroyed();
        ++cases;
    }
    // A truncated data file would otherwise pass with fewer cases.
    EXPECT_EQ(cases, 360);
}

}  // namespace
