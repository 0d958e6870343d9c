// The empty slots of the particle tables (types, systems, each system's
// emitters), kept as a heap so that a new entry takes the lowest empty slot
// without a walk over the whole table: a game making a million types, or
// destroying and making emitters all along, pays for each one, not for the
// table. A slot is empty only after its entry is destroyed (the tables grow
// by appending an entry in use), so the heap holds exactly the empty slots.
#pragma once
#include <algorithm>
#include <functional>
#include <vector>

class ParticleFreeSlots {
public:
    // The lowest empty slot, taken; -1 when none is empty (the table grows).
    int Take()
    {
        if (m_heap.empty()) return -1;
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<int>());
        const int slot = m_heap.back();
        m_heap.pop_back();
        return slot;
    }
    // A slot just emptied (never one already empty).
    void Give(int slot)
    {
        m_heap.push_back(slot);
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<int>());
    }
    void Clear() { std::vector<int>().swap(m_heap); }

private:
    std::vector<int> m_heap;
};
