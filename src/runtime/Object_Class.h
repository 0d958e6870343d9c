// Objects: the templates of instances. An object (CObject) carries the flags
// its instances start with (solid, visible, persistent), a sprite, a depth, a
// parent, a mask, physics settings and its event handlers, one list of CEvents
// per event type indexed by event number. Objects come from the OBJT chunk of
// the package or from object_add, live in the object table g_ObjectHash
// (core/ObjectLookup.h) under their index, and keep two lists of instances:
// their own, and their own plus those of every descendant.
//
// From the objects the runner builds, once per game start, the per-event
// object lists that the step phases walk (for each event type and number the
// objects that have or inherit a handler for it) and the list of object pairs
// that have collision events.
//
// Parent links never form a cycle: a link that would close one is refused, and
// every walk up the parents is bounded by the object count as well.
#pragma once
#include "core/ObjectLookup.h"

#include <cstdint>

class CEvent;
class CInstance;
struct PackageChunk;

constexpr int kEventTypeCount = 12;     // event types 0..11
constexpr int kObjectIndexLimit = 100000; // object indices lie below this

// Object flag bits.
enum ObjectFlags : uint8_t {
    kObjectSolid = 1,
    kObjectVisible = 2,
    kObjectPersistent = 4,
};

// The instances of one object (or of an object and its descendants), in the
// order they joined: one array of instance pointers. Each instance records
// its slot in every list that holds it (CInstance::listPlaces), so removing
// one costs the same however long the list is; an instance sits in several
// such lists at once: its object's and every ancestor's.
//
// A removal leaves a null slot; the gaps are closed up (the order kept) when
// they make up half the array and no walk holds the list. Walks that run
// code on the instances (events, with-loops, anything that may create,
// destroy or change instances) hold the list while they run: the slots then
// stay in place, so a walk by slot number never misses or repeats an
// instance, an instance removed meanwhile is not met (its slot is null), and
// one added meanwhile comes after every slot the walk has passed.
class CInstanceList {
public:
    CInstanceList() = default;
    ~CInstanceList() { Clear(); }
    CInstanceList(const CInstanceList&) = delete;
    CInstanceList& operator=(const CInstanceList&) = delete;

    void Append(CInstance* instance);
    // Removes the instance (its first slot, were it listed twice); false
    // when it is not listed.
    bool Remove(CInstance* instance);
    // Whether the instance is listed, through its own records: the instance
    // must exist.
    bool Holds(const CInstance* instance) const;
    // The same by comparing the pointers in the slots (as long as the list):
    // for a pointer that may name a deleted instance.
    bool Contains(const CInstance* instance) const;
    // Empties the list; the instances are untouched but for their records.
    void Clear();

    // The number of instances listed.
    int Count() const { return m_count; }
    // Slots 0 .. Slots() - 1 in list order; a null slot is a gap left by a
    // removal. Both may change whenever code runs: read them again after.
    int Slots() const { return m_used; }
    CInstance* At(int slot) const { return m_items[slot]; }
    // The first instance listed, or null.
    CInstance* First() const;
    // Changes whenever an instance joins or leaves the list or a slot moves;
    // unique across lists, so that a copy made from one list can tell when
    // it is behind.
    uint64_t Version() const { return m_version; }

    // Keeps the slots in place (no gaps closed up) while it lives; holds
    // nest.
    class Hold {
    public:
        explicit Hold(CInstanceList& list) : m_list(list) { ++m_list.m_holds; }
        ~Hold() { m_list.Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CInstanceList& m_list;
    };

    // Calls fn(instance) for every instance in list order, the list held:
    // instances removed before their turn are skipped, instances added
    // during the walk are met at the end.
    template <class Fn>
    void ForEach(Fn&& fn)
    {
        Hold hold(*this);
        for (int i = 0; i < m_used; ++i)
            if (CInstance* inst = m_items[i]) fn(inst);
    }

private:
    void Release();
    // Drops the gaps at the end, and closes up the others once they make
    // up half the array; only while no walk holds the list.
    void Tidy();
    void CloseGaps();

    CInstance** m_items = nullptr;   // memory-manager block of m_capacity slots
    int m_used = 0;                  // slots in use, gaps included
    int m_capacity = 0;
    int m_count = 0;                 // instances listed
    int m_gaps = 0;                  // null slots below m_used
    int m_holds = 0;
    uint64_t m_version = 0;
};

// The events of one type: handlers indexed by event number.
struct CEventList {
    int count = 0;
    CEvent** events = nullptr; // memory-manager block of count entries
};

struct ObjectPoint {
    float x;
    float y;
};

class CObject {
public:
    explicit CObject(int index);
    virtual ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Back to an empty object: sprite, parent and mask -1, visible, depth 0,
    // no name, no events, no physics settings, empty instance lists.
    void Clear();
    // Replaces the name with a copy; an empty or null text leaves no name.
    void SetName(const char* name);

    // Fills the object from its OBJT record at offset rec of the package (the
    // flags, physics settings for bytecode version > 5, the event tables).
    // False with a message on the debug console when the record does not fit
    // or holds impossible values.
    bool LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t rec, int bytecodeVersion);

    // The object's own handler with code, or null. A type outside 0..11 or a
    // negative number is reported as "Invalid event argument".
    CEvent* GetEvent(int type, int number);
    // Own or inherited handler (through the parents; for collisions also the
    // handlers for the other object's ancestors). holder, when given, receives
    // the index of the object that holds the handler.
    CEvent* FindEvent(int type, int number, int* holder = nullptr);
    bool HasEventInherited(int type, int number);
    // True when index is one of the object's ancestors (not the object itself).
    bool IsDescendantOf(int index);

    // The event slot for (type, number), growing the list as needed; a new
    // CEvent is put into an empty slot. Null for an impossible type or number.
    CEvent* AddEvent(int type, int number);

    // Adds the instance to its own list and to the with-descendants list of
    // the object and every ancestor; RemoveInstance undoes it.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);

    bool Solid() const { return flags & kObjectSolid; }
    bool Visible() const { return flags & kObjectVisible; }
    bool Persistent() const { return flags & kObjectPersistent; }

    uint8_t flags = kObjectVisible;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    char* name = nullptr;           // memory-manager copy, or null
    int32_t index = 0;

    bool usesPhysics = false;
    bool sensor = false;
    int32_t shapeKind = 0;          // 0 circle, 1 box, 2 polygon
    int32_t collisionGroup = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    int32_t pointCount = 0;
    ObjectPoint* points = nullptr;  // C library allocation

    CObject* parent = nullptr;      // set by Object_LinkParents / Object_SetParent
    CEventList events[kEventTypeCount];
    CInstanceList instances;             // own instances
    CInstanceList instancesRecursive;    // own and every descendant's
};

// The number of object indices (also the next index Object_Add uses).
extern int g_ObjectCount;
// Counts the changes that can change which handler an instance's event runs
// (objects made, cleared, loaded or deleted, handlers added, parents set):
// a handler looked up while the count stays is still the one to run.
extern uint64_t g_ObjectEventsVersion;
// Set when an object's sprite word in the package carried the high mark bit
// (bit 31 with bits 28..30 clear); read by the debug overlay only.
extern bool g_ObjectSpriteMark;

void Object_Init();
// The OBJT chunk loader (second pass over the package).
bool OBJT_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// Installs OBJT_Load in the package's chunk-loader table.
void Object_RegisterLoader();
// Links every object to its parent. A parent index outside 0..99999, one that
// names no object, or one that would close a cycle leaves the link empty (the
// last is logged on the debug console).
void Object_LinkParents();
// Sets one object's parent; -1 (or below) removes it. False, changing nothing,
// when either object is missing or the link would close a cycle.
bool Object_SetParent(int index, int parentIndex);
// Logs the objects and prepares their events; always true.
bool Object_Prepare();
bool Object_Exists(int index);
// The name, or "<undefined>".
const char* Object_Name(int index);
// The lowest index of an object whose name equals text exactly; -1 if none.
// Looked up in a name index that any change of the table or of a name drops
// and the next look-up builds again.
int Object_Find(const char* name);
// A new empty object "__newobject<index>" at index g_ObjectCount.
int Object_Add();
// Removes and deletes the object. Refused (false, nothing changes) while any
// instance of it or of a descendant exists, so no instance keeps a freed
// object. Children lose their parent link, and built event lists are rebuilt.
bool Object_Delete(int index);
void Object_FreeAll();
void Object_ClearAllInstanceLists();

// Per-event object lists: for event type t and number n, the ascending
// indices of the objects that have or inherit a handler.
constexpr int kObjectListNumbers = 256;
struct ObjectIndexList {
    int* items = nullptr;
    int capacity = 0;
    int count = 0;
};
extern ObjectIndexList g_ObjectLists[kEventTypeCount][kObjectListNumbers];

struct CollisionPair {
    int first;
    int second;
    CObject* firstObject;
    CObject* secondObject;
};
struct CollisionPairList {
    CollisionPair* items = nullptr;
    int capacity = 0;
    int count = 0;
};
extern CollisionPairList g_CollisionPairs;

// True for the (type, number) pairs that have an object list.
bool ObjectLists_IsBuilt(int type, int number);
void ObjectLists_Build();
void ObjectLists_Free();
// The list for (type, number), or null when that pair has none.
const ObjectIndexList* ObjectLists_Get(int type, int number);
