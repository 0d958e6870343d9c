// The event phases of a game step. Each phase walks the per-event object
// lists (Object_Class.h) rather than all instances, so an instance takes part
// only when its object or an ancestor has a handler for the phase's event.
// The pass counter keeps instances made during a phase out of it.
//
// Phases whose owners are not part of the runtime core (timelines, keyboard,
// joysticks, mouse, collisions, paths, the physics world, particles, room
// drawing) are reached through g_StepHooks; an unset hook is a phase that
// does nothing. DoAStep (MainLoop.h) runs the phases in order and applies
// the queued list changes after each one.
#pragma once

class CInstance;

struct StepHooks {
    // The start of the step.
    void (*collectGarbage)() = nullptr;
    void (*applyQueuedLoad)() = nullptr;
    void (*ioUpdate)() = nullptr;
    void (*platformTick)() = nullptr;
    // True when the step must stop after the input (the game freezes while
    // its window is not the active one).
    bool (*frozen)() = nullptr;
    // Phases owned elsewhere.
    void (*networkTick)() = nullptr;          // network and Steam ticks
    void (*timelines)() = nullptr;
    void (*keyboard)() = nullptr;
    void (*joystick)() = nullptr;
    void (*mouse)() = nullptr;
    void (*collision)() = nullptr;
    void (*particles)() = nullptr;
    // Steps the room's physics world; false when the room has none.
    bool (*physicsStep)() = nullptr;
    // Moves the instance along its path; true when the end was passed.
    bool (*advancePath)(CInstance* instance) = nullptr;
    // Recomputes a dirty bounding box of an instance that has a sprite.
    void (*computeBoundingBox)(CInstance* instance) = nullptr;
    // The running room: its size (false without a room), and the rectangle
    // of view j when views are on and view j is visible (false otherwise).
    bool (*roomSize)(int* width, int* height) = nullptr;
    bool (*viewRect)(int view, int* left, int* top, int* right, int* bottom) = nullptr;
    // The end of the step.
    void (*removeDestroyed)() = nullptr;
    void (*drawRoom)() = nullptr;
    void (*scrollBackgrounds)() = nullptr;
    // Applies the object, depth and activation changes queued in a phase.
    void (*updateActiveLists)() = nullptr;
};
extern StepHooks g_StepHooks;

// Step event kinds.
constexpr int kStepNormal = 0;
constexpr int kStepBegin = 1;
constexpr int kStepEnd = 2;

// The number of the Animation End and End Of Path events (type other).
constexpr int kOtherAnimationEnd = 7;
constexpr int kOtherEndOfPath = 8;

// Step event (3, kind) for every instance of the list (3, kind).
void HandleStep(int kind);
// Counts every listed instance's alarms down; an alarm reaching 0 runs its
// event. Instances whose object has no handler for an alarm keep it as is.
void HandleAlarm();
// Friction, gravity, path and motion for every active instance, or the
// physics world when the room has one; true when a world was stepped.
bool HandleInstanceMovement(bool anyPath);
// Outside Room, Intersect Boundary, Outside View and Boundary View.
void HandleOther();
// The queued changes of the phase that just ended (through the hook).
void UpdateActiveLists();
// Connects the step to the running room: its list update, removal of
// destroyed instances, background scrolling, size and views.
void Step_InstallRoomHooks();
