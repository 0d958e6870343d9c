// The particles of a physics world: fluid and soft-body particles that live
// beside the library's bodies, one CPhysicsParticleSystem per CPhysicsWorld.
// Every particle field is an array indexed by the particle's current index;
// indices are dense and in creation order. Destroying a particle marks it a
// zombie; zombies leave at the start of the next particle step, the others
// keeping their order (later indices shift down, group ranges shrink, a group
// left empty goes).
//
// A group is a contiguous index range made from a shape filled with a
// lattice; scripts name groups by their slot in the system's group table.
// Units are the library's: metres, metres per second, radians.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Particle kind bits (the values scripts pass).
enum : uint32_t {
    kParticleWater = 0,
    kParticleZombie = 1u << 1,
    kParticleWall = 1u << 2,
    kParticleSpring = 1u << 3,
    kParticleElastic = 1u << 4,
    kParticleViscous = 1u << 5,
    kParticlePowder = 1u << 6,
    kParticleTensile = 1u << 7,
    kParticleColourMixing = 1u << 8,
    kParticleDestructionListener = 1u << 9,
};
// Group kind bits.
enum : uint32_t { kParticleGroupSolid = 1u << 0, kParticleGroupRigid = 1u << 1 };

// No more particles than this live in one system whatever its maximum count
// says (a larger maximum count is clamped to it), and a shape whose lattice
// has more points than kParticleLatticeLimit in its bounds is refused (a tiny
// radius or a huge shape would otherwise exhaust memory or time).
constexpr int32_t kParticleHardLimit = 1 << 20;
constexpr int64_t kParticleLatticeLimit = int64_t(1) << 24;
// What the particle buffers (the store's fields and the solver's
// per-particle arrays) may cost at their largest, in bytes a particle: the
// store's fields are 36, the solver's arrays 48. The contacts come on top,
// bounded by the solver (PhysicsParticleSolver.h).
constexpr size_t kParticleBytesLimit = 256;

struct PhysicsParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const PhysicsParticleColour&) const = default;
};

// The shape of a group definition: a circle about the group position, or a
// polygon of up to 8 points collected one by one (a box is its 4 corners).
enum : int { kParticleShapeNone = 0, kParticleShapeCircle = 1, kParticleShapePolygon = 2 };
struct PhysicsParticleShape {
    int kind = kParticleShapeNone;
    float radius = 0.0f;
    b2Vec2 points[8];
    int count = 0;
};

// A group definition as the group builtins build it up.
struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    PhysicsParticleColour colour;
    float strength = 1.0f;
    bool destroyAutomatically = true;
    int32_t category = 0;
    PhysicsParticleShape shape;
};

class CPhysicsParticleGroup {
public:
    int32_t first = 0;              // index range [first, first + count)
    int32_t count = 0;
    uint32_t flags = 0;             // the particle flags it was made with
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    bool destroyAutomatically = true;
    int32_t category = 0;
    b2Vec2 position{0.0f, 0.0f};    // the group's transform
    float angle = 0.0f;
    int32_t slot = -1;              // its slot in the group table, -1 when it has none
};

// Mass properties of a group: particle mass m = density × stride²; mass =
// count × m; centre and velocity are means; inertia Σ m|p − c|²; angular
// velocity Σ m (p − c) × (v − v̄) ÷ inertia (0 for no inertia).
struct PhysicsParticleGroupStats {
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
};

class CPhysicsParticleSolver;

class CPhysicsParticleSystem {
public:
    CPhysicsParticleSystem();
    ~CPhysicsParticleSystem();
    CPhysicsParticleSystem(const CPhysicsParticleSystem&) = delete;
    CPhysicsParticleSystem& operator=(const CPhysicsParticleSystem&) = delete;

    // Settings (the world's defaults until a script changes them).
    float radius = 0.5f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;
    int32_t maxCount = 0;           // 0: no limit but the hard one

    int32_t Count() const { return int32_t(flags.size()); }
    float Diameter() const { return 2.0f * radius; }
    // The lattice stride of group fills, and the mass a particle stands for.
    float Stride() const { return 0.75f * Diameter(); }
    float ParticleMass() const
    {
        const float s = Stride();
        return density * s * s;
    }
    // Whether one more particle fits.
    bool Full() const;
    // The most particles the system may hold now: the maximum count when one
    // is set, else the hard limit.
    int32_t Limit() const { return maxCount > 0 && maxCount < kParticleHardLimit ? maxCount : kParticleHardLimit; }
    // How many particles the per-particle fields have room for: they grow by
    // doubling, never beyond Limit().
    size_t Capacity() const { return flags.capacity(); }
    // The bytes the particle buffers hold (capacities), the solver's
    // per-particle arrays included.
    size_t BufferBytes() const;

    // A new particle at the end; its index, or -1 when the system is full.
    int32_t CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour,
                           int32_t category, CPhysicsParticleGroup* group = nullptr);
    // Marks the particle a zombie (nothing for an index out of range).
    void DestroyParticle(int32_t index);
    // Marks every particle inside the shape placed by xf (boundary
    // included); the count marked.
    int32_t DestroyInShape(const b2Shape& shape, const b2Transform& xf);

    // A group filled from the definition's shape (the library shape built
    // from it by the caller); the group, stored in the first empty slot
    // (the table growing from c to (3c + 3) / 2 slots when none is free).
    CPhysicsParticleGroup* CreateGroup(const PhysicsParticleGroupDef& def, const b2Shape& shape);
    // The group in a slot, or null for an empty or missing slot.
    CPhysicsParticleGroup* Group(int32_t slot) const;
    int32_t SlotCount() const { return int32_t(slots.size()); }
    // Joins the group of slot from into the group of slot to: from's range
    // moves to the end, to's just before it, each in its order; the group
    // flags are OR'd; from goes and its slot empties. Nothing when either
    // slot is empty or both are the same.
    void JoinGroups(int32_t to, int32_t from);
    // Marks the group's particles zombies and empties its slot (the group
    // itself goes with its last particle).
    void DestroyGroup(int32_t slot);
    PhysicsParticleGroupStats GroupStats(const CPhysicsParticleGroup& group) const;

    // One particle step of h seconds under the world's gravity (called
    // after each library step). world may be null: no body contacts then.
    void Step(float h, b2Vec2 gravity, b2World* world);
    // Removes the zombies, keeping the others' order.
    void RemoveZombies();
    // Destroys every particle and group and empties the table (the world's
    // destruction).
    void Clear();

    // Per-particle fields.
    std::vector<uint32_t> flags;
    std::vector<b2Vec2> position;
    std::vector<b2Vec2> velocity;
    std::vector<PhysicsParticleColour> colour;
    std::vector<int32_t> category;
    std::vector<CPhysicsParticleGroup*> group;

    // Groups in creation order (owned), and the slot table.
    std::vector<std::unique_ptr<CPhysicsParticleGroup>> groups;
    std::vector<CPhysicsParticleGroup*> slots;

    CPhysicsParticleSolver& Solver() { return *m_solver; }

private:
    // Reorders every per-particle array: the new particle i is the old
    // order[i]; particles not named are dropped. Group ranges follow.
    void Reorder(const std::vector<int32_t>& order);
    // Room in every field for capacity particles.
    void Reserve(size_t capacity);
    void UpdateGroupRanges();
    int32_t TakeSlot(CPhysicsParticleGroup* g);
    void DeleteGroup(CPhysicsParticleGroup* g);

    std::unique_ptr<CPhysicsParticleSolver> m_solver;
};

// The lattice points of a group fill in the shape's own frame: (i·s, j·s)
// for integers i, j inside the shape's bounds and inside the shape (boundary
// included), rows by j then i ascending. False when the bounds hold more
// than kParticleLatticeLimit points.
bool PhysicsParticles_Lattice(const b2Shape& shape, float stride, std::vector<b2Vec2>& out);
