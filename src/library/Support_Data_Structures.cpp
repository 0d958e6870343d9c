#include "library/Support_Data_Structures.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Crc32.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "core/RealConvert.h"

double g_DsPrecision = 1e-8;

void DS_SetPrecision(double x)
{
    g_DsPrecision = std::fabs(x);
}

namespace {

// ---------------------------------------------------------------------------
// Slots

// Grows a slot array to count slots (zero-filled: new slots read as real 0)
// and points arrays owned by moved slots at their new place.
void GrowSlots(RValue*& slots, int oldCount, int count)
{
    RValue* old = slots;
    MemoryManager_SetLengthT(slots, size_t(count), __FILE__, __LINE__);
    if (old && old != slots) RValue_Relocated(slots, size_t(oldCount), old);
}

void Store(RValue& slot, const RValue& v)
{
    RValue pinned;
    RValue_CopyInto(pinned, v);  // v may live inside what the slot releases
    RValue_Release(slot);
    slot = pinned;
    if (pinned.Kind() == VALUE_ARRAY && pinned.pArr && pinned.pArr->owner == &pinned) pinned.pArr->owner = &slot;
}

// Moves a slot's bytes to another place, keeping the array owner right.
void MoveBytes(RValue& dst, const RValue& src)
{
    dst = src;
    if (dst.Kind() == VALUE_ARRAY && dst.pArr && dst.pArr->owner == &src) dst.pArr->owner = &dst;
}

void SwapSlots(RValue& a, RValue& b)
{
    if (&a == &b) return;
    RValue t;
    MoveBytes(t, a);
    MoveBytes(a, b);
    MoveBytes(b, t);
}

bool IsNestedMark(const RValue& v)
{
    return (v.kind & 0xFFFFu) == 0 && (v.kind & (kDsMarkList | kDsMarkMap)) != 0;
}

// Numeric test on a difference already rounded to single precision.
int NumericTest(float d, double epsilon)
{
    if (double(std::fabs(d)) < epsilon) return 0;
    return d < 0 ? -1 : 1;
}

float Single(double d)
{
    return float(d);
}

int Int32Order(int32_t a, int32_t b)
{
    int32_t d = int32_t(uint32_t(a) - uint32_t(b));
    return d == 0 ? 0 : (d > 0 ? 1 : -1);
}

int Int64Order(int64_t a, int64_t b)
{
    int64_t d = int64_t(uint64_t(a) - uint64_t(b));
    return d == 0 ? 0 : (d < 0 ? -1 : 1);
}

// Text of a string value; a record without text reads as the empty text.
const char* TextOrEmpty(const CountedString* s)
{
    return s->text ? s->text : "";
}

} // namespace

int RValue_Compare(const RValue& a, const RValue& b, double epsilon)
{
    const uint32_t ka = a.Kind();
    const uint32_t kb = b.Kind();
    const bool aReal = ka == VALUE_REAL || ka == VALUE_BOOL;
    const bool bReal = kb == VALUE_REAL || kb == VALUE_BOOL;
    if (aReal && bReal) return NumericTest(Single(double(Single(a.val)) - double(Single(b.val))), epsilon);
    if (ka == VALUE_REAL && kb == VALUE_INT32) return NumericTest(Single(a.val - double(Single(double(b.v32)))), epsilon);
    if (ka == VALUE_INT32 && kb == VALUE_REAL) return NumericTest(Single(double(Single(double(a.v32))) - b.val), epsilon);
    if (ka == VALUE_INT32 && kb == VALUE_INT32) return Int32Order(a.v32, b.v32);
    if (ka == VALUE_INT32 && kb == VALUE_BOOL) return Int32Order(a.v32, Real_ToInt32(b.val));
    if (ka == VALUE_BOOL && kb == VALUE_INT32) return Int32Order(Real_ToInt32(a.val), b.v32);
    if (ka == VALUE_INT32 && kb == VALUE_INT64) return Int64Order(int64_t(a.v32), b.v64);
    if (ka == VALUE_INT64 && kb == VALUE_INT32) return Int64Order(a.v64, int64_t(b.v32));
    if (ka == VALUE_INT64 && kb == VALUE_INT64) return Int64Order(a.v64, b.v64);
    if (aReal && kb == VALUE_INT64) return Int64Order(Real_ToInt64(a.val), b.v64);
    if (ka == VALUE_INT64 && bReal) return Int64Order(a.v64, Real_ToInt64(b.val));
    if (ka == VALUE_STRING && kb == VALUE_STRING) {
        if (!a.pStr || !b.pStr) return 1;
        const int c = std::strcmp(TextOrEmpty(a.pStr), TextOrEmpty(b.pStr));  // unsigned bytes
        return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    if (ka == VALUE_PTR && kb == VALUE_PTR) {
        const uintptr_t pa = reinterpret_cast<uintptr_t>(a.ptr);
        const uintptr_t pb = reinterpret_cast<uintptr_t>(b.ptr);
        if (pa == pb) return 0;
        return pa < pb ? 1 : -1;  // the higher address sorts first
    }
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    return ka == VALUE_REAL ? -1 : 1;
}

// ---------------------------------------------------------------------------
// CDS_List

CDS_List::~CDS_List()
{
    Clear();
    MEM_FREE(m_elements);
}

// The capacity follows the list's growth steps; the storage under it doubles
// but never goes past 7/4 of the capacity asked for, so a long run of appends
// copies each element a few times rather than once per step of an eighth, and
// a million elements stay in a block small enough for the C heap to keep for
// reuse. Slots at and past the count are never read before a write (the
// collector walks the count), so the storage is not cleared: each append
// writes its slot once.
void CDS_List::Grow(int capacity)
{
    if (capacity > m_storage) {
        const int storage = std::max(capacity, int(std::min<int64_t>(int64_t(m_storage) * 2, int64_t(capacity) * 7 / 4)));
        RValue* old = m_elements;
        void* raw = m_elements;
        MemoryManager_SetLength(&raw, size_t(storage) * sizeof(RValue), __FILE__, __LINE__, false);
        m_elements = static_cast<RValue*>(raw);
        if (old && old != m_elements && !m_onlyReals) RValue_Relocated(m_elements, size_t(m_count), old);
        m_storage = storage;
    }
    m_capacity = capacity;
}

const RValue* CDS_List::GetItem(int position) const
{
    if (position < 0 || position >= m_count) return nullptr;
    return &m_elements[position];
}

const RValue* CDS_List::Mark(int position, uint32_t mark)
{
    if (position < 0 || position >= m_count) return nullptr;
    m_elements[position].kind |= mark;
    if (mark) m_onlyReals = false;
    return &m_elements[position];
}

// The append that first grows the storage: v may be an element of this list,
// so it is pinned before the storage moves.
void CDS_List::AddGrowing(const RValue& v)
{
    RValue pinned;
    RValue_CopyInto(pinned, v);
    Grow(m_count + std::max(16, m_capacity >> 3));
    MoveBytes(m_elements[m_count], pinned);
    ++m_count;
}

void CDS_List::Insert(int position, const RValue& v)
{
    if (position < 0 || position > m_count) return;
    if (v.kind != VALUE_REAL) m_onlyReals = false;
    // v may be an element of this list: pin it before anything moves.
    RValue pinned;
    RValue_CopyInto(pinned, v);
    if (m_count == m_capacity) Grow(m_count + 16);
    for (int i = m_count; i > position; --i) MoveBytes(m_elements[i], m_elements[i - 1]);
    m_elements[position] = RValue_MakeReal(0.0);
    MoveBytes(m_elements[position], pinned);
    ++m_count;
}

bool CDS_List::Set(int position, const RValue& v, RValue* old)
{
    if (position < 0) return true;
    if (position >= kDsListMaxCount) return false;
    if (v.kind != VALUE_REAL) m_onlyReals = false;
    RValue pinned;
    RValue_CopyInto(pinned, v);
    if (position >= m_count) {
        if (position >= m_capacity) Grow(position + 1 + 16);
        for (int i = m_count; i <= position; ++i) m_elements[i] = RValue_MakeReal(0.0);
        m_count = position + 1;
    }
    if (m_count >= m_capacity) Grow(m_count + 16);
    if (old) RValue_CopyInto(*old, m_elements[position]);
    RValue_Release(m_elements[position]);
    MoveBytes(m_elements[position], pinned);
    return true;
}

void CDS_List::Replace(int position, const RValue& v)
{
    if (position < 0 || position >= m_count) return;
    if (v.kind != VALUE_REAL) m_onlyReals = false;
    Store(m_elements[position], v);
}

void CDS_List::Delete(int position)
{
    if (position < 0 || position >= m_count) return;
    RValue_Release(m_elements[position]);
    for (int i = position; i < m_count - 1; ++i) MoveBytes(m_elements[i], m_elements[i + 1]);
    m_elements[m_count - 1] = RValue_MakeReal(0.0);
    --m_count;
}

int CDS_List::FindIndex(const RValue& v) const
{
    const double eps = g_DsPrecision;
    for (int i = 0; i < m_count; ++i)
        if (RValue_Compare(m_elements[i], v, eps) == 0) return i;
    return -1;
}

// Insertion sort: the epsilon comparison is not transitive, so only this exact
// sequence of comparisons gives the order scripts expect. Ascending swaps
// while the left element is greater (stable); descending swaps while it is
// smaller or equal (equal elements end reversed).
void CDS_List::Sort(bool ascending)
{
    const double eps = g_DsPrecision;
    for (int i = 1; i < m_count; ++i) {
        for (int j = i; j >= 1; --j) {
            const int r = RValue_Compare(m_elements[j - 1], m_elements[j], eps);
            if ((r > 0) != ascending) break;
            SwapSlots(m_elements[j - 1], m_elements[j]);
        }
    }
}

void CDS_List::Shuffle()
{
    const int n = m_count;
    for (int step = 0; step < 8 * n; ++step) {
        const int p1 = int(Random_Int(n));
        const int p2 = int(Random_Int(n));
        SwapSlots(m_elements[p1], m_elements[p2]);
    }
}

// The marked ids are taken out first and their structures destroyed last: a
// list nested in itself may be deleted by that step, so nothing of this list
// is touched after it.
void CDS_List::Clear()
{
    if (m_onlyReals) {
        m_count = 0;
        return;
    }
    std::vector<RValue> nested;
    for (int i = 0; i < m_count; ++i) {
        RValue& e = m_elements[i];
        if (IsNestedMark(e)) nested.push_back(e);
        // A real holds nothing, and slots past the count are never read, so
        // only the others are released (and written).
        if (e.Kind() == VALUE_REAL) continue;
        e.kind &= ~kDsMarkBits;
        RValue_Release(e);
    }
    m_count = 0;
    m_onlyReals = true;
    for (const RValue& e : nested) DS_DestroyNested(e);
}

void CDS_List::Assign(const CDS_List* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this) return;
    for (int i = 0; i < m_count; ++i) {
        m_elements[i].kind &= ~kDsMarkBits;
        RValue_Release(m_elements[i]);
    }
    if (source->m_capacity > m_capacity) Grow(source->m_capacity);
    m_count = source->m_count;
    for (int i = 0; i < m_count; ++i) RValue_CopyInto(m_elements[i], source->m_elements[i]);
    m_onlyReals = source->m_onlyReals;
}

// ---------------------------------------------------------------------------
// CDS_Map

namespace {

uint64_t g_MapSerial = 0;

// Key equality: equal kinds and RValue_Equals, with a string record that has
// no text (or no record) read as the empty text, as the hash reads it.
bool KeyEquals(const RValue& a, const RValue& b)
{
    if (a.Kind() == VALUE_STRING && b.Kind() == VALUE_STRING) {
        if (a.pStr == b.pStr) return true;  // one record: a key looked up with the value it was stored from
        const char* ta = (a.pStr && a.pStr->text) ? a.pStr->text : "";
        const char* tb = (b.pStr && b.pStr->text) ? b.pStr->text : "";
        return std::strcmp(ta, tb) == 0;
    }
    return RValue_Equals(a, b);
}

// KeyEquals with the usual case first: the map's key is the record it was
// added with.
inline bool SameKey(const RValue& entryKey, const RValue& key)
{
    if (entryKey.pStr == key.pStr && entryKey.Kind() == VALUE_STRING && key.Kind() == VALUE_STRING) return true;
    return KeyEquals(entryKey, key);
}

// The neighbour walks' own match rule: the entry key's kind against the given
// key's whole kind word, reals exactly equal, int64 equal, strings equal text.
bool WalkMatch(const RValue& entryKey, const RValue& key)
{
    if (entryKey.Kind() != key.kind) return false;
    switch (key.kind) {
    case VALUE_REAL:
        return entryKey.val == key.val;
    case VALUE_INT64:
        return entryKey.v64 == key.v64;
    case VALUE_STRING:
        return entryKey.pStr && key.pStr && std::strcmp(TextOrEmpty(entryKey.pStr), TextOrEmpty(key.pStr)) == 0;
    default:
        return false;
    }
}

} // namespace

CDS_Map::CDS_Map(int buckets) : m_hash(new Table(buckets < 1 ? 1 : buckets)), m_serial(++g_MapSerial) {}

CDS_Map::~CDS_Map()
{
    Clear();
    delete m_hash;
    delete m_refillMemo;
}

uint32_t CDS_Map::KeyHash(const RValue& key)
{
    if (key.kind == VALUE_STRING) return CRC32_String(key.pStr ? key.pStr->text : nullptr);
    return CRC32_Buffer(&key.v64, sizeof key.v64);
}

CDS_Map::Node* CDS_Map::FindNode(const RValue& key, uint32_t hash) const
{
    for (Node* n = m_hash->BucketOf(int32_t(hash)).head; n; n = n->next)
        if (uint32_t(n->key) == hash && KeyEquals(n->value->key, key)) return n;
    return nullptr;
}

DsMapEntry* CDS_Map::Find(const RValue& key) const
{
    Node* n = FindNode(key, KeyHash(key));
    return n ? n->value : nullptr;
}

void CDS_Map::Append(const RValue& key, const RValue& value, uint32_t hash)
{
    LinkCell(key, value, hash);
    m_last = nullptr;
}

// An entry lives in one block with its table node (the node first, so that
// the node's address is the block's): one allocation per entry, and a find
// reads the key right behind the node it has reached.
struct CDS_Map::Cell {
    Node node;
    DsMapEntry entry;
};

void CDS_Map::LinkCell(const RValue& key, const RValue& value, uint32_t hash)
{
    // Every byte is written below: the node by Link, the entry by the copies.
    auto* c = static_cast<Cell*>(MemoryManager_Alloc(sizeof(Cell), __FILE__, __LINE__, false));
    RValue_CopyInto(c->entry.key, key);
    RValue_CopyInto(c->entry.value, value);
    m_hash->Link(&c->node, int32_t(hash), &c->entry);
    ++m_layout;
}

// Unlinks the entry's block and frees it after releasing key and value.
void CDS_Map::FreeCell(Node* n)
{
    m_hash->Unlink(n);
    ++m_layout;
    DsMapEntry* e = n->value;
    RValue_Release(e->key);
    RValue_Release(e->value);
    MEM_FREE(reinterpret_cast<Cell*>(n));
}

bool CDS_Map::Add(const RValue& key, const RValue& value)
{
    const uint32_t hash = KeyHash(key);
    if (FindNode(key, hash)) return false;
    Append(key, value, hash);
    return true;
}

bool CDS_Map::AddCString(const char* key, double real, const char* text)
{
    RValue k, v;
    RValue_InitString(k, key);
    if (text) RValue_InitString(v, text);
    else v = RValue_MakeReal(real);
    const bool added = Add(k, v);
    RValue_Release(k);
    RValue_Release(v);
    return added;
}

void CDS_Map::Set(const RValue& key, const RValue& value, RValue* old)
{
    m_last = nullptr;
    const uint32_t hash = KeyHash(key);
    if (Node* n = FindNode(key, hash)) {
        DsMapEntry* e = n->value;
        if (old) RValue_CopyInto(*old, e->value);
        Store(e->key, key);
        Store(e->value, value);
        return;
    }
    if (old) RValue_CopyInto(*old, value);
    Append(key, value, hash);
}

bool CDS_Map::Replace(const RValue& key, const RValue& value)
{
    m_last = nullptr;
    const uint32_t hash = KeyHash(key);
    if (Node* n = FindNode(key, hash)) {
        Store(n->value->value, value);
        return true;
    }
    Append(key, value, hash);
    return false;
}

bool CDS_Map::Delete(const RValue& key)
{
    Node* n = FindNode(key, KeyHash(key));
    if (!n) return false;
    m_last = nullptr;
    FreeCell(n);
    return true;
}

CDS_Map::Node* CDS_Map::FirstNode() const
{
    const int b = m_hash->NextUsed(0);
    return b < 0 ? nullptr : m_hash->UsedHead(b);
}

CDS_Map::Node* CDS_Map::LastNode() const
{
    const int b = m_hash->PrevUsed(m_hash->Mask());
    return b < 0 ? nullptr : m_hash->UsedTail(b);
}

CDS_Map::Node* CDS_Map::NextNode(Node* n) const
{
    if (n->next) return n->next;
    const int b = m_hash->NextUsed(Table::BucketIndex(n->key, m_hash->Mask()) + 1);
    return b < 0 ? nullptr : m_hash->UsedHead(b);
}

CDS_Map::Node* CDS_Map::PrevNode(Node* n) const
{
    if (n->prev) return n->prev;
    const int b = m_hash->PrevUsed(Table::BucketIndex(n->key, m_hash->Mask()) - 1);
    return b < 0 ? nullptr : m_hash->UsedTail(b);
}

// The first entry in iteration order whose key matches. The remembered node
// answers when its key matches and no earlier entry can: only the reals 0 and
// -0 match each other with different bits, so they are looked up by a walk.
CDS_Map::Node* CDS_Map::FirstMatch(const RValue& key) const
{
    if (m_last && WalkMatch(m_last->value->key, key) && !(key.kind == VALUE_REAL && key.val == 0.0)) return m_last;
    for (Node* n = FirstNode(); n; n = NextNode(n))
        if (WalkMatch(n->value->key, key)) return n;
    return nullptr;
}

CDS_Map::Node* CDS_Map::Remember(Node* n)
{
    m_last = n;
    return n;
}

DsMapEntry* CDS_Map::FindFirst()
{
    Node* n = Remember(FirstNode());
    return n ? n->value : nullptr;
}

DsMapEntry* CDS_Map::FindLast()
{
    Node* n = Remember(LastNode());
    return n ? n->value : nullptr;
}

DsMapEntry* CDS_Map::FindNext(const RValue& key)
{
    Node* m = FirstMatch(key);
    Node* n = m ? Remember(NextNode(m)) : nullptr;
    return n ? n->value : nullptr;
}

DsMapEntry* CDS_Map::FindPrevious(const RValue& key)
{
    Node* m = FirstMatch(key);
    Node* n = m ? Remember(PrevNode(m)) : nullptr;
    return n ? n->value : nullptr;
}

void CDS_Map::RemoveAll()
{
    m_last = nullptr;
    for (int b = m_hash->PrevUsed(m_hash->Mask()); b >= 0; b = m_hash->PrevUsed(b - 1)) {
        Node* n = m_hash->UsedHead(b);
        while (n) {
            Node* next = n->next;
            n->value->value.kind &= ~kDsMarkBits;
            FreeCell(n);
            n = next;
        }
    }
}

// As the list's clear: the nested ids are gathered, the entries removed, and
// the nested structures destroyed last (one of them may be this very map).
void CDS_Map::Clear()
{
    std::vector<RValue> nested;
    ForEach([&](const DsMapEntry& e) {
        if (IsNestedMark(e.value)) nested.push_back(e.value);
    });
    RemoveAll();
    for (const RValue& v : nested) DS_DestroyNested(v);
}

DsMapKey CDS_Map::MakeKey(const char* text)
{
    DsMapKey k;
    RValue_InitString(k.key, text);
    k.hash = KeyHash(k.key);
    return k;
}

bool CDS_Map::Refill(const DsMapFill* fills, int count)
{
    if (count > kMaxRefill || Size() != count) return false;
    DsMapEntry* found[kMaxRefill];
    DsMapEntry* const* entries = found;
    RefillMemo* memo = m_refillMemo;
    bool known = memo && memo->layout == m_layout && memo->count == count;
    for (int i = 0; known && i < count; ++i) known = memo->keys[i] == fills[i].key;
    if (known) {
        entries = memo->entries;
    } else {
        // Adds to an empty map would leave each bucket with its keys in the
        // order given: every entry must be one of the keys, later in the
        // list than the entry before it in its bucket.
        int matched = 0;
        for (int b = m_hash->NextUsed(0); b >= 0; b = m_hash->NextUsed(b + 1)) {
            int previous = -1;
            for (Node* n = m_hash->UsedHead(b); n; n = n->next) {
                int i = previous + 1;
                while (i < count &&
                       !(uint32_t(n->key) == fills[i].key->hash && SameKey(n->value->key, fills[i].key->key)))
                    ++i;
                if (i == count) return false;
                found[i] = n->value;
                previous = i;
                ++matched;
            }
        }
        if (matched != count) return false;
        if (!memo) memo = m_refillMemo = new RefillMemo;
        memo->layout = m_layout;
        memo->count = count;
        for (int i = 0; i < count; ++i) {
            memo->keys[i] = fills[i].key;
            memo->entries[i] = found[i];
        }
    }
    // Clearing would destroy a nested structure: that is left to Clear.
    for (int i = 0; i < count; ++i)
        if (IsNestedMark(entries[i]->value)) return false;
    m_last = nullptr;
    for (int i = 0; i < count; ++i) {
        RValue& slot = entries[i]->value;
        const DsMapFill& f = fills[i];
        if (f.text) {
            if (slot.Kind() == VALUE_STRING && slot.pStr && slot.pStr->text) {
                const size_t length = std::strlen(f.text);
                if (slot.pStr->length == length && std::memcmp(slot.pStr->text, f.text, length) == 0) continue;
            }
            RValue v;
            RValue_InitString(v, f.text);
            Store(slot, v);
            RValue_Release(v);
        } else if (slot.kind == VALUE_REAL && slot.flags == 0) {
            slot.val = f.real;
        } else {
            Store(slot, RValue_MakeReal(f.real));
        }
    }
    return true;
}

void CDS_Map::Assign(const CDS_Map* source)
{
    if (source == this) return;
    RemoveAll();
    if (!source) return;
    source->ForEach([&](const DsMapEntry& e) { LinkCell(e.key, e.value, KeyHash(e.key)); });
}

// ---------------------------------------------------------------------------
// CDS_Stack

CDS_Stack::~CDS_Stack()
{
    Clear();
}

void CDS_Stack::Grow(int capacity)
{
    GrowSlots(m_elements, m_capacity, capacity);
    m_capacity = capacity;
}

void CDS_Stack::Push(const RValue& v)
{
    if (m_count == m_capacity) Grow(m_count + 16);
    Store(m_elements[m_count], v);
    ++m_count;
}

RValue* CDS_Stack::Pop()
{
    if (m_count == 0) return nullptr;
    return &m_elements[--m_count];
}

RValue* CDS_Stack::Top() const
{
    return m_count == 0 ? nullptr : &m_elements[m_count - 1];
}

void CDS_Stack::Clear()
{
    for (int i = 0; i < m_capacity; ++i) RValue_Release(m_elements[i]);
    MEM_FREE(m_elements);
    m_elements = nullptr;
    m_count = m_capacity = 0;
}

void CDS_Stack::Assign(const CDS_Stack* source)
{
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    for (int i = 0; i < m_count; ++i) RValue_Release(m_elements[i]);
    if (source->m_capacity > m_capacity) Grow(source->m_capacity);
    m_count = source->m_count;
    for (int i = 0; i < source->m_capacity; ++i) Store(m_elements[i], source->m_elements[i]);
}

// ---------------------------------------------------------------------------
// CDS_Queue

CDS_Queue::~CDS_Queue()
{
    for (int i = 0; i < m_storage; ++i) RValue_Release(m_elements[i]);
    MEM_FREE(m_elements);
}

// The storage keeps its slots across a clear: a growth back into them finds
// them released (undefined) until they are written again.
void CDS_Queue::Grow(int capacity)
{
    if (capacity > m_storage) {
        GrowSlots(m_elements, m_storage, capacity);
        m_storage = capacity;
    }
    m_capacity = capacity;
}

void CDS_Queue::Enqueue(const RValue& v)
{
    if (m_tail == m_capacity) Grow(m_tail + 16);
    Store(m_elements[m_tail], v);
    ++m_tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    RValue* out = &m_elements[m_head];
    ++m_head;
    if (m_head <= 16 || m_head <= m_tail / 2) return out;
    // Compact: the destinations end below the old head, so its slot keeps
    // the value handed out.
    const int n = m_tail - m_head;
    for (int i = 0; i < n; ++i) Store(m_elements[i], m_elements[m_head + i]);
    m_tail = n;
    m_head = 0;
    return out;
}

RValue* CDS_Queue::Head() const
{
    return m_head == m_tail ? nullptr : &m_elements[m_head];
}

RValue* CDS_Queue::Tail() const
{
    return m_head == m_tail ? nullptr : &m_elements[m_tail - 1];
}

void CDS_Queue::Clear()
{
    for (int i = 0; i < m_capacity; ++i) RValue_Release(m_elements[i]);
    m_head = m_tail = m_capacity = 0;
}

void CDS_Queue::Assign(const CDS_Queue* source)
{
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    for (int i = 0; i < m_capacity; ++i) RValue_Release(m_elements[i]);
    Grow(std::max(m_capacity, source->m_capacity));
    m_tail = source->m_tail;
    m_head = source->m_head;
    m_capacity = source->m_capacity;
    for (int i = 0; i < m_capacity; ++i) Store(m_elements[i], source->m_elements[i]);
}

// ---------------------------------------------------------------------------
// CDS_Priority

CDS_Priority::~CDS_Priority()
{
    Clear();
}

void CDS_Priority::Grow(int capacity)
{
    GrowSlots(m_values, m_capacity, capacity);
    GrowSlots(m_priorities, m_capacity, capacity);
    m_capacity = capacity;
}

void CDS_Priority::Add(const RValue& value, const RValue& priority)
{
    if (m_count == m_capacity) Grow(m_count + 16);
    Store(m_values[m_count], value);
    Store(m_priorities[m_count], priority);
    ++m_count;
}

int CDS_Priority::FindValue(const RValue& value) const
{
    const double eps = g_DsPrecision;
    for (int i = 0; i < m_count; ++i)
        if (RValue_Compare(m_values[i], value, eps) == 0) return i;
    return -1;
}

RValue* CDS_Priority::FindPriority(const RValue& value) const
{
    const int i = FindValue(value);
    return i < 0 ? nullptr : &m_priorities[i];
}

// The position of the lowest (or highest) priority; the lowest position wins
// among equal ones. -1 when empty.
int CDS_Priority::Best(bool highest) const
{
    if (m_count == 0) return -1;
    const double eps = g_DsPrecision;
    int best = 0;
    for (int i = 1; i < m_count; ++i) {
        const int r = RValue_Compare(m_priorities[i], m_priorities[best], eps);
        if (highest ? r > 0 : r < 0) best = i;
    }
    return best;
}

RValue* CDS_Priority::FindMin() const
{
    const int i = Best(false);
    return i < 0 ? nullptr : &m_values[i];
}

RValue* CDS_Priority::FindMax() const
{
    const int i = Best(true);
    return i < 0 ? nullptr : &m_values[i];
}

// Removes the element at position, its value copied into out first (when
// given); the last element moves into its place.
void CDS_Priority::RemoveAt(int position, RValue* out)
{
    if (out) RValue_Copy(*out, m_values[position]);
    RValue_Release(m_values[position]);
    RValue_Release(m_priorities[position]);
    const int last = m_count - 1;
    if (position != last) {
        MoveBytes(m_values[position], m_values[last]);
        MoveBytes(m_priorities[position], m_priorities[last]);
    }
    m_values[last] = RValue_MakeReal(0.0);
    m_priorities[last] = RValue_MakeReal(0.0);
    --m_count;
}

void CDS_Priority::DeleteMin(RValue& out)
{
    out = RValue_MakeReal(0.0);
    const int i = Best(false);
    if (i >= 0) RemoveAt(i, &out);
}

void CDS_Priority::DeleteMax(RValue& out)
{
    out = RValue_MakeReal(0.0);
    const int i = Best(true);
    if (i >= 0) RemoveAt(i, &out);
}

void CDS_Priority::DeleteValue(const RValue& value)
{
    const int i = FindValue(value);
    if (i >= 0) RemoveAt(i, nullptr);
}

void CDS_Priority::ChangePriority(const RValue& value, const RValue& priority)
{
    const int i = FindValue(value);
    if (i >= 0) Store(m_priorities[i], priority);
}

void CDS_Priority::Clear()
{
    for (int i = 0; i < m_capacity; ++i) {
        RValue_Release(m_values[i]);
        RValue_Release(m_priorities[i]);
    }
    MEM_FREE(m_values);
    MEM_FREE(m_priorities);
    m_values = m_priorities = nullptr;
    m_count = m_capacity = 0;
}

void CDS_Priority::Assign(const CDS_Priority* source)
{
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    for (int i = 0; i < m_capacity; ++i) {
        RValue_Release(m_values[i]);
        RValue_Release(m_priorities[i]);
    }
    if (source->m_capacity > m_capacity) Grow(source->m_capacity);
    m_count = source->m_count;
    for (int i = 0; i < source->m_capacity; ++i) {
        Store(m_values[i], source->m_values[i]);
        Store(m_priorities[i], source->m_priorities[i]);
    }
}
