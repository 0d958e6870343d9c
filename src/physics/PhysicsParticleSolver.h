// The particle solver: what particles of each kind do to each other and to
// the world's bodies within one particle step. Single precision, no
// threads, nothing ordered by address.
//
// Notation: d the diameter, h the sub-step, vc = d / h, rho the density,
// particle mass m = rho (0.75 d)^2, im = 1 / m (0 for a wall particle against
// a body).
//
// Contacts: every pair closer than d, found on a uniform grid of cell d
// rebuilt each sub-step, in grid order (by a's cell, row then column, and
// index; then b in a's cell after a, in the next cell of the row, and in the
// three cells of the next row, each in grid order); weight w = 1 - r / d,
// normal n = (pb - pa) / r ((1, 0) for coincident particles), flags both
// particles' OR'd.
// Body contacts: each non-sensor fixture child whose box grown by d holds
// the particle (a chain's reversed twin counts once): signed distance s and
// outward normal N (circle |p - c| - r; polygon the largest plane
// separation, taken to the nearest vertex beyond a corner; edge or chain
// child the distance to the segment); when s < d: w = 1 - s / d, n = -N,
// mc = 1 / (im + 1/M + (r x n)^2 / I) with the body's mass and central
// inertia (no such terms for static and kinematic bodies; mc = 0 when the
// sum is 0).
//
// Order within a particle step, after gravity and the speed limit:
//  (1) collisions: the segment from the particle's place carried by the
//      body's motion over the last library step to p + h v is cast against
//      the fixtures; at a hit q = hit + linear slop x N, v = (q - p) / h, and
//      a dynamic body takes m ((v_before - v) . N) N at q;
//  (2) rigid groups turn by h w about their centre and move by h v (their
//      mean velocity); each velocity becomes (T(p) - p) / h;
//  (3) walls stop, positions integrate (the store's step);
//  (4) contacts and body contacts of the new places;
//  (5) viscous 0.25: D = 0.25 w (vb - va), va += D, vb -= D; against a body
//      f = 0.25 mc w (v_body(p) - va), va += im f, the body takes -f;
//  (6) powder 0.5, for w > 0.25: f = 0.5 vc (w - 0.25) n, va -= f, vb += f;
//      against a body f = 0.5 vc (w - 0.25) mc n, va -= im f, the body +f;
//  (7) tensile 0.1 and 0.2: W = sum of w and S, the sum of (1 - w) w n
//      (negative for a, positive for b), over the tensile contacts;
//      fn = (0.1 vc (Wa + Wb - 2) + 0.2 vc (Sb - Sa) . n) w, va -= fn n,
//      vb += fn n;
//  (8) elastic 0.25: triads of a Delaunay triangulation of a group's elastic
//      particles (edges under 2d), with rest offsets o from their centroid;
//      R from normalising (sum o x p, sum o . p);
//      v += (0.25 / h) strength (R o - (p - centroid));
//  (9) spring 0.25: pairs of a group's spring particles in contact at its
//      making, rest length r0; f = (0.25 / h) strength (r0 - r) / r (pb - pa),
//      va -= f, vb += f;
// (10) solid groups, ejection 0.5: each particle's depth in its group (made
//      with the group); between particles of different groups
//      f = (0.5 / h)(depth_a + depth_b) w n, va -= f, vb += f;
// (11) colour mixing, both particles flagged: per channel
//      D = (128 (cb - ca)) >> 8, ca += D, cb -= D;
// (12) pressure 0.05: W the sum of w over contacts and body contacts (0 for
//      powder particles); P = 0.05 rho vc^2 max(0, min(W, 5) - 1);
//      f = (h / (rho d)) w (Pa + Pb) n, va -= f, vb += f; against a body
//      f = (h / (rho d)) w mc (Pa + 0.05 rho vc^2 w) n, va -= im f, body +f;
// (13) damping (the system's value), approaching pairs only:
//      vn = (vb - va) . n < 0: f = damping w vn n, va += f, vb -= f; against
//      a body vn = (v_body(p) - va) . n < 0: f = damping w mc vn n,
//      va += im f, the body -f.
// Body impulses go through b2Body::ApplyLinearImpulse (waking), finite ones
// only; particles raise no collision events.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class CPhysicsParticleSystem;
class CPhysicsParticleGroup;

// The contacts a step keeps: particle pairs at most 16 a particle (water in
// the tests' dam breaks reaches 7 for a moment), particle-body pairs at most
// 4 a particle, each with room for 256 more for small systems. A coincident
// crowd would otherwise hold pairs growing with the square of its count; a
// step that meets more stops its walk there and says so once.
constexpr size_t kParticleContactsPerParticle = 16;
constexpr size_t kParticleBodyContactsPerParticle = 4;
constexpr size_t kParticleContactsExtra = 256;

struct PhysicsParticleContact {
    int32_t a, b;
    float weight;
    b2Vec2 normal;     // from a towards b
    uint32_t flags;
};

// A particle's cell in the contact grid: row and column packed into one key
// (row in the high half, both offset to be positive), so that sorting by key
// and index sorts by row, column and index.
struct PhysicsParticleCell {
    uint64_t key;
    int32_t index;
    bool operator<(const PhysicsParticleCell& o) const { return key != o.key ? key < o.key : index < o.index; }
};

struct PhysicsParticleBodyContact {
    int32_t index;
    b2Body* body;
    b2Fixture* fixture;
    float weight;
    b2Vec2 normal;     // from the particle into the body
    float mass;        // the pair's effective mass
};

class CPhysicsParticleSolver {
public:
    explicit CPhysicsParticleSolver(CPhysicsParticleSystem& system) : m_system(system) {}

    // Every body's transform before a library step (the collisions carry
    // particles resting on a moving body along with it).
    void SaveBodyTransforms(b2World* world);
    // Before the positions move: (1) and (2).
    void BeforeIntegration(float h, b2World* world);
    // After they moved: (4) to (13).
    void AfterIntegration(float h, b2World* world);
    // The particles were reordered or removed: newIndex[old] is a
    // particle's new index, -1 when it went.
    void Remap(const std::vector<int32_t>& newIndex);
    // A group was made, or another joined into it: its springs, triads and
    // depths.
    void GroupChanged(CPhysicsParticleGroup& group);
    void Clear();

    // The contacts of the last step (tests and the benchmark read them).
    const std::vector<PhysicsParticleContact>& Contacts() const { return m_contacts; }
    const std::vector<PhysicsParticleBodyContact>& BodyContacts() const { return m_bodyContacts; }
    // Finds the contacts among the particles of [first, end) (all: 0, count).
    void FindContacts(int32_t first, int32_t end, std::vector<PhysicsParticleContact>& out) const;
    // The bytes the solver's per-particle arrays hold (their capacities),
    // and those of its contact lists, springs and triads.
    size_t BufferBytes() const;
    size_t ContactBytes() const;
    // Whether the last step met more contacts than the bounds keep (the
    // walk stopped there).
    bool ContactsCut() const { return m_cut; }

    struct Spring {
        int32_t a, b;
        float restLength, strength;
    };
    struct Triad {
        int32_t a, b, c;
        b2Vec2 oa, ob, oc;
        float strength;
    };
    const std::vector<Spring>& Springs() const { return m_springs; }
    const std::vector<Triad>& Triads() const { return m_triads; }
    const std::vector<float>& Depths() const { return m_depth; }

private:
    // The contacts among the particles of cells (sorted) into out, at most
    // limit of them; false when more were there.
    bool ContactsOfCells(const std::vector<PhysicsParticleCell>& cells, std::vector<PhysicsParticleContact>& out,
                         size_t limit) const;
    // Room for n per-particle values in v, the store's capacity at least
    // (so these arrays grow as the store's fields do).
    template <class T>
    void Fit(std::vector<T>& v, size_t n) const;
    // Says once per system that contacts were cut.
    void ReportCut();
    void FindBodyContacts(b2World* world);
    void Collide(float h, b2World* world);
    void SolveRigid(float h);
    void SolveViscous();
    void SolvePowder(float h);
    void SolveTensile(float h);
    void SolveElastic(float h);
    void SolveSprings(float h);
    void SolveSolid(float h);
    void SolveColourMixing();
    void SolvePressure(float h);
    void SolveDamping();
    void ApplyToBody(b2Body* body, b2Vec2 impulse, b2Vec2 point);

    CPhysicsParticleSystem& m_system;
    std::vector<PhysicsParticleContact> m_contacts;
    std::vector<PhysicsParticleBodyContact> m_bodyContacts;
    std::vector<Spring> m_springs;
    std::vector<Triad> m_triads;
    std::vector<float> m_depth;            // per particle, metres
    bool m_anyDepth = false;               // some particle has a depth
    // Storage kept between steps: the sorted grid of the integrated
    // places, per-particle sums, the fixtures near the particles.
    std::vector<PhysicsParticleCell> m_cells;
    std::vector<uint32_t> m_bucket, m_start;   // the counting sort's
    bool m_cut = false, m_reported = false;
    std::vector<float> m_weight, m_pressure;
    std::vector<b2Vec2> m_normalSum;
    std::vector<b2Fixture*> m_near;
    // Looked up only, never walked: the order of a walk would follow
    // addresses.
    std::unordered_map<const b2Body*, b2Transform> m_before;
    uint32_t m_allFlags = 0;
};
