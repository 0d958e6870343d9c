// The end of a vertex batch: whatever the batch holds is drawn with the states
// the device has, then the render-state cache sends its dirty states. Every
// state change that must not reach earlier vertices, every matrix change and
// every target change calls it first.
#pragma once

void GraphicsFlush();

// Draws the vertices the batch has gathered: the vertex batch's own
// GR_Batch_DrawPending. A pointer only so that tests can count the flushes;
// the batch must always be drained here, or it would write past its buffer.
extern void (*g_pfnBatchDrawPending)();
// Starts the batch's next frame (end of every scene): GR_Batch_NewFrame.
extern void (*g_pfnBatchNewFrame)();
