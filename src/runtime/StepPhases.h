// The event phases of a game step. Each phase walks the per-event object
// lists (Object_Class.h) rather than all instances, so an instance takes part
// only when its object or an ancestor has a handler for the phase's event.
// The pass counter keeps instances made during a phase out of it.
//
// Phases whose owners are not part of the runtime core (timelines, keyboard,
// joysticks, mouse, collisions, paths, the physics world, particles, room
// drawing) are reached through g_StepHooks, g_StepInput and g_StepTimelines.
// Every entry starts at a named default below: a phase whose owner is not
// connected does nothing. DoAStep (MainLoop.h) runs the phases in order and
// applies the queued list changes after each one.
#pragma once
#include <cstdint>

class CInstance;

inline void Step_NoGarbageCollection() {}
inline void Step_NoQueuedLoad() {}
inline void Step_NoIoUpdate() {}
inline void Step_NoPlatformTick() {}
inline bool Step_NeverFrozen() { return false; }
inline void Step_NoNetworkTick() {}
inline bool Step_NoCollisions(CInstance*, CInstance*) { return false; }
inline void Step_NoParticles() {}
inline bool Step_NoPhysics(bool) { return false; }   // no world: instances move themselves
inline bool Step_NoPaths(CInstance*) { return false; }
inline void Step_KeepBoundingBox(CInstance*) {}
inline bool Step_NoRoom(int*, int*) { return false; }
inline bool Step_NoViews(int, int*, int*, int*, int*) { return false; }
inline void Step_NoDestroyedToRemove() {}
inline void Step_NoRoomDrawing() {}
inline void Step_NoBackgroundScrolling() {}
inline void Step_NoQueuedListChanges() {}

struct StepHooks {
    // The start of the step.
    void (*collectGarbage)() = Step_NoGarbageCollection;
    void (*applyQueuedLoad)() = Step_NoQueuedLoad;
    void (*ioUpdate)() = Step_NoIoUpdate;
    void (*platformTick)() = Step_NoPlatformTick;
    // True when the step must stop after the input (the game freezes while
    // its window is not the active one).
    bool (*frozen)() = Step_NeverFrozen;
    // Phases owned elsewhere.
    void (*networkTick)() = Step_NoNetworkTick;   // network and Steam ticks
    // The precise collision test of two instances (sprites and masks).
    // Without it no two instances collide.
    bool (*instancesCollide)(CInstance* a, CInstance* b) = Step_NoCollisions;
    // The test that instancesCollide is when it never holds for two
    // instances whose boxes are apart (neither with a skeleton): while it
    // is, the collision phase tests only the instances the collision index
    // finds near each other.
    bool (*boxedCollide)(CInstance* a, CInstance* b) = Step_NoCollisions;
    void (*particles)() = Step_NoParticles;
    // Steps the room's physics world (anyPath: an active instance follows a
    // path); false when the room has none.
    bool (*physicsStep)(bool anyPath) = Step_NoPhysics;
    // Moves the instance along its path; true when the end was passed.
    bool (*advancePath)(CInstance* instance) = Step_NoPaths;
    // Recomputes a dirty bounding box of an instance that has a sprite.
    void (*computeBoundingBox)(CInstance* instance) = Step_KeepBoundingBox;
    // The running room: its size (false without a room), and the rectangle
    // of view j when views are on and view j is visible (false otherwise).
    bool (*roomSize)(int* width, int* height) = Step_NoRoom;
    bool (*viewRect)(int view, int* left, int* top, int* right, int* bottom) = Step_NoViews;
    // The end of the step.
    void (*removeDestroyed)() = Step_NoDestroyedToRemove;
    void (*drawRoom)() = Step_NoRoomDrawing;
    void (*scrollBackgrounds)() = Step_NoBackgroundScrolling;
    // Applies the object, depth and activation changes queued in a phase.
    void (*updateActiveLists)() = Step_NoQueuedListChanges;
};
extern StepHooks g_StepHooks;

// Without an input layer no key, button or wheel is down, no window is
// visible and no joystick answers.
inline bool Step_NoKeys(int) { return false; }
inline bool Step_NoButtons(int) { return false; }
inline bool Step_NoWheel() { return false; }
inline bool Step_NoVisibleWindow() { return false; }
inline bool Step_NoMouse(float*, float*) { return false; }
inline bool Step_NoJoystick(int) { return false; }
inline bool Step_NoJoystickState(int, int*, int*, uint32_t*) { return false; }
// The stand-in for a precise point test: the instance's bounding box,
// brought up to date first; an instance without a sprite holds no point.
bool Step_PointInBoundingBox(CInstance* instance, float x, float y);

// What the keyboard and mouse phases read of the input layer: the state of
// this step (held, pressed and released this step), the wheel, whether the
// window is visible, the mouse position in room coordinates, and the precise
// point test of an instance. Without a point test the bounding box decides;
// without the rest the phases find nothing to do.
struct StepInput {
    bool (*keyHeld)(int key) = Step_NoKeys;
    bool (*keyPressed)(int key) = Step_NoKeys;
    bool (*keyReleased)(int key) = Step_NoKeys;
    // Buttons 1 left, 2 right, 3 middle.
    bool (*buttonHeld)(int button) = Step_NoButtons;
    bool (*buttonPressed)(int button) = Step_NoButtons;
    bool (*buttonReleased)(int button) = Step_NoButtons;
    bool (*wheelUp)() = Step_NoWheel;
    bool (*wheelDown)() = Step_NoWheel;
    bool (*windowVisible)() = Step_NoVisibleWindow;
    // Writes the mouse position in room coordinates (the answer is not used).
    bool (*mouseInRoom)(float* x, float* y) = Step_NoMouse;
    bool (*pointInInstance)(CInstance* instance, float x, float y) = Step_PointInBoundingBox;
    // Joysticks 0 and 1: whether one answers, and its axes (0..65535) and
    // buttons (bit i: button i + 1); false when it cannot be read.
    bool (*joystickPresent)(int joystick) = Step_NoJoystick;
    bool (*joystickRead)(int joystick, int* x, int* y, uint32_t* buttons) = Step_NoJoystickState;
};
extern StepInput g_StepInput;

// Without timelines none has moments, so no running timeline moves.
inline bool Step_NoTimelineMoments(int) { return false; }
inline bool Step_NoLastMoment(int, float*) { return false; }
inline void Step_RunNoMoments(CInstance*, int, float, float) {}

// What the timeline phase needs of the timelines: whether one exists with
// moments, the time of its last moment (false when it cannot be told: a
// looping timeline then does not wrap), and running its moments that lie in
// the interval from..to (from > to: going backwards, latest first), which
// the timeline decides.
struct StepTimelines {
    bool (*hasMoments)(int timeline) = Step_NoTimelineMoments;
    bool (*lastMomentTime)(int timeline, float* time) = Step_NoLastMoment;
    void (*runMoments)(CInstance* instance, int timeline, float from, float to) = Step_RunNoMoments;
};
extern StepTimelines g_StepTimelines;

// Whether each joystick answered at the last test, and the request (from the
// input layer) to test them again before the next joystick phase.
extern bool g_JoystickAvailable[2];
extern bool g_JoystickRecheck;
// Tests both joysticks again (also on a device change).
void Joystick_RefreshPresence();

// The mouse position in room coordinates, this step's and the last.
extern float g_MouseRoomX, g_MouseRoomY;
extern float g_MouseRoomXPrevious, g_MouseRoomYPrevious;

// Step event kinds.
constexpr int kStepNormal = 0;
constexpr int kStepBegin = 1;
constexpr int kStepEnd = 2;

// The number of the Animation End and End Of Path events (type other).
constexpr int kOtherAnimationEnd = 7;
constexpr int kOtherEndOfPath = 8;

// Step event (3, kind) for every instance of the list (3, kind).
void HandleStep(int kind);
// Advances every running timeline of the active instances and runs the
// moments it passes.
void HandleTimelines();
// Counts every listed instance's alarms down; an alarm reaching 0 runs its
// event. Instances whose object has no handler for an alarm keep it as is.
void HandleAlarm();
// Keyboard (5, k), Key Press (9, k) and Key Release (10, k) for keys 8 to
// 255, then the any-key and no-key forms.
void HandleKeyboard();
// Button, pressed and released events at the mouse position and global ones,
// Mouse Enter and Leave, the wheel; only while the window is visible.
void HandleMouse();
// Joystick direction and button events, as global mouse events.
void HandleJoystick();
// Mouse event n for every instance of the list (6, n), without and with a
// test of the mouse position against the instance.
void Mouse_PerformGlobal(int n);
void Mouse_PerformAtPoint(int n);
void Mouse_PerformEnterLeave();

// Friction, gravity, path and motion for every active instance, or the
// physics world when the room has one; true when a world was stepped.
bool HandleInstanceMovement(bool anyPath);
// Collision events for every pair of objects with a collision handler;
// solid instances go back to their previous positions around the events.
void HandleCollision();
// Outside Room, Intersect Boundary, Outside View and Boundary View.
void HandleOther();
// The queued changes of the phase that just ended (through the hook).
void UpdateActiveLists();
// Connects the step to the running room: its list update, removal of
// destroyed instances, background scrolling, size and views.
void Step_InstallRoomHooks();
