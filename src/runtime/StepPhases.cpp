#include "runtime/StepPhases.h"

#include "core/ObjectLookup.h"
#include "core/Profile.h"
#include "core/RealConvert.h"
#include "runtime/Collision.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/WalkAhead.h"

#include <cmath>
#include <vector>

StepHooks g_StepHooks;
StepInput g_StepInput;
StepTimelines g_StepTimelines;
bool g_JoystickAvailable[2] = {false, false};
bool g_JoystickRecheck = true;
float g_MouseRoomX = 0.0f, g_MouseRoomY = 0.0f;
float g_MouseRoomXPrevious = 0.0f, g_MouseRoomYPrevious = 0.0f;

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
// during this phase. The object's list is held while the handlers run, so
// instances leaving it meanwhile leave a gap that the walk steps over.
constexpr int kSlotsAhead = 12;
constexpr int kVariablesAhead = 6;

template <class Fn>
void WalkList(int type, int number, int64_t pass, Fn&& handle)
{
    const ObjectIndexList* list = ObjectLists_Get(type, number);
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        CObject* object = Object_GetByIndex(list->items[i]);
        if (!object) continue;
        CInstanceList& instances = object->instances;
        CInstanceList::Hold hold(instances);
        for (int k = 0; k < instances.Slots(); ++k) {
            // The instance a few slots further on is asked for ahead of the
            // walk (a hint only).
            if (k + kSlotsAhead < instances.Slots()) {
                if (const CInstance* ahead = instances.At(k + kSlotsAhead)) {
                    WalkAhead_Prefetch(&ahead->next);
                    WalkAhead_Prefetch(&ahead->object_index);
                }
            }
            // Nearer on, the instance's own variables (their block is apart
            // from the instance; its address is in the line asked for above).
            if (k + kVariablesAhead < instances.Slots()) {
                if (const CInstance* ahead = instances.At(k + kVariablesAhead)) WalkAhead_Prefetch(ahead->slots);
            }
            CInstance* inst = instances.At(k);
            if (inst && !Skipped(inst, pass)) handle(inst);
        }
    }
}

void PerformForList(int type, int number)
{
    int64_t pass = g_PassCounter++;
    EventLookup lookup(type, number);
    WalkList(type, number, pass, [&](CInstance* inst) { lookup.PerformSelf(inst); });
}

bool HasSprite(const CInstance* inst)
{
    return g_InstanceSpriteHost.frameCount(inst->sprite_index) >= 0;
}

// Brings the bounding box up to date; false when the instance has no sprite
// (then its position stands in for the box).
bool FreshBox(CInstance* inst)
{
    if (!HasSprite(inst)) return false;
    if (inst->bboxDirty) g_StepHooks.computeBoundingBox(inst);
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
        if (!g_StepHooks.viewRect(j, &view.left, &view.top, &view.right, &view.bottom)) continue;
        WalkList(kEventOther, first + j, pass, [&](CInstance* inst) {
            bool fire;
            if (FreshBox(inst)) fire = boundary ? !BoxWithin(inst, view) : !BoxTouches(inst, view);
            else fire = !PointInside(inst, view);
            if (fire) PerformEvent_Self(inst, inst, kEventOther, first + j);
        });
    }
}

bool MouseOver(CInstance* inst)
{
    return g_StepInput.pointInInstance(inst, g_MouseRoomX, g_MouseRoomY);
}

constexpr int kMouseNoButton = 3;
constexpr int kMousePressedAny = 12;
constexpr int kMouseReleasedAny = 13;
constexpr int kMouseEnter = 10;
constexpr int kMouseLeave = 11;
constexpr int kMouseWheelUp = 60;
constexpr int kMouseWheelDown = 61;

} // namespace

bool Step_PointInBoundingBox(CInstance* inst, float x, float y)
{
    // Without a sprite an instance has no shape to point at.
    if (!FreshBox(inst)) return false;
    return x >= float(inst->bbox_left) && x <= float(inst->bbox_right) && y >= float(inst->bbox_top) &&
           y <= float(inst->bbox_bottom);
}

void HandleKeyboard()
{
    const StepInput& in = g_StepInput;
    bool anyDown = false, anyPressed = false, anyReleased = false;
    for (int k = 8; k <= 255; ++k) {
        const bool pressed = in.keyPressed(k);
        const bool released = in.keyReleased(k);
        if (pressed || in.keyHeld(k)) {
            anyDown = true;
            PerformForList(kEventKeyboard, k);
            if (pressed) {
                anyPressed = true;
                PerformForList(kEventKeyPress, k);
            }
        }
        if (released) {
            anyReleased = true;
            PerformForList(kEventKeyRelease, k);
        }
    }
    PerformForList(kEventKeyboard, anyDown ? 1 : 0);
    PerformForList(kEventKeyPress, anyPressed ? 1 : 0);
    PerformForList(kEventKeyRelease, anyReleased ? 1 : 0);
}

void Mouse_PerformGlobal(int n)
{
    PerformForList(kEventMouse, n);
}

void Mouse_PerformAtPoint(int n)
{
    int64_t pass = g_PassCounter++;
    WalkList(kEventMouse, n, pass, [&](CInstance* inst) {
        if (MouseOver(inst)) PerformEvent_Self(inst, inst, kEventMouse, n);
    });
}

void Mouse_PerformEnterLeave()
{
    // One evaluation for both lists; an instance listed under both is
    // evaluated once (its stamp then equals the pass).
    int64_t pass = g_PassCounter++;
    for (int n : {kMouseEnter, kMouseLeave}) {
        WalkList(kEventMouse, n, pass, [&](CInstance* inst) {
            if (inst->passStamp == pass) return;
            inst->passStamp = pass;
            const int state = MouseOver(inst) ? 1 : 2;
            inst->mouseOver = ((state ^ (inst->mouseOver & 3)) << 2) | state;
        });
    }
    // The stamps just set equal the evaluation's pass, which the later
    // passes (taken afterwards) do not skip.
    int64_t enter = g_PassCounter++;
    WalkList(kEventMouse, kMouseEnter, enter, [&](CInstance* inst) {
        if ((inst->mouseOver & 5) == 5) PerformEvent_Self(inst, inst, kEventMouse, kMouseEnter);
    });
    int64_t leave = g_PassCounter++;
    WalkList(kEventMouse, kMouseLeave, leave, [&](CInstance* inst) {
        if ((inst->mouseOver & 10) == 10) PerformEvent_Self(inst, inst, kEventMouse, kMouseLeave);
    });
}

void Joystick_RefreshPresence()
{
    for (int j = 0; j < 2; ++j)
        g_JoystickAvailable[j] = g_StepInput.joystickPresent(j);
}

void HandleJoystick()
{
    if (g_JoystickRecheck) {
        g_JoystickRecheck = false;
        Joystick_RefreshPresence();
    }
    // Joystick 1: directions 16..19, buttons 21..28; joystick 2: 31..34
    // and 36..43.
    static const int kFirstDirection[2] = {16, 31};
    static const int kFirstButton[2] = {21, 36};
    constexpr int kLow = 20000, kHigh = 44000;
    for (int j = 0; j < 2; ++j) {
        int x = 0, y = 0;
        uint32_t buttons = 0;
        if (!g_JoystickAvailable[j] || !g_StepInput.joystickRead(j, &x, &y, &buttons)) continue;
        const int d = kFirstDirection[j];
        if (x < kLow) Mouse_PerformGlobal(d);
        if (x > kHigh) Mouse_PerformGlobal(d + 1);
        if (y < kLow) Mouse_PerformGlobal(d + 2);
        if (y > kHigh) Mouse_PerformGlobal(d + 3);
        // Button i's event runs while button i is down.
        for (int b = 0; b < 8; ++b)
            if (buttons & (1u << b)) Mouse_PerformGlobal(kFirstButton[j] + b);
    }
}

void HandleMouse()
{
    ProfileScope profile(kProfHandleMouse);
    const StepInput& in = g_StepInput;
    if (!in.windowVisible()) return;
    g_MouseRoomXPrevious = g_MouseRoomX;
    g_MouseRoomYPrevious = g_MouseRoomY;
    in.mouseInRoom(&g_MouseRoomX, &g_MouseRoomY);
    bool anyDown = false;
    for (int b = 1; b <= 3; ++b) {
        if (in.buttonHeld(b) || in.buttonPressed(b)) {
            anyDown = true;
            Mouse_PerformAtPoint(b - 1);
            Mouse_PerformGlobal(b + 49);
        }
    }
    if (!anyDown) Mouse_PerformAtPoint(kMouseNoButton);
    for (int b = 1; b <= 3; ++b) {
        if (!in.buttonPressed(b)) continue;
        Mouse_PerformAtPoint(b + 3);
        Mouse_PerformGlobal(kMousePressedAny);
        Mouse_PerformGlobal(b + 52);
    }
    for (int b = 1; b <= 3; ++b) {
        if (!in.buttonReleased(b)) continue;
        Mouse_PerformAtPoint(b + 6);
        Mouse_PerformGlobal(kMouseReleasedAny);
        Mouse_PerformGlobal(b + 55);
    }
    Mouse_PerformEnterLeave();
    if (in.wheelUp()) Mouse_PerformGlobal(kMouseWheelUp);
    if (in.wheelDown()) Mouse_PerformGlobal(kMouseWheelDown);
}

void HandleStep(int kind)
{
    ProfileScope profile(kProfHandleStep);
    PerformForList(kEventStep, kind);
}

void HandleTimelines()
{
    const StepTimelines& t = g_StepTimelines;
    int64_t pass = g_PassCounter++;
    CInstance* inst = g_EventHost.firstActive();
    while (inst) {
        CInstance* next = inst->next;
        const int tl = inst->timeline_index;
        if (!Skipped(inst, pass) && inst->timeline_running && tl >= 0 && t.hasMoments(tl)) {
            const float p = inst->timeline_position;
            const float s = inst->timeline_speed;
            if (s > 0.0f) t.runMoments(inst, tl, p, p + s);
            else if (s < 0.0f) t.runMoments(inst, tl, p, p + s);
            else t.runMoments(inst, tl, inst->timeline_prevposition, p);
            // A moment that set the position keeps what it set.
            if (inst->timeline_position == p) inst->timeline_position = p + s;
            inst->timeline_prevposition = p;
            float last = 0.0f;
            if (inst->timeline_loop && t.lastMomentTime(tl, &last)) {
                if (s > 0.0f && inst->timeline_position > last) inst->timeline_position = 0.0f;
                else if (s < 0.0f && inst->timeline_position < 0.0f) inst->timeline_position = last;
            }
        }
        inst = next;
    }
}

void HandleAlarm()
{
    ProfileScope profile(kProfHandleAlarm);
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
    ProfileScope profile(kProfHandleInstanceMovement);
    if (g_StepHooks.physicsStep(anyPath)) return true;
    int64_t pass = g_PassCounter++;
    WalkAhead ahead;
    CInstance* inst = g_EventHost.firstActive();
    while (inst) {
        ahead.At(inst, [](const CInstance* p) {
            WalkAhead_Prefetch(&p->next);   // and the speeds
            WalkAhead_Prefetch(&p->x);
        });
        CInstance* next = inst->next;
        if (inst->friction != 0.0f || inst->gravity != 0.0f) inst->ApplyFrictionGravity();
        if (anyPath && inst->path_index >= 0 && g_StepHooks.advancePath(inst) && inst->passStamp <= pass)
            PerformEvent_Self(inst, inst, kEventOther, kOtherEndOfPath);
        inst->SetPosition(inst->x + inst->hspeed, inst->y + inst->vspeed);
        inst = next;
    }
    return false;
}

namespace {

bool Collide(CInstance* a, CInstance* b)
{
    return g_StepHooks.instancesCollide(a, b);
}

void StepBack(CInstance* inst)
{
    inst->SetPosition(inst->xprevious, inst->yprevious);
    inst->path_position = inst->path_positionprevious;
}

void MoveAgain(CInstance* inst)
{
    if (inst->path_index >= 0) g_StepHooks.advancePath(inst);
    inst->SetPosition(inst->x + inst->hspeed, inst->y + inst->vspeed);
}

void Meet(CInstance* a, CInstance* b)
{
    const bool solid = a->solid || b->solid;
    if (solid) {
        StepBack(a);
        StepBack(b);
    }
    // Each side runs only when its object (or an ancestor) has a handler for
    // the other's object (or an ancestor of it).
    PerformEvent_Object(a, b, a->object_index, kEventCollision, b->object_index);
    PerformEvent_Object(b, a, b->object_index, kEventCollision, a->object_index);
    if (solid) {
        MoveAgain(a);
        MoveAgain(b);
        if (Collide(a, b)) {
            StepBack(a);
            StepBack(b);
        }
    }
}

} // namespace

namespace {

// a against the slots of bs from `from` on, in order, as the phase walks it:
// the index names the slots that may meet a as the boxes are now, and is
// asked again after each meeting, whose events may have changed anything.
void CollideFrom(CInstance* a, CInstanceList& bs, int from, int64_t pass, bool indexed, std::vector<int32_t>& near)
{
    while (from < bs.Slots() && !Skipped(a, pass)) {
        if (!indexed || !Collision_ListSlotsNear(a, bs, from, near)) {
            for (int ib = from; ib < bs.Slots() && !Skipped(a, pass); ++ib) {
                CInstance* b = bs.At(ib);
                if (b && b != a && !Skipped(b, pass) && Collide(a, b)) Meet(a, b);
            }
            return;
        }
        int met = -1;
        for (int32_t ib : near) {
            CInstance* b = ib < bs.Slots() ? bs.At(ib) : nullptr;
            if (b && b != a && !Skipped(b, pass) && Collide(a, b)) {
                Meet(a, b);
                met = ib;
                break;
            }
        }
        if (met < 0) return;
        from = met + 1;
    }
}

// The pairs the pair index named, in the walk's order, while the index
// holds. Returns the slot of as from which the walk goes on by itself
// (as.Slots() when nothing is left).
int CollideNamed(CInstanceList& as, CInstanceList& bs, const std::vector<CollisionCandidate>& named, int64_t pass,
                 bool indexed, std::vector<int32_t>& near)
{
    for (size_t c = 0; c < named.size();) {
        const int slot = named[c].a;
        size_t end = c + 1;
        while (end < named.size() && named[end].a == slot) ++end;
        CInstance* a = slot < as.Slots() ? as.At(slot) : nullptr;
        if (!Collision_PairCurrent(as, bs)) return slot;
        if (named[c].b < 0) {
            // A skeleton's pose answers: every slot is tested.
            if (a) CollideFrom(a, bs, 0, pass, indexed, near);
        } else if (a) {
            for (size_t k = c; k < end && !Skipped(a, pass); ++k) {
                CInstance* b = named[k].b < bs.Slots() ? bs.At(named[k].b) : nullptr;
                if (!b || b == a || Skipped(b, pass) || !Collide(a, b)) continue;
                Meet(a, b);
                // Events that wrote no box and changed neither list leave
                // the rest of the names as they were; otherwise the walk
                // goes on by itself from the next slot.
                if (!Collision_PairCurrent(as, bs)) {
                    CollideFrom(a, bs, named[k].b + 1, pass, indexed, near);
                    return slot + 1;
                }
            }
        }
        c = end;
    }
    // Every instance after the last one named meets nothing, the boxes and
    // lists being as they were when named.
    return as.Slots();
}

} // namespace

void HandleCollision()
{
    ProfileScope profile(kProfHandleCollision);
    // The index answers by boxes: it may narrow the walk only while the
    // phase's test is the one that never meets instances whose boxes are
    // apart.
    const bool indexed = g_StepHooks.instancesCollide == g_StepHooks.boxedCollide;
    std::vector<int32_t> near;
    std::vector<CollisionCandidate> named;
    for (int p = 0; p < g_CollisionPairs.count; ++p) {
        const CollisionPair pair = g_CollisionPairs.items[p];
        CObject* first = Object_GetByIndex(pair.first);
        CObject* second = Object_GetByIndex(pair.second);
        if (!first || !second || first->instances.Count() == 0) continue;
        const int64_t pass = g_PassCounter++;
        CInstanceList& as = first->instances;
        CInstanceList& bs = second->instances;
        CInstanceList::Hold holdA(as), holdB(bs);
        // For each a of as in list order, each b of bs in list order.
        int ia = 0;
        if (indexed && Collision_PairBegin(as, bs, named)) ia = CollideNamed(as, bs, named, pass, indexed, near);
        for (; ia < as.Slots(); ++ia)
            if (CInstance* a = as.At(ia)) CollideFrom(a, bs, 0, pass, indexed, near);
    }
}

void HandleOther()
{
    ProfileScope profile(kProfHandleOther);
    Rect room{};
    if (!g_StepHooks.roomSize(&room.right, &room.bottom)) return;
    OutsideRoomPass(room);
    IntersectBoundaryPass(room);
    ViewPass(kOtherOutsideView, false);
    ViewPass(kOtherBoundaryView, true);
}

void UpdateActiveLists()
{
    ProfileScope profile(kProfUpdateActiveLists);
    g_StepHooks.updateActiveLists();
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
