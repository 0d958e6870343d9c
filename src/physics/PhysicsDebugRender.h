// Debug drawing of a physics world through the engine's 2D primitives: the
// library draws the world through CPhysicsDebugRender (metres turned into
// room pixels with the world's scale), and an instance can draw its own
// shapes and joints (CPhysicsObject_DebugDraw).
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsObject;
struct PhysicsParticleColour;

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(float inverseScale) : m_inv(inverseScale) {}
    void SetInverseScale(float inv) { m_inv = inv; }

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    // The outline of each particle's circle in its r, g, b (alpha ignored).
    void DrawParticles(const b2Vec2* centres, float radius, const PhysicsParticleColour* colours, int32 count);

private:
    float m_inv;
};

// The drawing colour of a library colour: each component × 256, truncated,
// its low 8 bits, as 0x00BBGGRR.
uint32_t PhysicsDebug_Colour(const b2Color& colour);
// The library's draw bits for the flags of physics_world_draw_debug.
uint32_t PhysicsDebug_Flags(int flags);
// The instance's shapes (circles around the body origin, polygon outlines
// turned by the body angle) and its joints, in the current colour.
void CPhysicsObject_DebugDraw(const CPhysicsObject& object, float inverseScale);
