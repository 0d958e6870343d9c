// The contacts a world's library steps report in one game step: one record
// per fixture pair, holding up to 8 reports (manifolds), pushed as pairs
// first touch and popped last first when the collision events run. A pair's
// record is found through a table keyed by the unordered pair; the table is
// only looked up, never walked, so the order of events never depends on
// addresses.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CPhysicsWorld;

constexpr int kContactManifolds = 8;

struct PhysicsWorldManifold {
    b2Vec2 normal;
    b2Vec2 points[2];
};

// One report of a pair: the library's manifold and its points in the world.
struct PhysicsContactReport {
    b2Manifold manifold;
    PhysicsWorldManifold world;
};

struct PhysicsContactRecord {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;      // null once the fixture is gone
    b2Fixture* fixtureB = nullptr;
    // Each manifold beside its world points, so a report is written and
    // read in one place.
    PhysicsContactReport reports[kContactManifolds];
};

class CPhysicsContactStack {
public:
    CPhysicsContactStack();
    ~CPhysicsContactStack();
    CPhysicsContactStack(const CPhysicsContactStack&) = delete;
    CPhysicsContactStack& operator=(const CPhysicsContactStack&) = delete;

    // The record of the pair in either order, or null.
    PhysicsContactRecord* Find(const b2Fixture* a, const b2Fixture* b);
    // A new record of one report (storage grows by 10 records when full).
    void Push(b2Fixture* a, b2Fixture* b, const b2Manifold& m, const PhysicsWorldManifold& wm);
    // Adds a report to a record; false (with the warning line) when it holds
    // 8 already.
    bool AddManifold(PhysicsContactRecord* record, const b2Manifold& m, const PhysicsWorldManifold& wm);
    // The last record pushed, taken off the stack (it stays readable until
    // the next push); null when the stack is empty.
    PhysicsContactRecord* Pop();
    // Clears every pointer to the fixture in the records still on the stack.
    void Forget(const b2Fixture* fixture);

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    PhysicsContactRecord* At(int i) { return &m_records[i]; }

private:
    // The index: open addressing over a power-of-two table of record places,
    // hashed by the unordered pair, whose record holds the pair itself.
    // Slots belong to the current round (stamp) only, so emptying the index
    // with the stack is one increment instead of a pass over the table.
    struct Slot {
        int32_t record = 0;
        uint32_t stamp = 0;
    };
    static size_t Mix(const b2Fixture* a, const b2Fixture* b);
    bool Holds(const Slot& slot, const b2Fixture* a, const b2Fixture* b) const;
    Slot* Probe(const b2Fixture* a, const b2Fixture* b);
    void Index(const b2Fixture* a, const b2Fixture* b, int32_t record);
    void ClearIndex();

    PhysicsContactRecord* m_records = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    std::vector<Slot> m_slots;
    size_t m_slotsUsed = 0;
    uint32_t m_stamp = 1;
};

// The world's listener: sensor contacts when they begin, every solved
// touching contact after each library step.
class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* m_world;
};
