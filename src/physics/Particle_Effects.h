// Ready-made effects: twelve kinds of particle burst (explosion, ring,
// ellipse, firework, smoke, rising smoke, star, spark, flare, cloud, rain,
// snow) in three sizes and a colour, drawn below or above everything else.
// They use two particle systems of their own (depth 100000 below, -100000
// above) and 35 private particle types, all made on first use.
#pragma once
#include <cstdint>

constexpr int kEffectKindCount = 12;
constexpr int kEffectTypeCount = 35;
constexpr float kEffectDepthBelow = 100000.0f;
constexpr float kEffectDepthAbove = -100000.0f;

// Particle system ids, -1 until made.
extern int g_EffectSystemBelow;
extern int g_EffectSystemAbove;

struct EffectTypes {
    int  ids[kEffectTypeCount] = {};
    bool made = false;
};
extern EffectTypes g_EffectTypes;

// Runs the kind's recipe on the below or above system (making the systems
// and types first when needed). A kind outside 0..11 makes nothing. Sizes:
// 0 small, 2 large, any other value medium.
void Effect_Create(bool below, int kind, float x, float y, int size, int colour);
void Effect_EnsureSystems();
// Removes every particle of both systems; the systems and their depths stay.
void Effect_Clear();
// The factor that keeps effects at the speed they have at 30 steps a second:
// 30 over the room speed, or over the measured frame rate when that falls
// well behind; 1 at 30 steps a second or fewer.
float Effect_SpeedFactor();

// The type table was freed: the types are made again at the next effect.
void Effect_ForgetTypes();
// The system table was freed: the systems are made again at the next effect.
void Effect_ForgetSystems();
