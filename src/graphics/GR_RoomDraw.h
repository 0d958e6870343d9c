// Drawing of the current room (g_RunRoom) into the frame that Start_Frame
// began: once per game step, after the event phases. The room is drawn once
// for the whole room, or once per visible view into that view's port; each
// drawing starts with the room's own clear (the room colour when the room
// shows it, depth in 3D mode).
//
// What the room holds beyond its colour (backgrounds, tiles, instances and
// their draw events, the application surface, the GUI layer) is drawn by the
// modules that own it and is not part of this module yet.
#pragma once
#include "graphics/GR_Transform.h"

// The factors from view-port coordinates to back-buffer pixels: the back
// buffer's size over the extent of the visible views' ports, 1.0 without
// views. They keep their values after DrawRoom (window-to-room mouse mapping).
extern float g_PortScaleX, g_PortScaleY;

// The step's room drawing: viewport and view over the whole back buffer, then
// the room (whole or per view). Nothing beyond the viewport without a room.
void DrawRoom();
// One drawing of the room for the current viewport and view: records the
// bounds as the current view bounds and clears as the room says.
void DrawTheRoom(const GR_IntRect& bounds);
// The clear flags (bit 0 colour, bit 1 depth, bit 2 stencil) and the colour
// (0xAABBGGRR) that the room's own clear uses; flags 0 means no clear.
uint32_t GR_RoomClearFlags(bool showColour, bool mode3D, uint32_t roomColour, uint32_t* colour);
