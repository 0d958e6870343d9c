/*
 * Carries out the instance, room and game operations that scripts and compiled code ask for.
 * Instance commands check their arguments, then run the create or destroy events through
 * PerformEvent_Object around the change of state, so game code can re-enter these functions in the
 * middle of a command. Commands that change the room or end the game only store a code in
 * g_NewRoom. Once it is set, Event_AllowedNow holds back most events, including those started from
 * here. Sprite sizes, point tests and screen saving go through g_CommandHost.
 */
#include "runtime/Command.h"

#include "core/Error.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

#include <cmath>
#include <vector>

CommandHost g_CommandHost;

bool Command_PointInBoundingBox(CInstance* inst, float x, float y)
{
    return float(inst->bbox_left) <= x && x <= float(inst->bbox_right) && float(inst->bbox_top) <= y &&
           y <= float(inst->bbox_bottom);
}

namespace {

void Report(const char* text, int number, bool abort)
{
    Error_Show_Action(Command_Message(text, number).c_str(), abort);
}

bool Alive(const CInstance* inst) { return !inst->destroyed && !inst->deactivated; }

// The instances of the active list that hold the point, taken before any
// event runs (the events may change the list).
std::vector<CInstance*> InstancesAt(float x, float y)
{
    std::vector<CInstance*> out;
    if (!g_RunRoom) return out;
    for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next)
        if (Alive(inst) && g_CommandHost.pointInInstance(inst, x, y)) out.push_back(inst);
    return out;
}

} // namespace

std::string Command_Message(const char* text, int number) { return std::string(text ? text : "") + std::to_string(number); }

// Returns null after a non-fatal report for an unknown object, and silently when there is no
// current room. With a room change pending the create event may be withheld, but the instance is
// still added and returned.
CInstance* Command_InstanceCreate(int objectIndex, float x, float y)
{
    if (!Object_Exists(objectIndex)) {
        Report("Creating instance for non-existing object: ", objectIndex, false);
        return nullptr;
    }
    if (!g_RunRoom) return nullptr;
    CInstance* inst = g_RunRoom->AddInstance(x, y, objectIndex);
    PerformEvent_Object(inst, inst, inst->object_index, kEventCreate, 0);
    // Set only after the create event, so code running in that event still sees the instance as
    // not yet created.
    inst->created = true;
    return inst;
}

void Command_InstanceDestroy(CInstance* inst)
{
    if (!inst || inst->beingDestroyed) return;
    // Marked before the event runs, so a destroy handler that destroys its own instance returns at
    // the check above instead of recursing. The instance is only flagged here, not freed or
    // unlinked.
    inst->beingDestroyed = true;
    PerformEvent_Object(inst, inst, inst->object_index, kEventDestroy, 0);
    inst->destroyed = true;
}

void Command_InstanceChange(CInstance* inst, int objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        Report("Asking to change into non-existing object: ", objectIndex, false);
        return;
    }
    if (!inst || inst->object_index == objectIndex) return;
    // An instance already being destroyed has had its destroy event started, so changing it from
    // inside that handler must not start the event again.
    if (performEvents && !inst->beingDestroyed) PerformEvent_Object(inst, inst, inst->object_index, kEventDestroy, 0);
    inst->ChangeObject(objectIndex);
    // object_index is read again after ChangeObject, so the create event is looked up for the new
    // object while the destroy event above used the old one.
    if (performEvents) PerformEvent_Object(inst, inst, inst->object_index, kEventCreate, 0);
}

void Command_InstanceSprite(CInstance* inst, int sprite)
{
    // A negative frame count means that the sprite does not exist; a sprite with zero frames is
    // accepted.
    bool exists = g_InstanceSpriteHost.frameCount(sprite) >= 0;
    if (!exists) {
        Report("Setting instance to non-existing sprite: ", sprite, false);
        return;
    }
    if (inst) inst->SetSpriteIndex(sprite);
}

void Command_DestroyAtPosition(float x, float y)
{
    for (CInstance* inst : InstancesAt(x, y)) {
        // The list was taken beforehand, so the handler of an earlier entry may already have
        // destroyed this one. The flag stays set after destruction and keeps the event from
        // running twice.
        if (inst->beingDestroyed) continue;
        inst->beingDestroyed = true;
        PerformEvent_Object(inst, inst, inst->object_index, kEventDestroy, 0);
        inst->destroyed = true;
    }
}

void Command_ChangeAtPosition(float x, float y, int objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        Report("Asking to change into non-existing object: ", objectIndex, false);
        return;
    }
    for (CInstance* inst : InstancesAt(x, y)) Command_InstanceChange(inst, objectIndex, performEvents);
}

void Command_Snap(CInstance* inst, float hsize, float vsize)
{
    if (!inst) return;
    float nx = inst->x, ny = inst->y;
    // Rounds to the nearest multiple of the cell size; under the default rounding mode ties go to
    // the even multiple. With a size of 16, x = 24 gives 1.5, then 2, so 32, and x = 40 gives 2.5,
    // then 2, so 32 again. A size of zero or less leaves that axis alone, which also avoids
    // dividing by zero.
    if (hsize > 0.0f) nx = float(std::nearbyint(double(inst->x) / double(hsize)) * double(hsize));
    if (vsize > 0.0f) ny = float(std::nearbyint(double(inst->y) / double(vsize)) * double(vsize));
    inst->SetPosition(nx, ny);
}

void Command_Wrap(CInstance* inst, bool horizontal, bool vertical)
{
    if (!inst || !g_RunRoom) return;
    float w = 0.0f, h = 0.0f;
    int sw = 0, sh = 0;
    // When no size is available, w and h stay 0 and wrapping uses the room size alone.
    if (g_CommandHost.spriteSize(inst->sprite_index, &sw, &sh)) {
        w = float(sw) * inst->image_xscale;
        h = float(sh) * inst->image_yscale;
    }
    const float W = float(g_RunRoom->width), H = float(g_RunRoom->height);
    if (horizontal) {
        // In a room 640 wide with a sprite 32 wide, x = -5 moving left becomes 640 - 5 + 32 = 667,
        // and x = 650 moving right becomes -22. Both results lie outside the room, so the test of
        // the direction of movement is what stops the next call from wrapping the instance
        // straight back.
        if (inst->hspeed < 0.0f && inst->x < 0.0f) inst->SetPosition(W + inst->x + w, inst->y);
        else if (inst->hspeed > 0.0f && inst->x >= W) inst->SetPosition(inst->x - W - w, inst->y);
    }
    if (vertical) {
        if (inst->vspeed < 0.0f && inst->y < 0.0f) inst->SetPosition(inst->x, H + inst->y + h);
        else if (inst->vspeed > 0.0f && inst->y >= H) inst->SetPosition(inst->x, inst->y - H - h);
    }
}

void Command_MoveTowardsPoint(CInstance* inst, float x, float y, float speed)
{
    if (!inst) return;
    // The offset to the target is stored as a temporary velocity so that ComputeSpeedDirection can
    // derive the direction from it. The speed it yields is the distance, so the requested speed
    // must be stored afterwards and the components computed once more.
    inst->hspeed = x - inst->x;
    inst->vspeed = y - inst->y;
    inst->ComputeSpeedDirection();
    inst->speed = speed;
    inst->ComputeHVSpeed();
}

void Command_RoomGoto(int room)
{
    g_NewRoom = room;
    g_TransitionKind = 0;
    if (!Room_Exists(room)) {
        Report("Unexisting room number: ", room, true);
        // Replaces the invalid number stored above, so the frame loop does not receive a room that
        // does not exist.
        g_NewRoom = kRoomSwitchGame;
    }
}

void Command_RoomGotoPrevious()
{
    if (g_RoomIndex == Room_First()) {
        Error_Show_Action("Moving to previous room before the first room.", true);
        g_NewRoom = kRoomSwitchGame;
        return;
    }
    Command_RoomGoto(Room_Previous(g_RoomIndex));
}

void Command_RoomGotoNext()
{
    if (g_RoomIndex == Room_Last()) {
        Error_Show_Action("Moving to next room after the last room.", true);
        g_NewRoom = kRoomSwitchGame;
        return;
    }
    Command_RoomGoto(Room_Next(g_RoomIndex));
}

void Command_RoomRestart() { Command_RoomGoto(g_RoomIndex); }

void Command_GameEnd() { g_NewRoom = kRoomEndGame; }

void Command_GameRestart() { g_NewRoom = kRoomRestartGame; }

void Command_ScreenSave(const char* fileName)
{
    if (!fileName || !*fileName) {
        Error_Show_Action("Trying to save screen to empty image file name.", false);
        return;
    }
    g_CommandHost.screenSave(fileName);
}

int Compiled_InstanceCreate(float x, float y, int objectIndex)
{
    // The compiled entry takes the position first and the object last, and reports failure as -1
    // in place of a null instance.
    CInstance* inst = Command_InstanceCreate(objectIndex, x, y);
    return inst ? inst->id : -1;
}

void Compiled_InstanceDestroy(CInstance* inst) { Command_InstanceDestroy(inst); }

void Compiled_RoomGotoNext() { Command_RoomGotoNext(); }

void Run_GameEnd() { Command_GameEnd(); }
