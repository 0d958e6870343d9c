// The particles a small scene makes, step by step, pinned down whole: three
// types that spawn each other while alive and at death, with every colour
// mode, wiggles and gravity, fed by four emitters (each region shape and
// distribution, bursts, streams and chances). After each of 40 updates the
// live particles' records, in their order, and the random generator's next
// value go into one checksum, so a change in which particles exist, in their
// order, their lifetimes or in the order the random generator is drawn from
// shows up. The values were taken from the runner before its particle
// drawing and storage were reworked.
#include "ParticleFixture.h"

#include <cstring>

namespace {

uint64_t Mix(uint64_t h, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

template <class T>
uint64_t MixValue(uint64_t h, T v)
{
    return Mix(h, &v, sizeof v);
}

uint64_t MixParticle(uint64_t h, const CParticle& p)
{
    h = MixValue(h, p.alive);
    for (int32_t v : {p.type, p.age, p.life, p.image, p.random}) h = MixValue(h, v);
    for (float v : {p.x, p.y, p.xprevious, p.yprevious, p.speed, p.direction, p.angle, p.alpha, p.size})
        h = MixValue(h, v);
    return MixValue(h, p.colour);
}

TEST_F(ParticleTest, ASmallSceneMakesTheSameParticlesInTheSameOrder)
{
    Random_SetSeed(12345);
    const int s = ParticleSystem_Create();
    const int a = ParticleType_Create(), b = ParticleType_Create(), c = ParticleType_Create();
    ParticleType_Life(a, 10, 30);
    ParticleType_Speed(a, 1, 3, -0.01f, 0.5f);
    ParticleType_Direction(a, 0, 360, 1.5f, 10);
    ParticleType_Gravity(a, 0.1f, 270);
    ParticleType_Orientation(a, 0, 90, 2, 5, true);
    ParticleType_Size(a, 0.5f, 1.5f, -0.01f, 0.2f);
    ParticleType_ColorRGB(a, 10, 200, 20, 100, 0, 255);
    ParticleType_Alpha3(a, 1, 0.5f, 0);
    ParticleType_Death(a, 2, b);
    ParticleType_Life(b, 5, 8);
    ParticleType_Speed(b, 0.5f, 1, 0, 0);
    ParticleType_Direction(b, 80, 100, 0, 0);
    ParticleType_Color2(b, 0x0000FF, 0xFF0000);
    ParticleType_Step(b, -3, c);
    ParticleType_Sprite(b, -1, true, false, true);
    ParticleType_Life(c, 3, 3);
    ParticleType_ColorHSV(c, 0, 255, 100, 200, 150, 255);
    ParticleType_Speed(c, 2, 2, 0.1f, 0);
    ParticleType_Death(c, -5, a);
    const int d = ParticleType_Create();
    ParticleType_Life(d, 4, 12);
    ParticleType_ColorMix(d, 0x112233, 0xFFEEDD);
    ParticleType_Color3(a, 0x00FF00, 0x0000FF, 0xFF0000);   // a's colours over its life, the range kept
    ParticleType_Step(d, 1, b);

    const int rect = ParticleEmitter_Create(s), ellipse = ParticleEmitter_Create(s);
    const int diamond = ParticleEmitter_Create(s), line = ParticleEmitter_Create(s);
    ParticleEmitter_Region(s, rect, 0, 100, 0, 50, kRegionRectangle, kDistrGaussian);
    ParticleEmitter_Region(s, ellipse, 50, 150, 50, 150, kRegionEllipse, kDistrInvGaussian);
    ParticleEmitter_Region(s, diamond, 200, 260, 10, 70, kRegionDiamond, kDistrLinear);
    ParticleEmitter_Region(s, line, 0, 100, 0, 50, kRegionLine, kDistrInvGaussian);
    ParticleEmitter_Stream(s, rect, a, 3);
    ParticleEmitter_Burst(s, ellipse, d, 40);
    ParticleEmitter_Stream(s, diamond, d, -2);
    ParticleEmitter_Stream(s, line, c, 2);
    ParticleSystem_CreateParticles(s, 30, 40, a, 5);
    ParticleSystem_CreateParticlesColour(s, 60, 20, b, 0x445566, 4);

    uint64_t h = 1469598103934665603ull;
    std::vector<int> counts;
    for (int step = 0; step < 40; ++step) {
        ParticleSystem_Update(s);
        if (step == 20) ParticleEmitter_Burst(s, diamond, a, 25);
        const CParticleSystem* sys = ParticleSystem_Get(s);
        counts.push_back(int(sys->particles.size()));
        h = MixValue(h, uint32_t(sys->particles.size()));
        for (const CParticle& p : sys->particles) h = MixParticle(h, p);
        h = MixValue(h, Random_Next32());
    }
    const std::vector<int> expected = {108, 185, 270, 337, 373, 402, 400, 377, 356, 309, 254, 227, 205, 188,
                                       188, 197, 213, 235, 246, 257, 285, 305, 330, 341, 341, 335, 349, 349,
                                       352, 359, 366, 371, 407, 429, 431, 428, 418, 423, 409, 403};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(h, 883970560687094029ull);
    EXPECT_EQ(Reports(), "");
}

}  // namespace
