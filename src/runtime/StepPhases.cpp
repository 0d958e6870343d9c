#include "runtime/StepPhases.h"

#include "core/ObjectLookup.h"
#include "core/RealConvert.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"

#include <cmath>

StepHooks g_StepHooks;

namespace {

constexpr int kOtherOutsideRoom = 0;
constexpr int kOtherIntersectBoundary = 1;
constexpr int kOtherOutsideView = 40;
constexpr int kOtherBoundaryView = 50;
constexpr int kViewCount = 8;

bool Skipped(const CInstance* inst, int64_t pass)
{
    return inst->destroyed || inst->deactivated || inst->passStamp > pass;
}

// The common walk: every instance of every object of the list (type,
// number), in list order, that was neither destroyed, deactivated nor made
// during this phase. The next node is taken before an instance is handled,
// since handling may take the instance out of its object's list.
template <class Fn>
void WalkList(int type, int number, int64_t pass, Fn&& handle)
{
    const ObjectIndexList* list = ObjectLists_Get(type, number);
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        CObject* object = Object_GetByIndex(list->items[i]);
        if (!object) continue;
        for (CInstanceList::Node* node = object->instances.head; node;) {
            CInstanceList::Node* next = node->next;
            CInstance* inst = node->instance;
            if (!Skipped(inst, pass)) handle(inst);
            node = next;
        }
    }
}

void PerformForList(int type, int number)
{
    int64_t pass = g_PassCounter++;
    WalkList(type, number, pass, [&](CInstance* inst) { PerformEvent_Self(inst, inst, type, number); });
}

bool HasSprite(const CInstance* inst)
{
    return g_InstanceSpriteHost.frameCount && g_InstanceSpriteHost.frameCount(inst->sprite_index) >= 0;
}

// Brings the bounding box up to date; false when the instance has no sprite
// (then its position stands in for the box).
bool FreshBox(CInstance* inst)
{
    if (!HasSprite(inst)) return false;
    if (inst->bboxDirty && g_StepHooks.computeBoundingBox) g_StepHooks.computeBoundingBox(inst);
    return true;
}

struct Rect {
    int left, top, right, bottom;
};

bool PointInside(const CInstance* inst, const Rect& r)
{
    return inst->x >= float(r.left) && inst->x <= float(r.right) && inst->y >= float(r.top) &&
           inst->y <= float(r.bottom);
}

// The box touches the rectangle (edges included).
bool BoxTouches(const CInstance* inst, const Rect& r)
{
    return inst->bbox_right >= r.left && inst->bbox_left <= r.right && inst->bbox_bottom >= r.top &&
           inst->bbox_top <= r.bottom;
}

bool BoxWithin(const CInstance* inst, const Rect& r)
{
    return inst->bbox_left >= r.left && inst->bbox_right <= r.right && inst->bbox_top >= r.top &&
           inst->bbox_bottom <= r.bottom;
}

void OutsideRoomPass(const Rect& room)
{
    int64_t pass = g_PassCounter++;
    WalkList(kEventOther, kOtherOutsideRoom, pass, [&](CInstance* inst) {
        bool inside = FreshBox(inst) ? BoxTouches(inst, room) : PointInside(inst, room);
        if (inside) {
            inst->outsideRoom = false;
            return;
        }
        // Once each time the instance leaves the room.
        if (!inst->outsideRoom) PerformEvent_Self(inst, inst, kEventOther, kOtherOutsideRoom);
        inst->outsideRoom = true;
    });
}

void IntersectBoundaryPass(const Rect& room)
{
    int64_t pass = g_PassCounter++;
    WalkList(kEventOther, kOtherIntersectBoundary, pass, [&](CInstance* inst) {
        bool within = FreshBox(inst) ? BoxWithin(inst, room) : PointInside(inst, room);
        if (!within) PerformEvent_Self(inst, inst, kEventOther, kOtherIntersectBoundary);
    });
}

void ViewPass(int first, bool boundary)
{
    int64_t pass = g_PassCounter++;
    for (int j = 0; j < kViewCount; ++j) {
        Rect view{};
        if (!g_StepHooks.viewRect || !g_StepHooks.viewRect(j, &view.left, &view.top, &view.right, &view.bottom))
            continue;
        WalkList(kEventOther, first + j, pass, [&](CInstance* inst) {
            bool fire;
            if (FreshBox(inst)) fire = boundary ? !BoxWithin(inst, view) : !BoxTouches(inst, view);
            else fire = !PointInside(inst, view);
            if (fire) PerformEvent_Self(inst, inst, kEventOther, first + j);
        });
    }
}

} // namespace

void HandleStep(int kind)
{
    PerformForList(kEventStep, kind);
}

void HandleAlarm()
{
    int64_t pass = g_PassCounter++;
    for (int i = 0; i < kAlarmCount; ++i) {
        WalkList(kEventAlarm, i, pass, [&](CInstance* inst) {
            if (inst->alarm[i] < 0) return;
            --inst->alarm[i];
            if (inst->alarm[i] == 0) PerformEvent_Self(inst, inst, kEventAlarm, i);
        });
    }
}

bool HandleInstanceMovement(bool anyPath)
{
    if (g_StepHooks.physicsStep && g_StepHooks.physicsStep()) return true;
    int64_t pass = g_PassCounter++;
    CInstance* inst = g_EventHost.firstActive ? g_EventHost.firstActive() : nullptr;
    while (inst) {
        CInstance* next = inst->next;
        inst->ApplyFrictionGravity();
        if (anyPath && inst->path_index >= 0 && g_StepHooks.advancePath && g_StepHooks.advancePath(inst) &&
            inst->passStamp <= pass)
            PerformEvent_Self(inst, inst, kEventOther, kOtherEndOfPath);
        inst->SetPosition(inst->x + inst->hspeed, inst->y + inst->vspeed);
        inst = next;
    }
    return false;
}

void HandleOther()
{
    Rect room{};
    if (!g_StepHooks.roomSize || !g_StepHooks.roomSize(&room.right, &room.bottom)) return;
    OutsideRoomPass(room);
    IntersectBoundaryPass(room);
    ViewPass(kOtherOutsideView, false);
    ViewPass(kOtherBoundaryView, true);
}

void UpdateActiveLists()
{
    if (g_StepHooks.updateActiveLists) g_StepHooks.updateActiveLists();
}

void Step_InstallRoomHooks()
{
    g_StepHooks.updateActiveLists = Room_UpdateActiveLists;
    g_StepHooks.removeDestroyed = [] {
        if (g_RunRoom) g_RunRoom->RemoveDestroyed();
    };
    g_StepHooks.scrollBackgrounds = [] {
        if (g_RunRoom) g_RunRoom->ScrollBackgrounds();
    };
    g_StepHooks.roomSize = [](int* width, int* height) {
        if (!g_RunRoom) return false;
        *width = g_RunRoom->width;
        *height = g_RunRoom->height;
        return true;
    };
    g_StepHooks.viewRect = [](int view, int* left, int* top, int* right, int* bottom) {
        if (!g_RunRoom || !g_RunRoom->viewsEnabled || view < 0 || view >= kRoomViewCount) return false;
        const RoomView& v = g_RunRoom->views[view];
        if (!v.enabled) return false;
        *left = Real_RoundToInt32(v.x);
        *top = Real_RoundToInt32(v.y);
        *right = Real_RoundToInt32(v.x + v.width);
        *bottom = Real_RoundToInt32(v.y + v.height);
        return true;
    };
}
