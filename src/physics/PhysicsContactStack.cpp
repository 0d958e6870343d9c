#include "physics/PhysicsContactStack.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsWorld_Class.h"

#include <utility>

namespace {

constexpr int kContactGrowth = 10;

// A record whose fixture was forgotten no longer answers for the pair.
bool SamePair(const PhysicsContactRecord& r, const b2Fixture* a, const b2Fixture* b)
{
    return (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
}

// Zero-filled, as every block the memory manager hands out.
PhysicsContactRecord* NewRecords(int n)
{
    return static_cast<PhysicsContactRecord*>(MEM_ALLOC(sizeof(PhysicsContactRecord) * size_t(n)));
}

}  // namespace

CPhysicsContactStack::CPhysicsContactStack() : m_records(NewRecords(kContactGrowth)), m_capacity(kContactGrowth) {}

CPhysicsContactStack::~CPhysicsContactStack() { MEM_FREE(m_records); }

uint64_t CPhysicsContactStack::Mix(const b2Fixture* a, const b2Fixture* b)
{
    uint64_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    uint64_t h = x * 0x9E3779B97F4A7C15ull ^ y * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return h;
}

// The low bits of the hash choose the first slot, the high ones are the tag.
bool CPhysicsContactStack::Holds(const Slot& slot, uint32_t tag, const b2Fixture* a, const b2Fixture* b) const
{
    return slot.tag == tag && slot.record < m_count && SamePair(m_records[slot.record], a, b);
}

// The slot of this round whose record holds the pair, or the empty slot
// where it would go; null while the table is empty.
CPhysicsContactStack::Slot* CPhysicsContactStack::Probe(const b2Fixture* a, const b2Fixture* b)
{
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    const uint64_t h = Mix(a, b);
    const uint32_t tag = uint32_t(h >> 32);
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.stamp != m_stamp || Holds(s, tag, a, b)) return &s;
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
    s->tag = uint32_t(Mix(a, b) >> 32);
}

void CPhysicsContactStack::ClearIndex()
{
    m_slotsUsed = 0;
    m_next = 0;
    if (++m_stamp == 0) {
        // After 2^32 rounds the stamps start over from a clean table.
        for (Slot& s : m_slots) s.stamp = 0;
        m_stamp = 1;
    }
}

PhysicsContactRecord* CPhysicsContactStack::Find(const b2Fixture* a, const b2Fixture* b)
{
    if (m_next < m_count && SamePair(m_records[m_next], a, b)) return &m_records[m_next++];
    const Slot* s = Probe(a, b);
    if (!s || s->stamp != m_stamp) return nullptr;
    m_next = s->record + 1;
    return &m_records[s->record];
}

void CPhysicsContactStack::Grow()
{
    // Grown by 10 records at a time as the stack has always grown; the
    // block is resized in place where the heap can, new records zeroed.
    const int32_t capacity = m_capacity + kContactGrowth;
    m_records = static_cast<PhysicsContactRecord*>(MEM_REALLOC(m_records, sizeof(PhysicsContactRecord) * size_t(capacity)));
    m_capacity = capacity;
}

PhysicsContactRecord* CPhysicsContactStack::Append(b2Fixture* a, b2Fixture* b)
{
    if (m_count == m_capacity) Grow();
    PhysicsContactRecord& r = m_records[m_count];
    r.manifoldCount = 0;
    r.fixtureA = a;
    r.fixtureB = b;
    r.bodyA = a->GetBody();
    r.bodyB = b->GetBody();
    r.radiusA = a->GetShape()->m_radius;
    r.radiusB = b->GetShape()->m_radius;
    ++m_count;
    return &r;
}

PhysicsContactRecord* CPhysicsContactStack::PushNew(b2Fixture* a, b2Fixture* b)
{
    PhysicsContactRecord* r = Append(a, b);
    Index(a, b, m_count - 1);
    m_next = m_count;
    return r;
}

PhysicsContactRecord* CPhysicsContactStack::Take(b2Fixture* a, b2Fixture* b, bool* fresh)
{
    // Find, keeping the slot its look-up ended at: for a pair new this
    // round that empty slot is where Index would put it, unless the index
    // must grow first.
    *fresh = false;
    if (m_next < m_count && SamePair(m_records[m_next], a, b)) return &m_records[m_next++];
    Slot* s = Probe(a, b);
    if (s && s->stamp == m_stamp) {
        m_next = s->record + 1;
        return &m_records[s->record];
    }
    *fresh = true;
    if (!s || (m_slotsUsed + 1) * 2 > m_slots.size()) return PushNew(a, b);
    PhysicsContactRecord* r = Append(a, b);
    s->stamp = m_stamp;
    ++m_slotsUsed;
    s->record = m_count - 1;
    s->tag = uint32_t(Mix(a, b) >> 32);
    m_next = m_count;
    return r;
}

void CPhysicsContactStack::Ahead(const PhysicsContactRecord* record)
{
    // Far enough ahead for a load from memory to arrive before the report
    // that needs it; the hints are prefetched, never read through, so a
    // stale one (a contact since destroyed, a record of an earlier round)
    // costs nothing but the prefetch.
    constexpr int kAhead = 8;
    const int32_t i = int32_t(record - m_records) + kAhead;
    if (i >= m_capacity) return;
    const PhysicsContactRecord& next = m_records[i];
    const uintptr_t m = reinterpret_cast<uintptr_t>(next.lastManifold);
    if (!m) return;
    // The library's contact keeps its two fixtures (and their child
    // indices) right before its manifold.
    const uintptr_t from = m - 2 * sizeof(void*) - 2 * sizeof(int32_t), to = m + sizeof(b2Manifold) - 1;
    for (uintptr_t at = from; at < to; at += 64) __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(to));
    __builtin_prefetch(next.fixtureA);
    __builtin_prefetch(next.fixtureB);
    // A pair not recorded yet this round is looked up in the index first.
    if (i >= m_count && !m_slots.empty() && next.fixtureA && next.fixtureB)
        __builtin_prefetch(&m_slots[size_t(Mix(next.fixtureA, next.fixtureB)) & (m_slots.size() - 1)]);
}

void CPhysicsContactStack::SetFirst(PhysicsContactRecord* r, int32_t pointCount, const PhysicsWorldManifold& wm)
{
    r->manifoldCount = 1;
    r->reports[0].pointCount = pointCount;
    r->reports[0].world = wm;
}

void CPhysicsContactStack::Push(b2Fixture* a, b2Fixture* b, const b2Manifold& m, const PhysicsWorldManifold& wm)
{
    SetFirst(PushNew(a, b), m.pointCount, wm);
}

bool CPhysicsContactStack::AddManifold(PhysicsContactRecord* r, const b2Manifold& m, const PhysicsWorldManifold& wm)
{
    return AddReport(r, m.pointCount, wm);
}

bool CPhysicsContactStack::AddReport(PhysicsContactRecord* r, int32_t pointCount, const PhysicsWorldManifold& wm)
{
    if (r->manifoldCount >= kContactManifolds) {
        if (g_DebugConsole) g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return false;
    }
    r->reports[r->manifoldCount].pointCount = pointCount;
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
