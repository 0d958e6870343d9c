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

// One report of a pair: the number of points of the library's manifold and
// the manifold's normal and points in the world (what the collision
// variables read of it).
struct PhysicsContactReport {
    int32_t pointCount;
    PhysicsWorldManifold world;
};

struct PhysicsContactRecord {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;      // null once the fixture is gone
    b2Fixture* fixtureB = nullptr;
    // What the reports of one game step read of the two fixtures, kept from
    // the first report: the library steps neither destroy nor move
    // fixtures, so they stay valid until the events run.
    const b2Body* bodyA = nullptr;
    const b2Body* bodyB = nullptr;
    float radiusA = 0.0f;
    float radiusB = 0.0f;
    // The manifold of the contact of the pair's last report: only ever a
    // hint of where the library reports from next (see
    // CPhysicsContactStack::Ahead), never read through.
    const b2Manifold* lastManifold = nullptr;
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
    // The record of the pair, or (fresh set) a new record of no reports
    // pushed for it.
    PhysicsContactRecord* Take(b2Fixture* a, b2Fixture* b, bool* fresh);
    // Prefetches what a report a few records after this one will most
    // likely read: the library reports a step's contacts in the order of the
    // step before, which is the order of the records (in the first step of
    // a game step, of the records the game step before left in storage).
    void Ahead(const PhysicsContactRecord* record);
    // Adds the first report to a record Take just pushed.
    static void SetFirst(PhysicsContactRecord* record, int32_t pointCount, const PhysicsWorldManifold& wm);
    // Adds a report to a record; false (with the warning line) when it holds
    // 8 already.
    bool AddManifold(PhysicsContactRecord* record, const b2Manifold& m, const PhysicsWorldManifold& wm);
    bool AddReport(PhysicsContactRecord* record, int32_t pointCount, const PhysicsWorldManifold& wm);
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
    // A slot also keeps part of the pair's hash, so that a probe passes
    // other pairs' slots without reading their records.
    struct Slot {
        int32_t record = 0;
        uint32_t stamp = 0;
        uint32_t tag = 0;
    };
    static uint64_t Mix(const b2Fixture* a, const b2Fixture* b);
    bool Holds(const Slot& slot, uint32_t tag, const b2Fixture* a, const b2Fixture* b) const;
    Slot* Probe(const b2Fixture* a, const b2Fixture* b);
    void Index(const b2Fixture* a, const b2Fixture* b, int32_t record);
    void Grow();
    PhysicsContactRecord* PushNew(b2Fixture* a, b2Fixture* b);
    // A new record of the pair at the top, not indexed yet.
    PhysicsContactRecord* Append(b2Fixture* a, b2Fixture* b);
    void ClearIndex();

    PhysicsContactRecord* m_records = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    std::vector<Slot> m_slots;
    size_t m_slotsUsed = 0;
    uint32_t m_stamp = 1;
    // The library reports a step's contacts in the order of the step before,
    // so a pair's record is most often the one after the record last found:
    // that one is tried before the index.
    int32_t m_next = 0;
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
