/*
 * Steps the particles of one system by changing their velocities; the positions are moved by the
 * caller between BeforeIntegration and AfterIntegration. The first gathers the flags in use, stops
 * particles at fixtures with the help of the transforms SaveBodyTransforms kept, and makes rigid
 * groups move as one. The second sorts the moved particles into a grid, finds particle and body
 * contacts from it, and runs the force passes over those contacts in a fixed order. Springs,
 * triads and depths live longer than a step: GroupChanged builds them, and Remap must renumber
 * them whenever particle indices change.
 */
#include "physics/PhysicsParticleSolver.h"

#include "physics/PhysicsObject.h"
#include "physics/PhysicsParticles.h"

#include "core/Console.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kViscous = 0.25f;
constexpr float kPowder = 0.5f;
// Powder starts to push at this weight, which is a distance of 0.75 diameters, so loose grains may
// overlap a little without force.
constexpr float kPowderMinWeight = 0.25f;
constexpr float kTensilePressure = 0.1f;
constexpr float kTensileNormal = 0.2f;
constexpr float kElastic = 0.25f;
constexpr float kSpring = 0.25f;
constexpr float kEjection = 0.5f;
constexpr float kPressure = 0.05f;
// Caps the summed weight in SolvePressure, so a badly crowded particle gets at most 4 times the
// critical pressure rather than an unbounded kick.
constexpr float kMaxWeight = 5.0f;
// A particle of a solid group whose contact weights add up to less than this counts as surface and
// gets depth 0 in GroupChanged.
constexpr float kSolidMinWeight = 0.8f;
// Cells further out than this from the origin are clamped onto the edge of
// the grid (a particle flung far away still has a cell; contacts there are
// found by distance as anywhere else).
constexpr float kCellLimit = 1.0e9f;

bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

using Cell = PhysicsParticleCell;
// Rows and columns lie within ±kCellLimit; offset by 2^30 they fit in 32 bits.
constexpr int64_t kCellOffset = int64_t(1) << 30;
// The row sits in the high half, so ordering keys as numbers orders cells by row, then column.
// After the offset a column lies between about 0.07 and 2.07 thousand million, so adding or
// subtracting 1 to reach a neighbour column cannot carry into the row.
uint64_t KeyOf(int64_t y, int64_t x) { return uint64_t(y + kCellOffset) << 32 | uint64_t(x + kCellOffset); }
constexpr uint64_t kNextRow = uint64_t(1) << 32;

int64_t CellOf(float v, float d)
{
    // Floor, not truncation: with a diameter of 1, -0.1 belongs to cell -1 and 0.1 to cell 0. A
    // cell is one diameter wide, so two particles closer than a diameter are in the same cell or
    // in neighbouring ones.
    float c = std::floor(v / d);
    if (!(c > -kCellLimit)) c = -kCellLimit;   // also NaN
    if (c > kCellLimit) c = kCellLimit;
    return int64_t(c);
}

// The particles of [first, end) sorted by cell (row, column) and index,
// into cells (its storage reused). Where the occupied rows and columns span
// few cells for the count, a counting sort over that span (stable, so each
// cell keeps index order; bucket and start its storage); otherwise a
// comparison sort. Both give the one order of (key, index).
void SortCells(const CPhysicsParticleSystem& ps, int32_t first, int32_t end, std::vector<Cell>& cells,
               std::vector<uint32_t>& bucket, std::vector<uint32_t>& start)
{
    const float d = ps.Diameter();
    const size_t n = size_t(end - first);
    cells.resize(n);
    if (n == 0) return;
    // The bounds start reversed, so the first particle sets both ends of each range.
    int64_t y0 = std::numeric_limits<int64_t>::max(), y1 = std::numeric_limits<int64_t>::min();
    int64_t x0 = y0, x1 = y1;
    for (size_t k = 0; k < n; ++k) {
        const b2Vec2 p = ps.position[size_t(first) + k];
        const int64_t y = CellOf(p.y, d), x = CellOf(p.x, d);
        cells[k] = {KeyOf(y, x), int32_t(first + int32_t(k))};
        y0 = std::min(y0, y), y1 = std::max(y1, y);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
    }
    const uint64_t rows = uint64_t(y1 - y0) + 1, columns = uint64_t(x1 - x0) + 1;
    // For 100 particles the limit is 264 cells: a spread of 10 by 20 is counted, one of 20 by 20
    // is compared. Testing rows and columns alone first keeps the product small, and the limit
    // keeps start in proportion to the particle count.
    if (rows > 2 * n + 64 || columns > 2 * n + 64 || rows * columns > 2 * n + 64) {
        std::sort(cells.begin(), cells.end());
        return;
    }
    start.assign(size_t(rows * columns) + 1, 0);
    bucket.resize(n);
    const uint64_t baseRow = uint64_t(y0 + kCellOffset), baseColumn = uint64_t(x0 + kCellOffset);
    for (size_t k = 0; k < n; ++k) {
        const uint64_t key = cells[k].key;
        bucket[k] = uint32_t(((key >> 32) - baseRow) * columns + ((key & 0xFFFFFFFFu) - baseColumn));
        // Counts are kept one slot late so that the running sum turns them into first positions.
        // Counts of 2, 0 and 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3: bucket 2 begins at
        // position 2.
        ++start[bucket[k] + 1];
    }
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (size_t k = 0; k < n; ++k) {
        const uint32_t b = bucket[k];
        // The key is rebuilt from the bucket number, and the index from k, because cells is
        // overwritten in this same loop and its old entries can no longer be read.
        const uint64_t key = (baseRow + b / columns) << 32 | (baseColumn + b % columns);
        cells[start[b]++] = {key, int32_t(first + int32_t(k))};
    }
}

// The first entry of cell key or later, from start on.
size_t LowerBound(const std::vector<Cell>& cells, size_t start, uint64_t key)
{
    // The smallest possible index sorts ahead of the real entries with this key, so the search
    // lands on the first particle of the cell.
    const Cell first{key, std::numeric_limits<int32_t>::min()};
    return size_t(std::lower_bound(cells.begin() + ptrdiff_t(start), cells.end(), first) - cells.begin());
}

// Signed distance of p from a fixture child and the outward normal there.
bool Distance(const b2Fixture* fixture, int child, b2Vec2 p, float* s, b2Vec2* normal)
{
    // Gives false for a shape type it does not know, and then leaves s and normal unset. Circles
    // and polygons give a negative distance inside; edges and chains have no inside and give zero
    // or more.
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    const b2Shape* shape = fixture->GetShape();
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(shape);
        // A point exactly on the centre has no direction outward, so it takes the x axis as its
        // normal, with a distance of minus the radius.
        const b2Vec2 d = p - b2Mul(xf, c->m_p);
        const float len = d.Length();
        *s = len - c->m_radius;
        *normal = len > 0.0f ? (1.0f / len) * d : b2Vec2(1.0f, 0.0f);
        return true;
    }
    case b2Shape::e_polygon: {
        const auto* poly = static_cast<const b2PolygonShape*>(shape);
        const b2Vec2 local = b2MulT(xf, p);
        int best = 0;
        float sep = -std::numeric_limits<float>::max();
        for (int i = 0; i < poly->m_count; ++i) {
            // The face with the largest separation is kept. Inside the polygon all separations are
            // negative, and the largest belongs to the nearest face.
            const float si = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
            if (si > sep) {
                sep = si;
                best = i;
            }
        }
        b2Vec2 n = poly->m_normals[best];
        if (sep > 0.0f) {
            // Beyond a corner the nearest point is the vertex.
            const b2Vec2 v1 = poly->m_vertices[best];
            const b2Vec2 v2 = poly->m_vertices[best + 1 < poly->m_count ? best + 1 : 0];
            const b2Vec2 e = v2 - v1;
            // The projection on the edge tells whether the point lies past one of its ends. For a
            // square with corners at ±1 and the point (2, 3), the top face wins with separation 2,
            // but t is -2, so corner (1, 1) gives the true distance of about 2.24 and a slanted
            // normal.
            const float t = b2Dot(local - v1, e);
            const b2Vec2* corner = t < 0.0f ? &v1 : t > b2Dot(e, e) ? &v2 : nullptr;
            if (corner) {
                const b2Vec2 d = local - *corner;
                const float len = d.Length();
                if (len > 0.0f) {
                    sep = len;
                    n = (1.0f / len) * d;
                }
            }
        }
        *s = sep;
        *normal = b2Mul(xf.q, n);
        return true;
    }
    case b2Shape::e_edge:
    case b2Shape::e_chain: {
        b2EdgeShape edge;
        // A chain has one child per edge, so the child number selects the segment; a single edge
        // ignores it.
        if (shape->GetType() == b2Shape::e_chain) static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        else edge = *static_cast<const b2EdgeShape*>(shape);
        const b2Vec2 v1 = b2Mul(xf, edge.m_vertex1), v2 = b2Mul(xf, edge.m_vertex2);
        const b2Vec2 e = v2 - v1;
        const float ee = b2Dot(e, e);
        // An edge of no length is treated as its first vertex, which avoids a division by zero.
        float t = ee > 0.0f ? b2Dot(p - v1, e) / ee : 0.0f;
        t = b2Clamp(t, 0.0f, 1.0f);
        // The normal follows the particle's side of the line, so an edge pushes particles away on
        // both sides.
        const b2Vec2 d = p - (v1 + t * e);
        const float len = d.Length();
        *s = len;
        *normal = len > 0.0f ? (1.0f / len) * d : b2Vec2(-e.y, e.x);
        if (len <= 0.0f) normal->Normalize();
        return true;
    }
    default: return false;
    }
}

// The fixtures whose boxes overlap a query box, in the tree's order.
class FixtureQuery : public b2QueryCallback {
public:
    std::vector<b2Fixture*> found;
    bool ReportFixture(b2Fixture* f) override
    {
        // Returning true carries on with the query; false would end it and lose the remaining
        // fixtures.
        if (f->IsSensor()) return true;
        // Distance already treats both sides of a chain, so the reversed twin would only count the
        // same contact twice.
        if (const PhysicsFixtureData* d = PhysicsFixture_Data(f); d && d->isTwin) return true;
        found.push_back(f);
        return true;
    }
};

// The shares of a pair's impulse: a wall particle does not move, so the
// other one takes the whole change of their relative velocity.
void Shares(bool anyWall, const std::vector<uint32_t>& flags, const PhysicsParticleContact& c, float& ka, float& kb)
{
    if (!anyWall) {
        ka = kb = 1.0f;
        return;
    }
    const bool wa = (flags[size_t(c.a)] & kParticleWall) != 0, wb = (flags[size_t(c.b)] & kParticleWall) != 0;
    // A contact with one wall particle gives the other a share of 2, which leaves the pair's
    // relative change as large as with 1 and 1. Two wall particles both get 0.
    ka = wa ? 0.0f : wb ? 2.0f : 1.0f;
    kb = wb ? 0.0f : wa ? 2.0f : 1.0f;
}

float CentralInertia(const b2Body* b)
{
    // The library reports inertia about the body origin, so the part due to the centre's distance
    // is taken off. Mass 2 with the centre 3 away and inertia 20 leaves 2. The result is not
    // positive for a body that cannot turn, which callers must allow for.
    const b2Vec2 lc = b->GetLocalCenter();
    return b->GetInertia() - b->GetMass() * b2Dot(lc, lc);
}

}  // namespace

namespace {

// v.push_back(x) for a v whose size stays below limit: its capacity
// doubles, never beyond limit.
template <class T>
void PushBounded(std::vector<T>& v, const T& x, size_t limit)
{
    // The size must be below limit on entry, which callers test first. Capacity goes 0, 64, 128
    // and so on, and the last growth stops at limit exactly.
    if (v.size() == v.capacity()) v.reserve(std::min(std::max<size_t>(2 * v.capacity(), 64), limit));
    v.push_back(x);
}

size_t ContactLimit(size_t n) { return kParticleContactsPerParticle * n + kParticleContactsExtra; }
size_t BodyContactLimit(size_t n) { return kParticleBodyContactsPerParticle * n + kParticleContactsExtra; }

// Measures the storage held, not the elements in use, since these vectors keep their capacity from
// step to step.
template <class T>
size_t Bytes(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

}  // namespace

template <class T>
void CPhysicsParticleSolver::Fit(std::vector<T>& v, size_t n) const
{
    // Growing straight to the system's capacity means that particles added later, up to that
    // capacity, cause no further allocation here.
    if (v.capacity() < n) v.reserve(std::max(n, m_system.Capacity()));
}

size_t CPhysicsParticleSolver::BufferBytes() const
{
    return Bytes(m_depth) + Bytes(m_cells) + Bytes(m_bucket) + Bytes(m_start) + Bytes(m_weight) +
           Bytes(m_pressure) + Bytes(m_normalSum);
}

size_t CPhysicsParticleSolver::ContactBytes() const
{
    return Bytes(m_contacts) + Bytes(m_bodyContacts) + Bytes(m_springs) + Bytes(m_triads) + Bytes(m_near);
}

void CPhysicsParticleSolver::ReportCut()
{
    // The cut flag belongs to the present step and is reset by AfterIntegration. The reported flag
    // stays set, even through Clear, so the console gets the message once per solver.
    m_cut = true;
    if (m_reported) return;
    m_reported = true;
    g_DebugConsole->Output("physics particles: more contacts than %zu a particle; the rest are left out\n",
                           kParticleContactsPerParticle);
}

void CPhysicsParticleSolver::FindContacts(int32_t first, int32_t end, std::vector<PhysicsParticleContact>& out) const
{
    // Uses its own storage instead of the member buffers, so a group can be examined without
    // disturbing the contacts of the last step.
    std::vector<Cell> cells;
    std::vector<uint32_t> bucket, start;
    SortCells(m_system, first, end, cells, bucket, start);
    ContactsOfCells(cells, out, ContactLimit(cells.size()));
}

// Reports each touching pair once. A particle looks at later entries of its own cell and at four
// neighbour cells that come later in grid order; the other four neighbours meet it from their
// side. Cells must be sorted. False means the limit was reached, and out then holds the pairs
// found so far.
bool CPhysicsParticleSolver::ContactsOfCells(const std::vector<PhysicsParticleCell>& cells,
                                             std::vector<PhysicsParticleContact>& out, size_t limit) const
{
    out.clear();
    const CPhysicsParticleSystem& ps = m_system;
    if (cells.size() < 2) return true;
    const float d = ps.Diameter();
    const float d2 = d * d;
    const float invD = 1.0f / d;
    const b2Vec2* position = ps.position.data();
    const uint32_t* flags = ps.flags.data();
    // The neighbour cells of a cell come later in grid order, and move on
    // as the cell does: one cursor each that only goes forwards.
    const size_t count = cells.size();
    size_t cursor[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < count; ++k) {
        const uint64_t key = cells[k].key;
        const int32_t a = cells[k].index;
        const b2Vec2 pa = position[a];
        // The rest of a's cell, then the next cell of the row and the three
        // of the next row, each a run of the sorted cells.
        size_t run[5][2];
        size_t end = k + 1;
        while (end < count && cells[end].key == key) ++end;
        run[0][0] = k + 1;
        run[0][1] = end;
        const uint64_t target[4] = {key + 1, key + kNextRow - 1, key + kNextRow, key + kNextRow + 1};
        for (int t = 0; t < 4; ++t) {
            // Particles of one cell share their targets, so a cursor must stay at the start of its
            // run; the end is searched with a separate variable.
            size_t& m = cursor[t];
            while (m < count && cells[m].key < target[t]) ++m;
            size_t e = m;
            while (e < count && cells[e].key == target[t]) ++e;
            run[t + 1][0] = m;
            run[t + 1][1] = e;
        }
        for (const auto& r : run)
            for (size_t j = r[0]; j < r[1]; ++j) {
                const int32_t b = cells[j].index;
                const b2Vec2 delta = position[b] - pa;
                const float r2 = b2Dot(delta, delta);
                // Written as a negated test so that a NaN distance is dropped too.
                if (!(r2 < d2)) continue;
                const float dist = std::sqrt(r2);
                const b2Vec2 n = dist > 0.0f ? (1.0f / dist) * delta : b2Vec2(1.0f, 0.0f);
                if (out.size() >= limit) return false;
                // The weight falls from 1 for particles in the same place to 0 at one diameter; at
                // 0.75 diameters it is 0.25. The normal points from a to b. The flags are joined,
                // so a test on the contact's flags holds if either particle has the flag.
                PushBounded(out, {a, b, 1.0f - dist * invD, n, flags[a] | flags[b]}, limit);
            }
    }
    return true;
}

// Rebuilt from nothing at each call, so pointers to bodies that have since gone do not linger.
// With no particles the map stays empty, and Collide then takes the bodies as not having moved.
void CPhysicsParticleSolver::SaveBodyTransforms(b2World* world)
{
    m_before.clear();
    if (!world || m_system.Count() == 0) return;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) m_before[b] = b->GetTransform();
}

// Relies on m_cells being sorted for the present positions, so it has to follow SortCells. One
// query around all finite particles finds the fixtures, and each fixture child then looks up the
// cells near it.
void CPhysicsParticleSolver::FindBodyContacts(b2World* world)
{
    m_bodyContacts.clear();
    CPhysicsParticleSystem& ps = m_system;
    const int32_t n = ps.Count();
    if (!world || n == 0) return;
    const float d = ps.Diameter();
    b2AABB all;
    all.lowerBound = all.upperBound = b2Vec2(0.0f, 0.0f);
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = ps.position[size_t(i)];
        if (!Finite(p)) continue;
        if (!any) all.lowerBound = all.upperBound = p;
        all.lowerBound = b2Min(all.lowerBound, p);
        all.upperBound = b2Max(all.upperBound, p);
        any = true;
    }
    if (!any) return;
    // Contacts reach one diameter from a surface, so the box is widened by that much to include
    // fixtures just beyond the outermost particles.
    all.lowerBound -= b2Vec2(d, d);
    all.upperBound += b2Vec2(d, d);
    FixtureQuery query;
    world->QueryAABB(&query, all);
    if (query.found.empty()) return;
    const std::vector<Cell>& cells = m_cells;
    if (cells.empty()) return;
    const int64_t rowFirst = int64_t(cells.front().key >> 32) - kCellOffset;
    const int64_t rowLast = int64_t(cells.back().key >> 32) - kCellOffset;
    const float invD = 1.0f / d;
    const float m = ps.ParticleMass();
    const size_t bodyLimit = BodyContactLimit(size_t(n));
    bool cut = false;
    for (b2Fixture* f : query.found) {
        if (cut) break;
        b2Body* body = f->GetBody();
        const bool dynamic = body->GetType() == b2_dynamicBody;
        // Zero stands for infinite mass: static and kinematic bodies do not give way. The inverse
        // inertia below follows the same rule, and also covers bodies with fixed rotation.
        const float bodyInvMass = dynamic && body->GetMass() > 0.0f ? 1.0f / body->GetMass() : 0.0f;
        const float inertia = dynamic ? CentralInertia(body) : 0.0f;
        const float bodyInvI = inertia > 0.0f ? 1.0f / inertia : 0.0f;
        const int children = f->GetShape()->GetChildCount();
        for (int child = 0; child < children; ++child) {
            b2AABB box = f->GetAABB(child);
            box.lowerBound -= b2Vec2(d, d);
            box.upperBound += b2Vec2(d, d);
            // The box's rows clipped to the rows that hold particles (the
            // sorted cells' first and last): a fixture far larger than a
            // particle walks no empty rows.
            const int64_t y0 = std::max(CellOf(box.lowerBound.y, d), rowFirst);
            const int64_t y1 = std::min(CellOf(box.upperBound.y, d), rowLast);
            const int64_t x0 = CellOf(box.lowerBound.x, d), x1 = CellOf(box.upperBound.x, d);
            if (y1 < y0) continue;
            auto visit = [&](size_t k) {
                const int32_t i = cells[k].index;
                const b2Vec2 p = ps.position[size_t(i)];
                if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y ||
                    p.y > box.upperBound.y)
                    return;
                float s;
                b2Vec2 outward;
                // A particle within a diameter of the surface is in contact. One that has sunk in
                // has a negative distance and a weight above 1: half a diameter deep gives 1.5.
                if (!Distance(f, child, p, &s, &outward) || !(s < d)) return;
                // Turned round to point from the particle into the body, matching the direction
                // from a to b in particle contacts.
                const b2Vec2 nrm = -outward;
                const float im = (ps.flags[size_t(i)] & kParticleWall) ? 0.0f : 1.0f / m;
                const float rn = b2Cross(p - body->GetWorldCenter(), nrm);
                // The effective mass of the contact along the normal, with the body's turning
                // included through the lever arm rn. Particle and body of mass 1 met through the
                // body's centre give 1 / (1 + 1) = 0.5. A wall particle against an immovable body
                // sums to 0 and gets mass 0, so no impulse arises.
                const float sum = im + bodyInvMass + bodyInvI * rn * rn;
                if (m_bodyContacts.size() >= bodyLimit) {
                    cut = true;
                    return;
                }
                PushBounded(m_bodyContacts, {i, body, f, 1.0f - s * invD, nrm, sum > 0.0f ? 1.0f / sum : 0.0f},
                            bodyLimit);
            };
            // The cells of the box in grid order are the sorted cells from
            // (y0, x0) to (y1, x1) whose column lies in [x0, x1]: one pass
            // over that stretch when it holds fewer cells than the box has
            // rows, else a search per row. Both meet the same cells in the
            // same order.
            const size_t begin = LowerBound(cells, 0, KeyOf(y0, x0));
            // One past the last wanted key, so that the particles of cell (y1, x1) are still
            // included.
            const size_t end = LowerBound(cells, begin, KeyOf(y1, x1) + 1);
            // A tall box of 1000 rows with 30 particles in its stretch is read in one pass of 30
            // entries instead of 1000 searches.
            if (uint64_t(end - begin) <= uint64_t(y1 - y0)) {
                const uint64_t c0 = uint64_t(x0 + kCellOffset), c1 = uint64_t(x1 + kCellOffset);
                for (size_t k = begin; k < end; ++k) {
                    const uint64_t column = cells[k].key & 0xFFFFFFFFu;
                    if (column >= c0 && column <= c1) visit(k);
                }
                continue;
            }
            for (int64_t y = y0; y <= y1; ++y) {
                const uint64_t last = KeyOf(y, x1);
                for (size_t k = LowerBound(cells, begin, KeyOf(y, x0)); k < end && cells[k].key <= last; ++k) visit(k);
            }
        }
    }
    if (cut) ReportCut();
    // Particle order, then the order the fixtures were met in.
    std::stable_sort(m_bodyContacts.begin(), m_bodyContacts.end(),
                     [](const PhysicsParticleBodyContact& a, const PhysicsParticleBodyContact& b) {
                         // Only the index is compared, and the sort is stable, so contacts of one
                         // particle keep the order of the fixtures.
                         return a.index < b.index;
                     });
}

void CPhysicsParticleSolver::ApplyToBody(b2Body* body, b2Vec2 impulse, b2Vec2 point)
{
    // A value that is not finite is dropped here, since one such impulse would spoil the velocity
    // of the whole body.
    if (body->GetType() != b2_dynamicBody || !Finite(impulse) || !Finite(point)) return;
    body->ApplyLinearImpulse(impulse, point, true);
}

// Works on the path each particle is about to take. A particle whose segment hits a fixture gets
// the velocity that brings it just short of the surface, and a dynamic body receives the momentum
// lost along the normal.
void CPhysicsParticleSolver::Collide(float h, b2World* world)
{
    CPhysicsParticleSystem& ps = m_system;
    if (!world || world->GetBodyCount() == 0) return;
    const int32_t n = ps.Count();
    // The fixtures within reach of any particle's step: one query over the
    // box of every segment; each particle then tests only their children
    // whose boxes its own segment meets (in the query's order, the same
    // order a query of the particle's own box would give).
    b2AABB all;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = ps.position[size_t(i)], p2 = p + h * ps.velocity[size_t(i)];
        if (!Finite(p) || !Finite(p2)) continue;
        if (!any) all.lowerBound = all.upperBound = p;
        all.lowerBound = b2Min(all.lowerBound, b2Min(p, p2));
        all.upperBound = b2Max(all.upperBound, b2Max(p, p2));
        any = true;
    }
    if (!any) return;
    FixtureQuery query;
    // The vector is lent to the query and taken back to reuse its storage. It is cleared in
    // between, because it still holds the fixtures of the previous call.
    query.found.swap(m_near);
    query.found.clear();
    world->QueryAABB(&query, all);
    m_near.swap(query.found);
    if (m_near.empty()) return;
    struct Candidate {
        b2Fixture* fixture;
        int child;
        b2AABB box;
        // False for a body that has no saved transform, such as one created after the transforms
        // were kept; its particles are tested from their plain position.
        bool carried;
        b2Transform now, before;   // the body's motion over the last library step
    };
    std::vector<Candidate> candidates;
    for (b2Fixture* f : m_near) {
        const b2Body* body = f->GetBody();
        const auto it = m_before.find(body);
        const int children = f->GetShape()->GetChildCount();
        for (int c = 0; c < children; ++c)
            candidates.push_back({f, c, f->GetAABB(c), it != m_before.end(), body->GetTransform(),
                                  it != m_before.end() ? it->second : body->GetTransform()});
    }
    const float m = ps.ParticleMass();
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = ps.position[size_t(i)];
        const b2Vec2 v = ps.velocity[size_t(i)];
        const b2Vec2 p2 = p + h * v;
        if (!Finite(p) || !Finite(p2)) continue;
        // The nearest hit along the particle's own path; each segment
        // starts from the particle's place carried by that body's motion.
        b2Fixture* hit = nullptr;
        float best = 0.0f;
        b2Vec2 at(0.0f, 0.0f), normal(0.0f, 0.0f);
        for (const Candidate& k : candidates) {
            // Puts the start where the particle would be had it moved with the body. If a floor
            // rose by 1 under a particle 0.5 above it, the plain start would now be under the
            // floor and the ray would miss it; the carried start is again 0.5 above.
            const b2Vec2 p1 = k.carried ? b2Mul(k.now, b2MulT(k.before, p)) : p;
            const b2Vec2 lo = b2Min(p1, p2), hi = b2Max(p1, p2);
            if (hi.x < k.box.lowerBound.x || lo.x > k.box.upperBound.x || hi.y < k.box.lowerBound.y ||
                lo.y > k.box.upperBound.y)
                continue;
            const b2RayCastInput in{p1, p2, 1.0f};
            b2RayCastOutput out;
            if (!k.fixture->RayCast(&out, in, k.child)) continue;
            const b2Vec2 q = p1 + out.fraction * (p2 - p1);
            // Hits are compared by progress along the particle's own path, because the rays start
            // from different points and their fractions do not share a scale. On a tie the earlier
            // candidate stays.
            const float t = b2Dot(q - p, p2 - p);
            if (hit && t >= best) continue;
            hit = k.fixture;
            best = t;
            at = q;
            normal = out.normal;
        }
        if (!hit) continue;
        // Lifted a little off the surface, so that the next ray does not begin exactly on it.
        const b2Vec2 q = at + b2_linearSlop * normal;
        // Integration adds h times this velocity, which lands the particle on q. Movement along
        // the surface beyond the hit point is given up for this step.
        const b2Vec2 nv = (1.0f / h) * (q - p);
        ps.velocity[size_t(i)] = nv;
        b2Body* body = hit->GetBody();
        // The body takes only the normal part of the change, at the contact point. With mass 1, an
        // old velocity of (0, -10), a new one of (0, -4) and a normal of (0, 1), it gets (0, -6).
        // Wall particles push nothing.
        if (body->GetType() == b2_dynamicBody && !(ps.flags[size_t(i)] & kParticleWall))
            ApplyToBody(body, (m * b2Dot(v - nv, normal)) * normal, q);
    }
}

void CPhysicsParticleSolver::SolveRigid(float h)
{
    CPhysicsParticleSystem& ps = m_system;
    for (auto& owned : ps.groups) {
        CPhysicsParticleGroup& g = *owned;
        if (!(g.groupFlags & kParticleGroupRigid) || g.count <= 0) continue;
        // Taken once, before the loop writes velocities, so that all members are moved by the same
        // centre, speed and spin.
        const PhysicsParticleGroupStats s = ps.GroupStats(g);
        const b2Rot turn(h * s.angularVelocity);
        const b2Vec2 move = h * s.velocity;
        auto T = [&](b2Vec2 p) { return s.centre + b2Mul(turn, p - s.centre) + move; };
        // The group's own position and angle are advanced here, since they are not particles and
        // integration of velocities does not reach them.
        g.position = T(g.position);
        g.angle += h * s.angularVelocity;
        const float invH = 1.0f / h;
        for (int32_t i = g.first; i < g.first + g.count; ++i) {
            const b2Vec2 p = ps.position[size_t(i)];
            // The velocity is the whole displacement divided by the step, so integration puts the
            // particle exactly on the turned shape. A plain tangential velocity would carry it
            // along a straight line and let the group swell.
            ps.velocity[size_t(i)] = invH * (T(p) - p);
        }
    }
}

void CPhysicsParticleSolver::BeforeIntegration(float h, b2World* world)
{
    m_allFlags = 0;
    // The union of all flags lets later passes be skipped when no particle needs them.
    // AfterIntegration uses it, so this function has to run first in each step.
    for (uint32_t f : m_system.flags) m_allFlags |= f;
    Collide(h, world);
    // Comes after Collide, so for members of rigid groups the common motion replaces the
    // velocities set there.
    SolveRigid(h);
}

void CPhysicsParticleSolver::SolveViscous()
{
    CPhysicsParticleSystem& ps = m_system;
    std::vector<b2Vec2>& v = ps.velocity;
    for (const PhysicsParticleContact& c : m_contacts) {
        if (!(c.flags & kParticleViscous)) continue;
        float ka, kb;
        Shares((m_allFlags & kParticleWall) != 0, ps.flags, c, ka, kb);
        // Passes on a quarter of the velocity difference, scaled by weight. At weight 1, speeds 0
        // and 4 become 1 and 3. Velocities change in place, so later contacts see the result of
        // earlier ones.
        const b2Vec2 dv = (kViscous * c.weight) * (v[size_t(c.b)] - v[size_t(c.a)]);
        v[size_t(c.a)] += ka * dv;
        v[size_t(c.b)] -= kb * dv;
    }
    const float m = ps.ParticleMass();
    for (const PhysicsParticleBodyContact& c : m_bodyContacts) {
        if (!(ps.flags[size_t(c.index)] & kParticleViscous)) continue;
        const b2Vec2 p = ps.position[size_t(c.index)];
        const float im = (ps.flags[size_t(c.index)] & kParticleWall) ? 0.0f : 1.0f / m;
        // Scaled by the effective mass, which makes it an impulse: the particle gets it divided by
        // its own mass and the body gets the opposite.
        const b2Vec2 f = (kViscous * c.mass * c.weight) * (c.body->GetLinearVelocityFromWorldPoint(p) - v[size_t(c.index)]);
        v[size_t(c.index)] += im * f;
        ApplyToBody(c.body, -f, p);
    }
}

void CPhysicsParticleSolver::SolvePowder(float h)
{
    CPhysicsParticleSystem& ps = m_system;
    std::vector<b2Vec2>& v = ps.velocity;
    // Half a diameter per step, as a velocity. A contact of weight 0.75 is 0.5 above the
    // threshold, so each particle is pushed off by a quarter of a diameter per step.
    const float k = kPowder * ps.Diameter() / h;
    for (const PhysicsParticleContact& c : m_contacts) {
        if (!(c.flags & kParticlePowder) || !(c.weight > kPowderMinWeight)) continue;
        float ka, kb;
        Shares((m_allFlags & kParticleWall) != 0, ps.flags, c, ka, kb);
        const b2Vec2 f = (k * (c.weight - kPowderMinWeight)) * c.normal;
        v[size_t(c.a)] -= ka * f;
        v[size_t(c.b)] += kb * f;
    }
    const float m = ps.ParticleMass();
    for (const PhysicsParticleBodyContact& c : m_bodyContacts) {
        if (!(ps.flags[size_t(c.index)] & kParticlePowder) || !(c.weight > kPowderMinWeight)) continue;
        const float im = (ps.flags[size_t(c.index)] & kParticleWall) ? 0.0f : 1.0f / m;
        const b2Vec2 f = (k * (c.weight - kPowderMinWeight) * c.mass) * c.normal;
        // The normal points into the body, so the particle is pushed back along it and the body is
        // pushed forward.
        v[size_t(c.index)] -= im * f;
        ApplyToBody(c.body, f, ps.position[size_t(c.index)]);
    }
}

void CPhysicsParticleSolver::SolveTensile(float h)
{
    CPhysicsParticleSystem& ps = m_system;
    std::vector<b2Vec2>& v = ps.velocity;
    const size_t n = size_t(ps.Count());
    // Borrowed as scratch space. SolvePressure fills the same vector afresh afterwards, so nothing
    // may rely on these sums later.
    std::vector<float>& W = m_weight;
    std::vector<b2Vec2>& S = m_normalSum;
    Fit(S, n);
    W.assign(n, 0.0f);
    S.assign(n, b2Vec2(0.0f, 0.0f));
    for (const PhysicsParticleContact& c : m_contacts) {
        if (!(c.flags & kParticleTensile)) continue;
        const float w = c.weight;
        // Zero both for full overlap and for bare contact, greatest at 0.25 for weight 0.5. Each
        // particle's sum points away from its tensile neighbours and is near zero where they
        // surround it evenly.
        const b2Vec2 t = ((1.0f - w) * w) * c.normal;
        W[size_t(c.a)] += w;
        W[size_t(c.b)] += w;
        S[size_t(c.a)] -= t;
        S[size_t(c.b)] += t;
    }
    const float vc = ps.Diameter() / h;
    for (const PhysicsParticleContact& c : m_contacts) {
        if (!(c.flags & kParticleTensile)) continue;
        // Two sums need a full first pass before this one can use them. A negative result pulls
        // the pair together. For a pair on its own the two terms cancel at weight 0.5; at 0.25 it
        // is drawn together and at 0.75 pushed apart, so it settles half a diameter apart.
        const float fn = (kTensilePressure * vc * (W[size_t(c.a)] + W[size_t(c.b)] - 2.0f) +
                          kTensileNormal * vc * b2Dot(S[size_t(c.b)] - S[size_t(c.a)], c.normal)) *
                         c.weight;
        const b2Vec2 f = fn * c.normal;
        v[size_t(c.a)] -= f;
        v[size_t(c.b)] += f;
    }
}

void CPhysicsParticleSolver::SolveElastic(float h)
{
    CPhysicsParticleSystem& ps = m_system;
    const std::vector<b2Vec2>& p = ps.position;
    std::vector<b2Vec2>& v = ps.velocity;
    const float k = kElastic / h;
    for (const Triad& t : m_triads) {
        const b2Vec2 pa = p[size_t(t.a)], pb = p[size_t(t.b)], pc = p[size_t(t.c)];
        const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
        // Sine and cosine parts of the rotation that best fits the rest offsets to the present
        // corners. The centre need not be taken off the corners, because the three offsets add up
        // to zero.
        const float s = b2Cross(t.oa, pa) + b2Cross(t.ob, pb) + b2Cross(t.oc, pc);
        const float c = b2Dot(t.oa, pa) + b2Dot(t.ob, pb) + b2Dot(t.oc, pc);
        const float len2 = s * s + c * c;
        // With a length of zero no rotation can be told, so the triad rests for this step.
        if (!(len2 > 0.0f)) continue;
        const float inv = 1.0f / std::sqrt(len2);
        b2Rot r;
        r.s = s * inv;
        r.c = c * inv;
        const float strength = k * t.strength;
        // Each corner heads for its place in the turned rest shape; at strength 1 it covers a
        // quarter of the way in a step.
        v[size_t(t.a)] += strength * (b2Mul(r, t.oa) - (pa - centre));
        v[size_t(t.b)] += strength * (b2Mul(r, t.ob) - (pb - centre));
        v[size_t(t.c)] += strength * (b2Mul(r, t.oc) - (pc - centre));
    }
}

void CPhysicsParticleSolver::SolveSprings(float h)
{
    CPhysicsParticleSystem& ps = m_system;
    const std::vector<b2Vec2>& p = ps.position;
    std::vector<b2Vec2>& v = ps.velocity;
    const float k = kSpring / h;
    for (const Spring& s : m_springs) {
        const b2Vec2 d = p[size_t(s.b)] - p[size_t(s.a)];
        const float r = d.Length();
        // Two ends in the same place give no direction, and the division by r below would fail.
        if (!(r > 0.0f)) continue;
        // Each end makes up a quarter of the error in a step at strength 1, so the pair makes up
        // half. At rest length 1 and distance 1.2, both ends move 0.05 inward and the distance
        // becomes 1.1.
        const b2Vec2 f = (k * s.strength * (s.restLength - r) / r) * d;
        v[size_t(s.a)] -= f;
        v[size_t(s.b)] += f;
    }
}

void CPhysicsParticleSolver::SolveSolid(float h)
{
    CPhysicsParticleSystem& ps = m_system;
    std::vector<b2Vec2>& v = ps.velocity;
    const float k = kEjection / h;
    for (const PhysicsParticleContact& c : m_contacts) {
        // Depth acts only between different groups; inside one group it would blow the solid
        // apart.
        if (ps.group[size_t(c.a)] == ps.group[size_t(c.b)]) continue;
        // Particles outside solid groups have depth 0, so a pair is pushed apart only if one of
        // them is inside a solid. The deeper it is, the harder the push.
        const float depth = m_depth[size_t(c.a)] + m_depth[size_t(c.b)];
        if (depth == 0.0f) continue;
        const b2Vec2 f = (k * depth * c.weight) * c.normal;
        v[size_t(c.a)] -= f;
        v[size_t(c.b)] += f;
    }
}

void CPhysicsParticleSolver::SolveColourMixing()
{
    CPhysicsParticleSystem& ps = m_system;
    for (const PhysicsParticleContact& c : m_contacts) {
        // Both particles must carry the flag, so the particles' own flags are tested; the
        // contact's joined flags would hold for just one.
        if (!(ps.flags[size_t(c.a)] & ps.flags[size_t(c.b)] & kParticleColourMixing)) continue;
        PhysicsParticleColour& ca = ps.colour[size_t(c.a)];
        PhysicsParticleColour& cb = ps.colour[size_t(c.b)];
        auto mix = [](uint8_t& a, uint8_t& b) {
            // Half the difference moves from one to the other and the sum stays the same: 10 and
            // 20 both become 15, while 0 and 3 become 1 and 2. The results stay between the two
            // old values, so a byte cannot overflow.
            const int d = (128 * (int(b) - int(a))) >> 8;
            a = uint8_t(int(a) + d);
            b = uint8_t(int(b) - d);
        };
        mix(ca.r, cb.r);
        mix(ca.g, cb.g);
        mix(ca.b, cb.b);
        mix(ca.a, cb.a);
    }
}

void CPhysicsParticleSolver::SolvePressure(float h)
{
    CPhysicsParticleSystem& ps = m_system;
    std::vector<b2Vec2>& v = ps.velocity;
    const size_t n = size_t(ps.Count());
    std::vector<float>& W = m_weight;
    W.assign(n, 0.0f);
    for (const PhysicsParticleContact& c : m_contacts) {
        W[size_t(c.a)] += c.weight;
        W[size_t(c.b)] += c.weight;
    }
    for (const PhysicsParticleBodyContact& c : m_bodyContacts) W[size_t(c.index)] += c.weight;
    const float rho = ps.density, d = ps.Diameter();
    const float vc = d / h;
    const float critical = kPressure * rho * vc * vc;
    std::vector<float>& P = m_pressure;
    P.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        if (ps.flags[i] & kParticlePowder) continue;
        // Weight up to 1 causes no pressure; a sum of 3 gives twice the critical value. Powder is
        // left at 0, though its contacts still count towards its neighbours' sums.
        P[i] = critical * std::max(0.0f, std::min(W[i], kMaxWeight) - 1.0f);
    }
    // The density cancels against the one in critical, leaving 0.05 diameters per step as the unit
    // between particles. Two particles with sums of 3 in a contact of weight 0.5 are each pushed
    // by 0.5 × (2 + 2) × 0.05 = 0.1 diameters per step.
    const float k = h / (rho * d);
    for (const PhysicsParticleContact& c : m_contacts) {
        float ka, kb;
        Shares((m_allFlags & kParticleWall) != 0, ps.flags, c, ka, kb);
        const b2Vec2 f = (k * c.weight * (P[size_t(c.a)] + P[size_t(c.b)])) * c.normal;
        v[size_t(c.a)] -= ka * f;
        v[size_t(c.b)] += kb * f;
    }
    const float m = ps.ParticleMass();
    for (const PhysicsParticleBodyContact& c : m_bodyContacts) {
        const size_t i = size_t(c.index);
        const float im = (ps.flags[i] & kParticleWall) ? 0.0f : 1.0f / m;
        // The contact's own weight adds pressure beside the particle's, so even a lone particle,
        // whose pressure may be 0, is pushed off the body.
        const b2Vec2 f = (k * c.weight * c.mass * (P[i] + critical * c.weight)) * c.normal;
        v[i] -= im * f;
        ApplyToBody(c.body, f, ps.position[i]);
    }
}

void CPhysicsParticleSolver::SolveDamping()
{
    CPhysicsParticleSystem& ps = m_system;
    std::vector<b2Vec2>& v = ps.velocity;
    const float damping = ps.damping;
    for (const PhysicsParticleContact& c : m_contacts) {
        const float vn = b2Dot(v[size_t(c.b)] - v[size_t(c.a)], c.normal);
        // Only pairs that are closing in are damped; particles already moving apart are left free.
        if (!(vn < 0.0f)) continue;
        float ka, kb;
        Shares((m_allFlags & kParticleWall) != 0, ps.flags, c, ka, kb);
        // Against a wall no more than the approach is taken away.
        const float share = ka == 0.0f || kb == 0.0f ? std::min(damping * c.weight, 0.5f) : damping * c.weight;
        // With damping 0.5, weight 1 and a closing speed of 2, each particle changes by 1 and the
        // approach is gone.
        const b2Vec2 f = (share * vn) * c.normal;
        v[size_t(c.a)] += ka * f;
        v[size_t(c.b)] -= kb * f;
    }
    const float m = ps.ParticleMass();
    for (const PhysicsParticleBodyContact& c : m_bodyContacts) {
        const size_t i = size_t(c.index);
        const b2Vec2 p = ps.position[i];
        // The body's speed is taken at the particle's position, so its spin counts as well.
        const float vn = b2Dot(c.body->GetLinearVelocityFromWorldPoint(p) - v[i], c.normal);
        if (!(vn < 0.0f)) continue;
        const float im = (ps.flags[i] & kParticleWall) ? 0.0f : 1.0f / m;
        const b2Vec2 f = (damping * c.weight * c.mass * vn) * c.normal;
        v[i] += im * f;
        ApplyToBody(c.body, -f, p);
    }
}

// Expects positions already moved by the step. Contacts are found once, and the passes share them
// while changing velocities only, so the order of the passes matters but the contacts stay valid
// throughout.
void CPhysicsParticleSolver::AfterIntegration(float h, b2World* world)
{
    CPhysicsParticleSystem& ps = m_system;
    const size_t n = size_t(ps.Count());
    // Particles added since the last call start with depth 0. The size must match, since
    // SolveSolid looks up depths by particle index.
    if (m_depth.size() != n) {
        Fit(m_depth, n);
        m_depth.resize(n, 0.0f);
    }
    Fit(m_cells, n);
    Fit(m_bucket, n);
    Fit(m_weight, n);
    Fit(m_pressure, n);
    m_cut = false;
    SortCells(ps, 0, ps.Count(), m_cells, m_bucket, m_start);
    if (!ContactsOfCells(m_cells, m_contacts, ContactLimit(n))) ReportCut();
    FindBodyContacts(world);
    if (m_allFlags & kParticleViscous) SolveViscous();
    if (m_allFlags & kParticlePowder) SolvePowder(h);
    if (m_allFlags & kParticleTensile) SolveTensile(h);
    if (!m_triads.empty()) SolveElastic(h);
    if (!m_springs.empty()) SolveSprings(h);
    if (m_anyDepth) SolveSolid(h);
    if (m_allFlags & kParticleColourMixing) SolveColourMixing();
    // Pressure and damping run for all particles whatever their flags. Damping is last, so it acts
    // on the approach speeds the other passes leave behind.
    SolvePressure(h);
    SolveDamping();
}

// newIndex gives the new place for each old index, below 0 for a particle that is gone. The system
// must already have its new count, because the depth table is sized by it and then written at the
// new indices.
void CPhysicsParticleSolver::Remap(const std::vector<int32_t>& newIndex)
{
    auto at = [&](int32_t old) { return old >= 0 && size_t(old) < newIndex.size() ? newIndex[size_t(old)] : -1; };
    std::vector<Spring> springs;
    for (Spring s : m_springs) {
        s.a = at(s.a);
        s.b = at(s.b);
        // A spring that lost an end is dropped, and so is a triad below that lost a corner.
        if (s.a >= 0 && s.b >= 0) springs.push_back(s);
    }
    m_springs.swap(springs);
    std::vector<Triad> triads;
    for (Triad t : m_triads) {
        t.a = at(t.a);
        t.b = at(t.b);
        t.c = at(t.c);
        if (t.a >= 0 && t.b >= 0 && t.c >= 0) triads.push_back(t);
    }
    m_triads.swap(triads);
    std::vector<float> depth(size_t(m_system.Count()), 0.0f);
    for (size_t old = 0; old < m_depth.size() && old < newIndex.size(); ++old)
        if (newIndex[old] >= 0) depth[size_t(newIndex[old])] = m_depth[old];
    m_depth.swap(depth);
    m_anyDepth = std::any_of(m_depth.begin(), m_depth.end(), [](float x) { return x != 0.0f; });
    // These hold old indices and body pointers. The next AfterIntegration finds them again.
    m_contacts.clear();
    m_bodyContacts.clear();
}

namespace {

struct Triangle {
    int32_t a, b, c;   // indices into the point list; below 0 the outer triangle's corners
};

// Whether p lies strictly inside the circumcircle of a, b, c.
bool InCircle(b2Vec2 a, b2Vec2 b, b2Vec2 c, b2Vec2 p)
{
    // Coordinates are taken relative to p and in double, because the determinant multiplies four
    // lengths and the outer triangle's corners are many spans away.
    const double ax = double(a.x) - p.x, ay = double(a.y) - p.y;
    const double bx = double(b.x) - p.x, by = double(b.y) - p.y;
    const double cx = double(c.x) - p.x, cy = double(c.y) - p.y;
    const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
                       (cx * cx + cy * cy) * (ax * by - bx * ay);
    const double orient = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
    // The determinant's sign depends on which way the triangle winds, so the orientation decides
    // how to read it. A point on the circle gives 0 and is not inside.
    return orient > 0 ? det > 0 : det < 0;
}

// Delaunay triangles of the points (Bowyer–Watson, points added in order).
std::vector<Triangle> Triangulate(const std::vector<b2Vec2>& pts)
{
    std::vector<Triangle> out;
    if (pts.size() < 3) return out;
    b2Vec2 lo = pts[0], hi = pts[0];
    for (const b2Vec2& p : pts) {
        lo = b2Min(lo, p);
        hi = b2Max(hi, p);
    }
    const b2Vec2 mid = 0.5f * (lo + hi);
    // The added 1 keeps the outer triangle from collapsing when all points coincide.
    const float span = std::max(hi.x - lo.x, hi.y - lo.y) + 1.0f;
    const b2Vec2 outer[3] = {mid + b2Vec2(-20.0f * span, -10.0f * span), mid + b2Vec2(20.0f * span, -10.0f * span),
                             mid + b2Vec2(0.0f, 20.0f * span)};
    // Indices -1, -2 and -3 map to outer corners 0, 1 and 2, so the outer triangle needs no
    // entries in the point list.
    auto point = [&](int32_t i) { return i < 0 ? outer[-i - 1] : pts[size_t(i)]; };
    std::vector<Triangle> tris = {{-1, -2, -3}};
    for (int32_t i = 0; i < int32_t(pts.size()); ++i) {
        const b2Vec2 p = pts[size_t(i)];
        std::vector<std::pair<int32_t, int32_t>> edges;
        std::vector<Triangle> kept;
        for (const Triangle& t : tris) {
            // Triangles whose circle holds the new point are removed. Their edges are kept in
            // winding order, so two removed neighbours list a common edge in opposite directions.
            if (InCircle(point(t.a), point(t.b), point(t.c), p)) {
                edges.push_back({t.a, t.b});
                edges.push_back({t.b, t.c});
                edges.push_back({t.c, t.a});
            } else {
                kept.push_back(t);
            }
        }
        // The boundary of the hole: edges met once.
        for (size_t e = 0; e < edges.size(); ++e) {
            bool shared = false;
            for (size_t f = 0; f < edges.size(); ++f)
                if (f != e && edges[f].first == edges[e].second && edges[f].second == edges[e].first) shared = true;
            // Joining each boundary edge to the new point fills the hole and keeps the winding the
            // same for the next round.
            if (!shared) kept.push_back({edges[e].first, edges[e].second, i});
        }
        tris.swap(kept);
    }
    // Triangles that touch an outer corner were only scaffolding.
    for (const Triangle& t : tris)
        if (t.a >= 0 && t.b >= 0 && t.c >= 0) out.push_back(t);
    return out;
}

}  // namespace

// Derives springs, triads and depths from where the group's particles stand now, so it has to be
// called with the group in its rest shape. The members must occupy one unbroken range of indices
// from first.
void CPhysicsParticleSolver::GroupChanged(CPhysicsParticleGroup& g)
{
    CPhysicsParticleSystem& ps = m_system;
    if (m_depth.size() != size_t(ps.Count())) m_depth.resize(size_t(ps.Count()), 0.0f);
    const int32_t first = g.first, end = g.first + g.count;
    if (g.count <= 0) return;
    std::vector<PhysicsParticleContact> contacts;
    FindContacts(first, end, contacts);
    const float d = ps.Diameter();
    // Springs between the group's spring particles in contact, not yet
    // paired (a join keeps the pairs each side had).
    for (const PhysicsParticleContact& c : contacts) {
        if (!(ps.flags[size_t(c.a)] & ps.flags[size_t(c.b)] & kParticleSpring)) continue;
        bool known = false;
        for (const Spring& s : m_springs)
            if ((s.a == c.a && s.b == c.b) || (s.a == c.b && s.b == c.a)) {
                known = true;
                break;
            }
        if (known) continue;
        // The present distance becomes the rest length, so a new spring starts without tension.
        m_springs.push_back({c.a, c.b, (ps.position[size_t(c.b)] - ps.position[size_t(c.a)]).Length(), g.strength});
    }
    // Triads of the elastic particles.
    std::vector<int32_t> elastic;
    std::vector<b2Vec2> pts;
    for (int32_t i = first; i < end; ++i)
        if (ps.flags[size_t(i)] & kParticleElastic) {
            elastic.push_back(i);
            pts.push_back(ps.position[size_t(i)]);
        }
    if (elastic.size() >= 3) {
        // Triads already made among these particles are made again.
        m_triads.erase(std::remove_if(m_triads.begin(), m_triads.end(),
                                      [&](const Triad& t) { return t.a >= first && t.a < end; }),
                       m_triads.end());
        // No side may reach two diameters. The triangulation also covers hollows and gaps in the
        // outline, and this drops the long triangles that would tie distant parts together.
        const float limit2 = 4.0f * d * d;
        for (const Triangle& t : Triangulate(pts)) {
            const b2Vec2 pa = pts[size_t(t.a)], pb = pts[size_t(t.b)], pc = pts[size_t(t.c)];
            if (!(b2DistanceSquared(pa, pb) < limit2 && b2DistanceSquared(pb, pc) < limit2 &&
                  b2DistanceSquared(pc, pa) < limit2))
                continue;
            const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
            // Triangle corners count within the elastic list, so they are translated back to
            // system indices. The offsets are taken from the centroid and add up to zero, as
            // SolveElastic needs.
            m_triads.push_back({elastic[size_t(t.a)], elastic[size_t(t.b)], elastic[size_t(t.c)], pa - centre,
                                pb - centre, pc - centre, g.strength});
        }
    }
    // Depths of a solid group.
    for (int32_t i = first; i < end; ++i) m_depth[size_t(i)] = 0.0f;
    // The depths of this range are already zeroed. m_anyDepth may still be set from before, which
    // costs SolveSolid a pass but changes nothing, since it skips contacts without depth.
    if (!(g.groupFlags & kParticleGroupSolid)) return;
    const size_t n = size_t(g.count);
    std::vector<float> sum(n, 0.0f);
    for (const PhysicsParticleContact& c : contacts) {
        sum[size_t(c.a - first)] += c.weight;
        sum[size_t(c.b - first)] += c.weight;
    }
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> depth(n);
    // Surface particles are the starting points at 0, and the rest wait at infinity for a path to
    // reach them.
    for (size_t i = 0; i < n; ++i) depth[i] = sum[i] < kSolidMinWeight ? 0.0f : inf;
    // Relaxation: bounded by the group's size (each pass settles at least
    // one more step of distance).
    for (size_t pass = 0; pass < n + 1; ++pass) {
        bool changed = false;
        for (const PhysicsParticleContact& c : contacts) {
            const size_t a = size_t(c.a - first), b = size_t(c.b - first);
            // The distance between the two in diameters. From a surface particle, contacts of
            // weight 0.4 give depths of 0.6 and then 1.2 along a row; a shorter way found later
            // replaces the larger value.
            const float r = 1.0f - c.weight;
            if (depth[b] + r < depth[a]) {
                depth[a] = depth[b] + r;
                changed = true;
            }
            if (depth[a] + r < depth[b]) {
                depth[b] = depth[a] + r;
                changed = true;
            }
        }
        if (!changed) break;
    }
    // Depths are turned from diameters into lengths. A particle that no surface particle can reach
    // is still infinite and gets 0, so it adds no force.
    for (size_t i = 0; i < n; ++i) m_depth[size_t(first) + i] = std::isfinite(depth[i]) ? depth[i] * d : 0.0f;
    // Looks at the whole table, because other groups may have depths of their own.
    m_anyDepth = std::any_of(m_depth.begin(), m_depth.end(), [](float x) { return x != 0.0f; });
}

// Drops what refers to particles or bodies, while the vectors keep their storage for the next use.
void CPhysicsParticleSolver::Clear()
{
    m_contacts.clear();
    m_bodyContacts.clear();
    m_springs.clear();
    m_triads.clear();
    m_depth.clear();
    m_anyDepth = false;
    m_before.clear();
}
