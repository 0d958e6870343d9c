// The end of a vertex batch: whatever the batch holds is drawn with the states
// the device has, then the render-state cache sends its dirty states. Every
// state change that must not reach earlier vertices, every matrix change and
// every target change calls it first.
#pragma once

void GraphicsFlush();

// What the batch hooks do until the vertex batch installs itself: there is
// nothing to draw (only the states are sent) and no frame to start.
inline void GR_NoBatchToDraw() {}
inline void GR_NoBatchFrame() {}

// Draws the vertices the batch has gathered; installed by the vertex batch.
extern void (*g_pfnBatchDrawPending)();
// Starts the batch's next frame (end of every scene); installed by the batch.
extern void (*g_pfnBatchNewFrame)();
