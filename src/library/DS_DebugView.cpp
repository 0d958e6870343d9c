/*
 * Reads and patches the script data structures by a kind number and a pool index. A call looks the
 * structure up in the pool of its kind, and answers false or visits nothing when the index names
 * none. DS_DebugItems walks a window of items through a callback, and DS_DebugStore overwrites one
 * value at a position counted in that same order. OrderedSlot turns stack and queue positions into
 * storage slots for both, so listing and storing agree. Nothing is kept between calls.
 */
#include "library/DS_DebugView.h"

#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"
#include "library/Support_Data_Structures_Grid.h"

namespace {

enum : int { kList = 0, kMap = 1, kStack = 2, kQueue = 3, kPriority = 4, kGrid = 5 };

// The value slot of a map's position-th entry in iteration order, or null.
DsMapEntry* MapEntryAt(const CDS_Map* map, int32_t position)
{
    // ForEach is not stopped early, so a look-up walks the whole map even when the first entry
    // matches. A position past the last entry leaves found null.
    DsMapEntry* found = nullptr;
    int32_t at = 0;
    map->ForEach([&](DsMapEntry& e) {
        if (at++ == position) found = &e;
    });
    return found;
}

// The slot of a stack's, queue's or priority queue's item at position in
// the debugger's order, or null outside it.
RValue* OrderedSlot(int kind, int32_t index, int32_t position)
{
    if (position < 0) return nullptr;
    switch (kind) {
    case kStack: {
        // The top of a stack is its last slot: with 5 items, position 0 gives slot 4 and position
        // 4 gives slot 0.
        const CDS_Stack* s = g_DsStacks.Get(index);
        return s && position < s->Size() ? &s->Slots()[s->Size() - 1 - position] : nullptr;
    }
    case kQueue: {
        const CDS_Queue* q = g_DsQueues.Get(index);
        return q && position < q->Size() ? q->Head() + position : nullptr;
    }
    case kPriority: {
        const CDS_Priority* p = g_DsPriorities.Get(index);
        // Only the value's slot is given; the priority in the parallel array stays as it is when
        // DS_DebugStore writes here.
        return p && position < p->Size() ? &p->Values()[position] : nullptr;
    }
    default: return nullptr;
    }
}

}  // namespace

bool DS_DebugInfo(int kind, int32_t index, int32_t* size, int32_t* width, int32_t* height)
{
    *size = *width = *height = 0;
    // The three outputs are zero by now, so a false answer leaves no old numbers behind and width
    // and height stay 0 for kinds other than a grid.
    switch (kind) {
    case kList:
        if (const CDS_List* l = g_DsLists.Get(index)) return *size = l->Size(), true;
        return false;
    case kMap:
        if (const CDS_Map* m = g_DsMaps.Get(index)) return *size = m->Size(), true;
        return false;
    case kStack:
        if (const CDS_Stack* s = g_DsStacks.Get(index)) return *size = s->Size(), true;
        return false;
    case kQueue:
        if (const CDS_Queue* q = g_DsQueues.Get(index)) return *size = q->Size(), true;
        return false;
    case kPriority:
        if (const CDS_Priority* p = g_DsPriorities.Get(index)) return *size = p->Size(), true;
        return false;
    case kGrid:
        // The cell count can pass the 32-bit range, so the size is held at INT32_MAX instead of
        // wrapping.
        if (const CDS_Grid* g = g_DsGrids.Get(index)) {
            *width = g->Width();
            *height = g->Height();
            *size = int32_t(g->CellCount() > INT32_MAX ? INT32_MAX : g->CellCount());
            return true;
        }
        return false;
    default: return false;
    }
}

void DS_DebugItems(int kind, int32_t index, int32_t start, int32_t count,
                   void (*visit)(void* context, const RValue& first, const RValue* second), void* context)
{
    if (start < 0 || count <= 0) return;
    // The end is kept in 64 bits: start 2147483647 with count 10 would overflow an int32_t.
    const int64_t end = int64_t(start) + count;
    switch (kind) {
    case kList:
        if (const CDS_List* l = g_DsLists.Get(index))
            for (int32_t i = start; i < end && i < l->Size(); ++i) visit(context, *l->GetItem(i), nullptr);
        return;
    case kMap:
        if (const CDS_Map* m = g_DsMaps.Get(index)) {
            int64_t at = 0;
            m->ForEach([&](const DsMapEntry& e) {
                if (at >= start && at < end) visit(context, e.key, &e.value);
                ++at;
            });
        }
        return;
    case kStack:
    case kQueue:
        // The structure is looked up again for each item. The first null slot, from the end of the
        // items or from an unknown index, ends the walk.
        for (int32_t i = start; i < end; ++i) {
            const RValue* slot = OrderedSlot(kind, index, i);
            if (!slot) return;
            visit(context, *slot, nullptr);
        }
        return;
    case kPriority:
        if (const CDS_Priority* p = g_DsPriorities.Get(index))
            for (int32_t i = start; i < end && i < p->Size(); ++i) visit(context, p->Values()[i], &p->Priorities()[i]);
        return;
    case kGrid:
        // For a grid, start and count are columns, not cells: start 1 and count 2 on a grid 3 wide
        // and 4 high make 8 visits.
        if (const CDS_Grid* g = g_DsGrids.Get(index))
            for (int32_t x = start; x < end && x < g->Width(); ++x)
                for (int32_t y = 0; y < g->Height(); ++y) visit(context, g->At(x, y), nullptr);
        return;
    default: return;
    }
}

bool DS_DebugStore(int kind, int32_t index, int32_t position, int32_t second, const RValue& value)
{
    switch (kind) {
    case kList: {
        CDS_List* l = g_DsLists.Get(index);
        if (!l || position < 0 || position >= l->Size()) return false;
        l->Replace(position, value);
        return true;
    }
    case kMap: {
        const CDS_Map* m = g_DsMaps.Get(index);
        DsMapEntry* e = m && position >= 0 ? MapEntryAt(m, position) : nullptr;
        if (!e) return false;
        // Only the entry's value changes; its key stays, so the store does not touch what the map
        // is ordered or searched by.
        RValue_Copy(e->value, value);
        return true;
    }
    case kStack:
    case kQueue:
    case kPriority: {
        RValue* slot = OrderedSlot(kind, index, position);
        if (!slot) return false;
        RValue_Copy(*slot, value);
        return true;
    }
    case kGrid: {
        CDS_Grid* g = g_DsGrids.Get(index);
        if (!g || !g->Inside(position, second)) return false;
        g->SetCell(position, second, value);
        return true;
    }
    default: return false;
    }
}
