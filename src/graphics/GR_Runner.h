// Connects the window and the device to the runner's start-up and frame loop:
// the loop's frame, resize and reset hooks, the step's room drawing, and the
// window pump that the runner's ProcessMessages calls. The start-up calls GR_Window_Create (step
// "Create Window") and GR_D3D_Init (step "Init Graphics") itself.
#pragma once

void GR_InstallRunnerHooks();

// Called at the end of every frame of the loop, after the step has drawn and
// before the frame ends, with whether the frame will be presented: the back
// buffer still holds the frame here (debug captures and whole-run tests read
// it). Until a reader connects it, nothing happens.
inline void GR_IgnoreFrameDrawn(bool) {}
extern void (*g_pfnFrameDrawn)(bool present);

// Called right after a frame of the loop has ended, with whether it was
// presented (start-up timing stops at the first present). Until a reader
// connects it, nothing happens.
inline void GR_IgnoreFrameEnded(bool) {}
extern void (*g_pfnFrameEnded)(bool presented);
