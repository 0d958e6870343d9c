/*
 * Builds ready-made effects, from explosions and smoke to rain and snow, out of short-lived
 * particles. Effect_Create is the entry: it makes sure the two shared systems and the table of
 * particle types exist, picks the system below or above, works out a speed factor and hands over
 * to one helper per kind. A helper first writes the settings of its types and then creates
 * particles from them, so the settings must come before the creation call. System ids and type
 * table are global and live across effects until one of the forget functions resets them.
 */
#include "physics/Particle_Effects.h"

#include "core/Random.h"
#include "core/RealConvert.h"
#include "physics/Particle_Main.h"
#include "physics/Particle_System.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

// -1 stands for no system yet. Effect_EnsureSystems tests the ids on each effect, so a system
// destroyed elsewhere is replaced by the next one.
int g_EffectSystemBelow = -1;
int g_EffectSystemAbove = -1;
EffectTypes g_EffectTypes;

namespace {

// Slots of g_EffectTypes.ids, in the order the types are made.
enum : int {
    // A slot is the base plus the size, except that an explosion takes two per size: size 2 uses 4
    // and 5, which is why the rings start at 6. Rain and snow have one slot each for all sizes.
    kExplosion = 0,   // pairs A, B for sizes 0, 1, 2
    kRing = 6, kEllipse = 9, kFirework = 12, kSmoke = 15, kSmokeUp = 18, kStar = 21, kSpark = 24, kFlare = 27,
    kCloud = 30, kRain = 33, kSnow = 34,
};

// Values that scale with the speed factor f: a rate times f, a life over f
// rounded to the nearest whole step (halves to even).
struct Scaled {
    // At f = 0.5 a speed of 4 becomes 2 and a life of 15 steps becomes 30, so a particle at
    // constant speed still covers 60 pixels. The factor must not be 0, since Life divides by it;
    // Effect_SpeedFactor gives values above 0 and up to 1.
    float f;
    float operator()(double v) const { return float(v * double(f)); }
    int Life(double steps) const { return Real_RoundToInt32(steps / double(f)); }
};

void OrientationRandom(int t)
{
    ParticleType_Orientation(t, 0, 360, 0, 0, false);
}

// Two layers: twenty particles in the caller's colour flying out in all directions, and a single
// black one that is given no speed and grows in place. The size indexes the rows directly, so it
// must be 0 to 2.
void Explosion(int sys, float x, float y, int size, uint32_t colour, const Scaled& f)
{
    struct Row { float size; double sizeInc, speed, speedInc; int lifeMin, lifeMax; double sizeIncB; int lifeB; };
    static const Row kRows[3] = {
        {0.1f, 0.05, 2, -0.1, 10, 15, 0.1, 15},
        {0.3f, 0.1, 4, -0.18, 12, 17, 0.2, 17},
        {0.4f, 0.2, 7, -0.2, 15, 20, 0.4, 20},
    };
    const Row& r = kRows[size];
    const int a = g_EffectTypes.ids[kExplosion + 2 * size];
    const int b = g_EffectTypes.ids[kExplosion + 2 * size + 1];
    ParticleType_Shape(a, 10);
    ParticleType_Size(a, r.size, r.size, f(r.sizeInc), 0);
    OrientationRandom(a);
    ParticleType_Direction(a, 0, 360, 0, 0);
    ParticleType_Speed(a, f(r.speed), f(r.speed), f(r.speedInc), 0);
    ParticleType_Alpha2(a, 0.6f, 0);
    ParticleType_Life(a, f.Life(r.lifeMin), f.Life(r.lifeMax));
    ParticleSystem_CreateParticlesColour(sys, x, y, a, colour, 20);
    ParticleType_Shape(b, 10);
    ParticleType_Size(b, r.size, r.size, f(r.sizeIncB), 0);
    OrientationRandom(b);
    ParticleType_Alpha2(b, 0.8f, 0);
    ParticleType_Life(b, f.Life(r.lifeB), f.Life(r.lifeB));
    ParticleSystem_CreateParticlesColour(sys, x, y, b, 0, 1);
}

// Ring and ellipse: a ring picture growing from nothing, the ellipse flattened.
void RingOrEllipse(int sys, float x, float y, int size, uint32_t colour, const Scaled& f, bool ellipse)
{
    // Growth times life sets the final size: the small ring reaches 0.15 * 10 = 1.5 to 0.15 * 12 =
    // 1.8. At half speed 0.075 * 20 gives the same 1.5.
    static const double kRingInc[3] = {0.15, 0.25, 0.4};
    static const double kEllipseInc[3] = {0.2, 0.35, 0.6};
    static const int kLife[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    const int t = g_EffectTypes.ids[(ellipse ? kEllipse : kRing) + size];
    ParticleType_Shape(t, 6);
    ParticleType_Size(t, 0, 0, f(ellipse ? kEllipseInc[size] : kRingInc[size]), 0);
    ParticleType_Life(t, f.Life(kLife[size][0]), f.Life(kLife[size][1]));
    ParticleType_Alpha2(t, 1, 0);
    // Ellipses have slots of their own, so this flattening does not carry over to rings.
    if (ellipse) ParticleType_Scale(t, 1, 0.5f);
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
}

void Firework(int sys, float x, float y, int size, uint32_t colour, const Scaled& f)
{
    static const double kSpeedMax[3] = {3, 6, 8};
    static const int kLife[3][2] = {{15, 25}, {20, 30}, {30, 40}};
    static const double kGravity[3] = {0.1, 0.15, 0.17};
    static const int kCount[3] = {75, 150, 250};
    const int t = g_EffectTypes.ids[kFirework + 1];   // one type serves every size
    ParticleType_Shape(t, 8);
    ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
    ParticleType_Speed(t, f(0.5), f(kSpeedMax[size]), 0, 0);
    ParticleType_Direction(t, 0, 360, 0, 0);
    // Direction 270 points down the screen, so the sparks fly out evenly and then sink.
    ParticleType_Gravity(t, f(kGravity[size]), 270);
    ParticleType_Alpha2(t, 1, 0.4f);
    ParticleType_Life(t, f.Life(kLife[size][0]), f.Life(kLife[size][1]));
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, kCount[size]);
}

void Smoke(int sys, float x, float y, int size, uint32_t colour, const Scaled& f, bool rising)
{
    static const float kSize[3][2] = {{0.2f, 0.4f}, {0.4f, 0.7f}, {0.4f, 1.0f}};
    static const int kLife[3] = {25, 30, 50};
    static const int kCount[3] = {6, 11, 16};
    static const int kHalf[3] = {5, 15, 30};
    static const double kSpeed[3][2] = {{3, 4}, {5, 6}, {6, 7}};
    const int t = g_EffectTypes.ids[(rising ? kSmokeUp : kSmoke) + size];
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, kSize[size][0], kSize[size][1], f(-0.01), 0);
    ParticleType_Alpha2(t, 0.4f, 0);
    ParticleType_Life(t, f.Life(kLife[size]), f.Life(kLife[size]));
    // Plain smoke gets no speed or direction here; only the rising kind is sent straight up.
    if (rising) {
        ParticleType_Speed(t, f(kSpeed[size][0]), f(kSpeed[size][1]), 0, 0);
        ParticleType_Direction(t, 90, 90, 0, 0);
    }
    const int h = kHalf[size];
    // Puffs are created one by one so that each has its own offset in a square reaching about h to
    // either side of the point. dy is drawn before dx; swapping them would change the picture for
    // a given random seed.
    for (int i = 0; i < kCount[size]; ++i) {
        const double dy = double(Random_Int(2 * h));
        const double dx = double(Random_Int(2 * h));
        ParticleSystem_CreateParticlesColour(sys, float(x - h + dx), float(y - h + dy), t, colour, 1);
    }
}

// Star, spark and flare share their sizes and lives.
void Shrinking(int sys, int t, int shape, float x, float y, int size, uint32_t colour, const Scaled& f)
{
    // Each shrink rate uses up the whole size over the life: 0.4 - 0.02 * 20, 0.75 - 0.03 * 25 and
    // 1.2 - 0.04 * 30 all end at 0. Change a size, rate or life only together with the other two.
    static const float kSize[3] = {0.4f, 0.75f, 1.2f};
    static const double kInc[3] = {-0.02, -0.03, -0.04};
    static const int kLife[3] = {20, 25, 30};
    ParticleType_Shape(t, shape);
    ParticleType_Size(t, kSize[size], kSize[size], f(kInc[size]), 0);
    ParticleType_Life(t, f.Life(kLife[size]), f.Life(kLife[size]));
    OrientationRandom(t);
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
}

void Cloud(int sys, float x, float y, int size, uint32_t colour, const Scaled& f)
{
    static const float kSize[3] = {2, 4, 8};
    const int t = g_EffectTypes.ids[kCloud + size];
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, kSize[size], kSize[size], 0, 0);
    ParticleType_Life(t, f.Life(100), f.Life(100));
    ParticleType_Scale(t, 1, 0.5f);
    // Fades in from nothing to 0.3 and out again, so a cloud neither pops up nor vanishes
    // abruptly.
    ParticleType_Alpha3(t, 0, 0.3f, 0);
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
}

// Without a current room both sizes are 0, which also brings the lives of rain and snow to 0.
void RoomSize(double& w, double& h)
{
    w = g_RunRoom ? double(g_RunRoom->width) : 0.0;
    h = g_RunRoom ? double(g_RunRoom->height) : 0.0;
}

void Rain(int sys, int size, uint32_t colour, const Scaled& f)
{
    static const int kCount[3] = {2, 5, 9};
    double w, h;
    RoomSize(w, h);
    const int t = g_EffectTypes.ids[kRain];
    ParticleType_Shape(t, 3);
    ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
    ParticleType_Orientation(t, 0, 0, 0, 0, true);
    ParticleType_Speed(t, f(7), f(7), 0, 0);
    ParticleType_Direction(t, 260, 260, 0, 0);
    ParticleType_Alpha1(t, 0.4f);
    // The life follows the room height so that drops cross the whole room. For a height of 480 it
    // is 96 steps at speed 7, a path of 672 pixels; at half speed it is 192 steps at 3.5, the same
    // path.
    const int life = f.Life(h * double(0.2f));
    ParticleType_Life(t, life, life);
    for (int i = 0; i < kCount[size]; ++i) {
        // Drops start 10 to 30 pixels above the room, out of sight. Direction 260 leans left, so
        // the starting range runs a fifth past the right edge to keep that side supplied.
        const double y = Random_Real(20) - 30;
        const double x = Random_Real(1) * 1.2 * w;
        ParticleSystem_CreateParticlesColour(sys, float(x), float(y), t, colour, 1);
    }
}

void Snow(int sys, int size, uint32_t colour, const Scaled& f)
{
    static const int kCount[3] = {1, 3, 7};
    double w, h;
    RoomSize(w, h);
    const int t = g_EffectTypes.ids[kSnow];
    ParticleType_Shape(t, 13);
    ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
    ParticleType_Alpha1(t, 0.6f);
    OrientationRandom(t);
    ParticleType_Speed(t, f(2.5), f(3), 0, 0);
    ParticleType_Direction(t, 240, 300, 0, 20);
    // At speeds 2.5 to 3 this gives a path of 1.25 to 1.5 room heights, 600 to 720 pixels for a
    // height of 480.
    const int life = f.Life(h * 0.5);
    ParticleType_Life(t, life, life);
    for (int i = 0; i < kCount[size]; ++i) {
        const double y = Random_Real(20) - 30;
        // Flakes drift to both sides, so the range is moved 60 left to overlap both edges: a width
        // of 640 gives -60 to 708.
        const double x = Random_Real(1) * 1.2 * w - 60;
        ParticleSystem_CreateParticlesColour(sys, float(x), float(y), t, colour, 1);
    }
}

void CreateTypes()
{
    for (int& id : g_EffectTypes.ids) id = ParticleType_Create();
    g_EffectTypes.made = true;
}

} // namespace

// Effects are tuned for 30 steps a second, and faster games get a smaller factor. While the
// measured rate is close to the room speed, the room speed is used, which keeps the factor steady:
// 60 with 55 frames gives 30 / 60 = 0.5. When the game lags, the measured rate counts: 60 with 40
// frames gives 0.75. The test for more than 30 frames also keeps a rate of 0 out of the divisions.
float Effect_SpeedFactor()
{
    const int r = g_RunRoom ? g_RunRoom->speed : 0;
    const int frames = g_Fps;
    if (r > 30 && frames > 30) {
        if (double(r) / double(frames) < 1.2) return float(30.0 / double(r));
        return float(30.0 / double(frames));
    }
    return 1.0f;
}

void Effect_EnsureSystems()
{
    if (!ParticleSystem_Exists(g_EffectSystemBelow)) {
        g_EffectSystemBelow = ParticleSystem_Create();
        ParticleSystem_Depth(g_EffectSystemBelow, kEffectDepthBelow);
    }
    if (!ParticleSystem_Exists(g_EffectSystemAbove)) {
        g_EffectSystemAbove = ParticleSystem_Create();
        ParticleSystem_Depth(g_EffectSystemAbove, kEffectDepthAbove);
    }
    if (!g_EffectTypes.made) CreateTypes();
}

void Effect_Create(bool below, int kind, float x, float y, int size, int colour)
{
    // Runs before the kind is checked, so even an unknown kind leaves the systems and types in
    // place.
    Effect_EnsureSystems();
    if (kind < 0 || kind >= kEffectKindCount) return;
    const int sys = below ? g_EffectSystemBelow : g_EffectSystemAbove;
    const Scaled f{Effect_SpeedFactor()};
    // Any size other than 0 and 2 counts as medium, for example -1 or 7, which keeps the helpers'
    // table indices in range.
    const int s = size == 0 ? 0 : size == 2 ? 2 : 1;
    const uint32_t c = uint32_t(colour);
    const int* ids = g_EffectTypes.ids;
    switch (kind) {
    case 0: Explosion(sys, x, y, s, c, f); break;
    case 1: RingOrEllipse(sys, x, y, s, c, f, false); break;
    case 2: RingOrEllipse(sys, x, y, s, c, f, true); break;
    case 3: Firework(sys, x, y, s, c, f); break;
    case 4: Smoke(sys, x, y, s, c, f, false); break;
    case 5: Smoke(sys, x, y, s, c, f, true); break;
    case 6: Shrinking(sys, ids[kStar + s], 4, x, y, s, c, f); break;
    case 7: Shrinking(sys, ids[kSpark + s], 9, x, y, s, c, f); break;
    case 8: Shrinking(sys, ids[kFlare + s], 8, x, y, s, c, f); break;
    case 9: Cloud(sys, x, y, s, c, f); break;
    // Rain and snow ignore the position and spread over the width of the room.
    case 10: Rain(sys, s, c, f); break;
    case 11: Snow(sys, s, c, f); break;
    }
}

// Removes the particles only; systems and types stay for the next effect. Missing systems are not
// made first, so an id can still be -1 here.
void Effect_Clear()
{
    ParticleSystem_ClearParticles(g_EffectSystemBelow);
    ParticleSystem_ClearParticles(g_EffectSystemAbove);
}

// Puts the table back to its starting state, so the next effect makes a new set of types. Nothing
// is destroyed here; the old ids are just dropped.
void Effect_ForgetTypes()
{
    g_EffectTypes = EffectTypes();
}

// Drops the ids without destroying the systems. Keeping stale ids would be risky if their numbers
// were handed out again, as the existence test would then accept a system that is not the effects'
// own.
void Effect_ForgetSystems()
{
    g_EffectSystemBelow = -1;
    g_EffectSystemAbove = -1;
}
