/*
 * Maps Box2D's debug-draw callbacks, and the shapes and joints of a single body, onto the engine's
 * lines, triangles, ellipses and points. Input is in metres and is multiplied by the inverse scale
 * just before it reaches a primitive, so m_inv must match the world being drawn. The callbacks
 * change the engine's current drawing colour and do not put the old one back.
 * CPhysicsObject_DebugDraw stands apart from the class: it reads the body directly and sets no
 * colour, so its caller chooses one first.
 */
#include "physics/PhysicsDebugRender.h"

#include "graphics/GR_Primitives.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsParticles.h"

#include <cmath>

uint32_t PhysicsDebug_Colour(const b2Color& c)
{
    // 0.5 gives 128 and 0.9 gives 230; 1.0 gives 256, whose low 8 bits are 0.
    auto byte = [](float v) { return int(int64_t(v * 256.0f) & 0xFF); };
    return GR_Colour_FromRGB(byte(c.r), byte(c.g), byte(c.b));
}

uint32_t PhysicsDebug_Flags(int flags)
{
    // The two sets of bits are numbered differently, so flags can't be passed straight through: 65
    // (64 + 1) asks for pairs and shapes. Bits without a line here, such as 16 and 32, are
    // dropped.
    uint32_t bits = 0;
    if (flags & 1) bits |= b2Draw::e_shapeBit;
    if (flags & 2) bits |= b2Draw::e_jointBit;
    if (flags & 4) bits |= b2Draw::e_centerOfMassBit;
    if (flags & 8) bits |= b2Draw::e_aabbBit;
    if (flags & 64) bits |= b2Draw::e_pairBit;
    return bits;
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    for (int i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        // The modulo closes the outline: with 4 vertices the last edge runs from 3 to 0.
        const b2Vec2& b = v[(i + 1) % count];
        GR_Draw_Line(a.x * m_inv, a.y * m_inv, b.x * m_inv, b.y * m_inv);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    if (count < 3) return;
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    // A fan around v[0], which covers the shape because Box2D's polygons are convex. Five vertices
    // give (0,1,2), (0,2,3) and (0,3,4).
    for (int i = 2; i < count; ++i)
        GR_Draw_Triangle(v[0].x * m_inv, v[0].y * m_inv, v[i - 1].x * m_inv, v[i - 1].y * m_inv, v[i].x * m_inv,
                         v[i].y * m_inv, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float r, const b2Color& colour)
{
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    // The ellipse is given by its bounding box: centre x 2, radius 0.5 and m_inv 10 span 15 to 25.
    GR_Draw_Ellipse((c.x - r) * m_inv, (c.y - r) * m_inv, (c.x + r) * m_inv, (c.y + r) * m_inv, true);
}

// The axis is ignored, so a solid circle doesn't show its rotation.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour)
{
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    GR_Draw_Ellipse((c.x - r) * m_inv, (c.y - r) * m_inv, (c.x + r) * m_inv, (c.y + r) * m_inv, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p, const b2Vec2& q, const b2Color& colour)
{
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    GR_Draw_Line(p.x * m_inv, p.y * m_inv, q.x * m_inv, q.y * m_inv);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    // Axis length in metres, so the cross grows and shrinks with the world's scale.
    const float k = 0.4f;
    const b2Vec2 p = xf.p;
    const b2Vec2 ax = p + k * xf.q.GetXAxis();
    const b2Vec2 ay = p + k * xf.q.GetYAxis();
    // Colours are 0x00BBGGRR: the x axis is red, the y axis below is blue.
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Line(p.x * m_inv, p.y * m_inv, ax.x * m_inv, ax.y * m_inv);
    GR_Draw_SetColour(0xFF0000);
    GR_Draw_Line(p.x * m_inv, p.y * m_inv, ay.x * m_inv, ay.y * m_inv);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float, const b2Color& colour)
{
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    GR_Draw_Point(p.x * m_inv, p.y * m_inv);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* c, float r, const PhysicsParticleColour* colours, int32 count)
{
    for (int32 i = 0; i < count; ++i) {
        // Without a colour array the particles take whatever colour is current.
        if (colours) GR_Draw_SetColour(GR_Colour_FromRGB(colours[i].r, colours[i].g, colours[i].b));
        GR_Draw_Ellipse((c[i].x - r) * m_inv, (c[i].y - r) * m_inv, (c[i].x + r) * m_inv, (c[i].y + r) * m_inv, true);
    }
}

void CPhysicsObject_DebugDraw(const CPhysicsObject& o, float inv)
{
    const b2Body* body = o.body;
    if (!body) return;
    const b2Vec2 p = body->GetPosition();
    const float a = body->GetAngle();
    const float c = std::cos(a), s = std::sin(a);
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        // Edge and chain fixtures match neither test and draw nothing.
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            GR_Draw_Ellipse((p.x - r) * inv, (p.y - r) * inv, (p.x + r) * inv, (p.y + r) * inv, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            // Turns a local vertex by the body angle, moves it to the body and scales it last.
            // Vertex (1, 0) at 90 degrees on a body at (2, 3) with inv 10 lands on (20, 40).
            auto at = [&](int i) {
                const b2Vec2& v = poly->m_vertices[i];
                return b2Vec2((v.x * c - v.y * s + p.x) * inv, (v.x * s + v.y * c + p.y) * inv);
            };
            for (int i = 0; i < poly->m_count; ++i) {
                const b2Vec2 u = at(i), w = at((i + 1) % poly->m_count);
                GR_Draw_Line(u.x, u.y, w.x, w.y);
            }
        }
    }
    // A joint is in the lists of both its bodies, so drawing both objects draws it twice.
    for (const b2JointEdge* e = const_cast<b2Body*>(body)->GetJointList(); e; e = e->next) {
        b2Joint* j = e->joint;
        const b2Vec2 aa = inv * j->GetAnchorA(), ab = inv * j->GetAnchorB();
        switch (j->GetType()) {
        // The offsets are added after scaling, so the cross stays 4 pixels wide at any scale.
        case e_revoluteJoint:
            GR_Draw_Line(aa.x - 2, aa.y - 2, aa.x + 2, aa.y + 2);
            GR_Draw_Line(aa.x - 2, aa.y + 2, aa.x + 2, aa.y - 2);
            break;
        case e_prismaticJoint: GR_Draw_Line(aa.x, aa.y, p.x * inv, p.y * inv); break;
        case e_distanceJoint: GR_Draw_Line(aa.x, aa.y, ab.x, ab.y); break;
        // This body may be either end of the pulley; its own rope is drawn first, then the span
        // between the two ground anchors.
        case e_pulleyJoint: {
            const auto* pj = static_cast<const b2PulleyJoint*>(j);
            const b2Vec2 ga = inv * pj->GetGroundAnchorA(), gb = inv * pj->GetGroundAnchorB();
            if (j->GetBodyA() == body) GR_Draw_Line(aa.x, aa.y, ga.x, ga.y);
            else GR_Draw_Line(ab.x, ab.y, gb.x, gb.y);
            GR_Draw_Line(ga.x, ga.y, gb.x, gb.y);
            break;
        }
        default: break;
        }
    }
}
