// CVariableList: the hash table of the variables an object holds outside its
// slot array. Id-keyed lists hold an instance's or the global object's
// variables by variable id; name-keyed lists hold the named properties of the
// object runtime. The list's order (what saving, copying and listing walk) is
// that of 64 buckets: bucket 0's nodes newest first, then bucket 1's, and so
// on, a node's bucket being its hash's low 6 bits. A small list keeps its
// nodes in 16 chains of its own; past 16 nodes it takes a table of 64, one
// chain per bucket. Nodes are recycled through one process-wide pool and
// never go back to the heap, so creating and dropping variables does not
// allocate once the pool is warm.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class ByteReader;
class ValueWriter;

constexpr int kVariableListBuckets = 64;

struct VariableNode {
    VariableNode* bucketNext; // next node of the same bucket
    VariableNode* allNext;    // next (older) node of the list; the pool's link while pooled
    VariableNode* allPrev;    // newer node of the list (keeps removal constant time)
    RValue key;               // int32 id, a string name, or another value
    RValue value;
    uint32_t hash;
};

// Head of the free pool (nodes chained through allNext).
extern VariableNode* g_VariableNodePool;
// Raised whenever a watched list gains, loses or drops its nodes (see
// CVariableList::Watch). A look-up that remembered node pointers of watched
// lists holds while the count is as it was when it looked.
extern uint64_t g_VariableListEpoch;
// The last stamp given to a list (see CVariableList::Stamp).
extern uint64_t g_VariableListStamps;
// The game option that makes reading an unset variable an error.
extern bool g_UnsetReadIsError;
// The value an unset read gives when that option is on.
constexpr double kUnsetVariableValue = 12345678.9;

VariableNode* VariableNode_NewById(int32_t id);
VariableNode* VariableNode_NewByName(const char* name);
VariableNode* VariableNode_NewByKey(const RValue& key);
// Sets key and value of a node by copy, and the hash from the key.
void VariableNode_Init(VariableNode* node, const RValue& key, const RValue& value);
// Number of nodes waiting in the pool (tests, diagnostics).
int VariableNode_PoolSize();

class CVariableList {
public:
    CVariableList() : m_stamp(++g_VariableListStamps) {}
    ~CVariableList();
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    void Insert(VariableNode* node);
    VariableNode* FindById(int32_t id) const
    {
        for (VariableNode* n = ChainOf(uint32_t(id)); n; n = n->bucketNext)
            if (n->key.kind == VALUE_INT32 && n->key.v32 == id) return n;
        return nullptr;
    }
    bool Contains(int32_t id) const { return FindById(id) != nullptr; }
    VariableNode* FindByName(const char* name) const;
    VariableNode* FindByKey(const RValue& key) const;

    // Reads variable id (element arrayIndex) into out, which must hold a valid
    // value. A missing variable reads as the real 0 (true), or with the
    // unset-read option as 12345678.9 (false).
    bool Get(int32_t id, int32_t arrayIndex, RValue* out);
    void Set(int32_t id, int32_t arrayIndex, const RValue& value);
    // The value node of id, created (real 0) when absent.
    RValue* FindOrAdd(int32_t id);

    void Remove(VariableNode* node);
    void Clear();
    // Keeps the count oldest nodes with their keys and places, their values
    // released (undefined), and pools the rest: the list is then as if only
    // those had been inserted, in the order they were. False, and nothing
    // changed, when the list holds fewer than count nodes.
    bool KeepOldest(int count);
    void CopyFrom(const CVariableList& other);

    // Saves an id-keyed list: the count, then per node the variable's name and value.
    void Save(ValueWriter& out) const;
    // Replaces the list by what Save wrote. Names unknown to this program are
    // logged and their values dropped. False when the bytes are bad.
    bool Load(ByteReader& in);

    // From now on every change of this list's nodes (insert, remove, clear,
    // copy, load, destruction) raises g_VariableListEpoch. Lists nobody
    // watches change without touching it.
    void Watch() { m_watched = true; }
    bool Watched() const { return m_watched; }
    // A number that names this list as its nodes are now: every insert,
    // remove, clear, copy or load gives the list a new one, and no two
    // lists (nor one list at two times) are ever given the same. A look-up
    // that remembered node pointers of a list holds while its stamp is as
    // it was, whether or not anybody watches the list, and whatever other
    // lists do.
    uint64_t Stamp() const { return m_stamp; }

    int Count() const { return m_count; }
    VariableNode* First() const { return m_all; } // newest first, through allNext
    // The chain that holds every node of the hash (through bucketNext, newest
    // first); it may hold nodes of other hashes too.
    VariableNode* ChainOf(uint32_t hash) const { return m_chains[hash & m_mask]; }
    // The list's order: its first node with the bucket it is in, and the node
    // after n (of bucket, updated as the walk moves on); null at the end.
    VariableNode* FirstInOrder(int& bucket) const;
    VariableNode* NextInOrder(const VariableNode* n, int& bucket) const;

private:
    static constexpr int kSmallChains = 16;
    static constexpr int kSmallMost = 16;  // nodes a list holds in its own chains
    VariableNode* FirstOfBucket(int bucket) const;
    void Grow();
    void Changed()
    {
        m_stamp = ++g_VariableListStamps;
        if (m_watched) ++g_VariableListEpoch;
    }

    VariableNode** m_chains = m_small;  // m_small, or the table of 64 once grown
    uint32_t m_mask = kSmallChains - 1;
    VariableNode* m_all = nullptr;
    uint64_t m_stamp;
    int m_count = 0;
    bool m_watched = false;
    VariableNode* m_small[kSmallChains] = {};
};
