// The data structures as the remote debugger reads and writes them: a
// structure's size, its items in the order the debugger lists them, and a
// checked store of one value. Kinds: 0 list, 1 map, 2 stack, 3 queue,
// 4 priority queue, 5 grid.
#pragma once
#include <cstdint>

#include "core/RValue.h"

// False when (kind, index) names no structure; else its item count (a
// grid's cells) and a grid's width and height.
bool DS_DebugInfo(int kind, int32_t index, int32_t* size, int32_t* width, int32_t* height);
// Calls visit for count items from start: a list from its first element, a
// stack from its top down, a queue from its head, a map in iteration order
// (key, value), a priority queue in storage order (value, priority); for a
// grid, columns start to start + count - 1, each from the top row down.
// Items past the end are not visited.
void DS_DebugItems(int kind, int32_t index, int32_t start, int32_t count,
                   void (*visit)(void* context, const RValue& first, const RValue* second), void* context);
// Stores value at position in the same orders (a map entry's value, a
// priority entry's value; a grid's column position and row second). False
// when the structure does not exist or the position lies outside it.
bool DS_DebugStore(int kind, int32_t index, int32_t position, int32_t second, const RValue& value);
