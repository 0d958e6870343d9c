// Prefetching for walks over the running room's active list. A walk that
// follows the links waits for each instance in turn; the room's array of the
// list (EventHost::activeArray) names the instances a few places further on,
// whose cache lines can then be asked for while the walk handles the
// current one. The walk itself still follows the links, so instances made,
// removed or moved while it runs are met exactly as before: the array only
// guides the prefetching, and once it no longer matches the instance the
// walk reached (the list changed, or the array was built again) the
// prefetching stops for the rest of the walk.
#pragma once
#include "runtime/Event.h"

#include <cstddef>
#include <cstdint>

class CInstance;

class WalkAhead {
public:
    // Forward walks start at the head, backward walks at the tail.
    explicit WalkAhead(bool backward = false) : m_backward(backward)
    {
        m_items = g_EventHost.activeArray(&m_count, &m_build);
        if (!m_items || m_count == 0) m_items = nullptr;
        else if (backward) m_pos = m_count - 1;
    }

    // Called with each instance the walk reaches, before handling it; touch
    // receives the instance kDistance places further on (prefetching only).
    template <class Touch>
    void At(const CInstance* inst, Touch touch)
    {
        if (!m_items) return;
        if (m_pos >= m_count || g_ActiveArrayBuilds != m_build || m_items[m_pos] != inst) {
            m_items = nullptr;
            return;
        }
        if (m_backward) {
            if (m_pos >= kDistance) touch(m_items[m_pos - kDistance]);
            --m_pos;   // past the first: wraps to a position that never matches
        } else {
            if (m_pos + kDistance < m_count) touch(m_items[m_pos + kDistance]);
            ++m_pos;
        }
    }

private:
    static constexpr size_t kDistance = 12;
    CInstance* const* m_items = nullptr;
    size_t m_count = 0;
    size_t m_pos = 0;
    uint64_t m_build = 0;
    bool m_backward;
};

// Asks for the cache line that holds p (a hint: never faults).
inline void WalkAhead_Prefetch(const void* p)
{
    __builtin_prefetch(p);
}
