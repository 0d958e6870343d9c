// Particle systems and emitters: the table, creation and counts, the update's
// edges (life, spawns, gravity from rest), emitter regions and chances, and
// the depth queries of the room drawing.
#include "ParticleFixture.h"

#include <cmath>

namespace {

TEST_F(ParticleTest, SystemTableAndDefaults)
{
    EXPECT_EQ(ParticleSystem_Create(), 0);
    EXPECT_EQ(ParticleSystem_Create(), 1);
    ParticleSystem_Destroy(0);
    EXPECT_FALSE(ParticleSystem_Exists(0));
    // The emptied slot 0 is used again although system 1 is still there.
    EXPECT_EQ(ParticleSystem_Create(), 0);
    // Each setting is moved off its default and an emitter is added, so that the checks after the
    // clear can tell a reset from a value never changed.
    ParticleSystem_Depth(1, 5);
    ParticleSystem_Position(1, 3, 4);
    ParticleSystem_DrawOrder(1, false);
    ParticleSystem_AutomaticDraw(1, false);
    ParticleSystem_AutomaticUpdate(1, false);
    ParticleEmitter_Create(1);
    // ParticleSystem_Clear puts every setting back and drops the emitters, but the system itself
    // stays and keeps its id.
    ParticleSystem_Clear(1);
    const CParticleSystem* s = ParticleSystem_Get(1);
    EXPECT_TRUE(s->oldToNew);
    EXPECT_EQ(s->depth, 0.0f);
    EXPECT_EQ(s->x, 0.0f);
    EXPECT_EQ(s->y, 0.0f);
    EXPECT_TRUE(s->automaticDraw);
    EXPECT_TRUE(s->automaticUpdate);
    EXPECT_TRUE(s->emitters.empty());
    // One id below the table, one just past its two entries and one far outside it.
    for (int id : {-1, 2, 99}) {
        EXPECT_FALSE(ParticleSystem_Exists(id));
        EXPECT_EQ(ParticleSystem_Count(id), 0);
        EXPECT_EQ(ParticleEmitter_Create(id), -1);
        // Update and Clear return nothing to check; for an id outside the table they only have to
        // come back without touching memory.
        ParticleSystem_Update(id);
        ParticleSystem_Clear(id);
    }
}

TEST_F(ParticleTest, CountsAfterCreateAndClear)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    ParticleSystem_CreateParticles(s, 1, 2, t, 10);
    EXPECT_EQ(ParticleSystem_Count(s), 10);
    ParticleSystem_CreateParticlesColour(s, 1, 2, t, 0x123456, 3);
    EXPECT_EQ(ParticleSystem_Count(s), 13);
    // New particles go to the end of the list, so back() is one of the three made with a given
    // colour, which replaces the type's own.
    EXPECT_EQ(ParticleSystem_Get(s)->particles.back().colour, 0x123456u);
    ParticleSystem_ClearParticles(s);
    EXPECT_EQ(ParticleSystem_Count(s), 0);
    EXPECT_EQ(Debug(), "");
}

TEST_F(ParticleTest, CreatingInAMissingSystemOrOfAMissingTypeSaysSo)
{
    const int s = ParticleSystem_Create();
    // Neither system 7 nor type 0 exists, yet just one message appears: the system is checked
    // first and ends the call.
    ParticleSystem_CreateParticles(7, 0, 0, 0, 3);
    EXPECT_EQ(Debug(), "part_particles_create :: particle system does not exist!\n");
    // The variant with a colour reports under the same name, part_particles_create. From here the
    // console holds several lines, so each message is counted and not compared whole.
    ParticleSystem_CreateParticlesColour(s, 0, 0, 4, 0, 3);
    EXPECT_EQ(Count(Debug(), "part_particles_create :: particle type does not exist!\n"), 1u);
    EXPECT_EQ(ParticleSystem_Count(s), 0);
    ParticleEmitter_Stream(3, 0, 0, 1);
    EXPECT_EQ(Count(Debug(), "part_emitter_stream :: particle system does not exist!\n"), 1u);
}

TEST_F(ParticleTest, LifeOfOneLastsExactlyOneUpdate)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    // The first update brings the age to 1, which equals the life, and the particle is removed in
    // that same update.
    ParticleType_Life(t, 1, 1);
    ParticleSystem_CreateParticles(s, 0, 0, t, 4);
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].life, 1);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Count(s), 0);
}

TEST_F(ParticleTest, GravityFromRestPointsDownAndAddsItsAmountEachStep)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    ParticleType_Gravity(t, 1, 270);
    ParticleSystem_CreateParticles(s, 100, 100, t, 1);
    // Gravity is added before the move, so the steps are 1, 2 and 3 pixels long. Moving first
    // would give 0 + 1 + 2 and end at 103 instead of 106. Direction 270 raises y, since y grows
    // downwards.
    for (int step = 1; step <= 3; ++step) {
        ParticleSystem_Update(s);
        const CParticle& p = ParticleSystem_Get(s)->particles[0];
        EXPECT_NEAR(p.direction, 270.0, 1e-4) << step;
        EXPECT_NEAR(p.speed, double(step), 1e-5) << step;
    }
    // Moved down 1 + 2 + 3 pixels.
    EXPECT_NEAR(ParticleSystem_Get(s)->particles[0].y, 106.0, 1e-4);
    EXPECT_NEAR(ParticleSystem_Get(s)->particles[0].x, 100.0, 1e-4);
}

TEST_F(ParticleTest, VectorToMotion)
{
    struct Case { double vx, vy; float direction; float expectDirection, expectSpeed; };
    // Angles run anticlockwise from the right while y grows downwards, so (0, -2) points up at 90
    // degrees and (1, -1) lies at 45 with a speed of the square root of 2.
    const Case kCases[] = {
        {1, 0, 50, 0, 1},      {0, -2, 50, 90, 2},   {-3, 0, 50, 180, 3},  {0, 4, 50, 270, 4},
        {1, -1, 0, 45, float(std::sqrt(2.0))},       {1, 1, 0, 315, float(std::sqrt(2.0))},
        {0, 0, 123, 123, 0},   // no motion keeps the direction
        {0, 0, 400, 40, 0},    // and brings it into 0..360
    };
    for (const Case& c : kCases) {
        // The direction is both input and output. The speed starts at 99 so that a call that
        // leaves it unwritten in the cases without motion would be noticed.
        float d = c.direction, sp = 99;
        Particle_VectorToMotion(c.vx, c.vy, d, sp);
        EXPECT_NEAR(d, c.expectDirection, 1e-4) << c.vx << "," << c.vy;
        EXPECT_NEAR(sp, c.expectSpeed, 1e-6) << c.vx << "," << c.vy;
    }
}

TEST_F(ParticleTest, StepSpawnOfTheSameTypeIsAnErrorAndMakesNothing)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    ParticleType_Step(t, 2, t);
    ParticleSystem_CreateParticles(s, 0, 0, t, 3);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Count(s), 3);
    // One report for each of the three particles, sent to the error output and not to the debug
    // console. Only the step spawn refuses its own type; a spawn at death may use it, as the next
    // test does.
    EXPECT_EQ(Count(Reports(), "Error: a particle cannot spawn another of the same type"), 3u) << Reports();
}

// Spawn cycles: a type that spawns itself at death with a life of 1, and two
// types that spawn each other every step. An update visits the particles it
// started with and their children; grandchildren wait for the next update.
TEST_F(ParticleTest, SpawnCyclesEndEveryUpdate)
{
    const int s = ParticleSystem_Create();
    const int self = ParticleType_Create();
    ParticleType_Life(self, 1, 1);
    ParticleType_Death(self, 2, self);
    ParticleSystem_CreateParticles(s, 0, 0, self, 1);
    // 1 dies making 2 (aged in the pass, they die making 4 that wait).
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Count(s), 4);
    // Age 0 shows that the four grandchildren have not been visited yet.
    for (const CParticle& p : ParticleSystem_Get(s)->particles) EXPECT_EQ(p.age, 0);
    ParticleSystem_Update(s);
    // Each of the four dies making 2, and those 8 die in the same pass making 2 each: 4 * 2 * 2 =
    // 16.
    EXPECT_EQ(ParticleSystem_Count(s), 16);

    const int s2 = ParticleSystem_Create();
    const int a = ParticleType_Create(), b = ParticleType_Create();
    ParticleType_Step(a, 1, b);
    ParticleType_Step(b, 1, a);
    ParticleSystem_CreateParticles(s2, 0, 0, a, 1);
    // Nothing dies here. Every particle present at the start adds one child, and that child adds
    // one grandchild, which waits, so the count triples with each update: 1, 3, 9, 27.
    const int kCounts[] = {3, 9, 27};
    for (int expect : kCounts) {
        ParticleSystem_Update(s2);
        EXPECT_EQ(ParticleSystem_Count(s2), expect);
    }
}

TEST_F(ParticleTest, NegativeDeathNumberIsAOneInNChance)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create(), child = ParticleType_Create();
    ParticleType_Life(t, 1, 1);
    // A number of -4 means one child with a chance of 1 in 4. With 4000 deaths about 1000 are
    // expected, with a standard deviation near 27, so the bounds of 800 and 1200 leave ample room.
    ParticleType_Death(t, -4, child);
    // Children are aged in the pass that makes them, so they need a life above 1 to be left for
    // the count. The parents all die, which leaves children only.
    ParticleType_Life(child, 5, 5);
    Random_SetSeed(11);
    ParticleSystem_CreateParticles(s, 0, 0, t, 4000);
    ParticleSystem_Update(s);
    const int children = ParticleSystem_Count(s);
    EXPECT_GT(children, 800);
    EXPECT_LT(children, 1200);
    for (const CParticle& p : ParticleSystem_Get(s)->particles) EXPECT_EQ(p.type, child);
}

TEST_F(ParticleTest, NegativeStepNumberIsAOneInNChance)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create(), child = ParticleType_Create();
    // About 5000 / 5 = 1000 children are expected from one update.
    ParticleType_Step(t, -5, child);
    ParticleType_Life(child, 100, 100);
    Random_SetSeed(12);
    ParticleSystem_CreateParticles(s, 0, 0, t, 5000);
    ParticleSystem_Update(s);
    // The parents outlive this update, so their 5000 are taken off the count.
    const int children = ParticleSystem_Count(s) - 5000;
    EXPECT_GT(children, 800);
    EXPECT_LT(children, 1200);
}

TEST_F(ParticleTest, EmitterSlotsAndClear)
{
    const int s = ParticleSystem_Create();
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    ParticleEmitter_Destroy(s, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
    EXPECT_TRUE(ParticleEmitter_Exists(s, 1));
    EXPECT_FALSE(ParticleEmitter_Exists(s, 2));
    EXPECT_FALSE(ParticleEmitter_Exists(s, -1));
    // A stream can be set on a slot not in use; region and clear need one in use.
    ParticleEmitter_Stream(s, 0, 3, 4);
    // The number is stored even though emitter 0 was destroyed, which sets up the check that a
    // reused slot starts from zero.
    EXPECT_EQ(ParticleSystem_Get(s)->emitters[0].number, 4);
    ParticleEmitter_Region(s, 0, 1, 2, 3, 4, 1, 1);
    // The region call was ignored: xmax would be 2 if it had been stored.
    EXPECT_EQ(ParticleSystem_Get(s)->emitters[0].xmax, 0.0f);
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleSystem_Get(s)->emitters[0].number, 0);   // a new emitter is all zero
    ParticleEmitter_Region(s, 1, 1, 2, 3, 4, 1, 2);
    ParticleEmitter_Stream(s, 1, 5, 6);
    // Clearing an emitter zeroes its settings but keeps the slot in use, so its id stays valid;
    // destroying it gives the slot up.
    ParticleEmitter_Clear(s, 1);
    // The reference points into the system's emitter list, so it must not be used after
    // ParticleEmitter_DestroyAll.
    const CParticleEmitter& e = ParticleSystem_Get(s)->emitters[1];
    EXPECT_TRUE(e.inUse);
    EXPECT_EQ(e.number, 0);
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.xmax, 0.0f);
    EXPECT_EQ(e.shape, 0);
    EXPECT_EQ(e.distribution, 0);
    ParticleEmitter_DestroyAll(s);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 1));
}

TEST_F(ParticleTest, BurstOfMinusFourIsAOneInFourChanceOfOne)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    const int e = ParticleEmitter_Create(s);
    Random_SetSeed(5);
    int calls = 0, ones = 0;
    for (; calls < 4000; ++calls) {
        // No update runs in this loop, so particles only pile up and the difference is what this
        // one burst made.
        const int before = ParticleSystem_Count(s);
        ParticleEmitter_Burst(s, e, t, -4);
        const int made = ParticleSystem_Count(s) - before;
        ASSERT_LE(made, 1);
        ones += made;
    }
    // A chance of 1 in 4 over 4000 calls gives about 1000, and the margin of 150 is more than five
    // standard deviations.
    EXPECT_GT(ones, 850);
    EXPECT_LT(ones, 1150);
}

// Every region shape with every distribution keeps its particles where the
// shape says.
TEST_F(ParticleTest, BurstsStayInTheirRegions)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    Random_SetSeed(9);
    for (int distribution = 0; distribution < 3; ++distribution) {
        // A line from (0, 0) to (100, 50): every particle on it, x = 2y.
        int e = ParticleEmitter_Create(s);
        // The line runs from the low corner of the region to the high one, 100 across and 50 down,
        // hence x = 2y.
        ParticleEmitter_Region(s, e, 0, 100, 0, 50, kRegionLine, distribution);
        ParticleEmitter_Burst(s, e, t, 300);
        for (const CParticle& p : ParticleSystem_Get(s)->particles) {
            EXPECT_NEAR(p.x, 2 * p.y, 1e-3);
            EXPECT_GE(p.y, 0.0f);
            EXPECT_LE(p.y, 50.0f);
        }
        // Each shape starts from an empty system, or the next check would also see the particles
        // of the shape before.
        ParticleSystem_ClearParticles(s);
        // An ellipse of 100 x 100: inside the inscribed circle.
        ParticleEmitter_Region(s, e, 0, 100, 0, 100, kRegionEllipse, distribution);
        ParticleEmitter_Burst(s, e, t, 300);
        // The full number must be there: a point that falls outside the ellipse may not cost a
        // particle.
        EXPECT_EQ(ParticleSystem_Count(s), 300);
        for (const CParticle& p : ParticleSystem_Get(s)->particles)
            EXPECT_LE(std::hypot(p.x - 50.0, p.y - 50.0), 50.0 + 1e-3);
        ParticleSystem_ClearParticles(s);
        // A diamond of 100 x 100.
        ParticleEmitter_Region(s, e, 0, 100, 0, 100, kRegionDiamond, distribution);
        // Inside the diamond the distances from the centre in x and y add up to at most 50. The
        // corner (0, 0) gives 50 + 50 = 100 and is outside, although the rectangle would hold it.
        ParticleEmitter_Burst(s, e, t, 300);
        for (const CParticle& p : ParticleSystem_Get(s)->particles)
            EXPECT_LE(std::fabs(p.x - 50.0) + std::fabs(p.y - 50.0), 50.0 + 1e-3);
        ParticleSystem_ClearParticles(s);
        // A rectangle.
        ParticleEmitter_Region(s, e, 10, 20, 30, 40, kRegionRectangle, distribution);
        // The x and y ranges do not overlap, so a mix-up of the two axes would fail the checks.
        ParticleEmitter_Burst(s, e, t, 300);
        for (const CParticle& p : ParticleSystem_Get(s)->particles) {
            EXPECT_GE(p.x, 10.0f);
            EXPECT_LE(p.x, 20.0f);
            EXPECT_GE(p.y, 30.0f);
            EXPECT_LE(p.y, 40.0f);
        }
        ParticleSystem_ClearParticles(s);
        ParticleEmitter_DestroyAll(s);
    }
}

TEST_F(ParticleTest, StreamsRunWithTheUpdateAndStopAtZero)
{
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    const int e = ParticleEmitter_Create(s);
    ParticleEmitter_Stream(s, e, t, 3);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Count(s), 3);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Count(s), 6);
    // A number of 0 stops the stream but leaves the emitter in place, so it can be started again
    // below.
    ParticleEmitter_Stream(s, e, t, 0);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Count(s), 6);
    // The step updates only the systems with automatic update.
    ParticleEmitter_Stream(s, e, t, 1);
    ParticleSystem_AutomaticUpdate(s, false);
    // The stream is set to 1, so a count that stays at 6 shows that the system was skipped and not
    // that it had nothing to make.
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_Count(s), 6);
    ParticleSystem_AutomaticUpdate(s, true);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_Count(s), 7);
}

TEST_F(ParticleTest, DepthQueries)
{
    // With no system to draw, the answer is -1e9, which also marks the end of a walk through the
    // depths.
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), -1e9f);
    const int a = ParticleSystem_Create(), b = ParticleSystem_Create(), c = ParticleSystem_Create();
    ParticleSystem_Depth(a, 50);
    ParticleSystem_Depth(b, -20);
    ParticleSystem_Depth(c, 900);
    // System c has the greatest depth but is not drawn automatically, so both queries must pass
    // over it.
    ParticleSystem_AutomaticDraw(c, false);
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), 50.0f);
    // The next depth is the greatest one strictly below the argument. Starting at the maximum and
    // asking again gives 50, -20 and then -1e9; from 1000 the answer is 50, because 900 is hidden.
    EXPECT_EQ(ParticleSystem_GetNextDepth(50), -20.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepth(-20), -1e9f);
    EXPECT_EQ(ParticleSystem_GetNextDepth(1000), 50.0f);
}

}  // namespace

namespace {

// A system holds at most g_ParticleLimit particles: creations, bursts and
// spawns beyond it are cut, with one console line until the system drains.
TEST_F(ParticleTest, CreationsStopAtTheLimit)
{
    g_ParticleLimit = 50;
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    // The request is cut to the 50 places left before anything is made, and the message gives the
    // rest: 2000000000 - 50 = 1999999950.
    ParticleSystem_CreateParticles(s, 0, 0, t, 2000000000);
    EXPECT_EQ(ParticleSystem_Count(s), 50);
    EXPECT_EQ(Debug(), "part_particles_create :: particle system full, 1999999950 of 2000000000 particles not made\n");
    const int e = ParticleEmitter_Create(s);
    // The largest int is asked for while 50 particles exist; the sum of the two would not fit in
    // an int, so the limit has to hold without relying on it.
    ParticleEmitter_Burst(s, e, t, 2147483647);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    EXPECT_EQ(ParticleSystem_Count(s), 50);
    // The system has stayed full since the first message, so the two later requests are dropped
    // without a line of their own.
    EXPECT_EQ(Count(Debug(), "particle system full"), 1u);
    // Spawns are cut the same way.
    const int spawner = ParticleType_Create();
    // Ten spawners leave 40 places, and the first alone asks for 1000. The update fills the system
    // to 50 and adds a single message, however many spawners are cut.
    ParticleType_Step(spawner, 1000, t);
    ParticleSystem_ClearParticles(s);
    ParticleSystem_CreateParticles(s, 0, 0, spawner, 10);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Count(s), 50);
    EXPECT_EQ(Count(Debug(), "particle system full"), 2u);
    // Once below the limit, a cut creation is reported again.
    ParticleSystem_ClearParticles(s);
    // The message names the call that was cut, here the burst: 60 asked for, 50 made, 10 not made.
    ParticleEmitter_Burst(s, e, t, 60);
    EXPECT_EQ(ParticleSystem_Count(s), 50);
    EXPECT_EQ(Count(Debug(), "part_emitter_burst :: particle system full, 10 of 60 particles not made\n"), 1u);
}

}  // namespace
