#include "core/VM.h"

#include <algorithm>
#include <unordered_set>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ArgConvert.h"
#include "core/Bytecode.h"
#include "core/BytecodeListing.h"
#include "core/Profile.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/RealConvert.h"
#include "core/VMException.h"
#include "core/VMOps.h"
#include "core/VMPrepare.h"
#include "core/VMStack.h"
#include "core/VMDebug.h"
#include "core/VMCallPadded.h"
#include "core/Code_FunctionIndex.h"
#include "core/Variable.h"
#include "core/WithIterator.h"
#include "core/MessageBox.h"

using namespace vmstack;

VMExecState* g_VMCurrent = nullptr;
RValue* g_Args = nullptr;
int32_t g_ArgCount = 0;
int32_t g_LocalCount = 0;
uint32_t g_VMBranchCount = 0;
// Every 4,096th branch pumps the window messages.
constexpr uint32_t kPumpMask = 4096 - 1;
bool g_VMTrace = false;
bool g_VMCodeDump = false;
bool g_VMBreakRequest = false;
uint32_t g_VMPollCount = 0;
uint32_t g_VMStackGrowths = 0;
std::string g_VMLastError;
VMHost g_VMHost;
uint64_t g_VMScriptGeneration = 1;
bool g_VMUsePrepared = true;
bool g_VMPrepareCombined = true;

static_assert(sizeof(VMCallFrame) % kCell == 0, "frames keep the stack in whole cells");

namespace {

constexpr size_t kStackBlock = 16384;
constexpr size_t kStackMargin = 1024;
// Script recursion that would need a larger stack than this is stopped as a
// stack overflow instead of exhausting memory.
constexpr size_t kStackLimit = size_t(32) << 20;
// Executions nested inside one another (through builtins, getters, setters
// and callbacks), each a few native frames deep.
constexpr size_t kMaxNestedExecutions = 160;
// Locals objects that a function made during their call holds as its scope.
std::unordered_set<NXObjectBase*> s_keptLocals;


int64_t DistanceFromEnd(const VMExecState* st, const void* p)
{
    return int64_t((st->stack + st->stackSize) - static_cast<const uint8_t*>(p));
}
uint8_t* FromEnd(const VMExecState* st, int64_t distance) { return st->stack + st->stackSize - distance; }

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Stack blocks. An execution takes the block the last finished execution at
// its depth of nesting left behind, so an event run neither allocates nor
// clears one: every item is written when it is pushed, a frame is written
// whole when a call makes it, and the collector and the release of a stopped
// execution read only the items the verifier's layouts say are there. The
// blocks come from the C heap, not the memory manager, so a kept block is no
// block "in use" for the manager's counters. A grown block larger than
// kSpareLimit is given back rather than kept.
constexpr size_t kSpareDepth = 16;
constexpr size_t kSpareLimit = size_t(64) << 10;
struct SpareStack {
    uint8_t* block = nullptr;
    size_t size = 0;
};
SpareStack s_spare[kSpareDepth];
size_t s_execDepth = 0;

uint8_t* StackBlock_New(size_t size)
{
    void* p = std::malloc(size);
    if (!p) MemoryManager_OutOfMemory(size);
    return static_cast<uint8_t*>(p);
}

// A block of at least size bytes for an execution at depth; its contents are
// whatever the last user left (in checked builds a pattern that no reader of
// a stale cell survives).
uint8_t* StackBlock_Take(size_t depth, size_t& size)
{
    uint8_t* block = nullptr;
    if (depth < kSpareDepth && s_spare[depth].block) {
        SpareStack& s = s_spare[depth];
        if (s.size >= size) {
            block = s.block;
            size = s.size;
        } else {
            std::free(s.block);
        }
        s = SpareStack{};
    }
    if (!block) block = StackBlock_New(size);
#ifdef RUNNER_CHECKED
    std::memset(block, 0xA5, size);
#endif
    return block;
}

void StackBlock_Give(size_t depth, uint8_t* block, size_t size)
{
    if (depth < kSpareDepth && size <= kSpareLimit && !s_spare[depth].block) {
        s_spare[depth] = SpareStack{block, size};
        return;
    }
    std::free(block);
}

// Makes room for need bytes below sp: a larger block with the old bytes at its
// end; sp, the frame, g_Args and the callers' frames and arguments that the
// frames record move with them. Stack cells never own arrays, so the
// values move as plain bytes.
// The stack at least doubles each time (up to the limit), so deep recursion
// costs a few copies in all rather than one per block; the old bytes are
// copied over, the new part is left as it comes (no cell is read before it
// is written).
uint8_t* EnsureRoom(VMExecState* st, uint8_t* sp, size_t need)
{
    if (size_t(sp - st->stack) >= need + kStackMargin) return sp;
    const size_t least = RoundUp(need + kStackMargin, kStackBlock);
    if (st->stackSize + least > kStackLimit) return nullptr;
    size_t grow = std::max({kStackBlock, least, st->stackSize});
    if (st->stackSize + grow > kStackLimit) grow = kStackLimit - st->stackSize;
    const size_t newSize = st->stackSize + grow;
    uint8_t* block = StackBlock_New(newSize);
    std::memcpy(block + grow, st->stack, st->stackSize);
    ++g_VMStackGrowths;
    const int64_t spPos = DistanceFromEnd(st, sp);
    uint8_t* const oldStart = st->stack;
    uint8_t* const oldEnd = st->stack + st->stackSize;
    // A byte of the old block lies delta bytes further in the new one (both
    // end at their block's end).
    const ptrdiff_t delta = (block + newSize) - oldEnd;
    auto moved = [&](auto* p) {
        uint8_t* const b = reinterpret_cast<uint8_t*>(p);
        return b && b >= oldStart && b <= oldEnd ? reinterpret_cast<decltype(p)>(b + delta) : p;
    };
    std::free(st->stack);
    st->stack = block;
    st->stackSize = newSize;
    st->frame = moved(st->frame);
    g_Args = moved(g_Args);
    // The frames record their callers' frames and arguments as addresses.
    for (VMCallFrame* f = st->frame; f; f = f->caller) {
        f->caller = moved(f->caller);
        f->callerArgs = moved(f->callerArgs);
    }
    return FromEnd(st, spPos);
}

// A kind word of a value that owns nothing (the test RValue_Copy makes
// before it overwrites a target without releasing it).
inline bool HoldsNothingToRelease(uint32_t kind) { return (kind & 0x00FFFFFCu) != 0 || (kind & 3u) == VALUE_REAL; }

// Locals objects of script calls that returned, kept by slot count for the
// next call of a script with that many (outside object mode): the call takes
// one with every slot unset, as a new one would be, instead of allocating
// and registering it. They stay registered; the collector counts them as
// roots (VM_MarkRoots), so a pass never frees one. Each count's objects are
// a list through their freeNext (no object on the list is on the free list
// of NXObjectBase).
constexpr int kSpareLocalsSlots = 32;      // slot counts 1 to 31
constexpr int32_t kSpareLocalsDepth = 64;  // kept per count
struct SpareLocals {
    NXObjectBase* first = nullptr;
    int32_t count = 0;
};
SpareLocals s_spareLocals[kSpareLocalsSlots];

[[gnu::always_inline]] inline NXObjectBase* TakeLocals(int count)
{
    if (uint32_t(count) < uint32_t(kSpareLocalsSlots) && !g_ObjectMode) {
        SpareLocals& spare = s_spareLocals[count];
        if (NXObjectBase* o = spare.first) {
            spare.first = o->freeNext;
            o->freeNext = nullptr;
            --spare.count;
            return o;
        }
    }
    return VM_CreateLocals(count);
}

// Puts a locals object whose slots are all unset on its count's list.
inline void KeepLocals(SpareLocals& spare, NXObjectBase* o)
{
    o->mark = 0;
    o->freeNext = spare.first;
    spare.first = o;
    ++spare.count;
}

// Releases what a slot holds and leaves it unset (kept out of line: most
// slots hold reals).
[[gnu::noinline, gnu::cold]] void ReleaseToUnset(RValue& slot)
{
    RValue_Release(slot);
    slot = RValue_MakeKind(VALUE_UNSET);
}

// A returned call's locals: kept for the next call when nothing else can
// see them (plain, no named variables, no enclosing scope), else released.
[[gnu::noinline]] void GiveBackLocalsSlow(NXObjectBase* o)
{
    if (!s_keptLocals.empty() && s_keptLocals.erase(o)) [[unlikely]]
        return;  // the collector's now
    const int count = o->slotCount;
    SpareLocals& spare = s_spareLocals[uint32_t(count) < uint32_t(kSpareLocalsSlots) ? count : 0];
    if (count > 0 && count < kSpareLocalsSlots && spare.count < kSpareLocalsDepth && !g_ObjectMode &&
        o->objectKind == kObjectPlain && !o->link && o->registryIndex >= 0 && o->vars->Count() == 0 &&
        !o->vars->Watched()) {
        for (RValue* slot = o->slots; slot < o->slots + count; ++slot) {
            if (HoldsNothingToRelease(slot->kind)) *slot = RValue_MakeKind(VALUE_UNSET);
            else ReleaseToUnset(*slot);
        }
        KeepLocals(spare, o);
        return;
    }
    NXObjectBase_Free(o);
}

// GiveBackLocalsSlow's common case without a call: the object is kept and
// every slot it has holds nothing to release. Anything else (a slot to
// release, the collector's object, one that cannot be kept) takes the whole
// path, which finds the slots cleared so far unset. Inline in the return
// paths, so that the common case saves no registers.
[[gnu::always_inline]] inline void GiveBackLocals(NXObjectBase* o)
{
    const int count = o->slotCount;
    if (count > 0 && count < kSpareLocalsSlots && s_keptLocals.empty() && !g_ObjectMode &&
        o->objectKind == kObjectPlain && !o->link && o->registryIndex >= 0 && o->vars->Count() == 0 &&
        !o->vars->Watched()) {
        SpareLocals& spare = s_spareLocals[count];
        if (spare.count < kSpareLocalsDepth) {
            RValue* slot = o->slots;
            RValue* const end = slot + count;
            for (; slot < end && HoldsNothingToRelease(slot->kind); ++slot) *slot = RValue_MakeKind(VALUE_UNSET);
            if (slot == end) {
                KeepLocals(spare, o);
                return;
            }
        }
    }
    GiveBackLocalsSlow(o);
}

void FreeSpareLocals()
{
    for (SpareLocals& spare : s_spareLocals) {
        while (NXObjectBase* o = spare.first) {
            spare.first = o->freeNext;
            o->freeNext = nullptr;
            NXObjectBase_Free(o);
        }
        spare.count = 0;
    }
}

// A value copied onto the stack: the copy rule, but the cell never owns an array.
inline void CopyToStack(RValue* cell, const RValue& v)
{
    RValue_CopyInto(*cell, v);
    if (cell->Kind() == VALUE_ARRAY && cell->pArr && cell->pArr->owner == cell) cell->pArr->owner = nullptr;
}

inline void StripOwner(RValue* cell)
{
    if (cell->Kind() == VALUE_ARRAY && cell->pArr && cell->pArr->owner == cell) cell->pArr->owner = nullptr;
}

void WithRecord_Drop(uint8_t* p);
void WithRecord_Restore(VMExecState* st, uint8_t* p);

// The stack layout the verifier found before the instruction at pc (the end
// layout at the code's end).
int32_t LayoutAt(const VMCode* code, uint32_t pc)
{
    if (!code) return -1;
    const VMVerifyInfo& info = code->info;
    if (pc >= code->size) return info.endState >= 0 ? info.endState : -1;
    if (info.stateAt.empty()) return -1;
    int32_t s = info.stateAt[pc / 4];
    return s >= 0 ? s : -1;
}

// Releases the items laid out as node top, the top one at p, after skipping
// the first skip items (which were moved elsewhere or released already).
// With restore, a with-statement's record also gives that execution back the
// self and other its statement changed.
void ReleaseLayout(const VMCode* code, int32_t top, uint8_t* p, uint32_t skip, VMExecState* restore = nullptr)
{
    if (!code) return;
    const std::vector<VMStackNode>& nodes = code->info.nodes;
    for (int32_t n = top; n >= 0 && size_t(n) < nodes.size(); n = nodes[size_t(n)].parent) {
        const uint8_t t = nodes[size_t(n)].type;
        const uint32_t size = t == kVMWithRecordType ? kVMWithRecordSize : uint32_t(VM_TypeSize(t));
        if (skip > 0) {
            --skip;
        } else if (t == VMT_String) {
            CountedString_ReleaseChecked(GetStr(p));
        } else if (t == VMT_Var) {
            VM_ReleaseStackValue(Val(p));
        } else if (t == kVMWithRecordType) {
            if (restore) WithRecord_Restore(restore, p);
            WithRecord_Drop(p);
        }
        p += size;
    }
}

// ---- with-statements -------------------------------------------------------------

// The record a with-statement keeps on the value stack in place of its target
// while the body runs. Its form follows the number of targets still to run:
// none left (array and next null), one left (next), or a target array walked
// backwards from its end to the null in its first element.
struct WithRecord {
    CInstance** array;         // three or more targets: null, then every target but the last
    CInstance** cursor;        // past the next element to run
    NXObjectBase* next;        // two targets: the second, until it has run
    NXObjectBase* savedOther;
    NXObjectBase* savedSelf;
};
static_assert(sizeof(WithRecord) == kVMWithRecordSize, "the verifier sizes with-records");

inline WithRecord* RecordAt(uint8_t* p) { return reinterpret_cast<WithRecord*>(p); }
inline NXObjectBase* AsBase(CInstance* i) { return reinterpret_cast<NXObjectBase*>(i); }

// Frees what a record owns (its target array); self and other are the
// caller's to restore.
void WithRecord_Drop(uint8_t* p)
{
    WithRecord* r = RecordAt(p);
    if (r->array) MEM_FREE(r->array);
    r->array = r->cursor = nullptr;
    r->next = nullptr;
}

void WithRecord_Restore(VMExecState* st, uint8_t* p)
{
    st->self = RecordAt(p)->savedSelf;
    st->other = RecordAt(p)->savedOther;
}

// Takes g_WithList over into the record: self becomes the first target to
// run. False when the list is empty. Empties g_WithList.
bool TakeTargets(WithRecord* r, VMExecState* st)
{
    const int n = g_WithList ? g_WithList->count : 0;
    if (n == 0) return false;
    CInstance** items = g_WithList->items;
    if (n == 1) {
        st->self = AsBase(items[0]);
    } else if (n == 2) {
        st->self = AsBase(items[0]);
        r->next = AsBase(items[1]);
    } else {
        CInstance** array = static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*) * size_t(n)));
        array[0] = nullptr;
        for (int i = 0; i + 1 < n; ++i) array[i + 1] = items[i];
        r->array = array;
        r->cursor = array + n;
        st->self = AsBase(items[n - 1]);
    }
    g_WithList->Clear();
    return true;
}

// pushenv: the target on top becomes a with-record; skip is set when no body
// runs (the caller jumps to the popenv that ends the statement).
NXObjectBase* ObjectOf(const RValue& v);

uint8_t* DoPushEnv(uint32_t w, uint8_t* sp, VMExecState* st, bool& skip)
{
    if (w & kPushEnvObjectBit) {
        // with over an object: its body runs once with the object as self.
        NXObjectBase* o = ObjectOf(*Val(sp));
        if (!o) {
            VM_Error(st, "FOo");
            return nullptr;
        }
        VM_ReleaseStackValue(Val(sp));
        sp = sp + kValueSize - kVMWithRecordSize;
        WithRecord* r = RecordAt(sp);
        r->array = r->cursor = nullptr;
        r->next = nullptr;
        r->savedOther = st->other;
        r->savedSelf = st->self;
        st->other = st->self;
        st->self = o;
        skip = false;
        return sp;
    }
    const int32_t target = GetI32(sp);
    if (target == VMS_Local) {
        VM_Error(st, "Cannot use local in with statement");
        return nullptr;
    }
    if (target == VMS_Global) {
        VM_Error(st, "Cannot use global in with statement");
        return nullptr;
    }
    sp = sp + kCell - kVMWithRecordSize;
    WithRecord* r = RecordAt(sp);
    r->array = r->cursor = nullptr;
    r->next = nullptr;
    r->savedOther = st->other;
    r->savedSelf = st->self;
    skip = false;
    if (target == VMS_Self || target == VMS_MaybeGlobal) {
        st->other = st->self;
    } else if (target == VMS_Other) {
        std::swap(st->self, st->other);
    } else if (target == VMS_All) {
        With_CollectRoom();
        st->other = st->self;
        skip = !TakeTargets(r, st);
    } else if (target >= kVariableIdBase) {  // an instance id
        if (CInstance* inst = With_FindTarget(target)) {
            st->other = st->self;
            st->self = AsBase(inst);
        } else {
            skip = true;
        }
    } else if (target >= 0) {
        if (With_CollectObject(target)) {
            st->other = st->self;
            skip = !TakeTargets(r, st);
        } else {
            skip = true;
        }
    } else {
        skip = true;  // noone, and the scopes that name no instance
    }
    if (skip) {
        st->self = r->savedSelf;
        st->other = r->savedOther;
    }
    return sp;
}

// popenv: the next target runs the body again (again set), or the statement
// ends and self and other come back. A break leaves at once.
uint8_t* DoPopEnv(uint32_t w, uint8_t* sp, VMExecState* st, bool& again)
{
    WithRecord* r = RecordAt(sp);
    again = false;
    if (VM_TypeByte(w) != kPopEnvBreakType) {
        if (r->array) {
            CInstance* next = *--r->cursor;
            if (next) {
                st->self = AsBase(next);
                again = true;
                return sp;
            }
        } else if (r->next) {
            st->self = r->next;
            r->next = nullptr;
            again = true;
            return sp;
        }
    }
    WithRecord_Drop(sp);
    st->other = r->savedOther;
    st->self = r->savedSelf;
    return sp + kVMWithRecordSize;
}

CountedString* PackageString(uint32_t index)
{
    size_t len = 0;
    const char* text = g_VMHost.packageString(index, &len);
    return CountedString_NewLength(text ? text : "", text ? len : 0);
}

CountedString* DebugString(uint32_t index)
{
    const char* text = g_VMHost.debugString(index);
    return CountedString_New(text ? text : "");
}

const char* VarName(const VMExecState* st, int scope, int id)
{
    const char* n = Code_Variable_Name(st->code ? st->code->name : "", scope, id);
    return n ? n : "<unknown>";
}

// ---- variables ----------------------------------------------------------------

struct VarRef {
    int32_t scope;
    int32_t id;
    int32_t index;
};

// Takes the index and scope that a reference names off the stack.
inline uint8_t* DecodeRef(uint32_t w, uint32_t ref, uint8_t* sp, VarRef& r)
{
    r.index = kArrayNoIndex;
    if (!(ref & kVarRefNoIndex)) {
        r.index = GetI32(sp);
        sp += kCell;
    }
    if (ref & kVarRefImmScope) {
        r.scope = VM_Imm(w);
    } else {
        r.scope = GetI32(sp);
        sp += kCell;
    }
    if (ref & kVarRefInstance) r.scope += kVariableIdBase;
    r.id = int32_t(ref & kVarRefIdMask);
    return sp;
}

bool LocalSlot(const VMExecState* st, int id, RValue*& slot)
{
    NXObjectBase* l = st->locals;
    int n = id - kVariableIdBase;
    if (!l || n < 0 || n >= l->slotCount || !l->slots) return false;
    slot = &l->slots[n];
    return true;
}

// Reads a variable by scope into out (unset when nothing was read).
bool ReadVar(VMExecState* st, const VarRef& r, RValue* out)
{
    switch (r.scope) {
    case VMS_Self: return Variable_GetValue(st->self, r.id, r.index, out);
    case VMS_Other: return Variable_GetValue(st->other, r.id, r.index, out);
    case VMS_Noone: g_VariableNotFound = true; return false;
    case VMS_Global: return Variable_Global_Get(r.id, r.index, out);
    case VMS_MaybeGlobal:
        if (Variable_IsGlobalVar(r.id) == 1) return Variable_Global_Get(r.id, r.index, out);
        return Variable_GetValue(st->self, r.id, r.index, out);
    case VMS_Local: {
        RValue* slot;
        if (LocalSlot(st, r.id, slot)) return RValue_ReadIndexed(*out, *slot, r.index);
        if (st->locals && st->locals->vars) return st->locals->vars->Get(r.id, r.index, out);
        return false;
    }
    case VMS_LocalOrSelf: {
        RValue* slot;
        if (r.id >= kVariableIdBase && LocalSlot(st, r.id, slot) && RValue_ReadIndexed(*out, *slot, r.index)) return true;
        return Variable_GetValue(st->self, r.id, r.index, out);
    }
    case VMS_Unset: return true;
    default: return Variable_GetValueByTarget(r.scope, r.id, r.index, out);
    }
}

// push.v of the variable r names, its index and scope already taken off the
// stack (sp is above them).
uint8_t* PushedVar(const VarRef& r, bool ok, uint8_t* sp, VMExecState* st);

uint8_t* PushVarRef(const VarRef& r, uint8_t* sp, VMExecState* st)
{
    sp -= kValueSize;
    RValue* out = Val(sp);
    *out = RValue_MakeKind(VALUE_UNSET);
    g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    return PushedVar(r, ReadVar(st, r, out), sp, st);
}

// The end of a push.v whose read (ok: it succeeded) left its value at sp:
// the value kept, or the error of what went wrong.
uint8_t* PushedVar(const VarRef& r, bool ok, uint8_t* sp, VMExecState* st)
{
    RValue* out = Val(sp);
    StripOwner(out);
    if (out->Kind() == VALUE_UNSET && !g_ObjectMode) {
        VM_Error(st, "Variable %s.%s(%d, %d) not set before reading it.", Variable_TargetObjectName(r.scope),
                 VarName(st, r.scope, r.id), r.id, r.index);
        return nullptr;
    }
    if (!ok) {
        // Object mode reads what is not there as unset (later operations
        // throw their ReferenceErrors on it).
        if (g_ObjectMode && out->Kind() == VALUE_UNSET && !g_ArrayIndexError.failed && !g_VariableNotFound) return sp;
        if (g_ArrayIndexError.failed) {
            const ArrayIndexError& e = g_ArrayIndexError;
            VM_Error(st, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", e.row,
                     e.element, e.rowCount, e.rowLength, r.scope, VarName(st, r.scope, r.id), r.id, r.index);
        } else if (g_VariableNotFound) {
            const char* objName = g_VariableTargets->ObjectName(r.scope);
            VM_Error(st, "Unable to find any instance for object index '%d' name '%s'", r.scope, objName);
        } else {
            VM_Error(st, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", r.scope, VarName(st, r.scope, r.id),
                     r.id, r.index);
        }
        VM_ReleaseStackValue(out);
        return nullptr;
    }
    return sp;
}

// ---- object-mode scopes -----------------------------------------------------------

// The object a member or element access works on: an object value, or a ptr
// that names a live object of the registry; null for anything else.
NXObjectBase* ObjectOf(const RValue& v)
{
    if (v.Kind() == VALUE_OBJECT) return v.pObj;
    if (v.Kind() == VALUE_PTR) return g_VMObjectRuntime.liveObject(v);
    return nullptr;
}

// Throws the "cannot be resolved" error of a member or element access on an
// unset (ReferenceError) or undefined (TypeError) value; false for others.
bool ThrowUnresolved(VMExecState* st, const VarRef& r, const RValue& object)
{
    const uint32_t k = object.Kind();
    if (k != VALUE_UNSET && k != VALUE_UNDEFINED) return false;
    char text[512];
    std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", Variable_TargetObjectName(r.scope),
                  VarName(st, VMS_Self, r.id), r.id, r.index);
    if (k == VALUE_UNSET) g_VMObjectRuntime.throwReferenceError(text);
    else g_VMObjectRuntime.throwTypeError(text);
    return true;
}

// The innermost scope of the chain of locals objects (through their links)
// that has the variable: its slot holds a value or its list has the id.
NXObjectBase* ChainScopeOf(VMExecState* st, int id, RValue** slotOut)
{
    const int n = id - kVariableIdBase;
    for (NXObjectBase* o = st->locals; o; o = o->link) {
        if (n >= 0 && n < o->slotCount && o->slots && o->slots[n].Kind() != VALUE_UNSET) {
            *slotOut = &o->slots[n];
            return o;
        }
        if (o->vars && o->vars->Contains(id)) {
            *slotOut = nullptr;
            return o;
        }
    }
    return nullptr;
}

// The argument cell scope -13 names: levels scopes out from the locals, its
// Arguments object (slot 0), that object's element store (slot 1).
RValue* ArgumentCell(VMExecState* st, int id)
{
    const int levels = (id >> 8) & 0xFF, number = id & 0xFF;
    NXObjectBase* o = st->locals;
    for (int i = 0; i < levels && o; ++i) o = o->link;
    if (!o || o->slotCount < 1 || o->slots[0].Kind() != VALUE_OBJECT || !o->slots[0].pObj) return nullptr;
    NXObjectBase* arguments = o->slots[0].pObj;
    if (arguments->slotCount < 2 || arguments->slots[1].Kind() != VALUE_OBJECT || !arguments->slots[1].pObj)
        return nullptr;
    NXObjectBase* store = arguments->slots[1].pObj;
    if (number >= store->slotCount || !store->slots) return nullptr;
    return &store->slots[number];
}

// A call's own argument read through scope -13 when the call made no
// Arguments object (a unit that only reads its arguments gets none, see the
// verifier): the argument itself, which the object's store would copy.
RValue* OwnArgument(VMExecState* st, int id)
{
    const int levels = (id >> 8) & 0xFF, number = id & 0xFF;
    const NXObjectBase* l = st->locals;
    if (levels != 0 || !g_Args || number >= g_ArgCount) return nullptr;
    if (l && l->slotCount > 0 && l->slots[0].Kind() == VALUE_OBJECT && l->slots[0].pObj) return nullptr;
    return &g_Args[number];
}

// Reads of the scopes -11 to -13 into out (unset when nothing was found).
void ReadObjectScope(VMExecState* st, const VarRef& r, RValue* out)
{
    if (r.scope == VMS_ScopeChain) {
        Variable_Scope_Get(r.id, r.index, out);
    } else if (r.scope == VMS_LocalChain) {
        RValue* slot = nullptr;
        if (NXObjectBase* o = ChainScopeOf(st, r.id, &slot)) {
            if (slot) RValue_ReadIndexed(*out, *slot, r.index);
            else o->vars->Get(r.id, r.index, out);
        }
    } else if (RValue* cell = ArgumentCell(st, r.id)) {
        RValue_ReadIndexed(*out, *cell, r.index);
    } else if (RValue* own = OwnArgument(st, r.id)) {
        RValue_ReadIndexed(*out, *own, r.index);
    } else {
        // An argument past those passed (or of a scope without arguments)
        // is a parameter that was not given.
        *out = RValue_MakeUndefined();
    }
}

// push.v of a member (-9) or element (-10): the object (and the key beneath
// it) lie at sp. On a throw they stay there.
uint8_t* PushMember(const VarRef& r, uint8_t* sp, VMExecState* st)
{
    const RValue object = *Val(sp);
    const size_t operands = r.scope == VMS_Element ? 2 * kValueSize : kValueSize;
    if (ThrowUnresolved(st, r, object)) return nullptr;
    RValue objectValue = object;
    if (NXObjectBase* o = ObjectOf(object)) {
        objectValue.pObj = o;
        objectValue.flags = 0;
        objectValue.kind = VALUE_OBJECT;
    }
    RValue out = RValue_MakeKind(VALUE_UNSET);
    int code = r.scope == VMS_Element ? g_VMObjectRuntime.getElement(objectValue, *Val(sp + kValueSize), &out)
                                            : g_VMObjectRuntime.getMemberById(objectValue, r.id, &out);
    if (code == 1 && !g_JSExceptionPending) {
        g_VMObjectRuntime.throwTypeError("unable to convert to object");
        code = 2;
    }
    if (code != 0) {
        RValue_Release(out);
        return nullptr;
    }
    if (out.Kind() == VALUE_UNSET) out = RValue_MakeUndefined();
    if (r.index != kArrayNoIndex && out.Kind() == VALUE_ARRAY) {
        RValue element = RValue_MakeKind(VALUE_UNSET);
        RValue_ReadIndexed(element, out, r.index);
        RValue_Release(out);
        out = element.Kind() == VALUE_UNSET ? RValue_MakeUndefined() : element;
    }
    for (size_t i = 0; i < operands; i += kValueSize) VM_ReleaseStackValue(Val(sp + i));
    sp += operands - kValueSize;
    std::memcpy(static_cast<void*>(Val(sp)), &out, sizeof out);
    StripOwner(Val(sp));
    return sp;
}

uint8_t* DoPushVar(uint32_t w, uint32_t ref, uint8_t* sp, VMExecState* st)
{
    VarRef r;
    uint8_t* operands = DecodeRef(w, ref, sp, r);
    const bool scopeInWord = (ref & kVarRefImmScope) != 0;
    if (r.scope <= VMS_Member && r.scope >= VMS_Argument) {
        // A member or element scope read from the stack names values the
        // verifier never counted.
        if (!g_ObjectMode || (!scopeInWord && r.scope >= VMS_Element)) {
            VM_Error(st, "Push :: Execution Error - scope %d needs the object runtime", r.scope);
            return nullptr;
        }
        if (r.scope >= VMS_Element) return PushMember(r, operands, st);
        operands -= kValueSize;
        RValue* out = Val(operands);
        *out = RValue_MakeKind(VALUE_UNSET);
        ReadObjectScope(st, r, out);
        StripOwner(out);
        return operands;
    }
    return PushVarRef(r, operands, st);
}

// pop's store of value into the variable r names; sp is past both. Takes
// the value over.
// The error of a pop.v.v whose store was refused or out of range.
void PopFailed(const VarRef& r, VMExecState* st)
{
    if (g_ArrayIndexError.failed) {
        const ArrayIndexError& e = g_ArrayIndexError;
        VM_Error(st, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", e.row,
                 e.element, e.rowCount, e.rowLength, r.scope, VarName(st, r.scope, r.id), r.id, r.index);
    } else {
        VM_Error(st, "Pop :: Execution Error - Variable set failed %s - read only variable?", VarName(st, r.scope, r.id));
    }
}

uint8_t* PopVarRef(const VarRef& r, RValue& value, uint8_t* sp, VMExecState* st)
{
    g_ArrayIndexError.failed = false;
    bool ok = true;
    switch (r.scope) {
    case VMS_Self: ok = Variable_SetValue(st->self, r.id, r.index, &value); break;
    case VMS_Other: ok = Variable_SetValue(st->other, r.id, r.index, &value); break;
    case VMS_Global: Variable_Global_Set(r.id, r.index, &value); break;
    case VMS_MaybeGlobal:
        if (Variable_IsGlobalVar(r.id) == 1) Variable_Global_Set(r.id, r.index, &value);
        else ok = Variable_SetValue(st->self, r.id, r.index, &value);
        break;
    case VMS_Local: {
        RValue* slot;
        if (LocalSlot(st, r.id, slot)) RValue_WriteIndexed(*slot, value, r.index);
        else {
            if (!st->locals) st->locals = VM_CreateLocals(0);  // a called unit without local slots
            ok = Variable_SetValue(st->locals, r.id, r.index, &value);
        }
        break;
    }
    case VMS_LocalOrSelf: {
        RValue* slot;
        if (st->locals && LocalSlot(st, r.id, slot)) RValue_WriteIndexed(*slot, value, r.index);
        else if (st->self) ok = Variable_SetValue(st->self, r.id, r.index, &value);
        break;
    }
    default:
        if (r.scope >= 0) {
            ok = Variable_SetValueByTarget(r.scope, r.id, r.index, &value);
        } else {
            // The value stays on the stack (the stop releases it).
            VM_Error(st, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                     VarName(st, r.scope, r.id));
            return nullptr;
        }
        break;
    }
    if (!ok || g_ArrayIndexError.failed) {
        PopFailed(r, st);
        return nullptr;
    }
    RValue_Release(value);
    return sp;
}

// Bytes of the objects a member (-9) or element (-10) reference takes
// beneath its index and scope; -1 when the scope came from the stack (such
// a reference is refused: the verifier never counted its objects).
int ObjectOperandBytes(uint32_t ref, const VarRef& r)
{
    if (r.scope != VMS_Member && r.scope != VMS_Element) return 0;
    if (!(ref & kVarRefImmScope) || !g_ObjectMode) return -1;
    return r.scope == VMS_Member ? int(kValueSize) : int(2 * kValueSize);
}

void ReleaseObjectOperands(uint8_t* objects, int bytes)
{
    for (int i = 0; i < bytes; i += int(kValueSize)) VM_ReleaseStackValue(Val(objects + i));
}

// Stores of object mode (-9 to -13) of value (not yet owned: the stack
// items still hold it; released here when the store is done). Null after
// an error or a throw, with the operands left in place.
uint8_t* PopObjectScope(const VarRef& r, RValue& value, uint8_t* objects, int objectBytes, uint8_t* after,
                        VMExecState* st)
{
    if (r.scope == VMS_Member || r.scope == VMS_Element) {
        const RValue object = *Val(objects);
        NXObjectBase* o = ObjectOf(object);
        if (o) {
            RValue objectValue = object;
            objectValue.pObj = o;
            objectValue.flags = 0;
            objectValue.kind = VALUE_OBJECT;
            int code = 0;
            if (r.scope == VMS_Element) code = g_VMObjectRuntime.putElement(objectValue, *Val(objects + kValueSize), value);
            else code = g_VMObjectRuntime.putMemberById(objectValue, r.id, value);
            if (code == 2) return nullptr;
        }
        // Stored, refused or dropped (not an object): the operands go.
        RValue_Release(value);
        ReleaseObjectOperands(objects, objectBytes);
        return after;
    }
    if (r.scope == VMS_ScopeChain) {
        Variable_Scope_Set(r.id, r.index, &value);
    } else if (r.scope == VMS_LocalChain) {
        if (st->locals) {
            RValue* slot = nullptr;
            NXObjectBase* o = ChainScopeOf(st, r.id, &slot);
            if (!o) {
                VM_Error(st, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                         VarName(st, r.scope, r.id));
                return nullptr;
            }
            if (slot) RValue_WriteIndexed(*slot, value, r.index);
            else o->vars->Set(r.id, r.index, value);
        }
    } else {
        RValue* cell = ArgumentCell(st, r.id);
        if (!cell) {
            VM_Error(st, "Unable to find any instance for argument scope '%d / %d'", r.id & 0xFF, (r.id >> 8) & 0xFF);
            return nullptr;
        }
        RValue_WriteIndexed(*cell, value, r.index);
    }
    RValue_Release(value);
    return after;
}

// pop's delete form: a bool value replaces the reference's operands.
uint8_t* PopDelete(const VarRef& r, uint8_t* objects, int objectBytes, VMExecState* st)
{
    RValue answer = RValue_MakeBool(false);
    switch (r.scope) {
    case VMS_Local: {
        RValue* slot;
        if (LocalSlot(st, r.id, slot)) answer = RValue_MakeBool(slot->Kind() == VALUE_UNDEFINED);
        break;
    }
    case VMS_LocalChain: {
        RValue* slot = nullptr;
        NXObjectBase* o = st->locals ? ChainScopeOf(st, r.id, &slot) : nullptr;
        if (!o) {
            answer = RValue_MakeBool(true);  // nothing of that name: nothing left to delete
        } else if (slot) {
            const bool configurable = (slot->flags & VALUE_FLAG_CONFIGURABLE) != 0;
            if (configurable) {
                RValue_Release(*slot);
                RValue_SetUndefined(*slot);
            }
            answer = RValue_MakeBool(configurable);
        } else {
            VariableNode* n = o->vars->FindById(r.id);
            answer = RValue_MakeBool(n && n->value.Kind() == VALUE_UNDEFINED);
        }
        break;
    }
    case VMS_ScopeChain: answer = RValue_MakeBool(Variable_Scope_Delete(r.id, r.index)); break;
    case VMS_Member:
    case VMS_Element: {
        const RValue object = *Val(objects);
        if (object.Kind() == VALUE_UNSET) {
            g_VMObjectRuntime.throwReferenceError("Cannot find variable to delete");
            return nullptr;
        }
        NXObjectBase* o = ObjectOf(object);
        if (!o) {
            answer = RValue_MakeReal(0);
            break;
        }
        RValue objectValue = object;
        objectValue.pObj = o;
        objectValue.flags = 0;
        objectValue.kind = VALUE_OBJECT;
        RValue out = RValue_MakeBool(false);
        int code = 0;
        if (r.scope == VMS_Element) {
            code = g_VMObjectRuntime.deleteElement(objectValue, *Val(objects + kValueSize), &out);
        } else if (const char* name = Code_Variable_MemberName(r.id)) {
            code = g_VMObjectRuntime.deleteMember(objectValue, name, &out);
        }
        if (code == 2) {
            RValue_Release(out);
            return nullptr;
        }
        answer = out;
        break;
    }
    default: break;
    }
    ReleaseObjectOperands(objects, objectBytes);
    uint8_t* slot = objects + objectBytes - kValueSize;
    std::memcpy(static_cast<void*>(Val(slot)), &answer, sizeof answer);
    return slot;
}

// Object mode refuses to store an unset value.
void ThrowUnsetStore(VMExecState* st, const VarRef& r)
{
    char text[512];
    std::snprintf(text, sizeof text, "Attempting to set variable %s to an invalid value", VarName(st, r.scope, r.id));
    g_VMObjectRuntime.throwReferenceError(text);
}

// pop.v.v of a member (object mode), the reference decoded: the object lies
// on top, the value beneath it.
uint8_t* PopMember(const VarRef& r, uint8_t* sp, VMExecState* st)
{
    RValue value;
    VM_ItemToValue(value, sp + kValueSize, VMT_Var);
    if (value.Kind() == VALUE_UNSET) {
        ThrowUnsetStore(st, r);
        return nullptr;
    }
    return PopObjectScope(r, value, sp, int(kValueSize), sp + 2 * kValueSize, st);
}

uint8_t* DoPopVar(uint32_t w, uint32_t ref, uint8_t* sp, VMExecState* st)
{
    const int t1 = VM_Type1(w), t2 = VM_Type2(w);
    RValue value;
    VarRef r;
    const bool objectForm = t1 == VMT_Var && (t2 == VMT_Delete || t2 == VMT_Declare);
    uint8_t* objects;
    if (t1 == VMT_Int32) {
        VM_ItemToValue(value, sp, t2);
        objects = DecodeRef(w, ref, sp + VM_TypeSize(t2), r);
    } else {
        objects = DecodeRef(w, ref, sp, r);
    }
    const int objectBytes = ObjectOperandBytes(ref, r);
    if (objectBytes < 0) {
        VM_Error(st, "Pop :: Execution Error - scope %d needs the object runtime", r.scope);
        return nullptr;
    }
    uint8_t* after = objects + objectBytes;
    if (objectForm) {
        if (t2 == VMT_Delete) return PopDelete(r, objects, objectBytes, st);
        if (r.scope == VMS_LocalChain) {
            // A declaration: the innermost scope's variable starts undefined.
            RValue* slot;
            if (r.id != kVariableIdBase && st->locals) {
                if (LocalSlot(st, r.id, slot)) {
                    RValue_Release(*slot);
                    RValue_SetUndefined(*slot);
                } else {
                    RValue undefined = RValue_MakeUndefined();
                    Variable_SetValue(st->locals, r.id, kArrayNoIndex, &undefined);
                }
            }
            ReleaseObjectOperands(objects, objectBytes);
            return after;
        }
        value = RValue_MakeKind(VALUE_UNSET);
    } else if (t1 != VMT_Int32) {
        VM_ItemToValue(value, after, t2);
        after += VM_TypeSize(t2);
    }
    if ((ref & kVarRefClearConfig) && t1 == VMT_Int32) value.flags &= ~uint32_t(VALUE_FLAG_CONFIGURABLE);
    if (g_ObjectMode && value.Kind() == VALUE_UNSET) {
        ThrowUnsetStore(st, r);
        return nullptr;
    }
    if (r.scope <= VMS_Member && r.scope >= VMS_Argument && g_ObjectMode)
        return PopObjectScope(r, value, objects, objectBytes, after, st);
    return PopVarRef(r, value, after, st);
}

// pop's move form: the top item goes beneath the items that make up the
// next stretch of the low byte's count of 4-byte words (the verifier found
// that they end on an item boundary).
uint8_t* DoPopMove(uint32_t w, uint8_t* sp, const VMCode* code, uint32_t at)
{
    const int32_t top = LayoutAt(code, at);
    const std::vector<VMStackNode>& nodes = code->info.nodes;
    if (top < 0) return sp;
    const size_t moved = VM_ClassSize(VM_TypeClass(nodes[size_t(top)].type));
    const int32_t words = int8_t(w & 0xFF);
    int32_t acc = 0;
    size_t span = 0;
    for (int32_t n = nodes[size_t(top)].parent; n >= 0 && acc < words; n = nodes[size_t(n)].parent) {
        const VMItemClass c = VM_TypeClass(nodes[size_t(n)].type);
        acc += VM_ClassWords(c);
        span += VM_ClassSize(c);
    }
    std::rotate(sp, sp + moved, sp + moved + span);
    return sp;
}

uint8_t* DoDup(uint32_t w, uint8_t* sp)
{
    const int t = VM_Type1(w);
    if (t == VMT_Var && (w & 0xFFFF) == 0) {
        // dup.v 0, the usual one: the value on top once more.
        std::memcpy(static_cast<void*>(sp - kValueSize), sp, kValueSize);
        sp -= kValueSize;
        RValue* v = Val(sp);
        RValue_AddRef(*v);
        StripOwner(v);
        return sp;
    }
    const size_t sz = size_t(VM_TypeSize(t));
    if (sz == 0) return sp;
    auto addRefs = [t](uint8_t* p, size_t items) {
        for (size_t i = 0; i < items; ++i) {
            if (t == VMT_Var) {
                RValue* v = Val(p + i * kValueSize);
                RValue_AddRef(*v);
                StripOwner(v);
            } else if (t == VMT_String) {
                if (CountedString* s = GetStr(p + i * kCell)) ++s->refCount;
            }
        }
    };
    if (w & 0x8000) {
        const size_t n = w & 0x7FFF;
        std::memcpy(sp - sz, sp + n * sz, sz);
        sp -= sz;
        addRefs(sp, 1);
        return sp;
    }
    if (VM_ModeByte(w) != 0) {
        // Swap form (values): the top `moved` values go beneath the next `under`.
        const size_t moved = (w >> 4) & 0xF, under = w & 0xF;
        std::rotate(sp, sp + moved * kValueSize, sp + (moved + under) * kValueSize);
        return sp;
    }
    const size_t count = (w & 0x7FFF) + 1;
    std::memmove(sp - count * sz, sp, count * sz);
    sp -= count * sz;
    addRefs(sp, count);
    return sp;
}

// ---- calls ----------------------------------------------------------------------

// The items of the caller's layout at a call that the call took: its
// arguments, and for callv the function and this values above them (the
// frame now lies where those were).
int CallItems(uint32_t word, int32_t calleeArgs)
{
    return std::max<int>(VM_Imm(word), calleeArgs) + (VM_Type1(word) == VMT_Var ? 2 : 0);
}

// The caller's layout at frame f's call, less callv's function and this
// values (what lies from the frame's end upward).
int32_t CallerLayout(const VMCallFrame* f)
{
    if (!f->code) return -1;
    int32_t layout = LayoutAt(f->code, f->callPc);
    uint32_t word = 0;
    if (f->callPc + 4 <= f->code->size) std::memcpy(&word, f->code->bytes + f->callPc, 4);
    if (VM_OpIndex(word) == VMO_Call && VM_Type1(word) == VMT_Var) {
        const std::vector<VMStackNode>& nodes = f->code->info.nodes;
        for (int i = 0; i < 2 && layout >= 0; ++i) layout = nodes[size_t(layout)].parent;
    }
    return layout;
}

// Frees the try records a call frame still lists.
void FreeTryRecords(VMCallFrame* f)
{
    for (VMTryRecord* r = static_cast<VMTryRecord*>(f->tryRecords); r;) {
        VMTryRecord* previous = r->previous;
        MEM_FREE(r);
        r = previous;
    }
    f->tryRecords = nullptr;
}

// A prepared script call's callee, looked up and kept in its cache.
[[gnu::noinline]] const VMCode* LookUpCallee(VMCallCache& cache, int32_t script)
{
    cache.callee = g_VMHost.getScript(script);
    cache.lookup = g_VMHost.getScript;
    cache.generation = g_VMScriptGeneration;
    return cache.callee;
}

// Restores the caller from the running call's frame and releases the call's
// arguments; returns the address just past the argument block. Only for a
// call's own frame (callDepth above 0): such a frame always records the
// caller's unit, which PushScriptFrame took from the running execution.
[[gnu::always_inline]] inline uint8_t* RestoreCaller(VMExecState* st)
{
    VMCallFrame* f = st->frame;
    uint8_t* argsStart = reinterpret_cast<uint8_t*>(f) + sizeof(VMCallFrame);
    uint8_t* argsEnd = argsStart + size_t(g_ArgCount) * kValueSize;
    const VMCode* const caller = f->code;
    st->self = f->self;
    st->other = f->other;
    st->pc = f->pc;
    st->code = caller;
    st->bytes = caller->bytes;
    st->size = caller->size;
    st->frame = f->caller;
    if (f->profiled) [[unlikely]]
        g_ProfileHooks.sectionEnd();
    if (!st->localsSupplied && st->locals) GiveBackLocals(st->locals);
    st->locals = f->locals;
    st->localsSupplied = f->localsSupplied;
    if (f->tryRecords) [[unlikely]]
        FreeTryRecords(f);
    // The argument cells are dead once the call returns: only values that
    // own something need releasing.
    for (uint8_t* arg = argsStart; arg < argsEnd; arg += kValueSize) {
        if (!HoldsNothingToRelease(Val(arg)->kind)) VM_ReleaseStackValue(Val(arg));
    }
    g_Args = f->callerArgs;
    g_ArgCount = f->argCount;
    --st->callDepth;
    return argsEnd;
}

// A return without a value: the call's result is the real 0.
uint8_t* ReturnFromCall(VMExecState* st)
{
    uint8_t* argsEnd = RestoreCaller(st);
    uint8_t* slot = argsEnd - kValueSize;
    *Val(slot) = RValue_MakeReal(0);
    return slot;
}

// Switches to a verified script whose argc arguments lie at args, with room
// for its frame and stack below them: the frame goes directly below the
// arguments and records the caller (st->pc and st->currentPc are the
// caller's next and call instruction). locals, when given, become the
// callee's (a function value's call makes them), else the callee gets its own
// unless none is wanted (a function value's unit that never reaches its
// locals). Returns the callee's stack top.
// resume, when given, is the caller's prepared instruction after the call:
// the return goes on there without looking it up (a unit's prepared form
// is built once and lives as long as the unit).
[[gnu::always_inline]] inline uint8_t* PushScriptFrame(VMExecState* st, const VMCode* callee, int argc, uint8_t* args,
                                                       NXObjectBase* locals = nullptr, bool noLocals = false,
                                                       const VMInsn* resume = nullptr)
{
    VMCallFrame* f = reinterpret_cast<VMCallFrame*>(args - sizeof(VMCallFrame));
    f->pc = st->pc;
    f->callPc = st->currentPc;
    f->argCount = g_ArgCount;
    // While a block runs, g_Args is always the running call's arguments in
    // it (VM_Exec copies the outermost ones in; builtins that run other code
    // give g_Args back before they return).
    f->caller = st->frame;
    f->callerArgs = g_Args;
    f->self = st->self;
    f->other = st->other;
    f->slot0 = nullptr;
    f->code = st->code;
    f->locals = st->locals;
    f->localsSupplied = st->localsSupplied;
    f->tryRecords = nullptr;
    f->profiled = g_ProfileActive;
    f->resume = resume;
    if (f->profiled) [[unlikely]]
        g_ProfileHooks.sectionBegin(kProfileKindCode, callee->index);
    g_Args = reinterpret_cast<RValue*>(args);
    g_ArgCount = argc;
    st->code = callee;
    st->bytes = callee->bytes;
    st->size = callee->size;
    st->pc = callee->start;
    st->frame = f;
    // A unit without local slots gets its locals object only when a store
    // to a named local needs one (see DoPopVar): most calls never make it.
    if (locals || noLocals)
        st->locals = locals;
    else
        st->locals = callee->localCount > 0 ? TakeLocals(callee->localCount) : nullptr;
    st->localsSupplied = false;
    ++st->callDepth;
    return reinterpret_cast<uint8_t*>(f);
}

// Switches to a script whose argc arguments lie at args; the frame goes
// directly below them. locals as for PushScriptFrame; they stay the
// caller's when the call fails (null).
uint8_t* CallScript(VMExecState* st, const VMCode* callee, int argc, uint8_t* args, NXObjectBase* locals = nullptr,
                    bool noLocals = false)
{
    if (!callee) {
        VM_Error(st, "call to non-existent script\n");
        return nullptr;
    }
    if (callee->size == 0 || !callee->bytes) {
        for (int i = 0; i < argc; ++i) VM_ReleaseStackValue(Val(args + size_t(i) * kValueSize));
        uint8_t* slot = args + size_t(argc) * kValueSize - kValueSize;
        *Val(slot) = RValue_MakeReal(0);
        return slot;
    }
    if (!callee->verified || (st->prepared && !callee->prepared.Ready())) {
        VM_Error(st, "script %s was not verified before it ran", callee->name);
        return nullptr;
    }
    if (g_VMTrace) g_DebugConsole->Output("script call = %s\n", callee->name);
    const int64_t argsPos = DistanceFromEnd(st, args);
    if (!EnsureRoom(st, args, sizeof(VMCallFrame) + callee->info.maxStackBytes)) {
        // The deepest recursion the stack allows: the execution ends here, as
        // a native stack overflow would end it, without ending the game.
        if (!g_bHeadless) OS_MessageBox("Stack overflow...", st->code ? st->code->name : "", kMessageBoxError);
        g_DebugConsole->Output("Stack overflow... in %s\n", st->code ? st->code->name : "");
        g_VMLastError = "Stack overflow...";
        g_CodeError = true;
        st->stopped = true;
        return nullptr;
    }
    return PushScriptFrame(st, callee, argc, FromEnd(st, argsPos), locals, noLocals);
}

}  // namespace

[[gnu::noinline]] void VM_CallHandlerPadded(BuiltinHandler handler, int slots, RValue& result, CInstance* self,
                                            CInstance* other, int argc, RValue* args)
{
    constexpr int kInline = 16;
    alignas(16) RValue inlineArgs[kInline];
    RValue* array = inlineArgs;
    if (slots > kInline) array = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * size_t(slots)));
    if (argc > 0) std::memcpy(static_cast<void*>(array), args, sizeof(RValue) * size_t(argc));
    for (int i = argc; i < slots; ++i) array[i] = RValue_MakeUndefined();
    handler(result, self, other, argc, array);
    if (array != inlineArgs) MEM_FREE(array);
}

namespace {

// The count a builtin handler was registered with, -1 when none.
int RegisteredArgCount(BuiltinHandler h)
{
    const int index = Code_Function_IndexOfHandler(h);
    return index < 0 ? -1 : g_BuiltinFunctions[index].argumentCount;
}

// A native callv target called with the function value at sp, the value for
// this beneath it and argc arguments beneath that: on this itself, a string
// primitive, when self is null, else on self. The operands are released and
// the result takes the call's place: the new top; null after a throw (the
// operands stay).
uint8_t* CallNativeOperands(VMExecState* st, BuiltinHandler handler, NXObjectBase* self, int argc, uint8_t* sp)
{
    RValue* thisValue = Val(sp + kValueSize);
    uint8_t* args = sp + 2 * kValueSize;
    RValue result = RValue_MakeReal(0);
    st->sp = sp;
    if (!self)
        g_VMFunctionHooks.callNativeOnPrimitive(handler, *thisValue, &result, argc, Val(args));
    else
        g_VMFunctionHooks.callNative(handler, self, &result, argc, Val(args));
    g_VMCurrent = st;
    if (g_JSExceptionPending) {
        RValue_Release(result);
        return nullptr;
    }
    VM_ReleaseStackValue(Val(sp));
    VM_ReleaseStackValue(thisValue);
    for (int i = 0; i < argc; ++i) VM_ReleaseStackValue(Val(args + size_t(i) * kValueSize));
    uint8_t* slot = args + size_t(argc) * kValueSize - kValueSize;
    RValue_Move(*Val(slot), result);
    StripOwner(Val(slot));
    return slot;
}

// The script index of callv's function not asked for yet (see DoCallValue).
constexpr int kScriptNotAsked = -2;

// callv (object mode): the function value on top, the value for this
// beneath it, then the arguments. A script function runs as a script call
// of this execution, with locals linked to its scope and self = this; a
// native one is called at once. Null after a throw (the operands stay) or
// an error. knownScript: the function's script index when the caller has
// asked for it already.
uint8_t* DoCallValue(uint32_t w, uint8_t* sp, VMExecState* st, int knownScript = kScriptNotAsked)
{
    const int argc = VM_Imm(w);
    const RValue fn = *Val(sp);
    if (fn.Kind() == VALUE_UNSET) {
        g_VMObjectRuntime.throwReferenceError("Invalid callv target");
        return nullptr;
    }
    if (fn.Kind() != VALUE_OBJECT || !fn.pObj) {
        g_VMObjectRuntime.throwTypeError("Invalid callv target #2");
        return nullptr;
    }
    NXObjectBase* f = fn.pObj;
    // The prepared loop's quick path may have asked already.
    const int script = knownScript != kScriptNotAsked ? knownScript : g_VMFunctionHooks.scriptIndexOf(f);
    BuiltinHandler handler = script < 0 ? g_VMFunctionHooks.nativeHandlerOf(f) : nullptr;
    if (script < 0 && !handler) {
        g_VMObjectRuntime.throwTypeError("Invalid callv target #1");
        return nullptr;
    }
    // this: an object (or a ptr naming a live one) as it is, a primitive
    // as it is for a native that takes one, else ToObject.
    RValue* thisValue = Val(sp + kValueSize);
    NXObjectBase* self = ObjectOf(*thisValue);
    const bool primitiveThis = !self && handler && g_VMFunctionHooks.takesPrimitiveThis(handler, *thisValue);
    if (!self && !primitiveThis) {
        RValue converted = RValue_MakeUndefined();
        if (g_VMFunctionHooks.toObject(&converted, *thisValue) != 0 || converted.Kind() != VALUE_OBJECT || !converted.pObj) {
            RValue_Release(converted);
            if (g_JSExceptionPending) return nullptr;
            VM_Error(st, "could not convert rvalue of kind=%d to object", int(thisValue->Kind()));
            return nullptr;
        }
        self = converted.pObj;
        RValue_Release(converted);
    }
    uint8_t* args = sp + 2 * kValueSize;
    if (handler) return CallNativeOperands(st, handler, primitiveThis ? nullptr : self, argc, sp);
    const VMCode* callee = g_VMHost.getScript(script);
    if (!callee || callee->size == 0 || !callee->bytes) {
        // Nothing to run: the call's result is the real 0 (CallScript
        // reports a missing script).
        VM_ReleaseStackValue(Val(sp));
        VM_ReleaseStackValue(thisValue);
        *Val(sp) = RValue_MakeReal(0);
        *thisValue = RValue_MakeReal(0);
        return CallScript(st, callee, argc, args);
    }
    RValue arguments = RValue_MakeUndefined();
    if (callee->info.usesArguments) g_VMFunctionHooks.makeArguments(arguments, f, argc, Val(args));
    // A unit that never reaches its locals (no local, no scope from the
    // stack, no outer arguments, no Arguments object, no function made in
    // it) runs without a locals object: nothing to make or free per call.
    // The debugger may show and set a paused call's locals: it gets them.
    const bool noLocals = !callee->info.usesLocals && !g_VMDebugServer;
    NXObjectBase* locals = nullptr;
    if (!noLocals) {
        locals = VM_CreateLocals(std::max(g_LocalCount, callee->localCount));
        locals->link = g_VMFunctionHooks.scopeOf(f);
    }
    // The function and this values are used up; the frame goes over them.
    if (!HoldsNothingToRelease(Val(sp)->kind)) VM_ReleaseStackValue(Val(sp));
    if (!HoldsNothingToRelease(thisValue->kind)) VM_ReleaseStackValue(thisValue);
    // A prepared callee whose frame fits is entered at once, as call.i's
    // quick path enters one; anything else goes through CallScript.
    uint8_t* top;
    if (callee->quickCall && !g_VMTrace &&
        size_t(args - st->stack) >= sizeof(VMCallFrame) + callee->info.maxStackBytes + kStackMargin)
        top = PushScriptFrame(st, callee, argc, args, locals, noLocals);
    else
        top = CallScript(st, callee, argc, args, locals, noLocals);
    if (!top) {
        NXObjectBase_Free(locals);
        RValue_Release(arguments);
        return nullptr;
    }
    st->self = self;
    if (arguments.Kind() == VALUE_OBJECT && arguments.pObj && locals && locals->slotCount > 0) {
        RValue_Release(locals->slots[0]);
        locals->slots[0] = arguments;
        locals->slots[0].flags = 5;
        st->frame->slot0 = arguments.pObj;
    } else {
        RValue_Release(arguments);
    }
    return top;
}

// The script a callv with argc arguments enters at once (see DoCallValue):
// the function value on top is an object whose script is a prepared unit
// that reads no locals and no Arguments object, this beneath it is an
// object, and the callee's frame fits. self becomes this. Null for any
// other call, which DoCallValue makes (given script, the function's script
// index when it was asked for); in both cases the call does the same,
// without the locals object and the Arguments object neither needs.
[[gnu::always_inline]] inline const VMCode* QuickValueCallee(uint8_t* sp, const VMExecState* st,
                                                             NXObjectBase*& self, int& script)
{
    const RValue* fn = Val(sp);
    const RValue* thisValue = Val(sp + kValueSize);
    if (fn->Kind() != VALUE_OBJECT || !fn->pObj || thisValue->Kind() != VALUE_OBJECT || !thisValue->pObj)
        return nullptr;
    script = g_VMFunctionHooks.scriptIndexOf(fn->pObj);
    if (script < 0) return nullptr;
    const VMCode* callee = g_VMHost.getScript(script);
    // (A unit that can read its Arguments object reaches its locals, where
    // that object lives.)
    if (!callee || !callee->quickCall || callee->info.usesLocals || g_VMDebugServer ||
        g_VMTrace || size_t(sp + 2 * kValueSize - st->stack) < sizeof(VMCallFrame) + callee->info.maxStackBytes + kStackMargin)
        return nullptr;
    self = thisValue->pObj;
    return callee;
}

uint8_t* DoCall(uint32_t w, int32_t id, uint8_t* sp, VMExecState* st)
{
    if (VM_Type1(w) == VMT_Var) return DoCallValue(w, sp, st);
    const int argc = VM_Imm(w);
    if (id >= 0 && id < kScriptIdBase) {
        if (id >= g_BuiltinFunctionCount || !g_BuiltinFunctions[id].handler) {
            VM_Error(st, "call to non-existent builtin function (index %d)", id);
            return nullptr;
        }
        const BuiltinFunctionEntry* e = &g_BuiltinFunctions[id];
        g_CurrentBuiltin = e;
        if (e->handler == g_VMFunctionHooks.selfValue && e->handler && argc == 0 && !g_ProfileActive) {
            // The this of a script function, read twice in every method that
            // touches a member of it: the value the builtin would give, with
            // no call (it can neither fail nor throw).
            uint8_t* slot = sp - kValueSize;
            RValue* out = Val(slot);
            out->pObj = st->self;
            out->flags = 0;
            out->kind = VALUE_OBJECT;
            return slot;
        }
        RValue result = RValue_MakeReal(0);
        RValue* args = Val(sp);
        // The builtin heads the call trace while it runs, so that its errors
        // name it.
        CallTraceNode node;
        CallTrace_Push(&node, e->name, -1);
        st->sp = sp;
        ProfileScope profile(kProfileKindBuiltin, id);
        // Builtins are called with self and other as instances; the instance
        // type derives from the object base. A self or other that is not an
        // instance (object mode) is what the object runtime says in its place.
        NXObjectBase* self = st->self;
        NXObjectBase* other = st->other;
        if ((self && self->objectKind != kObjectInstance) || (other && other->objectKind != kObjectInstance))
            [[unlikely]] {
            self = g_VMFunctionHooks.builtinSelf(e->handler, self);
            other = g_VMFunctionHooks.builtinSelf(e->handler, other);
        }
        VM_CallHandler(e->handler, e->argumentCount, result, reinterpret_cast<CInstance*>(self),
                       reinterpret_cast<CInstance*>(other), argc, args, [&] { return e->name; });
        CallTrace_Pop(&node);
        g_VMCurrent = st;
        if (g_JSExceptionPending) [[unlikely]] {
            // The builtin threw: the arguments stay for the hand-off.
            RValue_Release(result);
            return nullptr;
        }
        // The arguments are let go (a real holds nothing to let go).
        for (int i = 0; i < argc; ++i)
            if (args[i].Kind() != VALUE_REAL) VM_ReleaseStackValue(&args[i]);
        uint8_t* slot = sp + size_t(argc) * kValueSize - kValueSize;
        RValue* out = Val(slot);
        RValue_Move(*out, result);
        StripOwner(out);
        return slot;
    }
    if (id == kScriptExecuteId) {
        if (argc < 1) {
            VM_Error(st, "call to non-existent script\n");
            return nullptr;
        }
        RValue* first = Val(sp);
        // The script number is read as builtin arguments are, so a wrong kind
        // is reported under script_execute's name.
        static const BuiltinFunctionEntry kScriptExecute = {"script_execute", nullptr, -1, 0, -1};
        g_CurrentBuiltin = &kScriptExecute;
        const bool abortedBefore = g_ErrorAbort, codeErrorBefore = g_CodeError;
        int32_t index = Arg_GetInt32(first, 0);
        if ((g_ErrorAbort && !abortedBefore) || (g_CodeError && !codeErrorBefore)) {
            // The argument was reported as a wrong kind: nothing is called.
            st->stopped = true;
            return nullptr;
        }
        const VMCode* callee = g_VMHost.getScript(index);
        if (!callee) {
            VM_Error(st, "call to non-existent script\n");
            return nullptr;
        }
        // The script number is used up; its cell keeps a real 0 until the frame covers it.
        VM_ReleaseStackValue(first);
        *first = RValue_MakeReal(0);
        return CallScript(st, callee, argc - 1, sp + kValueSize);
    }
    if (id >= kScriptIdBase && id < kExtensionIdBase) {
        const VMCode* callee = g_VMHost.getScript(id - kScriptIdBase);
        return CallScript(st, callee, argc, sp);
    }
    RValue result = RValue_MakeReal(0);
    RValue* args = Val(sp);
    st->sp = sp;
    g_VMHost.callExtension(id - kExtensionIdBase, argc, args, &result);
    g_VMCurrent = st;
    if (g_JSExceptionPending) [[unlikely]] {
        RValue_Release(result);
        return nullptr;
    }
    for (int i = 0; i < argc; ++i) VM_ReleaseStackValue(&args[i]);
    uint8_t* slot = sp + size_t(argc) * kValueSize - kValueSize;
    RValue_Move(*Val(slot), result);
    StripOwner(Val(slot));
    return slot;
}

// ---- exceptions (object mode) ----------------------------------------------------

VMCallFrame* CallerFrame(const VMExecState* st, const VMCallFrame* f)
{
    (void)st;
    return f->caller;
}

// The handling execution takes the exception: the calls above the handler's
// frame return (their items, arguments and locals released as the verifier
// laid them out at the word each was at), the handler frame's own items go
// too (a with-statement's record gives self and other back), and the
// exception is pushed on the frame's empty stack. sp and st->currentPc
// describe the stack at the throwing word. False when the frame is not one
// of this execution's (the execution then stops).
bool ResumeAtHandler(VMExecState* st, uint8_t* sp)
{
    VMCallFrame* handler = g_JSHandlerFrame;
    bool found = false;
    for (VMCallFrame* f = st->frame; f; f = f->code ? CallerFrame(st, f) : nullptr)
        if (f == handler) {
            found = true;
            break;
        }
    if (!found) return false;
    int32_t layout = LayoutAt(st->code, st->currentPc);
    uint8_t* p = sp;
    uint32_t skip = 0;
    while (st->frame != handler && st->callDepth > 0) {
        ReleaseLayout(st->code, layout, p, skip);
        const uint32_t callPc = st->frame->callPc;
        const int32_t calleeArgs = g_ArgCount;
        uint8_t* argsEnd = RestoreCaller(st);
        uint32_t word = 0;
        if (st->bytes && callPc + 4 <= st->size) std::memcpy(&word, st->bytes + callPc, 4);
        const int callArgs = CallItems(word, calleeArgs);
        layout = LayoutAt(st->code, callPc);
        p = argsEnd - size_t(callArgs) * kValueSize;
        skip = uint32_t(callArgs);
    }
    // The handler frame's items: a with-record restores what its statement
    // changed; the deepest record holds what the frame's code ran with.
    ReleaseLayout(st->code, layout, p, skip, st);
    uint8_t* top = reinterpret_cast<uint8_t*>(st->frame) - kValueSize;
    CopyToStack(Val(top), g_JSException);
    st->pc = st->resumePc;
    st->sp = top;
    g_JSExceptionPending = false;
    return true;
}

// ---- the loop ----------------------------------------------------------------------

// What the prepared handlers read of the running call: its locals object's
// slots and its arguments. The loop keeps this copy and takes it again after
// every bytecode handler (the only code that replaces the locals object or
// its slots, or switches the arguments), so a local's or an argument's
// address costs no loads through the state.
struct LocalsView {
    RValue* slots;
    uint32_t count;
    RValue* args;
    int32_t argCount;
};
// The view of a call whose arguments are args (null: none).
inline LocalsView ViewOf(const NXObjectBase* l, RValue* args, int32_t argCount)
{
    LocalsView v{nullptr, 0, args, argCount};
    if (l && l->slots && l->slotCount > 0) {
        v.slots = l->slots;
        v.count = uint32_t(l->slotCount);
    }
    return v;
}
inline LocalsView ViewOf(const NXObjectBase* l) { return ViewOf(l, g_Args, g_Args ? g_ArgCount : 0); }

// Local slot n of the running call, or null when it has no such slot.
inline RValue* LocalSlotAt(const LocalsView& lv, int32_t n)
{
    return uint32_t(n) < lv.count ? &lv.slots[n] : nullptr;
}

// A real read by a combined instruction from its source, or null when the
// source does not hold a real (the instruction then runs the plain way).
inline const RValue* SourceReal(const VMInsn* ip, const LocalsView& lv)
{
    if (ip->source == VMPS_Local) {
        const RValue* v = LocalSlotAt(lv, ip->a);
        return v && v->Kind() == VALUE_REAL ? v : nullptr;
    }
    const int n = ip->argument;
    if (uint32_t(n) < uint32_t(lv.argCount) && lv.args[n].Kind() == VALUE_REAL) return &lv.args[n];
    return nullptr;
}

// The local slot that a real may be stored into as plain bytes (it holds
// nothing to release), or null.
inline RValue* PlainLocalSlot(const LocalsView& lv, int32_t slot)
{
    RValue* s = LocalSlotAt(lv, slot);
    return s && HoldsNothingToRelease(s->kind) ? s : nullptr;
}

// Slot n of an object (an instance, the globals), or null when it has none.
inline RValue* ObjectSlot(NXObjectBase* o, int32_t n)
{
    return o && o->slots && uint32_t(n) < uint32_t(o->slotCount) ? &o->slots[n] : nullptr;
}

// The element at index of the array var holds, or null when var holds no
// array or the element does not exist.
[[gnu::always_inline]] inline const RValue* ArrayElement(const RValue* var, int32_t index)
{
    if (__builtin_expect(var->Kind() != VALUE_ARRAY, 0)) return nullptr;
    const CountedArray* a = var->pArr;
    if (__builtin_expect(!a, 0)) return nullptr;
    // An index of the first row (most arrays have no other) needs no split.
    if (uint32_t(index) < uint32_t(kArrayRowStride)) {
        if (a->rowCount < 1 || index >= a->rows[0].length) return nullptr;
        return &a->rows[0].items[index];
    }
    if (index < 0) return nullptr;
    const int32_t i = int32_t(uint32_t(index) / kArrayRowStride), j = index - i * kArrayRowStride;
    if (i >= a->rowCount || j >= a->rows[i].length) return nullptr;
    return &a->rows[i].items[j];
}

// WritableArrayCell past its quick case, for cell j (0 or more) of a row: a
// row whose cells are looked at, or the next cells of a row within its
// storage.
[[gnu::noinline]] RValue* WritableRowCell(ArrayRow& row, int32_t j)
{
    // A row whose cells all hold nothing to release is written without
    // reading the cell first: in a loop that strides through a large row the
    // store then waits for no cache miss.
    if (j < row.length) return row.nothingToRelease || HoldsNothingToRelease(row.items[j].kind) ? &row.items[j] : nullptr;
    if (j >= row.capacity) return nullptr;
    for (int32_t k = row.length; k < j; ++k) row.items[k] = RValue_MakeReal(0.0);
    row.length = j + 1;
    return &row.items[j];
}

// The cell at index of the array that var holds and owns (no copy on write
// due), when a real may be stored there as plain bytes: a cell holding
// nothing to release, or the next cells of its row within the row's storage
// (those between the row's end and index become the real 0, as a growing row
// fills them). Null otherwise. The commonest store, over a cell of a row
// whose cells all hold nothing to release, is answered inline.
[[gnu::always_inline]] inline RValue* WritableArrayCell(RValue* var, int32_t index)
{
    if (__builtin_expect(var->Kind() != VALUE_ARRAY, 0)) return nullptr;
    CountedArray* a = var->pArr;
    if (__builtin_expect(!a || a->owner != var, 0)) return nullptr;
    ArrayRow* row;
    int32_t j;
    // An index of the first row (most arrays have no other) needs no split.
    if (uint32_t(index) < uint32_t(kArrayRowStride)) {
        if (__builtin_expect(a->rowCount < 1, 0)) return nullptr;
        row = a->rows;
        j = index;
    } else {
        if (index < 0) return nullptr;
        const int32_t i = int32_t(uint32_t(index) / kArrayRowStride);
        if (i >= a->rowCount) return nullptr;
        row = a->rows + i;
        j = index - i * kArrayRowStride;
    }
    if (__builtin_expect(j < row->length && row->nothingToRelease, 1)) return &row->items[j];
    return WritableRowCell(*row, j);
}

// Asks the processor for the cells a loop reading up an array reaches a
// kilobyte on, before it gets there: the processor's own look-ahead stops at
// each page of a large row. A hint only: an address past the row's block is
// never read.
inline void PrefetchAhead(const RValue* cell)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(cell) + 1024));
}

// The real element at index of the array var holds, read where it lies as
// the plain indexed push reads it: the array gets its owner when it has none
// and the look-up's flags are cleared. Null, with nothing changed, when the
// element does not exist or holds no real.
[[gnu::always_inline]] inline const RValue* TakeRealElement(RValue* var, double index)
{
    const RValue* cell = ArrayElement(var, Real_ToInt32(index));
    if (!cell || cell->Kind() != VALUE_REAL) return nullptr;
    PrefetchAhead(cell);
    if (!var->pArr->owner) var->pArr->owner = var;
    g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    return cell;
}

// The real elements a[i] and b[j] of two local arrays as two reads one after
// the other take them: false, with nothing changed, unless both are reals;
// then each array gets its owner as its read gives it, a's first.
[[gnu::always_inline]] inline bool TakeTwoRealElements(RValue* a, int32_t i, RValue* b, int32_t j, const RValue*& x,
                                                       const RValue*& y)
{
    x = ArrayElement(a, i);
    y = ArrayElement(b, j);
    if (!x || !y || ((x->kind | y->kind) & kValueKindMask) != VALUE_REAL) return false;
    if (!a->pArr->owner) a->pArr->owner = a;
    if (!b->pArr->owner) b->pArr->owner = b;
    return true;
}

// add.v.v of two strings popped into a local slot: the slot takes the
// concatenation, written into its old string's block when that string is
// held by the slot alone and has room, else into a new string; both
// operands are released. An append of the slot's own string (s = s + t)
// grows it in its block, and a new string made for one has room for more
// appends, so that a string built by appends is copied a few times rather
// than at every append.
void ConcatIntoLocal(RValue* slot, RValue* a, RValue* b)
{
    const CountedString* x = a->pStr;
    const CountedString* y = b->pStr;
    const char* xt = x && x->text ? x->text : "";
    const char* yt = y && y->text ? y->text : "";
    const size_t xl = x && x->text ? x->length : 0, yl = y && y->text ? y->length : 0;
    const bool append = slot->Kind() == VALUE_STRING && x && slot->pStr == x;
    if (append && VM_AppendInPlace(slot->pStr, yt, yl)) {
        VM_ReleaseStackValue(b);
        VM_ReleaseStackValue(a);
    } else if (!append && slot->Kind() == VALUE_STRING && CountedString_Refill(slot->pStr, xt, xl, yt, yl)) {
        VM_ReleaseStackValue(b);
        VM_ReleaseStackValue(a);
    } else {
        const size_t n = xl + yl;
        CountedString* s = append ? VM_ConcatStringsWithRoom(x, y, std::max<size_t>(2 * n, 32)) : VM_ConcatStrings(x, y);
        VM_ReleaseStackValue(b);
        VM_ReleaseStackValue(a);
        RValue_Release(*slot);
        slot->pStr = s;
    }
    slot->flags = 0;
    slot->kind = VALUE_STRING;
}

// A real written field by field: a 16-byte copy of fields written apart
// stalls the store forwarding of the processor.
inline void PutReal(RValue* dst, double v, uint32_t flags)
{
    dst->val = v;
    dst->flags = flags;
    dst->kind = VALUE_REAL;
}

// A real pushed as the variable reads copy it (its kind word whole), written
// field by field as PutReal writes. Returns the new top.
inline uint8_t* PushRealCopy(uint8_t* sp, const RValue* from)
{
    sp -= kValueSize;
    RValue* out = Val(sp);
    out->val = from->val;
    out->flags = from->flags;
    out->kind = from->kind;
    return sp;
}

// The quick add, sub and mul of two reals (op is the operation index).
inline double RealArith(int op, double x, double y) { return op == VMO_Add ? x + y : op == VMO_Sub ? x - y : x * y; }
// The same, with div too.
inline double RealArithDiv(int op, double x, double y) { return op == VMO_Div ? x / y : RealArith(op, x, y); }

// Set when the next branch pumps the window messages; the quick branch
// forms leave that branch to the plain one, which pumps.
inline bool PumpDue() { return ((g_VMBranchCount + 1) & kPumpMask) == 0; }
// Whether one of the next two branches pumps, given the branch count plus 2
// (that count or the one before it a multiple of the period).
inline bool PumpDueWithin2(uint32_t counted) { return (counted & (kPumpMask & ~1u)) == 0; }

// The target of a prepared branch (see VMInsn::jump).
inline const VMInsn* JumpTarget(const VMInsn* ip)
{
    return reinterpret_cast<const VMInsn*>(reinterpret_cast<const char*>(ip) + ip->jump);
}

// Whether a combined test's branch is taken: its comparison gave the
// jumpIf of the bt or bf (0 or 1), worked out as one exclusive or.
[[gnu::always_inline]] inline bool BranchTaken(bool test, const VMInsn* ip) { return (uint8_t(test) ^ ip->jumpIf) == 0; }

// The real an instruction holds in cell.
inline double CellReal(const VMInsn* ip)
{
    double d;
    std::memcpy(&d, &ip->cell, sizeof d);
    return d;
}

// The local slot at a byte offset from the first (see VMInsn::aAt).
inline RValue* LocalAt(const LocalsView& lv, uint32_t offset)
{
    return reinterpret_cast<RValue*>(reinterpret_cast<char*>(lv.slots) + offset);
}

// ---- loops run round by the instruction heading their body -------------
// A loop of one local i whose body is a[i] = v (VMP_ConstantToElementLoop,
// VMP_LocalToElementLoop), or whose test of a[i] skips the body
// (VMP_ElementCompareLoop), runs round inside the head's handler: each turn
// is the head's quick path, the step's and the test's, with the same
// effects. What a turn cannot change is checked once, before the first:
// the locals reach every slot (the handler tests that), i and the step's
// other operands hold reals, the array variable holds an array (that it
// owns, for a store). A turn writes only reals: into a cell of the array
// and into i, which the step writes and which the head reads as the index,
// so i is kept in a register and written back when the loop leaves. A turn
// that the quick paths would not take from its start (the element or cell
// is not there as a quick path wants it, or one of the turn's branches
// pumps the messages) is not begun: the loop leaves at the head, which then
// runs through its own handler, and the next turn comes back round. The
// branch count and the look-up flags are written when the loop leaves too,
// as nothing in it reads them.

// Where the interpreter goes on after such a loop.
enum class LoopEnd : uint8_t {
    Head,  // the head through its own handler
    Body,  // the instruction after the head: the element test runs the body
    Done,  // the test's target: the loop is over
};

// Whether one of the next n branches pumps the messages (see PumpDue).
inline bool PumpDueWithin(uint32_t count, uint32_t n) { return ((count + n) & kPumpMask) < n; }

// A loop's step of i (VMP_Step*Branch or VMP_LocalsStep*Branch) with its
// slots and constants read once. kStep: 0 a step by a constant, 1 an
// addition of two locals, 2 another operation of two locals. The operands
// of a locals step are i or locals that the turns do not write.
template <int kStep>
struct LoopStepper {
    RValue* x;              // i, the stepped local
    double y = 0, z = 0;    // a locals step's operands when not i; a constant step's constant in y
    bool yIsX = false, zIsX = false;
    uint8_t arith = 0;
    uint32_t flags = 0;     // the flags word a locals step leaves in i (its first operand's)
    bool clears = false;    // a locals step of push.v clears the look-up flags
    bool applies = true;    // the step's quick path applies (its operands hold reals)
    LoopStepper(const VMInsn* step, RValue* slots)
    {
        const LocalsView lv{slots, 0, nullptr, 0};
        x = LocalAt(lv, kStep == 0 ? step->aAt : step->dAt);
        if constexpr (kStep == 0) {
            std::memcpy(&y, &step->cell, 8);
        } else {
            const RValue* first = LocalAt(lv, step->eAt);
            const RValue* second = LocalAt(lv, step->aAt);
            applies = ((first->kind | second->kind) & kValueKindMask) == VALUE_REAL;
            yIsX = first == x;
            zIsX = second == x;
            y = first->val;
            z = second->val;
            flags = first->flags;
            arith = step->arith;
            clears = step->jumpIf;
        }
    }
    // i's next value from its value v.
    [[gnu::always_inline]] double Next(double v) const
    {
        if constexpr (kStep == 0) {
            return v + y;
        } else {
            const double a = yIsX ? v : y, b = zIsX ? v : z;
            return kStep == 1 ? a + b : RealArith(arith, a, b);
        }
    }
    // i's flags word after a step, from its word before.
    uint32_t FlagsAfter(uint32_t before) const { return kStep == 0 ? before : flags; }
    // What the steps leave, once some have run and i's value is v.
    void Finish(double v) const
    {
        x->val = v;
        x->flags = FlagsAfter(x->flags);
        x->kind = VALUE_REAL;
        if (clears) {
            g_VariableNotFound = false;
            g_ArrayIndexError.failed = false;
        }
    }
};

// The loop's test (the branch instruction test, VMP_LocalLessBranch +
// kOrder) of i's value v: whether the loop goes on round, which is the
// test's branch not taken.
template <int kOrder>
struct LoopTest {
    double limit, e;
    uint8_t jumpIf;
    explicit LoopTest(const VMInsn* test) : e(g_CompareEpsilon), jumpIf(test->jumpIf)
    {
        std::memcpy(&limit, &test->cell, 8);
    }
    [[gnu::always_inline]] bool GoesOn(double v) const
    {
        const double d = v - limit;
        bool t;
        if constexpr (kOrder == 0) t = d < -e;
        else if constexpr (kOrder == 1) t = d <= e;
        else if constexpr (kOrder == 2) t = d >= -e;
        else t = d > e;
        return uint8_t(t) != jumpIf;  // jumpIf is 0 or 1, see BranchTaken
    }
};

// The first row's cells that a real may be written to (kStore) or read
// from where they lie, without the look of WritableArrayCell or
// ArrayElement: [items, items + count).
struct FirstRow {
    RValue* items = nullptr;
    uint32_t count = 0;
    template <bool kStore>
    void Take(const CountedArray* a)
    {
        count = 0;
        if (a->rowCount < 1 || (kStore && !a->rows[0].nothingToRelease)) return;
        items = a->rows[0].items;
        count = uint32_t(std::min(a->rows[0].length, kArrayRowStride));
    }
};

// a[i] = v; the step of i; the test (see LoopEnd). kOrder is the test's
// ordering, kStep the step's kind (see LoopStepper), kLocalValue whether v
// is a local (VMP_LocalToElement) or the constant.
template <int kOrder, int kStep, bool kLocalValue>
[[gnu::noinline]] LoopEnd RunStoreLoop(const VMInsn* head, const VMInsn* step, const VMInsn* test, RValue* slots)
{
    const LocalsView lv{slots, 0, nullptr, 0};
    RValue* var = LocalAt(lv, head->aAt);
    RValue* index = LocalAt(lv, head->eAt);
    const RValue* from = kLocalValue ? LocalAt(lv, head->dAt) : nullptr;
    const LoopStepper<kStep> stepper(step, slots);
    if (index != stepper.x || var->Kind() != VALUE_ARRAY || !var->pArr || var->pArr->owner != var ||
        index->Kind() != VALUE_REAL || (kLocalValue && from->Kind() != VALUE_REAL) || !stepper.applies)
        return LoopEnd::Head;
    // The value stored: the constant, or the local (i itself, or one the
    // turns do not write).
    double value;
    uint32_t valueFlags = 0;
    std::memcpy(&value, &head->cell, 8);
    const bool valueIsI = kLocalValue && from == index;
    if (kLocalValue) {
        value = from->val;
        valueFlags = from->flags;
    }
    const bool clears = !kLocalValue && head->jumpIf;
    const LoopTest<kOrder> goesOn(test);
    FirstRow row;
    row.Take<true>(var->pArr);
    uint32_t count = g_VMBranchCount;
    double x = index->val;
    uint32_t xFlags = index->flags;
    bool stored = false;
    LoopEnd end;
    for (;;) {
        if (PumpDueWithin(count, 2)) {
            end = LoopEnd::Head;
            break;
        }
        const int32_t i = Real_ToInt32(x);
        const double v = valueIsI ? x : value;
        const uint32_t flags = valueIsI ? xFlags : valueFlags;
        if (uint32_t(i) < row.count) {
            PutReal(row.items + i, v, flags);
        } else {
            // Past the first row's quick cells: the store's own look, which
            // may lengthen a row within its storage.
            RValue* cell = WritableArrayCell(var, i);
            if (!cell) {
                end = LoopEnd::Head;
                break;
            }
            PutReal(cell, v, flags);
            row.Take<true>(var->pArr);
        }
        stored = true;
        count += 2;
        x = stepper.Next(x);
        xFlags = stepper.FlagsAfter(xFlags);
        if (!goesOn.GoesOn(x)) {
            end = LoopEnd::Done;
            break;
        }
    }
    g_VMBranchCount = count;
    if (stored) {
        if (clears) g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
        stepper.Finish(x);
    }
    return end;
}

// if a[i] (test) k: body; the step of i; the loop's test, for the turns
// whose element test skips the body (see LoopEnd; the template arguments
// as RunStoreLoop's).
template <int kOrder, int kStep>
[[gnu::noinline]] LoopEnd RunCompareLoop(const VMInsn* head, const VMInsn* step, const VMInsn* test, RValue* slots)
{
    const LocalsView lv{slots, 0, nullptr, 0};
    RValue* var = LocalAt(lv, head->aAt);
    const RValue* index = LocalAt(lv, head->eAt);
    const LoopStepper<kStep> stepper(step, slots);
    if (index != stepper.x || var->Kind() != VALUE_ARRAY || !var->pArr || index->Kind() != VALUE_REAL ||
        !stepper.applies)
        return LoopEnd::Head;
    double k;
    std::memcpy(&k, &head->cell, 8);
    const double e = g_CompareEpsilon;
    const uint8_t code = head->c;
    const uint8_t skipWhen = head->jumpIf;  // the element test's outcome whose branch skips the body
    const LoopTest<kOrder> goesOn(test);
    FirstRow row;
    row.Take<false>(var->pArr);
    uint32_t count = g_VMBranchCount;
    double x = index->val;
    bool looked = false, stepped = false;
    LoopEnd end;
    for (;;) {
        if (PumpDueWithin(count, 3)) {
            end = LoopEnd::Head;
            break;
        }
        const int32_t i = Real_ToInt32(x);
        const RValue* cell = uint32_t(i) < row.count ? row.items + i : ArrayElement(var, i);
        if (!cell || cell->Kind() != VALUE_REAL) {
            end = LoopEnd::Head;
            break;
        }
        PrefetchAhead(cell);
        looked = true;
        const double d = cell->val - k;
        const bool outcome = code == VMC_Equal ? d >= -e && d <= e : VM_CompareByDifference(code, d);
        if (uint8_t(outcome) != skipWhen) {
            count += 1;
            end = LoopEnd::Body;
            break;
        }
        stepped = true;
        count += 3;
        x = stepper.Next(x);
        if (!goesOn.GoesOn(x)) {
            end = LoopEnd::Done;
            break;
        }
    }
    g_VMBranchCount = count;
    if (looked) {
        if (!var->pArr->owner) var->pArr->owner = var;
        g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
    }
    if (stepped) stepper.Finish(x);
    return end;
}

using LoopRunner = LoopEnd (*)(const VMInsn*, const VMInsn*, const VMInsn*, RValue*);
// Per step: the runner of its ordering (VMP_Step*Branch first, then
// VMP_LocalsStep*Branch adding, then the other operations).
template <bool kLocalValue>
constexpr LoopRunner kStoreLoops[12] = {
    RunStoreLoop<0, 0, kLocalValue>, RunStoreLoop<1, 0, kLocalValue>, RunStoreLoop<2, 0, kLocalValue>,
    RunStoreLoop<3, 0, kLocalValue>, RunStoreLoop<0, 1, kLocalValue>, RunStoreLoop<1, 1, kLocalValue>,
    RunStoreLoop<2, 1, kLocalValue>, RunStoreLoop<3, 1, kLocalValue>, RunStoreLoop<0, 2, kLocalValue>,
    RunStoreLoop<1, 2, kLocalValue>, RunStoreLoop<2, 2, kLocalValue>, RunStoreLoop<3, 2, kLocalValue>};
constexpr LoopRunner kCompareLoops[12] = {
    RunCompareLoop<0, 0>, RunCompareLoop<1, 0>, RunCompareLoop<2, 0>, RunCompareLoop<3, 0>,
    RunCompareLoop<0, 1>, RunCompareLoop<1, 1>, RunCompareLoop<2, 1>, RunCompareLoop<3, 1>,
    RunCompareLoop<0, 2>, RunCompareLoop<1, 2>, RunCompareLoop<2, 2>, RunCompareLoop<3, 2>};
// The runner's place in those tables for a loop's step.
inline uint32_t LoopRunnerOf(const VMInsn* step)
{
    if (step->op < VMP_LocalsStepLessBranch) return uint32_t(step->op - VMP_StepLessBranch);
    return (step->arith == VMO_Add ? 4 : 8) + uint32_t(step->op - VMP_LocalsStepLessBranch);
}

const void* const* g_PreparedHandlers = nullptr;
const VMArithHandlers* g_PreparedArithHandlers = nullptr;

// Runs until the code of call depth 0 ends. The result (when wanted) takes
// the returned item or the item left on top. kPrepared runs the units'
// prepared forms (see core/VMPrepare.h); otherwise the bytecode itself is
// decoded as it runs. Both share every handler of a bytecode operation; the
// prepared form adds typed and combined handlers that fall back to those.
// Called with a null state, it only publishes its prepared-form labels.
// Common-subexpression passes and tail merging would fold the handlers'
// dispatch jumps into one shared jump, which the processor predicts badly.
// kDebug (bytecode form only) adds the debugger's checks before each
// instruction: the poll, stepping, the break request and the breakpoints.
template <bool kPrepared, bool kDebug = false>
[[gnu::optimize("no-gcse", "no-crossjumping")]] void Run(VMExecState* st, RValue* result)
{
    // Each handler ends with its own dispatch jump (labels as values). The
    // bytecode form dispatches on this table of the operations' handlers.
    static const void* const kOpLabels[32] = {
        &&L_push, &&L_pushl, &&L_pushg, &&L_pushb, &&L_pushi, &&L_pop, &&L_dup, &&L_conv,
        &&L_addsubmul, &&L_div, &&L_arith, &&L_mod, &&L_addsubmul, &&L_addsubmul, &&L_arith, &&L_arith,
        &&L_arith, &&L_neg, &&L_not, &&L_arith, &&L_arith, &&L_set, &&L_branch, &&L_branch,
        &&L_branch, &&L_call, &&L_env, &&L_env, &&L_ret, &&L_exit, &&L_popz, &&L_popz};
    // The prepared form's handlers, per VMPrepOp. A prepared dispatch only
    // jumps: the operations' handlers are entered through a T_ step that
    // first loads what they read of the instruction (its word, offsets and
    // operand), which the prepared form's own handlers do not need.
    static const void* const kPreparedLabels[VMP_OpCount] = {
        &&T_push, &&T_pushl, &&T_pushg, &&T_pushb, &&T_pushi, &&T_pop, &&T_dup, &&T_conv,
        &&T_addsubmul, &&T_div, &&T_arith, &&T_mod, &&T_addsubmul, &&T_addsubmul, &&T_arith, &&T_arith,
        &&T_arith, &&T_neg, &&T_not, &&T_arith, &&T_arith, &&T_set, &&T_branch, &&T_branch,
        &&T_branch, &&T_call, &&T_env, &&T_env, &&T_ret, &&T_exit, &&T_popz, &&T_popz,
        &&L_end, &&P_pushcell, &&P_pushlocal, &&P_poplocal, &&P_conviv, &&P_convdv, &&P_addvv, &&P_subvv,
        &&P_mulvv, &&P_addiv, &&P_subiv, &&P_muliv, &&P_b, &&P_bt, &&P_bf, &&P_comparebranch,
        &&P_sourcearith, &&P_sourcearithtolocal, &&P_arithvvtolocal, &&P_localsourcearithtolocal, &&P_selfarithtoself,
        &&P_convvi, &&P_pushlocalelement, &&P_poplocalelement, &&P_indexedpushelement, &&P_indexedpopelement,
        &&P_localtoelement, &&P_elementarithtolocal, &&P_callscript, &&P_returnvalue, &&P_pushargument,
        &&P_sourcearithtolocalbranch, &&P_addtolocal, &&P_addtolocalbranch, &&P_locallessbranch,
        &&P_locallessequalbranch, &&P_localgreaterequalbranch, &&P_localgreaterbranch, &&P_steplessbranch,
        &&P_steplessequalbranch, &&P_stepgreaterequalbranch, &&P_stepgreaterbranch, &&P_argumentlessbranch,
        &&P_argumentlessequalbranch, &&P_argumentgreaterequalbranch, &&P_argumentgreaterbranch, &&P_argumentadd,
        &&P_localmodtolocal, &&P_localmodinplace, &&P_pushlocalvar, &&P_pushselfvar, &&P_pushothervar,
        &&P_pushglobalvar, &&P_pushbuiltinvar, &&P_popselfvar, &&P_popothervar, &&P_popglobalvar,
        &&P_popbuiltinvar, &&P_pushmember, &&P_popmember, &&P_localrealarithtolocal, &&P_pushstring,
        &&P_appendtolocal, &&P_callbuiltin, &&P_pushargumentscope, &&P_constanttoelement,
        &&P_localsarithtolocal, &&P_localsarithtolocalbranch, &&P_localssteplessbranch,
        &&P_localssteplessequalbranch, &&P_localsstepgreaterequalbranch, &&P_localsstepgreaterbranch,
        &&P_callmethod, &&P_objectaddtolocal, &&P_objectlocalcomparebranch, &&P_elementcomparebranch,
        &&P_arithlocal, &&P_arithelement, &&P_localsarith, &&P_localelementarith, &&P_arithtoelement,
        &&P_rowindex, &&P_localrowindex, &&P_columnindex, &&P_localcolumnindex, &&P_localplus, &&P_arithconstant,
        &&P_columnelement, &&P_localcolumnelement, &&P_localcolumnstore, &&P_arithelementtolocal, &&P_popzvar,
        &&P_localmethodcall, &&P_constanttoelementloop, &&P_localtoelementloop, &&P_elementcompareloop,
        &&P_arithlocaltoelement, &&P_arithelementtoelement, &&P_divvv,
        &&P_elementproductupdate, &&P_elementsarithtolocal, &&P_localsariththen, &&P_pushreal,
        &&P_objectarithvv, &&P_arithdv, &&P_arithvd, &&P_arithvi, &&P_diviv, &&P_modiv, &&P_poplocalint,
        &&P_poplocalreal, &&P_setbranchvv, &&P_setbranchiv, &&P_setbranchdv, &&P_setbranchvi, &&P_setbranchvd,
        &&P_pushselfelement, &&P_popselfelement, &&P_pushlocalelementat, &&P_pushselfelementat,
        &&P_poplocalelementat, &&P_popselfelementat, &&P_pushlocalelementoffset, &&P_pushselfelementoffset,
        &&P_poplocalelementoffset, &&P_popselfelementoffset, &&P_constanttolocal, &&P_copylocal,
        &&P_localssetbranch};
    // The handlers with their operation fixed (see VMArithHandlers).
    static VMArithHandlers arithLabels[VMP_OpCount];
    if (!st) {
        if (kPrepared) {
            const auto all = [](VMPrepOp op, const void* add, const void* sub, const void* mul) {
                arithLabels[op] = {add, sub, mul};
            };
#define VM_ARITH_LABELS(NAME) &&A_##NAME##_add, &&A_##NAME##_sub, &&A_##NAME##_mul
            all(VMP_LocalsArith, VM_ARITH_LABELS(localsarith));
            all(VMP_ArithElement, VM_ARITH_LABELS(arithelement));
            all(VMP_ArithElementToLocal, VM_ARITH_LABELS(arithelementtolocal));
            all(VMP_LocalElementArith, VM_ARITH_LABELS(localelementarith));
            all(VMP_ArithToElement, VM_ARITH_LABELS(arithtoelement));
            all(VMP_ArithLocal, VM_ARITH_LABELS(arithlocal));
            all(VMP_ArithConstant, VM_ARITH_LABELS(arithconstant));
            all(VMP_ArithVVToLocal, VM_ARITH_LABELS(arithvvtolocal));
            all(VMP_ElementArithToLocal, VM_ARITH_LABELS(elementarithtolocal));
            all(VMP_LocalsArithToLocal, VM_ARITH_LABELS(localsarithtolocal));
            all(VMP_ArithLocalToElement, VM_ARITH_LABELS(arithlocaltoelement));
            all(VMP_ArithElementToElement, VM_ARITH_LABELS(arithelementtoelement));
            all(VMP_ElementProductUpdate, VM_ARITH_LABELS(elementproductupdate));
            all(VMP_ElementsArithToLocal, VM_ARITH_LABELS(elementsarithtolocal));
            all(VMP_LocalsArithThen, VM_ARITH_LABELS(localsariththen));
            all(VMP_ObjectArithVV, VM_ARITH_LABELS(objectarithvv));
            all(VMP_ArithDV, VM_ARITH_LABELS(arithdv));
            all(VMP_ArithVD, VM_ARITH_LABELS(arithvd));
            all(VMP_ArithVI, VM_ARITH_LABELS(arithvi));
            all(VMP_SourceArith, VM_ARITH_LABELS(sourcearith));
#undef VM_ARITH_LABELS
            arithLabels[VMP_LocalsStepLessBranch].add = &&A_localssteplessbranch_add;
            arithLabels[VMP_LocalsStepLessEqualBranch].add = &&A_localssteplessequalbranch_add;
            arithLabels[VMP_LocalsStepGreaterEqualBranch].add = &&A_localsstepgreaterequalbranch_add;
            arithLabels[VMP_LocalsStepGreaterBranch].add = &&A_localsstepgreaterbranch_add;
            g_PreparedHandlers = kPreparedLabels;
            g_PreparedArithHandlers = arithLabels;
        }
        return;
    }

    const int32_t savedArgCount = g_ArgCount;
    g_VMCurrent = st;
    uint8_t* sp = reinterpret_cast<uint8_t*>(st->frame);
    const uint8_t* bytes = st->bytes;
    uint32_t pc = st->pc;
    uint32_t size = st->size;
    int retType = -2;  // -2: ran off the end; else the type of a top-level return
    uint32_t at = 0, w = 0;
    const uint8_t* operand = nullptr;
    const VMPrepared* prep = kPrepared ? &st->code->prepared : nullptr;
    // ip is always an instruction of prep's array, or kNoInsn after the
    // running unit may have changed (see VM_NEXT).
    static const VMInsn kNoInsn = [] {
        VMInsn n{};
        n.next = UINT32_MAX;
        return n;
    }();
    const VMInsn* ip = &kNoInsn;
    const VMInsn* resumeAt = nullptr;  // see VM_RESUME_CALLER
    LocalsView lv = ViewOf(st->locals);

#define VM_SYNC() (st->pc = pc, st->currentPc = at)
#define VM_CHECK(expr)         \
    do {                       \
        uint8_t* r_ = (expr);  \
        if (!r_) goto stopped; \
        sp = r_;               \
    } while (0)

    // The one dispatch step. The bytecode form decodes the word at pc; the
    // prepared form jumps to the handler of the instruction at ip, whose
    // fields hold what the decoding would give: a handler of a bytecode
    // operation is entered after VM_LOAD_IP has loaded them, so the bytecode
    // handlers run unchanged on either form.
#define VM_DISPATCH_IP() goto* ip->handler
#define VM_LOAD_IP() (w = ip->word, at = ip->at, pc = ip->next, operand = bytes + at + 4)
    // A prepared instruction whose quick path does not apply runs the
    // bytecode instruction it starts with the plain way.
#define VM_FALLBACK()                    \
    do {                                 \
        VM_LOAD_IP();                    \
        goto* kOpLabels[VM_OpIndex(w)];  \
    } while (0)
    // A handler that went on to the instruction after its own (pc as
    // VM_LOAD_IP set it) finds it beside its own: the prepared array holds
    // one instruction per bytecode instruction, in order. Any other pc, or
    // a unit switched (VM_RELOAD leaves ip at kNoInsn, whose next no pc
    // equals), is looked up.
#define VM_NEXT()                                                              \
    do {                                                                       \
        if constexpr (kPrepared) {                                             \
            lv = ViewOf(st->locals);                                           \
            ip = pc == ip->next ? ip + 1 : prep->At(pc);                       \
            VM_DISPATCH_IP();                                                  \
        } else {                                                               \
            if (pc >= size) goto L_end;                                        \
            at = pc;                                                           \
            std::memcpy(&w, bytes + pc, 4);                                    \
            operand = bytes + pc + 4;                                          \
            pc += 4;                                                           \
            if constexpr (kDebug) {                                            \
                if (++g_VMPollCount > kVMPollLimit || g_VMArmedCount != 0 ||   \
                    g_DebugStepState.kind >= 0 || g_VMBreakRequest) [[unlikely]] { \
                    if (VM_DebugCheck(st, at)) {                               \
                        st->pc = pc;                                           \
                        st->currentPc = at;                                    \
                        st->sp = sp;                                           \
                        VM_DebugBreak(st);                                     \
                    }                                                          \
                    /* the debugger's service may end this execution */        \
                    if (st->stopped) {                                         \
                        VM_SYNC();                                             \
                        goto stopped;                                          \
                    }                                                          \
                }                                                              \
            }                                                                  \
            if (VM_HasOperand(w)) pc += uint32_t(g_VMOperandSizes[VM_Type1(w)]); \
            goto* kOpLabels[VM_OpIndex(w)];                                    \
        }                                                                      \
    } while (0)
    // A prepared handler moving on to the instruction span places further.
#define VM_STEP(span)     \
    do {                  \
        ip += (span);     \
        VM_DISPATCH_IP(); \
    } while (0)
    // A prepared branch moving on to its target.
#define VM_JUMP()             \
    do {                      \
        ip = JumpTarget(ip);  \
        VM_DISPATCH_IP();     \
    } while (0)
    // callv's entry of a call QuickValueCallee accepted (st->pc and
    // st->currentPc the call's, which the frame records): the frame over
    // the arguments beneath the function and this values, self the this.
#define VM_ENTER_VALUE_CALL(callee, self, argc)                         \
    do {                                                                \
        uint8_t* const args_ = sp + 2 * kValueSize;                     \
        sp = PushScriptFrame(st, callee, argc, args_, nullptr, true);   \
        st->self = self;                                                \
        bytes = callee->bytes;                                          \
        pc = callee->start;                                             \
        size = callee->size;                                            \
        prep = &callee->prepared;                                       \
        lv = ViewOf(nullptr, Val(args_), argc);                         \
        ip = prep->At(pc);                                              \
        VM_DISPATCH_IP();                                               \
    } while (0)
#define VM_RELOAD()                                           \
    do {                                                      \
        bytes = st->bytes;                                    \
        pc = st->pc;                                          \
        size = st->size;                                      \
        if constexpr (kPrepared) {                            \
            prep = &st->code->prepared;                       \
            ip = &kNoInsn;                                    \
        }                                                     \
    } while (0)
    // The caller's view after a return that RestoreCaller made; resume is
    // what the call's frame recorded (null: the next instruction looked up).
    // The quick return has it in place; the others share one copy.
#define VM_RESUME_CALLER_HERE(resume)                \
    do {                                             \
        VM_RELOAD();                                 \
        if constexpr (kPrepared) {                   \
            if (const VMInsn* r_ = (resume)) {       \
                lv = ViewOf(st->locals);             \
                ip = r_;                             \
                VM_DISPATCH_IP();                    \
            }                                        \
        }                                            \
        VM_NEXT();                                   \
    } while (0)
#define VM_RESUME_CALLER(resume) \
    do {                         \
        resumeAt = (resume);     \
        goto resume_caller;      \
    } while (0)

    VM_NEXT();

resume_caller:
    VM_RESUME_CALLER_HERE(resumeAt);

L_end:
    // The running code ended by reaching its end.
    if (st->callDepth < 1) goto finished;
    ReleaseLayout(st->code, LayoutAt(st->code, size), sp, 0);
    {
        const VMInsn* resume = st->frame->resume;
        sp = ReturnFromCall(st);
        VM_RESUME_CALLER(resume);
    }

L_push:
    switch (VM_Type1(w)) {
    case VMT_Double:
    case VMT_Int64:
        sp -= kCell;
        std::memcpy(sp, operand, 8);
        break;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool: {
        sp -= kCell;
        std::memset(sp, 0, kCell);
        std::memcpy(sp, operand, 4);
        break;
    }
    case VMT_Int16:
        sp -= kCell;
        PutI32(sp, VM_Imm(w));
        break;
    case VMT_String: {
        uint32_t index;
        std::memcpy(&index, operand, 4);
        sp -= kCell;
        PutStr(sp, PackageString(index));
        break;
    }
    case VMT_DebugString: {
        uint32_t index;
        std::memcpy(&index, operand, 4);
        sp -= kCell;
        PutStr(sp, DebugString(index));
        break;
    }
    case VMT_Var: {
        uint32_t ref;
        std::memcpy(&ref, operand, 4);
        VM_SYNC();
        VM_CHECK(DoPushVar(w, ref, sp, st));
        break;
    }
    default: break;
    }
    VM_NEXT();

L_pushl: {
    uint32_t ref;
    std::memcpy(&ref, operand, 4);
    RValue* slot;
    const int id = int(ref & kVarRefIdMask);
    {
        // A real in a slot copies as plain bytes.
        NXObjectBase* l = st->locals;
        const uint32_t n = uint32_t(id - kVariableIdBase);
        if (l && n < uint32_t(l->slotCount) && l->slots[n].Kind() == VALUE_REAL) {
            sp -= kValueSize;
            PutReal(Val(sp), l->slots[n].val, l->slots[n].flags);
            VM_NEXT();
        }
    }
    if (!LocalSlot(st, id, slot) || slot->Kind() == VALUE_UNSET) {
        VM_SYNC();
        VM_Error(st, "local variable %s(%d, %d) not set before reading it.", VarName(st, VMS_Local, id), id,
                 kArrayNoIndex);
        goto stopped;
    }
    sp -= kValueSize;
    CopyToStack(Val(sp), *slot);
    VM_NEXT();
}

L_pushg: {
    uint32_t ref;
    std::memcpy(&ref, operand, 4);
    const int id = int32_t(ref);
    const int n = id - kVariableIdBase;
    NXObjectBase* g = g_GlobalObject;
    if (!g || n < 0 || n >= g->slotCount || g->slots[n].Kind() == VALUE_UNSET) {
        VM_SYNC();
        VM_Error(st, "global variable %s(%d, %d) not set before reading it.", VarName(st, VMS_Global, id), id,
                 kArrayNoIndex);
        goto stopped;
    }
    sp -= kValueSize;
    CopyToStack(Val(sp), g->slots[n]);
    VM_NEXT();
}

L_pushb: {
    uint32_t ref;
    std::memcpy(&ref, operand, 4);
    const int id = int(ref & kVarRefIdMask);
    if (id >= g_BuiltinVariableCount) {
        VM_SYNC();
        VM_Error(st, "DoPushBuiltin :: variable index is out of range %d max is %d", id, g_BuiltinVariableCount);
        goto stopped;
    }
    sp -= kValueSize;
    RValue* out = Val(sp);
    const BuiltinVariableEntry& e = g_BuiltinVariables[id];
    {
        // A real argument is copied as the argument getter would copy it.
        const int n = e.argument;
        if (n >= 0 && n < g_ArgCount && g_Args && g_Args[n].Kind() == VALUE_REAL) {
            out->val = g_Args[n].val;
            out->flags = g_Args[n].flags;
            out->kind = g_Args[n].kind;
            VM_NEXT();
        }
    }
    *out = RValue_MakeReal(0);
    if (e.getter) e.getter(nullptr, kArrayNoIndex, out);
    StripOwner(out);
    VM_NEXT();
}

L_pushi:
    sp -= kCell;
    PutI32(sp, VM_Imm(w));
    VM_NEXT();

L_pop: {
    if (VM_Type1(w) == VMT_Int16) {  // the move form: no operand
        sp = DoPopMove(w, sp, st->code, at);
        VM_NEXT();
    }
    uint32_t ref;
    std::memcpy(&ref, operand, 4);
    // A real stored into a local slot that holds nothing to release.
    if (VM_TypeByte(w) == (VMT_Var << 4 | VMT_Var) && VM_Imm(w) == VMS_Local &&
        (ref & ~kVarRefIdMask) == (kVarRefNoIndex | kVarRefImmScope)) {
        RValue* v = Val(sp);
        if (v->Kind() == VALUE_REAL) {
            if (RValue* slot = PlainLocalSlot(ViewOf(st->locals), int32_t(ref & kVarRefIdMask) - kVariableIdBase)) {
                PutReal(slot, v->val, v->flags);
                sp += kValueSize;
                VM_NEXT();
            }
        }
    }
    VM_SYNC();
    VM_CHECK(DoPopVar(w, ref, sp, st));
    VM_NEXT();
}

L_dup:
    sp = DoDup(w, sp);
    VM_NEXT();

L_conv: {
    const uint32_t types = VM_TypeByte(w);
    if (types == (VMT_Var << 4 | VMT_Int32) && (VM_ModeByte(w) & 3) == 0) {  // conv.i.v
        double d = GetI32(sp);
        sp -= kCell;
        *Val(sp) = RValue_MakeReal(d);
        VM_NEXT();
    }
    if (types == (VMT_Var << 4 | VMT_Double) && (VM_ModeByte(w) & 3) == 0) {  // conv.d.v
        double d = GetF64(sp);
        sp -= kCell;
        *Val(sp) = RValue_MakeReal(d);
        VM_NEXT();
    }
    if (types == (VMT_Bool << 4 | VMT_Var) && (VM_ModeByte(w) & 3) == 0) {  // conv.v.b
        RValue* v = Val(sp);
        uint32_t k = v->Kind();
        if (k == VALUE_REAL || k == VALUE_BOOL) {
            bool b = v->val > 0.5;
            sp += kValueSize - kCell;
            PutI32(sp, b ? 1 : 0);
            VM_NEXT();
        }
    }
    VM_SYNC();
    VM_CHECK(VM_DoConv(w, sp, st));
    VM_NEXT();
}

L_addsubmul: {
    const uint32_t types = VM_TypeByte(w);
    const int op = VM_OpIndex(w);
    const bool plainMode = (VM_ModeByte(w) & 0xF) == 0;
    if (types == (VMT_Var << 4 | VMT_Var) && plainMode) {
        RValue* b = Val(sp);
        RValue* a = Val(sp + kValueSize);
        if (b->Kind() == VALUE_REAL && a->Kind() == VALUE_REAL) {
            a->val = RealArith(op, a->val, b->val);
            sp += kValueSize;
            VM_NEXT();
        }
    } else if (types == (VMT_Var << 4 | VMT_Var) && VM_IsObjectArith(w)) {
        // Object mode: two reals convert to themselves.
        RValue* b = Val(sp);
        RValue* a = Val(sp + kValueSize);
        if (b->Kind() == VALUE_REAL && a->Kind() == VALUE_REAL) {
            *a = RValue_MakeReal(RealArith(op, a->val, b->val));
            sp += kValueSize;
            VM_NEXT();
        }
    } else if (types == (VMT_Var << 4 | VMT_Int32) && plainMode) {
        RValue* a = Val(sp + kCell);
        if (a->Kind() == VALUE_REAL) {
            a->val = RealArith(op, a->val, double(GetI32(sp)));
            sp += kCell;
            VM_NEXT();
        }
    } else if (types == (VMT_Int32 << 4 | VMT_Int32) && plainMode) {
        uint32_t x = uint32_t(GetI32(sp + kCell)), y = uint32_t(GetI32(sp));
        sp += kCell;
        PutI32(sp, int32_t(op == VMO_Add ? x + y : op == VMO_Sub ? x - y : x * y));
        VM_NEXT();
    } else if (types == (VMT_Double << 4 | VMT_Double) && plainMode) {
        double x = GetF64(sp + kCell), y = GetF64(sp);
        sp += kCell;
        PutF64(sp, RealArith(op, x, y));
        VM_NEXT();
    }
    VM_SYNC();
    VM_CHECK(VM_DoArith(w, sp, st));
    VM_NEXT();
}

L_mod: {
    if (VM_TypeByte(w) == (VMT_Var << 4 | VMT_Int32) && (VM_ModeByte(w) & 0xF) == 0) {
        RValue* a = Val(sp + kCell);
        const int32_t y = GetI32(sp);
        if (a->Kind() == VALUE_REAL && y != 0) {
            a->val = RealModInt(a->val, y);
            sp += kCell;
            VM_NEXT();
        }
    }
    VM_SYNC();
    VM_CHECK(VM_DoArith(w, sp, st));
    VM_NEXT();
}

L_div: {
    // Two reals: their quotient as the full division makes it (a real with
    // flags 0; a zero divisor gives an infinity or a NaN, as IEEE does).
    if (VM_TypeByte(w) == (VMT_Var << 4 | VMT_Var) && (VM_ModeByte(w) & 0xF) == 0) {
        const RValue* b = Val(sp);
        RValue* a = Val(sp + kValueSize);
        if (((a->kind | b->kind) & kValueKindMask) == VALUE_REAL) {
            PutReal(a, a->val / b->val, 0);
            sp += kValueSize;
            VM_NEXT();
        }
    }
    goto L_arith;
}

L_arith:
    VM_SYNC();
    VM_CHECK(VM_DoArith(w, sp, st));
    VM_NEXT();

L_neg:
    VM_SYNC();
    VM_CHECK(VM_DoNeg(w, sp, st));
    VM_NEXT();

L_not:
    VM_SYNC();
    VM_CHECK(VM_DoNot(w, sp, st));
    VM_NEXT();

L_set: {
    const uint32_t types = VM_TypeByte(w);
    const int code = VM_ModeByte(w);
    if (types == (VMT_Var << 4 | VMT_Int32) && code >= VMC_Less && code <= VMC_Greater) {
        RValue* a = Val(sp + kCell);
        if (a->Kind() == VALUE_REAL) {
            const bool r = VM_CompareByDifference(code, a->val - double(GetI32(sp)));
            sp += kValueSize;  // a value and an integer cell give one result cell
            PutI32(sp, r ? 1 : 0);
            VM_NEXT();
        }
    }
    if (types == (VMT_Var << 4 | VMT_Var) && code >= VMC_Less && code <= VMC_Greater) {
        RValue* b = Val(sp);
        RValue* a = Val(sp + kValueSize);
        if (b->Kind() == VALUE_REAL && a->Kind() == VALUE_REAL) {
            const bool r = VM_CompareByDifference(code, a->val - b->val);
            sp += 2 * kValueSize - kCell;
            PutI32(sp, r ? 1 : 0);
            VM_NEXT();
        }
    }
    VM_SYNC();
    VM_CHECK(VM_DoSet(w, sp, st));
    VM_NEXT();
}

L_branch: {
    if ((++g_VMBranchCount & kPumpMask) == 0) {
        VM_SYNC();
        st->sp = sp;
        g_VMHost.processMessages();
        if (st->stopped) goto stopped;  // the pump ended this execution
    }
    const int op = VM_OpIndex(w);
    bool jump = true;
    if (op != VMO_B) {
        const bool v = GetI32(sp) != 0;
        sp += kCell;
        jump = op == VMO_BT ? v : !v;
    }
    if (jump) pc = uint32_t(int64_t(at) + 4 * int64_t(VM_BranchOffset(w)));
    VM_NEXT();
}

L_call: {
    if constexpr (kPrepared) {
        // callv of a script function that needs no locals object: its frame
        // is entered here as P_callscript enters one; the function and this
        // values (objects, nothing to release) lie under the frame.
        if (VM_Type1(w) == VMT_Var) {
            NXObjectBase* self = nullptr;
            int script = kScriptNotAsked;
            VM_SYNC();
            if (const VMCode* callee = QuickValueCallee(sp, st, self, script))
                VM_ENTER_VALUE_CALL(callee, self, VM_Imm(w));
            VM_CHECK(DoCallValue(w, sp, st, script));
            goto L_called;
        }
    }
    {
        int32_t id = 0;
        if (VM_HasOperand(w)) std::memcpy(&id, operand, 4);
        VM_SYNC();
        VM_CHECK(DoCall(w, id, sp, st));
    }
L_called: __attribute__((unused));
    VM_RELOAD();
    if (st->stopped) {
        // A builtin ended this execution: what lies on the stack now is
        // laid out as before the next instruction.
        st->currentPc = st->pc;
        goto stopped;
    }
    VM_NEXT();
}

L_env: {
    VM_SYNC();
    bool jump = false;
    if (VM_OpIndex(w) == VMO_PushEnv) {
        VM_CHECK(DoPushEnv(w, sp, st, jump));
    } else {
        sp = DoPopEnv(w, sp, st, jump);
    }
    if (jump) pc = uint32_t(int64_t(at) + 4 * int64_t(VM_BranchOffset(w)));
    VM_NEXT();
}

L_ret: {
    const int t = VM_Type1(w);
    if (st->callDepth == 0) {
        retType = t;
        st->currentPc = at;
        goto finished;
    }
    RValue value;
    if (t == VMT_Var) {
        // Field by field: the fields were stored apart (see push.l).
        const RValue* v = Val(sp);
        value.v64 = v->v64;
        value.flags = v->flags;
        value.kind = v->kind;
        StripOwner(Val(sp));
    } else if (t == VMT_Int16) {
        RValue_SetUndefined(value);
    } else {
        VM_ItemToValue(value, sp, t);
    }
    VM_SYNC();
    {
        // Items beneath the returned one are released; usually there are none.
        const int32_t layout = LayoutAt(st->code, at);
        if (t == VMT_Int16 || (layout >= 0 && st->code->info.nodes[size_t(layout)].parent >= 0))
            ReleaseLayout(st->code, layout, sp, t == VMT_Int16 ? 0 : 1);
    }
    const VMInsn* resume = st->frame->resume;
    uint8_t* argsEnd = RestoreCaller(st);
    sp = argsEnd - kValueSize;
    std::memcpy(static_cast<void*>(Val(sp)), &value, sizeof value);
    VM_RESUME_CALLER(resume);
}

L_exit:
    if (st->callDepth == 0) {
        retType = -1;
        st->currentPc = at;
        goto finished;
    }
    VM_SYNC();
    ReleaseLayout(st->code, LayoutAt(st->code, at), sp, 0);
    {
        const VMInsn* resume = st->frame->resume;
        sp = ReturnFromCall(st);
        VM_RESUME_CALLER(resume);
    }

L_popz:
    if (VM_OpByte(w) == VMByte::Break) {
        if (VM_Imm(w) == kBreakArrayCheck) {
            const int32_t index = GetI32(sp);
            if (index < 0) {
                VM_SYNC();
                VM_Error(st, "Array index must be +'ve");
                goto stopped;
            }
            if (index >= kArrayRowStride) {
                VM_SYNC();
                VM_Error(st, "Array index must be < %d", kArrayRowStride);
                goto stopped;
            }
        } else if (VM_Imm(w) == 0) {
            // A break word that the code itself carries: the debugger holds
            // the game here when one is attached; then the code goes on.
            VM_SYNC();
            st->sp = sp;
            VM_DebugBreak(st);
        }
        VM_NEXT();
    }
    switch (VM_Type1(w)) {
    case VMT_Double:
    case VMT_Int64:
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool: sp += kCell; break;
    case VMT_String:
        CountedString_ReleaseChecked(GetStr(sp));
        sp += kCell;
        break;
    case VMT_Var:
        if (g_ObjectMode && Val(sp)->Kind() == VALUE_UNSET) [[unlikely]] {
            VM_SYNC();
            g_VMObjectRuntime.throwReferenceError("DoPopNull : Could not find variable");
            goto stopped;
        }
        VM_ReleaseStackValue(Val(sp));
        sp += kValueSize;
        break;
    default: break;
    }
    VM_NEXT();

    // ---- the prepared form's own handlers (never reached by the bytecode form)

#define VM_ENTER(name) \
    T_##name:          \
    VM_LOAD_IP();      \
    goto L_##name;
    VM_ENTER(push)
    VM_ENTER(pushl)
    VM_ENTER(pushg)
    VM_ENTER(pushb)
    VM_ENTER(pushi)
    VM_ENTER(pop)
    VM_ENTER(dup)
    VM_ENTER(conv)
    VM_ENTER(addsubmul)
    VM_ENTER(arith)
    VM_ENTER(div)
    VM_ENTER(mod)
    VM_ENTER(neg)
    VM_ENTER(not)
    VM_ENTER(set)
    VM_ENTER(branch)
    VM_ENTER(call)
    VM_ENTER(env)
    VM_ENTER(ret)
    VM_ENTER(exit)
    VM_ENTER(popz)
#undef VM_ENTER

P_pushcell:
    sp -= kCell;
    std::memcpy(sp, &ip->cell, kCell);
    VM_STEP(1);

P_pushlocal: {
    if (const RValue* v = LocalSlotAt(lv, ip->a)) {
        if (v->Kind() == VALUE_REAL) {
            sp -= kValueSize;
            PutReal(Val(sp), v->val, v->flags);
            VM_STEP(1);
        }
        if (v->Kind() == VALUE_STRING) {
            // The copy rule for a string: one more reference.
            sp -= kValueSize;
            RValue* out = Val(sp);
            out->v64 = v->v64;
            out->flags = v->flags;
            out->kind = v->kind;
            if (v->pStr) ++v->pStr->refCount;
            VM_STEP(1);
        }
    }
    goto T_pushl;
}

P_poplocal: {
    const RValue* v = Val(sp);
    if (v->Kind() == VALUE_REAL) {
        if (RValue* slot = PlainLocalSlot(lv, ip->a)) {
            PutReal(slot, v->val, v->flags);
            sp += kValueSize;
            VM_STEP(1);
        }
    }
    goto T_pop;
}

P_conviv: {
    const double d = GetI32(sp);
    sp -= kValueSize - kCell;
    PutReal(Val(sp), d, 0);
    VM_STEP(1);
}

P_pushreal: {
    // push int or push.d; conv.i.v or conv.d.v: the real as conv makes it.
    double d;
    std::memcpy(&d, &ip->cell, sizeof d);
    sp -= kValueSize;
    PutReal(Val(sp), d, 0);
    VM_STEP(2);
}

P_convdv: {
    const double d = GetF64(sp);
    sp -= kValueSize - kCell;
    PutReal(Val(sp), d, 0);
    VM_STEP(1);
}

#define VM_PREPARED_VV(label, OP)                                    \
label : {                                                            \
    RValue* b = Val(sp);                                             \
    RValue* a = Val(sp + kValueSize);                                \
    if (b->Kind() == VALUE_REAL && a->Kind() == VALUE_REAL) {        \
        a->val = a->val OP b->val;                                   \
        sp += kValueSize;                                            \
        VM_STEP(1);                                                  \
    }                                                                \
    goto T_addsubmul;                                                \
}
#define VM_PREPARED_IV(label, OP)                                    \
label : {                                                            \
    RValue* a = Val(sp + kCell);                                     \
    if (a->Kind() == VALUE_REAL) {                                   \
        a->val = a->val OP double(GetI32(sp));                       \
        sp += kCell;                                                 \
        VM_STEP(1);                                                  \
    }                                                                \
    goto T_addsubmul;                                                \
}
    VM_PREPARED_VV(P_addvv, +)
    VM_PREPARED_VV(P_subvv, -)
    VM_PREPARED_VV(P_mulvv, *)
    // div.v.v of two reals: their quotient with flags 0, as L_div's quick
    // path makes it (a zero divisor gives an infinity or a NaN).
P_divvv : {
    const RValue* b = Val(sp);
    RValue* a = Val(sp + kValueSize);
    if (((a->kind | b->kind) & kValueKindMask) == VALUE_REAL) {
        PutReal(a, a->val / b->val, 0);
        sp += kValueSize;
        VM_STEP(1);
    }
    goto T_div;
}
    VM_PREPARED_IV(P_addiv, +)
    VM_PREPARED_IV(P_subiv, -)
    VM_PREPARED_IV(P_muliv, *)
#undef VM_PREPARED_VV
#undef VM_PREPARED_IV


P_b:
    if (PumpDue()) goto T_branch;
    ++g_VMBranchCount;
    VM_JUMP();

P_bt:
P_bf: {
    if (PumpDue()) goto T_branch;
    ++g_VMBranchCount;
    const bool v = GetI32(sp) != 0;
    sp += kCell;
    if (v == (ip->op == VMP_BT)) VM_JUMP();
    VM_STEP(1);
}

P_comparebranch: {
    // source; push int; set.i.v; bt/bf
    const RValue* a = SourceReal(ip, lv);
    if (!a || PumpDue()) VM_FALLBACK();
    ++g_VMBranchCount;
    if (VM_CompareByDifference(ip->c, a->val - double(ip->b)) == bool(ip->jumpIf)) VM_JUMP();
    VM_STEP(4);
}


    // source; push int; add/sub.i.v; pop.v.v local. The locals reach the
    // slots it names (ip->reach), so they are read without bounds tests; a
    // real read from the destination itself holds nothing to release.
#define VM_SOURCE_ARITH_TO_LOCAL()                                                        \
    do {                                                                                  \
        if (ip->reach > lv.count) VM_FALLBACK();                                          \
        const RValue* a = ip->source == VMPS_Local ? LocalAt(lv, ip->aAt) : SourceReal(ip, lv); \
        if (!a || a->Kind() != VALUE_REAL) VM_FALLBACK();                                 \
        RValue* slot = ip->inPlace ? const_cast<RValue*>(a) : LocalAt(lv, ip->dAt);       \
        if (!HoldsNothingToRelease(slot->kind)) VM_FALLBACK();                            \
        PutReal(slot, RealArith(ip->arith, a->val, double(ip->b)), a->flags);             \
    } while (0)
P_sourcearithtolocal:
    VM_SOURCE_ARITH_TO_LOCAL();
    VM_STEP(ip->span);

P_sourcearithtolocalbranch:
    // The same, then the b that follows it (the last of the span), run as
    // P_b runs it.
    VM_SOURCE_ARITH_TO_LOCAL();
    ip += ip->span - 1;
    goto P_b;
#undef VM_SOURCE_ARITH_TO_LOCAL

    // push.l.v x; push int; add/sub.i.v; pop.v.v x: x plus the constant as
    // a real (cell; a subtraction adds its negation, which IEEE arithmetic
    // defines it as). The slot keeps its flags and becomes a plain real.
#define VM_ADD_TO_LOCAL()                                   \
    do {                                                    \
        if (ip->reach > lv.count) VM_FALLBACK();            \
        RValue* x = LocalAt(lv, ip->aAt);                   \
        if (x->Kind() != VALUE_REAL) VM_FALLBACK();         \
        double k;                                           \
        std::memcpy(&k, &ip->cell, 8);                      \
        x->val += k;                                        \
        x->kind = VALUE_REAL;                               \
    } while (0)
P_addtolocal:
    VM_ADD_TO_LOCAL();
    VM_STEP(ip->span);

P_addtolocalbranch:
    VM_ADD_TO_LOCAL();
    ip += ip->span - 1;
    goto P_b;
#undef VM_ADD_TO_LOCAL

    // A real value against a constant (the real in cell), then bt/bf; the
    // comparisons as VM_CompareByDifference makes them. MISSING says the value
    // is not there (the plain instructions then run), VALUE is where it is.
#define VM_REAL_COMPARE_BRANCH(label, MISSING, VALUE, TEST)                  \
label : {                                                                    \
    if (MISSING) VM_FALLBACK();                                              \
    const RValue* x = VALUE;                                                 \
    if (x->Kind() != VALUE_REAL || PumpDue()) VM_FALLBACK();                 \
    ++g_VMBranchCount;                                                       \
    double k;                                                                \
    std::memcpy(&k, &ip->cell, 8);                                           \
    const double d = x->val - k, e = g_CompareEpsilon;                       \
    if (BranchTaken(TEST, ip)) VM_JUMP();                                    \
    VM_STEP(4);                                                              \
}
    // A real local.
#define VM_LOCAL_COMPARE_BRANCH(label, TEST) \
    VM_REAL_COMPARE_BRANCH(label, ip->reach > lv.count, LocalAt(lv, ip->aAt), TEST)
    VM_LOCAL_COMPARE_BRANCH(P_locallessbranch, d < -e)
    VM_LOCAL_COMPARE_BRANCH(P_locallessequalbranch, d <= e)
    VM_LOCAL_COMPARE_BRANCH(P_localgreaterequalbranch, d >= -e)
    VM_LOCAL_COMPARE_BRANCH(P_localgreaterbranch, d > e)
#undef VM_LOCAL_COMPARE_BRANCH

    // A loop's step of local x, the b back to the loop's test (at target)
    // and that test of x (see P_addtolocal and P_locallessbranch). The two
    // branches count at once unless one of them would pump: then, when the
    // b would, the b runs the plain way; when the test's branch would, the
    // test runs on its own (and falls back to the plain way).
    // The b after a loop's step and the test at its target of v, the
    // stepped local's new value (k a double in scope).
#define VM_STEP_TEST_TAIL(TEST)                                              \
    const uint32_t counted = g_VMBranchCount + 2;                            \
    if (__builtin_expect(PumpDueWithin2(counted), 0)) {                      \
        if (PumpDue()) {                                                     \
            ip += ip->span - 1;                                              \
            goto T_branch;                                                   \
        }                                                                    \
        ++g_VMBranchCount;                                                   \
        VM_JUMP();                                                           \
    }                                                                        \
    g_VMBranchCount = counted;                                               \
    ip = JumpTarget(ip);                                                     \
    std::memcpy(&k, &ip->cell, 8);                                           \
    const double d = v - k, e = g_CompareEpsilon;                            \
    if (BranchTaken(TEST, ip)) VM_JUMP();                                    \
    VM_STEP(4);
#define VM_STEP_COMPARE_BRANCH(label, TEST)                                  \
label : {                                                                    \
    if (ip->reach > lv.count) VM_FALLBACK();                                 \
    RValue* x = LocalAt(lv, ip->aAt);                                        \
    if (x->Kind() != VALUE_REAL) VM_FALLBACK();                              \
    double k;                                                                \
    std::memcpy(&k, &ip->cell, 8);                                           \
    const double v = x->val + k;                                             \
    x->val = v;                                                              \
    x->kind = VALUE_REAL;                                                    \
    VM_STEP_TEST_TAIL(TEST)                                                  \
}
    // push.l.v y; push.l.v z; add/sub/mul.v.v; pop.v.v x of real locals, x
    // holding nothing to release, the result left in the double v; it keeps
    // y's flags, as the plain instructions leave it. The locals reach the
    // three slots (ip->reach). ARITH is the operation (see VM_ArithHandlers).
#define VM_LOCALS_ARITH_TO_LOCAL(v, ARITH)                                                         \
    if (ip->reach > lv.count) VM_FALLBACK();                                                       \
    const RValue* y = LocalAt(lv, ip->eAt);                                                        \
    const RValue* z = LocalAt(lv, ip->aAt);                                                        \
    RValue* x = LocalAt(lv, ip->dAt);                                                              \
    if (((y->kind | z->kind) & kValueKindMask) != VALUE_REAL || !HoldsNothingToRelease(x->kind))  \
        VM_FALLBACK();                                                                             \
    if (ip->jumpIf) {                                                                              \
        g_VariableNotFound = false;                                                                \
        g_ArrayIndexError.failed = false;                                                          \
    }                                                                                              \
    const double v = RealArith(ARITH, y->val, z->val);                                             \
    PutReal(x, v, y->flags);
    // That, the b back to the loop's test (at target) and that test of x, as
    // P_steplessbranch runs them.
#define VM_LOCALS_STEP_COMPARE_BRANCH(label, TEST, ARITH) \
label : {                                                 \
    VM_LOCALS_ARITH_TO_LOCAL(v, ARITH)                    \
    double k;                                      \
    VM_STEP_TEST_TAIL(TEST)                        \
}
    // A real argument (see P_locallessbranch); an argument the call did not
    // pass (ip->argument past the count, or -1 for a builtin variable that is
    // no argument) and any other kind run the plain push.b.
#define VM_ARGUMENT_COMPARE_BRANCH(label, TEST)                                                        \
    VM_REAL_COMPARE_BRANCH(label, uint32_t(ip->argument) >= uint32_t(lv.argCount), lv.args + ip->argument, \
                           TEST)
    VM_ARGUMENT_COMPARE_BRANCH(P_argumentlessbranch, d < -e)
    VM_ARGUMENT_COMPARE_BRANCH(P_argumentlessequalbranch, d <= e)
    VM_ARGUMENT_COMPARE_BRANCH(P_argumentgreaterequalbranch, d >= -e)
    VM_ARGUMENT_COMPARE_BRANCH(P_argumentgreaterbranch, d > e)
#undef VM_ARGUMENT_COMPARE_BRANCH
#undef VM_REAL_COMPARE_BRANCH

P_argumentadd: {
    // push.b.v argument; push int; add/sub.i.v: the real argument plus the
    // real in cell, copied whole as push.b copies it (flags and kind).
    if (uint32_t(ip->argument) >= uint32_t(lv.argCount)) VM_FALLBACK();
    const RValue* a = lv.args + ip->argument;
    if (a->Kind() != VALUE_REAL) VM_FALLBACK();
    double k;
    std::memcpy(&k, &ip->cell, 8);
    const double v = a->val + k;
    const uint32_t flags = a->flags, kind = a->kind;
    sp -= kValueSize;
    RValue* out = Val(sp);
    out->val = v;
    out->flags = flags;
    out->kind = kind;
    VM_STEP(ip->span);
}

    VM_STEP_COMPARE_BRANCH(P_steplessbranch, d < -e)
    VM_STEP_COMPARE_BRANCH(P_steplessequalbranch, d <= e)
    VM_STEP_COMPARE_BRANCH(P_stepgreaterequalbranch, d >= -e)
    VM_STEP_COMPARE_BRANCH(P_stepgreaterbranch, d > e)
    VM_LOCALS_STEP_COMPARE_BRANCH(P_localssteplessbranch, d < -e, ip->arith)
    VM_LOCALS_STEP_COMPARE_BRANCH(P_localssteplessequalbranch, d <= e, ip->arith)
    VM_LOCALS_STEP_COMPARE_BRANCH(P_localsstepgreaterequalbranch, d >= -e, ip->arith)
    VM_LOCALS_STEP_COMPARE_BRANCH(P_localsstepgreaterbranch, d > e, ip->arith)
    // A loop's step is nearly always an addition: those have their own.
    VM_LOCALS_STEP_COMPARE_BRANCH(A_localssteplessbranch_add, d < -e, VMO_Add)
    VM_LOCALS_STEP_COMPARE_BRANCH(A_localssteplessequalbranch_add, d <= e, VMO_Add)
    VM_LOCALS_STEP_COMPARE_BRANCH(A_localsstepgreaterequalbranch_add, d >= -e, VMO_Add)
    VM_LOCALS_STEP_COMPARE_BRANCH(A_localsstepgreaterbranch_add, d > e, VMO_Add)
#undef VM_LOCALS_STEP_COMPARE_BRANCH
#undef VM_STEP_COMPARE_BRANCH
#undef VM_STEP_TEST_TAIL

// A combined arithmetic instruction's handlers: P_NAME reads its operation
// from the instruction, A_NAME_add, _sub and _mul have it fixed (the
// prepared code jumps to one of those, see VMArithHandlers).
#define VM_ARITH_FAMILY(NAME, BODY) \
    P_##NAME:                       \
    BODY(ip->arith)                 \
    A_##NAME##_add:                 \
    BODY(VMO_Add)                   \
    A_##NAME##_sub:                 \
    BODY(VMO_Sub)                   \
    A_##NAME##_mul:                 \
    BODY(VMO_Mul)

    // source; push int; add/sub/mul/mod.i.v
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_SOURCEARITH(ARITH)                                                                          \
    {                                                                                                       \
        const RValue* a = SourceReal(ip, lv);                                                               \
        if (!a || (ARITH == VMO_Mod && ip->b == 0)) VM_FALLBACK();                                          \
        const double x = a->val, y = double(ip->b);                                                         \
        sp -= kValueSize;                                                                                   \
        PutReal(Val(sp), ARITH == VMO_Mod ? RealModDivisor(x, ip->b, ip->divisor) : RealArith(ARITH, x, y), \
                a->flags);                                                                                  \
        if (ip->source == VMPS_Argument) Val(sp)->kind = a->kind; /* copied whole, as push.b copies it */   \
        VM_STEP(ip->span);                                                                                  \
    }
VM_ARITH_FAMILY(sourcearith, VM_BODY_SOURCEARITH)
#undef VM_BODY_SOURCEARITH

    // add/sub/mul.v.v; pop.v.v local
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHVVTOLOCAL(ARITH)                                                            \
    {                                                                                            \
        RValue* b = Val(sp);                                                                     \
        RValue* a = Val(sp + kValueSize);                                                        \
        RValue* slot = nullptr;                                                                  \
        if (b->Kind() == VALUE_REAL && a->Kind() == VALUE_REAL) {                                \
            slot = PlainLocalSlot(lv, ip->d);                                                    \
        } else if (ARITH == VMO_Add && b->Kind() == VALUE_STRING && a->Kind() == VALUE_STRING) { \
            if (RValue* into = LocalSlotAt(lv, ip->d)) {                                         \
                ConcatIntoLocal(into, a, b);                                                     \
                sp += 2 * kValueSize;                                                            \
                VM_STEP(2);                                                                      \
            }                                                                                    \
        }                                                                                        \
        if (!slot) goto T_addsubmul;                                                             \
        PutReal(slot, RealArith(ARITH, a->val, b->val), a->flags);                               \
        sp += 2 * kValueSize;                                                                    \
        VM_STEP(2);                                                                              \
    }
VM_ARITH_FAMILY(arithvvtolocal, VM_BODY_ARITHVVTOLOCAL)
#undef VM_BODY_ARITHVVTOLOCAL

    // add/sub/mul.v.v of object mode: two reals convert to themselves, the
    // result a real with flags 0 (as L_addsubmul makes it); anything else
    // through the operation's own handler.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_OBJECTARITHVV(ARITH)                                 \
    {                                                                \
        const RValue* b = Val(sp);                                   \
        RValue* a = Val(sp + kValueSize);                            \
        if (((a->kind | b->kind) & kValueKindMask) != VALUE_REAL) goto T_addsubmul; \
        *a = RValue_MakeReal(RealArith(ARITH, a->val, b->val));      \
        sp += kValueSize;                                            \
        VM_STEP(1);                                                  \
    }
VM_ARITH_FAMILY(objectarithvv, VM_BODY_OBJECTARITHVV)
#undef VM_BODY_OBJECTARITHVV

    // A typed constant beside a value that holds a real: the result as the
    // full operation writes it, a real value with flags 0 where the value
    // was (beneath) or, when the value is on top, in the place of both.
    // x.d.v: the value beneath op the real on top.
#define VM_BODY_ARITHDV(ARITH)                                        \
    {                                                                 \
        RValue* a = Val(sp + kCell);                                  \
        if (a->Kind() != VALUE_REAL) VM_FALLBACK();                   \
        PutReal(a, RealArithDiv(ARITH, a->val, GetF64(sp)), 0);       \
        sp += kCell;                                                  \
        VM_STEP(1);                                                   \
    }
VM_ARITH_FAMILY(arithdv, VM_BODY_ARITHDV)
#undef VM_BODY_ARITHDV
    // x.v.d and x.v.i: the real or the integer beneath op the value on top.
#define VM_BODY_ARITHVX(ARITH, BENEATH)                               \
    {                                                                 \
        const RValue* b = Val(sp);                                    \
        if (b->Kind() != VALUE_REAL) VM_FALLBACK();                   \
        const double r = RealArithDiv(ARITH, BENEATH, b->val);        \
        sp += kCell;                                                  \
        PutReal(Val(sp), r, 0);                                       \
        VM_STEP(1);                                                   \
    }
#define VM_BODY_ARITHVD(ARITH) VM_BODY_ARITHVX(ARITH, GetF64(sp + kValueSize))
#define VM_BODY_ARITHVI(ARITH) VM_BODY_ARITHVX(ARITH, double(GetI32(sp + kValueSize)))
VM_ARITH_FAMILY(arithvd, VM_BODY_ARITHVD)
VM_ARITH_FAMILY(arithvi, VM_BODY_ARITHVI)
#undef VM_BODY_ARITHVD
#undef VM_BODY_ARITHVI
#undef VM_BODY_ARITHVX

P_diviv: {
    RValue* a = Val(sp + kCell);
    if (a->Kind() != VALUE_REAL) VM_FALLBACK();
    PutReal(a, a->val / double(GetI32(sp)), 0);
    sp += kCell;
    VM_STEP(1);
}

    // mod.i.v as L_mod's quick path computes it (the value keeps its flags).
P_modiv: {
    RValue* a = Val(sp + kCell);
    const int32_t y = GetI32(sp);
    if (a->Kind() != VALUE_REAL || y == 0) VM_FALLBACK();
    a->val = RealModInt(a->val, y);
    sp += kCell;
    VM_STEP(1);
}

    // pop.v.i and pop.v.d into a local that holds nothing to release: the
    // real the item converts to, flags 0.
P_poplocalint:
    if (RValue* slot = PlainLocalSlot(lv, ip->a)) {
        PutReal(slot, double(GetI32(sp)), 0);
        sp += kCell;
        VM_STEP(1);
    }
    goto T_pop;

P_constanttolocal:
    // push int or push.d; pop.v.i or pop.v.d into a local: the real as the
    // typed pop stores it (see P_poplocalint).
    if (RValue* slot = PlainLocalSlot(lv, ip->a)) {
        PutReal(slot, CellReal(ip), 0);
        VM_STEP(2);
    }
    VM_FALLBACK();

P_copylocal:
    // push local a; pop.v.v local d: a real copied as the push and the pop
    // copy it (its flags too), into a slot holding nothing to release.
    if (ip->reach <= lv.count) {
        const RValue* x = LocalAt(lv, ip->aAt);
        RValue* y = LocalAt(lv, ip->dAt);
        if (x->Kind() == VALUE_REAL && HoldsNothingToRelease(y->kind)) {
            if (ip->jumpIf) {
                g_VariableNotFound = false;
                g_ArrayIndexError.failed = false;
            }
            PutReal(y, x->val, x->flags);
            VM_STEP(2);
        }
    }
    VM_FALLBACK();

P_poplocalreal:
    if (RValue* slot = PlainLocalSlot(lv, ip->a)) {
        PutReal(slot, GetF64(sp), 0);
        sp += kCell;
        VM_STEP(1);
    }
    goto T_pop;

    // set (lt to gt) and the bt or bf after it: the comparison of the real
    // beneath with the real on top as set makes it, and the branch. Another
    // kind of operand, or a message pump due, runs the set the plain way.
#define VM_SET_BRANCH(label, REALS, BENEATH, TOP, BYTES)                           \
label : {                                                                          \
    if (!(REALS) || PumpDue()) VM_FALLBACK();                                      \
    ++g_VMBranchCount;                                                             \
    const bool holds = VM_CompareByDifference(ip->c, (BENEATH) - (TOP));           \
    sp += (BYTES);                                                                 \
    if (holds == bool(ip->jumpIf)) VM_JUMP();                                      \
    VM_STEP(2);                                                                    \
}
    VM_SET_BRANCH(P_setbranchvv, ((Val(sp)->kind | Val(sp + kValueSize)->kind) & kValueKindMask) == VALUE_REAL,
                  Val(sp + kValueSize)->val, Val(sp)->val, 2 * kValueSize)
    VM_SET_BRANCH(P_setbranchiv, Val(sp + kCell)->Kind() == VALUE_REAL, Val(sp + kCell)->val, double(GetI32(sp)),
                  kCell + kValueSize)
    VM_SET_BRANCH(P_setbranchdv, Val(sp + kCell)->Kind() == VALUE_REAL, Val(sp + kCell)->val, GetF64(sp),
                  kCell + kValueSize)
    VM_SET_BRANCH(P_setbranchvi, Val(sp)->Kind() == VALUE_REAL, double(GetI32(sp + kValueSize)), Val(sp)->val,
                  kCell + kValueSize)
    VM_SET_BRANCH(P_setbranchvd, Val(sp)->Kind() == VALUE_REAL, GetF64(sp + kValueSize), Val(sp)->val,
                  kCell + kValueSize)
#undef VM_SET_BRANCH

P_localssetbranch: {
    // push local a; push local e; set.v.v; bt/bf: two real locals compared
    // as set compares them (a beneath, e on top), and the branch. The locals
    // reach both slots (ip->reach). Otherwise the first push runs the plain
    // way and the rest one by one.
    if (ip->reach > lv.count || PumpDue()) VM_FALLBACK();
    const RValue* x = LocalAt(lv, ip->aAt);
    const RValue* y = LocalAt(lv, ip->eAt);
    if (((x->kind | y->kind) & kValueKindMask) != VALUE_REAL) VM_FALLBACK();
    if (ip->clears) {
        g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
    }
    ++g_VMBranchCount;
    if (VM_CompareByDifference(ip->c, x->val - y->val) == bool(ip->jumpIf)) VM_JUMP();
    VM_STEP(4);
}

P_localsourcearithtolocal: {
    // push.l.v; source; push int; add/sub/mul/mod.i.v; add/sub/mul.v.v; pop.v.v local
    const RValue* x = LocalSlotAt(lv, ip->e);
    const RValue* a = x && x->Kind() == VALUE_REAL ? SourceReal(ip, lv) : nullptr;
    RValue* slot = nullptr;
    if (a && !(ip->arith == VMO_Mod && ip->b == 0))
        slot = ip->inPlace ? const_cast<RValue*>(x) : PlainLocalSlot(lv, ip->d);
    if (!slot) VM_FALLBACK();
    const double y =
        ip->arith == VMO_Mod ? RealModDivisor(a->val, ip->b, ip->divisor) : RealArith(ip->arith, a->val, double(ip->b));
    PutReal(slot, RealArith(ip->c, x->val, y), x->flags);
    VM_STEP(6);
}

P_localrealarithtolocal: {
    // push local; push local; push.d; conv.d.v; add/sub/mul.v.v; add/sub/mul.v.v; pop.v.v local
    const RValue* x = LocalSlotAt(lv, ip->e);
    const RValue* y = LocalSlotAt(lv, ip->a);
    if (!x || !y || x->Kind() != VALUE_REAL || y->Kind() != VALUE_REAL) VM_FALLBACK();
    RValue* slot = ip->inPlace ? const_cast<RValue*>(x) : PlainLocalSlot(lv, ip->d);
    if (!slot) VM_FALLBACK();
    if (ip->jumpIf) {
        g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
    }
    double k;
    std::memcpy(&k, &ip->cell, 8);
    PutReal(slot, RealArith(ip->c, x->val, RealArith(ip->arith, y->val, k)), x->flags);
    VM_STEP(7);
}

P_constanttoelement: {
    // push int or push.d; conv; push.l.v i; conv.v.i; pop.v.v a[]: the real
    // constant (in cell) into the element a real local indexes (see
    // P_indexedpopelement). The locals reach both slots (ip->reach).
    if (ip->reach > lv.count) VM_FALLBACK();
    const RValue* i = LocalAt(lv, ip->eAt);
    if (i->Kind() != VALUE_REAL) VM_FALLBACK();
    RValue* cell = WritableArrayCell(LocalAt(lv, ip->aAt), Real_ToInt32(i->val));
    if (!cell) VM_FALLBACK();
    if (ip->jumpIf) g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    double k;
    std::memcpy(&k, &ip->cell, 8);
    PutReal(cell, k, 0);
    VM_STEP(5);
}

    // A loop's head running the loop round (see RunStoreLoop), once the
    // locals reach the slots of the head and of the step (the test reads the
    // loop's local, which the head reads too).
#define VM_RUN_LOOP(STEP, RUNNERS, HEAD)                                   \
    do {                                                                   \
        const VMInsn* step = (STEP);                                       \
        const VMInsn* test = JumpTarget(step);                             \
        if (ip->reach > lv.count || step->reach > lv.count) goto HEAD;     \
        switch (RUNNERS[LoopRunnerOf(step)](ip, step, test, lv.slots)) {   \
        case LoopEnd::Head: goto HEAD;                                     \
        case LoopEnd::Body: VM_STEP(ip->span);                             \
        case LoopEnd::Done: ip = JumpTarget(test); VM_DISPATCH_IP();       \
        }                                                                  \
        goto HEAD;                                                         \
    } while (0)
P_constanttoelementloop:
    VM_RUN_LOOP(ip + ip->span, kStoreLoops<false>, P_constanttoelement);
P_localtoelementloop:
    VM_RUN_LOOP(ip + ip->span, kStoreLoops<true>, P_localtoelement);
P_elementcompareloop:
    VM_RUN_LOOP(JumpTarget(ip), kCompareLoops, P_elementcomparebranch);
#undef VM_RUN_LOOP

#define VM_LOCALS_ARITH_TO_LOCAL_STEP(label, ARITH) \
label : {                                            \
    VM_LOCALS_ARITH_TO_LOCAL(v, ARITH)               \
    VM_STEP(4);                                      \
}
    VM_LOCALS_ARITH_TO_LOCAL_STEP(P_localsarithtolocal, ip->arith)
    VM_LOCALS_ARITH_TO_LOCAL_STEP(A_localsarithtolocal_add, VMO_Add)
    VM_LOCALS_ARITH_TO_LOCAL_STEP(A_localsarithtolocal_sub, VMO_Sub)
    VM_LOCALS_ARITH_TO_LOCAL_STEP(A_localsarithtolocal_mul, VMO_Mul)
#undef VM_LOCALS_ARITH_TO_LOCAL_STEP

P_localsarithtolocalbranch: {
    VM_LOCALS_ARITH_TO_LOCAL(v, ip->arith)
    ip += 4;
    goto P_b;
}
#undef VM_LOCALS_ARITH_TO_LOCAL

P_pushstring: {
    // push.s; conv.s.v: the package string's new copy as a value.
    sp -= kValueSize;
    RValue* v = Val(sp);
    v->v64 = 0;
    v->pStr = PackageString(uint32_t(ip->cell));
    v->flags = 0;
    v->kind = VALUE_STRING;
    VM_STEP(2);
}

P_appendtolocal: {
    // push local; push.s; conv.s.v; add.v.v; pop.v.v the same local: when the
    // local alone holds its string and the string's block has room, the
    // text goes on its end there; otherwise the plain way (whose append makes
    // a string with room for more).
    RValue* slot = LocalSlotAt(lv, ip->a);
    if (!slot || slot->Kind() != VALUE_STRING) VM_FALLBACK();
    size_t n = 0;
    const char* text = g_VMHost.packageString(uint32_t(ip->cell), &n);
    if (!VM_AppendToSole(slot->pStr, text ? text : "", text ? n : 0)) VM_FALLBACK();
    if (ip->jumpIf) {
        g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
    }
    slot->flags = 0;
    slot->kind = VALUE_STRING;
    VM_STEP(5);
}

    // x = y + z mod k with y and z locals: the locals reach the slots it
    // names, so one test covers their bounds; a destination that holds a
    // real or nothing to release is written as plain bytes. In place, x is
    // y and keeps its flags.
#define VM_LOCAL_MOD_TO_LOCAL(label, IN_PLACE)                                                       \
label : {                                                                                            \
    if (__builtin_expect(ip->reach > lv.count, 0)) VM_FALLBACK();                                   \
    RValue* y = LocalAt(lv, ip->eAt);                                                                \
    const RValue* z = LocalAt(lv, ip->aAt);                                                          \
    RValue* slot = IN_PLACE ? y : LocalAt(lv, ip->dAt);                                              \
    if (__builtin_expect(y->Kind() != VALUE_REAL || z->Kind() != VALUE_REAL, 0)) VM_FALLBACK();     \
    if (!IN_PLACE && __builtin_expect(!HoldsNothingToRelease(slot->kind), 0)) VM_FALLBACK();         \
    const double r = RealModDivisor(z->val, ip->b, ip->divisor);                                    \
    if (IN_PLACE) {                                                                                  \
        y->val += r;                                                                                 \
        y->kind = VALUE_REAL;                                                                        \
    } else {                                                                                         \
        PutReal(slot, y->val + r, y->flags);                                                         \
    }                                                                                                \
    VM_STEP(6);                                                                                      \
}
    VM_LOCAL_MOD_TO_LOCAL(P_localmodtolocal, false)
    VM_LOCAL_MOD_TO_LOCAL(P_localmodinplace, true)
#undef VM_LOCAL_MOD_TO_LOCAL

P_selfarithtoself: {
    // push.v self.x; push int; add/sub/mul.i.v; pop.v.v self.y, with x and y
    // slots of self: the value read keeps its flags and kind, as the copies
    // of the plain instructions keep them.
    NXObjectBase* self = st->self;
    const uint32_t from = uint32_t(ip->a), to = uint32_t(ip->d);
    if (!self || !self->slots || from >= uint32_t(self->slotCount) || to >= uint32_t(self->slotCount))
        goto T_push;
    const RValue* x = &self->slots[from];
    RValue* y = &self->slots[to];
    if (x->Kind() != VALUE_REAL || !HoldsNothingToRelease(y->kind)) goto T_push;
    g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    const uint32_t flags = x->flags, kind = x->kind;
    y->val = RealArith(ip->arith, x->val, double(ip->b));
    y->flags = flags;
    y->kind = kind;
    VM_STEP(4);
}

P_convvi: {
    const RValue* v = Val(sp);
    if (v->Kind() == VALUE_REAL || v->Kind() == VALUE_BOOL) {
        const int32_t i = Real_ToInt32(v->val);
        sp += kValueSize - kCell;
        PutI32(sp, i);
        VM_STEP(1);
    }
    goto T_conv;
}

    // push.v of an element of a local's (or an instance variable's) array: a
    // real element read as the variable read reads it; the array's first
    // reader becomes its owner when it has none.
    // Where the index comes from: an integer on the stack (the element
    // instruction alone, FORM INT), the value on the stack that conv.v.i
    // takes (FORM VALUE: the conversion and the element instruction at
    // once), or local e plus the real in cell (FORM OFFSET: the sum, its
    // conversion and the element instruction at once). An index value that
    // is not a real runs the first instruction the plain way. Per form:
    // whether the index applies, the index, the stack bytes it takes, the
    // instructions it spans, what a miss runs and what the pushes of the
    // index leave of the look-up flags beside what the store clears.
#define VM_INDEXED_INT true
#define VM_INDEX_INT GetI32(sp)
#define VM_INDEX_BYTES_INT kCell
#define VM_SPAN_INT 1
#define VM_MISS_INT(PLAIN) goto PLAIN
#define VM_INDEX_FLAGS_INT()
#define VM_INDEXED_VALUE (Val(sp)->Kind() == VALUE_REAL)
#define VM_INDEX_VALUE Real_ToInt32(Val(sp)->val)
#define VM_INDEX_BYTES_VALUE kValueSize
#define VM_SPAN_VALUE 2
#define VM_MISS_VALUE(PLAIN) VM_FALLBACK()
#define VM_INDEX_FLAGS_VALUE()
#define VM_INDEXED_OFFSET (ip->reach <= lv.count && LocalAt(lv, ip->eAt)->Kind() == VALUE_REAL)
#define VM_INDEX_OFFSET Real_ToInt32(LocalAt(lv, ip->eAt)->val + CellReal(ip))
#define VM_INDEX_BYTES_OFFSET 0
#define VM_SPAN_OFFSET ip->span
#define VM_MISS_OFFSET(PLAIN) VM_FALLBACK()
#define VM_INDEX_FLAGS_OFFSET() \
    if (ip->jumpIf) g_VariableNotFound = false  // the index local read by push.v
#define VM_PUSH_ELEMENT(label, VAR, FORM)                                     \
label : {                                                                     \
    if (!(VM_INDEXED_##FORM)) VM_MISS_##FORM(T_push);                         \
    RValue* var = (VAR);                                                      \
    const RValue* cell = var ? ArrayElement(var, VM_INDEX_##FORM) : nullptr;  \
    if (!cell || cell->Kind() != VALUE_REAL) VM_MISS_##FORM(T_push);          \
    if (!var->pArr->owner) var->pArr->owner = var;                            \
    g_VariableNotFound = false;                                               \
    g_ArrayIndexError.failed = false;                                         \
    const double v = cell->val;                                               \
    const uint32_t flags = cell->flags, kind = cell->kind;                    \
    sp -= kValueSize - VM_INDEX_BYTES_##FORM;                                 \
    RValue* out = Val(sp);                                                    \
    out->val = v;                                                             \
    out->flags = flags;                                                       \
    out->kind = kind;                                                         \
    VM_STEP(VM_SPAN_##FORM);                                                  \
}
    VM_PUSH_ELEMENT(P_pushlocalelement, LocalSlotAt(lv, ip->a), INT)
    VM_PUSH_ELEMENT(P_pushselfelement, ObjectSlot(st->self, ip->a), INT)
    VM_PUSH_ELEMENT(P_pushlocalelementat, LocalSlotAt(lv, ip->a), VALUE)
    VM_PUSH_ELEMENT(P_pushselfelementat, ObjectSlot(st->self, ip->a), VALUE)
    VM_PUSH_ELEMENT(P_pushlocalelementoffset, LocalAt(lv, ip->aAt), OFFSET)
    VM_PUSH_ELEMENT(P_pushselfelementoffset, ObjectSlot(st->self, ip->a), OFFSET)
#undef VM_PUSH_ELEMENT

    // pop.v.v into an element: a real stored into an element of an array
    // that its slot owns, over a cell holding nothing to release or just past
    // a row's end within its storage; the rest (new rows, growth, copies on
    // write, errors) the plain way.
#define VM_POP_ELEMENT(label, VAR, FORM)                                      \
label : {                                                                     \
    const RValue* v = Val(sp + VM_INDEX_BYTES_##FORM);                        \
    if (!(VM_INDEXED_##FORM)) VM_MISS_##FORM(T_pop);                          \
    RValue* var = v->Kind() == VALUE_REAL ? (VAR) : nullptr;                  \
    RValue* cell = var ? WritableArrayCell(var, VM_INDEX_##FORM) : nullptr;   \
    if (!cell) VM_MISS_##FORM(T_pop);                                         \
    VM_INDEX_FLAGS_##FORM();                                                  \
    g_ArrayIndexError.failed = false;                                         \
    cell->v64 = v->v64;                                                       \
    cell->flags = v->flags;                                                   \
    cell->kind = v->kind;                                                     \
    sp += VM_INDEX_BYTES_##FORM + kValueSize;                                 \
    VM_STEP(VM_SPAN_##FORM);                                                  \
}
    VM_POP_ELEMENT(P_poplocalelement, LocalSlotAt(lv, ip->a), INT)
    VM_POP_ELEMENT(P_popselfelement, ObjectSlot(st->self, ip->a), INT)
    VM_POP_ELEMENT(P_poplocalelementat, LocalSlotAt(lv, ip->a), VALUE)
    VM_POP_ELEMENT(P_popselfelementat, ObjectSlot(st->self, ip->a), VALUE)
    VM_POP_ELEMENT(P_poplocalelementoffset, LocalAt(lv, ip->aAt), OFFSET)
    VM_POP_ELEMENT(P_popselfelementoffset, ObjectSlot(st->self, ip->a), OFFSET)
#undef VM_POP_ELEMENT
#undef VM_INDEXED_INT
#undef VM_INDEX_INT
#undef VM_INDEX_BYTES_INT
#undef VM_SPAN_INT
#undef VM_MISS_INT
#undef VM_INDEX_FLAGS_INT
#undef VM_INDEXED_VALUE
#undef VM_INDEX_VALUE
#undef VM_INDEX_BYTES_VALUE
#undef VM_SPAN_VALUE
#undef VM_MISS_VALUE
#undef VM_INDEX_FLAGS_VALUE
#undef VM_INDEXED_OFFSET
#undef VM_INDEX_OFFSET
#undef VM_INDEX_BYTES_OFFSET
#undef VM_SPAN_OFFSET
#undef VM_MISS_OFFSET
#undef VM_INDEX_FLAGS_OFFSET

P_indexedpushelement: {
    // push.l.v local; conv.v.i; push.v local[]: a real element at the index
    // a real local gives.
    // The locals reach both slots (ip->reach).
    if (ip->reach > lv.count) VM_FALLBACK();
    const RValue* i = LocalAt(lv, ip->eAt);
    if (i->Kind() != VALUE_REAL) VM_FALLBACK();
    const RValue* cell = TakeRealElement(LocalAt(lv, ip->aAt), i->val);
    if (!cell) VM_FALLBACK();
    sp = PushRealCopy(sp, cell);
    VM_STEP(3);
}

P_indexedpushfirst: {
    // P_indexedpushelement for an instruction that begins with the indexed
    // push and whose own quick path did not apply: the same push, with the
    // slots' bounds tested one by one (ip->reach may cover more slots).
    const RValue* i = LocalSlotAt(lv, ip->e);
    RValue* var = i && i->Kind() == VALUE_REAL ? LocalSlotAt(lv, ip->a) : nullptr;
    const RValue* cell = var ? TakeRealElement(var, i->val) : nullptr;
    if (!cell) VM_FALLBACK();
    sp = PushRealCopy(sp, cell);
    VM_STEP(3);
}

P_indexedpopelement: {
    // push.l.v local; conv.v.i; pop.v.v local[]: the real on the stack into
    // the element at the index a real local gives (see P_poplocalelement).
    // The locals reach both slots (ip->reach).
    if (ip->reach > lv.count) VM_FALLBACK();
    const RValue* i = LocalAt(lv, ip->eAt);
    const RValue* v = Val(sp);
    if (((i->kind | v->kind) & kValueKindMask) != VALUE_REAL) VM_FALLBACK();
    RValue* cell = WritableArrayCell(LocalAt(lv, ip->aAt), Real_ToInt32(i->val));
    if (!cell) VM_FALLBACK();
    g_ArrayIndexError.failed = false;
    cell->v64 = v->v64;
    cell->flags = v->flags;
    cell->kind = v->kind;
    sp += kValueSize;
    VM_STEP(3);
}

P_localtoelement: {
    // push.l.v x; push.l.v i; conv.v.i; pop.v.v a[]: a real local stored
    // into the element a real local indexes (see P_poplocalelement), as the
    // push copies it. The locals reach the three slots (ip->reach).
    if (ip->reach > lv.count) VM_FALLBACK();
    const RValue* x = LocalAt(lv, ip->dAt);
    const RValue* i = LocalAt(lv, ip->eAt);
    if (((x->kind | i->kind) & kValueKindMask) != VALUE_REAL) VM_FALLBACK();
    RValue* cell = WritableArrayCell(LocalAt(lv, ip->aAt), Real_ToInt32(i->val));
    if (!cell) VM_FALLBACK();
    g_ArrayIndexError.failed = false;
    PutReal(cell, x->val, x->flags);
    VM_STEP(4);
}

    // push.l.v y; push.l.v i; conv.v.i; push.v a[]; add/sub/mul.v.v;
    // pop.v.v z: z = y op a[i] for a real y and a real element (see
    // P_indexedpushelement and P_arithvvtolocal).
    // The locals reach the four slots (ip->reach).
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ELEMENTARITHTOLOCAL(ARITH)                                       \
    {                                                                            \
        if (ip->reach > lv.count) VM_FALLBACK();                                 \
        RValue* y = lv.slots + ip->b;                                            \
        const RValue* i = LocalAt(lv, ip->eAt);                                  \
        if (((y->kind | i->kind) & kValueKindMask) != VALUE_REAL) VM_FALLBACK(); \
        RValue* var = LocalAt(lv, ip->aAt);                                      \
        const RValue* cell = ArrayElement(var, Real_ToInt32(i->val));            \
        if (!cell || cell->Kind() != VALUE_REAL) VM_FALLBACK();                  \
        PrefetchAhead(cell);                                                     \
        RValue* slot = ip->inPlace ? y : LocalAt(lv, ip->dAt);                   \
        if (!HoldsNothingToRelease(slot->kind)) VM_FALLBACK();                   \
        if (!var->pArr->owner) var->pArr->owner = var;                           \
        g_VariableNotFound = false;                                              \
        g_ArrayIndexError.failed = false;                                        \
        PutReal(slot, RealArith(ARITH, y->val, cell->val), y->flags);            \
        VM_STEP(6);                                                              \
    }
VM_ARITH_FAMILY(elementarithtolocal, VM_BODY_ELEMENTARITHTOLOCAL)
#undef VM_BODY_ELEMENTARITHTOLOCAL

P_callscript: {
    // call.i of a script: a verified, prepared callee whose frame fits gets
    // it here; everything else (a missing or empty script, the trace, a
    // stack that must grow or overflows) goes through CallScript. The callee
    // is the one this call found last while the scripts stay as they were.
    VMCallCache& cache = prep->calls[size_t(ip->d)];
    const VMCode* callee = cache.callee;
    if (cache.generation != g_VMScriptGeneration || cache.lookup != g_VMHost.getScript) [[unlikely]]
        callee = LookUpCallee(cache, ip->a);
    const int argc = ip->b;
    st->pc = ip->next;
    st->currentPc = ip->at;
    if (callee && callee->quickCall && !g_VMTrace &&
        size_t(sp - st->stack) >= sizeof(VMCallFrame) + callee->info.maxStackBytes + kStackMargin) {
        sp = PushScriptFrame(st, callee, argc, sp, nullptr, false, ip + 1);
        // The callee's view and first instruction straight from what the
        // frame set up (its arguments lie just above the frame).
        bytes = callee->bytes;
        pc = callee->start;
        size = callee->size;
        prep = &callee->prepared;
        lv = ViewOf(st->locals, Val(sp + sizeof(VMCallFrame)), argc);
        ip = prep->At(pc);
        VM_DISPATCH_IP();
    } else {
        VM_CHECK(CallScript(st, callee, argc, sp));
        if (st->stopped) {
            VM_RELOAD();
            st->currentPc = st->pc;
            goto stopped;
        }
    }
    VM_RELOAD();
    VM_NEXT();
}

P_returnvalue: {
    // ret.v of a call with nothing beneath the value (see L_ret).
    if (st->callDepth == 0) goto T_ret;
    RValue value;
    {
        const RValue* v = Val(sp);
        value.v64 = v->v64;
        value.flags = v->flags;
        value.kind = v->kind;
        StripOwner(Val(sp));
    }
    st->currentPc = ip->at;
    const VMInsn* resume = st->frame->resume;
    uint8_t* argsEnd = RestoreCaller(st);
    sp = argsEnd - kValueSize;
    std::memcpy(static_cast<void*>(Val(sp)), &value, sizeof value);
    VM_RESUME_CALLER_HERE(resume);
}

P_pushargument: {
    // push.b.v of a real argument, copied as the argument getter copies it.
    const RValue* a = SourceReal(ip, lv);
    if (!a) goto T_pushb;
    sp = PushRealCopy(sp, a);
    VM_STEP(1);
}

    // push.v of a plain variable: a real, a string or an object in its slot
    // is copied as the variable read copies it (kind word whole, a string's
    // reference counted); anything else, and a missing slot, the plain way.
#define VM_PUSH_VAR(label, SLOT)                                      \
label : {                                                             \
    const RValue* v = (SLOT);                                         \
    if (!v || (v->Kind() != VALUE_REAL && v->Kind() != VALUE_STRING && v->Kind() != VALUE_OBJECT)) \
        VM_FALLBACK();                                                \
    g_VariableNotFound = false;                                       \
    g_ArrayIndexError.failed = false;                                 \
    sp -= kValueSize;                                                 \
    RValue* out = Val(sp);                                            \
    out->v64 = v->v64;                                                \
    out->flags = v->flags;                                            \
    out->kind = v->kind;                                              \
    if (v->Kind() == VALUE_STRING && v->pStr) ++v->pStr->refCount;    \
    VM_STEP(1);                                                       \
}
    VM_PUSH_VAR(P_pushlocalvar, LocalSlotAt(lv, ip->a))
    VM_PUSH_VAR(P_pushselfvar, ObjectSlot(st->self, ip->a))
    VM_PUSH_VAR(P_pushothervar, ObjectSlot(st->other, ip->a))
    VM_PUSH_VAR(P_pushglobalvar, ObjectSlot(g_GlobalObject, ip->a))
#undef VM_PUSH_VAR

    // pop.v.v of a real into a plain variable's slot that holds nothing to
    // release; a global keeps its flags (its first store gives the new
    // global's flags, the plain way).
#define VM_POP_VAR(label, SLOT, KEEP_FLAGS)                                          \
label : {                                                                            \
    const RValue* v = Val(sp);                                                       \
    RValue* slot = v->Kind() == VALUE_REAL ? (SLOT) : nullptr;                       \
    if (!slot || !HoldsNothingToRelease(slot->kind) || (KEEP_FLAGS && slot->Kind() == VALUE_UNSET)) \
        VM_FALLBACK();                                                               \
    g_ArrayIndexError.failed = false;                                                \
    slot->v64 = v->v64;                                                              \
    if (!KEEP_FLAGS) slot->flags = v->flags;                                         \
    slot->kind = v->kind;                                                            \
    sp += kValueSize;                                                                \
    VM_STEP(1);                                                                      \
}
    VM_POP_VAR(P_popselfvar, ObjectSlot(st->self, ip->a), false)
    VM_POP_VAR(P_popothervar, ObjectSlot(st->other, ip->a), false)
    VM_POP_VAR(P_popglobalvar, ObjectSlot(g_GlobalObject, ip->a), true)
#undef VM_POP_VAR

P_pushbuiltinvar: {
    // push.v of a builtin variable of self or other: read at once, as the
    // plain read reads it, without decoding the reference; a real it gives
    // is pushed as it is, anything else ends as the plain push ends.
    VM_LOAD_IP();
    VM_SYNC();
    NXObjectBase* const target = ip->b == VMS_Self ? st->self : st->other;
    const int32_t id = ip->a;
    sp -= kValueSize;
    RValue* out = Val(sp);
    *out = RValue_MakeKind(VALUE_UNSET);
    g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    const bool ok = Variable_GetValue(target, id, kArrayNoIndex, out);
    if (ok && out->Kind() == VALUE_REAL) VM_NEXT();
    VM_CHECK(PushedVar(VarRef{ip->b, id, kArrayNoIndex}, ok, sp, st));
    VM_NEXT();
}

P_popbuiltinvar: {
    // pop.v.v into a builtin variable of self or other: its setter. A real
    // (nothing to release) is handed to the setter where it lies.
    VM_LOAD_IP();
    VM_SYNC();
    const VarRef r{ip->b, ip->a, kArrayNoIndex};
    if (Val(sp)->Kind() == VALUE_REAL) {
        g_ArrayIndexError.failed = false;
        NXObjectBase* const target = r.scope == VMS_Self ? st->self : st->other;
        if (!Variable_SetValue(target, r.id, kArrayNoIndex, Val(sp)) || g_ArrayIndexError.failed) {
            PopFailed(r, st);
            goto stopped;
        }
        sp += kValueSize;
        VM_NEXT();
    }
    RValue value;
    VM_ItemToValue(value, sp, VMT_Var);
    VM_CHECK(PopVarRef(r, value, sp + kValueSize, st));
    VM_NEXT();
}

P_pushmember: {
    // push.v of a member of the object on top, the reference decoded once.
    // An object value (which holds nothing to release) is read in place:
    // the object runtime answers it with 0 or, after a throw, 2. A read it
    // answers from what it remembered runs no code and needs no position.
    if (!g_ObjectMode) VM_FALLBACK();
    RValue* top = Val(sp);
    if (RValue quick; g_VMObjectRuntime.getMemberQuick(*top, ip->a, &quick)) {
        std::memcpy(static_cast<void*>(top), &quick, sizeof quick);
        StripOwner(top);
        VM_STEP(1);
    }
    VM_LOAD_IP();
    VM_SYNC();
    if (top->Kind() != VALUE_OBJECT || !top->pObj) {
        VM_CHECK(PushMember(VarRef{VMS_Member, ip->a, kArrayNoIndex}, sp, st));
        VM_NEXT();
    }
    RValue out = RValue_MakeKind(VALUE_UNSET);
    if (g_VMObjectRuntime.getMemberById(*top, ip->a, &out) != 0) {
        RValue_Release(out);
        goto stopped;
    }
    if (out.Kind() == VALUE_UNSET) out = RValue_MakeUndefined();
    std::memcpy(static_cast<void*>(top), &out, sizeof out);
    StripOwner(top);
    VM_NEXT();
}

P_popmember: {
    // pop.v.v into a member of the object on top (the value beneath it), the
    // reference decoded once; an object value is stored to in place.
    if (!g_ObjectMode) VM_FALLBACK();
    const RValue* top = Val(sp);
    // A real stored where the object runtime remembered the member: no
    // code runs, and neither operand holds anything to release.
    if (const RValue* below = Val(sp + kValueSize);
        below->Kind() == VALUE_REAL && g_VMObjectRuntime.putMemberQuick(*top, ip->a, *below)) {
        sp += 2 * kValueSize;
        VM_STEP(1);
    }
    VM_LOAD_IP();
    VM_SYNC();
    if (top->Kind() != VALUE_OBJECT || !top->pObj || Val(sp + kValueSize)->Kind() == VALUE_UNSET) {
        VM_CHECK(PopMember(VarRef{VMS_Member, ip->a, kArrayNoIndex}, sp, st));
        VM_NEXT();
    }
    RValue value;
    VM_ItemToValue(value, sp + kValueSize, VMT_Var);
    if (g_VMObjectRuntime.putMemberById(*top, ip->a, value) != 0) goto stopped;  // the operands stay
    RValue_Release(value);
    sp += 2 * kValueSize;
    VM_NEXT();
}

P_callbuiltin: {
    // call.i of a builtin: the self-value builtin without arguments pushes
    // self as an object value here (as DoCall answers it), the square root
    // of a finite real not below 0 replaces its argument (see
    // VMFunctionHooks::squareRoot); any other call goes the plain way.
    if (ip->b == 1) {
        RValue* x = Val(sp);
        if (ip->a >= g_BuiltinFunctionCount || g_ProfileActive || !g_VMFunctionHooks.squareRoot ||
            g_BuiltinFunctions[ip->a].handler != g_VMFunctionHooks.squareRoot || x->kind != VALUE_REAL ||
            !std::isfinite(x->val) || x->val < 0)
            goto T_call;
        g_CurrentBuiltin = &g_BuiltinFunctions[ip->a];
        PutReal(x, std::sqrt(x->val), 0);
        VM_STEP(1);
    }
    const BuiltinHandler selfValue = g_VMFunctionHooks.selfValue;
    const uint32_t builtin = uint32_t(ip->a);
    if ((ip->b | int32_t(g_ProfileActive)) != 0 || builtin >= uint32_t(g_BuiltinFunctionCount) || !selfValue ||
        g_BuiltinFunctions[builtin].handler != selfValue)
        goto T_call;
    g_CurrentBuiltin = &g_BuiltinFunctions[builtin];
    sp -= kValueSize;
    RValue* out = Val(sp);
    out->pObj = st->self;
    out->flags = 0;
    out->kind = VALUE_OBJECT;
    VM_STEP(1);
}

P_pushargumentscope: {
    // push.v of an argument through the argument scope in a call that made
    // no Arguments object (see OwnArgument): a real argument is copied as
    // the plain read copies it; anything else is read the plain way.
    if (!g_ObjectMode || (lv.count > 0 && lv.slots[0].Kind() == VALUE_OBJECT && lv.slots[0].pObj) ||
        uint32_t(ip->a) >= uint32_t(lv.argCount) || lv.args[ip->a].Kind() != VALUE_REAL)
        VM_FALLBACK();
    const RValue* a = &lv.args[ip->a];
    sp = PushRealCopy(sp, a);
    VM_STEP(1);
}

P_callmethod: {
    // dup.v 0; push.v member a; call.v with b arguments on a string whose
    // member is a text method (see VMFunctionHooks::textMethodOfMember): the
    // method called with the string as this, as callv calls it, without the
    // copy of the string and the member read. The stack is laid out as at
    // the call.v, the function's place holding undefined (nothing for the
    // collector to mark), so a throw leaves what callv leaves. Anything else
    // runs the three instructions one by one.
    if (!g_ObjectMode || g_VMTrace) VM_FALLBACK();
    const BuiltinHandler method = g_VMFunctionHooks.textMethodOfMember(*Val(sp), ip->a);
    if (!method) VM_FALLBACK();
    // A method whose answer is read from the text (VMFunctionHooks::
    // textAnswerInPlace): the string and the argument let go and the answer
    // left in the argument's place, as the call leaves its result.
    if (double answer; ip->b == 1 && g_VMFunctionHooks.textAnswerInPlace(method, *Val(sp), *Val(sp + kValueSize), answer)) {
        VM_ReleaseStackValue(Val(sp));
        sp += kValueSize;
        VM_ReleaseStackValue(Val(sp));
        *Val(sp) = RValue_MakeReal(answer);
        StripOwner(Val(sp));
        VM_STEP(3);
    }
    const VMInsn* call = ip + 2;
    w = call->word;
    at = call->at;
    pc = call->next;
    operand = bytes + at + 4;
    VM_SYNC();
    sp -= kValueSize;
    *Val(sp) = RValue_MakeUndefined();
    uint8_t* const top = CallNativeOperands(st, method, nullptr, ip->b, sp);
    if (!top) goto stopped;
    sp = top;
    VM_RELOAD();
    if (st->stopped) {
        st->currentPc = st->pc;
        goto stopped;
    }
    VM_NEXT();
}

P_localmethodcall: {
    // push.v local a; push.v local a; push.v member e; call.v (see
    // VMP_LocalMethodCall) on an object in the local: the two pushes as
    // push.v pushes an object, the member read at its own instruction as
    // P_pushmember reads it, then the call.v through its own handler (a jump
    // to L_call from here would change the code of the calls around it);
    // a method the object runtime answered at once whose call callv would
    // enter at once is entered here, as L_call enters it.
    // Anything else runs the four instructions one by one.
    if (!g_ObjectMode || ip->reach > lv.count) VM_FALLBACK();
    const RValue* o = LocalAt(lv, ip->aAt);
    if (o->Kind() != VALUE_OBJECT || !o->pObj) VM_FALLBACK();
    const int32_t member = ip->e;
    g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    sp -= 2 * kValueSize;
    for (RValue* copy : {Val(sp + kValueSize), Val(sp)}) {
        copy->v64 = o->v64;
        copy->flags = o->flags;
        copy->kind = o->kind;
    }
    ip += 2;
    RValue* top = Val(sp);
    if (RValue quick; g_VMObjectRuntime.getMemberQuick(*top, member, &quick)) {
        std::memcpy(static_cast<void*>(top), &quick, sizeof quick);
        StripOwner(top);
        ++ip;
        NXObjectBase* self = nullptr;
        int script = kScriptNotAsked;
        if (const VMCode* callee = QuickValueCallee(sp, st, self, script)) {
            st->pc = ip->next;
            st->currentPc = ip->at;
            VM_ENTER_VALUE_CALL(callee, self, VM_Imm(ip->word));
        }
        VM_DISPATCH_IP();
    }
    VM_LOAD_IP();
    VM_SYNC();
    RValue out = RValue_MakeKind(VALUE_UNSET);
    if (g_VMObjectRuntime.getMemberById(*top, member, &out) != 0) {
        RValue_Release(out);
        goto stopped;
    }
    if (out.Kind() == VALUE_UNSET) out = RValue_MakeUndefined();
    std::memcpy(static_cast<void*>(top), &out, sizeof out);
    StripOwner(top);
    ++ip;
    VM_DISPATCH_IP();
}

P_objectaddtolocal: {
    // An object-mode step of a real local by a real constant: the sum the
    // object-mode add of two reals makes (flags 0), stored back as the plain
    // pop stores it; the push's flags cleared as it clears them.
    RValue* x = LocalSlotAt(lv, ip->a);
    if (!x || x->Kind() != VALUE_REAL) VM_FALLBACK();
    g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    double k;
    std::memcpy(&k, &ip->cell, 8);
    PutReal(x, x->val + k, 0);
    VM_STEP(5);
}

P_objectlocalcomparebranch: {
    // An object-mode test of a real local against a real constant and its
    // branch: compared as VM_DoObjectSet compares two reals; the branch
    // counts as bt/bf counts it (with a pump due, the plain way runs).
    const RValue* x = LocalSlotAt(lv, ip->a);
    if (!x || x->Kind() != VALUE_REAL || PumpDue()) VM_FALLBACK();
    g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    ++g_VMBranchCount;
    double k;
    std::memcpy(&k, &ip->cell, 8);
    if (VM_ObjectCompareReals(ip->c, x->val, k) == bool(ip->jumpIf)) VM_JUMP();
    VM_STEP(5);
}

P_elementcomparebranch: {
    // push local i; conv.v.i; push.v a[]; push int; set.i.v; bt/bf: a real
    // element at the index a real local gives, compared with the constant
    // where it lies (see P_indexedpushelement and P_comparebranch). The
    // locals reach both slots (ip->reach).
    // Otherwise the indexed push runs (P_indexedpushfirst, which reads the
    // same slots) and the rest one by one. The constant is also in cell as a
    // real; an equality, the commonest test of an element, is decided
    // without the table of the codes.
    if (ip->reach > lv.count || PumpDue()) goto P_indexedpushfirst;
    const RValue* i = LocalAt(lv, ip->eAt);
    if (i->Kind() != VALUE_REAL) goto P_indexedpushfirst;
    const RValue* cell = TakeRealElement(LocalAt(lv, ip->aAt), i->val);
    if (!cell) goto P_indexedpushfirst;
    ++g_VMBranchCount;
    double k;
    std::memcpy(&k, &ip->cell, 8);
    const double d = cell->val - k, e = g_CompareEpsilon;
    const bool test = ip->c == VMC_Equal ? d >= -e && d <= e : VM_CompareByDifference(ip->c, d);
    if (BranchTaken(test, ip)) VM_JUMP();
    VM_STEP(6);
}

    // push local x; add/sub/mul.v.v: the real on top op a real local, in
    // place (the top keeps its flags and kind word, as the plain add leaves
    // them).
    // Otherwise the push runs as its own prepared instruction would run it
    // (P_pushlocal reads the same slot), then the operation.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHLOCAL(ARITH)                                           \
    {                                                                       \
        const RValue* x = LocalSlotAt(lv, ip->a);                           \
        RValue* top = Val(sp);                                              \
        if (!x || ((x->kind | top->kind) & kValueKindMask) != VALUE_REAL) { \
            if (!ip->jumpIf) goto P_pushlocal;                              \
            VM_FALLBACK();                                                  \
        }                                                                   \
        if (ip->jumpIf) {                                                   \
            g_VariableNotFound = false;                                     \
            g_ArrayIndexError.failed = false;                               \
        }                                                                   \
        top->val = RealArith(ARITH, top->val, x->val);                      \
        VM_STEP(2);                                                         \
    }
VM_ARITH_FAMILY(arithlocal, VM_BODY_ARITHLOCAL)
#undef VM_BODY_ARITHLOCAL

    // push local i; conv.v.i; push.v a[]; add/sub/mul.v.v: the real on top op
    // a real element at the index a real local gives, read where it lies
    // (see P_arithlocal). The locals reach both slots (ip->reach).
    // Otherwise the indexed push runs, then the operation.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHELEMENT(ARITH)                                                          \
    {                                                                                        \
        if (ip->reach > lv.count) goto P_indexedpushfirst;                                   \
        const RValue* i = LocalAt(lv, ip->eAt);                                              \
        RValue* top = Val(sp);                                                               \
        if (((i->kind | top->kind) & kValueKindMask) != VALUE_REAL) goto P_indexedpushfirst; \
        const RValue* cell = TakeRealElement(LocalAt(lv, ip->aAt), i->val);                  \
        if (!cell) goto P_indexedpushfirst;                                                  \
        top->val = RealArith(ARITH, top->val, cell->val);                                    \
        VM_STEP(4);                                                                          \
    }
VM_ARITH_FAMILY(arithelement, VM_BODY_ARITHELEMENT)
#undef VM_BODY_ARITHELEMENT

    // P_arithelement's result popped into local d (holding nothing to
    // release) as the plain pop stores a real: the left operand's flags.
    // Otherwise the indexed push runs, then the rest one by one.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHELEMENTTOLOCAL(ARITH)                                                                \
    {                                                                                                     \
        if (ip->reach > lv.count) goto P_indexedpushfirst;                                                \
        const RValue* i = LocalAt(lv, ip->eAt);                                                           \
        const RValue* top = Val(sp);                                                                      \
        RValue* slot = LocalAt(lv, ip->dAt);                                                              \
        if (((i->kind | top->kind) & kValueKindMask) != VALUE_REAL || !HoldsNothingToRelease(slot->kind)) \
            goto P_indexedpushfirst;                                                                      \
        const RValue* cell = TakeRealElement(LocalAt(lv, ip->aAt), i->val);                               \
        if (!cell) goto P_indexedpushfirst;                                                               \
        const double v = RealArith(ARITH, top->val, cell->val);                                           \
        const uint32_t flags = top->flags;                                                                \
        PutReal(slot, v, flags);                                                                          \
        sp += kValueSize;                                                                                 \
        VM_STEP(5);                                                                                       \
    }
VM_ARITH_FAMILY(arithelementtolocal, VM_BODY_ARITHELEMENTTOLOCAL)
#undef VM_BODY_ARITHELEMENTTOLOCAL

    // push local y; push local z; add/sub/mul.v.v of two real locals: the
    // result pushed with y's flags, as the plain add leaves the copy of y.
    // The locals reach both slots (ip->reach). Otherwise the first push runs
    // as its own prepared instruction would (P_pushlocal reads y's slot).
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_LOCALSARITH(ARITH)                                    \
    {                                                                 \
        if (ip->reach > lv.count) VM_FALLBACK();                      \
        const RValue* y = LocalAt(lv, ip->aAt);                       \
        const RValue* z = LocalAt(lv, ip->eAt);                       \
        if (((y->kind | z->kind) & kValueKindMask) != VALUE_REAL) {   \
            if (!(ip->jumpIf & 1)) goto P_pushlocal;                  \
            VM_FALLBACK();                                            \
        }                                                             \
        if (ip->jumpIf) {                                             \
            g_VariableNotFound = false;                               \
            g_ArrayIndexError.failed = false;                         \
        }                                                             \
        sp -= kValueSize;                                             \
        PutReal(Val(sp), RealArith(ARITH, y->val, z->val), y->flags); \
        VM_STEP(3);                                                   \
    }
VM_ARITH_FAMILY(localsarith, VM_BODY_LOCALSARITH)
#undef VM_BODY_LOCALSARITH

    // P_localsarith, then add/sub/mul.v.v (c) of the real beneath: that value
    // op their result, in place (it keeps its flags, as the plain operation
    // leaves its left operand's). Otherwise P_localsarith runs (which reads
    // the same fields), then the operation as its own instruction.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_LOCALSARITHTHEN(ARITH)                                                   \
    {                                                                                    \
        if (ip->reach > lv.count) goto P_localsarith;                                    \
        const RValue* y = LocalAt(lv, ip->aAt);                                          \
        const RValue* z = LocalAt(lv, ip->eAt);                                          \
        RValue* w = Val(sp);                                                             \
        if (((y->kind | z->kind | w->kind) & kValueKindMask) != VALUE_REAL) goto P_localsarith; \
        if (ip->jumpIf) {                                                                \
            g_VariableNotFound = false;                                                  \
            g_ArrayIndexError.failed = false;                                            \
        }                                                                                \
        w->val = RealArith(ip->c, w->val, RealArith(ARITH, y->val, z->val));             \
        VM_STEP(4);                                                                      \
    }
VM_ARITH_FAMILY(localsariththen, VM_BODY_LOCALSARITHTHEN)
#undef VM_BODY_LOCALSARITHTHEN

    // push local y; push local i; conv.v.i; push.v a[]; add/sub/mul.v.v: y op
    // a real element at the index a real local gives, pushed (see
    // P_elementarithtolocal). The locals reach the three slots (ip->reach).
    // Otherwise the push of y runs as its own prepared instruction would
    // (P_pushlocal reads y's slot), then the rest one by one.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_LOCALELEMENTARITH(ARITH)                                                                                    \
    {                                                                                                                       \
        if (ip->reach > lv.count) VM_FALLBACK();                                                                            \
        const RValue* y = LocalAt(lv, ip->aAt);                                                                             \
        const RValue* i = LocalAt(lv, ip->eAt);                                                                             \
        RValue* var = LocalAt(lv, ip->dAt);                                                                                 \
        const RValue* cell = ((y->kind | i->kind) & kValueKindMask) == VALUE_REAL ? ArrayElement(var, Real_ToInt32(i->val)) \
                                                                                     : nullptr;                             \
        if (!cell || cell->Kind() != VALUE_REAL) {                                                                          \
            if (!ip->jumpIf) goto P_pushlocal;                                                                              \
            VM_FALLBACK();                                                                                                  \
        }                                                                                                                   \
        PrefetchAhead(cell);                                                                                                \
        if (!var->pArr->owner) var->pArr->owner = var;                                                                      \
        g_VariableNotFound = false;                                                                                         \
        g_ArrayIndexError.failed = false;                                                                                   \
        const double v = RealArith(ARITH, y->val, cell->val);                                                               \
        sp -= kValueSize;                                                                                                   \
        PutReal(Val(sp), v, y->flags);                                                                                      \
        VM_STEP(5);                                                                                                         \
    }
VM_ARITH_FAMILY(localelementarith, VM_BODY_LOCALELEMENTARITH)
#undef VM_BODY_LOCALELEMENTARITH

    // add/sub/mul.v.v; push local i; conv.v.i; pop.v.v a[]: the result of two
    // reals stored into the element a real local indexes, as the plain store
    // copies it (the left operand's flags and kind word; see
    // P_indexedpopelement). The locals reach both slots (ip->reach).
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHTOELEMENT(ARITH)                                                      \
    {                                                                                      \
        if (ip->reach > lv.count) VM_FALLBACK();                                           \
        const RValue* b = Val(sp);                                                         \
        const RValue* a = Val(sp + kValueSize);                                            \
        const RValue* i = LocalAt(lv, ip->eAt);                                            \
        if (((a->kind | b->kind | i->kind) & kValueKindMask) != VALUE_REAL) VM_FALLBACK(); \
        RValue* cell = WritableArrayCell(LocalAt(lv, ip->aAt), Real_ToInt32(i->val));      \
        if (!cell) VM_FALLBACK();                                                          \
        if (ip->jumpIf) g_VariableNotFound = false;                                        \
        g_ArrayIndexError.failed = false;                                                  \
        const double v = RealArith(ARITH, a->val, b->val);                                 \
        const uint32_t flags = a->flags, kind = a->kind;                                   \
        cell->val = v;                                                                     \
        cell->flags = flags;                                                               \
        cell->kind = kind;                                                                 \
        sp += 2 * kValueSize;                                                              \
        VM_STEP(4);                                                                        \
    }
VM_ARITH_FAMILY(arithtoelement, VM_BODY_ARITHTOELEMENT)
#undef VM_BODY_ARITHTOELEMENT

    // push local z; op; op (c); push local i; conv.v.i; pop.v.v a[]: the
    // value beneath op (the real on top op a real local) stored into the
    // element a real local indexes, as P_arithlocal and P_arithtoelement
    // leave it (the value beneath's flags and kind word). The locals reach
    // the three slots (ip->reach). Otherwise P_arithlocal runs, then the
    // rest one by one.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHLOCALTOELEMENT(ARITH)                                                                  \
    {                                                                                                       \
        if (ip->reach > lv.count) goto P_arithlocal;                                                        \
        const RValue* x = LocalAt(lv, ip->aAt);                                                             \
        const RValue* i = LocalAt(lv, ip->eAt);                                                             \
        const RValue* top = Val(sp);                                                                        \
        const RValue* under = Val(sp + kValueSize);                                                         \
        if (((x->kind | i->kind | top->kind | under->kind) & kValueKindMask) != VALUE_REAL) goto P_arithlocal; \
        RValue* cell = WritableArrayCell(LocalAt(lv, ip->dAt), Real_ToInt32(i->val));                       \
        if (!cell) goto P_arithlocal;                                                                       \
        if (ip->jumpIf | ip->b) g_VariableNotFound = false;                                                 \
        g_ArrayIndexError.failed = false;                                                                   \
        const double v = RealArith(ip->c, under->val, RealArith(ARITH, top->val, x->val));                  \
        const uint32_t flags = under->flags, kind = under->kind;                                            \
        cell->val = v;                                                                                      \
        cell->flags = flags;                                                                                \
        cell->kind = kind;                                                                                  \
        sp += 2 * kValueSize;                                                                               \
        VM_STEP(6);                                                                                         \
    }
VM_ARITH_FAMILY(arithlocaltoelement, VM_BODY_ARITHLOCALTOELEMENT)
#undef VM_BODY_ARITHLOCALTOELEMENT

    // P_arithelement, then op (c); push local j; conv.v.i; pop.v.v b[]: the
    // value beneath op (the real on top op a real element) stored into the
    // element a real local indexes, as P_arithelement and P_arithtoelement
    // leave it. The element is read first (its array gets its owner, as the
    // read gives it, before the store looks for the owner). The locals reach
    // the four slots (ip->reach). Otherwise P_arithelement runs, then the
    // rest one by one.
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHELEMENTTOELEMENT(ARITH)                                                                 \
    {                                                                                                        \
        if (ip->reach > lv.count) goto P_arithelement;                                                       \
        const RValue* i = LocalAt(lv, ip->eAt);                                                              \
        const RValue* j = lv.slots + ip->b;                                                                  \
        const RValue* top = Val(sp);                                                                         \
        const RValue* under = Val(sp + kValueSize);                                                          \
        if (((i->kind | j->kind | top->kind | under->kind) & kValueKindMask) != VALUE_REAL) goto P_arithelement; \
        RValue* var = LocalAt(lv, ip->aAt);                                                                  \
        const RValue* from = ArrayElement(var, Real_ToInt32(i->val));                                        \
        if (!from || from->Kind() != VALUE_REAL) goto P_arithelement;                                        \
        if (!var->pArr->owner) var->pArr->owner = var;                                                       \
        const double y = from->val;                                                                          \
        RValue* cell = WritableArrayCell(LocalAt(lv, ip->dAt), Real_ToInt32(j->val));                        \
        if (!cell) goto P_arithelement;                                                                      \
        g_VariableNotFound = false;                                                                          \
        g_ArrayIndexError.failed = false;                                                                    \
        const double v = RealArith(ip->c, under->val, RealArith(ARITH, top->val, y));                        \
        const uint32_t flags = under->flags, kind = under->kind;                                             \
        cell->val = v;                                                                                       \
        cell->flags = flags;                                                                                 \
        cell->kind = kind;                                                                                   \
        sp += 2 * kValueSize;                                                                                \
        VM_STEP(8);                                                                                          \
    }
VM_ARITH_FAMILY(arithelementtoelement, VM_BODY_ARITHELEMENTTOELEMENT)
#undef VM_BODY_ARITHELEMENTTOELEMENT

    // a[i] = a[i] last ((x op b[j]) c z) of reals, a and b local arrays, the
    // others real locals (j and z in cell): the two element reads (each
    // array getting its owner as the read gives it, a's first), the three
    // operations in the bytecode's order and the store, whose value takes
    // the flags and kind of a[i] as read, the left operand of the last
    // operation. Everything is tested before anything is written; otherwise
    // the first read runs (P_indexedpushfirst), then the rest one by one.
    // The locals reach the six slots (ip->reach).
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ELEMENTPRODUCTUPDATE(ARITH)                                                                  \
    {                                                                                                        \
        if (ip->reach > lv.count) goto P_indexedpushfirst;                                                   \
        const RValue* i = LocalAt(lv, ip->eAt);                                                              \
        const RValue* x = lv.slots + ip->b;                                                                  \
        const RValue* j = lv.slots + uint32_t(ip->cell);                                                     \
        const RValue* z = lv.slots + uint32_t(ip->cell >> 32);                                               \
        if (((i->kind | x->kind | j->kind | z->kind) & kValueKindMask) != VALUE_REAL) goto P_indexedpushfirst; \
        RValue* var = LocalAt(lv, ip->aAt);                                                                  \
        RValue* other = LocalAt(lv, ip->dAt);                                                                \
        const int32_t at = Real_ToInt32(i->val);                                                             \
        const RValue *from, *by;                                                                             \
        if (!TakeTwoRealElements(var, at, other, Real_ToInt32(j->val), from, by)) goto P_indexedpushfirst;   \
        const double y = from->val;                                                                          \
        const uint32_t flags = from->flags, kind = from->kind;                                               \
        const double v = RealArith(ip->last, y, RealArith(ip->c, RealArith(ARITH, x->val, by->val), z->val));  \
        RValue* cell = WritableArrayCell(var, at);                                                           \
        if (!cell) goto P_indexedpushfirst;                                                                  \
        g_VariableNotFound = false;                                                                          \
        g_ArrayIndexError.failed = false;                                                                    \
        cell->val = v;                                                                                       \
        cell->flags = flags;                                                                                 \
        cell->kind = kind;                                                                                   \
        VM_STEP(14);                                                                                         \
    }
VM_ARITH_FAMILY(elementproductupdate, VM_BODY_ELEMENTPRODUCTUPDATE)
#undef VM_BODY_ELEMENTPRODUCTUPDATE

    // y = a[i] op b[j] of real elements, a and b local arrays, i and j real
    // locals, y a local holding nothing to release (b in cell): both reads
    // (each array getting its owner as the read gives it, a's first), and
    // the result popped as the plain pop stores a real, with a[i]'s flags.
    // Otherwise the first read runs (P_indexedpushfirst), then the rest one
    // by one. The locals reach the five slots (ip->reach).
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ELEMENTSARITHTOLOCAL(ARITH)                                                                  \
    {                                                                                                        \
        if (ip->reach > lv.count) goto P_indexedpushfirst;                                                   \
        const RValue* i = LocalAt(lv, ip->eAt);                                                              \
        const RValue* j = lv.slots + ip->b;                                                                  \
        RValue* slot = LocalAt(lv, ip->dAt);                                                                 \
        if (((i->kind | j->kind) & kValueKindMask) != VALUE_REAL || !HoldsNothingToRelease(slot->kind))      \
            goto P_indexedpushfirst;                                                                         \
        RValue* var = LocalAt(lv, ip->aAt);                                                                  \
        RValue* other = lv.slots + uint32_t(ip->cell);                                                       \
        const RValue *from, *by;                                                                             \
        if (!TakeTwoRealElements(var, Real_ToInt32(i->val), other, Real_ToInt32(j->val), from, by))          \
            goto P_indexedpushfirst;                                                                         \
        g_VariableNotFound = false;                                                                          \
        g_ArrayIndexError.failed = false;                                                                    \
        const double v = RealArith(ARITH, from->val, by->val);                                               \
        PutReal(slot, v, from->flags);                                                                       \
        VM_STEP(8);                                                                                          \
    }
VM_ARITH_FAMILY(elementsarithtolocal, VM_BODY_ELEMENTSARITHTOLOCAL)
#undef VM_BODY_ELEMENTSARITHTOLOCAL

    // The halves of a checked 2-D index: a real converted as conv.v.i
    // converts it and inside the range break -1 checks (anything else, and
    // an index out of the range, runs the plain way, which reports it), then
    // times the row stride (ip->b) or added to the row's part beneath it, in
    // 32 bits as mul.i.i and add.i.i wrap.
#define VM_CHECKED_INDEX(v, i)                                             \
    if ((v)->Kind() != VALUE_REAL) VM_FALLBACK();                          \
    const int32_t i = Real_ToInt32((v)->val);                              \
    if (uint32_t(i) >= uint32_t(kArrayRowStride)) VM_FALLBACK();
P_rowindex: {
    VM_CHECKED_INDEX(Val(sp), i)
    sp += kValueSize - kCell;
    PutI32(sp, int32_t(uint32_t(i) * uint32_t(ip->b)));
    VM_STEP(4);
}

P_localrowindex: {
    const RValue* x = LocalSlotAt(lv, ip->a);
    if (!x) VM_FALLBACK();
    VM_CHECKED_INDEX(x, i)
    if (ip->jumpIf) {
        g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
    }
    sp -= kCell;
    PutI32(sp, int32_t(uint32_t(i) * uint32_t(ip->b)));
    VM_STEP(5);
}

P_columnindex: {
    VM_CHECKED_INDEX(Val(sp), j)
    const uint32_t row = uint32_t(GetI32(sp + kValueSize));
    sp += kValueSize;
    PutI32(sp, int32_t(row + uint32_t(j)));
    VM_STEP(3);
}

P_localcolumnindex: {
    const RValue* x = LocalSlotAt(lv, ip->a);
    if (!x) VM_FALLBACK();
    VM_CHECKED_INDEX(x, j)
    if (ip->jumpIf) {
        g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
    }
    PutI32(sp, int32_t(uint32_t(GetI32(sp)) + uint32_t(j)));
    VM_STEP(4);
}

    // The column's half and the element at the whole index: a real element
    // read as P_pushlocalelement reads it, or a real stored as
    // P_poplocalelement stores it. The locals reach the slots (ip->reach).
#define VM_COLUMN_ELEMENT(COLUMN, ROW_AT, POPPED, SPAN)                  \
    {                                                                    \
        VM_CHECKED_INDEX(COLUMN, j)                                      \
        RValue* var = LocalAt(lv, ip->aAt);                              \
        const int32_t index = int32_t(uint32_t(GetI32(ROW_AT)) + uint32_t(j)); \
        const RValue* cell = ArrayElement(var, index);                   \
        if (!cell || cell->Kind() != VALUE_REAL) VM_FALLBACK();          \
        if (!var->pArr->owner) var->pArr->owner = var;                   \
        g_VariableNotFound = false;                                      \
        g_ArrayIndexError.failed = false;                                \
        const double v = cell->val;                                      \
        const uint32_t flags = cell->flags, kind = cell->kind;           \
        sp += (POPPED);                                                  \
        sp -= kValueSize;                                                \
        RValue* out = Val(sp);                                           \
        out->val = v;                                                    \
        out->flags = flags;                                              \
        out->kind = kind;                                                \
        VM_STEP(SPAN);                                                   \
    }
P_columnelement:
    if (ip->reach > lv.count) VM_FALLBACK();
    VM_COLUMN_ELEMENT(Val(sp), sp + kValueSize, kValueSize + kCell, 4)

P_localcolumnelement:
    if (ip->reach > lv.count) VM_FALLBACK();
    VM_COLUMN_ELEMENT(LocalAt(lv, ip->eAt), sp, kCell, 5)
#undef VM_COLUMN_ELEMENT

P_localcolumnstore: {
    if (ip->reach > lv.count) VM_FALLBACK();
    const RValue* v = Val(sp + kCell);
    if (v->Kind() != VALUE_REAL) VM_FALLBACK();
    VM_CHECKED_INDEX(LocalAt(lv, ip->eAt), j)
    const int32_t index = int32_t(uint32_t(GetI32(sp)) + uint32_t(j));
    RValue* cell = WritableArrayCell(LocalAt(lv, ip->aAt), index);
    if (!cell) VM_FALLBACK();
    if (ip->jumpIf) g_VariableNotFound = false;
    g_ArrayIndexError.failed = false;
    cell->v64 = v->v64;
    cell->flags = v->flags;
    cell->kind = v->kind;
    sp += kCell + kValueSize;
    VM_STEP(5);
}
#undef VM_CHECKED_INDEX

P_localplus: {
    // push local x; push int; conv.i.v; add/sub.v.v: a real local plus the
    // real in cell (see P_addtolocal), pushed with the local's flags as the
    // plain add leaves its copy.
    // Otherwise the push runs as its own prepared instruction would.
    const RValue* x = LocalSlotAt(lv, ip->a);
    if (!x || x->Kind() != VALUE_REAL) {
        if (!ip->jumpIf) goto P_pushlocal;
        VM_FALLBACK();
    }
    if (ip->jumpIf) {
        g_VariableNotFound = false;
        g_ArrayIndexError.failed = false;
    }
    double k;
    std::memcpy(&k, &ip->cell, 8);
    sp -= kValueSize;
    PutReal(Val(sp), x->val + k, x->flags);
    VM_STEP(4);
}

P_popzvar: {
    // popz.v of a value that holds nothing to let go (a real, an object, a
    // bool...) and is set: dropped. Anything else (a string, an array, or an
    // unset value, which object mode throws on) the plain way.
    const uint32_t kind = Val(sp)->kind;
    if (!HoldsNothingToRelease(kind) || (kind & kValueKindMask) == VALUE_UNSET) goto T_popz;
    sp += kValueSize;
    VM_STEP(1);
}

    // push int or push.d; conv; add/sub/mul.v.v: the real on top op the real
    // in cell, in place (see P_arithlocal).
    // Its operation read from the instruction, and fixed (see VM_ArithHandlers).
#define VM_BODY_ARITHCONSTANT(ARITH)                  \
    {                                                 \
        RValue* top = Val(sp);                        \
        if (top->Kind() != VALUE_REAL) VM_FALLBACK(); \
        double k;                                     \
        std::memcpy(&k, &ip->cell, 8);                \
        top->val = RealArith(ARITH, top->val, k);     \
        VM_STEP(3);                                   \
    }
VM_ARITH_FAMILY(arithconstant, VM_BODY_ARITHCONSTANT)
#undef VM_BODY_ARITHCONSTANT
#undef VM_ARITH_FAMILY

finished:
    // The outermost code ended: by running off its end (the item left on top,
    // typed as the verifier found it), by a return (the returned item), or by
    // exit (nothing). Whatever else lies on the stack is released.
    g_ArgCount = savedArgCount;
    {
        const bool ranOff = retType == -2;
        const int32_t layout = LayoutAt(st->code, ranOff ? size : st->currentPc);
        const bool hasItem = sp < reinterpret_cast<uint8_t*>(st->frame);
        const int type = ranOff ? (st->code ? st->code->info.endTopType : -1) : retType;
        uint32_t moved = 0;
        if (result && type == VMT_Int16) {
            RValue_Release(*result);
            RValue_SetUndefined(*result);
        } else if (result && hasItem && type >= 0) {
            RValue value;
            VM_ItemToValue(value, sp, type);
            RValue_Release(*result);
            *result = value;
            moved = 1;
        }
        ReleaseLayout(st->code, layout, sp, moved);
    }
    st->sp = sp;
    return;

stopped:
    // A thrown exception that this execution handles resumes at its handler.
    if (!st->stopped && g_JSExceptionPending && st == g_JSHandlerExec) [[unlikely]] {
        if (ResumeAtHandler(st, sp)) {
            sp = st->sp;
            VM_RELOAD();
            VM_NEXT();
        }
    }
    // An error ended the execution, or an exception that an outer execution
    // handles (or that nothing handled) leaves it: the items on the stack of
    // every open call are released as the verifier laid them out, and the
    // calls are unwound so that their arguments and locals are released too.
    st->stopped = true;
    ReleaseLayout(st->code, LayoutAt(st->code, st->currentPc), sp, 0);
    while (st->callDepth > 0) {
        const uint32_t callPc = st->frame->callPc;
        const int32_t calleeArgs = g_ArgCount;
        uint8_t* argsEnd = RestoreCaller(st);
        uint32_t word = 0;
        if (st->bytes && callPc + 4 <= st->size) std::memcpy(&word, st->bytes + callPc, 4);
        const int callArgs = CallItems(word, calleeArgs);
        ReleaseLayout(st->code, LayoutAt(st->code, callPc), argsEnd - size_t(callArgs) * kValueSize,
                      uint32_t(callArgs));
    }
    g_ArgCount = savedArgCount;
    st->sp = nullptr;
#undef VM_SYNC
#undef VM_RELOAD
#undef VM_RESUME_CALLER
#undef VM_RESUME_CALLER_HERE
#undef VM_ENTER_VALUE_CALL
#undef VM_CHECK
#undef VM_NEXT
#undef VM_STEP
#undef VM_DISPATCH_IP
#undef VM_LOAD_IP
#undef VM_FALLBACK
}

// The release loop runs the units' prepared forms; the bytecode loop runs
// their bytecode as it stands; the debug loop is the bytecode loop with the
// debugger's checks (core/VMDebug.h).
void VM_ExecuteRelease(VMExecState* st, RValue* result) { Run<true>(st, result); }
void VM_ExecuteBytecode(VMExecState* st, RValue* result) { Run<false>(st, result); }
void VM_ExecuteDebugLoop(VMExecState* st, RValue* result) { Run<false, true>(st, result); }

}  // namespace

bool VM_PrepareCode(VMCode& code, const VMVerifyTables& tables, std::string& error)
{
    std::string why;
    code.verified = false;
    code.quickCall = false;
    if (!VM_Verify(code.bytes, code.size, code.start, tables, code.info, why)) {
        error = std::string("Code ") + (code.name ? code.name : "<unnamed>") + " refused: " + why;
        return false;
    }
    code.verified = true;
    VM_BuildPreparedForm(code);
    return true;
}

void VM_BuildPreparedForm(VMCode& code)
{
    if (!g_PreparedHandlers) Run<true>(nullptr, nullptr);
    VM_TranslateUnit(code.bytes, code.size, code.start, g_PreparedHandlers, g_VMPrepareCombined, code.prepared,
                     g_PreparedArithHandlers);
    // A return of a value with nothing beneath it in the verifier's layout
    // has nothing to release before it returns.
    for (VMInsn& n : code.prepared.insns) {
        if (n.op != VMO_Ret || VM_Type1(n.word) != VMT_Var) continue;
        const int32_t layout = LayoutAt(&code, n.at);
        if (layout >= 0 && code.info.nodes[size_t(layout)].parent >= 0) continue;
        n.op = VMP_ReturnValue;
        n.handler = g_PreparedHandlers[VMP_ReturnValue];
    }
    code.quickCall = code.verified && code.size != 0 && code.bytes && code.prepared.Ready();
}

void VM_Error(VMExecState* state, const char* format, ...)
{
    char message[1024];
    va_list ap;
    va_start(ap, format);
    message[0] = 0;
    if (format) std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    g_VMLastError = message;
    if (state) {
        state->stopped = true;
        state->pc = state->size;
    }
    if (g_VMSuppressErrors) {
        g_CodeError = true;
        return;
    }
    Error_Show_Action(message, true);
    Error_EndRun(-1);
}

NXObjectBase* VM_CreateLocals(int count)
{
    NXObjectBase* o = NXObjectBase_Alloc(count < 0 ? 0 : count, VALUE_UNSET);
    o->link = nullptr;
    return o;
}

void VM_Init()
{
    VM_ClearBreakpoints();
    s_keptLocals.clear();
    FreeSpareLocals();
    g_VMPollCount = 0;
    g_VMBranchCount = 0;
}

void VM_Exec(const VMCode* code, NXObjectBase* self, NXObjectBase* other, RValue* result, NXObjectBase* locals,
             int argc, const RValue* args, int flags, NXObjectBase* slot0)
{
    if (!code || code->size == 0) return;
    if (!code->verified) {
        VM_Error(nullptr, "Code %s was not verified before it ran", code->name ? code->name : "<unnamed>");
        return;
    }
    if (s_execDepth >= kMaxNestedExecutions) {
        // Executions nested this deep (a getter that reads itself, a
        // callback that re-enters its method) end as the deepest script
        // recursion does, before the native stack runs out.
        if (!g_bHeadless) OS_MessageBox("Stack overflow...", code->name ? code->name : "", kMessageBoxError);
        g_DebugConsole->Output("Stack overflow... in %s\n", code->name ? code->name : "");
        g_VMLastError = "Stack overflow...";
        g_CodeError = true;
        return;
    }
    if (g_VMTrace) g_DebugConsole->Output("script = %s\n", code->name);
    if (g_VMCodeDump) VM_DisassembleCode(code->name, code->bytes, code->size, g_DebugConsole);
    if (argc < 0) argc = 0;

    VMExecState st;
    const size_t need = kValueSize + size_t(argc) * kValueSize + sizeof(VMCallFrame) + code->info.maxStackBytes + kStackMargin;
    const size_t depth = s_execDepth++;
    st.stackSize = std::max(kStackBlock, RoundUp(need, kStackBlock));
    st.stack = StackBlock_Take(depth, st.stackSize);
    uint8_t* end = st.stack + st.stackSize;
    uint8_t* argBlock = end - kValueSize - size_t(argc) * kValueSize;
    for (int i = 0; i < argc; ++i) CopyToStack(Val(argBlock + size_t(i) * kValueSize), args[i]);
    RValue* savedArgs = g_Args;
    const int32_t savedArgCount = g_ArgCount;
    g_Args = Val(argBlock);
    g_ArgCount = argc;

    VMCallFrame* f = reinterpret_cast<VMCallFrame*>(argBlock - sizeof(VMCallFrame));
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    st.frame = f;
    st.self = self;
    st.other = other;
    st.code = code;
    st.bytes = code->bytes;
    st.size = code->size;
    st.pc = code->start;

    VMExecState* previous = g_VMCurrent;
    if (previous) previous->inner = &st;
    st.outer = previous;
    g_VMCurrent = &st;

    st.localsSupplied = locals != nullptr;
    st.locals = locals ? locals : VM_CreateLocals(g_LocalCount);
    if (g_ObjectMode && slot0 && st.locals->slotCount > 0) {
        RValue_Release(st.locals->slots[0]);
        st.locals->slots[0].pObj = slot0;
        st.locals->slots[0].flags = 5;
        st.locals->slots[0].kind = VALUE_OBJECT;
    }
    f->slot0 = slot0;
    // Flags bit 0: self heads the global scope chain while the code runs.
    NXObjectBase* const savedScopeHead = g_GlobalScope;
    const bool headsScope = (flags & 1) && self;
    if (headsScope) {
        self->link = g_GlobalScope;
        g_GlobalScope = self;
    }

    st.prepared = !g_VMDebugServer && g_VMUsePrepared && code->prepared.Ready();
    if (st.prepared)
        VM_ExecuteRelease(&st, result);
    else if (g_VMDebugServer)
        VM_ExecuteDebugLoop(&st, result);
    else
        VM_ExecuteBytecode(&st, result);
    // Script calls that an error left open close their profiler sections.
    for (VMCallFrame* open = st.frame; open && open->code;) {
        if (open->profiled) g_ProfileHooks.sectionEnd();
        open = open->caller;
    }

    if (st.frame && st.frame->tryRecords) FreeTryRecords(st.frame);
    if (g_JSHandlerExec == &st) {
        g_JSHandlerExec = nullptr;
        g_JSHandlerFrame = nullptr;
    }
    // The outermost arguments are this execution's copies.
    uint8_t* finalEnd = st.stack + st.stackSize;
    uint8_t* finalArgs = finalEnd - kValueSize - size_t(argc) * kValueSize;
    for (int i = 0; i < argc; ++i) VM_ReleaseStackValue(Val(finalArgs + size_t(i) * kValueSize));
    StackBlock_Give(depth, st.stack, st.stackSize);
    --s_execDepth;
    if (!st.localsSupplied) VM_ReleaseLocals(st.locals);
    if (previous) previous->inner = nullptr;
    if (headsScope) g_GlobalScope = savedScopeHead;
    g_VMCurrent = previous;
    g_Args = savedArgs;
    g_ArgCount = savedArgCount;
}

VMFunctionHooks g_VMFunctionHooks;

void VM_KeepLocals(NXObjectBase* locals)
{
    if (!locals) return;
    s_keptLocals.insert(locals);
    // A kept scope outlives its call's arguments on the stack: a script
    // called by call.i (which makes no Arguments object) gets one now, so
    // that closures over the scope read those arguments later.
    VMExecState* st = g_VMCurrent;
    if (g_ObjectMode && st && st->callDepth > 0 && st->locals == locals && locals->slotCount > 0 &&
        locals->slots[0].Kind() == VALUE_UNSET) {
        RValue arguments = RValue_MakeUndefined();
        g_VMFunctionHooks.makeArguments(arguments, nullptr, g_Args ? g_ArgCount : 0, g_Args);
        if (arguments.Kind() == VALUE_OBJECT && arguments.pObj) {
            locals->slots[0] = arguments;
            locals->slots[0].flags = 5;
        } else {
            RValue_Release(arguments);
        }
    }
}

void VM_ReleaseLocals(NXObjectBase* locals)
{
    if (!s_keptLocals.empty() && s_keptLocals.erase(locals)) return;  // the collector's now
    NXObjectBase_Free(locals);
}

void VM_CallNativeDirect(BuiltinHandler h, NXObjectBase* thisObject, RValue* result, int argc, RValue* args)
{
    const int slots = RegisteredArgCount(h);
    CInstance* self = reinterpret_cast<CInstance*>(thisObject);
    VM_CallHandler(h, slots, *result, self, self, argc, args,
                   [] { return g_CurrentBuiltin ? g_CurrentBuiltin->name : nullptr; });
}

void VM_TryHook(int32_t catchPc, int32_t finallyPc)
{
    VMExecState* st = g_VMCurrent;
    if (!st || !st->frame || !st->code) return;
    // Only a target the verifier checked as a handler entry of the running
    // unit can be resumed at.
    if (catchPc != -1 && !VM_IsTryTarget(st->code->info, catchPc)) catchPc = -1;
    if (finallyPc != -1 && !VM_IsTryTarget(st->code->info, finallyPc)) finallyPc = -1;
    VMTryRecord* r = static_cast<VMTryRecord*>(MEM_ALLOC(sizeof(VMTryRecord)));
    r->previous = static_cast<VMTryRecord*>(st->frame->tryRecords);
    r->catchPc = catchPc;
    r->finallyPc = finallyPc;
    st->frame->tryRecords = r;
}

void VM_TryUnhook()
{
    VMExecState* st = g_VMCurrent;
    if (!st || !st->frame) return;
    VMTryRecord* r = static_cast<VMTryRecord*>(st->frame->tryRecords);
    if (!r) return;
    st->frame->tryRecords = r->previous;
    MEM_FREE(r);
}

bool VM_FindExceptionHandler()
{
    for (VMExecState* e = g_VMCurrent; e; e = e->outer) {
        // The innermost call of this execution that has a try record.
        VMCallFrame* f = e->frame;
        int32_t depth = e->callDepth;
        while (f && depth > 0 && !f->tryRecords) {
            f = CallerFrame(e, f);
            --depth;
        }
        const VMTryRecord* r = f ? static_cast<const VMTryRecord*>(f->tryRecords) : nullptr;
        if (!r) continue;
        // Only the newest record counts; without a target the search goes
        // on outside this execution.
        const int32_t target = r->catchPc != -1 ? r->catchPc : r->finallyPc;
        if (target == -1) continue;
        e->resumePc = uint32_t(target);
        g_JSHandlerExec = e;
        g_JSHandlerFrame = f;
        g_JSExceptionPending = true;
        return true;
    }
    return false;
}

namespace {

void MarkLayout(const VMCode* code, int32_t top, const uint8_t* p, const uint8_t* end, void (*mark)(NXObjectBase*))
{
    if (!code || !p) return;
    const std::vector<VMStackNode>& nodes = code->info.nodes;
    for (int32_t n = top; n >= 0 && size_t(n) < nodes.size() && p < end; n = nodes[size_t(n)].parent) {
        const uint8_t t = nodes[size_t(n)].type;
        if (t == VMT_Var) {
            const RValue* v = reinterpret_cast<const RValue*>(p);
            if ((v->Kind() == VALUE_OBJECT || v->Kind() == VALUE_ACCESSOR) && v->pObj) mark(v->pObj);
        }
        p += t == kVMWithRecordType ? kVMWithRecordSize : uint32_t(VM_TypeSize(t));
    }
}

} // namespace

void VM_MarkRoots(void (*mark)(NXObjectBase* object))
{
    for (VMExecState* st = g_VMCurrent; st; st = st->outer) {
        mark(st->self);
        mark(st->other);
        mark(st->locals);
        // A running execution is inside a builtin, an extension or the
        // message pump: st->sp and st->currentPc describe its stack.
        const uint8_t* end = reinterpret_cast<const uint8_t*>(st->frame);
        MarkLayout(st->code, LayoutAt(st->code, st->currentPc), st->sp, end, mark);
        for (VMCallFrame* f = st->frame; f && f->code; ) {
            mark(f->self);
            mark(f->other);
            mark(f->locals);
            mark(f->slot0);
            VMCallFrame* caller = f->caller;
            const uint8_t* from = reinterpret_cast<const uint8_t*>(f) + sizeof(VMCallFrame);
            const uint8_t* to = caller ? reinterpret_cast<const uint8_t*>(caller) : st->stack + st->stackSize;
            MarkLayout(f->code, CallerLayout(f), from, to, mark);
            f = caller;
        }
    }
    for (const SpareLocals& spare : s_spareLocals)
        for (NXObjectBase* o = spare.first; o; o = o->freeNext) mark(o);
}

void VM_DescribeLocation(ErrorLocation* where)
{
    const VMExecState* st = g_VMCurrent;
    if (!where || !st || !st->code) return;
    where->inBytecode = true;
    where->codeName = st->code->name;
    const VMDebugEntry* e = DebugInfo_FindEntry(st->code->debug, st->code->debugCount, int32_t(st->currentPc));
    if (!e || !st->code->source) return;
    static std::string s_name;
    static std::string s_line;
    s_name.clear();
    where->hasDebugInfo = true;
    where->line = DebugInfo_GetLineNumber(e, st->code->source, &s_name);
    where->lineDirective = s_name.empty() ? nullptr : s_name.c_str();
    s_line = DebugInfo_GetSourceLine(e, st->code->source);
    where->lineText = s_line.c_str();
}
