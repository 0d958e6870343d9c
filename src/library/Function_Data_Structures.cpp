/*
 * Implements the script-callable stack, queue, list, map and priority queue functions, plus native
 * helpers that build and read the same structures. A structure is known to scripts by a number,
 * its index in the pool of its kind; a builtin converts that argument, looks the slot up, reports
 * an error when nothing is there, and otherwise forwards to the container object. Answers go back
 * through the result argument, with the internal nesting marks stripped from values copied out of
 * a container. Those marks, kept in the high bits of a stored value's kind, make one structure own
 * another, and DS_DestroyNested uses them to tear down whole trees through a shared work list. The
 * garbage collector reaches stored values through DS_MarkRoots, and InitDSFunctions has to run
 * before scripts can find the builtins by name.
 */
#include "library/Function_Data_Structures.h"

#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "library/Support_Data_Structures_Grid.h"
#include "library/Support_Data_Structures_Secure.h"
#include "net/Http.h"
#include "runtime/AsyncRequests.h"

// One pool per kind, and an id is just a slot index in its pool, so ids of different kinds
// overlap: map 0 and list 0 can both exist. An id therefore means nothing without its kind, which
// is why a nested element carries a mark saying map or list.
DsPool<CDS_Map> g_DsMaps;
DsPool<CDS_List> g_DsLists;
DsPool<CDS_Stack> g_DsStacks;
DsPool<CDS_Queue> g_DsQueues;
DsPool<CDS_Grid> g_DsGrids;
DsPool<CDS_Priority> g_DsPriorities;

// Returns an index whose slot is still empty; the caller must store a structure there before
// anything else allocates. If it does not, the next search starts at that same slot, finds it
// empty and gives out the same id twice.
template <typename T>
int DsPool<T>::Alloc()
{
    // The search starts at the lowest slot that can be empty, so making many
    // structures in a row stays linear. The slot found stays the start: the
    // caller fills it before the next search.
    for (int i = firstFree; i < count; ++i)
        if (!slots[i]) {
            firstFree = i;
            return i;
        }
    // No gap was found, so the new last index becomes the start. It equals the id returned below,
    // because count is raised only after its old value is taken.
    firstFree = count;
    if (count >= capacity) {
        // Grows in steps of 16: with count and capacity both 16, the array gets 32 slots, id 16 is
        // returned and count becomes 17. Growing may move the array, so a pointer to slots must
        // not be kept across an allocation.
        MemoryManager_SetLengthT(slots, size_t(count) + 16, __FILE__, __LINE__);
        capacity = count + 16;
    }
    return count++;
}
// The grid builtins take their slots from their own file.
template int DsPool<CDS_Grid>::Alloc();

namespace {

const char kNoStructure[] = "Data structure with index does not exist.";
const char kInvalidList[] = "Invalid list index for value";
const char kInvalidMap[] = "Invalid map index for value";

void ReportNoStructure()
{
    Error_Show_Action(kNoStructure, false);
}

// The structure named by the first argument (Arg_GetInt32), or null after the report.
template <typename T>
T* Checked(DsPool<T>& pool, RValue* args, int n = 0)
{
    // Callers skip their work on null, so after a bad id the result keeps what it held, unless the
    // builtin has set a default beforehand.
    T* s = pool.Get(Arg_GetInt32(args, n));
    if (!s) ReportNoStructure();
    return s;
}

// The id as six builtins read it: a real rounded to nearest, ties to even;
// int32 and int64 by value; other kinds through the usual conversion.
int32_t RoundedId(RValue* args, int n)
{
    // For example, a real 2.5 gives 2 and 3.5 gives 4, since ties go to the even neighbour.
    const RValue& v = args[n];
    switch (v.Kind()) {
    case VALUE_REAL:
        return Real_RoundToInt32(v.val);
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        // Keeps the low 32 bits; going through unsigned types makes the cut well defined for
        // negative values too. An id of 4294967297, which is 2^32 + 1, therefore reads as 1.
        return int32_t(uint32_t(uint64_t(v.v64)));
    default:
        return Arg_GetInt32(args, n);
    }
}

// The counterpart of Checked for the builtins that read their id with RoundedId; the two can
// differ for an id with a fraction, so swapping one for the other changes which structure a script
// reaches.
template <typename T>
T* CheckedRounded(DsPool<T>& pool, RValue* args, int n = 0)
{
    T* s = pool.Get(RoundedId(args, n));
    if (!s) ReportNoStructure();
    return s;
}

// Empties the slot first, then deletes: a structure that names itself
// (directly or through others) finds its slot empty and is torn down once.
template <typename T>
void DestroyAt(DsPool<T>& pool, int id)
{
    // The id must already be known to lie inside the pool, because the slot is read without a
    // range test. The pointer is saved first, since the slot no longer leads to the structure
    // after the release.
    T* s = pool.slots[id];
    pool.Release(id);
    delete s;
}

// Tears down a whole pool and puts it back in its starting state, so it can be used again
// afterwards.
template <typename T>
void FreePool(DsPool<T>& pool)
{
    // Each slot is tested when its turn comes, not beforehand: destroying an earlier map or list
    // can already have emptied a later slot through a nested mark.
    for (int i = 0; i < pool.count; ++i)
        if (pool.slots[i]) DestroyAt(pool, i);
    MEM_FREE(pool.slots);
    pool = DsPool<T>{};
}

// Hands a slot out into the result (undefined for none), without marks.
void HandOut(RValue& result, const RValue* slot)
{
    if (!slot) {
        RValue_Release(result);
        return;
    }
    // The marks are cleared on the copy, and the stored element keeps its own, so the container
    // still owns what it names. A mark that escaped to a script would make AddNested refuse the
    // value, as it wants the kind to be exactly a real, and storing the value elsewhere could make
    // a second container claim the same structure.
    RValue_Copy(result, *slot);
    result.kind &= ~kDsMarkBits;
}

// Releases the old content before overwriting it, so a builtin may set a default and later replace
// it with the real answer.
void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

} // namespace

// Takes over the text block: the result owns it from here on, and the caller must not free or
// reuse it. The text must be non-null and end in a zero byte, because its length is measured here.
void DS_GiveText(RValue& result, char* text)
{
    RValue_Release(result);
    RValue_SetStringTakeBlock(result, text, std::strlen(text));
}

// The text argument of the read builtins: a string, else nothing is read.
const char* DS_TextArg(const RValue* args, int argc, int n)
{
    return argc > n ? RValue_GetString(args[n]) : nullptr;
}

namespace {

// Creates a structure in a new slot of its pool; the result is its id.
template <typename T, typename... A>
int CreateIn(DsPool<T>& pool, A... a)
{
    // The slot is taken before the constructor runs and filled right after, which keeps the rule
    // that no other allocation from this pool comes in between. The array is read again through
    // the pool because the allocation may have moved it.
    const int id = pool.Alloc();
    pool.slots[id] = new T(a...);
    return id;
}

// The two copies: destination first, then source; one report when either fails.
template <typename T>
bool CheckedPair(DsPool<T>& pool, int dst, int src, T*& d, T*& s)
{
    // The source is not looked up once the destination has failed, which keeps it to a single
    // report. On failure one of the two pointers may still be set, so callers go by the returned
    // flag. Both ids may name the same structure, in which case Assign receives the object itself.
    d = pool.Get(dst);
    s = d ? pool.Get(src) : nullptr;
    if (!d || !s) {
        ReportNoStructure();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// General

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_SetPrecision(Arg_GetReal(args, 0));
}

// Kinds that Arg_GetInt32 converts without a report.
bool ConvertsQuietly(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_STRING:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
        return true;
    default:
        return false;
    }
}

// Never reports: an id or type of a kind that has no number is the answer 0.
void F_DsExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    // Tested before the conversions because Arg_GetInt32 may report an error for other kinds. The
    // 0 set above is then already the answer.
    if (!ConvertsQuietly(args[0]) || !ConvertsQuietly(args[1])) return;
    const int id = Arg_GetInt32(args, 0);
    bool found = false;
    // The type numbers 1 to 6 stand for map, list, stack, queue, grid and priority queue, in that
    // order. Any other type leaves found false, so ds_exists(0, 7) gives 0 even when slot 0 is in
    // use in each pool.
    switch (Arg_GetInt32(args, 1)) {
    case 1: found = g_DsMaps.Get(id) != nullptr; break;
    case 2: found = g_DsLists.Get(id) != nullptr; break;
    case 3: found = g_DsStacks.Get(id) != nullptr; break;
    case 4: found = g_DsQueues.Get(id) != nullptr; break;
    case 5: found = g_DsGrids.Get(id) != nullptr; break;
    case 6: found = g_DsPriorities.Get(id) != nullptr; break;
    default: break;
    }
    SetReal(result, found ? 1.0 : 0.0);
}

// The destroy builtins of stacks, queues and priority queues report an empty
// slot; those of lists and maps ignore one inside the pool.
template <typename T>
void DestroyReported(DsPool<T>& pool, RValue* args)
{
    const int id = Arg_GetInt32(args, 0);
    // Get covers both cases here: an id outside the pool and an empty slot inside it give the same
    // report.
    if (!pool.Get(id)) {
        ReportNoStructure();
        return;
    }
    DestroyAt(pool, id);
}

// Only an id outside the pool is reported. With count 5 and slot 3 already empty, destroying 3
// does nothing, while destroying 5 or -1 reports. This lets a script destroy a list that went away
// earlier together with the map that owned it.
template <typename T>
void DestroyQuiet(DsPool<T>& pool, RValue* args)
{
    const int id = Arg_GetInt32(args, 0);
    if (id < 0 || id >= pool.count) {
        ReportNoStructure();
        return;
    }
    if (pool.slots[id]) DestroyAt(pool, id);
}

// ---------------------------------------------------------------------------
// Stacks

void F_DsStackCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, CreateIn(g_DsStacks));
}
void F_DsStackDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DestroyReported(g_DsStacks, args);
}
void F_DsStackClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = Checked(g_DsStacks, args)) s->Clear();
}
void F_DsStackCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Stack *d, *s;
    if (CheckedPair(g_DsStacks, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), d, s)) d->Assign(s);
}
void F_DsStackSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = Checked(g_DsStacks, args)) SetReal(result, s->Size());
}
void F_DsStackEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = Checked(g_DsStacks, args)) SetReal(result, s->Empty() ? 1.0 : 0.0);
}
// Takes any number of values after the id and pushes them from left to right, so the last argument
// ends on top. A call without values reports the missing-structure error even if the id is good.
void F_DsStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        ReportNoStructure();
        return;
    }
    if (CDS_Stack* s = Checked(g_DsStacks, args))
        for (int i = 1; i < argc; ++i) s->Push(args[i]);
}
// Copying out of the slot after the pop works because a stack keeps handed-out values in its
// slots; the copy is made before any later push can overwrite it.
void F_DsStackPop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = Checked(g_DsStacks, args)) HandOut(result, s->Pop());
}
void F_DsStackTop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = Checked(g_DsStacks, args)) HandOut(result, s->Top());
}

// The read builtins take an optional third argument, the legacy flag.
bool LegacyArg(RValue* args, int argc)
{
    return argc >= 3 && Arg_GetBool(args, 2);
}

// Passes the text block made by WriteText straight to the result, which then owns it. A null
// structure has been reported by the caller's lookup already, and the result stays as it was.
template <typename T>
void WriteOf(RValue& result, T* s)
{
    if (s) DS_GiveText(result, s->WriteText());
}

template <typename T>
void ReadInto(DsPool<T>& pool, RValue* args, int argc)
{
    // A call with no text argument ends silently, before the id is even looked at.
    if (argc < 2) return;
    // The id is checked before the text, so a bad id is reported even when the text argument is
    // not a string. A good id with a non-string text leaves the structure as it is.
    T* s = Checked(pool, args);
    const char* text = DS_TextArg(args, argc, 1);
    if (s && text) s->ReadText(text, LegacyArg(args, argc));
}

void F_DsStackWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    WriteOf(result, Checked(g_DsStacks, args));
}
void F_DsStackRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ReadInto(g_DsStacks, args, argc);
}

// ---------------------------------------------------------------------------
// Queues

void F_DsQueueCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, CreateIn(g_DsQueues));
}
void F_DsQueueDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DestroyReported(g_DsQueues, args);
}
void F_DsQueueClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Checked(g_DsQueues, args)) q->Clear();
}
// The destination id goes through the usual conversion but the source id through RoundedId, so a
// source of 1.5 means queue 2.
void F_DsQueueCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue *d, *s;
    if (CheckedPair(g_DsQueues, Arg_GetInt32(args, 0), RoundedId(args, 1), d, s)) d->Assign(s);
}
void F_DsQueueSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Checked(g_DsQueues, args)) SetReal(result, q->Size());
}
void F_DsQueueEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Checked(g_DsQueues, args)) SetReal(result, q->Empty() ? 1.0 : 0.0);
}
// Values join the queue from left to right, so the first one given is the first to come out.
// Unlike the stack and list versions, a call without values returns without a report.
void F_DsQueueEnqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    if (CDS_Queue* q = Checked(g_DsQueues, args))
        for (int i = 1; i < argc; ++i) q->Enqueue(args[i]);
}
// As with a stack, the dequeued value stays in its slot, so the pointer can still be copied from
// before the queue changes again.
void F_DsQueueDequeue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Checked(g_DsQueues, args)) HandOut(result, q->Dequeue());
}
void F_DsQueueHead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Checked(g_DsQueues, args)) HandOut(result, q->Head());
}
void F_DsQueueTail(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = Checked(g_DsQueues, args)) HandOut(result, q->Tail());
}
void F_DsQueueWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    WriteOf(result, Checked(g_DsQueues, args));
}
void F_DsQueueRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ReadInto(g_DsQueues, args, argc);
}

// ---------------------------------------------------------------------------
// Lists

void F_DsListCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, CreateIn(g_DsLists));
}
// Destroying the list also destroys the structures named by its marked elements, by way of
// DS_DestroyNested.
void F_DsListDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DestroyQuiet(g_DsLists, args);
}
void F_DsListClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) l->Clear();  // may destroy l (nested in itself)
}
void F_DsListCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List *d, *s;
    if (CheckedPair(g_DsLists, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), d, s)) d->Assign(s);
}
void F_DsListSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) SetReal(result, l->Size());
}
void F_DsListEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) SetReal(result, l->Empty() ? 1.0 : 0.0);
}
// Appends each value after the id in argument order. Values added here carry no nesting mark of
// their own making; a script sets one afterwards with the mark builtins.
void F_DsListAdd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        ReportNoStructure();
        return;
    }
    if (CDS_List* l = Checked(g_DsLists, args))
        for (int i = 1; i < argc; ++i) l->Add(args[i]);
}
void F_DsListInsert(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) l->Insert(Arg_GetInt32(args, 1), args[2]);
}
void F_DsListReplace(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) l->Replace(Arg_GetInt32(args, 1), args[2]);
}
void F_DsListSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args))
        if (!l->Set(Arg_GetInt32(args, 1), args[2], nullptr)) Arg_ReportOutOfRange(args, 1);
}
// Gives back the value that was replaced, as a postfix assignment does.
void F_DsListSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* l = Checked(g_DsLists, args);
    if (!l) return;
    RValue old;
    // Set fills this holder with the replaced element. It starts as undefined so that it is a
    // valid value whatever Set does with it.
    RValue_SetUndefined(old);
    if (!l->Set(Arg_GetInt32(args, 1), args[2], &old)) {
        Arg_ReportOutOfRange(args, 1);
        return;
    }
    // The result is touched only after the store succeeded, so a bad position leaves it unchanged.
    // The old value is moved, not copied, because the list has given it up.
    RValue_Release(result);
    RValue_Move(result, old);
}
// Gives back the newly stored value, as a prefix assignment does. It is copied from the argument
// and only after the store succeeded; the map version copies it first.
void F_DsListSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* l = CheckedRounded(g_DsLists, args);
    if (!l) return;
    if (!l->Set(Arg_GetInt32(args, 1), args[2], nullptr)) {
        Arg_ReportOutOfRange(args, 1);
        return;
    }
    RValue_Copy(result, args[2]);
}
void F_DsListDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) l->Delete(Arg_GetInt32(args, 1));
}
void F_DsListFindIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) SetReal(result, l->FindIndex(args[1]));
}
void F_DsListFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A position for which GetItem has no slot arrives in HandOut as null and becomes undefined,
    // without an error.
    if (CDS_List* l = Checked(g_DsLists, args)) HandOut(result, l->GetItem(Arg_GetInt32(args, 1)));
}
// A position outside the list marks nothing and gives undefined, as
// ds_list_find_value does.
void MarkElement(RValue& result, CDS_List* l, int position, uint32_t mark)
{
    // The mark stays on the stored element while the result is stripped of it. Whether the element
    // really names a structure is not checked here; DS_DestroyNested looks that up at teardown and
    // skips an id that leads nowhere.
    HandOut(result, l->Mark(position, mark));
}
void F_DsListMarkAsList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = CheckedRounded(g_DsLists, args)) MarkElement(result, l, Arg_GetInt32(args, 1), kDsMarkList);
}
void F_DsListMarkAsMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) MarkElement(result, l, Arg_GetInt32(args, 1), kDsMarkMap);
}
void F_DsListSort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) l->Sort(Arg_GetBool(args, 1));
}
void F_DsListShuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* l = Checked(g_DsLists, args)) l->Shuffle();
}
void F_DsListWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    WriteOf(result, Checked(g_DsLists, args));
}
void F_DsListRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ReadInto(g_DsLists, args, argc);  // may destroy the list (nested in itself)
}

// ---------------------------------------------------------------------------
// Maps

// ds_map_create(): 4096 buckets; ds_map_create(n): n buckets (at least one).
void F_DsMapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The argument is read only when argc is exactly 1, so a call with no argument never touches
    // args.
    const int buckets = argc == 1 ? Arg_GetInt32(args, 0) : kDsMapDefaultBuckets;
    // Refused before a slot is taken, so a failed call leaves the pool as it was. The answer -1 is
    // never a valid id, since slots count from 0.
    if (buckets > kDsMapMaxBuckets) {
        Arg_ReportOutOfRange(args, 0);
        SetReal(result, -1);
        return;
    }
    SetReal(result, CreateIn(g_DsMaps, buckets));
}
void F_DsMapDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DestroyQuiet(g_DsMaps, args);
}
void F_DsMapClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) m->Clear();  // may destroy m (nested in itself)
}
void F_DsMapCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Map *d, *s;
    if (CheckedPair(g_DsMaps, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), d, s)) d->Assign(s);
}
void F_DsMapSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) SetReal(result, m->Size());
}
void F_DsMapEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) SetReal(result, m->Empty() ? 1.0 : 0.0);
}
void F_DsMapAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The default 0 makes a bad id answer like a failed add, instead of leaving the result
    // untouched as the size and empty builtins do.
    SetReal(result, 0.0);
    if (CDS_Map* m = Checked(g_DsMaps, args)) SetReal(result, m->Add(args[1], args[2]) ? 1.0 : 0.0);
}
void F_DsMapSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) m->Set(args[1], args[2], nullptr);
}
// Gives back the value the key had before, or undefined for a key that was new.
void F_DsMapSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Map* m = Checked(g_DsMaps, args);
    if (!m) return;
    // Must be asked before the store, because afterwards the key is present either way and a new
    // key could no longer be told from a replaced one.
    const bool existed = m->Exists(args[1]);
    RValue old;
    RValue_SetUndefined(old);
    m->Set(args[1], args[2], &old);
    // A release leaves the result undefined, which is the answer for a new key. For an existing
    // key the old value then moves in without a copy.
    RValue_Release(result);
    if (existed) RValue_Move(result, old);
    else RValue_Release(old);
}
void F_DsMapSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Copied before the map is looked up, so the result is the given value even when the id names
    // no map.
    RValue_Copy(result, args[2]);
    if (CDS_Map* m = Checked(g_DsMaps, args)) m->Set(args[1], args[2], nullptr);
}

// The nested adds and replaces: the value must be a plain real naming a valid
// structure of the nested kind; it is stored with that kind's mark.
template <typename T>
void AddNested(RValue& result, RValue* args, DsPool<T>& nestedPool, uint32_t mark, const char* invalid, bool replace)
{
    SetReal(result, 0.0);
    CDS_Map* m = Checked(g_DsMaps, args);
    if (!m) return;
    const RValue& v = args[2];
    // The whole kind is compared, so integers and reals that already carry a mark are refused as
    // well. The id is converted with Real_ToInt32, the same way DS_DestroyNested does it, so the
    // structure checked here is the one destroyed later.
    if (v.kind != VALUE_REAL || !nestedPool.Get(Real_ToInt32(v.val))) {
        Error_Show_Action(invalid, false);
        return;
    }
    // The mark goes on a local copy and the script's own argument stays plain. Adding list 3
    // stores 3 with the list mark, so clearing or destroying the map later also destroys list 3.
    // The copy needs no release because it is a plain real.
    RValue marked = v;
    marked.kind |= mark;
    // When the map refuses, for instance because Replace finds no such key, nothing marked is
    // stored: the nested structure gets no owner from this call and the script must still destroy
    // it itself.
    const bool ok = replace ? m->Replace(args[1], marked) : m->Add(args[1], marked);
    SetReal(result, ok ? 1.0 : 0.0);
}
void F_DsMapAddList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AddNested(result, args, g_DsLists, kDsMarkList, kInvalidList, false);
}
void F_DsMapAddMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AddNested(result, args, g_DsMaps, kDsMarkMap, kInvalidMap, false);
}
void F_DsMapReplace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    if (CDS_Map* m = Checked(g_DsMaps, args)) SetReal(result, m->Replace(args[1], args[2]) ? 1.0 : 0.0);
}
void F_DsMapReplaceList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AddNested(result, args, g_DsLists, kDsMarkList, kInvalidList, true);
}
// Checks the map pool and marks a nested map, as ds_map_add_map does: a list
// mark on a map id would make the map's clear destroy the wrong structure.
void F_DsMapReplaceMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AddNested(result, args, g_DsMaps, kDsMarkMap, kInvalidMap, true);
}
void F_DsMapDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) m->Delete(args[1]);
}
void F_DsMapExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) SetReal(result, m->Exists(args[1]) ? 1.0 : 0.0);
}
void F_DsMapFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Map* m = CheckedRounded(g_DsMaps, args);
    if (!m) return;
    // A missing key gives undefined without an error. This also means a key stored with the value
    // undefined looks the same as a missing one; ds_map_exists tells them apart.
    DsMapEntry* e = m->Find(args[1]);
    HandOut(result, e ? &e->value : nullptr);
}
// Shared by the four walking builtins: where there is no entry, as past either end or in an empty
// map, the key becomes undefined, which a script loop can use as its stop sign.
void HandOutKey(RValue& result, const DsMapEntry* e)
{
    HandOut(result, e ? &e->key : nullptr);
}
void F_DsMapFindPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) HandOutKey(result, m->FindPrevious(args[1]));
}
void F_DsMapFindNext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) HandOutKey(result, m->FindNext(args[1]));
}
void F_DsMapFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) HandOutKey(result, m->FindFirst());
}
void F_DsMapFindLast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Map* m = Checked(g_DsMaps, args)) HandOutKey(result, m->FindLast());
}
void F_DsMapWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    WriteOf(result, Checked(g_DsMaps, args));
}
// The id is read rounded; the plain conversion runs too, for its reports.
void F_DsMapRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CDS_Map* m = CheckedRounded(g_DsMaps, args);
    (void)Arg_GetInt32(args, 0);
    const char* text = DS_TextArg(args, argc, 1);
    // The legacy flag is fixed to false, so a third argument has no effect for maps, unlike for
    // the structures that go through ReadInto.
    if (m && text) m->ReadText(text, false);
}

// (id, file name): an id that names no map saves the empty map; the result
// is 0 whatever happened (a failed write is logged).
void F_DsMapSecureSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0);
    const int id = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    DS_SecureSave(id, name);
}

// (file name): the id of a new map, or -1.
void F_DsMapSecureLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    const char* name = Arg_GetString(args, 0);
    // A loaded map belongs to the script, which has to destroy it like one made by ds_map_create.
    SetReal(result, DS_SecureLoad(name));
}

// ---------------------------------------------------------------------------
// Priority queues

void F_DsPriorityCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, CreateIn(g_DsPriorities));
}
void F_DsPriorityDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DestroyReported(g_DsPriorities, args);
}
void F_DsPriorityClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) p->Clear();
}
void F_DsPriorityCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority *d, *s;
    if (CheckedPair(g_DsPriorities, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), d, s)) d->Assign(s);
}
void F_DsPrioritySize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) SetReal(result, p->Size());
}
void F_DsPriorityEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) SetReal(result, p->Empty() ? 1.0 : 0.0);
}
// Passes the arguments on in script order, the value first and its priority second.
void F_DsPriorityAdd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) p->Add(args[1], args[2]);
}
void F_DsPriorityChangePriority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) p->ChangePriority(args[1], args[2]);
}
void F_DsPriorityFindPriority(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) HandOut(result, p->FindPriority(args[1]));
}
void F_DsPriorityDeleteValue(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) p->DeleteValue(args[1]);
}
// DeleteMin writes the removed value straight into the result, so the old content is released
// first. With a bad id the function returns before that and the result is left alone.
void F_DsPriorityDeleteMin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority* p = Checked(g_DsPriorities, args);
    if (!p) return;
    RValue_Release(result);
    p->DeleteMin(result);
}
void F_DsPriorityFindMin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) HandOut(result, p->FindMin());
}
void F_DsPriorityDeleteMax(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority* p = Checked(g_DsPriorities, args);
    if (!p) return;
    RValue_Release(result);
    p->DeleteMax(result);
}
void F_DsPriorityFindMax(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = Checked(g_DsPriorities, args)) HandOut(result, p->FindMax());
}
// Reads its id with rounding, while ds_priority_read uses the plain conversion through ReadInto.
void F_DsPriorityWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    WriteOf(result, CheckedRounded(g_DsPriorities, args));
}
void F_DsPriorityRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ReadInto(g_DsPriorities, args, argc);
}

// The caller chooses how far to go: the size for lists, the full capacity for containers that keep
// values in unused slots.
void MarkSlots(const RValue* slots, int n, GCMark mark)
{
    for (int i = 0; i < n; ++i) GC_MarkValue(slots[i], mark);
}

// Runs a handler with the given arguments, padded to n with undefined.
RValue CallWith(BuiltinHandler f, std::initializer_list<RValue> given, int n)
{
    // Room for four arguments, so neither the given list nor n may exceed 4. The array starts as
    // undefined so that a handler reading past the given values finds a valid one.
    RValue args[4];
    for (RValue& a : args) RValue_SetUndefined(a);
    int i = 0;
    for (const RValue& v : given) args[i++] = v;
    RValue result;
    RValue_SetUndefined(result);
    // n is passed as argc, which decides how handlers with optional arguments behave. The instance
    // pointers are null, so this suits only handlers that ignore them, as those here do. The given
    // values are not released; they stay the caller's, and so does the returned result.
    f(result, nullptr, nullptr, n, args);
    return result;
}

// The returned string value is the caller's to release once the key has been used.
RValue KeyValue(const char* key)
{
    RValue k;
    RValue_InitString(k, key);
    return k;
}

// Takes over value and releases it together with the key after the add, so callers must not
// release it themselves. The result of the add is dropped, so a refused key goes unnoticed here.
void MapAddWithKey(int id, const char* key, RValue value)
{
    RValue k = KeyValue(key);
    RValue r = CallWith(F_DsMapAdd, {RValue_MakeReal(id), k, value}, 3);
    RValue_Release(r);
    RValue_Release(k);
    RValue_Release(value);
}

} // namespace

// ---------------------------------------------------------------------------
// Nested destruction, pools, entries

namespace {

// Structures named by marked elements of structures being torn down, waiting
// for their turn. Destroying one structure clears it, and its clear names the
// structures nested in it: were each destroyed at once, a chain of nested maps
// as long as a game cares to make would take one native stack frame per link.
// The first call drains the list; the calls its destructors make only add.
struct NestedWork {
    std::vector<std::pair<bool, int>> pending;   // (a map, else a list; its id)
    // True while the outermost call runs its loop; calls made meanwhile from destructors see it
    // and return after queueing.
    bool draining = false;
};
// Shared by maps and lists, so a chain that alternates between the two kinds is flattened just
// like a chain of one kind. It has no lock, so teardown must stay on one thread.
NestedWork g_NestedWork;

} // namespace

// Called for an element that a container is giving up; an element without a nesting mark is
// ignored. A call made while no drain is running returns after the whole tree below the element is
// gone.
void DS_DestroyNested(const RValue& element)
{
    // The low 16 bits hold the kind proper and the marks sit above them. They must be zero, the
    // kind of a real, because the number is read below as an id.
    if ((element.kind & 0xFFFFu) != 0) return;
    if (!(element.kind & (kDsMarkMap | kDsMarkList))) return;
    g_NestedWork.pending.emplace_back((element.kind & kDsMarkMap) != 0, Real_ToInt32(element.val));
    // Take map 1 holding map 2, which holds map 3. Tearing down 1 queues 2 and starts the loop;
    // deleting 2 calls in here again, queues 3 and returns at this line; the loop then takes 3.
    // The stack stays equally deep however long the chain is.
    if (g_NestedWork.draining) return;
    g_NestedWork.draining = true;
    while (!g_NestedWork.pending.empty()) {
        // Copied out by value, because the entry is popped next and the destruction below can add
        // entries that move the vector's storage.
        const auto [map, id] = g_NestedWork.pending.back();
        g_NestedWork.pending.pop_back();
        // Looked up now, not when queued: two structures may name one nested
        // structure, or one may name itself.
        if (map) {
            if (g_DsMaps.Get(id)) DestroyAt(g_DsMaps, id);
        } else if (g_DsLists.Get(id)) {
            DestroyAt(g_DsLists, id);
        }
    }
    if (g_NestedWork.pending.capacity() > 4096) g_NestedWork.pending = {};   // a long chain's list goes
    // Cleared only once the list is empty, so the next element given up starts a drain of its own.
    g_NestedWork.draining = false;
}

// Maps go first, while the list pool still stands, so lists nested in maps are destroyed through
// their owners. A list freed afterwards may still name a map, but the map pool is empty by then
// and the lookup finds nothing. Ids held from before are meaningless after this call.
void DS_FreeAll()
{
    FreePool(g_DsMaps);
    FreePool(g_DsLists);
    FreePool(g_DsStacks);
    FreePool(g_DsQueues);
    FreePool(g_DsPriorities);
    FreePool(g_DsGrids);
}

// Visits the values held in the six pools so that the collector keeps what they refer to. A new
// container, or a new array inside one, has to be added here, or objects reachable only through it
// could be collected while still in use.
void DS_MarkRoots(GCMark mark)
{
    for (int i = 0; i < g_DsLists.count; ++i)
        if (CDS_List* l = g_DsLists.slots[i]) MarkSlots(l->Slots(), l->Size(), mark);
    // Keys are marked as well as values, since a key can be a reference too.
    for (int i = 0; i < g_DsMaps.count; ++i)
        if (CDS_Map* m = g_DsMaps.slots[i]) m->ForEach([mark](const DsMapEntry& e) {
                GC_MarkValue(e.key, mark);
                GC_MarkValue(e.value, mark);
            });
    // Stacks and queues keep handed-out values in their slots: every slot counts.
    for (int i = 0; i < g_DsStacks.count; ++i)
        if (CDS_Stack* s = g_DsStacks.slots[i]) MarkSlots(s->Slots(), s->Capacity(), mark);
    // Going to the capacity instead of the size means that each slot of the array, used or not,
    // must hold a valid value at any time a collection can run.
    for (int i = 0; i < g_DsQueues.count; ++i)
        if (CDS_Queue* q = g_DsQueues.slots[i]) MarkSlots(q->Slots(), q->Capacity(), mark);
    // Values and priorities live in two parallel arrays of the same capacity, and both can hold
    // references.
    for (int i = 0; i < g_DsPriorities.count; ++i)
        if (CDS_Priority* p = g_DsPriorities.slots[i]) {
            MarkSlots(p->Values(), p->Capacity(), mark);
            MarkSlots(p->Priorities(), p->Capacity(), mark);
        }
    // Cells are walked as one flat array, with a 64-bit index to match CellCount.
    for (int i = 0; i < g_DsGrids.count; ++i)
        if (CDS_Grid* g = g_DsGrids.slots[i])
            for (int64_t c = 0; c < g->CellCount(); ++c) GC_MarkValue(g->Cells()[c], mark);
}

int DS_CreateMap()
{
    return CreateIn(g_DsMaps, kDsMapDefaultBuckets);
}

int DS_CreateList()
{
    // Goes through the script builtin with no arguments. The answer is a plain real, so it needs
    // no release.
    RValue r = CallWith(F_DsListCreate, {}, 0);
    return Real_ToInt32(r.val);
}

// Hands out an empty slot for a map that the caller has built or is about to build. The caller
// must store it before another map is created, or the same id is given out again.
int DS_AllocMapSlot()
{
    return g_DsMaps.Alloc();
}

int DS_AllocListSlot()
{
    return g_DsLists.Alloc();
}

// A quiet lookup: it returns null where the builtins would report an error. The pool keeps
// ownership, and the pointer goes stale when the map is destroyed.
CDS_Map* DS_GetMap(int id)
{
    return g_DsMaps.Get(id);
}

CDS_List* DS_GetList(int id)
{
    return g_DsLists.Get(id);
}

// Follows the script rules: a slot already empty inside the pool is ignored and an id outside it
// is reported.
void DS_MapDestroy(int id)
{
    CallWith(F_DsMapDestroy, {RValue_MakeReal(id)}, 1);
}

void DS_MapClear(int id)
{
    CallWith(F_DsMapClear, {RValue_MakeReal(id)}, 1);
}

void DS_ListClear(int id)
{
    CallWith(F_DsListClear, {RValue_MakeReal(id)}, 1);
}

// Stored as a real, like an ordinary script number. A double holds each 32-bit integer exactly, so
// nothing is lost.
void DS_MapAddInt(int id, const char* key, int32_t value)
{
    MapAddWithKey(id, key, RValue_MakeReal(value));
}

void DS_MapAddReal(int id, const char* key, double value)
{
    MapAddWithKey(id, key, RValue_MakeReal(value));
}

// Keeps the 64-bit integer kind, because a double is exact only up to 2^53: 9007199254740993 would
// turn into 9007199254740992.
void DS_MapAddInt64(int id, const char* key, int64_t value)
{
    MapAddWithKey(id, key, RValue_MakeInt64(value));
}

void DS_MapAddString(int id, const char* key, const char* value)
{
    RValue v;
    RValue_InitString(v, value);
    // The string is handed over here and released by MapAddWithKey, so there is no release in this
    // function.
    MapAddWithKey(id, key, v);
}

// The list is stored with the list mark and from then on belongs to the map: clearing or
// destroying the map destroys it too. An id that names no list is reported and nothing is added.
void DS_MapAddList(int id, const char* key, int listId)
{
    RValue k = KeyValue(key);
    RValue r = CallWith(F_DsMapAddList, {RValue_MakeReal(id), k, RValue_MakeReal(listId)}, 3);
    RValue_Release(r);
    RValue_Release(k);
}

void DS_ListAddInt64(int id, int64_t value)
{
    if (CDS_List* l = g_DsLists.Get(id)) l->Add(RValue_MakeInt64(value));
    else ReportNoStructure();
}

void DS_ListAddMap(int listId, int mapId)
{
    CDS_List* l = g_DsLists.Get(listId);
    if (!l) {
        ReportNoStructure();
        return;
    }
    l->Add(RValue_MakeReal(mapId));
    // The mark can only be set on an element already in the list, so the add comes first. With 4
    // elements before, the new one is at position 4, which is the size 5 minus 1. The mark makes
    // the list destroy the map along with itself; mapId is not checked.
    l->Mark(l->Size() - 1, kDsMarkMap);
}

// Reads the slot with no range or null test, so the id must name a live map, such as one just
// created. The return value tells whether the map accepted the key.
bool DS_MapAddRealUnchecked(int id, const char* key, double value)
{
    RValue k = KeyValue(key);
    const bool added = g_DsMaps.slots[id]->Add(k, RValue_MakeReal(value));
    RValue_Release(k);
    return added;
}

bool DS_MapAddStringUnchecked(int id, const char* key, const char* value)
{
    RValue k = KeyValue(key);
    RValue v;
    RValue_InitString(v, value);
    // The key and value are released after the add whether or not it was accepted, so the map has
    // to hold its own.
    const bool added = g_DsMaps.slots[id]->Add(k, v);
    RValue_Release(k);
    RValue_Release(v);
    return added;
}

// Each pair takes three arguments: the key, a double and a text pointer, where a null text means
// the number counts. Variable arguments are not converted to the expected type, so the number must
// be written as 1.0, not 1, and the null must be a typed pointer. The map is filled before it
// takes a slot, so the slot is used as soon as it is allocated.
int DS_CreateMapWithPairs(int count, ...)
{
    CDS_Map* m = new CDS_Map(kDsMapDefaultBuckets);
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i) {
        // The three reads stand in separate statements because C++ does not fix the order in which
        // the arguments of one call are evaluated.
        const char* key = va_arg(ap, const char*);
        const double real = va_arg(ap, double);
        const char* text = va_arg(ap, const char*);
        m->AddCString(key, real, text);
    }
    va_end(ap);
    const int id = g_DsMaps.Alloc();
    g_DsMaps.slots[id] = m;
    return id;
}

void DS_QueueDequeue(int id, RValue& out)
{
    // A negative id means no queue here: out is left as it was and nothing is reported. A
    // non-negative id that names no queue is reported, and out receives undefined.
    if (id < 0) return;
    RValue r = CallWith(F_DsQueueDequeue, {RValue_MakeReal(id)}, 1);
    RValue_Move(out, r);
}

int DS_QueueSize(int id)
{
    if (id < 0) return 0;
    RValue r = CallWith(F_DsQueueSize, {RValue_MakeReal(id)}, 1);
    // For an id that names no queue the handler leaves the result undefined, so the kind is tested
    // before the number is read, and the size counts as 0.
    return r.Kind() == VALUE_REAL ? Real_ToInt32(r.val) : 0;
}

// Builds a new map from an array of pairs, each either a number or a text. The caller owns the
// returned id. The slot is used directly because DS_CreateMap has just filled it. A text pair
// whose pointer is null becomes an empty string, since passing the null on would turn the entry
// into a number.
int DS_CreateAsyncMap(const AsyncPair* pairs, int count)
{
    const int id = DS_CreateMap();
    CDS_Map* m = g_DsMaps.slots[id];
    for (int i = 0; i < count; ++i)
        m->AddCString(pairs[i].key, pairs[i].real, pairs[i].isString ? (pairs[i].text ? pairs[i].text : "") : nullptr);
    return id;
}

// Appends to out without clearing it, and returns false, leaving out alone, when the id names no
// map. An empty map gives true with nothing added.
bool DS_MapHeaderEntries(int id, std::vector<HttpHeaderEntry>& out)
{
    const CDS_Map* map = g_DsMaps.Get(id);
    if (!map) return false;
    map->ForEach([&](const DsMapEntry& e) {
        HttpHeaderEntry h;
        // An entry whose key or value is not a string is still appended, with that part empty and
        // its flag false, so the reader decides what to do with it.
        h.keyIsText = e.key.kind == VALUE_STRING;
        h.valueIsText = e.value.kind == VALUE_STRING;
        // The stored length is used rather than a search for the zero byte, so the copy has
        // exactly the length the value records.
        if (h.keyIsText) h.key.assign(RValue_GetString(e.key), RValue_GetStringLength(e.key));
        if (h.valueIsText) h.value.assign(RValue_GetString(e.value), RValue_GetStringLength(e.value));
        out.push_back(std::move(h));
    });
    return true;
}

// Gives 0 for an id that names no map, without a report.
uint64_t DS_MapSerial(int id)
{
    CDS_Map* m = g_DsMaps.Get(id);
    return m ? m->Serial() : 0;
}

// Gives direct access to the live slot array, not a copy. Slots below count may be null, and
// creating another stack can move the array, so fetch both again after that. The same holds for
// the three functions that follow.
CDS_Stack** DS_GetStackPool(int* count)
{
    *count = g_DsStacks.count;
    return g_DsStacks.slots;
}

CDS_Queue** DS_GetQueuePool(int* count)
{
    *count = g_DsQueues.count;
    return g_DsQueues.slots;
}

CDS_Priority** DS_GetPriorityPool(int* count)
{
    *count = g_DsPriorities.count;
    return g_DsPriorities.slots;
}

CDS_Grid** DS_GetGridPool(int* count)
{
    *count = g_DsGrids.count;
    return g_DsGrids.slots;
}

// ---------------------------------------------------------------------------
// Registration. The order is the builtin table's: precision and exists, then
// stacks, queues, lists (set, set_post and set_pre last), maps and priority
// queues; the grid builtins follow from their own module.

void InitDSFunctions()
{
    struct Row {
        const char* name;
        BuiltinHandler handler;
        // The value -1 is used for the three builtins that take an open number of values: push,
        // enqueue and add. They test argc themselves.
        int args;
    };
    static const Row kRows[] = {
        {"ds_set_precision", F_DsSetPrecision, 1},
        {"ds_exists", F_DsExists, 2},
        {"ds_stack_create", F_DsStackCreate, 0},
        {"ds_stack_destroy", F_DsStackDestroy, 1},
        {"ds_stack_clear", F_DsStackClear, 1},
        {"ds_stack_copy", F_DsStackCopy, 2},
        {"ds_stack_size", F_DsStackSize, 1},
        {"ds_stack_empty", F_DsStackEmpty, 1},
        {"ds_stack_push", F_DsStackPush, -1},
        {"ds_stack_pop", F_DsStackPop, 1},
        {"ds_stack_top", F_DsStackTop, 1},
        {"ds_stack_write", F_DsStackWrite, 1},
        {"ds_stack_read", F_DsStackRead, 2},  // (id, text[, legacy]): argc tells
        {"ds_queue_create", F_DsQueueCreate, 0},
        {"ds_queue_destroy", F_DsQueueDestroy, 1},
        {"ds_queue_clear", F_DsQueueClear, 1},
        {"ds_queue_copy", F_DsQueueCopy, 2},
        {"ds_queue_size", F_DsQueueSize, 1},
        {"ds_queue_empty", F_DsQueueEmpty, 1},
        {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
        {"ds_queue_dequeue", F_DsQueueDequeue, 1},
        {"ds_queue_head", F_DsQueueHead, 1},
        {"ds_queue_tail", F_DsQueueTail, 1},
        {"ds_queue_write", F_DsQueueWrite, 1},
        {"ds_queue_read", F_DsQueueRead, 2},
        {"ds_list_create", F_DsListCreate, 0},
        {"ds_list_destroy", F_DsListDestroy, 1},
        {"ds_list_clear", F_DsListClear, 1},
        {"ds_list_copy", F_DsListCopy, 2},
        {"ds_list_size", F_DsListSize, 1},
        {"ds_list_empty", F_DsListEmpty, 1},
        {"ds_list_add", F_DsListAdd, -1},
        {"ds_list_insert", F_DsListInsert, 3},
        {"ds_list_replace", F_DsListReplace, 3},
        {"ds_list_delete", F_DsListDelete, 2},
        {"ds_list_find_index", F_DsListFindIndex, 2},
        {"ds_list_find_value", F_DsListFindValue, 2},
        {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
        {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
        {"ds_list_sort", F_DsListSort, 2},
        {"ds_list_shuffle", F_DsListShuffle, 1},
        {"ds_list_write", F_DsListWrite, 1},
        {"ds_list_read", F_DsListRead, 2},
        {"ds_list_set", F_DsListSet, 3},
        {"ds_list_set_post", F_DsListSetPost, 3},
        {"ds_list_set_pre", F_DsListSetPre, 3},
        // Also called with one argument, a bucket count: argc tells.
        {"ds_map_create", F_DsMapCreate, 0},
        {"ds_map_destroy", F_DsMapDestroy, 1},
        {"ds_map_clear", F_DsMapClear, 1},
        {"ds_map_copy", F_DsMapCopy, 2},
        {"ds_map_size", F_DsMapSize, 1},
        {"ds_map_empty", F_DsMapEmpty, 1},
        {"ds_map_add", F_DsMapAdd, 3},
        {"ds_map_set", F_DsMapSet, 3},
        {"ds_map_set_post", F_DsMapSetPost, 3},
        {"ds_map_set_pre", F_DsMapSetPre, 3},
        {"ds_map_add_list", F_DsMapAddList, 3},
        {"ds_map_add_map", F_DsMapAddMap, 3},
        {"ds_map_replace", F_DsMapReplace, 3},
        {"ds_map_replace_list", F_DsMapReplaceList, 3},
        {"ds_map_replace_map", F_DsMapReplaceMap, 3},
        {"ds_map_delete", F_DsMapDelete, 2},
        {"ds_map_exists", F_DsMapExists, 2},
        {"ds_map_find_value", F_DsMapFindValue, 2},
        {"ds_map_find_previous", F_DsMapFindPrevious, 2},
        {"ds_map_find_next", F_DsMapFindNext, 2},
        {"ds_map_find_first", F_DsMapFindFirst, 1},
        {"ds_map_find_last", F_DsMapFindLast, 1},
        {"ds_map_write", F_DsMapWrite, 1},
        {"ds_map_read", F_DsMapRead, 2},
        {"ds_map_secure_save", F_DsMapSecureSave, 2},
        {"ds_map_secure_load", F_DsMapSecureLoad, 1},
        {"ds_priority_create", F_DsPriorityCreate, 0},
        {"ds_priority_destroy", F_DsPriorityDestroy, 1},
        {"ds_priority_clear", F_DsPriorityClear, 1},
        {"ds_priority_copy", F_DsPriorityCopy, 2},
        {"ds_priority_size", F_DsPrioritySize, 1},
        {"ds_priority_empty", F_DsPriorityEmpty, 1},
        {"ds_priority_add", F_DsPriorityAdd, 3},
        {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
        {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
        {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
        {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
        {"ds_priority_find_min", F_DsPriorityFindMin, 1},
        {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
        {"ds_priority_find_max", F_DsPriorityFindMax, 1},
        {"ds_priority_write", F_DsPriorityWrite, 1},
        {"ds_priority_read", F_DsPriorityRead, 2},
    };
    // The names are string literals and the table is static, so both stay valid after this
    // function returns.
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.args, true);
    InitDSGridFunctions();
}
