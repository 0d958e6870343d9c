// The particle solver against a single-precision model of its rules
// (tests/data/physics_fluidsolver/solver_tables.txt, made by
// make_solver_tables.py): small scenes of every particle and group kind,
// with static boxes, run for 60 sub-steps; places and velocities agree
// within 1e-5 and colours exactly.
#include "physics_fluid/FluidFixture.h"

#include <fstream>
#include <sstream>

namespace {

using physicspkg::At;

// One scene of the table. Set-up lines stay as text because their order matters: it decides the
// particle indices that later nudge lines and the rows of expect refer to.
struct ModelCase {
    std::string name;
    double gy = 0, damping = 1;
    int steps = 0;
    std::vector<std::vector<double>> fixtures;   // x y w h
    std::vector<std::string> setup;               // particle, group and nudge lines in order
    struct Expect {
        double x, y, vx, vy;
        // Read as int because >> into a uint8_t would take a single character, not a number.
        int r, g, b, a;
    };
    std::vector<Expect> expect;
};

// Splits the table by the first word of each line. Fixture, set-up and expect lines go to the
// latest case, so a case line must come before them; lines with other words are skipped. A file
// that can't be opened gives an empty list.
std::vector<ModelCase> ReadModelCases()
{
    std::vector<ModelCase> cases;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/physics_fluidsolver/solver_tables.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "case") {
            cases.emplace_back();
            in >> cases.back().name >> cases.back().gy >> cases.back().damping >> cases.back().steps;
        } else if (tag == "fixture") {
            std::vector<double> v(4);
            for (double& x : v) in >> x;
            cases.back().fixtures.push_back(v);
        } else if (tag == "particle" || tag == "group" || tag == "nudge") {
            cases.back().setup.push_back(line);
        } else if (tag == "expect") {
            int n = 0;
            in >> n;
            // Takes the n rows after the header from the same stream, so the outer loop never sees
            // them. Testing i < n first keeps the line after the last row unread.
            for (int i = 0; i < n && std::getline(f, line); ++i) {
                std::istringstream e(line);
                ModelCase::Expect x{};
                e >> x.x >> x.y >> x.vx >> x.vy >> x.r >> x.g >> x.b >> x.a;
                cases.back().expect.push_back(x);
            }
        }
    }
    return cases;
}

class SolverModelTest : public ParticleStoreTest {
protected:
    // Replays one line of a case's set-up through the builtins.
    void Replay(const std::string& line)
    {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "particle") {
            double flags, x, y, vx, vy, colour, alpha;
            in >> flags >> x >> y >> vx >> vy >> colour >> alpha;
            ASSERT_GE(Num("physics_particle_create", {flags, x, y, vx, vy, colour, alpha, 0}), 0.0) << line;
        } else if (tag == "group") {
            double flags, gflags, x, y, angle, vx, vy, w, strength;
            std::string kind;
            int n;
            in >> flags >> gflags >> x >> y >> angle >> vx >> vy >> w >> strength >> kind >> n;
            // n counts numbers, not points: 2 for a box, 6 for a triangle.
            std::vector<double> v(static_cast<size_t>(n));
            for (double& k : v) in >> k;
            Call("physics_particle_group_begin", {flags, gflags, x, y, angle, vx, vy, w, 0xFFFFFF, 1.0, strength, 0});
            if (kind == "box") {
                Call("physics_particle_group_box", {v[0], v[1]});
            } else {
                Call("physics_particle_group_polygon");
                // Six numbers give the pairs (0,1), (2,3) and (4,5).
                for (size_t k = 0; k + 1 < v.size(); k += 2) Call("physics_particle_group_add_point", {v[k], v[k + 1]});
            }
            ASSERT_GE(Num("physics_particle_group_end"), 0.0) << line << Debug();
        } else if (tag == "nudge") {
            int i;
            double dx, dy;
            in >> i >> dx >> dy;
            // The index must name a particle made by an earlier line. The shift is in metres and
            // goes straight into the store, so a group that is already finished is deformed rather
            // than built in the shifted shape.
            ASSERT_LT(i, PS().Count());
            PS().position[size_t(i)].x += float(dx);
            PS().position[size_t(i)].y += float(dy);
        }
    }
};

TEST_F(SolverModelTest, SixtySubStepsOfEveryKindFollowTheModel)
{
    const std::vector<ModelCase> cases = ReadModelCases();
    // Without this count, an empty table would pass with nothing checked.
    ASSERT_EQ(cases.size(), 13u);
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        std::vector<pkgw::ObjectInfo> objects;
        std::vector<pkgw::RoomInstanceInfo> instances;
        for (size_t k = 0; k < c.fixtures.size(); ++k) {
            const std::vector<double>& b = c.fixtures[k];
            // Object k and instance k are added together, since the instance names its object by
            // index. A fixture "10 20 64 32" becomes a 64 x 32 box placed at (10, 20).
            objects.push_back(StaticBox(("oBox" + std::to_string(k)).c_str(), float(b[2]), float(b[3])));
            instances.push_back(At(int(k), 100001 + int(k), int(b[0]), int(b[1])));
        }
        EnterRoom(objects, instances, 60, kScale, float(c.gy));
        // Comes before the set-up because the spacing at which groups are filled follows from the
        // radius.
        Call("physics_particle_set_radius", {16});
        Call("physics_particle_set_damping", {c.damping});
        // An ASSERT inside Replay only leaves Replay; this wrapper ends the test too.
        for (const std::string& line : c.setup) ASSERT_NO_FATAL_FAILURE(Replay(line));
        Steps(c.steps);
        // Fatal, as the loop below indexes the store by the expected rows.
        ASSERT_EQ(PS().Count(), int(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i) {
            const ModelCase::Expect& e = c.expect[i];
            EXPECT_NEAR(PS().position[i].x, e.x, 1e-5) << i;
            EXPECT_NEAR(PS().position[i].y, e.y, 1e-5) << i;
            EXPECT_NEAR(PS().velocity[i].x, e.vx, 1e-5) << i;
            EXPECT_NEAR(PS().velocity[i].y, e.vy, 1e-5) << i;
            // The extra parentheses keep the macro from splitting its argument at the commas in
            // the braces.
            EXPECT_EQ(PS().colour[i], (PhysicsParticleColour{uint8_t(e.r), uint8_t(e.g), uint8_t(e.b), uint8_t(e.a)}))
                << i;
        }
    }
}

}  // namespace
