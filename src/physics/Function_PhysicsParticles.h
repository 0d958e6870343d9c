// The physics particle builtins (physics_particle_*): particles and groups
// of the current room's world, their drawing with a sprite and the writers
// that copy particle data into buffers.
#pragma once
#include <vector>

class CPhysicsWorld;
class IBuffer;

// The numbers of a ds_list read as reals (the lists live in the builtin
// library above this layer; the wiring connects it). False when no list has
// the id.
inline bool PhysicsHost_NoList(int, std::vector<double>*) { return false; }
struct PhysicsParticleHost {
    bool (*readList)(int id, std::vector<double>* out) = PhysicsHost_NoList;
};
extern PhysicsParticleHost g_PhysicsParticleHost;

// Registers the 44 rows after the other physics builtins.
void InitPhysicsParticleFunctions();

// Writes particles [first, end) into the buffer at its position, with data
// flags 1 flags (u32), 2 position (two f32, pixels), 4 velocity (two f32),
// 8 colour (u32 a·2^24 + r·2^16 + g·2^8 + b), 16 category (s32), then puts
// the position back. Nothing for a range that is not inside the particles.
void PhysicsParticles_WriteData(const CPhysicsWorld& world, IBuffer* buffer, int flags, int first, int end);
// Draws the matching particles as textured quads of the sprite's frame: a
// particle matches when its flags are 0 or share a bit with typemask, and
// category is 0 or its own.
void PhysicsParticles_Draw(const CPhysicsWorld& world, int typemask, int category, int sprite, int subimg);
void PhysicsParticles_DrawExt(const CPhysicsWorld& world, int typemask, int category, int sprite, int subimg,
                              float xscale, float yscale, float angle, int colour, double alpha);
