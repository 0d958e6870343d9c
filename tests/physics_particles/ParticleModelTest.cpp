// Scenarios of particle types, systems and emitters run through the engine
// and compared, field by field, with an independent model of the same rules
// (particle_model.txt, made by tests/data/particles/make_particle_model.py):
// every particle after set-up and after 1, 10 and 60 updates, spawns at death
// and while alive, streams, and bursts in the four region shapes with the
// three distributions, birth colours over RGB and HSV ranges, all from
// fixed seeds.
#include "ParticleFixture.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using Args = std::vector<double>;
// These three helpers turn an argument into the type the engine call takes. The index is not
// checked, so a command line must carry every number its entry reads. The fraction is cut off, not
// rounded.
int N(const Args& a, size_t i) { return int(a[i]); }
float Fl(const Args& a, size_t i) { return float(a[i]); }
// Colours pass through double without loss, since it holds every 32-bit whole number exactly. The
// value must not be negative.
uint32_t Col(const Args& a, size_t i) { return uint32_t(a[i]); }

// The model's commands, run on the engine.
const std::map<std::string, std::function<void(const Args&)>>& Commands()
{
    // Built once, on the first call, and returned by reference, so iterators from separate calls
    // belong to the same map and can be compared. The entries that create types and systems drop
    // the new id; the file refers to it by number, counting from 0 after each reset.
    static const std::map<std::string, std::function<void(const Args&)>> kCommands = {
        {"type", [](const Args&) { ParticleType_Create(); }},
        {"shape", [](const Args& a) { ParticleType_Shape(N(a, 0), N(a, 1)); }},
        {"size", [](const Args& a) { ParticleType_Size(N(a, 0), Fl(a, 1), Fl(a, 2), Fl(a, 3), Fl(a, 4)); }},
        {"scale", [](const Args& a) { ParticleType_Scale(N(a, 0), Fl(a, 1), Fl(a, 2)); }},
        {"life", [](const Args& a) { ParticleType_Life(N(a, 0), N(a, 1), N(a, 2)); }},
        {"step", [](const Args& a) { ParticleType_Step(N(a, 0), N(a, 1), N(a, 2)); }},
        {"death", [](const Args& a) { ParticleType_Death(N(a, 0), N(a, 1), N(a, 2)); }},
        {"speed", [](const Args& a) { ParticleType_Speed(N(a, 0), Fl(a, 1), Fl(a, 2), Fl(a, 3), Fl(a, 4)); }},
        {"direction",
         [](const Args& a) { ParticleType_Direction(N(a, 0), Fl(a, 1), Fl(a, 2), Fl(a, 3), Fl(a, 4)); }},
        {"orientation",
         [](const Args& a) {
             // The last argument is a flag written as a number: anything but 0 makes the angle
             // relative.
             ParticleType_Orientation(N(a, 0), Fl(a, 1), Fl(a, 2), Fl(a, 3), Fl(a, 4), N(a, 5) != 0);
         }},
        {"gravity", [](const Args& a) { ParticleType_Gravity(N(a, 0), Fl(a, 1), Fl(a, 2)); }},
        {"colour1", [](const Args& a) { ParticleType_Color1(N(a, 0), Col(a, 1)); }},
        {"colour2", [](const Args& a) { ParticleType_Color2(N(a, 0), Col(a, 1), Col(a, 2)); }},
        {"colour3", [](const Args& a) { ParticleType_Color3(N(a, 0), Col(a, 1), Col(a, 2), Col(a, 3)); }},
        {"colourrgb",
         [](const Args& a) {
             ParticleType_ColorRGB(N(a, 0), Col(a, 1), Col(a, 2), Col(a, 3), Col(a, 4), Col(a, 5), Col(a, 6));
         }},
        {"colourhsv",
         [](const Args& a) {
             ParticleType_ColorHSV(N(a, 0), Col(a, 1), Col(a, 2), Col(a, 3), Col(a, 4), Col(a, 5), Col(a, 6));
         }},
        {"colourmix", [](const Args& a) { ParticleType_ColorMix(N(a, 0), Col(a, 1), Col(a, 2)); }},
        {"alpha1", [](const Args& a) { ParticleType_Alpha1(N(a, 0), Fl(a, 1)); }},
        {"alpha2", [](const Args& a) { ParticleType_Alpha2(N(a, 0), Fl(a, 1), Fl(a, 2)); }},
        {"alpha3", [](const Args& a) { ParticleType_Alpha3(N(a, 0), Fl(a, 1), Fl(a, 2), Fl(a, 3)); }},
        {"system", [](const Args&) { ParticleSystem_Create(); }},
        {"create",
         [](const Args& a) { ParticleSystem_CreateParticles(N(a, 0), Fl(a, 1), Fl(a, 2), N(a, 3), N(a, 4)); }},
        {"createcolour",
         [](const Args& a) {
             // The colour comes before the number of particles here, so a[4] is the colour and
             // a[5] the count.
             ParticleSystem_CreateParticlesColour(N(a, 0), Fl(a, 1), Fl(a, 2), N(a, 3), Col(a, 4), N(a, 5));
         }},
        {"emitter", [](const Args& a) { ParticleEmitter_Create(N(a, 0)); }},
        {"region",
         [](const Args& a) {
             // The order is system, emitter, x range, y range, shape and distribution.
             ParticleEmitter_Region(N(a, 0), N(a, 1), Fl(a, 2), Fl(a, 3), Fl(a, 4), Fl(a, 5), N(a, 6), N(a, 7));
         }},
        {"stream", [](const Args& a) { ParticleEmitter_Stream(N(a, 0), N(a, 1), N(a, 2), N(a, 3)); }},
        {"burst", [](const Args& a) { ParticleEmitter_Burst(N(a, 0), N(a, 1), N(a, 2), N(a, 3)); }},
        {"update",
         [](const Args& a) {
             // The second argument is the number of updates, so one line can take a scenario 60
             // steps on; 0 does nothing.
             for (int i = 0; i < N(a, 1); ++i) ParticleSystem_Update(N(a, 0));
         }},
    };
    return kCommands;
}

// Compares one particle with one line of the model. A failed ASSERT leaves only this function, so
// the caller goes on with the next particle.
void ExpectParticle(const CParticle& p, const std::string& line, const std::string& where)
{
    std::istringstream in(line);
    // The line holds sixteen fields in a fixed order, which the extraction below must follow
    // exactly. The alive flag is read as a number and compared as a truth value.
    int alive, type, age, life, image, random;
    double x, y, xp, yp, speed, direction, angle, alpha, size;
    uint32_t colour;
    in >> alive >> type >> age >> life >> x >> y >> xp >> yp >> speed >> direction >> angle >> colour >> alpha >> size >>
        image >> random;
    // A field that is absent or not a number sets the fail state; without this stop the checks
    // would compare meaningless values.
    ASSERT_FALSE(in.fail()) << where << ": " << line;
    EXPECT_EQ(p.alive, alive != 0) << where;
    EXPECT_EQ(p.type, type) << where;
    EXPECT_EQ(p.age, age) << where;
    EXPECT_EQ(p.life, life) << where;
    const std::pair<double, double> reals[] = {
        {p.x, x}, {p.y, y}, {p.xprevious, xp}, {p.yprevious, yp}, {p.speed, speed},
        {p.direction, direction}, {p.angle, angle}, {p.alpha, alpha}, {p.size, size},
    };
    // The names run parallel to the pairs above. The loop is bounded by the pairs, so a new pair
    // needs its name at the same position.
    const char* kNames[] = {"x", "y", "xprevious", "yprevious", "speed", "direction", "angle", "alpha", "size"};
    for (size_t i = 0; i < std::size(reals); ++i)
        EXPECT_NEAR(reals[i].first, reals[i].second, 1e-4) << where << " field " << kNames[i];
    // Whole-number fields must match exactly; only the real ones get a tolerance, having gone
    // through separate arithmetic and decimal text.
    EXPECT_EQ(p.colour, colour) << where;
    EXPECT_EQ(p.image, image) << where;
    EXPECT_EQ(p.random, random) << where;
}

TEST_F(ParticleTest, EngineAgreesWithTheModelInEveryScenario)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/particles/particle_model.txt");
    ASSERT_TRUE(in) << "particle_model.txt missing";
    std::string line, scenario;
    int scenarios = 0, expectations = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string cmd;
        // The first word picks the action. A blank line leaves cmd empty and ends the test as an
        // unknown command, so the file must have none.
        words >> cmd;
        if (cmd == "scenario") {
            words >> scenario;
            // Emptying the tables makes ids start from 0 again, which the numbers in each scenario
            // rely on.
            Particle_ResetRunState();
            ++scenarios;
        } else if (cmd == "seed") {
            uint32_t seed;
            words >> seed;
            Random_SetSeed(seed);
        } else if (cmd == "end") {
            continue;
        } else if (cmd == "expect") {
            int sys, count;
            words >> sys >> count;
            // The expectation number runs on through the whole file and does not restart with a
            // scenario.
            const std::string where = scenario + " expectation " + std::to_string(++expectations);
            // This has to stop the test on a mismatch, because the loop below indexes the
            // particles up to count. A system that does not exist counts 0, so its null pointer is
            // never followed.
            ASSERT_EQ(ParticleSystem_Count(sys), count) << where;
            const CParticleSystem* s = ParticleSystem_Get(sys);
            for (int i = 0; i < count; ++i) {
                // The particle lines are taken from the stream here, so the outer loop never sees
                // them as commands.
                ASSERT_TRUE(std::getline(in, line));
                ExpectParticle(s->particles[size_t(i)], line, where + " particle " + std::to_string(i));
            }
        } else {
            auto it = Commands().find(cmd);
            ASSERT_NE(it, Commands().end()) << "unknown command " << cmd;
            Args args;
            double v;
            while (words >> v) args.push_back(v);
            // The number read stops at the end of the line or at the first word that is not a
            // number; what was collected goes to the engine in file order.
            it->second(args);
        }
    }
    // Fixed totals keep a shortened or empty data file from passing without checking anything.
    EXPECT_EQ(scenarios, 6);
    EXPECT_EQ(expectations, 19);
    EXPECT_EQ(Debug(), "");   // every type and system the scenarios name exists
}

}  // namespace
