// The data structures that scripts hold by id: lists, maps, stacks, queues and
// priority queues. Every slot holds an RValue stored by the runtime's copy
// rule (RValue_CopyInto after a release) and released by RValue_Release.
//
// A list element or map value that is a real may carry a nesting mark in the
// top bits of its kind word: the real is then the id of a list or map that the
// holder owns, and clearing or destroying the holder destroys it as well.
// Comparisons look at the low 24 bits of the kind word only, so a mark never
// changes how an element compares.
#pragma once
#include <cstdint>
#include <string>

#include "core/Hash.h"
#include "core/RValue.h"

class CStream;

constexpr uint32_t kDsMarkList = 0x40000000u;  // the real is the id of a nested list
constexpr uint32_t kDsMarkMap = 0x80000000u;   // the real is the id of a nested map
constexpr uint32_t kDsMarkBits = 0xFF000000u;  // the byte cleared from values handed to scripts
constexpr int kDsMapDefaultBuckets = 4096;
// The most buckets ds_map_create gives a map (256 MB of bucket heads).
constexpr int kDsMapMaxBuckets = 1 << 24;
// The longest list CDS_List::Set grows to (a gigabyte of values): a position
// at or past it is refused, so that a stray large position never asks for
// more memory than a list can address.
constexpr int kDsListMaxCount = 1 << 26;

// Epsilon of every data-structure comparison; 1e-8 at start.
extern double g_DsPrecision;
void DS_SetPrecision(double x);  // stores |x|

// Three-way order of two values: -1 when a sorts before b, 0 when they count as
// equal within epsilon, 1 when a sorts after b. Numbers are compared in single
// precision; a real sorts before every non-numeric kind.
int RValue_Compare(const RValue& a, const RValue& b, double epsilon);

// Destroys the structure that a marked element names, and empties its pool
// slot before tearing it down, so that a structure nested in itself is torn
// down once. Elements without a mark, ids outside the pool and empty slots are
// skipped. Defined with the pools (Function_Data_Structures).
void DS_DestroyNested(const RValue& element);

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    int Capacity() const { return m_capacity; }
    // Elements are read here; every change goes through the members below,
    // which keep the list's note of what its slots may hold.
    const RValue* GetItem(int position) const;
    // Adds a nesting mark to the element's kind word; null past the end.
    const RValue* Mark(int position, uint32_t mark);

    // Appends; inline, as a long run of appends is the common way to fill a list.
    void Add(const RValue& v)
    {
        if (v.kind != VALUE_REAL) m_onlyReals = false;
        if (m_count == m_capacity) return AddGrowing(v);
        RValue_CopyInto(m_elements[m_count], v);  // slots past the count are unwritten
        ++m_count;
    }
    void Insert(int position, const RValue& v);
    // False, changing nothing, for a position at or past kDsListMaxCount.
    bool Set(int position, const RValue& v, RValue* old);
    void Replace(int position, const RValue& v);
    void Delete(int position);
    int FindIndex(const RValue& v) const;
    void Sort(bool ascending);  // insertion sort: stable ascending, see the .cpp
    void Shuffle();             // 8n swaps of two Random_Int(n) draws each
    void Clear();               // destroys marked nested structures
    void Assign(const CDS_List* source);
    char* WriteText() const;    // hex record text (a memory-manager block)
    bool ReadText(const char* text, bool legacy);

    // Every slot of the storage (for the collector's walk).
    const RValue* Slots() const { return m_elements; }

private:
    void Grow(int capacity);
    void AddGrowing(const RValue& v);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_storage = 0;  // slots the storage really has (at least the capacity)
    RValue* m_elements = nullptr;
    // True while every element is a real without marks: nothing to release,
    // nested structure to destroy or array owner to move, so clearing and
    // moving the storage need not look at the elements.
    bool m_onlyReals = true;
};

// One key and its value.
struct DsMapEntry {
    RValue key;
    RValue value;
};

// A string key made once for many refills of maps: its record and its hash.
struct DsMapKey {
    RValue key;
    uint32_t hash = 0;
};
// One entry of a refill: a real, or a text when text is not null.
struct DsMapFill {
    const DsMapKey* key;
    double real;
    const char* text;
};

class CDS_Map {
public:
    using Table = CHash<DsMapEntry>;
    using Node = Table::Node;

    explicit CDS_Map(int buckets = kDsMapDefaultBuckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    int Size() const { return m_hash->Count(); }
    bool Empty() const { return m_hash->Count() == 0; }
    int Buckets() const { return m_hash->Mask() + 1; }
    // A number no other map made in this process has.
    uint64_t Serial() const { return m_serial; }

    DsMapEntry* Find(const RValue& key) const;
    bool Exists(const RValue& key) const { return Find(key) != nullptr; }
    bool Add(const RValue& key, const RValue& value);
    bool AddCString(const char* key, double real, const char* text);
    void Set(const RValue& key, const RValue& value, RValue* old);
    bool Replace(const RValue& key, const RValue& value);
    bool Delete(const RValue& key);

    // Iteration order: buckets 0 upward, each in insertion order.
    DsMapEntry* FindFirst();
    DsMapEntry* FindLast();
    // The entry after or before the first entry whose key matches (same kind,
    // reals exactly equal, int64 equal, strings equal text). The entry last
    // handed out by these four is remembered, so a walk that passes each key
    // back costs one step, not a walk from the start.
    DsMapEntry* FindNext(const RValue& key);
    DsMapEntry* FindPrevious(const RValue& key);

    void Clear();  // destroys marked nested structures
    // What Clear and adding the entries in their order would make, done in
    // place: when the map holds exactly these keys, in the order those adds
    // would give, and no value nests a structure, the values are overwritten
    // (a text equal to the one held is kept) and no entry is freed or made.
    // Otherwise false, with the map untouched. At most kMaxRefill entries.
    static constexpr int kMaxRefill = 16;
    bool Refill(const DsMapFill* fills, int count);
    static DsMapKey MakeKey(const char* text);  // the record lives as long as the key
    void Assign(const CDS_Map* source);
    char* WriteText() const;                     // the map text (a memory-manager block)
    bool ReadText(const char* text, bool legacy);  // always true

    // Calls f(entry) for every entry in iteration order.
    template <typename F>
    void ForEach(F f) const
    {
        for (int b = m_hash->NextUsed(0); b >= 0; b = m_hash->NextUsed(b + 1))
            for (Node* n = m_hash->UsedHead(b); n; n = n->next) f(*n->value);
    }

private:
    static uint32_t KeyHash(const RValue& key);
    Node* FindNode(const RValue& key, uint32_t hash) const;
    Node* FirstNode() const;
    Node* LastNode() const;
    Node* NextNode(Node* n) const;
    Node* PrevNode(Node* n) const;
    Node* FirstMatch(const RValue& key) const;
    Node* Remember(Node* n);
    void Append(const RValue& key, const RValue& value, uint32_t hash);
    void LinkCell(const RValue& key, const RValue& value, uint32_t hash);
    void FreeCell(Node* n);
    void RemoveAll();
    struct Cell;

    Table* m_hash;
    uint64_t m_serial;
    Node* m_last = nullptr;  // the node last handed out by a find; forgotten on any change
    // Counts the entries linked and unlinked: while it stays, every entry
    // stays where it is.
    uint64_t m_layout = 0;
    // Where the keys of the last refill were found, and when.
    struct RefillMemo {
        uint64_t layout;
        int count;
        const DsMapKey* keys[kMaxRefill];
        DsMapEntry* entries[kMaxRefill];
    };
    RefillMemo* m_refillMemo = nullptr;
};

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Push(const RValue& v);
    RValue* Pop();  // the slot that held the top (it keeps the value), or null
    RValue* Top() const;
    void Clear();
    void Assign(const CDS_Stack* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int Capacity() const { return m_capacity; }
    RValue* Slots() const { return m_elements; }

private:
    void Grow(int capacity);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_elements = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    int Size() const { return m_tail - m_head; }
    bool Empty() const { return m_tail == m_head; }
    void Enqueue(const RValue& v);
    RValue* Dequeue();  // the slot of the old head (it keeps the value), or null
    RValue* Head() const;
    RValue* Tail() const;
    void Clear();
    void Assign(const CDS_Queue* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int Capacity() const { return m_capacity; }
    RValue* Slots() const { return m_elements; }

private:
    void Grow(int capacity);

    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    int32_t m_storage = 0;  // slots the storage really has (kept across a clear)
    RValue* m_elements = nullptr;
};

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Add(const RValue& value, const RValue& priority);
    RValue* FindPriority(const RValue& value) const;
    RValue* FindMin() const;
    RValue* FindMax() const;
    void DeleteMin(RValue& out);  // out holds nothing to release
    void DeleteMax(RValue& out);
    void DeleteValue(const RValue& value);
    void ChangePriority(const RValue& value, const RValue& priority);
    void Clear();
    void Assign(const CDS_Priority* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int Capacity() const { return m_capacity; }
    RValue* Values() const { return m_values; }
    RValue* Priorities() const { return m_priorities; }

private:
    int Best(bool highest) const;
    int FindValue(const RValue& value) const;
    void Grow(int capacity);
    void RemoveAt(int position, RValue* out);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_values = nullptr;
    RValue* m_priorities = nullptr;
};

// ---------------------------------------------------------------------------
// Text forms. Stacks, queues, lists, priority queues and grids are written as
// a byte record (little-endian 32-bit integers and doubles, length-prefixed
// strings) shown as upper-case hexadecimal; maps as "F:K:V" entries joined by
// commas. Texts come from outside: every reader checks its counts against the
// bytes it has and refuses a text it cannot take whole (returning false and
// changing nothing).

constexpr int kDsTextMaxDepth = 64;  // array nesting a record text may hold

// Appends one value: its whole kind word, then a real, a string or an array
// of values as the kind word says (other kinds write nothing more).
void DS_WriteValue(CStream* stream, const RValue& value);
// Reads one value into slot (released first). False when the text is refused:
// a count larger than the bytes left, a kind that names memory, nesting past
// kDsTextMaxDepth; the slot is then undefined. Nesting marks in the kind word
// are dropped: an id in a text names nothing this run owns.
bool DS_ReadValue(RValue* slot, CStream* stream, bool legacy);
// The map text's fields: a non-string's 8 payload bytes, most significant
// first, up to the last non-zero byte; back to bits; string bytes as hex.
void DS_RealToHex(std::string& out, uint64_t bits);
uint64_t DS_HexToReal(const char*& cursor);
void DS_HexToString(RValue& out, const char*& cursor);  // out holds nothing to release
