#include "runtime/InitFunctions.h"

#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/HookList.h"

namespace {

bool g_Registered = false;

const char* const kGroupWords[kBuiltinGroupCount] = {
    "HighScore..", "Game..",    "Math..",    "Graphic..",   "Action..",     "File..",     "Resource..",
    "Interaction..", "3D..",    "Particle..", "Misc..",     "DS..",         "Sound..",    "Physics..",
    "Gamepad..",   "Buffers..", "Networking..", "Shaders..", "Nixa..",
};

// The routines of each group; the first registration of a name is the one
// found, so the order decides between equal names.
HookList<void (*)(), 8> g_Groups[kBuiltinGroupCount];
HookList<void (*)(), 4> g_EveryRun[kBuiltinGroupCount];

} // namespace

void InitFunctions_Add(BuiltinGroup group, void (*init)())
{
    if (group >= 0 && group < kBuiltinGroupCount && init) g_Groups[group].Add(init);
}

void InitFunctions_AddEveryRun(BuiltinGroup group, void (*step)())
{
    if (group >= 0 && group < kBuiltinGroupCount && step) g_EveryRun[group].Add(step);
}

void InitFunctions_Clear()
{
    for (auto& g : g_Groups) g.Clear();
    for (auto& g : g_EveryRun) g.Clear();
}

void InitTQLFunctions()
{
    // A table emptied since (shut-down of the function table) is filled again.
    if (g_BuiltinFunctionCount == 0) g_Registered = false;
    for (int i = 0; i < kBuiltinGroupCount; ++i) {
        g_DebugConsole->Output("%s", kGroupWords[i]);
        g_EveryRun[i].Run();
        if (!g_Registered) g_Groups[i].Run();
    }
    g_DebugConsole->Output("Fini\n");
    g_Registered = true;
}
