// Particle types: the table, the setters, the random draw in a range and the
// colour rule.
#include "ParticleFixture.h"

#include <cmath>

namespace {

// An id is the index of a slot. Destroying type 0 empties its slot but leaves the table at three
// entries, so the next create returns 0 again; only when no slot is empty does the table grow.
TEST_F(ParticleTest, CreateTakesTheFirstEmptySlot)
{
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    ParticleType_Destroy(0);
    EXPECT_FALSE(ParticleType_Exists(0));
    EXPECT_TRUE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(g_ParticleTypes.size(), 3u);
    EXPECT_EQ(ParticleType_Create(), 3);   // the table grows by exactly one
    EXPECT_EQ(g_ParticleTypes.size(), 4u);
}

TEST_F(ParticleTest, SettersIgnoreIdsOutsideTheTableAndEmptySlots)
{
    const int t = ParticleType_Create();
    ParticleType_Destroy(t);
    // Four kinds of bad id: below the table, a slot inside it that has been emptied, just past its
    // end, and so large that growing the table to reach it would ask for a huge allocation.
    for (int id : {-1, t, 5, 1 << 30}) {
        ParticleType_Shape(id, 3);
        ParticleType_Size(id, 1, 2, 3, 4);
        ParticleType_Color1(id, 5);
        ParticleType_Alpha2(id, 1, 0);
        ParticleType_Clear(id);
        ParticleType_Destroy(id);
        // A setter must not bring the emptied slot back to life either, so the id still has to be
        // absent after the calls.
        EXPECT_FALSE(ParticleType_Exists(id)) << id;
    }
}

// A type holds three alpha values, for birth, mid life and end. Two given values fill the outer
// ones and their average the middle, here (1 + 0) / 2 = 0.5; a single value fills all three.
TEST_F(ParticleTest, AlphaTwoPutsTheAverageAtMidLife)
{
    const int t = ParticleType_Create();
    ParticleType_Alpha2(t, 1, 0);
    const CParticleType* p = ParticleType_Get(t);
    EXPECT_EQ(p->alpha1, 1.0f);
    EXPECT_EQ(p->alpha2, 0.5f);
    EXPECT_EQ(p->alpha3, 0.0f);
    ParticleType_Alpha1(t, 0.25f);
    EXPECT_EQ(p->alpha1, 0.25f);
    EXPECT_EQ(p->alpha2, 0.25f);
    EXPECT_EQ(p->alpha3, 0.25f);
}

TEST_F(ParticleTest, ClearKeepsTheBlendAndTheLastThreeColourValues)
{
    const int t = ParticleType_Create();
    ParticleType_Blend(t, true);
    // Six different values, so that each one surviving the clear can be told from its neighbours
    // and from the defaults.
    ParticleType_ColorRGB(t, 1, 2, 3, 4, 5, 6);
    ParticleType_Sprite(t, 4, false, true, true);
    ParticleType_Size(t, 2, 3, 0.5f, 0.1f);
    ParticleType_Life(t, 5, 6);
    ParticleType_Gravity(t, 1, 90);
    ParticleType_Orientation(t, 1, 2, 3, 4, true);
    ParticleType_Clear(t);
    const CParticleType* p = ParticleType_Get(t);
    EXPECT_TRUE(p->additive);
    EXPECT_EQ(p->colour[3], 4u);
    EXPECT_EQ(p->colour[4], 5u);
    EXPECT_EQ(p->colour[5], 6u);
    CParticleType fresh;
    EXPECT_EQ(p->colour[0], fresh.colour[0]);
    EXPECT_EQ(p->colourMode, kColourOne);
    EXPECT_EQ(p->sprite, -1);
    // The sprite call passed false, true, true for these three flags, the reverse of what is
    // expected here, so a flag that the clear missed would show.
    EXPECT_TRUE(p->animate);
    EXPECT_FALSE(p->stretch);
    EXPECT_FALSE(p->randomImage);
    EXPECT_EQ(p->sizeMin, 1.0f);
    EXPECT_EQ(p->sizeIncrement, 0.0f);
    EXPECT_EQ(p->lifeMin, 100);
    EXPECT_EQ(p->lifeMax, 100);
    EXPECT_EQ(p->gravityAmount, 0.0f);
    EXPECT_EQ(p->gravityDirection, 270.0f);
    EXPECT_FALSE(p->angleRelative);
    // A new type starts with the blend off and values 4 to 6 zero.
    const CParticleType* n = ParticleType_Get(ParticleType_Create());
    EXPECT_FALSE(n->additive);
    EXPECT_EQ(n->colour[3], 0u);
    EXPECT_EQ(n->colour[0], 0xFFFFFFu);
}

// A sprite of -1 means none. Setting a shape has to drop the sprite as well as store the shape
// number.
TEST_F(ParticleTest, ShapeDropsTheSprite)
{
    const int t = ParticleType_Create();
    ParticleType_Sprite(t, 3, true, false, false);
    EXPECT_EQ(ParticleType_Get(t)->sprite, 3);
    ParticleType_Shape(t, 4);
    EXPECT_EQ(ParticleType_Get(t)->sprite, -1);
    EXPECT_EQ(ParticleType_Get(t)->shape, 4);
}

TEST_F(ParticleTest, ColourSettersSetTheModeAndOnlyTheirValues)
{
    const int t = ParticleType_Create();
    const CParticleType* p = ParticleType_Get(t);
    ParticleType_ColorHSV(t, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(p->colourMode, kColourHSV);
    ParticleType_Color2(t, 10, 20);
    EXPECT_EQ(p->colourMode, kColourTwo);
    // The two-colour setter writes only the first two values; 3 to 6 are still those of the HSV
    // call.
    const uint32_t after2[6] = {10, 20, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p->colour[i], after2[i]) << i;
    ParticleType_ColorMix(t, 7, 8);
    EXPECT_EQ(p->colourMode, kColourMix);
    ParticleType_Color3(t, 30, 40, 50);
    EXPECT_EQ(p->colourMode, kColourThree);
    ParticleType_Color1(t, 60);
    EXPECT_EQ(p->colourMode, kColourOne);
    // 60 comes from the last call, 40 and 50 from the three-colour call and 4 to 6 from the HSV
    // call. The 7 and 8 of the mix were overwritten on the way.
    const uint32_t after1[6] = {60, 40, 50, 4, 5, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p->colour[i], after1[i]) << i;
    ParticleType_ColorRGB(t, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(p->colourMode, kColourRGB);
}

TEST_F(ParticleTest, RandomInRangeWithoutWidthIsTheMinimumAndDrawsNothing)
{
    struct Case { float min, max; int distribution; };
    // Equal ends, a maximum below the minimum, and a distribution number outside 0 to 2: each must
    // give the minimum.
    const Case kCases[] = {{5, 5, 0}, {5, 5, 1}, {5, 5, 2}, {5, 3, 0}, {5, 3, 1}, {5, 3, 2}, {-1, -1, 7}};
    for (const Case& c : kCases) {
        Random_SetSeed(42);
        EXPECT_EQ(Particle_RandomInRange(c.min, c.max, c.distribution), c.min) << c.min << " " << c.max;
        Random_SetSeed(42);
        // The first number after seeding is the reference. If the call below used up a number, the
        // next one would be the second of the sequence, and all later random results would shift.
        const uint32_t first = Random_Next32();
        Random_SetSeed(42);
        Particle_RandomInRange(c.min, c.max, c.distribution);
        EXPECT_EQ(Random_Next32(), first) << "a random number was drawn";
    }
}

TEST_F(ParticleTest, GaussianDrawsStayInRangeAndInverseGaussianFavoursTheEnds)
{
    // The fixed seed makes the counts the same on every run, so the limits below cannot fail by
    // chance.
    Random_SetSeed(7);
    int middle[3] = {0, 0, 0}, ends[3] = {0, 0, 0};
    const int kDraws = 6000;
    for (int d = 0; d < 3; ++d) {
        for (int i = 0; i < kDraws; ++i) {
            const float v = Particle_RandomInRange(10, 20, d);
            ASSERT_GE(v, 10.0f) << d;
            ASSERT_LE(v, 20.0f) << d;
            if (v >= 14 && v < 16) ++middle[d];
            // The two end pieces are each a tenth of the range, together a fifth like the middle
            // piece, so the counts can be compared directly.
            if (v < 11 || v >= 19) ++ends[d];
        }
    }
    // Linear: each fifth of the range about as often.
    EXPECT_NEAR(double(middle[0]) / kDraws, 0.2, 0.03);
    // About 1200 of the 6000 draws are expected here; the tolerance of 0.03 allows 180 either way.
    EXPECT_NEAR(double(ends[0]) / kDraws, 0.2, 0.03);
    EXPECT_GT(middle[1], 2 * middle[0]);
    EXPECT_LT(ends[1], ends[0] / 4);
    EXPECT_LT(middle[2], middle[0] / 2);
    EXPECT_GT(ends[2], ends[0]);
}

// The colour rule over the life: two colours blend and keep the end colour
// past the life; three colours go through the middle one.
TEST_F(ParticleTest, ColourOverTheLife)
{
    const int two = ParticleType_Create();
    ParticleType_Color2(two, 0x000000, 0x0000FF);
    const int three = ParticleType_Create();
    ParticleType_Color3(three, 0x0000FF, 0x00FF00, 0xFF0000);
    struct Case { int type, age, life; uint32_t expect; };
    // Age over life is the blend factor. At 5 of 10 the two-colour type gives 255 * 0.5 = 127.5,
    // rounded to 128, or 0x80, while the three-colour type is exactly at its middle colour.
    const Case kCases[] = {
        {two, 0, 10, 0x000000},  {two, 5, 10, 0x000080},   {two, 10, 10, 0x0000FF},
        {two, 25, 10, 0x0000FF},  // past the life: factor capped at 1
        {two, 3, 0, 0x000000},    // no life: the birth colour
        {three, 0, 10, 0x0000FF}, {three, 5, 10, 0x00FF00}, {three, 10, 10, 0xFF0000}, {three, 40, 10, 0xFF0000},
        {three, 1, 4, 0x008080},   // a quarter: halfway from the first to the second, 127.5 rounds to even
    };
    for (const Case& c : kCases) {
        CParticle p;
        p.type = c.type;
        p.age = c.age;
        p.life = c.life;
        // No case expects this colour, so an update that left it alone would fail.
        p.colour = 0x123456;
        Particle_UpdateColour(p);
        EXPECT_EQ(p.colour, c.expect) << c.type << " " << c.age << "/" << c.life;
    }
}

TEST_F(ParticleTest, BirthColoursOfRangesAndMixStayInTheirRanges)
{
    const int rgb = ParticleType_Create();
    // The values are minimum and maximum pairs for red, green and blue, with red in the lowest
    // byte of the colour.
    ParticleType_ColorRGB(rgb, 10, 20, 100, 100, 250, 255);
    const int hsv = ParticleType_Create();
    ParticleType_ColorHSV(hsv, 0, 0, 0, 0, 200, 200);   // grey 200
    const int mix = ParticleType_Create();
    // The two ends differ only in the lowest byte, so whatever the mix factor, the upper two bytes
    // must stay zero.
    ParticleType_ColorMix(mix, 0x000000, 0x0000FF);
    Random_SetSeed(3);
    for (int i = 0; i < 200; ++i) {
        CParticle p;
        p.type = rgb;
        Particle_UpdateColour(p);
        EXPECT_GE(p.colour & 0xFF, 10u);
        // The upper end of a range is not reached: 10 to 20 gives at most 19.
        EXPECT_LT(p.colour & 0xFF, 20u);
        EXPECT_EQ((p.colour >> 8) & 0xFF, 100u);
        // The shift has no mask, so a stray bit above the 24 colour bits would break the upper
        // limit below.
        EXPECT_GE(p.colour >> 16, 250u);
        EXPECT_LE(p.colour >> 16, 255u);
        p.type = hsv;
        Particle_UpdateColour(p);
        EXPECT_EQ(p.colour, 0xC8C8C8u);
        p.type = mix;
        Particle_UpdateColour(p);
        EXPECT_EQ(p.colour & 0xFFFF00u, 0u);
        // Later updates keep a birth colour of these modes.
        const uint32_t born = p.colour;
        p.age = 5;
        p.life = 10;
        // At half its life a two-colour type would get a new blend here; a mixed colour is drawn
        // once at birth and must not be drawn again.
        Particle_UpdateColour(p);
        EXPECT_EQ(p.colour, born);
    }
}

}  // namespace
