#include "core/GC.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/GCNativeRoots.h"

#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/VM.h"

namespace {

std::vector<GCRootProvider>& Providers()
{
    static std::vector<GCRootProvider> providers;
    return providers;
}

std::vector<const RValue*>& RootValues()
{
    static std::vector<const RValue*> values;
    return values;
}

std::vector<const std::vector<RValue>*>& RootVectors()
{
    static std::vector<const std::vector<RValue>*> vectors;
    return vectors;
}

// The pass's marks, one byte per registry slot.
uint8_t* s_marks = nullptr;
int s_markCount = 0;

void Mark(NXObjectBase* object)
{
    if (object && s_marks) object->MarkReachable(s_marks, s_markCount);
}

bool s_allocationCollects = false;
int64_t s_every = 0;  // > 0: the budget after every pass (tests)

void RenewBudget()
{
    if (!s_allocationCollects) {
        g_GCAllocationBudget = INT64_MAX;
        return;
    }
    // The allocation that finds the budget below 0 collects.
    g_GCAllocationBudget = s_every > 0 ? s_every - 1 : std::max<int64_t>(kGCLeastBudget, g_ObjectRegistry.count);
}

// One pass; native adds the words of the native and interpreter stacks
// as roots (a pass in the middle of an event).
bool Pass(NXObjectBase* object, bool native)
{
    if (!g_ObjectMode) return false;
    if (s_marks) return false;  // a provider asked for a pass inside a pass
    ++g_GCPass;
    const int count = g_ObjectRegistry.capacity;
    s_markCount = count;
    s_marks = static_cast<uint8_t*>(MEM_ALLOC(size_t(count > 0 ? count : 1)));

    Mark(g_GlobalObject);
    if (native) GCNativeRoots_Mark(Mark);
    else VM_MarkRoots(Mark);
    for (const RValue* v : RootValues()) GC_MarkValue(*v, Mark);
    for (const std::vector<RValue>* values : RootVectors())
        for (const RValue& v : *values) GC_MarkValue(v, Mark);
    // A provider may add or remove providers while it runs: walk a copy.
    const std::vector<GCRootProvider> providers = Providers();
    for (GCRootProvider p : providers) p(Mark);

    bool answer = false;
    if (object) {
        const int slot = object->registryIndex;
        answer = slot >= 0 && slot < count && !s_marks[slot];
    } else {
        for (int i = 0; i < count && i < g_ObjectRegistry.capacity; ++i) {
            NXObjectBase* o = g_ObjectRegistry.slots[i];
            // Instances belong to their rooms; plain objects and accessor
            // pairs that nothing reaches are freed.
            if (!o || s_marks[i] || o->objectKind == kObjectInstance) continue;
            NXObjectBase_Free(o);
        }
        RenewBudget();
    }
    MEM_FREE(s_marks);
    s_marks = nullptr;
    s_markCount = 0;
    return answer;
}

} // namespace

void GC_AddRootProvider(GCRootProvider provider)
{
    auto& p = Providers();
    if (provider && std::find(p.begin(), p.end(), provider) == p.end()) p.push_back(provider);
}

void GC_RemoveRootProvider(GCRootProvider provider)
{
    auto& p = Providers();
    p.erase(std::remove(p.begin(), p.end(), provider), p.end());
}

void GC_AddRootValue(const RValue* value)
{
    if (value) RootValues().push_back(value);
}

void GC_RemoveRootValue(const RValue* value)
{
    auto& v = RootValues();
    auto it = std::find(v.begin(), v.end(), value);
    if (it != v.end()) v.erase(it);
}

void GC_AddRootVector(const std::vector<RValue>* values)
{
    if (values) RootVectors().push_back(values);
}

void GC_RemoveRootVector(const std::vector<RValue>* values)
{
    auto& v = RootVectors();
    // Guards end in the reverse order of their start: the last one first.
    for (size_t i = v.size(); i-- > 0;)
        if (v[i] == values) {
            v.erase(v.begin() + std::ptrdiff_t(i));
            return;
        }
}

void GC_MarkValue(const RValue& value, GCMark mark)
{
    const uint32_t k = value.Kind();
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && value.pObj) mark(value.pObj);
}

int64_t g_GCAllocationBudget = INT64_MAX;

bool GC_Collect(NXObjectBase* object)
{
    return Pass(object, false);
}

void GC_AllocationDue()
{
    // The interpreter's stacks are scanned word by word rather than walked
    // by their layouts: in the middle of an instruction the recorded top
    // and position may be behind.
    if (s_allocationCollects && g_ObjectMode && !s_marks && GCNativeRoots_OnAttachedThread()) Pass(nullptr, true);
    if (g_GCAllocationBudget <= 0) RenewBudget();
}

void GC_EnableAllocationCollection(int64_t every)
{
    if (every <= 0)
        if (const char* e = std::getenv("TQL_COLLECT_EVERY")) every = std::atoll(e);
    s_every = every > 0 ? every : 0;
    s_allocationCollects = true;
    GCNativeRoots_Attach();
    RenewBudget();
}

void GC_DisableAllocationCollection()
{
    s_allocationCollects = false;
    s_every = 0;
    RenewBudget();
}
