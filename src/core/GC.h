// The collector of unreachable objects of the object runtime (GC_Collect):
// mark from every root, then free each registered plain object that no root
// reaches. It runs only in object mode; the game step and the end of the game
// call it.
//
// Roots: the global object; every running interpreter execution (self, other,
// locals, the values on its stack and those of the calls beneath it); the
// values that C++ code keeps (GC_AddRootValue); and whatever the modules that
// own other holders report through a root provider (rooms and their instances,
// data-structure pools, pending asynchronous maps).
#pragma once
#include "core/RValue.h"

#include <vector>

class NXObjectBase;

// Marks an object and everything reachable from it in the running pass.
using GCMark = void (*)(NXObjectBase* object);
// A provider calls mark for every object it holds.
using GCRootProvider = void (*)(GCMark mark);

// Providers are called in the order they were added; adding one twice keeps one.
void GC_AddRootProvider(GCRootProvider provider);
void GC_RemoveRootProvider(GCRootProvider provider);

// A value held by C++ code outside every other root; it must stay where it is
// until removed.
void GC_AddRootValue(const RValue* value);
void GC_RemoveRootValue(const RValue* value);

// Values native code keeps in a vector while it calls code that may
// allocate (a builtin's copy of elements or arguments): every value the
// vector holds at a pass is a root while the guard lives. The vector may
// grow or shrink meanwhile; it must outlive the guard.
void GC_AddRootVector(const std::vector<RValue>* values);
void GC_RemoveRootVector(const std::vector<RValue>* values);
class GCRootVector {
public:
    explicit GCRootVector(const std::vector<RValue>& values) : m_values(&values) { GC_AddRootVector(m_values); }
    ~GCRootVector() { GC_RemoveRootVector(m_values); }
    GCRootVector(const GCRootVector&) = delete;
    GCRootVector& operator=(const GCRootVector&) = delete;

private:
    const std::vector<RValue>* m_values;
};

// Marks the object of a value (object or accessor kinds); other kinds hold none.
void GC_MarkValue(const RValue& value, GCMark mark);

// With an object: true when no root reaches it (nothing is freed). Without
// one: frees every unreachable registered plain object and answers false.
// Outside object mode it does nothing and answers false.
bool GC_Collect(NXObjectBase* object = nullptr);

// Collection called for by allocation. Every NXObjectBase_Alloc spends one
// of g_GCAllocationBudget; when it is spent GC_AllocationDue collects (once
// enabled, in object mode, on the thread that enabled it), also in the
// middle of an event. Such a pass marks from the roots above and from every
// word of the native stack and of the interpreter's value stacks that names
// a registered object, so values that native code holds in its locals while
// it allocates stay alive. After every pass the budget is the number of
// objects that survived (at least kGCLeastBudget): memory stays within about
// twice what is alive.
extern int64_t g_GCAllocationBudget;
constexpr int64_t kGCLeastBudget = 10000;
void GC_AllocationDue();
// Turns allocation-called collection on for the calling thread. every > 0
// collects at every every-th allocation instead (for tests); 0 takes the
// environment variable TQL_COLLECT_EVERY when it holds a positive count.
void GC_EnableAllocationCollection(int64_t every = 0);
void GC_DisableAllocationCollection();
