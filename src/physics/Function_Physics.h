// The script-facing physics builtins: the world, fixture definitions and
// binding, instance bodies, joints and physics particles, over
// PhysicsWorld_Class and its neighbours.
#pragma once

// Registers them in their fixed order (the "Physics.." group).
void InitPhysicsFunctions();
