// The read-only instance queries behind the motion, collision and instance
// builtins, and the moves built on them: place tests, moving to contact and
// out of contact, bouncing, random placement, the collision queries by point,
// rectangle, ellipse and line, nearest and furthest, counting and finding,
// activation by object and by region, and the plane geometry tests.
//
// Instance references: -1 self, -2 other, -3 all, -4 noone; 0..99999 an
// object index, standing for every instance of the object and of its
// descendants (the object's with-children list); 100000 and above an instance
// id. An instance is alive when it is neither destroyed nor deactivated.
// Walks over "all" follow the current room's active list in order.
//
// The shapes of instances belong to the sprite subsystem; the queries reach
// them through g_CollisionHost, which the wiring connects.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;
class CInstanceList;

constexpr int kInstanceSelf = -1;
constexpr int kInstanceOther = -2;
constexpr int kInstanceAll = -3;
constexpr int kInstanceNoone = -4;

// Without the sprite subsystem an instance has no shape: its box is its
// position and no test meets it.
void Collision_BoxAtPosition(CInstance* instance);
inline bool Collision_NoPoint(CInstance*, float, float, bool) { return false; }
inline bool Collision_NoArea(CInstance*, float, float, float, float, bool) { return false; }
inline bool Collision_NoMeeting(CInstance*, CInstance*, bool) { return false; }

// The instance shape tests (precise asks for the mask pixels where the
// collision sprite has them).
struct CollisionHost {
    // Recomputes the instance's bounding box (called when it is stale).
    void (*computeBox)(CInstance* instance) = Collision_BoxAtPosition;
    bool (*point)(CInstance* instance, float x, float y, bool precise) = Collision_NoPoint;
    bool (*rectangle)(CInstance* instance, float x1, float y1, float x2, float y2, bool precise) = Collision_NoArea;
    bool (*ellipse)(CInstance* instance, float x1, float y1, float x2, float y2, bool precise) = Collision_NoArea;
    bool (*line)(CInstance* instance, float x1, float y1, float x2, float y2, bool precise) = Collision_NoArea;
    bool (*collide)(CInstance* a, CInstance* b, bool precise) = Collision_NoMeeting;
};
extern CollisionHost g_CollisionHost;

// The box of the instance, recomputed first when stale.
void Collision_FreshBox(CInstance* instance);
// Brings the walks' packed copy of the instance's box up to date after its
// box, stale flag or skeleton state changed (CInstance's box setters call
// it; nothing else needs to).
void Collision_BoxWritten(CInstance* instance);
bool Instance_Alive(const CInstance* instance);

// The collision index: a grid of the active instances' boxes, kept current
// through Collision_BoxWritten, that the queries and the collision phase ask
// for the instances whose boxes may meet. It only narrows a walk: what it
// finds is tested as the walk would, in the walk's order.
//
// The slots of list, from `from` on, holding an instance whose box may meet
// a's box as the boxes are now (every one whose box meets it, and perhaps
// others), ascending and each once. False when the index would not narrow
// the walk (a with a skeleton, no room, a short list, most of the list near
// a): the caller then walks every slot.
bool Collision_ListSlotsNear(CInstance* a, const CInstanceList& list, int from, std::vector<int32_t>& slots);
// The collision phase's index of one pair of lists, for the walk that tests
// each instance of as against the instances of bs, in list order. It works
// out every stale box of both lists and names, in out, the pairs of slots
// (of as, of bs) whose boxes may meet, ordered by as's slot and then bs's; b
// -1 stands for every slot of bs (an instance with a skeleton, whose pose
// answers). False, with nothing named, when the lists are too short to be
// worth it. The pairs hold while Collision_PairCurrent: no box has been
// written and neither list changed since.
struct CollisionCandidate {
    int32_t a, b;
};
bool Collision_PairBegin(const CInstanceList& as, const CInstanceList& bs, std::vector<CollisionCandidate>& out);
bool Collision_PairCurrent(const CInstanceList& as, const CInstanceList& bs);
// Whether the walks ask the index (on by default); off, every walk goes over
// every instance, as the tests' reference.
void Collision_UseIndex(bool on);

// Place tests: self moved to (x, y) for the test and back.
bool Command_PlaceFree(CInstance* self, float x, float y);
bool Command_PlaceEmpty(CInstance* self, float x, float y);
// The first alive instance that obj names meeting self at (x, y); null for
// none (and for -1 and -2).
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int obj);
// obj -1 and -2 stand for self's and other's ids.
bool Command_PlaceMeeting(CInstance* self, CInstance* other, float x, float y, int obj);

// Unit steps in direction dir (degrees); all: against every instance, else
// against solid ones.
void Command_MoveContact(CInstance* self, float dir, int maxSteps, bool all);
bool Command_MoveOutside(CInstance* self, float dir, int maxSteps, bool all);
void Command_Bounce(CInstance* self, bool precise, bool all);
// Up to 100 tries at a random place free of solid instances.
void Command_MoveRandom(CInstance* self, float hsnap, float vsnap);
// Wraps the position by the room's size with a margin.
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin);
double Command_DistanceToPoint(CInstance* self, double x, double y);
float Command_DistanceToObject(CInstance* self, CInstance* other, int obj);

// Collision queries: the id of the first instance that obj names (-3 the
// active list, an id, an object's with-children list) that is alive, not
// self when notme is set, and passes the shape test; -4 for none.
int Command_CollisionPoint(CInstance* self, float x, float y, int obj, bool precise, bool notme);
int Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int obj, bool precise,
                               bool notme);
int Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int obj, bool precise,
                             bool notme);
int Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int obj, bool precise, bool notme);
// The first alive instance that obj names whose precise shape holds the point.
CInstance* Command_InstancePosition(float x, float y, int obj);
bool Command_PositionEmpty(float x, float y);
CInstance* Command_InstanceNearest(float x, float y, int obj);
CInstance* Command_InstanceFurthest(float x, float y, int obj);
int Command_InstanceNumber(int obj, CInstance* self, CInstance* other);
CInstance* Command_InstanceFind(int obj, int n);
// A copy of self with its own new id; -1 when none was made.
int Command_InstanceCopy(CInstance* self, bool performEvent);

// Activation. The flag changes at once and the instance joins the pending
// activation list; the room moves it between its lists after the phase.
void Instance_Deactivate(CInstance* instance);
void Instance_Activate(CInstance* instance);
void Command_DeactivateAll(CInstance* self, bool notme);
void Command_DeactivateObject(int obj, CInstance* self, CInstance* other);
void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                              bool notme);
void Command_ActivateAll();
void Command_ActivateObject(int obj, CInstance* self, CInstance* other);
void Command_ActivateRegion(float left, float top, float width, float height, bool inside);

// Plane geometry (32-bit floats; results 0, 1 or 2 as each says).
int Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
int Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
int Geometry_PointInCircle(float px, float py, float cx, float cy, float r);
int Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2);
int Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3);
int Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
