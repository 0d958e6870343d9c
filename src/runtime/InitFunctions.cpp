#include "runtime/InitFunctions.h"

#include "core/Code_Function.h"
#include "core/Console.h"
#include "library/Function_Misc.h"
#include "runtime/Function_Game.h"

namespace {

bool g_Registered = false;

struct Group {
    const char* word;
    void (*init)();
};

// In registration order; the first registration of a name is the one found,
// so the order decides between equal names.
const Group kGroups[] = {
    {"HighScore..", nullptr}, {"Game..", InitGameFunctions},     {"Math..", nullptr},     {"Graphic..", nullptr},
    {"Action..", nullptr},    {"File..", nullptr},     {"Resource..", nullptr}, {"Interaction..", nullptr},
    {"3D..", nullptr},        {"Particle..", nullptr}, {"Misc..", InitMiscFunctions},
    {"DS..", nullptr},        {"Sound..", nullptr},    {"Physics..", nullptr},  {"Gamepad..", nullptr},
    {"Buffers..", nullptr},   {"Networking..", nullptr}, {"Shaders..", nullptr}, {"Nixa..", nullptr},
};

} // namespace

void InitTQLFunctions()
{
    // A table emptied since (shut-down of the function table) is filled again.
    if (g_BuiltinFunctionCount == 0) g_Registered = false;
    for (const Group& g : kGroups) {
        g_DebugConsole->Output("%s", g.word);
        if (g.init && !g_Registered) g.init();
    }
    g_DebugConsole->Output("Fini\n");
    g_Registered = true;
}
