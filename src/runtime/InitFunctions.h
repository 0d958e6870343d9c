// The registration of every builtin function, in its fixed order: under each
// progress word on the debug console ("HighScore..", "Game..", "Math.." ...
// "Nixa..") the registration routines of that group run in the order the
// wiring added them, then "Fini\n" ends the line. A group whose modules are
// not built yet has no routines and registers nothing under its word.
#pragma once

// The groups, in registration order.
enum BuiltinGroup {
    kBuiltinsHighScore,
    kBuiltinsGame,
    kBuiltinsMath,
    kBuiltinsGraphic,
    kBuiltinsAction,
    kBuiltinsFile,
    kBuiltinsResource,
    kBuiltinsInteraction,
    kBuiltins3D,
    kBuiltinsParticle,
    kBuiltinsMisc,
    kBuiltinsDS,
    kBuiltinsSound,
    kBuiltinsPhysics,
    kBuiltinsGamepad,
    kBuiltinsBuffers,      // buffers, then vertex buffers
    kBuiltinsNetworking,
    kBuiltinsShaders,      // shaders, vertex formats, Steam, push notifications
    kBuiltinsNixa,         // the runner's own, then the store platform's
    kBuiltinGroupCount
};

// Adds a registration routine to the end of a group (the wiring does this).
void InitFunctions_Add(BuiltinGroup group, void (*init)());
// Adds a step that runs under the group's word on every call of
// InitTQLFunctions, also once the builtins are registered (the high-score
// table's load at "HighScore.."); it runs before the group's routines.
void InitFunctions_AddEveryRun(BuiltinGroup group, void (*step)());
// Empties every group (the wiring starts from here).
void InitFunctions_Clear();

// Registers the builtins once per process; the package's first pass calls it
// (a later load finds them registered).
void InitTQLFunctions();
