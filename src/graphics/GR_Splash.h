// The start-up splash: a PNG shown letter-boxed over the whole window for
// five frames before the first frame of the game.
#pragma once
#include <cstddef>

// Where the splash image lands in a window: the quad's corners. A window
// wider than the image (by aspect ratio) insets the quad left and right by
// (1 - image ratio / window ratio) / 2 of the width each; a narrower one
// insets it top and bottom by (1 - window ratio / image ratio) / 2 of the
// height.
struct SplashQuad {
    float left, top, right, bottom;
};
SplashQuad GR_Splash_Place(int windowWidth, int windowHeight, int imageWidth, int imageHeight);

// Decodes the PNG and draws it five times: begin a frame, clear to opaque
// black, draw the quad with texture interpolation on through an orthographic
// projection of the window's size, end and present the frame, then
// processMessages. Interpolation is restored and the texture freed
// afterwards. Data that is no PNG shows nothing; false then.
bool GR_Splash_Show(const void* png, size_t size, int windowWidth, int windowHeight, void (*processMessages)());

#include <cstdint>
// The start-up step: nothing under "-headless" or when readBundle finds no
// "splash.png" (a memory-manager block, freed here once shown); else the
// splash over the main window's client area (the back buffer's size when
// there is no window).
void GR_Splash_Startup(uint8_t* (*readBundle)(const char* name, size_t* size), void (*processMessages)());
