// Growable lists of pointers (item array, capacity, count). The array comes
// from the memory manager and doubles when an append finds it full.
#pragma once
#include "core/MemoryManager.h"

template <typename T>
struct CPointerList {
    T** items = nullptr;
    int capacity = 0;
    int count = 0;

    CPointerList() = default;
    explicit CPointerList(int initialCapacity) { Reserve(initialCapacity); }
    ~CPointerList() { MEM_FREE(items); }
    CPointerList(const CPointerList&) = delete;
    CPointerList& operator=(const CPointerList&) = delete;

    void Reserve(int n)
    {
        if (n <= capacity) return;
        MemoryManager_SetLengthT(items, size_t(n), __FILE__, __LINE__);
        capacity = n;
    }
    int Add(T* p)
    {
        if (count == capacity) Reserve(capacity ? capacity * 2 : 4);
        items[count] = p;
        return count++;
    }
    int IndexOf(const T* p) const
    {
        for (int i = 0; i < count; ++i)
            if (items[i] == p) return i;
        return -1;
    }
    void Clear() { count = 0; }
};

// The pointer's index when it is already in the list, else its new index.
template <typename T>
int List_AddUnique(CPointerList<T>* list, T* p)
{
    int i = list->IndexOf(p);
    return i >= 0 ? i : list->Add(p);
}
