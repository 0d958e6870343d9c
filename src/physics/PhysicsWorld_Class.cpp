/*
 * Runs the simulation of one room's physics world on top of Box2D and ties its bodies to game
 * instances. AddFixture turns an instance's shape into a body or a further fixture, after checks
 * that refuse bad data before the library sees it. Update is the centre: it moves path followers,
 * runs the sub-steps, copies body positions back to the instances and then runs the collision
 * events of the contacts gathered meanwhile. The contact queries answer from m_current, which is
 * set during those events. Bodies point at instances and fixtures at heap records, so removal must
 * clear both sides in step.
 */
#include "physics/PhysicsWorld_Class.h"

#include "core/Console.h"
#include "core/Error.h"
#include "core/Profile.h"
#include "physics/PhysicsGuard.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsParticleSolver.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/StepPhases.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The library shapes of one binding, built and checked before anything is
// made in the world.
struct LibraryShape {
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2EdgeShape edge;
    // Box2D chains collide on one side only, so the same line is also built in the opposite
    // direction to cover the other side.
    b2ChainShape chain, reversed;
    // Both pointers lead into this same object, so a LibraryShape must be used in place: a copy
    // would still point at the members of the original. The twin stays null for every shape but a
    // chain.
    b2Shape* shape = nullptr;
    b2Shape* twin = nullptr;
};

// Returns false with out.shape still null when the data is refused. The guards run ahead of the
// library calls because Box2D asserts on bad geometry instead of returning an error.
bool BuildShape(const CPhysicsFixture& def, LibraryShape& out)
{
    switch (def.shape) {
    case kPhysicsShapeCircle:
        if (!PhysicsGuard_ShapeExtent("b2IsValid(radius)", def.radius)) return false;
        out.circle.m_radius = def.radius;
        out.circle.m_p.SetZero();
        out.shape = &out.circle;
        return true;
    case kPhysicsShapeBox:
        if (!PhysicsGuard_Box(def.halfWidth, def.halfHeight, def.density) ||
            !PhysicsGuard_ShapeExtent("b2IsValid(hx) && b2IsValid(hy)", def.halfWidth, def.halfHeight))
            return false;
        out.polygon.SetAsBox(def.halfWidth, def.halfHeight);
        out.shape = &out.polygon;
        return true;
    case kPhysicsShapePolygon: {
        // The instances of one object bind the same points one after the
        // other: the last polygon that passed the checks is kept and copied.
        static struct {
            int count = 0;
            b2Vec2 points[b2_maxPolygonVertices];
            b2PolygonShape shape;
        } s_last;
        const int n = def.pointCount;
        // The points are compared as raw bytes, so a hit means exactly the same input, and the
        // guards and the hull building can be skipped. The test for n > 0 keeps an empty polygon
        // from matching the initial empty entry.
        if (n > 0 && n == s_last.count && std::memcmp(def.points, s_last.points, sizeof(b2Vec2) * size_t(n)) == 0) {
            out.polygon = s_last.shape;
        } else {
            if (!PhysicsGuard_Polygon(def.points, n) ||
                !PhysicsGuard_ShapeExtent("vertices[i].IsValid()", def.points, n))
                return false;
            out.polygon.Set(def.points, n);
            // Reached after both guards have passed, so a refused polygon does not replace the
            // kept one. The key is the input points, not the vertices of the finished shape, which
            // Set may reorder.
            s_last.count = n;
            std::memcpy(s_last.points, def.points, sizeof(b2Vec2) * size_t(n));
            s_last.shape = out.polygon;
        }
        out.shape = &out.polygon;
        return true;
    }
    case kPhysicsShapeEdge:
        // Fewer than two points are refused without a message. Points past the second are ignored.
        if (def.pointCount < 2) return false;
        if (!PhysicsGuard_ShapeExtent("v1.IsValid() && v2.IsValid()", def.points, 2)) return false;
        out.edge.SetTwoSided(def.points[0], def.points[1]);
        out.shape = &out.edge;
        return true;
    case kPhysicsShapeChain: {
        const int n = def.pointCount;
        if (!PhysicsGuard_Chain(def.points, n, def.chainLoop) ||
            !PhysicsGuard_ShapeExtent("vertices[i].IsValid()", def.points, n))
            return false;
        // The library copies the vertices it is given, so this buffer may go away at the end of
        // the case.
        std::vector<b2Vec2> rev(def.points, def.points + n);
        std::reverse(rev.begin(), rev.end());
        if (def.chainLoop) {
            out.chain.CreateLoop(def.points, n);
            out.reversed.CreateLoop(rev.data(), n);
        } else {
            // Ghost vertices carry the end segments on, so that a body
            // slides off an open end as off a corner.
            const b2Vec2* p = def.points;
            // Each ghost mirrors the neighbouring point through the end point. With points (0,0),
            // (4,0), (10,0) the ghosts are (-4,0) and (16,0), so the end segments run straight on.
            // A chain needs at least two points here, since p[1] and p[n - 2] are read.
            out.chain.CreateChain(p, n, p[0] + (p[0] - p[1]), p[n - 1] + (p[n - 1] - p[n - 2]));
            out.reversed.CreateChain(rev.data(), n, rev[0] + (rev[0] - rev[1]),
                                     rev[size_t(n) - 1] + (rev[size_t(n) - 1] - rev[size_t(n) - 2]));
        }
        out.shape = &out.chain;
        out.twin = &out.reversed;
        return true;
    }
    default: return false;
    }
}

// Density may be zero, which AddFixture takes as a body that is not dynamic, but it may not be
// negative. Friction and restitution are checked for being finite and for nothing more.
bool MaterialOk(const CPhysicsFixture& def)
{
    return PhysicsGuard_NotNegative("b2IsValid(density) && density >= 0.0f", def.density) &&
           PhysicsGuard_Finite("b2IsValid(friction) && b2IsValid(restitution)", def.friction, def.restitution);
}

// Null for a body that DestroyBody had to leave behind in a locked world, so callers must allow
// for a body without an instance.
CInstance* InstanceOf(b2Body* body) { return reinterpret_cast<CInstance*>(body->GetUserData().pointer); }

}  // namespace

// Accepts null, which lets callers ask for the record of a twin without first testing that there
// is one.
PhysicsFixtureData* PhysicsFixture_Data(const b2Fixture* fixture)
{
    return fixture ? reinterpret_cast<PhysicsFixtureData*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer)
                   : nullptr;
}

bool CPhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const PhysicsFixtureData* da = PhysicsFixture_Data(a);
    const PhysicsFixtureData* db = PhysicsFixture_Data(b);
    // Fixtures without a record of ours fall back to the library's own filter rule.
    if (!da || !db) return b2ContactFilter::ShouldCollide(a, b);
    // A shared group other than zero decides alone: positive collides, negative does not, whatever
    // the masks say. Otherwise both sides must accept each other: category 1 with mask 2 meets
    // category 2 with mask 1, but not category 2 with mask 0. Fixtures without a slot have
    // category and mask 0, so they collide through their group or not at all.
    if (da->group == db->group && da->group != 0) return da->group > 0;
    return (da->mask & db->category) != 0 && (da->category & db->mask) != 0;
}

// ---------------------------------------------------------------------------
// Life

CPhysicsWorld::CPhysicsWorld(float s, int speed) : updateSpeed(speed), scale(s)
{
    world = new b2World(b2Vec2(0.0f, 10.0f));
    // Forces set by builtins act over every sub-step of their game step and
    // are cleared after the last one.
    world->SetAutoClearForces(false);
    world->SetContactFilter(&m_filter);
    world->SetContactListener(&m_listener);
    world->SetDebugDraw(&m_debugRender);
}

// Copies the settings and not the contents: the new world has the same scale, speed, iterations
// and gravity, but no bodies, joints, particles or categories. The caller owns the result.
CPhysicsWorld* CPhysicsWorld::CopyConstruct(const CPhysicsWorld& other)
{
    CPhysicsWorld* w = new CPhysicsWorld(other.scale, other.updateSpeed);
    w->iterations = other.iterations;
    w->world->SetGravity(other.world->GetGravity());
    return w;
}

CPhysicsWorld::~CPhysicsWorld()
{
    // The particles of every group go first, and the table with them.
    particles.Clear();
    // Every registered joint of this world leaves the registry with it,
    // whichever room the world belongs to.
    Physics_DeleteWorldJoints(this);
    // Instances that still hold bodies of this world (whichever room holds
    // them) lose them first, so none keeps a pointer into the freed world.
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* inst = InstanceOf(b);
        if (!inst) continue;
        CPhysicsObject* obj = Physics_ObjectOf(inst);
        // The instance may by now hold another body, so its object is deleted only if it still
        // refers to this one. Clearing body first makes a DestroyBody call for that object return
        // at once, which matters because this loop is still walking the list that DestroyBody
        // would change.
        if (obj && obj->body == b) {
            obj->body = nullptr;   // the world goes with its bodies
            delete obj;
            inst->physicsBody = nullptr;
        }
    }
    // Box2D does not free user data, so the records are released here for every body, including
    // those that no longer have an instance.
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            delete PhysicsFixture_Data(f);
            f->GetUserData().pointer = 0;
        }
    world->SetContactListener(nullptr);
    world->SetDebugDraw(nullptr);
    delete world;
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    if (!PhysicsGuard_Finite("gravity.IsValid()", x, y)) return;
    world->SetGravity(b2Vec2(x, y));
    // Sleeping bodies are not moved by gravity, so they must be woken to feel the new value. Zero
    // gravity would not set a resting body in motion, so in that case they are left asleep.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

// ---------------------------------------------------------------------------
// Stepping

void PhysicsWorldUpdate(CPhysicsWorld* w, int roomSpeed, bool paths)
{
    ProfileScope profile(kProfPhysicsWorldUpdate);
    w->Update(roomSpeed, paths);
}

// Advances the world by one game step, 1 / roomSpeed seconds, cut into sub-steps of at most 1 /
// updateSpeed seconds. A pause stops the simulation and its collision events but not the paths,
// which are moved before the test.
void CPhysicsWorld::Update(int roomSpeed, bool paths)
{
    // Guards the division by roomSpeed below; with no speed nothing moves, paths included.
    if (roomSpeed <= 0) return;
    if (paths) UpdatePathInstances();
    if (paused) return;
    // Taken once before the first sub-step, so that the previous position is that of the last game
    // step and not of the last sub-step.
    SavePreviousPositions();
    const float n = float(updateSpeed);
    const float dt = float(1.0 / double(n));
    const float remaining = n / float(roomSpeed);
    // Whole sub-steps of dt and a last, shorter one: the count is an
    // integer, so large ratios end; the last length is what the remaining
    // fraction leaves (subtracting whole numbers is exact in floats here).
    if (remaining > 0.0f && std::isfinite(remaining)) {
        // With updateSpeed 60 and roomSpeed 40 the ratio is 1.5: two sub-steps, the last of length
        // 0.5, so 1/60 and 1/120 of a second, together 1/40. With roomSpeed 30 the ratio is 2 and
        // last is 1, two full sub-steps. With roomSpeed 120 there is a single half sub-step.
        int64_t count = int64_t(std::ceil(double(remaining)));
        if (count > kPhysicsMaxSubSteps) count = kPhysicsMaxSubSteps;
        const float last = remaining - float(count - 1);
        int32_t perStep = iterations;
        // Bounds the solver work of one game step by sharing the allowed iterations out over the
        // sub-steps, with at least one for each. The product is taken in 64 bits so that it cannot
        // overflow. iterationsShared keeps the message from being printed again at every step.
        if (int64_t(perStep) * count > kPhysicsMaxStepIterations) {
            perStep = int32_t(std::max<int64_t>(1, kPhysicsMaxStepIterations / count));
            if (!iterationsShared)
                g_DebugConsole->Output("Physics world: %d iterations over %lld sub-steps lowered to %d a sub-step\n",
                                       int(iterations), static_cast<long long>(count), int(perStep));
            iterationsShared = true;
        }
        for (int64_t i = 0; i < count; ++i) {
            // The value 2 merely stands for a whole sub-step, since anything above 1 selects dt.
            // The same test holds the last sub-step to dt when the count was capped and last comes
            // out above 1; the time beyond the cap is then dropped.
            const float left = i + 1 < count ? 2.0f : last;
            const float h = left > 1.0f ? dt : left * dt;
            // Particles resting on a moving body travel with it: the
            // solver carries them by each body's motion over the step.
            if (particles.Count() > 0) particles.Solver().SaveBodyTransforms(world);
            world->Step(h, perStep, perStep);
            particles.Step(h, world->GetGravity(), world);
        }
    }
    // The order matters: instances take their new positions before the events run, so handlers see
    // the result of the step. The events wait until the sub-steps are over because the library
    // world is locked inside Step, and handlers could not add or remove bodies there.
    world->ClearForces();
    UpdateInstances();
    DispatchContacts();
}

void CPhysicsWorld::UpdatePathInstances()
{
    if (!g_RunRoom) return;
    CInstance* inst = g_RunRoom->activeHead;
    while (inst) {
        // Read before the event below, which may unlink this instance from the list.
        CInstance* next = inst->next;
        if (inst->path_index >= 0) {
            CPhysicsObject* obj = Physics_ObjectOf(inst);
            // A dynamic body is left to the simulation, and UpdateInstances later puts its
            // instance back where the body is. Static and kinematic bodies are carried along the
            // path instead. The type is judged before the path advances, and the object is fetched
            // again afterwards.
            const bool follows = obj && obj->body && obj->body->GetType() != b2_dynamicBody;
            if (g_StepHooks.advancePath(inst)) PerformEvent_Self(inst, inst, kEventOther, kOtherEndOfPath);
            obj = Physics_ObjectOf(inst);   // the event may have changed it
            if (follows && obj && obj->body) obj->SetPosition(inst->x * scale, inst->y * scale);
        }
        inst = next;
    }
}

void CPhysicsWorld::SavePreviousPositions()
{
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CPhysicsObject* obj = Physics_ObjectOf(InstanceOf(b));
        if (!obj) continue;
        obj->previousX = b->GetPosition().x;
        obj->previousY = b->GetPosition().y;
    }
}

void CPhysicsWorld::UpdateInstances()
{
    // Reverses the placement made in AddFixture: the offset, kept in room units, is turned by the
    // body's angle and added to the body's position. An instance at (100,100) with offset (4,0)
    // and image angle 90 has its turned offset at (0,-4), so its body stands at (100,104) in room
    // units; adding the offset again gives (100,100).
    const float inv = InverseScale();
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* inst = InstanceOf(b);
        CPhysicsObject* obj = Physics_ObjectOf(inst);
        if (!obj) continue;
        const float a = b->GetAngle();
        float ox = obj->offsetX, oy = obj->offsetY;
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a), s = std::sin(a);
            const float rx = ox * c - oy * s;
            const float ry = ox * s + oy * c;
            ox = rx;
            oy = ry;
        }
        const b2Vec2 p = b->GetPosition();
        inst->SetPosition(p.x * inv + ox, p.y * inv + oy);
        // Image angles are in degrees and turn the opposite way to the body's radians, hence the
        // sign. AddFixture applies the inverse, so an image angle of 90 becomes -pi/2 and comes
        // back as 90.
        inst->SetImageAngle(float(-double(a) * 180.0 / kPhysicsPi));
        inst->MarkBoxStale();
    }
}

// ---------------------------------------------------------------------------
// Categories

int CPhysicsWorld::FindCategoryOwner(int object, int count)
{
    // Slots are scarce, so an object shares the slot of an ancestor where it can. The climb goes
    // on while the parent takes part in exactly as many collision pairs as the object, and stops
    // at the first that differs. With 2 pairs for the object, 2 for its parent and 3 for its
    // grandparent, the parent is the owner.
    int owner = object;
    CObject* current = Object_GetByIndex(object);
    while (current && current->parent) {
        current = current->parent;
        const int parent = current->index;
        int entries = 0;
        for (int p = 0; p < g_CollisionPairs.count; ++p) {
            const CollisionPair& e = g_CollisionPairs.items[p];
            if ((e.first == parent && e.second != -1) || (e.second == parent && e.first != -1)) ++entries;
        }
        if (entries != count) break;
        owner = parent;
    }
    return owner;
}

int CPhysicsWorld::AssignCollisionCategory(int owner)
{
    // An existing slot of this owner must be looked for first, or each new instance would use up
    // another one.
    for (int i = 0; i < kPhysicsCategoryCount; ++i)
        if (categories[i].object == owner) return i;
    // An object of -1 marks a free slot. The slot number gives the bit, so slot 3 gets 8. The mask
    // starts empty and is filled by LinkSlots.
    for (int i = 0; i < kPhysicsCategoryCount; ++i)
        if (categories[i].object == -1) {
            categories[i].object = owner;
            categories[i].bit = 1u << i;
            categories[i].mask = 0;
            m_filtersDirty = true;
            return i;
        }
    char text[512];
    std::snprintf(text, sizeof text,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                  "overheads where possible.",
                  Object_Name(owner));
    Error_Show_Action(text, false);
    return -1;
}

// Links are made both ways because ShouldCollide asks both masks: linking bits 1 and 4 adds 4 to
// the first mask and 1 to the second. The filters are marked dirty only when a mask really
// changes, so repeating a link costs no refiltering. A slot may be linked to itself, for objects
// that collide with their own kind.
void CPhysicsWorld::LinkSlots(int a, int b)
{
    const uint32_t ma = categories[a].mask | categories[b].bit;
    const uint32_t mb = categories[b].mask | categories[a].bit;
    if (ma != categories[a].mask || mb != categories[b].mask) m_filtersDirty = true;
    categories[a].mask = ma;
    categories[b].mask = mb;
}

// Returns the slot for an object's fixtures, or -1 if it has no collision pairs or no slot is
// left. An object without pairs therefore uses up no slot.
int CPhysicsWorld::AssignCategories(int object)
{
    std::vector<int> partners;
    for (int p = 0; p < g_CollisionPairs.count; ++p) {
        const CollisionPair& e = g_CollisionPairs.items[p];
        // Here -2 means that the pair does not concern this object, while -1 is a pair entry with
        // no partner.
        int partner = -2;
        if (e.first == object) partner = e.second;
        else if (e.second == object) partner = e.first;
        if (partner == -2 || partner == -1) continue;
        partners.push_back(partner);
    }
    if (partners.empty()) return -1;
    const int slot = AssignCollisionCategory(FindCategoryOwner(object, int(partners.size())));
    if (slot < 0) return -1;
    // Partners that own no slot at this moment are passed over.
    for (int partner : partners)
        for (int i = 0; i < kPhysicsCategoryCount; ++i)
            if (categories[i].object == partner && categories[i].object != -1) LinkSlots(slot, i);
    return slot;
}

// Brings fixtures made earlier up to date after a slot or mask has changed. Refilter makes the
// library reconsider existing contacts and look for new pairs, so fixtures whose filter is already
// right are skipped. Chain twins are reached as well, being ordinary fixtures of the body.
void CPhysicsWorld::UpdateFilters()
{
    if (!m_filtersDirty) return;
    m_filtersDirty = false;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CPhysicsObject* obj = Physics_ObjectOf(InstanceOf(b));
        if (!obj || obj->categorySlot < 0) continue;
        const PhysicsCategory& c = categories[obj->categorySlot];
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            PhysicsFixtureData* d = PhysicsFixture_Data(f);
            if (!d || (d->category == c.bit && d->mask == c.mask)) continue;
            d->category = c.bit;
            d->mask = c.mask;
            f->Refilter();
        }
    }
}

// ---------------------------------------------------------------------------
// Bodies and fixtures

namespace {

// The library fixtures of shapes already built and checked, on body, with
// our records carrying the filter of slot.
b2Fixture* AttachShapes(const PhysicsCategory* categories, b2Body* body, const CPhysicsFixture& def, int slot,
                        const LibraryShape& ls)
{
    b2FixtureDef fd;
    fd.friction = def.friction;
    fd.restitution = def.restitution;
    fd.density = def.density;
    fd.isSensor = def.sensor;
    // Each fixture gets a heap record of its own, owned through the fixture's user data;
    // DestroyFixture, DestroyBody or the world's destructor frees it. Without a slot both category
    // and mask are 0.
    auto makeData = [&](bool isTwin) {
        PhysicsFixtureData* d = new PhysicsFixtureData();
        d->category = slot >= 0 ? categories[slot].bit : 0;
        d->mask = slot >= 0 ? categories[slot].mask : 0;
        d->group = def.filter.group;
        d->isTwin = isTwin;
        return d;
    };
    PhysicsFixtureData* data = makeData(false);
    fd.shape = ls.shape;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(data);
    b2Fixture* f = body->CreateFixture(&fd);
    // The two records name each other, so DestroyFixture can be given either side of a chain and
    // removes both.
    if (ls.twin) {
        PhysicsFixtureData* twinData = makeData(true);
        fd.shape = ls.twin;
        fd.userData.pointer = reinterpret_cast<uintptr_t>(twinData);
        data->twin = body->CreateFixture(&fd);
        twinData->twin = f;
    }
    return f;
}

}  // namespace

// Adds a fixture to an existing body, or returns null with the body unchanged, since every check
// comes before the attachment.
b2Fixture* CPhysicsWorld::CreateLibraryFixture(b2Body* body, const CPhysicsFixture& def, int slot)
{
    if (!MaterialOk(def)) return nullptr;
    LibraryShape ls;
    if (!BuildShape(def, ls)) return nullptr;
    if (body->GetType() == b2_dynamicBody) {
        // Listed newest first, the way b2Body keeps its fixtures: the twin is made after the main
        // shape and so stands before it, followed by what the body already has. Only dynamic
        // bodies have a mass to check.
        std::vector<PhysicsMassPart> parts;
        if (ls.twin) parts.push_back({ls.twin, def.density});
        parts.push_back({ls.shape, def.density});
        for (const PhysicsMassPart& p : PhysicsGuard_BodyParts(body)) parts.push_back(p);
        if (!PhysicsGuard_CentralInertia(b2_dynamicBody, body->IsFixedRotation(), parts)) return nullptr;
    }
    if (!PhysicsGuard_Unlocked(world)) return nullptr;
    return AttachShapes(categories, body, def, slot, ls);
}

// Binds a shape to an instance and returns the id of the fixture, or -1 if anything is refused.
// The first fixture creates the body; later ones join it.
int CPhysicsWorld::AddFixture(CPhysicsFixture* def, CInstance* inst, float ox, float oy)
{
    if (!def->FinaliseShape(inst)) return -1;
    if (def->shape == kPhysicsShapeNone) {
        char text[512];
        std::snprintf(text, sizeof text, "No fixture shape data present for %s\n", Object_Name(inst->object_index));
        Error_Show(text, true);
        return -1;
    }
    const int slot = AssignCategories(inst->object_index);
    CPhysicsObject* obj = Physics_ObjectOf(inst);
    // The fixture goes into the world that holds the body, which need not be this one. The offset,
    // the damping and the awake and kinematic settings are not used here, as they belong to the
    // making of a body.
    if (obj) {
        CPhysicsWorld* home = obj->world;
        b2Fixture* f = home->CreateLibraryFixture(obj->body, *def, slot);
        if (!f) return -1;
        const int id = obj->RegisterFixture(f);
        PhysicsFixture_Data(f)->boundId = id;
        // Both halves of a chain carry the same id, so either leads back to the one binding.
        if (PhysicsFixtureData* t = PhysicsFixture_Data(PhysicsFixture_Data(f)->twin)) t->boundId = id;
        return id;
    }

    if (!MaterialOk(*def)) return -1;
    b2BodyDef bd;
    // Density decides first: above zero the body is dynamic even if kinematic is set. At zero the
    // kinematic flag chooses between kinematic and static.
    bd.type = def->density > 0.0f ? b2_dynamicBody : def->kinematic ? b2_kinematicBody : b2_staticBody;
    const float a = float(-double(inst->image_angle) * kPhysicsPi / 180.0);
    float rx = 0.0f, ry = 0.0f;
    if (ox != 0.0f || oy != 0.0f) {
        const float c = std::cos(a), s = std::sin(a);
        rx = ox * c - oy * s;
        ry = oy * c + ox * s;
    }
    bd.position.Set((inst->x - rx) * scale, (inst->y - ry) * scale);
    bd.angle = a;
    bd.linearDamping = def->linearDamping;
    bd.angularDamping = def->angularDamping;
    bd.allowSleep = true;
    bd.awake = def->awake;
    bd.userData.pointer = reinterpret_cast<uintptr_t>(inst);
    if (!PhysicsGuard_Body(bd)) return -1;
    // The shape and the mass it gives are checked before the body exists,
    // so that a refusal leaves nothing behind; the body's only fixture is
    // then made from the same shapes.
    LibraryShape ls;
    if (!BuildShape(*def, ls)) return -1;
    if (bd.type == b2_dynamicBody) {
        // In the body's list order: a chain's twin is made second and comes first.
        const PhysicsMassPart parts[2] = {{ls.twin ? ls.twin : ls.shape, def->density}, {ls.shape, def->density}};
        if (!PhysicsGuard_CentralInertia(bd.type, false, std::span<const PhysicsMassPart>(parts, ls.twin ? 2 : 1)))
            return -1;
    }
    if (!PhysicsGuard_Unlocked(world)) return -1;
    b2Body* body = world->CreateBody(&bd);
    b2Fixture* f = AttachShapes(categories, body, *def, slot, ls);
    obj = new CPhysicsObject(this, body, slot, ox, oy);
    inst->physicsBody = obj;
    const int id = obj->RegisterFixture(f);
    PhysicsFixture_Data(f)->boundId = id;
    if (PhysicsFixtureData* t = PhysicsFixture_Data(PhysicsFixture_Data(f)->twin)) t->boundId = id;
    // Finding the slot may have changed the masks of others; their existing fixtures must learn of
    // it. The new fixture already took the current values in AttachShapes.
    UpdateFilters();
    return id;
}

void CPhysicsWorld::DestroyFixture(b2Fixture* f)
{
    if (!f || !PhysicsGuard_Unlocked(world)) return;
    b2Body* body = f->GetBody();
    PhysicsFixtureData* d = PhysicsFixture_Data(f);
    b2Fixture* twin = d ? d->twin : nullptr;
    // The twin has been read from the record by now, as the record is freed next. Contacts must
    // forget a fixture before it is destroyed, or a waiting collision event would use a freed
    // pointer.
    ForgetFixture(f);
    delete d;
    body->DestroyFixture(f);
    if (twin) {
        ForgetFixture(twin);
        delete PhysicsFixture_Data(twin);
        body->DestroyFixture(twin);
    }
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* obj)
{
    if (!obj->body) return;
    b2Body* body = obj->body;
    // Cleared at once, so that a second call for the same object does nothing.
    obj->body = nullptr;
    if (world->IsLocked()) {
        // Never the case outside a library step; the body is left without
        // an instance rather than destroyed mid-step.
        PhysicsGuard_Refuse("IsLocked() == false");
        body->GetUserData().pointer = 0;
        return;
    }
    // Only our records are freed in this loop; the fixtures themselves go with the body. The
    // pointer is zeroed so that a look-up made while the library takes the body down finds no
    // record instead of a freed one.
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        ForgetFixture(f);
        delete PhysicsFixture_Data(f);
        f->GetUserData().pointer = 0;
    }
    world->DestroyBody(body);
}

// ---------------------------------------------------------------------------
// Contacts

void CPhysicsWorld::RecordContact(b2Contact* c)
{
    b2Fixture* a = c->GetFixtureA();
    b2Fixture* b = c->GetFixtureB();
    bool fresh = false;
    PhysicsContactRecord* r = m_contacts.Take(a, b, &fresh);
    // The record keeps the pair's bodies and radii in its first report's
    // order; a later contact of the pair may name the fixtures the other way.
    const bool same = r->fixtureA == a;
    const b2Body* ba = same ? r->bodyA : r->bodyB;
    const b2Body* bb = same ? r->bodyB : r->bodyA;
    const float ra = same ? r->radiusA : r->radiusB;
    const float rb = same ? r->radiusB : r->radiusA;
    const b2Manifold* m = c->GetManifold();
    b2WorldManifold wm;
    // The manifold is expressed in the contact's own order of A and B, so the bodies and radii
    // have to be passed in that order too, swapped if the record was opened the other way round.
    wm.Initialize(m, ba->GetTransform(), ra, bb->GetTransform(), rb);
    PhysicsWorldManifold ours;
    ours.normal = wm.normal;
    ours.points[0] = wm.points[0];
    ours.points[1] = wm.points[1];
    if (fresh) CPhysicsContactStack::SetFirst(r, m->pointCount, ours);
    else m_contacts.AddReport(r, m->pointCount, ours);
    r->lastManifold = m;
    m_contacts.Ahead(r);
}

namespace {

// PerformEvent_Self(self, other, collision with other's object) for the
// pairs of one dispatch: a game's pairs are of few kinds of object, so the
// handlers of the last few (object, other object) asked about are kept
// while g_ObjectEventsVersion stays (the only changes that make another
// handler the one to run).
class CollisionEvents {
public:
    void Perform(CInstance* self, CInstance* other)
    {
        if (!self || !Event_AllowedNow(self, kEventCollision)) return;
        const int object = self->object_index, number = other->object_index;
        Entry* e = nullptr;
        // The version is part of the match, so an entry found before a change of the event tables
        // is not used after it.
        for (Entry& k : m_entries)
            if (k.known && k.object == object && k.number == number && k.version == g_ObjectEventsVersion) e = &k;
        if (!e) {
            // Entries are replaced in turn. A search that finds no handler is kept as well, so
            // pairs without a collision event do not search again each time.
            e = &m_entries[m_next];
            m_next = (m_next + 1) % kEntries;
            e->known = true;
            e->object = object;
            e->number = number;
            e->version = g_ObjectEventsVersion;
            e->handler = FindEventHandler(object, kEventCollision, number, &e->holder);
        }
        if (e->handler) Event_RunHandler(e->handler, e->holder, self, other, kEventCollision, number);
    }

private:
    struct Entry {
        bool known = false;
        int object = 0, number = 0, holder = 0;
        uint64_t version = 0;
        CEvent* handler = nullptr;
    };
    static constexpr int kEntries = 4;
    Entry m_entries[kEntries];
    int m_next = 0;
};

}  // namespace

void CPhysicsWorld::DispatchContacts()
{
    // Local to one dispatch, so no handler pointer is kept from one game step to the next.
    CollisionEvents events;
    while (PhysicsContactRecord* r = m_contacts.Pop()) {
        if (!r->fixtureA || !r->fixtureB) continue;
        CInstance* ia = InstanceOf(r->fixtureA->GetBody());
        CInstance* ib = InstanceOf(r->fixtureB->GetBody());
        // Set around the two events and cleared after them: outside that span the contact queries
        // report no points.
        m_current = r;
        if (ia && ib) {
            events.Perform(ia, ib);
            // The first event may have removed a fixture of the pair (or
            // rebuilt a body): then the pair has no second event.
            if (r->fixtureA && r->fixtureB) events.Perform(ib, ia);
        }
        m_current = nullptr;
    }
}

// A record being dispatched has already been popped from the stack, so it needs its own clearing.
// DispatchContacts tests these pointers between the two events of a pair.
void CPhysicsWorld::ForgetFixture(const b2Fixture* f)
{
    m_contacts.Forget(f);
    if (m_current) {
        if (m_current->fixtureA == f) m_current->fixtureA = nullptr;
        if (m_current->fixtureB == f) m_current->fixtureB = nullptr;
    }
}

// Finds point n of the current contact, counted through all its reports, and sets k to its index
// within the report found. With reports of 2 and 1 points, n = 2 gives the second report with k =
// 0, and n = 3 gives null. Null also answers an instance that is not one of the pair. The result
// points into the current record and must not be kept past the event.
const PhysicsWorldManifold* CPhysicsWorld::PointOf(const CInstance* inst, int n, int* k) const
{
    const PhysicsContactRecord* r = m_current;
    if (!r || !r->fixtureA || !r->fixtureB || n < 0) return nullptr;
    if (inst != InstanceOf(r->fixtureA->GetBody()) && inst != InstanceOf(r->fixtureB->GetBody())) return nullptr;
    int before = 0;
    for (int i = 0; i < r->manifoldCount; ++i) {
        const int points = r->reports[i].pointCount;
        if (before + points > n) {
            *k = n - before;
            return &r->reports[i].world;
        }
        before += points;
    }
    return nullptr;
}

int CPhysicsWorld::GetCollisionPointCount(const CInstance* inst) const
{
    const PhysicsContactRecord* r = m_current;
    if (!r || !r->fixtureA || !r->fixtureB) return 0;
    if (inst != InstanceOf(r->fixtureA->GetBody()) && inst != InstanceOf(r->fixtureB->GetBody())) return 0;
    int total = 0;
    for (int i = 0; i < r->manifoldCount; ++i) total += r->reports[i].pointCount;
    return total;
}

// Gives the point in room units. On failure x and y are left untouched.
bool CPhysicsWorld::GetCollisionPoint(const CInstance* inst, int n, float* x, float* y) const
{
    int k = 0;
    const PhysicsWorldManifold* wm = PointOf(inst, n, &k);
    if (!wm) return false;
    const float inv = InverseScale();
    *x = wm->points[k].x * inv;
    *y = wm->points[k].y * inv;
    return true;
}

// The normal is a direction, so it is not scaled, and all points of one report share it. It is not
// turned round to suit the instance that asks.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* inst, int n, float* x, float* y) const
{
    int k = 0;
    const PhysicsWorldManifold* wm = PointOf(inst, n, &k);
    if (!wm) return false;
    *x = wm->normal.x;
    *y = wm->normal.y;
    return true;
}

// Asks whether inst would touch other if it stood at the given place. Position and angle are in
// world units and radians, with no scaling done here, and neither body is moved. Collision filters
// play no part.
bool CPhysicsWorld::TestOverlap(const CInstance* inst, const CInstance* other, float x, float y, float angle) const
{
    const CPhysicsObject* a = Physics_ObjectOf(inst);
    const CPhysicsObject* b = Physics_ObjectOf(other);
    if (!a || !b || !a->body || !b->body) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle)) return false;
    const b2Transform at(b2Vec2(x, y), b2Rot(angle));
    const b2Transform there = b->body->GetTransform();
    // Every child of both sides: a chain is one child per segment.
    for (const b2Fixture* fa = a->body->GetFixtureList(); fa; fa = fa->GetNext())
        for (const b2Fixture* fb = b->body->GetFixtureList(); fb; fb = fb->GetNext())
            for (int i = 0; i < fa->GetShape()->GetChildCount(); ++i)
                for (int j = 0; j < fb->GetShape()->GetChildCount(); ++j)
                    if (b2TestOverlap(fa->GetShape(), i, fb->GetShape(), j, at, there)) return true;
    return false;
}

void CPhysicsWorld::DrawDebug(int flags)
{
    m_debugRender.SetInverseScale(InverseScale());
    m_debugRender.SetFlags(PhysicsDebug_Flags(flags & 0xFF));
    world->DebugDraw();
    // Particles are kept outside the library world, so its DebugDraw does not show them; they are
    // drawn here when shapes are asked for.
    if ((m_debugRender.GetFlags() & b2Draw::e_shapeBit) && particles.Count() > 0)
        m_debugRender.DrawParticles(particles.position.data(), particles.radius, particles.colour.data(),
                                    particles.Count());
    m_debugRender.SetFlags(0);
}

// ---------------------------------------------------------------------------
// Instances and rooms

CPhysicsWorld* Physics_CurrentWorld()
{
    return g_RunRoom ? static_cast<CPhysicsWorld*>(g_RunRoom->physicsWorld) : nullptr;
}

// False means that the current room has no world and nothing was done, paths included.
bool Physics_Step(bool anyPath)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) return false;
    PhysicsWorldUpdate(w, g_RunRoom->speed, anyPath);
    return true;
}

void Physics_FreeBody(CInstance* inst)
{
    CPhysicsObject* obj = Physics_ObjectOf(inst);
    if (!obj) return;
    // Detached before the delete, so that code reached during it finds no object on the instance.
    inst->physicsBody = nullptr;
    delete obj;
}

namespace {

// The body of an instance from its object's physics settings.
void CreatePhysicsBody(CInstance* inst, CPhysicsWorld* w)
{
    CObject* o = inst->object;
    if (!o || !o->usesPhysics || !Sprite_Exists(inst->sprite_index)) return;
    const float xs = inst->image_xscale, ys = inst->image_yscale;
    CPhysicsFixture fixture;
    CPhysicsFixture* def = &fixture;
    float ox = 0.0f, oy = 0.0f;
    char text[512];
    bool ok = true;
    if (o->shapeKind == 0) {
        if (o->pointCount < 2) {
            std::snprintf(text, sizeof text, "Corrupt shape data for %s\n", Object_Name(inst->object_index));
            Error_Show(text, false);
            // A circle has a single radius and cannot be stretched into an ellipse, so unequal
            // scales are refused.
            ok = false;
        } else if (xs != ys) {
            std::snprintf(text, sizeof text,
                          "Image scale for physics object using circle collision should not vary across axes: %s\n",
                          Object_Name(inst->object_index));
            Error_Show(text, false);
            ok = false;
        } else {
            // Point 1 holds the radius in its x: 16 with world scale 0.1 and image scale 2 gives
            // 3.2. Point 0 is the centre; since the library circle sits at the body's origin, the
            // centre is passed as a negated offset, which puts the body there.
            def->SetCircleShape(o->points[1].x * w->scale * xs);
            ox = -o->points[0].x * xs;
            oy = -o->points[0].y * xs;
        }
    } else {
        def->SetPolygonShape();
        // Mirroring on one axis reverses the winding, so the points are read backwards to restore
        // it: a triangle at scales -1 and 1 is read 2, 1, 0. Two negative scales amount to a half
        // turn and keep the order.
        const bool mirrored = xs * ys < 0.0f;
        // Limits the writes into def->points; a shape with more than 8 points is refused as a
        // whole below, not cut short.
        const int n = o->pointCount < 8 ? o->pointCount : 8;
        for (int i = 0; i < n; ++i) {
            const ObjectPoint& p = o->points[mirrored ? o->pointCount - 1 - i : i];
            def->points[def->pointCount++].Set(p.x * w->scale * xs, p.y * w->scale * ys);
        }
        if (o->pointCount > 8) {
            PhysicsGuard_Refuse("3 <= count && count <= b2_maxPolygonVertices");
            ok = false;
        }
    }
    if (ok) {
        def->density = o->density;
        def->restitution = o->restitution;
        def->filter.group = int16_t(o->collisionGroup);
        def->linearDamping = o->linearDamping;
        def->angularDamping = o->angularDamping;
        def->friction = o->friction;
        def->sensor = o->sensor;
        def->awake = o->awake;
        def->kinematic = o->kinematic;
        w->AddFixture(def, inst, ox, oy);
    }
}

}  // namespace

void Physics_RebuildBody(CInstance* inst)
{
    // The old body must go first, or AddFixture would add the shape to it instead of making a new
    // body.
    Physics_FreeBody(inst);
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w) CreatePhysicsBody(inst, w);
}

// These four let room code hold a world as a plain pointer. What is passed in must come from the
// create or copy function here, because the casts check nothing.
void* Physics_RoomWorldCreate(float scale, int speed) { return new CPhysicsWorld(scale, speed); }
void Physics_RoomWorldSetGravity(void* w, float x, float y) { static_cast<CPhysicsWorld*>(w)->SetGravity(x, y); }
void* Physics_RoomWorldCopy(void* w) { return CPhysicsWorld::CopyConstruct(*static_cast<CPhysicsWorld*>(w)); }
void Physics_RoomWorldFree(void* w) { delete static_cast<CPhysicsWorld*>(w); }

// Resets the run-wide state of the joints, fixtures and guards. Worlds are not freed here; that is
// left to Physics_RoomWorldFree.
void Physics_ResetRunState()
{
    PhysicsJoint_ResetRunState();
    PhysicsFixture_ResetRunState();
    PhysicsGuard_ResetRunState();
}
