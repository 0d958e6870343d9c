// A look-up index over the keys of a bucket table (core/Hash.h): for each key
// present, the first node holding it and how many nodes hold it. It answers
// a look-up in constant time however long the table's buckets grow, while
// the table keeps its buckets, and so its walk order, as they are.
//
// Open addressing with linear probing over a power-of-two array that doubles
// when more than half full; a removed entry is filled by shifting later
// entries of its run back, so creation and deletion leave no markers behind.
// The array comes from the memory manager and goes back when the last key
// leaves.
#pragma once
#include <cstdint>

class HashKeyIndex {
public:
    HashKeyIndex() = default;
    ~HashKeyIndex();
    HashKeyIndex(const HashKeyIndex&) = delete;
    HashKeyIndex& operator=(const HashKeyIndex&) = delete;

    // The first node of the key, or null.
    void* Find(int32_t key) const
    {
        if (!m_entries) return nullptr;
        for (uint32_t i = Home(key);; i = (i + 1) & m_mask) {
            const Entry& e = m_entries[i];
            if (e.count == 0) return nullptr;
            if (e.key == key) return e.node;
        }
    }
    // A node with the key joined the table after every node already there.
    void Added(int32_t key, void* node);
    // A node with the key left the table. True when it was the key's first
    // node and others remain: the caller then names the new first (the next
    // node of the key in table order) with SetFirst.
    bool Removed(int32_t key, const void* node);
    void SetFirst(int32_t key, void* node);
    void Clear();

    int Keys() const { return m_count; }
    int Capacity() const { return m_entries ? int(m_mask + 1) : 0; }

private:
    struct Entry {
        int32_t key;
        int32_t count; // nodes holding the key; 0 marks a free entry
        void* node;
    };

    // Multiplicative hashing: consecutive keys (instance ids) land far apart.
    uint32_t Home(int32_t key) const { return (uint32_t(key) * 0x9E3779B1u) >> m_shift; }
    uint32_t Slot(int32_t key) const;
    void Resize(uint32_t capacity);

    Entry* m_entries = nullptr;
    uint32_t m_mask = 0;
    int m_shift = 32;
    int m_count = 0;
};
