#include "physics/PhysicsContactStack.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsWorld_Class.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr int kContactGrowth = 10;

PhysicsContactRecord* NewRecords(int n)
{
    auto* r = static_cast<PhysicsContactRecord*>(MEM_ALLOC(sizeof(PhysicsContactRecord) * size_t(n)));
    std::memset(static_cast<void*>(r), 0, sizeof(PhysicsContactRecord) * size_t(n));
    return r;
}

}  // namespace

CPhysicsContactStack::CPhysicsContactStack() : m_records(NewRecords(kContactGrowth)), m_capacity(kContactGrowth) {}

CPhysicsContactStack::~CPhysicsContactStack() { MEM_FREE(m_records); }

size_t CPhysicsContactStack::Mix(const b2Fixture* a, const b2Fixture* b)
{
    uint64_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    uint64_t h = x * 0x9E3779B97F4A7C15ull ^ y * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return size_t(h);
}

bool CPhysicsContactStack::Holds(const Slot& slot, const b2Fixture* a, const b2Fixture* b) const
{
    if (slot.record >= m_count) return false;
    const PhysicsContactRecord& r = m_records[slot.record];
    // A record whose fixture was forgotten no longer answers for the pair.
    return (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
}

// The slot of this round whose record holds the pair, or the empty slot
// where it would go; null while the table is empty.
CPhysicsContactStack::Slot* CPhysicsContactStack::Probe(const b2Fixture* a, const b2Fixture* b)
{
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Mix(a, b) & mask;; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.stamp != m_stamp || Holds(s, a, b)) return &s;
    }
}

void CPhysicsContactStack::Index(const b2Fixture* a, const b2Fixture* b, int32_t record)
{
    // At most half full, so every probe ends at an empty slot.
    if ((m_slotsUsed + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        m_slotsUsed = 0;
        const uint32_t stamp = m_stamp;
        m_stamp = 1;
        for (const Slot& s : old) {
            if (s.stamp != stamp || s.record >= m_count) continue;
            const PhysicsContactRecord& r = m_records[s.record];
            if (r.fixtureA && r.fixtureB) Index(r.fixtureA, r.fixtureB, s.record);
        }
    }
    Slot* s = Probe(a, b);
    if (s->stamp != m_stamp) {
        s->stamp = m_stamp;
        ++m_slotsUsed;
    }
    s->record = record;
}

void CPhysicsContactStack::ClearIndex()
{
    m_slotsUsed = 0;
    if (++m_stamp == 0) {
        // After 2^32 rounds the stamps start over from a clean table.
        for (Slot& s : m_slots) s.stamp = 0;
        m_stamp = 1;
    }
}

PhysicsContactRecord* CPhysicsContactStack::Find(const b2Fixture* a, const b2Fixture* b)
{
    const Slot* s = Probe(a, b);
    return s && s->stamp == m_stamp ? &m_records[s->record] : nullptr;
}

void CPhysicsContactStack::Push(b2Fixture* a, b2Fixture* b, const b2Manifold& m, const PhysicsWorldManifold& wm)
{
    if (m_count == m_capacity) {
        PhysicsContactRecord* grown = NewRecords(m_capacity + kContactGrowth);
        std::memcpy(static_cast<void*>(grown), m_records, sizeof(PhysicsContactRecord) * size_t(m_count));
        MEM_FREE(m_records);
        m_records = grown;
        m_capacity += kContactGrowth;
    }
    PhysicsContactRecord& r = m_records[m_count];
    r.manifoldCount = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.reports[0].manifold = m;
    r.reports[0].world = wm;
    ++m_count;
    Index(a, b, m_count - 1);
}

bool CPhysicsContactStack::AddManifold(PhysicsContactRecord* r, const b2Manifold& m, const PhysicsWorldManifold& wm)
{
    if (r->manifoldCount >= kContactManifolds) {
        if (g_DebugConsole) g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return false;
    }
    r->reports[r->manifoldCount].manifold = m;
    r->reports[r->manifoldCount].world = wm;
    ++r->manifoldCount;
    return true;
}

PhysicsContactRecord* CPhysicsContactStack::Pop()
{
    if (m_count == 0) {
        ClearIndex();
        return nullptr;
    }
    --m_count;
    return &m_records[m_count];
}

void CPhysicsContactStack::Forget(const b2Fixture* f)
{
    for (int i = 0; i < m_count; ++i) {
        if (m_records[i].fixtureA == f) m_records[i].fixtureA = nullptr;
        if (m_records[i].fixtureB == f) m_records[i].fixtureB = nullptr;
    }
}

void CRunnerContactListener::BeginContact(b2Contact* c)
{
    if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor()) m_world->RecordContact(c);
}

void CRunnerContactListener::PostSolve(b2Contact* c, const b2ContactImpulse*) { m_world->RecordContact(c); }
