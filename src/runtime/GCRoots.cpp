#include "runtime/GCRoots.h"

#include "core/GC.h"
#include "runtime/Instance.h"
#include "runtime/Room.h"
#include "runtime/StepPhases.h"

namespace {

void MarkRoom(const CRoom* room, GCMark mark)
{
    if (!room) return;
    for (CInstance* i = room->activeHead; i; i = i->next) mark(i);
    for (CInstance* i = room->deactivatedHead; i; i = i->next) mark(i);
}

void MarkRuntime(GCMark mark)
{
    MarkRoom(g_RunRoom, mark);
    for (int k = 0; k < g_RoomStateCount; ++k)
        if (g_RoomStates && g_RoomStates[k] != g_RunRoom) MarkRoom(g_RoomStates[k], mark);
    for (CInstance* i : g_CarryList) mark(i);
}

} // namespace

void GC_InstallRuntimeRoots()
{
    GC_AddRootProvider(MarkRuntime);
    // And whenever allocation calls for it, also inside an event.
    GC_EnableAllocationCollection();
    // Each game step starts with a collection (in object mode only).
    g_StepHooks.collectGarbage = [] { GC_Collect(); };
}
