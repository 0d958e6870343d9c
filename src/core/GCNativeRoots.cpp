#include "core/GCNativeRoots.h"

#include "core/NXObjectBase.h"
#include "core/VM.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <pthread.h>

namespace {

pthread_t s_thread{};
bool s_attached = false;
uintptr_t s_stackHigh = 0;  // one past the highest address of the thread's stack

// Every 4-byte position of [from, to) read as a pointer-sized word: the
// interpreter's stack packs values of 4-byte types, native frames align
// pointers to 8.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address))
#endif
void Gather(const uint8_t* from, const uint8_t* to, size_t step, std::vector<uintptr_t>& words)
{
    for (const uint8_t* p = from; p + sizeof(uintptr_t) <= to; p += step) {
        uintptr_t w;
        std::memcpy(&w, p, sizeof w);
        if (w > 4096) words.push_back(w);
    }
}

// Callee-saved registers go to this frame first, so a pointer that lives only
// in a register of a caller is seen on the stack.
__attribute__((noinline)) void GatherNativeStack(std::vector<uintptr_t>& words)
{
    __builtin_unwind_init();
    volatile uint8_t here = 0;
    const uintptr_t low = reinterpret_cast<uintptr_t>(&here) & ~uintptr_t(7);
    if (low < s_stackHigh)
        Gather(reinterpret_cast<const uint8_t*>(low), reinterpret_cast<const uint8_t*>(s_stackHigh), sizeof(uintptr_t),
               words);
}

} // namespace

void GCNativeRoots_Attach()
{
    s_thread = pthread_self();
    s_attached = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(s_thread, &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) s_stackHigh = reinterpret_cast<uintptr_t>(base) + size;
        pthread_attr_destroy(&attr);
    }
}

bool GCNativeRoots_OnAttachedThread()
{
    return s_attached && s_stackHigh && pthread_equal(pthread_self(), s_thread);
}

void GCNativeRoots_Mark(GCMark mark)
{
    std::vector<uintptr_t> words;
    words.reserve(8192);
    GatherNativeStack(words);
    for (const VMExecState* st = g_VMCurrent; st; st = st->outer)
        if (st->stack) Gather(st->stack, st->stack + st->stackSize, 4, words);
    if (words.empty()) return;
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    // A bit per 256-byte page of address, folded into kPageBits: an object
    // (smaller than a page, so on at most two) whose pages have no bit set
    // has no word inside it, and is passed over without a search.
    constexpr int kPageShift = 8;
    constexpr uintptr_t kPageBits = uintptr_t(1) << 16;
    static_assert(sizeof(NXObjectBase) <= (size_t(1) << kPageShift));
    static std::vector<uint64_t> pages(kPageBits / 64);
    std::fill(pages.begin(), pages.end(), 0);
    const auto bit = [](uintptr_t address) { return (address >> kPageShift) & (kPageBits - 1); };
    for (uintptr_t w : words) pages[bit(w) / 64] |= uint64_t(1) << (bit(w) % 64);
    const auto maybe = [&](uintptr_t address) { return (pages[bit(address) / 64] >> (bit(address) % 64)) & 1; };
    const ObjectRegistry& r = g_ObjectRegistry;
    for (int i = 0; i < r.capacity; ++i) {
        NXObjectBase* o = r.slots[i];
        if (!o) continue;
        const uintptr_t at = reinterpret_cast<uintptr_t>(o);
        if (!maybe(at) && !maybe(at + sizeof(NXObjectBase) - 1)) continue;
        auto it = std::lower_bound(words.begin(), words.end(), at);
        if (it != words.end() && *it < at + sizeof(NXObjectBase)) mark(o);
    }
}
