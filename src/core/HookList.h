// A hook that several owners share: an ordered list of plain functions, run
// in the order they were added. Lists are filled by the wiring at start-up
// (which clears them first, so wiring again gives the same list) and are
// empty by default, which means "nothing to do".
#pragma once

template <class Fn, int Capacity = 32>
class HookList {
public:
    // Adds fn at the end; a function already in the list is not added twice.
    // A full list is a programming error of the wiring: it traps at once.
    void Add(Fn fn)
    {
        for (int i = 0; i < m_count; ++i)
            if (m_items[i] == fn) return;
        if (m_count == Capacity) __builtin_trap();
        m_items[m_count++] = fn;
    }
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }
    Fn operator[](int i) const { return m_items[i]; }

    // Runs every function in order with the same arguments.
    template <class... Args>
    void Run(Args... args) const
    {
        for (int i = 0; i < m_count; ++i) m_items[i](args...);
    }
    // Runs the functions in order until one answers false; true when all
    // answered true (or there are none).
    template <class... Args>
    bool RunAll(Args... args) const
    {
        for (int i = 0; i < m_count; ++i)
            if (!m_items[i](args...)) return false;
        return true;
    }

private:
    Fn m_items[Capacity] = {};
    int m_count = 0;
};
