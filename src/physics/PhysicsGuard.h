// Checks made before every call into the physics library that the library
// itself would stop the process on: its internal assertions stay compiled in
// Debian's build, so a value that fails one must never reach it. Each check
// mirrors the library's own computation (welding, hull, area, the inertia a
// body's mass data comes to) with a small margin, and a refusal is reported
// as the library's assertion would be: the failed condition's text and a
// blank. The refused call then does nothing.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <span>
#include <vector>

// Routes refusals to the runtime's error report (non-fatal); without it a
// refusal is one line on the debug console. "-debug" and the options' Debug
// key install it.
void Physics_InstallAssertHandler();
bool Physics_AssertHandlerInstalled();
void PhysicsGuard_ResetRunState();

// Reports a refused call with the text of the condition it failed.
void PhysicsGuard_Refuse(const char* condition);
// How many refusals were reported since the run began (for tests and the
// fuzz target).
int PhysicsGuard_RefusalCount();

// True when every value is a finite number; otherwise the refusal under
// condition is reported.
bool PhysicsGuard_Finite(const char* condition, float a);
bool PhysicsGuard_Finite(const char* condition, float a, float b);
bool PhysicsGuard_Finite(const char* condition, float a, float b, float c, float d);
// Shape coordinates (a radius, half extents, vertices), in metres from the
// body: finite and within kPhysicsMaxShapeExtent either way. Past that the
// library's single-precision distance and time-of-impact sums lose more than
// its tolerances (a vertex a hundred billion metres out made the
// time-of-impact solver stop the process), and no game shape comes near it.
constexpr float kPhysicsMaxShapeExtent = 1e6f;
bool PhysicsGuard_ShapeExtent(const char* condition, const b2Vec2* points, int count);
bool PhysicsGuard_ShapeExtent(const char* condition, float a, float b = 0.0f);
// A damping or density: finite and not negative.
bool PhysicsGuard_NotNegative(const char* condition, float v);

// A body definition that the library would accept.
bool PhysicsGuard_Body(const b2BodyDef& def);
// The world is not in the middle of a step (creating or destroying bodies,
// fixtures and joints is refused then).
bool PhysicsGuard_Unlocked(const b2World* world);

// A polygon that b2PolygonShape::Set turns into a hull of 3 to 8 points with
// edges of some length and an area above the library's epsilon; the hull is
// returned in hull (the points the library would keep, in its order).
bool PhysicsGuard_Polygon(const b2Vec2* points, int count, std::vector<b2Vec2>* hull = nullptr);
// A box of these half extents, given its density (a box with density needs
// an area).
bool PhysicsGuard_Box(float halfWidth, float halfHeight, float density);
// Chain points: at least 3 for a loop, 2 for an open chain, neighbours (and
// for a loop the last and the first) further apart than the linear slop.
bool PhysicsGuard_Chain(const b2Vec2* points, int count, bool loop);

// The mass data of a fixture as the body's mass reset sums it.
struct PhysicsMassPart {
    const b2Shape* shape;
    float density;
};
// True when a dynamic body whose fixtures (in the body's list order) are
// parts has a positive rotational inertia about its centre of mass as the
// library's mass reset computes it (always true for other bodies, and for a
// body with fixed rotation).
bool PhysicsGuard_CentralInertia(b2BodyType type, bool fixedRotation, std::span<const PhysicsMassPart> parts);
// The parts of a body's current fixtures, with one fixture's density
// replaced (replaced null: none).
std::vector<PhysicsMassPart> PhysicsGuard_BodyParts(const b2Body* body, const b2Fixture* replaced = nullptr,
                                                    float density = 0.0f);
// Mass data set directly: mass ≤ 0 counts as 1, as the library takes it.
bool PhysicsGuard_MassData(const b2MassData& data, bool fixedRotation);
