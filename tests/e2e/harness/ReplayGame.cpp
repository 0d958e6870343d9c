/*
 * Supplies the capture runner with a game whose events are native functions, handed over through a
 * descriptor of variable, function and handler tables. Create picks a colour, each click handler
 * run appends a point, and Draw repaints from both, so the picture depends on the seed, the clicks
 * and the clock.
 */
#include "harness/ReplayGame.h"

#include "core/CompiledGame.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "runtime/Instance.h"

#include <utility>
#include <vector>

namespace {

CompiledVarRef g_MouseX{"mouse_x", -1};
CompiledVarRef g_MouseY{"mouse_y", -1};
CompiledVarRef g_CurrentTime{"current_time", -1};
// The handlers pass on the ids held in these entries, which start at -1, so they must be resolved
// before the first event runs. A null ends each list.
CompiledVarRef* g_Vars[] = {&g_MouseX, &g_MouseY, &g_CurrentTime, nullptr};

CompiledFuncRef g_Randomize{"randomize", -1};
CompiledFuncRef g_IRandom{"irandom", -1};
CompiledFuncRef g_SetColour{"draw_set_colour", -1};
CompiledFuncRef g_Rectangle{"draw_rectangle", -1};
CompiledFuncRef* g_Funcs[] = {&g_Randomize, &g_IRandom, &g_SetColour, &g_Rectangle, nullptr};

double g_Colour = 0;
std::vector<std::pair<double, double>> g_Clicks;

double Call(CInstance* self, const CompiledFuncRef& f, std::vector<double> args)
{
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    // Pointers are taken only once values is full, since a growing vector may move its elements.
    std::vector<RValue*> ptrs;
    for (RValue& v : values) ptrs.push_back(&v);
    RValue r = RValue_MakeUndefined();
    Builtin_Call(self, self, &r, int(ptrs.size()), f.id, ptrs.data());
    // A result that is not a real counts as 0; the number is copied out before the release.
    const double out = r.Kind() == VALUE_REAL ? r.val : 0;
    RValue_Release(r);
    return out;
}

double Read(CInstance* self, const CompiledVarRef& v)
{
    RValue r = RValue_MakeUndefined();
    Variable_GetValue(self, v.id, kArrayNoIndex, &r);
    const double out = r.Kind() == VALUE_REAL ? r.val : 0;
    RValue_Release(r);
    return out;
}

void tql_Object_oReplay_Create_0(CInstance* self, CInstance*)
{
    // Seeding comes first, so that the colour drawn next depends on the seed.
    Call(self, g_Randomize, {});
    g_Colour = Call(self, g_IRandom, {double(0xFFFFFF)});
}

void tql_Object_oReplay_Mouse_53(CInstance* self, CInstance*)
{
    g_Clicks.emplace_back(Read(self, g_MouseX), Read(self, g_MouseY));
}

void tql_Object_oReplay_Draw_0(CInstance* self, CInstance*)
{
    Call(self, g_SetColour, {g_Colour});
    Call(self, g_Rectangle, {10, 10, 29, 29, 0});
    Call(self, g_SetColour, {double(0xFFFFFF)});
    // Both corners count: a click at x = 100 spans 97 to 102, six pixels.
    for (const auto& [x, y] : g_Clicks) Call(self, g_Rectangle, {x - 3, y - 3, x + 2, y + 2, 0});
    Call(self, g_SetColour, {double(0x00FF00)});
    Call(self, g_Rectangle, {0, 200, Read(self, g_CurrentTime) / 10, 209, 0});
}

// Order must match the kReplay...Code indices: Create 0, click 1, Draw 2.
const CompiledScriptEntry g_Table[kReplayCodeCount] = {
    {"tql_Object_oReplay_Create_0", reinterpret_cast<CompiledFunction>(&tql_Object_oReplay_Create_0)},
    {"tql_Object_oReplay_Mouse_53", reinterpret_cast<CompiledFunction>(&tql_Object_oReplay_Mouse_53)},
    {"tql_Object_oReplay_Draw_0", reinterpret_cast<CompiledFunction>(&tql_Object_oReplay_Draw_0)},
};

const CompiledGameDescriptor kReplayGame = {nullptr, 0, 0, 0, kReplayCodeCount, g_Vars, g_Funcs, g_Table};

}  // namespace

const CompiledGameDescriptor* CaptureRun_Game()
{
    return &kReplayGame;
}

int CaptureRun_GameOptions(int, char**, int first)
{
    return first;
}

void CaptureRun_GameFrame(int) {}
