/*
 * Keeps an object's variables as nodes that sit in two structures at once: a hash chain for lookup
 * and a doubly linked list of all nodes, newest first. A list starts with a small table inside
 * itself and changes to the full one when it outgrows that, while the order it is walked in stays
 * that of the full table. Nodes come from a pool shared by all lists and return to it on removal.
 * Save writes variables by name, and Load turns the names back into ids.
 */
#include "core/VariableList.h"
#include "core/ByteReader.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Crc32.h"
#include "core/MemoryManager.h"
#include "core/Variable.h"

#include <cstring>

// Head of the free nodes, which are linked through allNext.
VariableNode* g_VariableNodePool = nullptr;
// Decides what CVariableList::Get gives for a variable that doesn't exist: false with
// kUnsetVariableValue, or true with 0.
bool g_UnsetReadIsError = false;
uint64_t g_VariableListEpoch = 1;
uint64_t g_VariableListStamps = 0;
// Counts the nodes waiting in the pool, not those in use.
static int g_VariableNodePoolSize = 0;

// Nodes come from blocks of kNodesPerBlock, each block a single memory-manager
// allocation: a node costs its 64 bytes instead of those plus two headers
// (the manager's and the heap's), and an empty pool is refilled by one
// allocation instead of one per node. Blocks are chained from s_nodeBlocks
// and kept for the whole run, as pooled nodes always were.
constexpr int kNodesPerBlock = 127;
struct NodeBlock {
    NodeBlock* next;
    // Fills the header up to the size of one node. With 64-byte nodes and 8-byte pointers a block
    // is 128 * 64 = 8192 bytes.
    alignas(VariableNode) unsigned char pad[sizeof(VariableNode) - sizeof(NodeBlock*)];
    VariableNode nodes[kNodesPerBlock];
};
static NodeBlock* s_nodeBlocks = nullptr;

static void RefillPool()
{
    auto* block = static_cast<NodeBlock*>(MemoryManager_Alloc(sizeof(NodeBlock), __FILE__, __LINE__, false));
    block->next = s_nodeBlocks;
    s_nodeBlocks = block;
    // Chained first to last, so the pool hands them out in address order.
    for (int i = kNodesPerBlock; i-- > 0;) {
        VariableNode* n = &block->nodes[i];
        n->allNext = g_VariableNodePool;
        g_VariableNodePool = n;
    }
    g_VariableNodePoolSize += kNodesPerBlock;
}

static VariableNode* TakeNode()
{
    if (!g_VariableNodePool) RefillPool();
    VariableNode* n = g_VariableNodePool;
    g_VariableNodePool = n->allNext;
    --g_VariableNodePoolSize;
    // Pooled nodes are cold: fetch the next one while this one is filled,
    // so that taking many in a row does not wait on each.
    if (g_VariableNodePool) __builtin_prefetch(g_VariableNodePool, 1);
    n->bucketNext = n->allNext = n->allPrev = nullptr;
    RValue_SetUndefined(n->key);
    // Written without a release, because PoolNode has already released what a reused node held.
    n->value = RValue_MakeReal(0.0);
    n->hash = 0;
    return n;
}

// Reuses allNext as the pool link, so the caller must have read the next node first. It does not
// unlink the node from a list; Remove and Clear see to that.
static void PoolNode(VariableNode* n)
{
    RValue_Release(n->key);
    RValue_Release(n->value);
    n->bucketNext = nullptr;
    n->allPrev = nullptr;
    n->allNext = g_VariableNodePool;
    g_VariableNodePool = n;
    ++g_VariableNodePoolSize;
}

int VariableNode_PoolSize()
{
    return g_VariableNodePoolSize;
}

VariableNode* VariableNode_NewById(int32_t id)
{
    VariableNode* n = TakeNode();
    n->key = RValue_MakeInt32(id);
    // Ids that are kVariableListBuckets apart get the same hash, so only the key tells them apart.
    n->hash = uint32_t(id) & (kVariableListBuckets - 1);
    return n;
}

VariableNode* VariableNode_NewByName(const char* name)
{
    VariableNode* n = TakeNode();
    RValue_InitString(n->key, name);
    // Keeps the full CRC, not just the bucket bits, so that FindByName can skip most other names
    // without comparing text.
    n->hash = CRC32_String(name);
    return n;
}

VariableNode* VariableNode_NewByKey(const RValue& key)
{
    VariableNode* n = TakeNode();
    RValue_CopyInto(n->key, key);
    n->hash = RValue_Hash(key);
    return n;
}

// Fills a node but links it nowhere. The hash picks the chain, so a node that is already in a list
// must not be given a new key this way.
void VariableNode_Init(VariableNode* node, const RValue& key, const RValue& value)
{
    RValue_Copy(node->key, key);
    RValue_Copy(node->value, value);
    node->hash = RValue_Hash(key);
}

CVariableList::~CVariableList()
{
    Clear();
    Changed();
    // The small table is part of the list itself; only one made by Grow was allocated.
    if (m_chains != m_small) MEM_FREE(m_chains);
}

void CVariableList::Grow()
{
    VariableNode** table = static_cast<VariableNode**>(MEM_ALLOC(sizeof(VariableNode*) * kVariableListBuckets));
    for (int b = 0; b < kVariableListBuckets; ++b) table[b] = nullptr;
    // Oldest first, each put in front: every chain newest first, as if the
    // list had always had the table.
    VariableNode* oldest = m_all;
    while (oldest && oldest->allNext) oldest = oldest->allNext;
    // Ends at the newest node, whose allPrev is null. Only the chains are rebuilt: nodes stay
    // where they are in memory, so pointers to their values remain valid.
    for (VariableNode* n = oldest; n; n = n->allPrev) {
        VariableNode*& chain = table[n->hash & (kVariableListBuckets - 1)];
        n->bucketNext = chain;
        chain = n;
    }
    for (VariableNode*& c : m_small) c = nullptr;
    m_chains = table;
    m_mask = kVariableListBuckets - 1;
}

// Takes over the node, whose hash must be set. It doesn't look for an equal key, so a caller that
// might add one twice has to search first, as FindOrAdd does.
void CVariableList::Insert(VariableNode* node)
{
    Changed();
    VariableNode*& bucket = m_chains[node->hash & m_mask];
    node->bucketNext = bucket;
    bucket = node;
    node->allPrev = nullptr;
    node->allNext = m_all;
    if (m_all) m_all->allPrev = node;
    m_all = node;
    ++m_count;
    // Comes last because Grow rebuilds the chains from the list of all nodes, which must include
    // this one by then.
    if (m_count > kSmallMost && m_chains == m_small) Grow();
}

// In the small table several buckets share a chain, so nodes of the others are skipped by their
// hash. That makes the walk the same with either table.
VariableNode* CVariableList::FirstOfBucket(int bucket) const
{
    for (VariableNode* n = m_chains[uint32_t(bucket) & m_mask]; n; n = n->bucketNext)
        if (int(n->hash & (kVariableListBuckets - 1)) == bucket) return n;
    return nullptr;
}

VariableNode* CVariableList::FirstInOrder(int& bucket) const
{
    for (bucket = 0; bucket < kVariableListBuckets; ++bucket)
        if (VariableNode* n = FirstOfBucket(bucket)) return n;
    return nullptr;
}

// bucket must be the one n was found in; it moves on when that bucket has no more nodes.
VariableNode* CVariableList::NextInOrder(const VariableNode* n, int& bucket) const
{
    for (VariableNode* m = n->bucketNext; m; m = m->bucketNext)
        if (int(m->hash & (kVariableListBuckets - 1)) == bucket) return m;
    while (++bucket < kVariableListBuckets)
        if (VariableNode* m = FirstOfBucket(bucket)) return m;
    return nullptr;
}

VariableNode* CVariableList::FindByName(const char* name) const
{
    if (!name) return nullptr;
    uint32_t h = CRC32_String(name);
    // The hash is compared first as the cheap test; the kind test keeps nodes with other keys out
    // of strcmp.
    for (VariableNode* n = ChainOf(h); n; n = n->bucketNext) {
        if (n->hash == h && n->key.kind == VALUE_STRING && n->key.pStr && n->key.pStr->text &&
            std::strcmp(n->key.pStr->text, name) == 0)
            return n;
    }
    return nullptr;
}

VariableNode* CVariableList::FindByKey(const RValue& key) const
{
    uint32_t h = RValue_Hash(key);
    for (VariableNode* n = ChainOf(h); n; n = n->bucketNext)
        if (n->hash == h && RValue_Equals(n->key, key)) return n;
    return nullptr;
}

bool CVariableList::Get(int32_t id, int32_t arrayIndex, RValue* out)
{
    // Cleared up front, so that a failure seen after the call comes from this read.
    g_ArrayIndexError.failed = false;
    g_VariableNotFound = false;
    if (VariableNode* n = FindById(id)) return RValue_ReadIndexed(*out, n->value, arrayIndex);
    // A missing variable is only answered, not created, and the array index plays no part in the
    // answer.
    RValue_Release(*out);
    if (g_UnsetReadIsError) {
        *out = RValue_MakeReal(kUnsetVariableValue);
        return false;
    }
    *out = RValue_MakeReal(0.0);
    return true;
}

// A new variable starts as the number 0.0. The pointer holds until the node is removed, since
// growing the table does not move nodes.
RValue* CVariableList::FindOrAdd(int32_t id)
{
    VariableNode* n = FindById(id);
    if (!n) {
        n = VariableNode_NewById(id);
        Insert(n);
    }
    return &n->value;
}

void CVariableList::Set(int32_t id, int32_t arrayIndex, const RValue& value)
{
    g_ArrayIndexError.failed = false;
    RValue_WriteIndexed(*FindOrAdd(id), value, arrayIndex);
}

void CVariableList::Remove(VariableNode* node)
{
    // Walks the links, not the nodes, so that the first node of a chain needs no special case. The
    // hash must be the one the node was inserted with.
    VariableNode** link = &m_chains[node->hash & m_mask];
    while (*link && *link != node) link = &(*link)->bucketNext;
    if (!*link) return; // not a node of this list
    Changed();
    *link = node->bucketNext;
    if (node->allPrev) node->allPrev->allNext = node->allNext;
    else m_all = node->allNext;
    if (node->allNext) node->allNext->allPrev = node->allPrev;
    --m_count;
    // Last, because it overwrites the links that the unlinking above reads.
    PoolNode(node);
}

void CVariableList::Clear()
{
    Changed();
    // Every node is on the list of all of them: walking it, not the buckets,
    // costs nothing for the buckets left empty.
    if (m_all) {
        for (VariableNode* n = m_all; n;) {
            // Read before PoolNode, which points allNext into the pool.
            VariableNode* next = n->allNext;
            PoolNode(n);
            n = next;
        }
        // Clears as many chains as the current table has; a list that has grown keeps its large
        // table.
        for (uint32_t b = 0; b <= m_mask; ++b) m_chains[b] = nullptr;
    }
    m_all = nullptr;
    m_count = 0;
}

// Drops the newest nodes from the head of the list: with five nodes and a count of 3, two go. The
// three that stay keep their keys but have their values released. Returns false and changes
// nothing when there are fewer than count.
bool CVariableList::KeepOldest(int count)
{
    if (count < 0 || m_count < count) return false;
    Changed();
    while (m_count > count) Remove(m_all);
    for (VariableNode* n = m_all; n; n = n->allNext) RValue_Release(n->value);
    return true;
}

void CVariableList::CopyFrom(const CVariableList& other)
{
    // Copying a list onto itself would otherwise clear the source first.
    if (&other == this) return;
    Clear();
    int b = 0;
    for (VariableNode* n = other.FirstInOrder(b); n; n = other.NextInOrder(n, b)) {
        VariableNode* c = TakeNode();
        RValue_CopyInto(c->key, n->key);
        RValue_CopyInto(c->value, n->value);
        c->hash = n->hash;
        Insert(c);
    }
}

// Writes the number of entries, then a name and a value for each. Load relies on m_count matching
// the nodes walked.
void CVariableList::Save(ValueWriter& out) const
{
    out.WriteS32(m_count);
    int b = 0;
    for (VariableNode* n = FirstInOrder(b); n; n = NextInOrder(n, b)) {
        // Lists are saved by variable id; a name-keyed node gives its own name.
        const char* name = n->key.Kind() == VALUE_INT32 ? Code_Variable_Name(nullptr, kScopeSelf, n->key.v32)
                                                        : RValue_GetString(n->key);
        out.WriteString(name ? name : "");
        RValue_Serialise(n->value, out);
    }
}

// Replaces the contents. The old variables are gone even if the read fails, and entries read
// before the failure stay.
bool CVariableList::Load(ByteReader& in)
{
    Clear();
    int32_t count = in.i32();
    // Each entry needs at least a name terminator and a kind word.
    if (count < 0 || !in.fits(uint64_t(count), 5)) {
        in.fail();
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const char* name = in.cstrAt(in.pos());
        if (!name) return false;
        in.skip(std::strlen(name) + 1);
        int id = Code_Variable_FindName(name);
        RValue v = RValue_MakeUndefined();
        // Read before the id is looked at, so that the reader is past an unknown variable's value
        // and the next entry starts in the right place.
        if (!RValue_Deserialise(v, in)) return false;
        if (id < 0) {
            g_DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
            RValue_Release(v);
            continue;
        }
        VariableNode* n = TakeNode();
        n->key = RValue_MakeInt32(id);
        n->hash = uint32_t(id);
        // The node takes over the value, so v needs no release here, unlike on the path above.
        RValue_Move(n->value, v);
        Insert(n);
    }
    return in.ok();
}
