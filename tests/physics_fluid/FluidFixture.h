// The physics particle tests: an empty physics room of scale 1/32 (a
// power of two, so pixels and metres convert exactly) and helpers that make
// particles and box groups through the builtins.
#pragma once
#include "physics_world/PhysicsWorldFixture.h"

#include "physics/PhysicsParticles.h"

constexpr float kScale = 0.03125f;

class ParticleStoreTest : public PhysicsWorldTest {
protected:
    // An empty physics room of scale 1/32 at room speed 60.
    void EnterEmpty(float gy = 0.0f, int speed = 60) { EnterRoom({}, {}, speed, kScale, gy); }
    CPhysicsParticleSystem& PS() { return World()->particles; }
    // A static box object of (w, h) pixels from its origin at the top left.
    static pkgw::ObjectInfo StaticBox(const char* name, float w, float h)
    {
        pkgw::ObjectInfo o = physicspkg::Box(name, 0.0f);
        o.points = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
        return o;
    }

    // A group of flags at (x, y) pixels from a box of half extents (hw, hh).
    int BoxGroup(double x, double y, double hw, double hh, int flags = 0, int groupFlags = 0, int colour = 0xFFFFFF,
                 int category = 0)
    {
        Call("physics_particle_group_begin", {flags, groupFlags, x, y, 0, 0, 0, 0, colour, 1.0, 1.0, category});
        Call("physics_particle_group_box", {hw, hh});
        return int(Num("physics_particle_group_end"));
    }
    int Create(double x, double y, int flags = 0, int category = 0, double xv = 0, double yv = 0)
    {
        return int(Num("physics_particle_create", {flags, x, y, xv, yv, 0xFFFFFF, 1.0, category}));
    }
};
