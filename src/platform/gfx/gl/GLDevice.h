// The OpenGL 3.3 core backend of the graphics device layer, through SDL2.
//
// With a display it draws into the given SDL window; without one SDL's
// offscreen driver runs it on Mesa through EGL, and the same code draws and
// reads back. Every target is stored top row first: render targets are
// framebuffer objects, and the back buffer is the window's own framebuffer
// where the window keeps its pixels from one swap to the next (turned over
// by the clip origin; Present is then its flush and the swap), else a
// texture that Present turns over into the window. A render-target texture
// copied whole onto a back buffer in the window keeps its pixels there until
// something needs it as a texture of its own, so that the application
// surface is drawn straight into the window. A depth-stencil buffer
// gets its storage, and is attached, with the first draw that uses it.
// Geometry is shifted by half a pixel and depth mapped from 0..1 so that
// pixels are covered as the renderer's own rules say. The fixed-function
// pipeline is emulated by generated programs (GLFixedFunction.h).
//
// HLSL vertex and pixel programs are translated to GLSL (GLShaderTranslator.h)
// and run as a pair, their constants filled from the register files.
//
// Not done here: one programmable stage with the other fixed; fog with
// programs; specular lighting; texture-coordinate transforms; texture stages
// other than stage 0.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfx/GfxDevice.h"

struct GfxGLOptions {
    // Use SDL's offscreen driver even when a display is present (tests, servers).
    bool headless = false;
    // Draw as the software rasterizer's general path does, for tests to hold
    // the default drawing to: every depth-stencil buffer made with its
    // surface and attached to the targets it is bound with, the texture
    // stage's clamp kept for every target, and the back buffer a texture of
    // its own that the present draws into the window.
    bool reference = false;
    // A render-target texture copied whole onto the back buffer, where that
    // is the window's framebuffer, keeps its pixels in the window until
    // something needs it as a texture of its own: the application surface
    // is then drawn straight into the window, frame after frame, and its
    // copy at the end of the frame has nothing to do. Off, every texture
    // keeps its own storage (tests compare the two).
    bool textureInWindow = true;
};

// Null when SDL's video or an OpenGL 3.3 core context cannot be had; the
// reason goes to the debug console.
std::unique_ptr<GfxSystem> Gfx_CreateGLSystem(const GfxGLOptions& options);

// The copies of a whole picture made between the window's framebuffer and a
// texture, either way, by every GL device of the process: tests see through
// it whether a frame was drawn straight into the window.
uint64_t Gfx_GLWindowCopies();

// The SDL window flags a window must be created with to be given to CreateDevice.
uint32_t Gfx_GLWindowFlags();
