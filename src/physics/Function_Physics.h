// The script-facing physics builtins: the world, fixture definitions and
// binding, instance bodies, joints and physics particles, over
// PhysicsWorld_Class and its neighbours.
#pragma once

#include "core/Code_Function.h"

#include <cstddef>

// Registers them in their fixed order (the "Physics.." group).
void InitPhysicsFunctions();

// One builtin of a physics table: name, handler, argument count, flag.
struct PhysicsBuiltinRow {
    const char* name;
    BuiltinHandler handler;
    int argc;
    bool flag;
};
// Adds the rows in their order.
void PhysicsBuiltins_Add(const PhysicsBuiltinRow* rows, size_t count);
