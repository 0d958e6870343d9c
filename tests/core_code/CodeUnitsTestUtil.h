// Shared pieces of the code-unit tests: stand-in instances (NXObjectBases
// handed around as opaque CInstance pointers, as the runtime's instances
// will be), a room and object table behind the with-statement's host, and a
// builder for the package bytes a SCPT chunk lives in.
#pragma once
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/WithIterator.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CInstance;

namespace cu {

inline CInstance* AsInstance(NXObjectBase* o)
{
    return reinterpret_cast<CInstance*>(o);
}
inline NXObjectBase* AsObject(CInstance* i)
{
    return reinterpret_cast<NXObjectBase*>(i);
}

// A stand-in instance: an object base with a few slots plus the fields the
// with-statement asks about.
struct FakeInstance {
    std::unique_ptr<NXObjectBase> base;
    int id = 0;
    int objectIndex = 0;
    bool destroyed = false;
    bool deactivated = false;
    CInstance* ptr() const { return AsInstance(base.get()); }
};

// The room, objects and change queues the with-statement walks.
struct FakeWorld {
    std::vector<std::unique_ptr<FakeInstance>> instances; // room list order
    std::map<int, std::vector<int>> children;            // object -> descendant objects (itself first)
    std::vector<std::pair<int, FakeInstance*>> queued;   // queued changes: {object index, instance}

    static FakeWorld*& Current()
    {
        static FakeWorld* w = nullptr;
        return w;
    }

    FakeInstance* Add(int id, int objectIndex)
    {
        auto f = std::make_unique<FakeInstance>();
        f->base = std::make_unique<NXObjectBase>(4, VALUE_REAL);
        f->id = id;
        f->objectIndex = objectIndex;
        instances.push_back(std::move(f));
        if (!children.count(objectIndex)) children[objectIndex] = {objectIndex};
        return instances.back().get();
    }
    FakeInstance* Of(CInstance* p) const
    {
        for (auto& f : instances)
            if (f->ptr() == p) return f.get();
        return nullptr;
    }

    void Install()
    {
        Current() = this;
        WithHost h;
        h.forEachInRoom = [](WithHost::Visit visit, void* ctx) {
            for (auto& f : Current()->instances) visit(f->ptr(), ctx);
        };
        h.forEachWithChild = [](int object, WithHost::Visit visit, void* ctx) {
            auto it = Current()->children.find(object);
            if (it == Current()->children.end()) return;
            for (int o : it->second)
                for (auto& f : Current()->instances)
                    if (f->objectIndex == o) visit(f->ptr(), ctx);
        };
        h.forEachQueued = [](int object, WithHost::Visit visit, void* ctx) {
            for (auto& q : Current()->queued)
                if (q.first == object) visit(q.second->ptr(), ctx);
        };
        h.findInstance = [](int id) -> CInstance* {
            for (auto& f : Current()->instances)
                if (f->id == id) return f->ptr();
            return nullptr;
        };
        h.objectExists = [](int object) { return Current()->children.count(object) != 0; };
        h.isTarget = [](CInstance* p) {
            FakeInstance* f = Current()->Of(p);
            return f && !f->destroyed && !f->deactivated;
        };
        g_WithHost = h;
    }
    ~FakeWorld()
    {
        if (Current() == this) Current() = nullptr;
        g_WithHost = WithHost{};
    }
};

// Package bytes: an 8-byte container head, then whatever is appended. Texts
// are written as the package keeps them: a u32 length, the bytes, a NUL.
struct PackageBytes {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);

    uint32_t Here() const { return uint32_t(bytes.size()); }
    uint32_t U32(uint32_t v)
    {
        uint32_t at = Here();
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return at;
    }
    void SetU32(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    }
    // Returns the offset of the text's first character (a string reference).
    uint32_t Text(const char* s)
    {
        U32(uint32_t(std::strlen(s)));
        uint32_t at = Here();
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
};

// A SCPT chunk for scripts {name, code index}; a null name leaves the slot
// empty. Returns the chunk's offset; size receives its size.
inline uint32_t AddScriptChunk(PackageBytes& p, const std::vector<std::pair<const char*, uint32_t>>& scripts,
                               uint32_t* size)
{
    uint32_t start = p.U32(uint32_t(scripts.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < scripts.size(); ++i) slots.push_back(p.U32(0));
    uint32_t end = p.Here();
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (!scripts[i].first) continue;
        uint32_t name = p.Text(scripts[i].first);
        uint32_t rec = p.U32(name);
        p.U32(scripts[i].second);
        p.SetU32(slots[i], rec);
    }
    (void)end;
    *size = p.Here() - start;
    return start;
}

} // namespace cu
