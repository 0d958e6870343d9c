/*
 * Defines the state the timing scopes and the profiler share: section names, the active flag, the
 * last overhead and the hooks.
 */
#include "core/Profile.h"

// Indexed by ProfileSection, so the order must follow the enum: entry 4 is kProfHandleStep. A name
// left out at the end would compile as null.
const char* const ProfileSectionNames[kProfSectionCount] = {
    "HandleCollision",     "Collision_Instance", "Compute_BoundingBox",     "PreciseCollision",
    "HandleStep",          "HandleInstanceMovement", "PhysicsWorldUpdate",  "UpdateActiveLists",
    "HandleAlarm",         "HandleMouse",        "HandleOther",             "ParticleSystem_UpdateAll",
    "DrawRoom",            "DrawTheRoom",        "GraphicsFlush",           "SpriteDraw",
    "SpriteDrawSimple",    "SoundTick",          "ProcessMessages",         "Mainloop_Process",
    "RoomSpeedSync",       "DoAStep",            "RoundTrip",               "ProfileCode",
    "TickDebugger",        "Start_Frame",        "End_Frame",
};

bool g_ProfileActive = false;
uint64_t g_ProfileLastOverhead = 0;
ProfileHooks g_ProfileHooks;
