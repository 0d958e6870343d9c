#include "core/GC.h"

#include <algorithm>
#include <vector>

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

// The pass's marks, one byte per registry slot.
uint8_t* s_marks = nullptr;
int s_markCount = 0;

void Mark(NXObjectBase* object)
{
    if (object && s_marks) object->MarkReachable(s_marks, s_markCount);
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

void GC_MarkValue(const RValue& value, GCMark mark)
{
    const uint32_t k = value.Kind();
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && value.pObj) mark(value.pObj);
}

bool GC_Collect(NXObjectBase* object)
{
    if (!g_ObjectMode) return false;
    if (s_marks) return false;  // a provider asked for a pass inside a pass
    ++g_GCPass;
    const int count = g_ObjectRegistry.capacity;
    s_markCount = count;
    s_marks = static_cast<uint8_t*>(MEM_ALLOC(size_t(count > 0 ? count : 1)));

    Mark(g_GlobalObject);
    VM_MarkRoots(Mark);
    for (const RValue* v : RootValues()) GC_MarkValue(*v, Mark);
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
    }
    MEM_FREE(s_marks);
    s_marks = nullptr;
    s_markCount = 0;
    return answer;
}
