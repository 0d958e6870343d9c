// The runtime's bucket hash table: a power-of-two array of buckets, each a
// doubly linked list of nodes {previous, next, key, value}; a key lives in
// bucket (key & mask) and new nodes go to the tail of their bucket, so a walk
// sees buckets 0..mask in order and each bucket in insertion order. The object
// table, the instance-id table, ds_map and the surface table are built on it.
// Buckets and nodes come from the memory manager; values are the caller's.
//
// A bit per bucket says whether the bucket has nodes. Only these bits are
// cleared when a table is made; a bucket's head and tail are read only while
// its bit is set, and written when it gets its first node. Walks and clears
// step from set bit to set bit, so a table with few entries costs about as
// much as its entries, however many buckets it has.
//
// A table with many more entries than buckets can also keep an index of its
// keys (IndexKeys, core/HashKeyIndex.h): look-ups then take constant time,
// and the buckets, and so the walk order, stay as they are.
#pragma once
#include "core/HashKeyIndex.h"
#include "core/MemoryManager.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum HashDispose {
    kHashKeepValue = 0,   // the value belongs to someone else
    kHashDeleteValue = 1, // the value is deleted (C++ object)
    kHashFreeValue = 2,   // the value is a memory-manager block
};

template <typename T>
class CHash {
public:
    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* head;
        Node* tail;
    };

    // bucketCount should be a power of two: the mask is bucketCount - 1, so
    // other counts leave some buckets unused.
    explicit CHash(int bucketCount = 4096)
    {
        if (bucketCount < 1) bucketCount = 1;
        m_mask = bucketCount - 1;
        // One block: the occupancy words, then the buckets (left unwritten).
        const size_t words = Words();
        void* block = MemoryManager_Alloc(sizeof(uint64_t) * words + sizeof(Bucket) * size_t(bucketCount), __FILE__,
                                          __LINE__, false);
        m_used = static_cast<uint64_t*>(block);
        std::memset(m_used, 0, sizeof(uint64_t) * words);
        m_buckets = reinterpret_cast<Bucket*>(m_used + words);
    }
    ~CHash()
    {
        Clear();
        MEM_FREE(m_used);
        delete m_index;
    }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    int Count() const { return m_count; }

    // From now on look-ups go through an index of the keys (kept as nodes
    // come and go), answering as the bucket search would: the first node of
    // the key in table order.
    void IndexKeys()
    {
        if (m_index) return;
        m_index = new HashKeyIndex();
        for (int i = NextUsed(0); i >= 0; i = NextUsed(i + 1))
            for (Node* n = m_buckets[i].head; n; n = n->next) m_index->Added(n->key, n);
    }
    const HashKeyIndex* KeyIndex() const { return m_index; }
    int Mask() const { return m_mask; }
    // Whether bucket i (0..mask) has nodes.
    bool Used(int i) const { return (m_used[unsigned(i) >> 6] >> (unsigned(i) & 63u)) & 1u; }
    // A copy of bucket i: null head and tail when it is empty.
    Bucket BucketAt(int i) const { return Used(i) ? m_buckets[i] : Bucket{nullptr, nullptr}; }
    Bucket BucketOf(int32_t key) const { return BucketAt(int(uint32_t(key) & uint32_t(m_mask))); }
    // Head and tail of bucket i, which must have nodes (NextUsed/PrevUsed
    // hand out only such buckets).
    Node* UsedHead(int i) const { return m_buckets[i].head; }
    Node* UsedTail(int i) const { return m_buckets[i].tail; }
    static int BucketIndex(int32_t key, int mask) { return int(uint32_t(key) & uint32_t(mask)); }

    // The first non-empty bucket at or after `from`, or -1 when there is none.
    int NextUsed(int from) const
    {
        if (from < 0) from = 0;
        if (from > m_mask) return -1;
        size_t w = unsigned(from) >> 6;
        uint64_t bits = m_used[w] & (~uint64_t(0) << (unsigned(from) & 63u));
        const size_t words = Words();
        while (!bits) {
            if (++w == words) return -1;
            bits = m_used[w];
        }
        return int(w * 64 + unsigned(std::countr_zero(bits)));
    }
    // The last non-empty bucket at or before `from`, or -1 when there is none.
    int PrevUsed(int from) const
    {
        if (from > m_mask) from = m_mask;
        if (from < 0) return -1;
        size_t w = unsigned(from) >> 6;
        uint64_t bits = m_used[w] & (~uint64_t(0) >> (63u - (unsigned(from) & 63u)));
        while (!bits) {
            if (w == 0) return -1;
            bits = m_used[--w];
        }
        return int(w * 64 + 63 - unsigned(std::countl_zero(bits)));
    }

    // Appends a node at the tail of the key's bucket; equal keys may coexist.
    Node* Insert(int32_t key, T* value) { return Link(static_cast<Node*>(MEM_ALLOC(sizeof(Node))), key, value); }

    // Appends a node that the caller allocated from the memory manager, as
    // Insert does; a caller may keep the value in the same block, behind the
    // node. The table frees the node like its own unless the caller unlinks it.
    Node* Link(Node* n, int32_t key, T* value)
    {
        n->key = key;
        n->value = value;
        n->next = nullptr;
        const unsigned i = unsigned(BucketIndex(key, m_mask));
        Bucket& b = m_buckets[i];
        uint64_t& word = m_used[i >> 6];
        const uint64_t bit = uint64_t(1) << (i & 63u);
        if (word & bit) {
            n->prev = b.tail;
            b.tail->next = n;
        } else {
            n->prev = nullptr;
            b.head = n;
            word |= bit;
        }
        b.tail = n;
        ++m_count;
        if (m_index) m_index->Added(key, n);
        return n;
    }

    // The first node of the key's bucket that has this key, or null.
    Node* FindNode(int32_t key) const
    {
        if (m_index) return static_cast<Node*>(m_index->Find(key));
        for (Node* n = BucketOf(key).head; n; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }
    T* Find(int32_t key) const
    {
        Node* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    // Unlinks and frees the node; the value stays the caller's.
    void DeleteNode(Node* n)
    {
        Unlink(n);
        MEM_FREE(n);
    }
    // Unlinks the node and leaves it to the caller.
    void Unlink(Node* n)
    {
        if (m_index && m_index->Removed(n->key, n)) {
            // Nodes of a key share its bucket in the order they came: the
            // next one after n is the key's first now.
            Node* m = n->next;
            while (m->key != n->key) m = m->next;
            m_index->SetFirst(n->key, m);
        }
        const unsigned i = unsigned(BucketIndex(n->key, m_mask));
        Bucket& b = m_buckets[i];
        if (n->prev) n->prev->next = n->next;
        else b.head = n->next;
        if (n->next) n->next->prev = n->prev;
        else b.tail = n->prev;
        if (!b.head) m_used[i >> 6] &= ~(uint64_t(1) << (i & 63u));
        --m_count;
    }
    // The same, disposing of the value as asked (T must be complete).
    void DeleteNode(Node* n, HashDispose how)
    {
        T* v = n->value;
        DeleteNode(n);
        Dispose(v, how);
    }
    // Removes the first node with the key; false when there is none.
    bool Delete(int32_t key)
    {
        Node* n = FindNode(key);
        if (!n) return false;
        DeleteNode(n);
        return true;
    }
    bool Delete(int32_t key, HashDispose how)
    {
        Node* n = FindNode(key);
        if (!n) return false;
        DeleteNode(n, how);
        return true;
    }

    // Removes every node, buckets from the last to the first, each from head
    // to tail; the values stay the caller's.
    void Clear() { ClearWith([](T*) {}); }
    // The same, disposing of the values as asked (T must be complete).
    void Clear(HashDispose how)
    {
        ClearWith([how](T* v) { Dispose(v, how); });
    }

private:
    size_t Words() const { return (size_t(m_mask) + 64) / 64; }

    template <typename F>
    void ClearWith(F dispose)
    {
        for (int i = PrevUsed(m_mask); i >= 0; i = PrevUsed(i - 1)) {
            Node* n = m_buckets[i].head;
            m_used[unsigned(i) >> 6] &= ~(uint64_t(1) << (unsigned(i) & 63u));
            while (n) {
                Node* next = n->next;
                dispose(n->value);
                MEM_FREE(n);
                n = next;
            }
        }
        m_count = 0;
        if (m_index) m_index->Clear();
    }

    static void Dispose(T* v, HashDispose how)
    {
        if (!v) return;
        if (how == kHashDeleteValue) delete v;
        else if (how == kHashFreeValue) MEM_FREE(v);
    }

    uint64_t* m_used = nullptr;  // bit i set: bucket i has nodes; the block the buckets share
    Bucket* m_buckets = nullptr;
    int m_mask = 0;
    int m_count = 0;
    HashKeyIndex* m_index = nullptr; // see IndexKeys
};

// A walk over a CHash: buckets 0 to mask, each from head to tail. bucket is -1
// once the walk has ended.
template <typename T>
struct HashIterator {
    CHash<T>* table = nullptr;
    int bucket = -1;
    typename CHash<T>::Node* node = nullptr;

    T* Value() const { return node ? node->value : nullptr; }
};

// Moves to the first node of the current or a later non-empty bucket.
template <typename T>
T* HashIterator_NextBucket(HashIterator<T>* it)
{
    if (it->bucket >= 0) {
        const int b = it->table->NextUsed(it->bucket);
        if (b >= 0) {
            it->bucket = b;
            it->node = it->table->UsedHead(b);
            return it->node->value;
        }
    }
    it->bucket = -1;
    it->node = nullptr;
    return nullptr;
}

template <typename T>
HashIterator<T>* HashIterator_Begin(CHash<T>* table, HashIterator<T>* it)
{
    it->table = table;
    it->bucket = 0;
    it->node = nullptr;
    HashIterator_NextBucket(it);
    return it;
}

// The next node of the same bucket, else the first node of the next non-empty
// bucket; null at the end.
template <typename T>
T* HashIterator_Next(HashIterator<T>* it)
{
    if (it->bucket < 0 || !it->node) return nullptr;
    if (it->node->next) {
        it->node = it->node->next;
        return it->node->value;
    }
    ++it->bucket;
    if (it->bucket > it->table->Mask()) {
        it->bucket = -1;
        it->node = nullptr;
        return nullptr;
    }
    return HashIterator_NextBucket(it);
}
