// Particle systems: the live particles and the emitters that feed them. Once
// a step (after the end-step phase) every system that updates automatically
// ages, spawns, moves and recolours its particles and runs its emitters'
// streams; the room drawing draws every system that draws automatically at
// its depth among the instances. Systems live in one table addressed by small
// integer ids; a destroyed system leaves an empty slot.
#pragma once
#include <cstdint>
#include <vector>

#include "physics/Particle_Slots.h"

struct CParticleType;

struct CParticle {
    bool     alive = false;
    int32_t  type = 0;
    int32_t  age = 0;
    int32_t  life = 0;
    float    x = 0, y = 0;
    float    xprevious = 0, yprevious = 0;
    float    speed = 0;
    float    direction = 0;   // degrees, counter-clockwise, 0 = right
    float    angle = 0;       // image orientation in degrees
    uint32_t colour = 0;      // 0x00BBGGRR
    float    alpha = 0;
    float    size = 0;
    int32_t  image = 0;       // start frame
    int32_t  random = 0;      // 0..99999, phases the wiggles
};
static_assert(sizeof(CParticle) == 64, "a particle's record is one 64-byte line");

// Emitter region shapes.
constexpr int kRegionRectangle = 0, kRegionEllipse = 1, kRegionDiamond = 2, kRegionLine = 3;

struct CParticleEmitter {
    bool    inUse = false;
    int32_t number = 0;       // stream: particles per step (negative: a one-in-n chance)
    float   xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = 0;
    int32_t shape = 0;
    int32_t type = 0;         // stream type
};

struct CParticleSystem {
    // Live particles in birth order. Held by value: the update and the draw
    // walk them in order, and nothing outside keeps a particle's address.
    std::vector<CParticle> particles;
    std::vector<CParticleEmitter> emitters;
    ParticleFreeSlots freeEmitters;   // emitter slots not in use
    bool  oldToNew = true;    // draw the oldest first (the newest on top)
    float depth = 0;
    float x = 0, y = 0;       // added to every particle's position when drawn
    bool  automaticUpdate = true;
    bool  automaticDraw = true;
    bool  full = false;       // a creation was cut at the limit (reported once until it drains)
};

extern std::vector<CParticleSystem*> g_ParticleSystems;

// The most particles one system holds: creations beyond it (a script asking
// for a billion, spawns multiplying) are cut there with a console line, so a
// game cannot exhaust memory through particle counts.
constexpr int kParticleLimitDefault = 1 << 22;
extern int g_ParticleLimit;

// The system of an id, null when the id is outside the table or its slot empty.
CParticleSystem* ParticleSystem_Get(int id);

int  ParticleSystem_Create();
void ParticleSystem_Destroy(int id);
bool ParticleSystem_Exists(int id);
// Frees particles and emitters and restores every default.
void ParticleSystem_Clear(int id);
void ParticleSystem_DrawOrder(int id, bool oldToNew);
void ParticleSystem_Depth(int id, float depth);
void ParticleSystem_Position(int id, float x, float y);
void ParticleSystem_AutomaticUpdate(int id, bool on);
void ParticleSystem_AutomaticDraw(int id, bool on);
// Makes number particles of the type at (x, y); a missing system or type is
// a line on the debug console and nothing is made.
void ParticleSystem_CreateParticles(int id, float x, float y, int type, int number);
// The same, each new particle then given the colour.
void ParticleSystem_CreateParticlesColour(int id, float x, float y, int type, uint32_t colour, int number);
void ParticleSystem_ClearParticles(int id);
int  ParticleSystem_Count(int id);   // 0 for a missing system

// Sets up a particle of the type at (x, y): position, speed, direction,
// angle, life, colour, alpha, size, image and random phase, drawn in that order.
void Particle_Setup(CParticle& particle, const CParticleType& type, int typeId, float x, float y);
// Direction and speed of the motion vector (vx, vy) in room axes (y down). A
// zero vector keeps the direction and gives speed 0.
void Particle_VectorToMotion(double vx, double vy, float& direction, float& speed);

// Shape particles drawn texel for pixel at their picture's size cover only
// the picture's part that is not clear (the same pixels, a fraction of the
// fragments: a pixel dot is 8 x 8 of its 64 x 64). Off: every quad whole
// (the tests compare the two); the count of quads drawn cut.
extern bool g_bParticleShapeTrim;
extern uint64_t g_ParticleQuadsTrimmed;

// One step of a system: ageing and spawns, motion, appearance, streams.
void ParticleSystem_Update(int id);
// Draws the system now, through the batch.
void ParticleSystem_Draw(int id);
// The step's particle phase: every system with automatic update, in id order.
void ParticleSystem_UpdateAll();

// The room drawing's depth merge. No system left is -1e9.
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepth(float depth);
// Draws, in id order, every system with automatic draw whose depth is within 0.01.
void ParticleSystem_DrawAtDepth(float depth);

int  ParticleEmitter_Create(int id);   // -1 for a missing system
void ParticleEmitter_Destroy(int id, int e);
void ParticleEmitter_DestroyAll(int id);
bool ParticleEmitter_Exists(int id, int e);
void ParticleEmitter_Clear(int id, int e);
void ParticleEmitter_Region(int id, int e, float xmin, float xmax, float ymin, float ymax, int shape,
                            int distribution);
// Sets the stream of slot e whether in use or not.
void ParticleEmitter_Stream(int id, int e, int type, int number);
// Creates number particles in the emitter's region (negative: a one-in-n chance of one).
void ParticleEmitter_Burst(int id, int e, int type, int number);

// Start-up: frees any types and systems left.
void Particle_Init();
// Frees every system and the table.
void ParticleSystem_FreeSystems();
// Shut-down: every system, every type and the shape textures.
void ParticleSystem_FreeAll();
// Run-level reset: systems, types and the effect systems forgotten; the shape
// textures stay (they belong to the device and go with the shut-down).
void Particle_ResetRunState();
