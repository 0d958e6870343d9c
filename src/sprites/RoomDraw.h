// Drawing the current room (g_RunRoom) once per game step, into the frame
// that Start_Frame began: the application surface kept in step with its
// settings, the pre-draw, the room drawn once for the whole room or once per
// visible view (backgrounds, the depth-ordered tiles, instances and particle
// systems, foregrounds, with the draw begin and draw end events), the
// post-draw, the application surface copied onto the back buffer, the GUI
// layer and the cursor sprite. The rendering pieces it stands on (views,
// GUI transform, the application surface copy) are graphics/GR_RoomDraw.
#pragma once
#include <cstdint>

#include "graphics/GR_RoomDraw.h"

// Particle systems that draw themselves are merged into the depth order
// through these; a depth of -1e9 or less means none is left. Until particles
// are connected there are none.
inline float RoomDraw_NoParticleDepth() { return -1e9f; }
inline float RoomDraw_NoNextParticleDepth(float) { return -1e9f; }
inline void RoomDraw_NoParticlesToDraw(float) {}
struct RoomDrawHooks {
    float (*particlesMaxDepth)() = RoomDraw_NoParticleDepth;
    float (*particlesNextDepth)(float depth) = RoomDraw_NoNextParticleDepth;
    void (*particlesDrawAtDepth)(float depth) = RoomDraw_NoParticlesToDraw;
};
extern RoomDrawHooks g_RoomDrawHooks;

constexpr const char* kUnbalancedSurfaceStackMessage =
    "Unbalanced surface stack. You MUST use surface_reset_target() for each set.";

// The step's room drawing. Nothing beyond the viewport without a room.
void DrawRoom();
// One drawing of the room for the current viewport and view, within bounds.
void DrawTheRoom(const GR_IntRect& bounds);
// Runs the draw event (8, number) of every drawable instance that has one,
// from the highest depth down, with the bounds as the current view bounds.
void PerformDrawEvent(const GR_IntRect& bounds, int type, int number);
// The same; with clear set, the target is cleared with the window colour just
// before the first handler runs. True when it cleared.
bool PerformPreDrawEvent(const GR_IntRect& bounds, int type, int number, bool clear);
