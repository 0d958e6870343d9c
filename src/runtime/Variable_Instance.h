// The builtin variables every instance carries (x, y, speed, direction,
// alarm, sprite_index, image_index, depth, the flags, path and timeline
// state...). Each is a getter and an optional setter over the fields of the
// CInstance the access names; the setters keep the couplings (direction and
// speed with hspeed and vspeed, the bounding box's dirty mark, the queued
// re-sort after a depth change).
//
// Rows that need the bounding box, sprite sizes or a physics body are added
// by the modules that own those.
#pragma once
#include <cstdint>

struct RValue;

// display_aa: the multisample counts the display device supports, bit n for
// n samples. Until the graphics connect it there are none.
inline uint32_t Variable_NoAntialiasLevels() { return 0; }
extern uint32_t (*g_pfnDisplayAntialiasMask)();

// The phy_* rows, registered by the physics module in their place (before
// display_aa). Without physics there are none.
inline void Variable_NoPhysicsRows() {}
extern void (*g_pfnRegisterPhysicsVariables)();

// The number a builtin variable's setter takes: the real of the numeric kinds
// (real, bool, int32, int64); any other kind, or no value, counts as 0.
double Variable_SetterNumber(const RValue* v);

// Registers the instance variables in their table order. Runs before the
// global builtin variables so that these take the first ids.
void Variable_BuiltIn_RegisterInstance();
