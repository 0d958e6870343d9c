/*
 * Gives the JSON module its way into the map and list pools as a table of function pointers. The
 * readers find a container by id and walk it, while the makers build a container, put it in a pool
 * slot and answer its id, or -1 when no slot is given.
 */
#include "library/DS_JsonStore.h"

#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"

static_assert(kDSJsonMarkMap == kDsMarkMap && kDSJsonMarkList == kDsMarkList, "one meaning of the nesting marks");
static_assert(kDSJsonMaxBuckets == kDsMapDefaultBuckets, "decoded maps grow to the default bucket count");

namespace {

CDS_Map* MapAt(int64_t id) { return g_DsMaps.Get(id); }
CDS_List* ListAt(int64_t id) { return g_DsLists.Get(id); }

void ForEachEntry(const CDS_Map* map, DSJsonEntryVisitor visit, void* context)
{
    map->ForEach([&](const DsMapEntry& e) { visit(context, e.key, e.value); });
}

const RValue* ListItems(const CDS_List* list, int* count)
{
    *count = list->Size();
    return list->Slots();
}

int NewMap(int buckets, CDS_Map** out)
{
    *out = nullptr;
    // The slot is asked for before the map is made, so a refusal leaves nothing to free and *out
    // null.
    const int id = DS_AllocMapSlot();
    if (id < 0) return -1;
    *out = new CDS_Map(buckets);
    g_DsMaps.slots[id] = *out;
    return id;
}

bool MapAdd(CDS_Map* map, const RValue& key, const RValue& value) { return map->Add(key, value); }

int NewList(const RValue* values, int count)
{
    auto* list = new CDS_List();
    for (int i = 0; i < count; ++i) list->Add(values[i]);
    // The list is already filled here and belongs to no pool yet, so a refused slot must delete
    // it.
    const int id = DS_AllocListSlot();
    if (id < 0) {
        delete list;
        return -1;
    }
    g_DsLists.slots[id] = list;
    return id;
}

void ListAdd(CDS_List* list, const RValue& value) { list->Add(value); }

} // namespace

DSJsonStore DS_JsonStore()
{
    DSJsonStore store;
    store.map = MapAt;
    store.list = ListAt;
    store.forEachEntry = ForEachEntry;
    store.listItems = ListItems;
    store.newMap = NewMap;
    store.mapAdd = MapAdd;
    store.newList = NewList;
    store.listAdd = ListAdd;
    store.destroyNested = DS_DestroyNested;
    return store;
}
