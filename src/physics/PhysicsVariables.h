// The phy_* builtin variables of an instance: its body's position, angle,
// velocities, damping, flags and mass, and the collision data of the
// contact whose events are running. Each fails (answers false) without a
// body, and those that use the scale, the room speed or the contacts also
// without a world in the current room.
#pragma once

// Registers the rows in their table order (the instance table's physics
// place, before display_aa).
void Physics_RegisterVariables();
