// The graphics side of the virtual keys: the slots that are shown are drawn
// after each step as opaque white rectangles over the frame, and pointers are
// mapped into GUI coordinates to test them.
#pragma once

// Draws every slot whose drawn flag is set: its GUI rectangle scaled to the
// render area inside the window's content rectangle, two triangles of white.
void IO_DrawVirtualKeys();

// A window point to GUI coordinates: the point taken about the back buffer's
// centre, as the GUI view matrix places it, then through that matrix's inverse.
void GR_WindowToGui(float& x, float& y);
