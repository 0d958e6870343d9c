/*
 * Lets scripts drive the particle engine: each handler converts its script arguments to plain
 * numbers and passes them to one type, system, emitter or effect call. The handlers hold no state
 * and cannot see how many arguments arrived, so the table near the end must register each with the
 * count its body reads. Handlers that answer a question write a real into the result, and the
 * others leave it alone. InitParticleFunctions walks the table to make the names known to scripts.
 */
#include "physics/Function_Particle.h"

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "physics/Particle_Effects.h"
#include "physics/Particle_Main.h"
#include "physics/Particle_System.h"

namespace {

// Particle builtins read every argument as a number without a kind check:
// numeric kinds give their value, anything else 0. Ids, counts, colours and
// integer fields are rounded to the nearest integer (halves to even), flags
// are on from 0.5, sizes, speeds, angles and alphas are floats.
double Num(const RValue* args, int n)
{
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL: return v.val;
    case VALUE_INT32: return double(v.v32);
    // A double holds whole numbers exactly up to 2^53, so larger 64-bit values lose their lowest
    // digits here.
    case VALUE_INT64: return double(v.v64);
    // Any nonzero payload counts as 1, so B sees a true boolean as on.
    case VALUE_BOOL: return double(v.v64 != 0);
    // A string passed as an id therefore addresses id 0 and raises no error here.
    default: return 0.0;
    }
}
// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int I(const RValue* args, int n) { return Real_RoundToInt32(Num(args, n)); }
// 0.5 is on, 0.49 is off, and negative numbers and NaN are off.
bool B(const RValue* args, int n) { return Num(args, n) >= 0.5; }
// A float keeps about seven digits: 16777217 arrives as 16777216.
float F(const RValue* args, int n) { return float(Num(args, n)); }
// Goes through 64 bits because a colour with its top bit set, such as 4294967295, does not fit a
// signed 32-bit integer. The cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
uint32_t C(const RValue* args, int n) { return uint32_t(Real_RoundToInt64(Num(args, n))); }

// The common handler signature. The two instances and the argument count have no names, so a
// handler body can use only result and a.
#define PART_ARGS RValue& result, CInstance*, CInstance*, int, RValue* a
// Silences unused-parameter warnings. It expands to two statements, so it would need braces after
// an if.
#define PART_UNUSED (void)result; (void)a

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// Types.
void F_TypeCreate(PART_ARGS) { (void)a; SetReal(result, ParticleType_Create()); }
void F_TypeDestroy(PART_ARGS) { PART_UNUSED; ParticleType_Destroy(I(a, 0)); }
// Scripts get a real, not a boolean kind: 1 when the type exists and 0 when it does not.
void F_TypeExists(PART_ARGS) { SetReal(result, ParticleType_Exists(I(a, 0)) ? 1.0 : 0.0); }
void F_TypeClear(PART_ARGS) { PART_UNUSED; ParticleType_Clear(I(a, 0)); }
void F_TypeShape(PART_ARGS) { PART_UNUSED; ParticleType_Shape(I(a, 0), I(a, 1)); }
// The last three arguments are on/off flags and go through B, so a script may pass a boolean or a
// number.
void F_TypeSprite(PART_ARGS) { PART_UNUSED; ParticleType_Sprite(I(a, 0), I(a, 1), B(a, 2), B(a, 3), B(a, 4)); }
void F_TypeSize(PART_ARGS) { PART_UNUSED; ParticleType_Size(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
void F_TypeScale(PART_ARGS) { PART_UNUSED; ParticleType_Scale(I(a, 0), F(a, 1), F(a, 2)); }
void F_TypeLife(PART_ARGS) { PART_UNUSED; ParticleType_Life(I(a, 0), I(a, 1), I(a, 2)); }
void F_TypeStep(PART_ARGS) { PART_UNUSED; ParticleType_Step(I(a, 0), I(a, 1), I(a, 2)); }
void F_TypeDeath(PART_ARGS) { PART_UNUSED; ParticleType_Death(I(a, 0), I(a, 1), I(a, 2)); }
void F_TypeSpeed(PART_ARGS) { PART_UNUSED; ParticleType_Speed(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
void F_TypeDirection(PART_ARGS) { PART_UNUSED; ParticleType_Direction(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
void F_TypeOrientation(PART_ARGS)
{
    PART_UNUSED;
    // Five numbers and a flag follow the signature's order; the flag is the sixth argument, hence
    // the count of 6 in the table.
    ParticleType_Orientation(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), B(a, 5));
}
void F_TypeGravity(PART_ARGS) { PART_UNUSED; ParticleType_Gravity(I(a, 0), F(a, 1), F(a, 2)); }
void F_TypeColourMix(PART_ARGS) { PART_UNUSED; ParticleType_ColorMix(I(a, 0), C(a, 1), C(a, 2)); }
void F_TypeColourRGB(PART_ARGS)
{
    PART_UNUSED;
    // The six components go through C and so arrive unsigned: a script's -1 becomes 4294967295.
    ParticleType_ColorRGB(I(a, 0), C(a, 1), C(a, 2), C(a, 3), C(a, 4), C(a, 5), C(a, 6));
}
void F_TypeColourHSV(PART_ARGS)
{
    PART_UNUSED;
    ParticleType_ColorHSV(I(a, 0), C(a, 1), C(a, 2), C(a, 3), C(a, 4), C(a, 5), C(a, 6));
}
void F_TypeColour1(PART_ARGS) { PART_UNUSED; ParticleType_Color1(I(a, 0), C(a, 1)); }
void F_TypeColour2(PART_ARGS) { PART_UNUSED; ParticleType_Color2(I(a, 0), C(a, 1), C(a, 2)); }
void F_TypeColour3(PART_ARGS) { PART_UNUSED; ParticleType_Color3(I(a, 0), C(a, 1), C(a, 2), C(a, 3)); }
void F_TypeAlpha1(PART_ARGS) { PART_UNUSED; ParticleType_Alpha1(I(a, 0), F(a, 1)); }
void F_TypeAlpha2(PART_ARGS) { PART_UNUSED; ParticleType_Alpha2(I(a, 0), F(a, 1), F(a, 2)); }
void F_TypeAlpha3(PART_ARGS) { PART_UNUSED; ParticleType_Alpha3(I(a, 0), F(a, 1), F(a, 2), F(a, 3)); }
void F_TypeBlend(PART_ARGS) { PART_UNUSED; ParticleType_Blend(I(a, 0), B(a, 1)); }

// Systems.
void F_SystemCreate(PART_ARGS) { (void)a; SetReal(result, ParticleSystem_Create()); }
void F_SystemDestroy(PART_ARGS) { PART_UNUSED; ParticleSystem_Destroy(I(a, 0)); }
void F_SystemExists(PART_ARGS) { SetReal(result, ParticleSystem_Exists(I(a, 0)) ? 1.0 : 0.0); }
void F_SystemClear(PART_ARGS) { PART_UNUSED; ParticleSystem_Clear(I(a, 0)); }
void F_SystemDrawOrder(PART_ARGS) { PART_UNUSED; ParticleSystem_DrawOrder(I(a, 0), B(a, 1)); }
// The depth travels as a float, so fractions survive, but whole numbers are exact only up to
// 16,777,216.
void F_SystemDepth(PART_ARGS) { PART_UNUSED; ParticleSystem_Depth(I(a, 0), F(a, 1)); }
void F_SystemPosition(PART_ARGS) { PART_UNUSED; ParticleSystem_Position(I(a, 0), F(a, 1), F(a, 2)); }
void F_SystemAutoUpdate(PART_ARGS) { PART_UNUSED; ParticleSystem_AutomaticUpdate(I(a, 0), B(a, 1)); }
void F_SystemAutoDraw(PART_ARGS) { PART_UNUSED; ParticleSystem_AutomaticDraw(I(a, 0), B(a, 1)); }
// Updates whenever a script asks: the setting made through F_SystemAutoUpdate is not consulted
// here. F_SystemDrawIt does the same for drawing.
void F_SystemUpdate(PART_ARGS) { PART_UNUSED; ParticleSystem_Update(I(a, 0)); }
void F_SystemDrawIt(PART_ARGS) { PART_UNUSED; ParticleSystem_Draw(I(a, 0)); }

// Particles.
void F_ParticlesCreate(PART_ARGS)
{
    PART_UNUSED;
    ParticleSystem_CreateParticles(I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4));
}
void F_ParticlesCreateColour(PART_ARGS)
{
    PART_UNUSED;
    // The colour takes argument 4, which pushes the last integer to argument 5; in
    // F_ParticlesCreate that integer is argument 4.
    ParticleSystem_CreateParticlesColour(I(a, 0), F(a, 1), F(a, 2), I(a, 3), C(a, 4), I(a, 5));
}
void F_ParticlesClear(PART_ARGS) { PART_UNUSED; ParticleSystem_ClearParticles(I(a, 0)); }
void F_ParticlesCount(PART_ARGS) { SetReal(result, ParticleSystem_Count(I(a, 0))); }

// Emitters.
void F_EmitterCreate(PART_ARGS) { SetReal(result, ParticleEmitter_Create(I(a, 0))); }
// An emitter is named by two numbers, the system's id first and then the emitter's, so both must
// be right.
void F_EmitterDestroy(PART_ARGS) { PART_UNUSED; ParticleEmitter_Destroy(I(a, 0), I(a, 1)); }
void F_EmitterDestroyAll(PART_ARGS) { PART_UNUSED; ParticleEmitter_DestroyAll(I(a, 0)); }
void F_EmitterExists(PART_ARGS) { SetReal(result, ParticleEmitter_Exists(I(a, 0), I(a, 1)) ? 1.0 : 0.0); }
void F_EmitterClear(PART_ARGS) { PART_UNUSED; ParticleEmitter_Clear(I(a, 0), I(a, 1)); }
void F_EmitterRegion(PART_ARGS)
{
    PART_UNUSED;
    // Four floats sit between the two ids and the two closing integers. Argument 7 is the highest
    // index read by any handler here.
    ParticleEmitter_Region(I(a, 0), I(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7));
}
void F_EmitterBurst(PART_ARGS) { PART_UNUSED; ParticleEmitter_Burst(I(a, 0), I(a, 1), I(a, 2), I(a, 3)); }
void F_EmitterStream(PART_ARGS) { PART_UNUSED; ParticleEmitter_Stream(I(a, 0), I(a, 1), I(a, 2), I(a, 3)); }

// Effects.
void F_EffectBelow(PART_ARGS) { PART_UNUSED; Effect_Create(true, I(a, 0), F(a, 1), F(a, 2), I(a, 3), int(C(a, 4))); }
// Same call as F_EffectBelow with the first flag turned off. The colour is read unsigned and then
// handed over as an int, so 0xFFFFFFFF arrives as -1 with its bits unchanged.
void F_EffectAbove(PART_ARGS) { PART_UNUSED; Effect_Create(false, I(a, 0), F(a, 1), F(a, 2), I(a, 3), int(C(a, 4))); }
void F_EffectClear(PART_ARGS) { PART_UNUSED; Effect_Clear(); }

#undef PART_ARGS
#undef PART_UNUSED

// One row of the registration table: the name scripts call, the handler behind it and its argument
// count.
struct ParticleBuiltin {
    const char* name;
    BuiltinHandler handler;
    // Must be one more than the highest index the handler reads, because handlers do not check the
    // count: F_TypeOrientation reads up to a[5], so its row says 6.
    int argumentCount;
};

// Both the color and colour spellings have rows that share a handler. The plain part_type_color
// and part_type_alpha names lead to the three-value handlers. Rows are registered in this order,
// so a new one shifts those after it.
const ParticleBuiltin kParticleBuiltins[] = {
    {"part_type_create", F_TypeCreate, 0},
    {"part_type_destroy", F_TypeDestroy, 1},
    {"part_type_exists", F_TypeExists, 1},
    {"part_type_clear", F_TypeClear, 1},
    {"part_type_shape", F_TypeShape, 2},
    {"part_type_sprite", F_TypeSprite, 5},
    {"part_type_size", F_TypeSize, 5},
    {"part_type_scale", F_TypeScale, 3},
    {"part_type_life", F_TypeLife, 3},
    {"part_type_step", F_TypeStep, 3},
    {"part_type_death", F_TypeDeath, 3},
    {"part_type_speed", F_TypeSpeed, 5},
    {"part_type_direction", F_TypeDirection, 5},
    {"part_type_orientation", F_TypeOrientation, 6},
    {"part_type_gravity", F_TypeGravity, 3},
    {"part_type_color_mix", F_TypeColourMix, 3},
    {"part_type_colour_mix", F_TypeColourMix, 3},
    {"part_type_color_rgb", F_TypeColourRGB, 7},
    {"part_type_colour_rgb", F_TypeColourRGB, 7},
    {"part_type_color_hsv", F_TypeColourHSV, 7},
    {"part_type_colour_hsv", F_TypeColourHSV, 7},
    {"part_type_color1", F_TypeColour1, 2},
    {"part_type_colour1", F_TypeColour1, 2},
    {"part_type_color2", F_TypeColour2, 3},
    {"part_type_colour2", F_TypeColour2, 3},
    {"part_type_color3", F_TypeColour3, 4},
    {"part_type_colour3", F_TypeColour3, 4},
    {"part_type_color", F_TypeColour3, 4},
    {"part_type_colour", F_TypeColour3, 4},
    {"part_type_alpha1", F_TypeAlpha1, 2},
    {"part_type_alpha2", F_TypeAlpha2, 3},
    {"part_type_alpha3", F_TypeAlpha3, 4},
    {"part_type_alpha", F_TypeAlpha3, 4},
    {"part_type_blend", F_TypeBlend, 2},
    {"part_system_create", F_SystemCreate, 0},
    {"part_system_destroy", F_SystemDestroy, 1},
    {"part_system_exists", F_SystemExists, 1},
    {"part_system_clear", F_SystemClear, 1},
    {"part_system_draw_order", F_SystemDrawOrder, 2},
    {"part_system_depth", F_SystemDepth, 2},
    {"part_system_position", F_SystemPosition, 3},
    {"part_system_automatic_update", F_SystemAutoUpdate, 2},
    {"part_system_automatic_draw", F_SystemAutoDraw, 2},
    {"part_system_update", F_SystemUpdate, 1},
    {"part_system_drawit", F_SystemDrawIt, 1},
    {"part_particles_create", F_ParticlesCreate, 5},
    {"part_particles_create_color", F_ParticlesCreateColour, 6},
    {"part_particles_create_colour", F_ParticlesCreateColour, 6},
    {"part_particles_clear", F_ParticlesClear, 1},
    {"part_particles_count", F_ParticlesCount, 1},
    {"part_emitter_create", F_EmitterCreate, 1},
    {"part_emitter_destroy", F_EmitterDestroy, 2},
    {"part_emitter_destroy_all", F_EmitterDestroyAll, 1},
    {"part_emitter_exists", F_EmitterExists, 2},
    {"part_emitter_clear", F_EmitterClear, 2},
    {"part_emitter_region", F_EmitterRegion, 8},
    {"part_emitter_burst", F_EmitterBurst, 4},
    {"part_emitter_stream", F_EmitterStream, 4},
    {"effect_create_below", F_EffectBelow, 5},
    {"effect_create_above", F_EffectAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};

} // namespace

// Taken from the table's size, so it follows the rows by itself. Two spellings of one builtin
// count as two.
int ParticleBuiltins_Count()
{
    return int(std::size(kParticleBuiltins));
}

void InitParticleFunctions()
{
    // The names are string literals that last for the whole run, so the pointers handed over stay
    // valid.
    for (const ParticleBuiltin& b : kParticleBuiltins) Code_Function_Add(b.name, b.handler, b.argumentCount, true);
}
