// The runtime's bucket hash table: a power-of-two array of buckets, each a
// doubly linked list of nodes {previous, next, key, value}; a key lives in
// bucket (key & mask) and new nodes go to the tail of their bucket, so a walk
// sees buckets 0..mask in order and each bucket in insertion order. The object
// table, the instance-id table, ds_map and the surface table are built on it.
// Buckets and nodes come from the memory manager; values are the caller's.
#pragma once
#include "core/MemoryManager.h"

#include <cstdint>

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
        m_buckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * size_t(bucketCount)));
    }
    ~CHash()
    {
        Clear();
        MEM_FREE(m_buckets);
    }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    int Count() const { return m_count; }
    int Mask() const { return m_mask; }
    Bucket& BucketAt(int i) { return m_buckets[i]; }
    const Bucket& BucketOf(int32_t key) const { return m_buckets[uint32_t(key) & uint32_t(m_mask)]; }

    // Appends a node at the tail of the key's bucket; equal keys may coexist.
    Node* Insert(int32_t key, T* value) { return Link(static_cast<Node*>(MEM_ALLOC(sizeof(Node))), key, value); }

    // Appends a node that the caller allocated from the memory manager, as
    // Insert does; a caller may keep the value in the same block, behind the
    // node. The table frees the node like its own unless the caller unlinks it.
    Node* Link(Node* n, int32_t key, T* value)
    {
        n->key = key;
        n->value = value;
        Bucket& b = m_buckets[uint32_t(key) & uint32_t(m_mask)];
        n->prev = b.tail;
        n->next = nullptr;
        if (b.tail) b.tail->next = n;
        else b.head = n;
        b.tail = n;
        ++m_count;
        return n;
    }

    // The first node of the key's bucket that has this key, or null.
    Node* FindNode(int32_t key) const
    {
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
        Bucket& b = m_buckets[uint32_t(n->key) & uint32_t(m_mask)];
        if (n->prev) n->prev->next = n->next;
        else b.head = n->next;
        if (n->next) n->next->prev = n->prev;
        else b.tail = n->prev;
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
    template <typename F>
    void ClearWith(F dispose)
    {
        for (int i = m_mask; i >= 0; --i) {
            Node* n = m_buckets[i].head;
            while (n) {
                Node* next = n->next;
                dispose(n->value);
                MEM_FREE(n);
                n = next;
            }
            m_buckets[i].head = m_buckets[i].tail = nullptr;
        }
        m_count = 0;
    }

    static void Dispose(T* v, HashDispose how)
    {
        if (!v) return;
        if (how == kHashDeleteValue) delete v;
        else if (how == kHashFreeValue) MEM_FREE(v);
    }

    Bucket* m_buckets = nullptr;
    int m_mask = 0;
    int m_count = 0;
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
        for (int b = it->bucket; b <= it->table->Mask(); ++b) {
            if (auto* n = it->table->BucketAt(b).head) {
                it->bucket = b;
                it->node = n;
                return n->value;
            }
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
