// Particle types: the recipes particles are made from (shape or sprite, size,
// life, motion, colour and alpha over the life, spawns while alive and at
// death), kept in one table addressed by small integer ids. Also the two
// rules every particle uses: a random value in a range by a distribution,
// and the colour of a particle by its type's colour mode, age and life.
//
// The particle systems that hold live particles are in Particle_System.h;
// the ready-made effects keep their own types in this same table.
#pragma once
#include <cstdint>
#include <vector>

class CTexture;
struct CParticle;

// Distributions of Particle_RandomInRange and of emitter regions.
constexpr int kDistrLinear = 0, kDistrGaussian = 1, kDistrInvGaussian = 2;
// Shapes 0 (pixel) .. 13 (snow flake); shape n is drawn with built-in image n.
constexpr int kParticleShapeCount = 14;
// A shape particle of size 1 and scale 1 is a quad of twice this many pixels a side.
constexpr int kParticleShapeHalfSize = 32;
// Colour modes.
enum : int32_t {
    kColourOne = 0, kColourTwo = 1, kColourThree = 2, kColourRGB = 3, kColourHSV = 4, kColourMix = 5,
};

struct CParticleType {
    int32_t sprite = -1;
    bool    animate = true;
    bool    stretch = false;
    bool    randomImage = false;
    int32_t shape = 0;
    float   sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float   xscale = 1, yscale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float   speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float   directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float   gravityAmount = 0, gravityDirection = 270;
    float   angleMin = 0, angleMax = 0, angleIncrement = 0, angleWiggle = 0;
    bool    angleRelative = false;
    int32_t colourMode = kColourOne;
    uint32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};   // 0x00BBGGRR, or range ends
    float   alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool    additive = false;
};

// The table: a destroyed type leaves an empty (null) slot.
extern std::vector<CParticleType*> g_ParticleTypes;
// One platform texture per shape, made by the start-up step "Part Create
// Textures"; null entries until then (such particles are not drawn).
extern CTexture* g_ParticleShapeTextures[kParticleShapeCount];

// The type of an id, null when the id is outside the table or its slot empty.
CParticleType* ParticleType_Get(int id);

int  ParticleType_Create();       // first empty slot, else the table grows by one
void ParticleType_Destroy(int id);
bool ParticleType_Exists(int id);
// Back to the defaults; colour values 4 to 6 and the additive flag stay.
void ParticleType_Clear(int id);
void ParticleType_Shape(int id, int shape);   // also drops the sprite
void ParticleType_Sprite(int id, int sprite, bool animate, bool stretch, bool randomImage);
void ParticleType_Size(int id, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int id, float xscale, float yscale);
void ParticleType_Life(int id, int min, int max);
void ParticleType_Step(int id, int number, int type);
void ParticleType_Death(int id, int number, int type);
void ParticleType_Speed(int id, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int id, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int id, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int id, float amount, float direction);
// Each sets the colour mode and only the values it names.
void ParticleType_Color1(int id, uint32_t c);
void ParticleType_Color2(int id, uint32_t c1, uint32_t c2);
void ParticleType_Color3(int id, uint32_t c1, uint32_t c2, uint32_t c3);
void ParticleType_ColorRGB(int id, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax, uint32_t bmin,
                           uint32_t bmax);
void ParticleType_ColorHSV(int id, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax, uint32_t vmin,
                           uint32_t vmax);
void ParticleType_ColorMix(int id, uint32_t c1, uint32_t c2);
void ParticleType_Alpha1(int id, float a);
void ParticleType_Alpha2(int id, float a1, float a2);   // mid-life alpha is the average
void ParticleType_Alpha3(int id, float a1, float a2, float a3);
void ParticleType_Blend(int id, bool additive);
// Frees every type and the table; the effects make their types again.
void ParticleType_FreeAll();

// A value between min and max by the distribution (0 linear, 1 gaussian,
// 2 inverse gaussian, others linear); min itself when max - min <= 0.
float Particle_RandomInRange(float min, float max, int distribution);
// The particle's colour from its type: the birth rule when age or life is 0
// or less, else the two- and three-colour blends over the life.
void Particle_UpdateColour(CParticle& particle);

// The part of a shape's picture a quad must cover when it is drawn texel for
// pixel (Particle_System.cpp): the texels whose alpha is not 0 with a clear
// margin of kShapeTrimMargin around them, in texels of the picture, widened
// to a power of two on each axis so that the corners' texture coordinates
// and the quad's area stay exact in binary. An axis whose texels come within
// the margin of an edge (where filtering may wrap) keeps the whole picture;
// on is false when neither axis is cut.
constexpr int kShapeTrimMargin = 2;
struct ParticleShapeTrim {
    bool on = false;
    int  size = 0;                                // the picture's width and height
    int  left = 0, top = 0, right = 0, bottom = 0;
};
extern ParticleShapeTrim g_ParticleShapeTrims[kParticleShapeCount];
// The trim of a picture size by size whose clear-free texels lie in [lo, hi)
// on one axis: the range to draw on that axis.
void Particle_TrimAxis(int size, int lo, int hi, int& from, int& to);

// Makes the fourteen shape textures from built-in images 0 to 13.
void Particle_InitShapeTextures();
// Releases them (shut-down, while the device still exists).
void Particle_FreeShapeTextures();
