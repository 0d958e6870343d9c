// Effects: the speed factor, the systems and types made on first use, and the
// recipes' particle counts and type fields.
#include "ParticleFixture.h"

namespace {

// Adds a 640 x 480 room to the base fixture and makes it the running room, because the speed
// factor and the start positions of rain and snow are read from it. The room is a member, so it
// lives exactly as long as one test.
class ParticleEffectTest : public ParticleTest {
protected:
    void SetUp() override
    {
        // The base goes first: it resets the run state and empties the particle tables, and the
        // room is then set on top of that.
        ParticleTest::SetUp();
        m_room.width = 640;
        m_room.height = 480;
        g_RunRoom = &m_room;
    }
    void TearDown() override
    {
        // The pointer must not outlive m_room, which is destroyed with the fixture.
        g_RunRoom = nullptr;
        ParticleTest::TearDown();
    }
    // Sets the two inputs of Effect_SpeedFactor: the speed the room asks for and the measured
    // rate. The base TearDown puts g_Fps back to 0.
    void Speeds(int roomSpeed, int fps)
    {
        m_room.speed = roomSpeed;
        g_Fps = fps;
    }
    // The slot is an index into g_EffectTypes.ids, not a type id. The result is dereferenced
    // unchecked, so an effect must have made the types first.
    const CParticleType& Type(int slot) const { return *ParticleType_Get(g_EffectTypes.ids[slot]); }

    CRoom m_room;
};

TEST_F(ParticleEffectTest, SpeedFactor)
{
    struct Case { int room, fps; float expect; };
    // The factor is 30 over the room speed, at most 1. When room speed / fps reaches 1.2, the
    // measured rate replaces the room speed. At 60 and 51 the ratio is about 1.18, so 30 / 60 =
    // 0.5; at 20 and 20 the quotient 1.5 is cut to 1. A room speed of 0 gives 1 instead of a
    // division by zero.
    const Case kCases[] = {
        {60, 60, 0.5f},        {60, 45, 30.0f / 45.0f},   // 60 / 45 >= 1.2: the measured rate counts
        {60, 51, 0.5f},        {60, 50, 30.0f / 50.0f},   // 60 / 50 = 1.2 exactly
        {30, 60, 1.0f},        {20, 20, 1.0f},           {60, 30, 1.0f},  {120, 110, 0.25f},
        {0, 60, 1.0f},
    };
    for (const Case& c : kCases) {
        Speeds(c.room, c.fps);
        EXPECT_EQ(Effect_SpeedFactor(), c.expect) << c.room << " " << c.fps;
    }
    g_RunRoom = nullptr;
    EXPECT_EQ(Effect_SpeedFactor(), 1.0f);
}

TEST_F(ParticleEffectTest, FirstEffectMakesTheSystemsAndTypes)
{
    Effect_Create(false, 12, 0, 0, 1, 0);   // no such kind: systems and types only
    // The ids are 0 and 1 because the table was empty and the system below is made first.
    EXPECT_EQ(g_EffectSystemBelow, 0);
    EXPECT_EQ(g_EffectSystemAbove, 1);
    EXPECT_EQ(ParticleSystem_Get(0)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(1)->depth, -100000.0f);
    EXPECT_TRUE(g_EffectTypes.made);
    EXPECT_EQ(g_ParticleTypes.size(), 35u);
    // Slot and id agree here only because no other types existed; elsewhere the id must be looked
    // up through the slot.
    for (int i = 0; i < kEffectTypeCount; ++i) EXPECT_EQ(g_EffectTypes.ids[i], i);
    EXPECT_EQ(ParticleSystem_Count(0) + ParticleSystem_Count(1), 0);
    // A second call finds both systems and all the types in place, so neither table may grow, even
    // for a kind below the range.
    Effect_Create(true, -1, 0, 0, 1, 0);
    EXPECT_EQ(g_ParticleSystems.size(), 2u);
    EXPECT_EQ(g_ParticleTypes.size(), 35u);
    EXPECT_EQ(ParticleSystem_Count(0) + ParticleSystem_Count(1), 0);
}

TEST_F(ParticleEffectTest, DestroyedSystemsAndFreedTypesAreMadeAgain)
{
    Effect_EnsureSystems();
    ParticleSystem_Destroy(g_EffectSystemBelow);
    // Freeing the types must also drop the made flag, or the next effect would use ids of types
    // that are gone.
    ParticleType_FreeAll();
    EXPECT_FALSE(g_EffectTypes.made);
    Effect_Create(true, 3, 10, 10, 0, 255);
    EXPECT_TRUE(ParticleSystem_Exists(g_EffectSystemBelow));
    EXPECT_EQ(ParticleSystem_Get(g_EffectSystemBelow)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemBelow), 75);
    EXPECT_TRUE(g_EffectTypes.made);
}

TEST_F(ParticleEffectTest, ParticleCountsOfEachKindAndSize)
{
    Speeds(30, 30);
    struct Case { int kind; int counts[3]; };
    // Each row holds a kind and its counts for sizes 0, 1 and 2. Kind 3, for instance, makes 75,
    // 150 or 250 particles.
    const Case kCases[] = {
        {0, {21, 21, 21}}, {1, {1, 1, 1}},  {2, {1, 1, 1}},  {3, {75, 150, 250}}, {4, {6, 11, 16}}, {5, {6, 11, 16}},
        {6, {1, 1, 1}},    {7, {1, 1, 1}},  {8, {1, 1, 1}},  {9, {1, 1, 1}},      {10, {2, 5, 9}},  {11, {1, 3, 7}},
    };
    for (const Case& c : kCases) {
        for (int size = 0; size < 3; ++size) {
            Effect_Clear();
            // Only size 1 goes below, so the loop exercises both systems; the count is then read
            // from the system the flag chose.
            Effect_Create(size == 1, c.kind, 100, 100, size, 0x00FF00);
            const int sys = size == 1 ? g_EffectSystemBelow : g_EffectSystemAbove;
            EXPECT_EQ(ParticleSystem_Count(sys), c.counts[size]) << c.kind << " size " << size;
        }
        // Size 5 behaves as size 1.
        Effect_Clear();
        Effect_Create(true, c.kind, 100, 100, 5, 0x00FF00);
        EXPECT_EQ(ParticleSystem_Count(g_EffectSystemBelow), c.counts[1]) << c.kind << " size 5";
    }
}

TEST_F(ParticleEffectTest, ExplosionIsTwentyInTheColourAndOneBlack)
{
    Effect_Create(true, 0, 50, 60, 2, 0x0000FF);
    const CParticleSystem* s = ParticleSystem_Get(g_EffectSystemBelow);
    ASSERT_EQ(s->particles.size(), 21u);
    // Size 2 uses slots 4 and 5. The order matters: the twenty coloured particles come first and
    // the single black one is last.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(s->particles[size_t(i)].colour, 0x0000FFu);
        EXPECT_EQ(s->particles[size_t(i)].type, g_EffectTypes.ids[4]);
    }
    EXPECT_EQ(s->particles[20].colour, 0u);
    EXPECT_EQ(s->particles[20].type, g_EffectTypes.ids[5]);
    EXPECT_EQ(s->particles[20].speed, 0.0f);
}

TEST_F(ParticleEffectTest, FireworkOfSizeTwoAtHalfSpeed)
{
    Speeds(60, 60);
    Effect_Create(true, 3, 320, 376, 2, 0x0000FF);
    // Size 2 writes slot 13, not 14, as the checks of slots 12 and 14 at the end confirm. The
    // speed factor is 30 / 60 = 0.5.
    const CParticleType& t = Type(13);
    EXPECT_EQ(t.shape, 8);
    EXPECT_EQ(t.speedMin, 0.25f);
    EXPECT_EQ(t.speedMax, 4.0f);
    EXPECT_EQ(t.lifeMin, 60);
    EXPECT_EQ(t.lifeMax, 80);
    EXPECT_EQ(t.gravityAmount, 0.085f);
    EXPECT_EQ(t.gravityDirection, 270.0f);
    EXPECT_EQ(t.alpha1, 1.0f);
    EXPECT_EQ(t.alpha3, 0.4f);
    EXPECT_EQ(t.sizeMin, 0.1f);
    EXPECT_EQ(t.sizeMax, 0.2f);
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemBelow), 250);
    // No update has run, so these are the values drawn at creation: life and speed within the
    // type's ranges, and x still at the point given.
    for (const CParticle& p : ParticleSystem_Get(g_EffectSystemBelow)->particles) {
        EXPECT_GE(p.life, 60);
        EXPECT_LE(p.life, 80);
        EXPECT_GE(p.speed, 0.25f);
        EXPECT_LE(p.speed, 4.0f);
        EXPECT_EQ(p.colour, 0x0000FFu);
        EXPECT_EQ(p.x, 320.0f);
    }
    // The other firework slots stay untouched.
    EXPECT_EQ(Type(12).lifeMin, 100);
    // A minimum life of 100 is what a type holds before a recipe writes to it.
    EXPECT_EQ(Type(14).lifeMin, 100);
}

// The lives of every kind at f = 1 and f = 0.5 (rounded to even at halves),
// and the fields the recipes name.
TEST_F(ParticleEffectTest, RecipeFields)
{
    // The lives and the size increment are those at factor 1; slot is the entry of
    // g_EffectTypes.ids that this kind and size write to.
    struct Case { int kind, size, slot; int lifeMin, lifeMax; int shape; float sizeIncrement; };
    const Case kCases[] = {
        {0, 0, 0, 10, 15, 10, 0.05f},  {0, 0, 1, 15, 15, 10, 0.1f},   {0, 1, 2, 12, 17, 10, 0.1f},
        {0, 2, 5, 20, 20, 10, 0.4f},   {1, 0, 6, 10, 12, 6, 0.15f},   {2, 2, 11, 18, 20, 6, 0.6f},
        {4, 1, 16, 30, 30, 10, -0.01f}, {5, 2, 20, 50, 50, 10, -0.01f}, {6, 0, 21, 20, 20, 4, -0.02f},
        {7, 1, 25, 25, 25, 9, -0.03f}, {8, 2, 29, 30, 30, 8, -0.04f},  {9, 1, 31, 100, 100, 10, 0},
        {10, 1, 33, 96, 96, 3, 0},      {11, 1, 34, 240, 240, 13, 0},
    };
    // The same types serve both passes, so the second also shows that a recipe rewrites its slot
    // on every call and does not keep the values of the first.
    for (float f : {1.0f, 0.5f}) {
        Speeds(f == 1.0f ? 30 : 60, f == 1.0f ? 30 : 60);
        for (const Case& c : kCases) {
            Effect_Create(true, c.kind, 0, 0, c.size, 0);
            const CParticleType& t = Type(c.slot);
            const std::string where = "kind " + std::to_string(c.kind) + " f " + std::to_string(f);
            // Lives grow as the factor falls: 15 at factor 1 becomes 15 / 0.5 = 30 updates.
            EXPECT_EQ(t.lifeMin, int(std::nearbyint(c.lifeMin / double(f)))) << where;
            EXPECT_EQ(t.lifeMax, int(std::nearbyint(c.lifeMax / double(f)))) << where;
            EXPECT_EQ(t.shape, c.shape) << where;
            // The product is taken in double and narrowed once, since the comparison is exact. An
            // increment of 0.05 becomes 0.025 at half speed.
            EXPECT_EQ(t.sizeIncrement, float(double(c.sizeIncrement) * f)) << where;
        }
    }
    // Ellipse and cloud are flattened; rain points along its motion; snow wiggles.
    EXPECT_EQ(Type(11).yscale, 0.5f);
    // These fields are read after the last pass, so they are the values at factor 0.5.
    EXPECT_EQ(Type(31).yscale, 0.5f);
    EXPECT_TRUE(Type(33).angleRelative);
    EXPECT_EQ(Type(33).directionMin, 260.0f);
    EXPECT_EQ(Type(34).directionWiggle, 20.0f);
    EXPECT_EQ(Type(34).directionMin, 240.0f);
    EXPECT_EQ(Type(34).directionMax, 300.0f);
    EXPECT_EQ(Type(31).alpha2, 0.3f);
}

TEST_F(ParticleEffectTest, RainAndSnowStartAboveTheRoom)
{
    // The point lies far outside the room on purpose: rain and snow ignore it and spread over the
    // room's width.
    Effect_Create(false, 10, 5000, 5000, 2, 0);
    Effect_Create(false, 11, 5000, 5000, 2, 0);
    const CParticleSystem* s = ParticleSystem_Get(g_EffectSystemAbove);
    ASSERT_EQ(s->particles.size(), 16u);
    for (size_t i = 0; i < s->particles.size(); ++i) {
        const CParticle& p = s->particles[i];
        EXPECT_GE(p.y, -30.0f);
        EXPECT_LT(p.y, -10.0f);
        // The first nine particles are rain, starting from x = 0, and the other seven are snow,
        // starting from -60. Both spread over 1.2 * 640 = 768 pixels, so snow ends before 708.
        const float left = i < 9 ? 0.0f : -60.0f;
        EXPECT_GE(p.x, left);
        EXPECT_LT(p.x, left + 1.2f * 640);
    }
}

TEST_F(ParticleEffectTest, SmokeSpreadsAroundThePoint)
{
    Effect_Create(true, 4, 200, 100, 2, 0);
    for (const CParticle& p : ParticleSystem_Get(g_EffectSystemBelow)->particles) {
        // Size 2 scatters up to 30 pixels either way, with the upper end left out: 200 - 30 = 170
        // up to, but not reaching, 230.
        EXPECT_GE(p.x, 170.0f);
        EXPECT_LT(p.x, 230.0f);
        EXPECT_GE(p.y, 70.0f);
        EXPECT_LT(p.y, 130.0f);
        // The offsets are whole pixels, so x has no fraction.
        EXPECT_EQ(p.x, std::trunc(p.x));
    }
}

TEST_F(ParticleEffectTest, ClearRemovesTheParticlesAndKeepsTheSystems)
{
    Effect_Create(true, 3, 0, 0, 1, 0);
    Effect_Create(false, 0, 0, 0, 1, 0);
    // A depth set by hand has to survive Effect_Clear, unlike ParticleSystem_Clear, which puts the
    // depth back to 0.
    ParticleSystem_Depth(g_EffectSystemAbove, -5);
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemBelow), 0);
    EXPECT_EQ(ParticleSystem_Count(g_EffectSystemAbove), 0);
    EXPECT_TRUE(ParticleSystem_Exists(g_EffectSystemBelow));
    EXPECT_EQ(ParticleSystem_Get(g_EffectSystemBelow)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(g_EffectSystemAbove)->depth, -5.0f);
    // Before any effect, and with systems destroyed, clearing does nothing.
    Particle_ResetRunState();
    // With the tables empty, clearing must not make the systems as a side effect.
    Effect_Clear();
    EXPECT_EQ(g_ParticleSystems.size(), 0u);
}

}  // namespace
