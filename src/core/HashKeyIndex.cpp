#include "core/HashKeyIndex.h"

#include "core/MemoryManager.h"

#include <bit>

namespace {
constexpr uint32_t kFirstCapacity = 64;
}

HashKeyIndex::~HashKeyIndex()
{
    Clear();
}

// The entry holding the key, or the free entry where it would go.
uint32_t HashKeyIndex::Slot(int32_t key) const
{
    uint32_t i = Home(key);
    while (m_entries[i].count != 0 && m_entries[i].key != key) i = (i + 1) & m_mask;
    return i;
}

void HashKeyIndex::Resize(uint32_t capacity)
{
    Entry* old = m_entries;
    const uint32_t oldCapacity = old ? m_mask + 1 : 0;
    m_entries = static_cast<Entry*>(MemoryManager_Alloc(sizeof(Entry) * capacity, __FILE__, __LINE__, true));
    m_mask = capacity - 1;
    m_shift = 32 - std::countr_zero(capacity);
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].count != 0) m_entries[Slot(old[i].key)] = old[i];
    if (old) MEM_FREE(old);
}

void HashKeyIndex::Added(int32_t key, void* node)
{
    if (!m_entries) Resize(kFirstCapacity);
    uint32_t i = Slot(key);
    if (m_entries[i].count != 0) {
        // Later nodes of a key follow its first one in the table.
        ++m_entries[i].count;
        return;
    }
    if (uint32_t(m_count + 1) * 2 > m_mask + 1) {
        Resize((m_mask + 1) * 2);
        i = Slot(key);
    }
    m_entries[i] = Entry{key, 1, node};
    ++m_count;
}

bool HashKeyIndex::Removed(int32_t key, const void* node)
{
    if (!m_entries) return false;
    uint32_t hole = Slot(key);
    Entry& e = m_entries[hole];
    if (e.count == 0) return false;
    if (--e.count > 0) return e.node == node;
    // Shift back every later entry of the run that may sit in the hole (its
    // home is not between the hole and where it sits), so that each stays
    // reachable from its home without a gap.
    for (uint32_t j = (hole + 1) & m_mask; m_entries[j].count != 0; j = (j + 1) & m_mask) {
        const uint32_t home = Home(m_entries[j].key);
        if (((j - home) & m_mask) >= ((j - hole) & m_mask)) {
            m_entries[hole] = m_entries[j];
            hole = j;
        }
    }
    m_entries[hole].count = 0;
    // An index left empty gives its array back (a room of many instances
    // that ended does not keep it).
    if (--m_count == 0) Clear();
    return false;
}

void HashKeyIndex::SetFirst(int32_t key, void* node)
{
    if (!m_entries) return;
    Entry& e = m_entries[Slot(key)];
    if (e.count != 0) e.node = node;
}

void HashKeyIndex::Clear()
{
    if (m_entries) MEM_FREE(m_entries);
    m_entries = nullptr;
    m_mask = 0;
    m_shift = 32;
    m_count = 0;
}
