// The id pools of the data structures and their script builtins. Scripts
// hold a structure by its index in the pool of its kind (map 0 and list 0 are
// two structures); an id is valid when it is below the pool's high-water
// count and its slot is not empty. The pools live for the whole process:
// room changes and game restarts leave them alone.
//
// Other subsystems build and fill maps and lists through the C entries below
// (asynchronous payloads, Steam results, network events, the JSON decoder).
#pragma once
#include <cstdint>

#include "core/GC.h"
#include "core/RValue.h"
#include "library/Support_Data_Structures.h"

#include <vector>

struct HttpHeaderEntry;

class CDS_Grid;
struct AsyncPair;

// One pool: capacity slots, of which the first count were ever handed out.
template <typename T>
struct DsPool {
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t count = 0;
    // No slot below this one is empty (Alloc's search starts here).
    int32_t firstFree = 0;

    // The structure at id, or null when the id is not valid.
    T* Get(int64_t id) const { return (id >= 0 && id < count) ? slots[id] : nullptr; }
    // The lowest empty slot below count, else a new slot at count (the array
    // grows by 16); the slot stays empty for the caller to fill.
    int Alloc();
    // Empties slot id (the structure is the caller's to delete).
    void Release(int id)
    {
        slots[id] = nullptr;
        if (id < firstFree) firstFree = id;
    }
};

extern DsPool<CDS_Map> g_DsMaps;
extern DsPool<CDS_List> g_DsLists;
extern DsPool<CDS_Stack> g_DsStacks;
extern DsPool<CDS_Queue> g_DsQueues;
extern DsPool<CDS_Grid> g_DsGrids;  // filled by the grid builtins
extern DsPool<CDS_Priority> g_DsPriorities;

// Registers the ds_* builtins (the "DS.." group); the grid builtins last.
void InitDSFunctions();
void InitDSGridFunctions();

// Installs the guarded handlers of ds_grid_set and ds_grid_get (checks on)
// or the fast pair, which tests only that the id and cell are in range and
// prints nothing. A switcher of Runner_SetReleaseMode.
void DS_SetGridAccessors(bool checks);

// A write builtin's result: the string taking over the text block.
void DS_GiveText(RValue& result, char* text);
// The read builtins' text argument n: its text when it is a string, else null.
const char* DS_TextArg(const RValue* args, int argc, int n);

// Destroys every structure of every pool and empties the pools (the end of a
// run, tests).
void DS_FreeAll();

// Collector root: marks the object of every value a structure holds.
void DS_MarkRoots(GCMark mark);

// ---------------------------------------------------------------------------
// C entries (main thread).

int DS_CreateMap();                  // 4096 buckets; the id
int DS_CreateList();                 // through ds_list_create
int DS_AllocMapSlot();               // a free id; the caller stores its map there
int DS_AllocListSlot();
CDS_Map* DS_GetMap(int id);          // null when not valid
CDS_List* DS_GetList(int id);
void DS_MapDestroy(int id);          // through ds_map_destroy
void DS_MapClear(int id);            // through ds_map_clear (reports a bad id)
void DS_ListClear(int id);
void DS_MapAddInt(int id, const char* key, int32_t value);
void DS_MapAddReal(int id, const char* key, double value);
void DS_MapAddInt64(int id, const char* key, int64_t value);
void DS_MapAddString(int id, const char* key, const char* value);
void DS_MapAddList(int id, const char* key, int listId);  // marked as a nested list
void DS_ListAddInt64(int id, int64_t value);
void DS_ListAddMap(int listId, int mapId);               // marked as a nested map
// On a map the caller has just made: no check of the id.
bool DS_MapAddRealUnchecked(int id, const char* key, double value);
bool DS_MapAddStringUnchecked(int id, const char* key, const char* value);
// count triples (const char* key, double real, const char* text or null); a
// key given twice keeps its first value. Returns the new map's id.
int DS_CreateMapWithPairs(int count, ...);
void DS_QueueDequeue(int id, RValue& out);  // out holds nothing to release
int DS_QueueSize(int id);
// A map holding the pairs of an asynchronous event's payload; its id.
int DS_CreateAsyncMap(const AsyncPair* pairs, int count);
// A serial that names the map now at id; 0 when the slot is empty.
uint64_t DS_MapSerial(int id);
// The entries of an HTTP request's header map in iteration order, their
// texts copied; false when id names no map.
bool DS_MapHeaderEntries(int id, std::vector<HttpHeaderEntry>& out);

CDS_Stack** DS_GetStackPool(int* count);
CDS_Queue** DS_GetQueuePool(int* count);
CDS_Priority** DS_GetPriorityPool(int* count);
CDS_Grid** DS_GetGridPool(int* count);
