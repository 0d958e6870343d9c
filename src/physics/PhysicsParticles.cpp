/*
 * Keeps the particles in parallel arrays and drives one step over them. Creation appends to every
 * array, destruction only sets the zombie flag, and Reorder later compacts the arrays, which Step
 * reaches through RemoveZombies before anything moves. A group holds an index range rather than
 * particles, so Reorder also recomputes the ranges and hands the solver the old-to-new index map.
 * Step then adds gravity, caps speeds, and calls the solver once before and once after it
 * integrates the positions.
 */
#include "physics/PhysicsParticles.h"

#include "physics/PhysicsParticleSolver.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether p lies inside the shape (its own frame; boundary included).
bool Inside(const b2Shape& shape, b2Vec2 p)
{
    if (shape.GetType() == b2Shape::e_circle) {
        const auto& c = static_cast<const b2CircleShape&>(shape);
        const b2Vec2 d = p - c.m_p;
        return b2Dot(d, d) <= c.m_radius * c.m_radius;
    }
    if (shape.GetType() == b2Shape::e_polygon) {
        const auto& poly = static_cast<const b2PolygonShape&>(shape);
        for (int i = 0; i < poly.m_count; ++i)
            if (b2Dot(poly.m_normals[i], p - poly.m_vertices[i]) > 0.0f) return false;
        return true;
    }
    // Edges and chains enclose no area, so they fill with no particles and destroy none.
    return false;
}

// The shape's bounds in its own frame (a polygon by its vertices, without
// the library's skin).
void Bounds(const b2Shape& shape, b2Vec2& lower, b2Vec2& upper)
{
    if (shape.GetType() == b2Shape::e_circle) {
        const auto& c = static_cast<const b2CircleShape&>(shape);
        lower = c.m_p - b2Vec2(c.m_radius, c.m_radius);
        upper = c.m_p + b2Vec2(c.m_radius, c.m_radius);
        return;
    }
    lower.Set(0.0f, 0.0f);
    upper.Set(0.0f, 0.0f);
    if (shape.GetType() != b2Shape::e_polygon) return;
    const auto& poly = static_cast<const b2PolygonShape&>(shape);
    if (poly.m_count <= 0) return;
    lower = upper = poly.m_vertices[0];
    for (int i = 1; i < poly.m_count; ++i) {
        lower = b2Min(lower, poly.m_vertices[i]);
        upper = b2Max(upper, poly.m_vertices[i]);
    }
}

}  // namespace

// Lattice lines are multiples of stride from the shape's origin, not from its corner: with stride
// 0.75 and x from -1 to 1, ceil(-1.33) = -1 and floor(1.33) = 1 give columns at -0.75, 0 and 0.75.
// True with an empty out means that no point fell inside.
bool PhysicsParticles_Lattice(const b2Shape& shape, float stride, std::vector<b2Vec2>& out)
{
    out.clear();
    // Negated so that NaN is refused too.
    if (!(stride > 0.0f) || !std::isfinite(stride)) return false;
    b2Vec2 lower, upper;
    Bounds(shape, lower, upper);
    const double i0 = std::ceil(double(lower.x / stride)), i1 = std::floor(double(upper.x / stride));
    const double j0 = std::ceil(double(lower.y / stride)), j1 = std::floor(double(upper.y / stride));
    if (!std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(j0) || !std::isfinite(j1)) return false;
    if (i1 < i0 || j1 < j0) return true;
    // The count is a product of doubles, so it cannot wrap, and it is tested before the walk
    // begins.
    if ((i1 - i0 + 1.0) * (j1 - j0 + 1.0) > double(kParticleLatticeLimit)) return false;
    for (double j = j0; j <= j1; j += 1.0)
        for (double i = i0; i <= i1; i += 1.0) {
            const b2Vec2 p(float(i) * stride, float(j) * stride);
            if (Inside(shape, p)) out.push_back(p);
        }
    return true;
}

CPhysicsParticleSystem::CPhysicsParticleSystem() : m_solver(std::make_unique<CPhysicsParticleSolver>(*this)) {}

// Defined here because unique_ptr needs the solver's complete type to delete it.
CPhysicsParticleSystem::~CPhysicsParticleSystem() = default;

bool CPhysicsParticleSystem::Full() const { return Count() >= Limit(); }

// CreateParticle tests the capacity of flags alone, so all six arrays have to be reserved
// together.
void CPhysicsParticleSystem::Reserve(size_t capacity)
{
    flags.reserve(capacity);
    position.reserve(capacity);
    velocity.reserve(capacity);
    colour.reserve(capacity);
    category.reserve(capacity);
    group.reserve(capacity);
}

size_t CPhysicsParticleSystem::BufferBytes() const
{
    return flags.capacity() * sizeof(uint32_t) + position.capacity() * sizeof(b2Vec2) +
           velocity.capacity() * sizeof(b2Vec2) + colour.capacity() * sizeof(PhysicsParticleColour) +
           category.capacity() * sizeof(int32_t) + group.capacity() * sizeof(CPhysicsParticleGroup*) +
           m_solver->BufferBytes();
}

// Capacity starts at 64 and doubles; with a maximum count of 100 it goes from 64 to 100. A group
// passed in is only pointed to: its range is set by the caller, as CreateGroup does.
int32_t CPhysicsParticleSystem::CreateParticle(uint32_t f, b2Vec2 p, b2Vec2 v, PhysicsParticleColour c, int32_t cat,
                                               CPhysicsParticleGroup* g)
{
    if (Full()) return -1;
    // Doubling, up to the limit (the maximum count when one is set), so the
    // fields never hold room for particles that may not be made.
    if (flags.size() == flags.capacity())
        Reserve(std::min(std::max<size_t>(2 * flags.capacity(), 64), size_t(Limit())));
    flags.push_back(f);
    position.push_back(p);
    velocity.push_back(v);
    colour.push_back(c);
    category.push_back(cat);
    group.push_back(g);
    return Count() - 1;
}

void CPhysicsParticleSystem::DestroyParticle(int32_t index)
{
    if (index < 0 || index >= Count()) return;
    flags[size_t(index)] |= kParticleZombie;
}

int32_t CPhysicsParticleSystem::DestroyInShape(const b2Shape& shape, const b2Transform& xf)
{
    int32_t marked = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        if (flags[size_t(i)] & kParticleZombie) continue;
        // b2MulT applies the inverse transform, which brings the particle into the shape's frame,
        // where Inside works.
        if (!Inside(shape, b2MulT(xf, position[size_t(i)]))) continue;
        flags[size_t(i)] |= kParticleZombie;
        ++marked;
    }
    return marked;
}

// The lowest empty slot is reused, so a slot number can later name another group. A full table
// grows 0, 1, 3, 6, 10, and the new group takes the first added slot.
int32_t CPhysicsParticleSystem::TakeSlot(CPhysicsParticleGroup* g)
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i]) {
            slots[i] = g;
            return int32_t(i);
        }
    const size_t c = slots.size();
    const size_t grown = (3 * c + 3) / 2;
    slots.resize(grown, nullptr);
    slots[c] = g;
    return int32_t(c);
}

// The lattice comes first, so a refused shape leaves the system unchanged. If the system fills up
// midway, the group keeps the particles made so far.
CPhysicsParticleGroup* CPhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def, const b2Shape& shape)
{
    std::vector<b2Vec2> lattice;
    if (!PhysicsParticles_Lattice(shape, Stride(), lattice)) return nullptr;
    auto owned = std::make_unique<CPhysicsParticleGroup>();
    CPhysicsParticleGroup* g = owned.get();
    g->flags = def.flags;
    g->groupFlags = def.groupFlags;
    g->strength = def.strength;
    g->destroyAutomatically = def.destroyAutomatically;
    g->category = def.category;
    g->position = def.position;
    g->angle = def.angle;
    g->first = Count();
    const b2Transform xf(def.position, b2Rot(def.angle));
    for (const b2Vec2& local : lattice) {
        // The rotated offset is both the place relative to the group and the lever arm of the
        // spin: angular velocity 2 at offset (1, 0) adds (0, 2).
        const b2Vec2 offset = b2Mul(xf.q, local);
        const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, offset);
        if (CreateParticle(def.flags, xf.p + offset, v, def.colour, def.category, g) < 0) break;
    }
    g->count = Count() - g->first;
    groups.push_back(std::move(owned));
    g->slot = TakeSlot(g);
    // Called last, since the solver's springs, triads and depths depend on the group's final
    // range.
    m_solver->GroupChanged(*g);
    return g;
}

CPhysicsParticleGroup* CPhysicsParticleSystem::Group(int32_t slot) const
{
    if (slot < 0 || slot >= SlotCount()) return nullptr;
    return slots[size_t(slot)];
}

// newIndex is the inverse of order: order {2, 0} over three particles gives {1, -1, 0}, so old 0
// moves to 1, old 1 is dropped and old 2 comes first.
void CPhysicsParticleSystem::Reorder(const std::vector<int32_t>& order)
{
    const size_t n = order.size();
    std::vector<int32_t> newIndex(flags.size(), -1);
    for (size_t i = 0; i < n; ++i) newIndex[size_t(order[i])] = int32_t(i);
    auto apply = [&](auto& field) {
        std::remove_reference_t<decltype(field)> out;
        out.reserve(n);
        for (int32_t old : order) out.push_back(field[size_t(old)]);
        field.swap(out);
    };
    apply(flags);
    apply(position);
    apply(velocity);
    apply(colour);
    apply(category);
    apply(group);
    UpdateGroupRanges();
    m_solver->Remap(newIndex);
}

void CPhysicsParticleSystem::UpdateGroupRanges()
{
    // First index and count describe a group only while its particles are adjacent, so every order
    // passed to Reorder has to keep them together.
    for (auto& g : groups) {
        g->first = Count();
        g->count = 0;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        CPhysicsParticleGroup* g = group[size_t(i)];
        if (!g) continue;
        if (g->count == 0) g->first = i;
        ++g->count;
    }
}

void CPhysicsParticleSystem::DeleteGroup(CPhysicsParticleGroup* g)
{
    // A group whose slot DestroyGroup emptied carries -1 and is passed over, so a newer group in
    // that slot stays.
    if (g->slot >= 0 && g->slot < SlotCount() && slots[size_t(g->slot)] == g) slots[size_t(g->slot)] = nullptr;
    // These pointers have to be cleared before erase frees the group.
    for (CPhysicsParticleGroup*& p : group)
        if (p == g) p = nullptr;
    groups.erase(std::find_if(groups.begin(), groups.end(), [g](const auto& o) { return o.get() == g; }));
}

// Both ranges go side by side to the end so that they form one. With a at 0 and 1, b at 2 and 3
// and a loose particle at 4, the order is 4, 0, 1, 2, 3.
void CPhysicsParticleSystem::JoinGroups(int32_t to, int32_t from)
{
    CPhysicsParticleGroup* a = Group(to);
    CPhysicsParticleGroup* b = Group(from);
    if (!a || !b || a == b) return;
    std::vector<int32_t> order;
    order.reserve(flags.size());
    for (int32_t i = 0; i < Count(); ++i)
        if (group[size_t(i)] != a && group[size_t(i)] != b) order.push_back(i);
    for (int32_t i = a->first; i < a->first + a->count; ++i) order.push_back(i);
    for (int32_t i = b->first; i < b->first + b->count; ++i) order.push_back(i);
    // Has to precede DeleteGroup, which would otherwise leave b's particles without a group.
    for (int32_t i = b->first; i < b->first + b->count; ++i) group[size_t(i)] = a;
    a->groupFlags |= b->groupFlags;
    DeleteGroup(b);
    Reorder(order);
    m_solver->GroupChanged(*a);
}

// The slot can be reused at once, while the particles keep pointing at the group until they are
// removed.
void CPhysicsParticleSystem::DestroyGroup(int32_t slot)
{
    CPhysicsParticleGroup* g = Group(slot);
    if (!g) return;
    for (int32_t i = g->first; i < g->first + g->count; ++i) flags[size_t(i)] |= kParticleZombie;
    slots[size_t(slot)] = nullptr;
    g->slot = -1;
}

// Particles have equal mass, so the centre is a plain mean, found first because inertia and spin
// are measured from it. Two particles of mass 1 at x = -1 and 1 with y velocities -2 and 2 give
// inertia 2, spin 4 and angular velocity 2.
PhysicsParticleGroupStats CPhysicsParticleSystem::GroupStats(const CPhysicsParticleGroup& g) const
{
    PhysicsParticleGroupStats s;
    if (g.count <= 0) return s;
    const float m = ParticleMass();
    s.mass = float(g.count) * m;
    double cx = 0, cy = 0, vx = 0, vy = 0;
    for (int32_t i = g.first; i < g.first + g.count; ++i) {
        cx += position[size_t(i)].x;
        cy += position[size_t(i)].y;
        vx += velocity[size_t(i)].x;
        vy += velocity[size_t(i)].y;
    }
    const double n = double(g.count);
    cx /= n, cy /= n, vx /= n, vy /= n;
    double inertia = 0, spin = 0;
    for (int32_t i = g.first; i < g.first + g.count; ++i) {
        const double px = position[size_t(i)].x - cx, py = position[size_t(i)].y - cy;
        const double ux = velocity[size_t(i)].x - vx, uy = velocity[size_t(i)].y - vy;
        inertia += double(m) * (px * px + py * py);
        spin += double(m) * (px * uy - py * ux);
    }
    s.centre.Set(float(cx), float(cy));
    s.velocity.Set(float(vx), float(vy));
    s.inertia = float(inertia);
    s.angularVelocity = inertia > 0.0 ? float(spin / inertia) : 0.0f;
    return s;
}

void CPhysicsParticleSystem::RemoveZombies()
{
    bool any = false;
    for (uint32_t f : flags)
        if (f & kParticleZombie) {
            any = true;
            break;
        }
    if (any) {
        std::vector<int32_t> order;
        order.reserve(flags.size());
        for (int32_t i = 0; i < Count(); ++i)
            if (!(flags[size_t(i)] & kParticleZombie)) order.push_back(i);
        Reorder(order);
    }
    // Groups left without particles go (in creation order).
    for (size_t i = 0; i < groups.size();) {
        CPhysicsParticleGroup* g = groups[i].get();
        // Checked even when no zombie was found, since a shape that holds no lattice point makes
        // an empty group. Deletion moves the next group to position i, so i advances only past a
        // group that stays.
        if (g->count == 0 && g->destroyAutomatically) {
            DeleteGroup(g);
            continue;
        }
        ++i;
    }
}

void CPhysicsParticleSystem::Step(float h, b2Vec2 gravity, b2World* world)
{
    RemoveZombies();
    const int32_t n = Count();
    if (n == 0 || !(h > 0.0f)) return;
    const b2Vec2 dv = (h * gravityScale) * gravity;
    const float vc = Diameter() / h;
    const float vc2 = vc * vc;
    for (int32_t i = 0; i < n; ++i) {
        b2Vec2& v = velocity[size_t(i)];
        v += dv;
        const float v2 = b2Dot(v, v);
        // Limits travel to one diameter a step: with diameter 1 and h = 0.1 the cap is 10, so a
        // speed of 20 is halved.
        if (v2 > vc2) v *= vc / std::sqrt(v2);
    }
    m_solver->BeforeIntegration(h, world);
    // Follows BeforeIntegration because the solver can write velocities there; zeroing walls
    // earlier could let them move.
    for (int32_t i = 0; i < n; ++i)
        if (flags[size_t(i)] & kParticleWall) velocity[size_t(i)].SetZero();
    // Uses the velocities just updated; what AfterIntegration changes moves particles only in the
    // next step.
    for (int32_t i = 0; i < n; ++i) position[size_t(i)] += h * velocity[size_t(i)];
    m_solver->AfterIntegration(h, world);
}

void CPhysicsParticleSystem::Clear()
{
    flags.clear();
    position.clear();
    velocity.clear();
    colour.clear();
    category.clear();
    group.clear();
    groups.clear();
    slots.clear();
    m_solver->Clear();
}
