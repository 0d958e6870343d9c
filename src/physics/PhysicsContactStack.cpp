#include "physics/PhysicsContactStack.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsWorld_Class.h"

#include <cstring>
#include <new>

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

CPhysicsContactStack::PairKey CPhysicsContactStack::Key(const b2Fixture* a, const b2Fixture* b)
{
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? PairKey{x, y} : PairKey{y, x};
}

PhysicsContactRecord* CPhysicsContactStack::Find(const b2Fixture* a, const b2Fixture* b)
{
    auto it = m_index.find(Key(a, b));
    if (it == m_index.end() || it->second >= m_count) return nullptr;
    PhysicsContactRecord* r = &m_records[it->second];
    // A record whose fixture was forgotten keeps its place but no longer
    // answers for the pair.
    if (!((r->fixtureA == a && r->fixtureB == b) || (r->fixtureA == b && r->fixtureB == a))) return nullptr;
    return r;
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
    r.manifolds[0] = m;
    r.worldManifolds[0] = wm;
    m_index[Key(a, b)] = m_count;
    ++m_count;
}

bool CPhysicsContactStack::AddManifold(PhysicsContactRecord* r, const b2Manifold& m, const PhysicsWorldManifold& wm)
{
    if (r->manifoldCount >= kContactManifolds) {
        if (g_DebugConsole) g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return false;
    }
    r->manifolds[r->manifoldCount] = m;
    r->worldManifolds[r->manifoldCount] = wm;
    ++r->manifoldCount;
    return true;
}

PhysicsContactRecord* CPhysicsContactStack::Pop()
{
    if (m_count == 0) {
        m_index.clear();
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
