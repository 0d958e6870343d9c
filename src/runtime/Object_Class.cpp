/*
 * Holds the table of object definitions, the instance lists hanging on each object, and the
 * per-event object lists and collision pairs worked out from them. OBJT_Load empties the table,
 * builds a CObject from each record present and links parents last, since a record may name a
 * parent that comes later. Event look-ups climb those parent links, so ObjectLists_Build gives the
 * right answer only once the links stand. An instance keeps a record of the list slots it
 * occupies, and the list code must keep slot and record in step. Caches that point into objects
 * (the name index and the collision pairs) are dropped or rebuilt when the table changes.
 */
#include "runtime/Object_Class.h"

#include "core/CompiledGame.h"
#include "core/Code.h"
#include "core/Code_Function.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

// One past the highest index handed out, not the number of living objects: empty records and
// deleted objects leave holes below it. It also bounds the walks up the parent links.
int g_ObjectCount = 0;
// Raised on entry by the functions that change events or parent links, even when the call then
// fails, so a new value means something may have changed.
uint64_t g_ObjectEventsVersion = 0;
// Only the type and number pairs that ObjectLists_IsBuilt accepts are ever filled; the other rows
// stay empty.
ObjectIndexList g_ObjectLists[kEventTypeCount][kObjectListNumbers];
// Holds one entry per unordered pair of objects, with plain CObject pointers, so it must be freed
// or rebuilt whenever an object goes away.
CollisionPairList g_CollisionPairs;
// Set when a package's object sprite word carried the high mark bit.
bool g_ObjectSpriteMark = false;

// Lets Object_Delete rebuild the lists only when they were in use.
static bool s_ListsBuilt = false;

// Object_Find's index from name to the lowest index holding it. The keys
// point at the objects' own name copies, so any change of a name or of the
// table drops the index; the next look-up builds it again.
static std::unordered_map<std::string_view, int> s_NameIndex;
// While this is false the map may hold keys into freed names, so it must not be searched.
static bool s_NameIndexValid = false;

static void NameIndex_Drop()
{
    // Only the flag falls here; Object_Find empties the map before filling it again.
    s_NameIndexValid = false;
}

// Event slots the OBJT load has made so far, and how many it may make. Event
// lists are indexed by number, so records that name high collision numbers
// (and many objects that share such records) could otherwise make a small
// package ask for gigabytes; a real game needs far fewer slots than its bytes.
static uint64_t s_EventSlotsLoaded = 0;
// No limit applies until OBJT_Load sets one. Only CObject::LoadFromChunk counts against it;
// AddEvent called directly does not.
static uint64_t s_EventSlotBudget = UINT64_MAX;

// Largest event number a package may give per type: collision numbers are
// object indices, every other type fits the 256 numbers of the object lists.
static int EventNumberLimit(int type)
{
    return type == kEventCollision ? kObjectIndexLimit : kObjectListNumbers;
}

// ---------------------------------------------------------------------------
// InstanceListPlaces

InstanceListPlaces::~InstanceListPlaces()
{
    MEM_FREE(m_more);
}

// Records one more slot. The old places are copied out before m_more is freed, because they may
// lie in that very block. Growth is by doubling, so the capacity must start above zero.
void InstanceListPlaces::Add(CInstanceList* list, int32_t slot)
{
    if (m_count == m_capacity) {
        const int capacity = m_capacity * 2;
        auto* more = static_cast<InstanceListPlace*>(MEM_ALLOC(sizeof(InstanceListPlace) * size_t(capacity)));
        std::memcpy(static_cast<void*>(more), Data(), sizeof(InstanceListPlace) * size_t(m_count));
        MEM_FREE(m_more);
        m_more = more;
        m_capacity = capacity;
    }
    Data()[m_count++] = {list, slot};
}

// An instance may stand in the same list more than once; the place with the lowest slot wins. With
// places (A, 7), (B, 0), (A, 3), Find(A) returns 2, because slot 3 lies before slot 7. Returns -1
// when the list is not recorded.
int InstanceListPlaces::Find(const CInstanceList* list) const
{
    const InstanceListPlace* p = Data();
    int found = -1;
    for (int i = 0; i < m_count; ++i)
        if (p[i].list == list && (found < 0 || p[i].slot < p[found].slot)) found = i;
    return found;
}

// Matches list and slot exactly, which tells apart several entries of one instance in the same
// list.
int InstanceListPlaces::FindSlot(const CInstanceList* list, int32_t slot) const
{
    const InstanceListPlace* p = Data();
    for (int i = 0; i < m_count; ++i)
        if (p[i].list == list && p[i].slot == slot) return i;
    return -1;
}

// Moves the last place into the hole, so the order is not kept and an index from Find or FindSlot
// is stale after an erase.
void InstanceListPlaces::EraseAt(int i)
{
    InstanceListPlace* p = Data();
    p[i] = p[--m_count];
}

// ---------------------------------------------------------------------------
// CInstanceList

namespace {
// One counter serves all lists, so two changes never get the same version, even in different
// lists.
uint64_t g_InstanceListVersions = 0;
}

// Adds at the end without looking for duplicates. With 8 of 8 slots used and 2 of them gaps, 2 * 4
// >= 8 closes the list up and the instance goes to slot 6; with 1 gap the array grows to 16. A
// held list always grows, because closing up would move slots under the code that holds it.
void CInstanceList::Append(CInstance* instance)
{
    if (m_used == m_capacity) {
        // Closing up pays for itself when a quarter of the slots are gaps;
        // otherwise the array doubles.
        if (m_holds == 0 && m_gaps > 0 && m_gaps * 4 >= m_used) {
            CloseGaps();
        } else {
            const int capacity = m_capacity < 8 ? 8 : m_capacity * 2;
            m_items = static_cast<CInstance**>(MEM_REALLOC(m_items, sizeof(CInstance*) * size_t(capacity)));
            m_capacity = capacity;
        }
    }
    // Must come after the growth step, since CloseGaps changes m_used, and before the increment,
    // so that the recorded slot is the one filled next.
    instance->listPlaces.Add(this, m_used);
    m_items[m_used++] = instance;
    ++m_count;
    m_version = ++g_InstanceListVersions;
}

// Takes out one entry, the one in the lowest slot, and leaves null there so that no other instance
// moves. The slot comes from the instance's own places, so the list is not scanned. False when the
// instance is not listed.
bool CInstanceList::Remove(CInstance* instance)
{
    InstanceListPlaces& places = instance->listPlaces;
    const int k = places.Find(this);
    if (k < 0) return false;
    const int slot = places[k].slot;
    places.EraseAt(k);
    m_items[slot] = nullptr;
    --m_count;
    ++m_gaps;
    m_version = ++g_InstanceListVersions;
    // A held list keeps its gaps and its length until the last Release.
    if (m_holds == 0) Tidy();
    return true;
}

// Asks the instance's few places instead of scanning the list, so it must read the instance;
// Contains below compares addresses only and never reads through the pointer.
bool CInstanceList::Holds(const CInstance* instance) const
{
    return instance->listPlaces.Find(this) >= 0;
}

bool CInstanceList::Contains(const CInstance* instance) const
{
    for (int i = 0; i < m_used; ++i)
        if (m_items[i] == instance) return true;
    return false;
}

// The earliest appended instance still listed, as closing gaps keeps the order; null when the list
// is empty.
CInstance* CInstanceList::First() const
{
    for (int i = 0; i < m_used; ++i)
        if (m_items[i]) return m_items[i];
    return nullptr;
}

// Also removes this list from the places of each listed instance, so those instances must still be
// alive. Holds are left as they are, and a later Release finds no gaps to tidy.
void CInstanceList::Clear()
{
    for (int i = 0; i < m_used; ++i) {
        CInstance* inst = m_items[i];
        if (!inst) continue;
        // Searching by slot removes exactly one place per entry, even for an instance listed
        // twice.
        const int k = inst->listPlaces.FindSlot(this, i);
        if (k >= 0) inst->listPlaces.EraseAt(k);
    }
    MEM_FREE(m_items);
    m_items = nullptr;
    m_used = m_capacity = m_count = m_gaps = 0;
    m_version = ++g_InstanceListVersions;
}

// Ends one hold; the last one does the tidying that Remove put off meanwhile.
void CInstanceList::Release()
{
    if (--m_holds == 0 && m_gaps > 0) Tidy();
}

// Drops gaps at the end, then closes the rest when they fill at least half of the list. With 8
// slots used and gaps at 1, 3, 6 and 7, the length falls to 6 with 2 gaps; 2 * 2 < 6, so those two
// stay.
void CInstanceList::Tidy()
{
    while (m_used > 0 && !m_items[m_used - 1]) {
        --m_used;
        --m_gaps;
    }
    if (m_gaps > 0 && m_gaps * 2 >= m_used) CloseGaps();
}

// Slides the instances down in their order. The target never passes the source, so no unread entry
// is overwritten. Must not run while the list is held.
void CInstanceList::CloseGaps()
{
    int to = 0;
    for (int from = 0; from < m_used; ++from) {
        CInstance* inst = m_items[from];
        if (!inst) continue;
        if (to != from) {
            InstanceListPlaces& places = inst->listPlaces;
            // The place is found by its old slot, so each filled slot needs its matching place;
            // without it FindSlot would give -1.
            places.SetSlot(places.FindSlot(this, from), to);
            m_items[to] = inst;
        }
        ++to;
    }
    m_used = to;
    m_gaps = 0;
    m_version = ++g_InstanceListVersions;
}

// ---------------------------------------------------------------------------
// CObject

CObject::CObject(int idx)
{
    // Clear frees the name, the points and the event lists, so these members need null or empty
    // initial values before this body runs.
    Clear();
    index = idx;
}

CObject::~CObject()
{
    Clear();
}

// Back to defaults, freeing what the object owns. The index is kept, so LoadFromChunk can call
// this first and still name the object in its messages. Pointers to this object held by children
// or instances are not touched.
void CObject::Clear()
{
    ++g_ObjectEventsVersion;
    spriteIndex = parentIndex = maskIndex = -1;
    flags = kObjectVisible;
    depth = 0;
    parent = nullptr;
    MEM_FREE(name);
    name = nullptr;
    NameIndex_Drop();
    usesPhysics = sensor = false;
    shapeKind = 0;
    collisionGroup = 0;
    density = restitution = linearDamping = angularDamping = 0.0f;
    friction = 0.2f;
    awake = true;
    kinematic = false;
    // The points come from std::malloc in LoadFromChunk and so go back through std::free, unlike
    // the name and the event lists.
    std::free(points);
    points = nullptr;
    pointCount = 0;
    for (CEventList& list : events) {
        for (int i = 0; i < list.count; ++i) delete list.events[i];
        MEM_FREE(list.events);
        list.events = nullptr;
        list.count = 0;
    }
    instances.Clear();
    instancesRecursive.Clear();
}

// Stores a copy; null or empty text leaves no name. The old name is freed before the text is read,
// so text must not point into it.
void CObject::SetName(const char* text)
{
    NameIndex_Drop();
    MEM_FREE(name);
    name = nullptr;
    if (!text || !*text) return;
    size_t n = std::strlen(text);
    name = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(name, text, n + 1);
}

// Returns the event at that number, making it if needed, or null when type or number is out of
// range. Asking for number 5 in a list of 2 lengthens it to 6; slots 2 to 4 stay null and slot 5
// gets the new event.
CEvent* CObject::AddEvent(int type, int number)
{
    ++g_ObjectEventsVersion;
    if (type < 0 || type >= kEventTypeCount || number < 0 || number >= EventNumberLimit(type)) return nullptr;
    CEventList& list = events[type];
    if (number >= list.count) {
        MemoryManager_SetLengthT(list.events, size_t(number) + 1, __FILE__, __LINE__);
        // Clear deletes every slot and GetEvent tests it, so the skipped ones must be null.
        for (int i = list.count; i <= number; ++i) list.events[i] = nullptr;
        list.count = number + 1;
    }
    if (!list.events[number]) list.events[number] = new CEvent();
    return list.events[number];
}

// Fills the object from the record at rec. On failure the object may be half filled, and OBJT_Load
// deletes it.
bool CObject::LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t rec, int version)
{
    ++g_ObjectEventsVersion;
    Clear();
    ByteReader pkg(package, size);
    ByteReader r = pkg.from(rec);
    const char* objectName = nullptr;
    // This name serves only the messages below; OBJT_Load sets the object's own name.
    if (!Package_ReadString(package, size, r.u32(), objectName) || !objectName) objectName = "?";
    uint32_t sprite = r.u32();
    // The mark counts only when bits 28 to 30 are clear. 0x80000005 becomes sprite 5 and sets the
    // flag, while 0xFFFFFFFF is left alone and stays -1, no sprite.
    if ((sprite & 0x70000000u) == 0 && (sprite & 0x80000000u)) {
        sprite &= 0x7FFFFFFFu;
        g_ObjectSpriteMark = true;
    }
    spriteIndex = int32_t(sprite);
    bool isVisible = r.u32() != 0;
    bool isSolid = r.u32() != 0;
    depth = r.i32();
    bool isPersistent = r.u32() != 0;
    parentIndex = r.i32();
    maskIndex = r.i32();
    flags = uint8_t((isSolid ? kObjectSolid : 0) | (isVisible ? kObjectVisible : 0) |
                    (isPersistent ? kObjectPersistent : 0));
    // Older packages lack these fields and keep the defaults from Clear.
    if (version > 5) {
        usesPhysics = r.u32() != 0;
        sensor = r.u32() != 0;
        shapeKind = r.i32();
        density = r.f32();
        restitution = r.f32();
        collisionGroup = r.i32();
        linearDamping = r.f32();
        angularDamping = r.f32();
        uint32_t n = r.u32();
        // From version 9 three more fields sit between the point count and the points, so the
        // count is read before them. Earlier versions keep friction 0.2, awake and not kinematic.
        if (version >= 9) {
            friction = r.f32();
            awake = r.u32() != 0;
            kinematic = r.u32() != 0;
        }
        // Checks the count against the bytes left before it sizes the allocation.
        if (!r.fits(n, sizeof(ObjectPoint)))
            return Package_Fail("OBJT: object %d has %u shape points, more than its record holds", index, n);
        if (n > 0) {
            points = static_cast<ObjectPoint*>(std::malloc(sizeof(ObjectPoint) * n));
            for (uint32_t i = 0; i < n; ++i) {
                points[i].x = r.f32();
                points[i].y = r.f32();
            }
            pointCount = int32_t(n);
        }
    }
    uint32_t typeCount = r.u32();
    if (!r.ok()) return Package_Fail("OBJT: record of object %d out of bounds", index);
    if (typeCount > uint32_t(kEventTypeCount))
        return Package_Fail("OBJT: object %d lists %u event types (at most %d)", index, typeCount, kEventTypeCount);
    if (!r.fits(typeCount, 4)) return Package_Fail("OBJT: event table of object %d out of bounds", index);
    // The position in this table is the event type. Each word is a package offset to a list, whose
    // words are in turn offsets to event records.
    for (uint32_t type = 0; type < typeCount; ++type) {
        ByteReader list = pkg.from(r.u32());
        uint32_t count = list.u32();
        if (!list.ok() || !list.fits(count, 4))
            return Package_Fail("OBJT: event list %u of object %d out of bounds", type, index);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = list.u32();
            ByteReader ev = pkg.from(at);
            int32_t number = ev.i32();
            if (!ev.ok()) return Package_Fail("OBJT: event record of object %d out of bounds", index);
            if (number < 0 || number >= EventNumberLimit(int(type)))
                return Package_Fail("OBJT: object %d has event %u with number %d outside 0..%d", index, type, number,
                                    EventNumberLimit(int(type)) - 1);
            // Counts only the slots by which the list will grow: with 3 present, number 10 adds 8.
            // The check comes before AddEvent allocates, and the total runs over all objects of
            // the load.
            int have = events[type].count;
            if (number >= have) {
                s_EventSlotsLoaded += uint64_t(number + 1 - have);
                if (s_EventSlotsLoaded > s_EventSlotBudget)
                    return Package_Fail("OBJT: the event tables need more slots than a package of %u bytes can use",
                                        size);
            }
            // Cannot be null, because type and number were checked above. A number listed twice
            // loads into the same event.
            CEvent* e = AddEvent(int(type), number);
            // The first four bytes of the record are the number, already read.
            if (!e->LoadFromChunk(package, size, uint32_t(at + 4)))
                return Package_Fail("OBJT: actions of event %u/%d of object %d out of bounds", type, number, index);
            // An index beyond the compiled game's table or the package's
            // code list has nothing to run.
            if (e->code && !Code_IndexKnown(e->code->m_index))
                return Package_Fail("OBJT: event %u/%d of object %s runs code %d, beyond the %d %s", type, number,
                                    objectName, e->code->m_index, Code_TableCount(), Code_TableName());
        }
    }
    return true;
}

// Looks at this object only. An event without code counts as absent, so FindInChain goes on to the
// parent. A number past the list is merely no handler, while a bad type or a negative number
// reports an error.
CEvent* CObject::GetEvent(int type, int number)
{
    if (type < 0 || type >= kEventTypeCount || number < 0) {
        Runtime_Error("Invalid event argument");
        return nullptr;
    }
    const CEventList& list = events[type];
    if (number >= list.count) return nullptr;
    CEvent* e = list.events[number];
    return e && e->code ? e : nullptr;
}

// The handler of the object or its nearest ancestor (at most object-count
// steps, whatever the links say).
static CEvent* FindInChain(CObject* o, int type, int number, int* holder)
{
    // The holder is written only on a hit.
    for (int steps = 0; o && steps <= g_ObjectCount; ++steps, o = o->parent) {
        if (CEvent* e = o->GetEvent(type, number)) {
            if (holder) *holder = o->index;
            return e;
        }
    }
    return nullptr;
}

// For collisions, the parents of the other object are tried after the exact number. If object 3
// has parent 2 and object 9 has parent 7, the order is 3 with 9, 2 with 9, 3 with 7, 2 with 7; an
// inherited handler for 9 thus beats an own one for 7. On a miss, holder is this object's index.
CEvent* CObject::FindEvent(int type, int number, int* holder)
{
    if (holder) *holder = index;
    if (CEvent* e = FindInChain(this, type, number, holder)) return e;
    if (type != kEventCollision) return nullptr;
    CObject* other = Object_GetByIndex(number);
    if (!other) return nullptr;
    CObject* a = other->parent;
    for (int steps = 0; a && steps <= g_ObjectCount; ++steps, a = a->parent)
        if (CEvent* e = FindInChain(this, type, a->index, holder)) return e;
    return nullptr;
}

// Tests the exact number only; unlike FindEvent it does not try the other object's parents for
// collisions.
bool CObject::HasEventInherited(int type, int number)
{
    return FindInChain(this, type, number, nullptr) != nullptr;
}

// An object is not its own descendant, as the walk starts at the parent.
bool CObject::IsDescendantOf(int idx)
{
    CObject* o = parent;
    for (int steps = 0; o && steps <= g_ObjectCount; ++steps, o = o->parent)
        if (o->index == idx) return true;
    return false;
}

// Enters the instance in the object's own list, and in the recursive list of the object and each
// ancestor.
void CObject::AddInstance(CInstance* instance)
{
    instances.Append(instance);
    CObject* o = this;
    for (int steps = 0; o && steps <= g_ObjectCount; ++steps, o = o->parent) o->instancesRecursive.Append(instance);
}

// Must see the same parent chain as AddInstance did; an ancestor no longer in the chain would keep
// the instance in its recursive list.
void CObject::RemoveInstance(CInstance* instance)
{
    instances.Remove(instance);
    CObject* o = this;
    for (int steps = 0; o && steps <= g_ObjectCount; ++steps, o = o->parent) o->instancesRecursive.Remove(instance);
}

// ---------------------------------------------------------------------------
// The object table

void Object_Init()
{
    ++g_ObjectEventsVersion;
    if (g_ObjectHash) Object_FreeAll();
    g_ObjectHash = new CHash<CObject>(kIndexHashBuckets);
    g_ObjectCount = 0;
    NameIndex_Drop();
}

// The order matters: first the derived lists, which hold object pointers, then the pointers in the
// instances, then the objects.
void Object_FreeAll()
{
    ++g_ObjectEventsVersion;
    ObjectLists_Free();
    // Instances that outlive the objects (a load over a running game) keep
    // their object index but no pointer to a freed object.
    if (g_InstanceHash) {
        HashIterator<CInstance> it;
        for (CInstance* inst = HashIterator_Begin(g_InstanceHash, &it)->Value(); inst; inst = HashIterator_Next(&it))
            inst->object = inst->previousObject = nullptr;
    }
    if (g_ObjectHash) {
        // Deleting an object clears its instance lists, which writes to the listed instances, so
        // the instances must outlive this step.
        g_ObjectHash->Clear(kHashDeleteValue);
        delete g_ObjectHash;
        g_ObjectHash = nullptr;
    }
    NameIndex_Drop();
    g_ObjectCount = 0;
}

// Replaces the whole table. An offset of 0 leaves a hole at that index, so look-ups below
// g_ObjectCount may give null. On failure the objects read so far stay in the table, unlinked.
bool OBJT_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    Object_Init();
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("OBJT: %u objects do not fit the chunk", count);
    if (count > uint32_t(kObjectIndexLimit))
        return Package_Fail("OBJT: %u objects (object indices lie below %d)", count, kObjectIndexLimit);
    g_ObjectCount = int(count);
    const int version = g_GameHeader.bytecodeVersion;
    s_EventSlotsLoaded = 0;
    // A package of 1,000,000 bytes may make 16,000,000 + 1,048,576 = 17,048,576 slots.
    s_EventSlotBudget = 16ull * size + (1u << 20);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off = r.u32();
        if (off == 0) continue;
        ByteReader rec = ByteReader(package, size).from(off);
        uint32_t nameRef = rec.u32();
        const char* name = nullptr;
        if (!rec.ok() || !Package_ReadString(package, size, nameRef, name))
            return Package_Fail("OBJT: record or name of object %u out of bounds", i);
        CObject* o = new CObject(int(i));
        if (!o->LoadFromChunk(package, size, off, version)) {
            delete o;
            return false;
        }
        // Only after LoadFromChunk, whose Clear would free the name again.
        o->SetName(name);
        g_ObjectHash->Insert(int32_t(i), o);
        NameIndex_Drop();
    }
    Object_LinkParents();
    return true;
}

void Object_RegisterLoader()
{
    Package_SetChunkLoader(Package_Tag("OBJT"), OBJT_Load);
}

// True when making parent the parent of child would close a cycle.
static bool ClosesCycle(const CObject* child, const CObject* parent)
{
    // Walks up from the new parent, looking for the child. If C has parent B and B has parent A,
    // giving A the parent C passes C, B, A and finds a cycle. An object as its own parent is
    // caught at the first step.
    const CObject* o = parent;
    for (int steps = 0; o && steps <= g_ObjectCount; ++steps, o = o->parent)
        if (o == child) return true;
    return o != nullptr; // a chain longer than the object count is itself a cycle
}

static CObject* ParentCandidate(int parentIndex)
{
    if (parentIndex < 0 || parentIndex >= kObjectIndexLimit) return nullptr;
    return Object_GetByIndex(parentIndex);
}

// Rebuilds every link from parentIndex, which itself is not changed. All links are cleared first,
// so the cycle test sees only links accepted in this run. If 1 and 2 name each other and 1 is
// visited first, 1 gets parent 2 and 2 stays without a parent.
void Object_LinkParents()
{
    ++g_ObjectEventsVersion;
    if (!g_ObjectHash) return;
    HashIterator<CObject> it;
    for (CObject* o = HashIterator_Begin(g_ObjectHash, &it)->Value(); o; o = HashIterator_Next(&it)) o->parent = nullptr;
    for (CObject* o = HashIterator_Begin(g_ObjectHash, &it)->Value(); o; o = HashIterator_Next(&it)) {
        CObject* p = ParentCandidate(o->parentIndex);
        if (!p) continue;
        if (ClosesCycle(o, p)) {
            g_DebugConsole->Output("Object %s: parent %s would make a cycle of parents; link ignored\n",
                                   Object_Name(o->index), Object_Name(p->index));
            continue;
        }
        o->parent = p;
    }
}

// A negative parentIndex detaches the object; a refused parent leaves the old link. Only the link
// changes here: the recursive instance lists and the per-event lists stay as they were.
bool Object_SetParent(int index, int parentIndex)
{
    ++g_ObjectEventsVersion;
    CObject* o = Object_GetByIndex(index);
    if (!o) return false;
    if (parentIndex < 0) {
        o->parentIndex = -1;
        o->parent = nullptr;
        return true;
    }
    CObject* p = ParentCandidate(parentIndex);
    if (!p || ClosesCycle(o, p)) return false;
    o->parentIndex = parentIndex;
    o->parent = p;
    return true;
}

bool Object_Prepare()
{
    if (!g_ObjectHash) return true;
    g_DebugConsole->Output("Preparing %d objects:\n", g_ObjectHash->Count());
    // Put back at the end, so an event that is current during the call stays current.
    int savedObject = g_CurrentEventObject, savedType = g_CurrentEventType, savedNumber = g_CurrentEventNumber;
    HashIterator<CObject> it;
    for (CObject* o = HashIterator_Begin(g_ObjectHash, &it)->Value(); o; o = HashIterator_Next(&it)) {
        g_DebugConsole->Output("\tObjects %d: %s\n", o->index, Object_Name(o->index));
        g_CurrentEventObject = o->index;
        for (int type = 0; type < kEventTypeCount; ++type) {
            for (int n = 0; n < o->events[type].count; ++n) {
                g_CurrentEventType = type;
                g_CurrentEventNumber = n;
            }
        }
    }
    g_CurrentEventObject = savedObject;
    g_CurrentEventType = savedType;
    g_CurrentEventNumber = savedNumber;
    Object_LinkParents();
    return true;
}

bool Object_Exists(int index)
{
    return Object_GetByIndex(index) != nullptr;
}

// Never null. A missing object and one without a name give different texts. The pointer may be the
// object's own copy, valid only until its name changes or it is deleted.
const char* Object_Name(int index)
{
    CObject* o = Object_GetByIndex(index);
    if (!o) return "<undefined>";
    return o->name ? o->name : "";
}

// Exact, case-sensitive match; -1 when there is none. Objects without a name are not indexed.
int Object_Find(const char* name)
{
    if (!g_ObjectHash || !name) return -1;
    if (!s_NameIndexValid) {
        s_NameIndex.clear();
        HashIterator<CObject> it;
        for (CObject* o = HashIterator_Begin(g_ObjectHash, &it)->Value(); o; o = HashIterator_Next(&it)) {
            if (!o->name) continue;
            auto [slot, added] = s_NameIndex.try_emplace(std::string_view(o->name), o->index);
            // The hash table need not yield objects in index order: if 9 and 4 share a name and 9
            // comes first, the entry is lowered to 4.
            if (!added && o->index < slot->second) slot->second = o->index;
        }
        s_NameIndexValid = true;
    }
    auto found = s_NameIndex.find(std::string_view(name));
    return found == s_NameIndex.end() ? -1 : found->second;
}

// Takes the next index and never refills a hole left by a deletion; -1 once the limit is reached.
// The new object has no parent and no events.
int Object_Add()
{
    ++g_ObjectEventsVersion;
    if (!g_ObjectHash) Object_Init();
    if (g_ObjectCount >= kObjectIndexLimit) return -1;
    int index = g_ObjectCount++;
    CObject* o = new CObject(index);
    char name[32];
    std::snprintf(name, sizeof name, "__newobject%d", index);
    o->SetName(name);
    g_ObjectHash->Insert(index, o);
    NameIndex_Drop();
    return index;
}

bool Object_Delete(int index)
{
    ++g_ObjectEventsVersion;
    CObject* o = Object_GetByIndex(index);
    if (!o) return false;
    // Any instance that still refers to the object (listed, waiting for a
    // queued change, or outside the lists) keeps it alive.
    bool used = o->instancesRecursive.Count() > 0;
    if (!used && g_InstanceHash) {
        HashIterator<CInstance> ii;
        // The recursive list misses instances that are not listed, so every instance's current and
        // previous object is compared too.
        for (CInstance* inst = HashIterator_Begin(g_InstanceHash, &ii)->Value(); inst && !used;
             inst = HashIterator_Next(&ii))
            used = inst->object == o || inst->previousObject == o;
    }
    for (int i = 0; i < g_PendingObjectChanges.count && !used; ++i)
        used = g_PendingObjectChanges.items[i]->object == o || g_PendingObjectChanges.items[i]->previousObject == o;
    if (used) {
        g_DebugConsole->Output("object_delete: %s still has instances; not deleted\n", Object_Name(index));
        return false;
    }
    HashIterator<CObject> it;
    // Children lose their parent before it is freed. Their parentIndex stays, but names no object
    // from then on.
    for (CObject* c = HashIterator_Begin(g_ObjectHash, &it)->Value(); c; c = HashIterator_Next(&it))
        if (c->parent == o) c->parent = nullptr;
    g_ObjectHash->Delete(index, kHashDeleteValue);
    NameIndex_Drop();
    // The old lists still hold the deleted index, and the pairs its pointer.
    if (s_ListsBuilt) ObjectLists_Build();
    return true;
}

// Empties the lists and the matching places in the instances, which must still be alive; the
// objects themselves remain.
void Object_ClearAllInstanceLists()
{
    if (!g_ObjectHash) return;
    HashIterator<CObject> it;
    for (CObject* o = HashIterator_Begin(g_ObjectHash, &it)->Value(); o; o = HashIterator_Next(&it)) {
        o->instances.Clear();
        o->instancesRecursive.Clear();
    }
}

// ---------------------------------------------------------------------------
// Per-event object lists

bool ObjectLists_IsBuilt(int type, int number)
{
    // Also guards the array access in ObjectLists_Get: an unknown type falls to the default, and
    // no accepted number exceeds 128.
    switch (type) {
    case kEventCreate:
    case kEventDestroy:
    case kEventDraw: return number == 0;
    case kEventAlarm: return number >= 0 && number <= 12;
    case kEventStep: return number >= 0 && number <= 16;
    case kEventKeyboard:
    case kEventMouse:
    case kEventOther:
    case kEventKeyPress:
    case kEventKeyRelease: return number >= 0 && number <= 128;
    default: return false;
    }
}

// Null for lists that are not kept. The pointer stays good across a rebuild, but the items may
// move.
const ObjectIndexList* ObjectLists_Get(int type, int number)
{
    if (!ObjectLists_IsBuilt(type, number)) return nullptr;
    return &g_ObjectLists[type][number];
}

static void IndexList_Add(ObjectIndexList& list, int value)
{
    if (list.count == list.capacity) {
        MemoryManager_SetLengthT(list.items, size_t(list.capacity) + 5, __FILE__, __LINE__);
        list.capacity += 5;
    }
    list.items[list.count++] = value;
}

// The order is kept: i and a are the object whose handler was found, j and b the one it meets.
static void PairList_Add(int i, int j, CObject* a, CObject* b)
{
    CollisionPairList& l = g_CollisionPairs;
    if (l.count == l.capacity) {
        MemoryManager_SetLengthT(l.items, size_t(l.capacity) + 5, __FILE__, __LINE__);
        l.capacity += 5;
    }
    l.items[l.count++] = CollisionPair{i, j, a, b};
}

// Refills all lists in ascending object index, reusing their storage. FindEvent is used, so
// objects that only inherit a handler are listed too.
void ObjectLists_Build()
{
    for (int t = 0; t < kEventTypeCount; ++t) {
        for (int n = 0; n < kObjectListNumbers; ++n) {
            if (!ObjectLists_IsBuilt(t, n)) continue;
            ObjectIndexList& list = g_ObjectLists[t][n];
            list.count = 0;
            for (int i = 0; i < g_ObjectCount; ++i) {
                CObject* o = Object_GetByIndex(i);
                if (o && o->FindEvent(t, n)) IndexList_Add(list, i);
            }
        }
    }
    g_CollisionPairs.count = 0;
    for (int i = 0; i < g_ObjectCount; ++i) {
        CObject* a = Object_GetByIndex(i);
        if (!a) continue;
        for (int j = 0; j < g_ObjectCount; ++j) {
            // A handler for an index that names no object (never loaded, or
            // deleted) has no instances to meet: no pair with a null object.
            CObject* b = Object_GetByIndex(j);
            if (!b || !a->FindEvent(kEventCollision, j)) continue;
            // Comparing with the lower index first is enough, because i ascends. If 2 and 5 handle
            // each other, (2, 5) is stored first and the turn of 5 finds it. If only 5 handles 2,
            // nothing was stored before and the pair goes in as (5, 2).
            int lo = i < j ? i : j, hi = i < j ? j : i;
            bool stored = false;
            for (int k = 0; k < g_CollisionPairs.count && !stored; ++k)
                stored = g_CollisionPairs.items[k].first == lo && g_CollisionPairs.items[k].second == hi;
            if (!stored) PairList_Add(i, j, a, b);
        }
    }
    s_ListsBuilt = true;
}

// Leaves every list empty and ready for another ObjectLists_Build.
void ObjectLists_Free()
{
    for (auto& row : g_ObjectLists) {
        for (ObjectIndexList& list : row) {
            MEM_FREE(list.items);
            list = ObjectIndexList{};
        }
    }
    MEM_FREE(g_CollisionPairs.items);
    g_CollisionPairs = CollisionPairList{};
    s_ListsBuilt = false;
}
