// The rendering side of drawing the room (the drawing itself, which calls
// sprites and backgrounds, is sprites/RoomDraw): the application surface's
// settings and its copy onto the back buffer, the views that follow an
// instance and the view records the mouse mapping reads, the port scale, the
// GUI layer's transform, the room's own clear and the fit of the render size
// to the room.
#pragma once
#include <cstdint>

#include "graphics/GR_Transform.h"

// The factors from view-port coordinates to application-surface pixels: the
// surface's size over the extent of the visible views' ports, 1.0 without
// views and during the pre- and post-draw. They keep their values after
// DrawRoom (window-to-room mouse mapping).
extern float g_PortScaleX, g_PortScaleY;

// Application surface settings beside those of runtime/Run.h (enabled flag,
// id, tracked size, resize-pending flag).
extern bool g_ApplicationSurfaceWasEnabled;     // the enabled flag at the start of the last draw
extern bool g_ApplicationSurfaceAutoDraw;       // application_surface_draw_enable
extern int32_t g_ApplicationSurfaceKeptWidth, g_ApplicationSurfaceKeptHeight;     // -1: none
extern int32_t g_ApplicationSurfaceResizeWidth, g_ApplicationSurfaceResizeHeight; // the pending resize

// The render size the window was last fitted to; -1 until something fits it.
extern int32_t g_WindowBaseWidth, g_WindowBaseHeight;

// GUI settings (display_set_gui_size, display_set_gui_maximise) and state.
constexpr float kGUINoOffset = 2147483648.0f;
extern int32_t g_GUIWidth, g_GUIHeight;         // -1: not set
extern bool g_GUIMaximise;
extern float g_GUIMaximiseXOffset, g_GUIMaximiseYOffset;   // kGUINoOffset: none given
extern float g_GUIMaximiseXScale, g_GUIMaximiseYScale;
extern bool g_bDrawingGUI;                      // while the GUI events run
extern GR_IntRect g_GUIBounds;
extern GfxMatrix g_GUIInverse;                  // window point to GUI coordinates

// Moves the views that follow an instance, fills the view mapping records and
// sets the port scale factors.
void GR_UpdateViews();
// One axis of a following view: the new position v' of a view at v with size
// w and border b following X, in a room of the given size, limited to speed
// (-1 none).
float GR_FollowAxis(float v, float w, int border, int speed, float X, int roomSize);

// The rectangle (x, y, width, height) that a sw x sh surface takes in a W x H
// area: the whole area, or letterboxed to the surface's ratio.
struct GR_FloatRect { float x = 0, y = 0, w = 0, h = 0; };
GR_FloatRect GR_ApplicationSurfaceRect(float sw, float sh, float W, float H, bool keepAspect);
// Draws the surface onto the current target; false when it has no texture.
bool GR_DrawApplicationSurface(int id, float x, float y, float W, float H, bool keepAspect, bool reset);
// The same draw where it is a copy of every texel onto every pixel of the
// target (see GR_DrawApplicationSurface with reset); false, with nothing
// drawn, where it is not.
bool GR_CopyApplicationSurfaceOver(int id, float x, float y, float W, float H, bool keepAspect);

// The GUI layer: viewport over the back buffer, projection and view.
void GR_GUI_Begin();
void GR_GUI_SetupProjection();

// Sizes the render area to the current room (room start, game load).
void GR_Window_FitToRoom();

// The clear flags (bit 0 colour, bit 1 depth, bit 2 stencil) and the colour
// (0xAABBGGRR) that the room's own clear uses; flags 0 means no clear.
uint32_t GR_RoomClearFlags(bool showColour, bool mode3D, uint32_t roomColour, uint32_t* colour);

// The port scale and the GUI settings back to their defaults (package load).
void GR_RoomDraw_Reset();
// The end of a run: the above, and the application surface's settings (its
// size, flags and kept size) as a new process has them. Surfaces must be
// gone already.
void GR_RoomDraw_ResetRunState();
