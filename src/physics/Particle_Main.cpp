/*
 * Keeps the table of particle types, fills them in through small setters, and supplies the two
 * rules that turn a type's ranges and colours into a particle's own values. Ids index
 * g_ParticleTypes, and a destroyed type leaves a null whose slot s_freeTypes remembers, so other
 * ids do not shift. Setters ignore an id without a type. The last part makes one texture per shape
 * and works out how far its quad may be cut down when drawn.
 */
#include "physics/Particle_Main.h"

#include "core/Random.h"
#include "core/RealConvert.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Texture.h"
#include "physics/Particle_Effects.h"
#include "physics/Particle_Slots.h"
#include "physics/Particle_System.h"

#include <algorithm>
#include <cmath>

std::vector<CParticleType*> g_ParticleTypes;
CTexture* g_ParticleShapeTextures[kParticleShapeCount] = {};
ParticleShapeTrim g_ParticleShapeTrims[kParticleShapeCount];

namespace {
// Must match the nulls in g_ParticleTypes: a slot goes in once when its type is deleted, and both
// are emptied together.
ParticleFreeSlots s_freeTypes;
}

CParticleType* ParticleType_Get(int id)
{
    if (id < 0 || size_t(id) >= g_ParticleTypes.size()) return nullptr;
    return g_ParticleTypes[size_t(id)];
}

int ParticleType_Create()
{
    // With slots 2 and 5 empty, the next types get 2, then 5, and only then does the table grow.
    int slot = s_freeTypes.Take();
    if (slot < 0) {
        slot = int(g_ParticleTypes.size());
        g_ParticleTypes.push_back(nullptr);
    }
    g_ParticleTypes[size_t(slot)] = new CParticleType();
    return slot;
}

// Living particles keep the id. While the slot is empty they only age, and once it is reused they
// follow the new type.
void ParticleType_Destroy(int id)
{
    CParticleType* t = ParticleType_Get(id);
    if (!t) return;
    delete t;
    g_ParticleTypes[size_t(id)] = nullptr;
    s_freeTypes.Give(id);
}

bool ParticleType_Exists(int id)
{
    return ParticleType_Get(id) != nullptr;
}

void ParticleType_Clear(int id)
{
    CParticleType* t = ParticleType_Get(id);
    if (!t) return;
    CParticleType fresh;
    // Only the RGB and HSV modes read these three, and their setters write all six values, so what
    // is kept here does not show through them.
    for (int i = 3; i < 6; ++i) fresh.colour[i] = t->colour[i];
    fresh.additive = t->additive;
    *t = fresh;
}

// The setters share one shape: find the type, set what they name.
#define WITH_TYPE(id)                  \
    CParticleType* t = ParticleType_Get(id); \
    if (!t) return

void ParticleType_Shape(int id, int shape)
{
    WITH_TYPE(id);
    t->shape = shape;
    // Drawing prefers a sprite that exists, so the shape would stay hidden while one is set.
    t->sprite = -1;
}

// The shape is left alone, and drawing falls back to it when the sprite does not exist.
void ParticleType_Sprite(int id, int sprite, bool animate, bool stretch, bool randomImage)
{
    WITH_TYPE(id);
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomImage = randomImage;
}

// The increment is added at each update, with the size held at 0 or more; the wiggle only affects
// drawing and is not stored.
void ParticleType_Size(int id, float min, float max, float increment, float wiggle)
{
    WITH_TYPE(id);
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncrement = increment;
    t->sizeWiggle = wiggle;
}

void ParticleType_Scale(int id, float xscale, float yscale)
{
    WITH_TYPE(id);
    t->xscale = xscale;
    t->yscale = yscale;
}

void ParticleType_Life(int id, int min, int max)
{
    WITH_TYPE(id);
    t->lifeMin = min;
    t->lifeMax = max;
}

// A negative number is a chance: -5 spawns one particle in about one update out of five. The
// ageing pass refuses a type that spawns itself here.
void ParticleType_Step(int id, int number, int type)
{
    WITH_TYPE(id);
    t->stepNumber = number;
    t->stepType = type;
}

// Negative numbers are chances as for the step spawn, but a dying particle may spawn its own type.
void ParticleType_Death(int id, int number, int type)
{
    WITH_TYPE(id);
    t->deathNumber = number;
    t->deathType = type;
}

void ParticleType_Speed(int id, float min, float max, float increment, float wiggle)
{
    WITH_TYPE(id);
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncrement = increment;
    t->speedWiggle = wiggle;
}

void ParticleType_Direction(int id, float min, float max, float increment, float wiggle)
{
    WITH_TYPE(id);
    t->directionMin = min;
    t->directionMax = max;
    t->directionIncrement = increment;
    t->directionWiggle = wiggle;
}

void ParticleType_Orientation(int id, float min, float max, float increment, float wiggle, bool relative)
{
    WITH_TYPE(id);
    t->angleMin = min;
    t->angleMax = max;
    t->angleIncrement = increment;
    t->angleWiggle = wiggle;
    t->angleRelative = relative;
}

// The amount is added to the velocity at each update; 0 skips that work. Direction 270 pulls down
// the screen.
void ParticleType_Gravity(int id, float amount, float direction)
{
    WITH_TYPE(id);
    t->gravityAmount = amount;
    t->gravityDirection = direction;
}

void ParticleType_Color1(int id, uint32_t c)
{
    WITH_TYPE(id);
    t->colourMode = kColourOne;
    t->colour[0] = c;
}

void ParticleType_Color2(int id, uint32_t c1, uint32_t c2)
{
    WITH_TYPE(id);
    t->colourMode = kColourTwo;
    t->colour[0] = c1;
    t->colour[1] = c2;
}

void ParticleType_Color3(int id, uint32_t c1, uint32_t c2, uint32_t c3)
{
    WITH_TYPE(id);
    t->colourMode = kColourThree;
    t->colour[0] = c1;
    t->colour[1] = c2;
    t->colour[2] = c3;
}

void ParticleType_ColorRGB(int id, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax, uint32_t bmin,
                           uint32_t bmax)
{
    WITH_TYPE(id);
    t->colourMode = kColourRGB;
    // Low and high end of each channel side by side, the order in which Particle_UpdateColour
    // reads them.
    const uint32_t v[6] = {rmin, rmax, gmin, gmax, bmin, bmax};
    for (int i = 0; i < 6; ++i) t->colour[i] = v[i];
}

void ParticleType_ColorHSV(int id, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax, uint32_t vmin,
                           uint32_t vmax)
{
    WITH_TYPE(id);
    t->colourMode = kColourHSV;
    const uint32_t v[6] = {hmin, hmax, smin, smax, vmin, vmax};
    for (int i = 0; i < 6; ++i) t->colour[i] = v[i];
}

void ParticleType_ColorMix(int id, uint32_t c1, uint32_t c2)
{
    WITH_TYPE(id);
    t->colourMode = kColourMix;
    t->colour[0] = c1;
    t->colour[1] = c2;
}

void ParticleType_Alpha1(int id, float a)
{
    WITH_TYPE(id);
    t->alpha1 = t->alpha2 = t->alpha3 = a;
}

void ParticleType_Alpha2(int id, float a1, float a2)
{
    WITH_TYPE(id);
    t->alpha1 = a1;
    // The middle value puts both halves of the life on one straight line: 1 to 0 passes 0.5 at
    // half life.
    t->alpha2 = float((double(a1) + double(a2)) / 2.0);
    t->alpha3 = a2;
}

void ParticleType_Alpha3(int id, float a1, float a2, float a3)
{
    WITH_TYPE(id);
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
}

void ParticleType_Blend(int id, bool additive)
{
    WITH_TYPE(id);
    t->additive = additive;
}

#undef WITH_TYPE

void ParticleType_FreeAll()
{
    for (CParticleType* t : g_ParticleTypes) delete t;
    g_ParticleTypes.clear();
    g_ParticleTypes.shrink_to_fit();
    s_freeTypes.Clear();
    // The effects hold ids into this table, which would now name nothing or another caller's
    // types.
    Effect_ForgetTypes();
}

float Particle_RandomInRange(float min, float max, int distribution)
{
    const float d = max - min;
    // Written as a negation so that a spread that is not a number also gives min. No random number
    // is used up in this case.
    if (!(d > 0.0f)) return min;
    if (distribution == kDistrGaussian || distribution == kDistrInvGaussian) {
        // Rejection sampling of a normal curve cut at three deviations.
        float u;
        for (;;) {
            u = float((Random_Real(1.0) - 0.5) * 6.0);
            // The height of the bell at u, 1 in the middle and about 0.011 at 3, is the chance
            // that u is kept.
            const float e = float(std::exp(double(float(double(u * u) * -0.5))));
            if (double(e) > Random_Real(1.0)) break;
        }
        const double g = double(1.0f / 6.0f);
        // Moves -3..3 to 0..1 of the range: u = 0 gives the middle, u = -3 gives min.
        if (distribution == kDistrGaussian) return float(double(min) + (double(u) + 3.0) * g * double(d));
        // Swaps the halves so that the crowded middle lands at both ends: 0.5 gives 0.083 of the
        // range, -0.5 becomes 5.5 and gives 0.917.
        if (u < 0.0f) u = u + 6.0f;
        return float(double(min) + double(u) * g * double(d));
    }
    return float(double(min) + Random_Real(1.0) * double(d));
}

namespace {

// A channel drawn over a pair of range values read as unsigned numbers.
uint32_t RangeByte(uint32_t lo, uint32_t hi)
{
    const float v = Particle_RandomInRange(float(lo), float(hi), kDistrLinear);
    // Values above 255 wrap instead of stopping there: 300 becomes 44.
    return uint32_t(Real_ToInt64(double(v))) & 0xFF;
}

} // namespace

// Runs at birth with age 0 and again at each update. The RGB, HSV and mix modes draw their colour
// once at birth and keep it, because the branch for later ages leaves them alone.
void Particle_UpdateColour(CParticle& p)
{
    const CParticleType* t = ParticleType_Get(p.type);
    if (!t) return;
    if (p.age > 0 && p.life > 0) {
        if (t->colourMode == kColourTwo) {
            double f = double(p.age) / double(p.life);
            if (f > 1.0) f = 1.0;
            p.colour = Colour_Merge(t->colour[0], t->colour[1], f);
        } else if (t->colourMode == kColourThree) {
            // Runs from 0 to 2, one unit per pair of colours: age 75 of 100 gives 1.5, halfway
            // from the second colour to the third.
            const double f = 2.0 * double(p.age) / double(p.life);
            if (f > 2.0) p.colour = Colour_Merge(t->colour[1], t->colour[2], 1.0);
            else if (f < 1.0) p.colour = Colour_Merge(t->colour[0], t->colour[1], f);
            else p.colour = Colour_Merge(t->colour[1], t->colour[2], f - 1.0);
        }
        return;
    }
    switch (t->colourMode) {
    case kColourOne:
    case kColourTwo:
    case kColourThree:
        p.colour = t->colour[0];
        break;
    case kColourRGB: {
        const uint32_t r = RangeByte(t->colour[0], t->colour[1]);
        const uint32_t g = RangeByte(t->colour[2], t->colour[3]);
        const uint32_t b = RangeByte(t->colour[4], t->colour[5]);
        // Red is the low byte: r 255, g 128, b 0 give 0x0080FF.
        p.colour = b << 16 | g << 8 | r;
        break;
    }
    case kColourHSV: {
        const uint32_t h = RangeByte(t->colour[0], t->colour[1]);
        const uint32_t s = RangeByte(t->colour[2], t->colour[3]);
        const uint32_t v = RangeByte(t->colour[4], t->colour[5]);
        ColourTriple hsv;
        Colour_SetHSV(hsv, int(h), int(s), int(v));
        p.colour = Colour_FromHSV(hsv);
        break;
    }
    case kColourMix:
        p.colour = Colour_Merge(t->colour[0], t->colour[1], Random_Real(1.0));
        break;
    default:
        break;
    }
}

void Particle_FreeShapeTextures()
{
    // Taken by reference so that the null reaches the table; drawing skips a shape whose entry is
    // null.
    for (CTexture*& t : g_ParticleShapeTextures) {
        if (t) GR_D3D_FreeTexture(t);
        t = nullptr;
    }
    for (ParticleShapeTrim& trim : g_ParticleShapeTrims) trim = ParticleShapeTrim();
}

// For size 64 and texels 20 to 40, 24 are needed with the margins, the span becomes 32, and the
// range is 14 to 46.
void Particle_TrimAxis(int size, int lo, int hi, int& from, int& to)
{
    from = 0;
    to = size;
    if (hi <= lo || lo < kShapeTrimMargin || hi > size - kShapeTrimMargin) return;
    const int need = hi - lo + 2 * kShapeTrimMargin;
    int span = 1;
    while (span < need) span *= 2;
    if (span >= size) return;
    // Shares the spare texels between both sides, then shifts the span back inside the picture:
    // texels 2 to 20 of 64 would start at -5 and give 0 to 32.
    from = std::clamp(lo - kShapeTrimMargin - (span - need) / 2, 0, size - span);
    to = from + span;
}

void Particle_InitShapeTextures()
{
    // Makes a second call replace the textures rather than leak them, and resets the trims.
    Particle_FreeShapeTextures();
    for (int n = 0; n < kParticleShapeCount; ++n) {
        g_ParticleShapeTextures[n] = GR_Texture_CreateBuiltin(n);
        // Only the square pictures a particle quad is drawn from at its size.
        GR_AlphaBounds b;
        // A shape that fails this test keeps its default trim with on false, so its whole quad is
        // drawn.
        if (!g_ParticleShapeTextures[n] || !GR_Texture_BuiltinAlphaBounds(n, b) || b.width != b.height ||
            b.width != 2 * kParticleShapeHalfSize)
            continue;
        ParticleShapeTrim& trim = g_ParticleShapeTrims[n];
        trim.size = b.width;
        Particle_TrimAxis(b.width, b.left, b.right, trim.left, trim.right);
        Particle_TrimAxis(b.height, b.top, b.bottom, trim.top, trim.bottom);
        trim.on = trim.left > 0 || trim.right < b.width || trim.top > 0 || trim.bottom < b.height;
    }
}
