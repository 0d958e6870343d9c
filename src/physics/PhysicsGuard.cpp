/*
 * Tests the arguments of physics calls against the conditions Box2D asserts, so that a caller can
 * drop a call the library would abort on. A check returns true when the call may go ahead;
 * otherwise it stops at the first failed condition, hands its text to PhysicsGuard_Refuse and
 * returns false. The polygon and mass checks repeat the library's sums in single precision, since
 * a different order or precision could round to the other side of a limit. The only state is the
 * handler flag and the refusal count, which PhysicsGuard_ResetRunState clears together.
 */
#include "physics/PhysicsGuard.h"

#include "core/Console.h"
#include "core/Error.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace {

bool s_HandlerInstalled = false;
int s_Refusals = 0;

// Margins over the library's own limits: sums in single precision land a few
// units of the last place either side of the library's, so a value at the
// limit is refused rather than left to chance.
constexpr float kAreaMargin = 4.0f * b2_epsilon;
// Relative, unlike the area margin: it is multiplied by the inertia about the body origin, because
// the rounding error of the subtraction it protects grows with that value.
constexpr float kInertiaMargin = 32.0f * FLT_EPSILON;
constexpr float kChainSlop = 1.01f * b2_linearSlop;

bool Finite(float v) { return std::isfinite(v); }

// A polygon's area as the library's mass computation sums it: triangles from
// the first vertex.
float PolygonArea(const b2Vec2* vs, int m)
{
    // The sum is signed, positive for counter-clockwise vertices. For a unit square the first and
    // last terms are 0, as one of their vectors is zero, and the middle two give 0.5 each.
    float area = 0.0f;
    const b2Vec2 s = vs[0];
    for (int i = 0; i < m; ++i) {
        const b2Vec2 e1 = vs[i] - s;
        const b2Vec2 e2 = (i + 1 < m ? vs[i + 1] : vs[0]) - s;
        area += 0.5f * b2Cross(e1, e2);
    }
    return area;
}
float PolygonArea(const b2PolygonShape& p) { return p.m_count >= 3 ? PolygonArea(p.m_vertices, p.m_count) : 0.0f; }

}  // namespace

void Physics_InstallAssertHandler() { s_HandlerInstalled = true; }
bool Physics_AssertHandlerInstalled() { return s_HandlerInstalled; }

void PhysicsGuard_ResetRunState()
{
    // Refusals go to the console again until the handler is reinstalled.
    s_HandlerInstalled = false;
    s_Refusals = 0;
}

void PhysicsGuard_Refuse(const char* condition)
{
    ++s_Refusals;
    // The library's assertion report: the condition, a blank, and a second
    // text that nothing fills.
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s", condition, "");
    // With neither handler nor console, the count is the only trace of a refusal.
    if (s_HandlerInstalled) Error_Show_Action(text, false);
    else if (g_DebugConsole) g_DebugConsole->Output("%s\n", text);
}

int PhysicsGuard_RefusalCount() { return s_Refusals; }

bool PhysicsGuard_Finite(const char* condition, float a)
{
    if (Finite(a)) return true;
    PhysicsGuard_Refuse(condition);
    return false;
}
bool PhysicsGuard_Finite(const char* condition, float a, float b)
{
    if (Finite(a) && Finite(b)) return true;
    PhysicsGuard_Refuse(condition);
    return false;
}
bool PhysicsGuard_Finite(const char* condition, float a, float b, float c, float d)
{
    if (Finite(a) && Finite(b) && Finite(c) && Finite(d)) return true;
    PhysicsGuard_Refuse(condition);
    return false;
}
bool PhysicsGuard_ShapeExtent(const char* condition, float a, float b)
{
    // A value that isn't finite is reported under the caller's condition, one that is merely too
    // large under the extent text below.
    if (!PhysicsGuard_Finite(condition, a, b)) return false;
    if (std::fabs(a) <= kPhysicsMaxShapeExtent && std::fabs(b) <= kPhysicsMaxShapeExtent) return true;
    PhysicsGuard_Refuse("shape within 1e6 metres of its body");
    return false;
}

bool PhysicsGuard_ShapeExtent(const char* condition, const b2Vec2* points, int count)
{
    // Returns at the first bad point, so a shape is reported once however many points fail.
    for (int i = 0; i < count; ++i)
        if (!PhysicsGuard_ShapeExtent(condition, points[i].x, points[i].y)) return false;
    return true;
}

bool PhysicsGuard_NotNegative(const char* condition, float v)
{
    if (Finite(v) && v >= 0.0f) return true;
    PhysicsGuard_Refuse(condition);
    return false;
}

bool PhysicsGuard_Body(const b2BodyDef& d)
{
    // The texts name the single field that failed, so the order of these tests decides which one
    // is reported when several are bad.
    if (!PhysicsGuard_Finite("bd->position.IsValid()", d.position.x, d.position.y)) return false;
    if (!PhysicsGuard_Finite("b2IsValid(bd->angle)", d.angle)) return false;
    if (!PhysicsGuard_Finite("bd->linearVelocity.IsValid()", d.linearVelocity.x, d.linearVelocity.y)) return false;
    if (!PhysicsGuard_Finite("b2IsValid(bd->angularVelocity)", d.angularVelocity)) return false;
    if (!PhysicsGuard_NotNegative("b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f", d.angularDamping))
        return false;
    if (!PhysicsGuard_NotNegative("b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f", d.linearDamping))
        return false;
    return PhysicsGuard_Finite("b2IsValid(bd->gravityScale)", d.gravityScale);
}

bool PhysicsGuard_Unlocked(const b2World* world)
{
    // Box2D locks the world during a step, which includes its contact callbacks.
    if (!world->IsLocked()) return true;
    PhysicsGuard_Refuse("IsLocked() == false");
    return false;
}

bool PhysicsGuard_Polygon(const b2Vec2* points, int count, std::vector<b2Vec2>* hullOut)
{
    // Must come before the copying below: ps has room for b2_maxPolygonVertices points and no
    // more.
    if (count < 3 || count > b2_maxPolygonVertices) {
        PhysicsGuard_Refuse("3 <= count && count <= b2_maxPolygonVertices");
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!PhysicsGuard_Finite("vertices[i].IsValid()", points[i].x, points[i].y)) return false;
    // Welding, as b2PolygonShape::Set does it.
    b2Vec2 ps[b2_maxPolygonVertices];
    int n = 0;
    // Half the linear slop, squared, because it is compared with squared distances.
    const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    for (int i = 0; i < count; ++i) {
        bool unique = true;
        // Compares with the points already kept, so the first of a close group survives and later
        // ones are dropped.
        for (int j = 0; j < n && unique; ++j)
            if (b2DistanceSquared(points[i], ps[j]) < weld) unique = false;
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) {
        PhysicsGuard_Refuse("n >= 3");
        return false;
    }
    // The gift-wrapping hull the library builds, bounded so that a walk
    // that would not close is refused instead of running past the array.
    int i0 = 0;
    // Starts at the rightmost point, the lower y on a tie, which is certain to be a corner of the
    // hull.
    float x0 = ps[0].x;
    for (int i = 1; i < n; ++i) {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    // Indices into ps, not coordinates.
    int hull[b2_maxPolygonVertices];
    int m = 0;
    int ih = i0;
    for (;;) {
        // Tested before the write, so hull[m] stays inside the array.
        if (m >= b2_maxPolygonVertices) {
            PhysicsGuard_Refuse("m < b2_maxPolygonVertices");
            return false;
        }
        hull[m] = ih;
        int ie = 0;
        for (int j = 1; j < n; ++j) {
            // The candidate can't be the current point itself, as r would then be zero and each
            // cross product 0; the next point takes its place.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            // A negative cross product puts j to the right of the candidate, so j becomes the
            // candidate: r (0, 2) and v (1, 1) give -2. What remains has all points on its left,
            // hence a counter-clockwise hull.
            if (c < 0.0f) ie = j;
            // Of collinear points the farthest wins, which drops points in the middle of an edge.
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    // Points on one line pass the welding but wrap into a hull of two.
    if (m < 3) {
        PhysicsGuard_Refuse("m >= 3");
        return false;
    }
    b2Vec2 vs[b2_maxPolygonVertices];
    for (int i = 0; i < m; ++i) vs[i] = ps[hull[i]];
    for (int i = 0; i < m; ++i) {
        const b2Vec2 edge = vs[i + 1 < m ? i + 1 : 0] - vs[i];
        // The library normalises each edge to get its normal, which needs some length.
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon)) {
            PhysicsGuard_Refuse("edge.LengthSquared() > b2_epsilon * b2_epsilon");
            return false;
        }
    }
    // The area as the centroid and the mass are computed: triangles from
    // the first vertex.
    if (!(PolygonArea(vs, m) > kAreaMargin)) {
        PhysicsGuard_Refuse("area > b2_epsilon");
        return false;
    }
    // Written only on success; after a refusal the caller's vector is as it was.
    if (hullOut) hullOut->assign(vs, vs + m);
    return true;
}

bool PhysicsGuard_Box(float hx, float hy, float density)
{
    if (!PhysicsGuard_Finite("b2IsValid(hx) && b2IsValid(hy)", hx, hy)) return false;
    // The area is 2hx times 2hy: half extents 0.5 and 0.25 give 0.5. With density 0 no mass is
    // computed, so a flat box passes.
    if (density != 0.0f && !(4.0f * hx * hy > kAreaMargin)) {
        PhysicsGuard_Refuse("area > b2_epsilon");
        return false;
    }
    return true;
}

bool PhysicsGuard_Chain(const b2Vec2* points, int count, bool loop)
{
    if (loop && count < 3) {
        PhysicsGuard_Refuse("count >= 3");
        return false;
    }
    if (!loop && count < 2) {
        PhysicsGuard_Refuse("count >= 2");
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!PhysicsGuard_Finite("vertices[i].IsValid()", points[i].x, points[i].y)) return false;
    // A loop has one more pair, from the last point to the first: 4 points make 4 pairs, or 3 when
    // open.
    const int pairs = loop ? count : count - 1;
    for (int i = 0; i < pairs; ++i) {
        const b2Vec2 a = points[i], b = points[(i + 1) % count];
        if (!(b2DistanceSquared(a, b) > kChainSlop * kChainSlop)) {
            PhysicsGuard_Refuse("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
            return false;
        }
    }
    return true;
}

bool PhysicsGuard_CentralInertia(b2BodyType type, bool fixedRotation, std::span<const PhysicsMassPart> parts)
{
    // Other body types get no mass from their fixtures.
    if (type != b2_dynamicBody) return true;
    // b2Body::ResetMassData, term by term in its order and precision.
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    for (const PhysicsMassPart& p : parts) {
        if (p.density == 0.0f) continue;
        if (!Finite(p.density)) {
            PhysicsGuard_Refuse("b2IsValid(density) && density >= 0.0f");
            return false;
        }
        if (p.shape->GetType() == b2Shape::e_polygon && !(PolygonArea(*static_cast<const b2PolygonShape*>(p.shape)) > kAreaMargin)) {
            PhysicsGuard_Refuse("area > b2_epsilon");
            return false;
        }
        b2MassData md;
        // The inertia returned is about the body origin, not the shape's centre, so the parts can
        // simply be added. Until the division below, centre is a sum weighted by mass.
        p.shape->ComputeMass(&md, p.density);
        mass += md.mass;
        centre += md.mass * md.center;
        inertia += md.I;
    }
    // Finite densities and sizes can still overflow in the sums.
    if (!Finite(mass) || !Finite(inertia) || !Finite(centre.x) || !Finite(centre.y)) {
        PhysicsGuard_Refuse("m_mass.IsValid()");
        return false;
    }
    // A body without mass counts as 1, as in the library.
    if (mass > 0.0f) centre *= 1.0f / mass;
    else mass = 1.0f;
    if (inertia > 0.0f && !fixedRotation) {
        // The parallel axis theorem moves the inertia to the centre of mass: mass 2 centred at (3,
        // 0) with inertia 20 leaves 20 - 18 = 2. A small shape far from the origin subtracts two
        // nearly equal numbers, and rounding can leave 0 or less.
        const float central = inertia - mass * b2Dot(centre, centre);
        if (!(central > kInertiaMargin * inertia) || !Finite(central)) {
            PhysicsGuard_Refuse("m_I > 0.0f");
            return false;
        }
    }
    return true;
}

// Keeps the body's list order, since single-precision sums depend on it. The shape pointers are
// borrowed and last as long as the fixtures.
std::vector<PhysicsMassPart> PhysicsGuard_BodyParts(const b2Body* body, const b2Fixture* replaced, float density)
{
    std::vector<PhysicsMassPart> parts;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        parts.push_back({f->GetShape(), f == replaced ? density : f->GetDensity()});
    return parts;
}

bool PhysicsGuard_MassData(const b2MassData& d, bool fixedRotation)
{
    if (!PhysicsGuard_Finite("massData->IsValid()", d.mass, d.center.x, d.center.y, d.I)) return false;
    const float mass = d.mass > 0.0f ? d.mass : 1.0f;
    if (d.I > 0.0f && !fixedRotation) {
        // Mass 0 counts as 1, so a centre at (1, 0) with inertia 0.5 leaves -0.5 and is refused.
        const float central = d.I - mass * b2Dot(d.center, d.center);
        if (!(central > kInertiaMargin * d.I) || !Finite(central)) {
            PhysicsGuard_Refuse("m_I > 0.0f");
            return false;
        }
    }
    return true;
}
